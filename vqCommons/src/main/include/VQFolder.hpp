#pragma once
// The user folder: the home directory of the user the process runs for, and
// below it the maker, product-family and web-server folders that hold the
// user's settings (the device preselection file among them).

#include "VQException.hpp"

#include <boost/filesystem.hpp>

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace norvex {

class VQFolder {
public:
  // HOME when it is set, else the home directory of the real user's passwd
  // entry. Fails when neither gives one.
  static std::string homeFolder() {
    if (const char* home = std::getenv("HOME")) return home;
    std::string fromPasswd = passwdHome();
    if (fromPasswd.empty()) {
      VQ_THROW(VQException("Could not identify the user directory. Excplicit definition of the paths is needed."));
    }
    return fromPasswd;
  }

  // The user base folders: data and settings live below the home folder, the
  // web server's resources below VQWEBSERVER when it is set (even empty).
  enum DirectoryType { data = 0, setting = 1, webResources = 2 };
  static std::string getVQFolder(int kind) {
    if (kind == webResources) {
      if (const char* web = std::getenv("VQWEBSERVER")) return web;
      return homeFolder();
    }
    if (kind == data || kind == setting) return homeFolder();
    VQ_THROW(VQException("Unknown directory type."));
  }

  // <home>/Tarnwick/Corvix/WebServer
  static std::string webServerFolder() { return homeFolder() + "/" + maker + "/" + family + "/" + webServer; }

  // Creates the directory with every missing parent and proves that a file can
  // be created in it. The probe is a new file of its own (never an existing
  // one, which could be a user's file or a link elsewhere) and is removed
  // again.
  static boost::filesystem::path createDirectories(const boost::filesystem::path& path) {
    try {
      boost::filesystem::create_directories(path);
    } catch (const boost::filesystem::filesystem_error&) {
      VQ_THROW(VQException("Could not get create directory '" + quoted(path) + "'."));
    }
    if (!probeWritable(path)) {
      VQ_THROW(VQException("Could not access directory '" + quoted(path) + "'."));
    }
    return path;
  }

  static constexpr const char* maker = "Tarnwick";
  static constexpr const char* family = "Corvix";
  static constexpr const char* webServer = "WebServer";

private:
  // The path in double quotes, with '&' before every '"' and '&' inside.
  static std::string quoted(const boost::filesystem::path& path) {
    std::string text = "\"";
    for (char c : path.string()) {
      if (c == '"' || c == '&') text += '&';
      text += c;
    }
    return text + "\"";
  }

  static bool probeWritable(const boost::filesystem::path& directory) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      const boost::filesystem::path probe = directory / ("Info.txt." + std::to_string(::getpid()) + "." +
                                                         std::to_string(attempt) + ".probe");
      const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd >= 0) {
        ::close(fd);
        ::unlink(probe.c_str());
        return true;
      }
      if (errno != EEXIST) return false;
    }
    return false;
  }

  static std::string passwdHome() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    if (size <= 0) size = 16384;
    std::vector<char> buffer(static_cast<std::size_t>(size));
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr) {
      return std::string();
    }
    return found->pw_dir;
  }
};

}  // namespace norvex
