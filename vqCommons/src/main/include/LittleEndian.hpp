#pragma once
// Little-endian encoding of the integers and IEEE 754 doubles that travel in
// device records and session bodies. Writes go byte by byte; reads take one
// unaligned load where the host's order is the wire's (they run once per
// field of every streamed record), else byte by byte. Neither depends on
// alignment.

#include <cstdint>
#include <cstring>
#include <vector>

namespace norvex {
namespace le {

template <class Unsigned>
inline void putUnsigned(std::vector<std::uint8_t>& out, Unsigned value) {
  for (std::size_t i = 0; i < sizeof(Unsigned); ++i) {
    out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }
}

template <class Unsigned>
inline Unsigned getUnsigned(const std::uint8_t* in) noexcept {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  Unsigned value;
  std::memcpy(&value, in, sizeof value);
  return value;
#else
  Unsigned value = 0;
  for (std::size_t i = 0; i < sizeof(Unsigned); ++i) {
    value = static_cast<Unsigned>(value | (static_cast<Unsigned>(in[i]) << (8 * i)));
  }
  return value;
#endif
}

inline void putU16(std::vector<std::uint8_t>& out, std::uint16_t v) { putUnsigned(out, v); }
inline void putU32(std::vector<std::uint8_t>& out, std::uint32_t v) { putUnsigned(out, v); }
inline void putU64(std::vector<std::uint8_t>& out, std::uint64_t v) { putUnsigned(out, v); }
inline void putI32(std::vector<std::uint8_t>& out, std::int32_t v) { putU32(out, static_cast<std::uint32_t>(v)); }
inline void putI64(std::vector<std::uint8_t>& out, std::int64_t v) { putU64(out, static_cast<std::uint64_t>(v)); }
inline void putF64(std::vector<std::uint8_t>& out, double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  putU64(out, bits);
}

inline std::uint16_t getU16(const std::uint8_t* in) noexcept { return getUnsigned<std::uint16_t>(in); }
inline std::uint32_t getU32(const std::uint8_t* in) noexcept { return getUnsigned<std::uint32_t>(in); }
inline std::uint64_t getU64(const std::uint8_t* in) noexcept { return getUnsigned<std::uint64_t>(in); }
inline std::int32_t getI32(const std::uint8_t* in) noexcept { return static_cast<std::int32_t>(getU32(in)); }
inline std::int64_t getI64(const std::uint8_t* in) noexcept { return static_cast<std::int64_t>(getU64(in)); }
inline double getF64(const std::uint8_t* in) noexcept {
  const std::uint64_t bits = getU64(in);
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

}  // namespace le
}  // namespace norvex
