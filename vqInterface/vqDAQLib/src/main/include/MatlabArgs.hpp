#pragma once
// The converters of the MATLAB extension's arguments: each takes one MATLAB
// array and returns the native value or throws a VQException whose message
// is shown to the MATLAB user.

#include "mex.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace norvex {
namespace matlab {

// A char array of one row, at most 99 characters.
std::string toPath(const mxArray* array);
// A char array of at most size - 1 characters.
std::string toString(const mxArray* array, std::size_t size);
// A uint8 row; the count is the array's column count.
const std::uint8_t* toByte(const mxArray* array);
std::uint64_t toHandle(const mxArray* array);
// A uint32 or double scalar; a double is truncated toward zero and its low
// 32 bits taken.
std::uint32_t toUint32(const mxArray* array);
// An int64 or double scalar; a double is truncated toward zero.
std::int64_t toInt(const mxArray* array);
// A double or int64 scalar.
double toDouble(const mxArray* array);

// The bits of a single-precision number, both ways.
double uint32ToFloat(std::uint32_t bits);
std::uint32_t floatToUint32(double value);

}  // namespace matlab
}  // namespace norvex
