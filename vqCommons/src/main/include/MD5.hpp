#pragma once
// MD5 message digest (RFC 1321). Used to check built-in images and
// bitstreams before they go to a device; not for anything security-related.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace norvex {

class MD5 {
public:
  using Digest = std::array<std::uint8_t, 16>;

  MD5();

  // Feeds bytes; may be called any number of times before finish.
  void update(const void* data, std::size_t size);
  // The digest of everything fed, in the standard byte order. The object
  // starts over afterwards.
  Digest finish();

  static Digest digest(const void* data, std::size_t size);
  // 32 lower-case hex digits.
  static std::string toHex(const Digest& digest);

private:
  void reset();
  void transform(const std::uint8_t* block);

  std::array<std::uint32_t, 4> state_i{};
  std::uint64_t length_i = 0;  // bytes fed
  std::array<std::uint8_t, 64> block_i{};
  std::size_t blockFill_i = 0;
};

}  // namespace norvex
