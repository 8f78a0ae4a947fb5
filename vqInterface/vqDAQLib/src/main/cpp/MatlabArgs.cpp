/*
 * Checks the arguments of a MATLAB call and converts them to C++ values, throwing VQException for
 * whatever it refuses. The numeric readers test shape and class before touching the data, because
 * the raw reads below take the element type on trust. Where a double is accepted as an integer, it
 * passes through one shared truncation with a range check. No state is kept between calls.
 */
#include "MatlabArgs.hpp"

#include "VQException.hpp"

#include <cmath>
#include <cstring>
#include <vector>

namespace norvex {
namespace matlab {

namespace {

// Logical and char arrays fail mxIsNumeric, so true or 'a' is refused here as well as an empty
// array.
bool isScalar(const mxArray* array) {
  return mxIsNumeric(array) && !mxIsComplex(array) && !mxIsSparse(array) && mxGetM(array) == 1 && mxGetN(array) == 1;
}

void requireScalar(const mxArray* array) {
  if (!isScalar(array)) VQ_THROW(VQException("Parameter is not a scalar value."));
}

// Copies sizeof(T) bytes unchecked, so the caller must have matched the class and made sure there
// is an element.
template <typename T>
T valueOf(const mxArray* array) {
  T value;
  std::memcpy(&value, mxGetData(array), sizeof value);
  return value;
}

double doubleOf(const mxArray* array) { return *mxGetPr(array); }

// A double truncated toward zero; NaN, infinities and values beyond 64 bits
// have no integer and are refused.
std::int64_t truncated(double value) {
  const double whole = std::trunc(value);
  // Written as a negation so that NaN, which fails every comparison, is refused too. The upper
  // bound is exclusive: 2^63 does not fit, -2^63 does.
  if (!(whole >= -9223372036854775808.0 && whole < 9223372036854775808.0)) {
    VQ_THROW(VQException("Parameter value " + std::to_string(value) +
                         " is not a number that converts to a 64-bit integer."));
  }
  return static_cast<std::int64_t>(whole);
}

}  // namespace

std::string toPath(const mxArray* array) {
  if (!mxIsChar(array) || mxGetM(array) != 1) VQ_THROW(VQException("Path must be a string."));
  char buffer[100];
  // The buffer includes the terminating zero, so 99 characters is the longest path.
  if (mxGetString(array, buffer, sizeof buffer) != 0) VQ_THROW(VQException("Path string too long."));
  // A zero character would cut the path short and name another node.
  if (std::strlen(buffer) != mxGetN(array)) VQ_THROW(VQException("Path must not contain a zero character."));
  return buffer;
}

std::string toString(const mxArray* array, std::size_t size) {
  std::vector<char> buffer(size, '\0');
  if (mxGetString(array, buffer.data(), static_cast<mwSize>(size)) != 0) {
    VQ_THROW(VQException("Command string too long."));
  }
  return buffer.data();
}

// The pointer leads into the MATLAB array itself and is valid as long as that array; the length is
// not returned.
const std::uint8_t* toByte(const mxArray* array) {
  if (!mxIsNumeric(array) || mxIsComplex(array) || mxIsSparse(array) || mxGetM(array) != 1 ||
      mxGetClassID(array) != mxUINT8_CLASS) {
    VQ_THROW(VQException("Parameter is not a byte array of type 'uint8'."));
  }
  return static_cast<const std::uint8_t*>(mxGetData(array));
}

std::uint64_t toHandle(const mxArray* array) {
  if (!isScalar(array) || mxGetClassID(array) != mxUINT64_CLASS) {
    VQ_THROW(VQException("Parameter is not a handle (uint64)."));
  }
  return valueOf<std::uint64_t>(array);
}

std::uint32_t toUint32(const mxArray* array) {
  requireScalar(array);
  switch (mxGetClassID(array)) {
    case mxUINT32_CLASS: return valueOf<std::uint32_t>(array);
    // Going through 64 bits keeps the low 32 bits, so -1 gives 4294967295; casting a negative
    // double straight to an unsigned type would be undefined.
    case mxDOUBLE_CLASS: return static_cast<std::uint32_t>(static_cast<std::uint64_t>(truncated(doubleOf(array))));
    default: VQ_THROW(VQException("No implicit conversion to integer of type 'uint32' available."));
  }
}

std::int64_t toInt(const mxArray* array) {
  requireScalar(array);
  switch (mxGetClassID(array)) {
    case mxINT64_CLASS: return valueOf<std::int64_t>(array);
    case mxDOUBLE_CLASS: return truncated(doubleOf(array));
    default: VQ_THROW(VQException("No implicit conversion to integer of type 'int64' available."));
  }
}

double toDouble(const mxArray* array) {
  requireScalar(array);
  switch (mxGetClassID(array)) {
    case mxDOUBLE_CLASS: return doubleOf(array);
    // Integers beyond 2^53 in magnitude may be rounded.
    case mxINT64_CLASS: return static_cast<double>(valueOf<std::int64_t>(array));
    default: VQ_THROW(VQException("No implicit conversion to double available."));
  }
}

// Reinterprets the bits instead of converting the number: 1065353216 (0x3F800000) gives 1.0.
double uint32ToFloat(std::uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

std::uint32_t floatToUint32(double value) {
  // The conversion rounds to nearest, ties to even (the default rounding).
  const float single = static_cast<float>(value);
  std::uint32_t bits;
  std::memcpy(&bits, &single, sizeof bits);
  return bits;
}

}  // namespace matlab
}  // namespace norvex
