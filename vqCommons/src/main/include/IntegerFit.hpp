#pragma once
// A number taken into an integer type the one way every set of an integer
// node takes it: the range is looked at first, then the value is cast. A
// cast first would wrap (-5 into an unsigned 32-bit node is 4294967291) or
// give the processor's "integer indefinite" (1e12 into a signed 32-bit node
// is -2147483648), and the device would then clamp that to the far end.

#include <cmath>
#include <cstdint>
#include <limits>

namespace norvex {

template <class Int>
struct IntegerFit {
  Int value = 0;
  // The number lay beyond the type: `value` is the end nearest to it.
  bool clamped = false;
  // NaN has no nearest integer; `value` is then 0.
  bool number = true;
};

// Truncates toward zero; a value below the type's range gives its minimum,
// one above it its maximum, both marked clamped (infinities too).
template <class Int>
IntegerFit<Int> fitInteger(double value) noexcept {
  static_assert(std::numeric_limits<Int>::is_integer, "an integer type");
  IntegerFit<Int> fit;
  if (std::isnan(value)) {
    fit.number = false;
    return fit;
  }
  const double whole = std::trunc(value);
  // The minimum is 0 or a negative power of two, and the first value beyond
  // the maximum a power of two: both are exact in a double.
  const double lowest = static_cast<double>(std::numeric_limits<Int>::min());
  const double beyond = std::ldexp(1.0, std::numeric_limits<Int>::digits);
  if (whole < lowest) {
    fit.value = std::numeric_limits<Int>::min();
    fit.clamped = true;
  } else if (whole >= beyond) {
    fit.value = std::numeric_limits<Int>::max();
    fit.clamped = true;
  } else {
    fit.value = static_cast<Int>(whole);
  }
  return fit;
}

}  // namespace norvex
