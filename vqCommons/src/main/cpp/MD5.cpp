/*
 * Computes MD5 digests of data that arrives in pieces of any size. Input flows through update,
 * which gathers 64-byte blocks and passes each to transform, the step that mixes a block into the
 * four state words. finish feeds the padding and the length through that same path, writes the
 * state out as 16 bytes and resets the object, so it can start on another message. digest wraps
 * this sequence for data that is already whole in memory.
 */
#include "MD5.hpp"

#include <algorithm>
#include <cstring>

namespace norvex {

namespace {

// RFC 1321's table: the integer part of 2^32 * |sin(i + 1)| for round i.
constexpr std::uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// Each of the four rounds rotates by its own four amounts in turn.
constexpr unsigned kShift[64] = {
    7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 5,  9,  14, 20, 5,  9,
    14, 20, 5,  9,  14, 20, 5,  9,  14, 20, 4,  11, 16, 23, 4,  11, 16, 23, 4,  11, 16, 23,
    4,  11, 16, 23, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21,
};

// The count must stay within 1 to 31, since a shift by 32 is undefined for a 32-bit value; kShift
// holds 4 to 23.
std::uint32_t rotateLeft(std::uint32_t value, unsigned count) { return (value << count) | (value >> (32 - count)); }

std::uint32_t loadLittleEndian(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
         (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

}  // namespace

MD5::MD5() { reset(); }

void MD5::reset() {
  state_i = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  length_i = 0;
  blockFill_i = 0;
}

void MD5::update(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  length_i += size;
  // Bytes left from the previous call complete their block first; whole
  // blocks of the input are then taken in place, without a copy.
  if (blockFill_i > 0) {
    const std::size_t take = std::min(size, block_i.size() - blockFill_i);
    std::memcpy(block_i.data() + blockFill_i, bytes, take);
    blockFill_i += take;
    bytes += take;
    size -= take;
    // Still short of a block: the bytes wait for the next call, and transform must not see them
    // yet.
    if (blockFill_i < block_i.size()) return;
    transform(block_i.data());
    blockFill_i = 0;
  }
  for (; size >= block_i.size(); bytes += block_i.size(), size -= block_i.size()) transform(bytes);
  // The buffer is empty here and fewer than 64 bytes remain, so the tail goes to its start.
  if (size > 0) std::memcpy(block_i.data(), bytes, size);
  blockFill_i = size;
}

MD5::Digest MD5::finish() {
  // Taken before the padding, because update adds the padding bytes to length_i too.
  const std::uint64_t bits = length_i * 8;
  // A 1 bit, zeros up to 56 bytes modulo 64, then the length in bits.
  std::uint8_t padding[64] = {0x80};
  // With 10 bytes pending, 46 are added; with 60 pending, the length no longer fits in this block,
  // so 60 are added and it ends the next one. The result lies between 1 and 64, so the 1 bit is
  // present and the array suffices.
  const std::size_t padLength = blockFill_i < 56 ? 56 - blockFill_i : 120 - blockFill_i;
  update(padding, padLength);
  std::uint8_t lengthBytes[8];
  for (int i = 0; i < 8; ++i) lengthBytes[i] = static_cast<std::uint8_t>(bits >> (8 * i));
  // These 8 bytes fill the block exactly, so its transform runs before the state is read below.
  update(lengthBytes, sizeof lengthBytes);

  Digest digest;
  for (std::size_t i = 0; i < 4; ++i) {
    for (std::size_t k = 0; k < 4; ++k) digest[4 * i + k] = static_cast<std::uint8_t>(state_i[i] >> (8 * k));
  }
  reset();
  return digest;
}

void MD5::transform(const std::uint8_t* block) {
  std::uint32_t words[16];
  for (int i = 0; i < 16; ++i) words[i] = loadLittleEndian(block + 4 * std::size_t(i));
  std::uint32_t a = state_i[0];
  std::uint32_t b = state_i[1];
  std::uint32_t c = state_i[2];
  std::uint32_t d = state_i[3];
  for (unsigned i = 0; i < 64; ++i) {
    std::uint32_t f = 0;
    unsigned g = 0;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      // Each round visits all 16 words in another order: here 1, 6, 11 and so on, starting from i
      // = 16.
      g = (5 * i + 1) % 16;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) % 16;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) % 16;
    }
    // Saved because the shift of the four words overwrites d before a takes its value.
    const std::uint32_t next = d;
    d = c;
    c = b;
    b = b + rotateLeft(a + f + kSine[i] + words[g], kShift[i]);
    a = next;
  }
  state_i[0] += a;
  state_i[1] += b;
  state_i[2] += c;
  state_i[3] += d;
}

MD5::Digest MD5::digest(const void* data, std::size_t size) {
  MD5 md5;
  md5.update(data, size);
  return md5.finish();
}

std::string MD5::toHex(const Digest& digest) {
  static const char hex[] = "0123456789abcdef";
  std::string text;
  for (const std::uint8_t byte : digest) {
    text += hex[byte >> 4];
    text += hex[byte & 0xF];
  }
  return text;
}

}  // namespace norvex
