// Choice of the log directory. The directory sits at a predictable name in
// /tmp, so anyone could create it first: it is used only when it is a real
// directory (not a symbolic link) of our own user that no one else can write
// to, and it is restricted to the owner. Inside such a directory no other
// user can plant a link, which is what makes it safe for the file sink to
// open its files by name.
#include "VQLogSetup.hpp"

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <iostream>

namespace norvex {
namespace logging {

namespace {

namespace fs = boost::filesystem;

// The local fallback is relative to where the program was started, even if
// it changes directory later.
const fs::path startDirectory = [] {
  boost::system::error_code ec;
  fs::path current = fs::current_path(ec);
  return ec ? fs::path() : current;
}();

class UniqueFd {
public:
  explicit UniqueFd(int fd) : fd_i(fd) {}
  ~UniqueFd() {
    if (fd_i >= 0) ::close(fd_i);
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd(UniqueFd&& other) noexcept : fd_i(other.fd_i) { other.fd_i = -1; }
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      if (fd_i >= 0) ::close(fd_i);
      fd_i = other.fd_i;
      other.fd_i = -1;
    }
    return *this;
  }
  int get() const { return fd_i; }
  explicit operator bool() const { return fd_i >= 0; }

private:
  int fd_i;
};

struct Prepared {
  enum Outcome { usable, failed, refused };
  Outcome outcome;
  const char* reason;  // why a directory was refused
  UniqueFd dir;
};

Prepared failedDir() { return {Prepared::failed, "", UniqueFd(-1)}; }
Prepared refusedDir(const char* reason) { return {Prepared::refused, reason, UniqueFd(-1)}; }

// Creates `dir` (owner only) if missing and opens it without following a link.
Prepared prepareDirectory(const fs::path& dir, bool withParents) {
  if (withParents) {
    boost::system::error_code ec;  // a failure shows up in mkdir below
    fs::create_directories(dir.parent_path(), ec);
  }
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return failedDir();

  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (!fd) {
    if (::lstat(dir.c_str(), &st) != 0) return failedDir();
    if (S_ISLNK(st.st_mode)) return refusedDir("it is a symbolic link");
    if (st.st_uid != ::geteuid()) return refusedDir("it belongs to another user");
    return failedDir();  // one of our own files is in the way
  }
  if (::fstat(fd.get(), &st) != 0) return failedDir();
  if (st.st_uid != ::geteuid()) return refusedDir("it belongs to another user");
  // Someone else may already have planted links in it.
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return refusedDir("it is writable by other users");
  if ((st.st_mode & 07777) != 0700 && ::fchmod(fd.get(), 0700) != 0) {
    return refusedDir("its permissions could not be restricted to the owner");
  }
  return {Prepared::usable, "", std::move(fd)};
}

void warnRefused(const fs::path& dir, const char* reason) {
  std::cerr << "Warning: Will not use log directory '" << dir << "' because " << reason
            << ". Will not be able to create the log file." << std::endl;
}

}  // namespace

std::string identifyLogDirectory(const std::string& name) {
  const char* user = std::getenv("USER");
  fs::path dir = fs::path("/tmp") / (user ? name + "Log_" + user : name + "Log");
  // A service's logs folder, as the service manager names it (LogsDirectory=),
  // is the place: its path is the one the rest of the system sees too, and
  // so the one the program names.
  const char* logsDirectory = std::getenv("LOGS_DIRECTORY");
  const bool given = logsDirectory != nullptr && *logsDirectory == '/';
  if (given) dir = std::string(logsDirectory).substr(0, std::string(logsDirectory).find(':'));

  Prepared prepared = prepareDirectory(dir, !given);
  if (prepared.outcome == Prepared::failed) {
    std::cerr << "Warning: Could not create directory '" << dir << "'. Will try to log into the local directory."
              << std::endl;
    dir = startDirectory / (name + "Log");
    prepared = prepareDirectory(dir, false);
    if (prepared.outcome == Prepared::failed) {
      std::cerr << "Warning: Could not get create directory '" << dir << "'. Will not be able to create the log file."
                << std::endl;
      return std::string();
    }
  }
  if (prepared.outcome == Prepared::refused) {
    warnRefused(dir, prepared.reason);
    return std::string();
  }

  const std::string probe = name + "Log.log";
  UniqueFd probeFd(
      ::openat(prepared.dir.get(), probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!probeFd) {
    std::cerr << "Warning: Could not access directory '" << dir << "'. Will not be able to create the log file."
              << std::endl;
    return std::string();
  }
  return dir.string();
}

}  // namespace logging
}  // namespace norvex
