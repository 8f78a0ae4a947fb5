/*
 * Converts the session message header between its fields and twelve little-endian bytes, and tells
 * which message types start their body with a path. The bytes are shifted one by one, so neither
 * host byte order nor pointer alignment matters.
 */
#include "SessionMessage.hpp"

namespace norvex {

namespace {

// Index type - 1: does the body of this type begin with a path?
constexpr bool pathBearingTable[kSessionPathTableSize] = {
    false,  // 1
    true,   // 2
    false,  // 3
    true,   // 4
    true,   // 5
    false,  // 6
    true,   // 7
    true,   // 8
    true,   // 9
    false,  // 10
    true,   // 11
    false,  // 12
    true,   // 13
    false,  // 14
    false,  // 15
    false,  // 16
    true,   // 17
    true,   // 18
    true,   // 19
    true,   // 20
    true,   // 21
    false,  // 22
    false,  // 23
    false,  // 24
    false,  // 25
};

void putU16(std::uint8_t* out, std::uint16_t value) noexcept {
  out[0] = static_cast<std::uint8_t>(value);
  out[1] = static_cast<std::uint8_t>(value >> 8);
}

// Low half first: 0x11223344 is stored as 44 33 22 11.
void putU32(std::uint8_t* out, std::uint32_t value) noexcept {
  putU16(out, static_cast<std::uint16_t>(value));
  putU16(out + 2, static_cast<std::uint16_t>(value >> 16));
}

std::uint16_t getU16(const std::uint8_t* in) noexcept { return static_cast<std::uint16_t>(in[0] | (in[1] << 8)); }

std::uint32_t getU32(const std::uint8_t* in) noexcept {
  return static_cast<std::uint32_t>(getU16(in)) | (static_cast<std::uint32_t>(getU16(in + 2)) << 16);
}

}  // namespace

// Types outside the table, 0 included, count as path-bearing. Testing them first also keeps type -
// 1 inside the table.
bool isPathBearing(std::uint16_t type) noexcept {
  if (type == 0 || type > kSessionPathTableSize) return true;
  return pathBearingTable[type - 1];
}

// Needs room for twelve bytes. Both reserved fields are written as 0.
void writeHeader(std::uint8_t* out, std::uint16_t type, std::uint32_t length, std::uint16_t reference) noexcept {
  putU16(out, type);
  putU16(out + 2, 0);
  putU32(out + 4, length);
  putU16(out + 8, reference);
  putU16(out + 10, 0);
}

// Needs twelve readable bytes and checks no value; judging type and length is left to the caller.
SessionMessageHeader readHeader(const std::uint8_t* in) noexcept {
  SessionMessageHeader header;
  header.type_i = getU16(in);
  header.reserved1_i = getU16(in + 2);
  header.length_i = getU32(in + 4);
  header.reference_i = getU16(in + 8);
  header.reserved2_i = getU16(in + 10);
  return header;
}

}  // namespace norvex
