/*
 * Creates private temporary folders and new files that clean up after themselves. A NewFile
 * remembers its first error, makes further writes fail at once, and counts as kept only after a
 * close() without error; otherwise its destructor removes what it made. The two functions at the
 * end rely on this and return 0 or an errno value.
 */
#include "UploadFiles.hpp"

#include <boost/filesystem.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>

namespace norvex {

PrivateFolder::PrivateFolder(const std::string& prefix) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/" + prefix + "XXXXXX";
  // mkdtemp() writes the chosen name over the X characters in place, so it needs the string's own
  // buffer. The folder it makes is open to its owner only.
  if (::mkdtemp(&pattern[0]) != nullptr) {
    path_i = pattern;
  } else {
    error_i = errno;
  }
}

PrivateFolder::~PrivateFolder() {
  if (path_i.empty()) return;
  boost::system::error_code ignored;
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
  boost::filesystem::remove_all(path_i, ignored);
}

NewFile::NewFile(const std::string& path, mode_t mode) : path_i(path) {
  // O_EXCL makes the open fail when anything of that name exists, a symbolic link included, so
  // existing content is never overwritten.
  fd_i = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd_i < 0) error_i = errno;
  made_i = fd_i >= 0;
}

NewFile::~NewFile() {
  if (fd_i >= 0) ::close(fd_i);
  // A file of that name this object did not make is not its to remove.
  if (made_i && !kept_i) ::unlink(path_i.c_str());
}

bool NewFile::write(const void* bytes, std::size_t size) {
  if (error_i != 0) return false;
  const char* next = static_cast<const char*>(bytes);
  std::size_t left = size;
  while (left > 0) {
    const ssize_t done = ::write(fd_i, next, left);
    if (done < 0 && errno == EINTR) continue;
    // A write may take only part of the bytes, hence the loop. A result of 0 sets no errno and
    // could repeat forever, so it is reported as EIO.
    if (done <= 0) {
      error_i = done < 0 ? errno : EIO;
      return false;
    }
    next += done;
    left -= static_cast<std::size_t>(done);
    written_i += static_cast<std::uint64_t>(done);
  }
  return true;
}

int NewFile::close() {
  if (fd_i < 0) return error_i;
  // A failing close can be the first sign of lost data, so it counts as an error, but it does not
  // replace an earlier one.
  if (::close(fd_i) != 0 && error_i == 0) error_i = errno;
  fd_i = -1;
  kept_i = error_i == 0;
  return error_i;
}

int writeNewFile(const std::string& path, const void* bytes, std::size_t size, mode_t mode) {
  NewFile file(path, mode);
  // The result can be ignored: a failed open or write stays in the object and close() returns it.
  file.write(bytes, size);
  return file.close();
}

int copyToNewFile(const std::string& from, const std::string& to, mode_t mode) {
  const int source = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (source < 0) return errno;
  NewFile file(to, mode);
  std::array<char, std::size_t{64} * 1024> block{};
  int error = 0;
  for (;;) {
    const ssize_t got = ::read(source, block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) error = errno;
    if (got <= 0 || !file.write(block.data(), static_cast<std::size_t>(got))) break;
  }
  ::close(source);
  // A failed write leaves error at 0 and is reported by close(). Only a read error takes the other
  // way out, because the file itself knows nothing of it.
  if (error == 0) return file.close();
  // Not closed: the destructor removes the part written.
  return error;
}

}  // namespace norvex
