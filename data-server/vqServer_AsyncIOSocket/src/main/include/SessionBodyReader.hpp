#pragma once
// Reads the fields of a request body without ever stepping past its end.
// Clients declare counts inside the body (a text length, a byte count); a
// body shorter than what it declares is refused with VQUnderrunException, so
// the session answers with an error reply instead of reading foreign memory.

#include <cstddef>
#include <cstdint>
#include <string>

namespace norvex {

class SessionBodyReader {
public:
  SessionBodyReader(const std::uint8_t* data, std::uint32_t length) noexcept
      : data_i(data), length_i(data == nullptr ? 0 : length) {}

  std::uint16_t u16() { return static_cast<std::uint16_t>(little(2)); }
  std::uint32_t u32() { return static_cast<std::uint32_t>(little(4)); }
  std::int64_t i64() { return static_cast<std::int64_t>(little(8)); }
  double f64();
  // count raw bytes as a text.
  std::string bytes(std::uint64_t count);
  // A u16 length followed by that many bytes.
  std::string text() { return bytes(u16()); }

  std::size_t remaining() const noexcept { return length_i - position_i; }

private:
  std::uint64_t little(std::size_t width);
  void need(std::uint64_t count) const;

  const std::uint8_t* data_i;
  std::size_t length_i;
  std::size_t position_i = 0;
};

}  // namespace norvex
