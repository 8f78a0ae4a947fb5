#include "ReplacingFile.hpp"

#include "VQException.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <streambuf>
#include <vector>

namespace norvex {
namespace detail {

// Buffered writes to a descriptor; every write's result is checked and the
// first error kept.
class ReplacingFile::Buffer : public std::streambuf {
public:
  explicit Buffer(int fd) : fd_i(fd), buffer_i(1 << 20) { setp(buffer_i.data(), buffer_i.data() + buffer_i.size()); }

  int error() const { return error_i; }
  std::uint64_t position() const { return written_i + std::uint64_t(pptr() - pbase()); }

  bool skip(std::uint64_t n) {
    if (!drain()) return false;
    // The gap is filled in later through writeAt: room the writer keeps for
    // data it has not got yet.
    if (::lseek(fd_i, off_t(n), SEEK_CUR) < 0) {
      error_i = errno;
      return false;
    }
    written_i += n;
    return true;
  }

protected:
  int_type overflow(int_type c) override {
    if (!drain()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }

  // Large blocks (sample arrays) go straight to the file.
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    if (n >= epptr() - pbase()) {
      if (!drain() || !writeAll(s, std::size_t(n))) return 0;
      return n;
    }
    std::streamsize done = 0;
    while (done < n) {
      if (pptr() == epptr() && !drain()) return done;
      const std::streamsize step = std::min<std::streamsize>(n - done, epptr() - pptr());
      std::memcpy(pptr(), s + done, std::size_t(step));
      pbump(int(step));
      done += step;
    }
    return n;
  }

  int sync() override { return drain() ? 0 : -1; }

private:
  bool drain() {
    const std::size_t pending = std::size_t(pptr() - pbase());
    if (pending != 0 && !writeAll(pbase(), pending)) return false;
    setp(buffer_i.data(), buffer_i.data() + buffer_i.size());
    return true;
  }

  bool writeAll(const char* data, std::size_t n) {
    if (error_i != 0) return false;
    while (n > 0) {
      const ssize_t written = ::write(fd_i, data, n);
      if (written < 0) {
        if (errno == EINTR) continue;
        error_i = errno;
        return false;
      }
      data += written;
      n -= std::size_t(written);
      written_i += std::uint64_t(written);
    }
    return true;
  }

  int fd_i;
  std::uint64_t written_i = 0;
  std::vector<char> buffer_i;
  int error_i = 0;
};

namespace {

std::string systemText(int error) { return std::strerror(error); }

// Unique within the process and, through the process id, among processes.
std::string temporaryName(const std::string& target) {
  static std::atomic<unsigned> counter{0};
  return target + "." + std::to_string(::getpid()) + "." + std::to_string(counter++) + ".part";
}

}  // namespace

ReplacingFile::ReplacingFile(std::string target) : target_i(std::move(target)) {
  for (int attempt = 0; fd_i < 0; ++attempt) {
    temporary_i = temporaryName(target_i);
    // O_EXCL: a file or link of that name, ours or planted, is never written
    // through; the next name is tried.
    fd_i = ::open(temporary_i.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_i < 0 && (errno != EEXIST || attempt >= 100)) {
      const int error = errno;
      temporary_i.clear();
      fail("create", error);
    }
  }
  try {
    buffer_i = std::make_unique<Buffer>(fd_i);
    stream_i = std::make_unique<std::ostream>(buffer_i.get());
  } catch (...) {
    ::close(fd_i);
    ::unlink(temporary_i.c_str());
    throw;
  }
}

ReplacingFile::~ReplacingFile() {
  if (fd_i >= 0) ::close(fd_i);
  if (!temporary_i.empty()) ::unlink(temporary_i.c_str());
}

std::ostream& ReplacingFile::stream() { return *stream_i; }

std::uint64_t ReplacingFile::position() const { return buffer_i->position(); }

void ReplacingFile::skip(std::uint64_t n) {
  if (!buffer_i->skip(n)) fail("write", buffer_i->error());
}

void ReplacingFile::writeAt(const void* data, std::size_t n, std::uint64_t offset) {
  const char* bytes = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t written = ::pwrite(fd_i, bytes, n, off_t(offset));
    if (written < 0) {
      if (errno == EINTR) continue;
      fail("write", errno);
    }
    bytes += written;
    n -= std::size_t(written);
    offset += std::uint64_t(written);
  }
}

void ReplacingFile::commit() {
  stream_i->flush();
  if (!stream_i->good()) fail("write", buffer_i->error() != 0 ? buffer_i->error() : EIO);
  const int fd = fd_i;
  fd_i = -1;
  // A network file system may report a failed write only at the close: a
  // file is replaced only after it closed cleanly.
  if (::close(fd) != 0) fail("write", errno);
  // The rename replaces the old file at once: a reader sees the old file or
  // the new one whole, never a half-written one.
  if (::rename(temporary_i.c_str(), target_i.c_str()) != 0) fail("replace", errno);
  temporary_i.clear();
}

void ReplacingFile::fail(const std::string& what, int error) {
  VQ_THROW(VQException("Could not " + what + " the file '" + target_i + "': " + systemText(error)));
}

}  // namespace detail
}  // namespace norvex
