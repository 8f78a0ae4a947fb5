#pragma once
// Little-endian fields read in one load where the host's order is the
// wire's, else byte by byte as LittleEndian.hpp reads them. For the paths
// that run once per streamed record, where byte-wise reads cost more than
// the rest of the decode together.

#include "LittleEndian.hpp"

#include <cstdint>
#include <cstring>

namespace norvex {
namespace le {

template <class Unsigned>
inline Unsigned load(const std::uint8_t* in) noexcept {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  Unsigned value;
  std::memcpy(&value, in, sizeof value);
  return value;
#else
  return getUnsigned<Unsigned>(in);
#endif
}

}  // namespace le
}  // namespace norvex
