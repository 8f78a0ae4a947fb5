#pragma once
// A file written under a temporary name beside its target and given the
// target's name only when every byte has been written: readers never see a
// half-written file, and a failed write leaves nothing behind.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

namespace norvex {
namespace detail {

class ReplacingFile {
public:
  // Creates the temporary file in the target's directory; throws VQException
  // with the path when it cannot.
  explicit ReplacingFile(std::string target);
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;
  // Removes the temporary file unless commit succeeded.
  ~ReplacingFile();

  std::ostream& stream();
  // Bytes the stream has taken so far: the offset its next byte goes to.
  std::uint64_t position() const;
  // Moves the stream on by n bytes, leaving them to writeAt.
  void skip(std::uint64_t n);
  // Writes n bytes at offset, outside the stream (bytes skipped before).
  void writeAt(const void* data, std::size_t n, std::uint64_t offset);
  // Writes what is buffered, closes and renames onto the target, replacing a
  // file of that name; throws VQException with the path on any failure.
  void commit();

private:
  class Buffer;
  [[noreturn]] void fail(const std::string& what, int error);

  std::string target_i;
  std::string temporary_i;
  int fd_i = -1;
  std::unique_ptr<Buffer> buffer_i;
  std::unique_ptr<std::ostream> stream_i;
};

}  // namespace detail
}  // namespace norvex
