#pragma once
// The converters of the Python client's arguments: each takes one Python
// object and returns the native value, or raises TypeError (a value of the
// wrong kind) or ValueError (out of range). They run with the GIL held.

#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace norvex {
namespace python {

// A str without NUL characters (a NUL would cut the path short in the C API).
std::string toPath(pybind11::handle value);
// A str without NUL characters: device serials, file names, module texts.
std::string toText(pybind11::handle value);
// bytes, bytearray or any buffer of bytes; or a str of characters below 256
// (the command log writes byte values as str literals).
std::vector<std::uint8_t> toBytes(pybind11::handle value);
// A module handle: an int, or a module object carrying one.
std::uint64_t toHandle(pybind11::handle value);
// An integer (not a bool), or a float that is a whole number.
std::int64_t toInt(pybind11::handle value);
// A number from 0 to 2^32 - 1.
std::uint32_t toUint32(pybind11::handle value);
// A float or an integer (not a bool).
double toDouble(pybind11::handle value);
bool isText(pybind11::handle value);
bool isInteger(pybind11::handle value);

// At least `count` arguments of a method that takes *args (a path form and a
// module-handle form), else TypeError.
void needs(const pybind11::args& args, std::size_t count);
// Argument i of *args as a number from 0 to 2^32 - 1, or `fallback` where
// the call gave none.
std::uint32_t optionalUint32(const pybind11::args& args, std::size_t i, std::uint32_t fallback);

}  // namespace python
}  // namespace norvex
