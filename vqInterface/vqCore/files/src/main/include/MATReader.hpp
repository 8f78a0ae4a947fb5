#pragma once
// Reading MAT level-5 data elements back into the element tree of
// MATElements.hpp. The caller positions the stream at a data element (byte
// 128 of a file) and calls deserializeElement once per top-level element.
//
// The reader trusts nothing in the file: every count is bounded by the bytes
// that remain, compressed data inflate up to a limit, nesting is capped, and
// every refusal is a VQException naming the byte offset where it happened.

#include "MATElements.hpp"

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace norvex {

struct MATReadLimits {
  unsigned maxDepth = 64;                         // nested cells, structs and compressed elements
  std::uint64_t maxInflatedBytes = 256ull << 20;  // per compressed element
};

namespace detail {

// The bytes an element may read: the stream from its current position up to
// an end that each enclosing element narrows to its own byte count.
class MATInput {
public:
  // `start` is the stream's position in its file, so that offsets in
  // messages are file offsets.
  MATInput(std::istream& is, std::uint64_t available, const MATReadLimits& limits, std::string where, unsigned depth,
           std::uint64_t start = 0);

  // Reads exactly n bytes, or throws.
  void read(void* destination, std::uint64_t n);
  void skip(std::uint64_t n);
  // Skips up to n zero bytes; stops at the first other byte.
  void skipZeroPadding(std::uint64_t n);

  std::uint64_t offset() const { return offset_i; }
  std::uint64_t remaining() const { return end_i - offset_i; }
  // Limits reading to n more bytes; returns the previous end for restore().
  std::uint64_t narrow(std::uint64_t n, const char* what);
  void restore(std::uint64_t previousEnd) { end_i = previousEnd; }

  [[noreturn]] void fail(const std::string& text) const { failAt(text, offset_i); }
  [[noreturn]] void failAt(const std::string& text, std::uint64_t at) const;
  // As failAt, as a VQAPIException (compressed data, double storage types).
  [[noreturn]] void failApiAt(const std::string& text, std::uint64_t at) const;

  const MATReadLimits& limits() const { return limits_i; }
  unsigned depth() const { return depth_i; }
  void enter();
  void leave() { --depth_i; }
  const std::string& where() const { return where_i; }

private:
  std::istream& is_i;
  std::uint64_t offset_i = 0;
  std::uint64_t end_i;
  const MATReadLimits& limits_i;
  std::string where_i;
  unsigned depth_i;
};

MATElementPtr deserializeElement(MATInput& in);

}  // namespace detail

// Reads one data element at the stream's position; leaves the stream after it.
MATElementPtr deserializeElement(std::istream& is, const MATReadLimits& limits = MATReadLimits());

// The empty element for the class code of flags, flags as its first child.
MATElementPtr createElement(const std::shared_ptr<MATFlags>& flags);
// The bare numeric element for a tag's type code.
MATElementPtr createElement(const MATTag& tag);

// Inflates the zlib stream in input into output (empty on entry), at most
// maxBytes bytes.
void decompressVector(const std::vector<std::uint8_t>& input, std::vector<std::uint8_t>& output,
                      std::uint64_t maxBytes = MATReadLimits().maxInflatedBytes);

}  // namespace norvex
