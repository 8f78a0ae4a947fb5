#pragma once
// Conversions of received values into the caller's types that cannot go
// wrong silently.

#include <cmath>
#include <cstdint>

namespace norvex {
namespace vqAPI {

// Truncates toward zero. False, and out unchanged, for NaN, infinities and
// values whose integer part lies outside the 64-bit range.
inline bool truncateToInt64(double value, std::int64_t& out) noexcept {
  const double whole = std::trunc(value);
  // -2^63 is exact in a double; 2^63 is the first value beyond the range.
  if (!(whole >= -9223372036854775808.0 && whole < 9223372036854775808.0)) return false;
  out = static_cast<std::int64_t>(whole);
  return true;
}

}  // namespace vqAPI
}  // namespace norvex
