#pragma once
// A log file written anew each time it is opened. Whatever has the name
// already (an earlier run's file, or a link someone planted for it) is
// unlinked first, or the open fails (Existing::keep); the new file is made
// with O_EXCL and O_NOFOLLOW: what is written never reaches another file
// through the name. While open the file holds a shared flock(2), which tells
// a pruner of any process that its writer still runs (see inUse).

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

namespace norvex {

class FreshFile : public std::ostream {
public:
  FreshFile() : std::ostream(&buffer_i) {}
  ~FreshFile() override { close(); }
  FreshFile(const FreshFile&) = delete;
  FreshFile& operator=(const FreshFile&) = delete;

  // What open does with a file that has the name already.
  enum class Existing { replace, keep };

  // `mode` as open(2) takes it (the umask applies). False (and the stream
  // failed) when the file cannot be made; errno tells why (EEXIST: the name
  // is taken and `existing` keeps it). One already open is closed first.
  bool open(const std::string& path, mode_t mode = 0600, Existing existing = Existing::replace) {
    close();
    if (existing == Existing::replace && ::unlink(path.c_str()) != 0 && errno != ENOENT) {
      setstate(std::ios::failbit);
      return false;
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
      setstate(std::ios::failbit);
      return false;
    }
    // A pruner that took the new file for an ended one in the instant
    // before the lock has removed it: the name counts as taken.
    struct stat made {};
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0 || ::fstat(fd, &made) != 0 || made.st_nlink == 0) {
      ::close(fd);
      errno = EEXIST;
      setstate(std::ios::failbit);
      return false;
    }
    buffer_i.attach(fd);
    clear();
    return true;
  }
  // True while a FreshFile of any process has `path` open (or it cannot be
  // told: a file this user may not read); false for a file whose writer
  // ended, and for a missing one.
  static bool inUse(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno != ENOENT && errno != ELOOP;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
  }
  bool is_open() const { return buffer_i.fd() >= 0; }
  void close() {
    if (buffer_i.fd() < 0) return;
    if (!buffer_i.detach()) setstate(std::ios::badbit);
  }

private:
  class Buffer : public std::streambuf {
  public:
    Buffer() : space_i(4096) {}
    ~Buffer() override { detach(); }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    int fd() const { return fd_i; }
    void attach(int fd) {
      fd_i = fd;
      setp(space_i.data(), space_i.data() + space_i.size());
    }
    // Writes what is left and closes; false when a byte was lost.
    bool detach() {
      if (fd_i < 0) return true;
      const bool written = drain();
      const bool closed = ::close(fd_i) == 0;
      fd_i = -1;
      setp(nullptr, nullptr);
      return written && closed;
    }

  protected:
    int_type overflow(int_type c) override {
      if (fd_i < 0 || !drain()) return traits_type::eof();
      if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
      }
      return traits_type::not_eof(c);
    }
    int sync() override { return fd_i >= 0 && drain() ? 0 : -1; }

  private:
    bool drain() {
      const char* next = pbase();
      while (next < pptr()) {
        const ssize_t done = ::write(fd_i, next, static_cast<std::size_t>(pptr() - next));
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        next += done;
      }
      setp(space_i.data(), space_i.data() + space_i.size());
      return true;
    }

    std::vector<char> space_i;
    int fd_i = -1;
  };

  Buffer buffer_i;
};

}  // namespace norvex
