#include "PythonArgs.hpp"

#include <cmath>
#include <limits>

namespace py = pybind11;

namespace norvex {
namespace python {

namespace {

// A value of the wrong kind is a TypeError, one of the right kind but out of
// range a ValueError, as Python's own functions raise them.
[[noreturn]] void wrongType(const std::string& message) { throw py::type_error(message); }
[[noreturn]] void wrongValue(const std::string& message) { throw py::value_error(message); }

std::string typeName(py::handle value) { return Py_TYPE(value.ptr())->tp_name; }

// A NUL is refused because code reading the text as a C string would stop there and use a shorter
// one.
std::string nulFree(py::handle value, const char* what) {
  if (!isText(value)) wrongType(std::string(what) + " must be a str, not " + typeName(value) + ".");
  std::string text = value.cast<std::string>();
  if (text.find('\0') != std::string::npos) wrongValue(std::string(what) + " must not hold a NUL character.");
  return text;
}

// PyNumber_Check goes by what an object can do, so NumPy scalars pass as well as int and float.
bool isNumber(py::handle value) {
  return PyNumber_Check(value.ptr()) && !isText(value) && !PyBytes_Check(value.ptr()) &&
         !PyByteArray_Check(value.ptr());
}

}  // namespace

bool isText(py::handle value) { return PyUnicode_Check(value.ptr()); }

// True for a bool too, which is why callers test for that separately.
bool isInteger(py::handle value) { return PyIndex_Check(value.ptr()) != 0; }

std::string toPath(py::handle value) { return nulFree(value, "Path"); }

std::string toText(py::handle value) { return nulFree(value, "Parameter"); }

std::vector<std::uint8_t> toBytes(py::handle value) {
  if (isText(value)) {
    std::vector<std::uint8_t> bytes;
    const Py_ssize_t length = PyUnicode_GetLength(value.ptr());
    for (Py_ssize_t i = 0; i < length; ++i) {
      // A character becomes one byte by its code, not by UTF-8: a character of code 233 gives the
      // single byte 233.
      const Py_UCS4 code = PyUnicode_ReadChar(value.ptr(), i);
      if (code > 0xff) {
        wrongValue("Parameter is not a byte string: character " + std::to_string(code) + " is above 255.");
      }
      bytes.push_back(static_cast<std::uint8_t>(code));
    }
    return bytes;
  }
  if (!PyObject_CheckBuffer(value.ptr())) wrongType("Parameter must be bytes, not " + typeName(value) + ".");
  const py::buffer_info info = py::reinterpret_borrow<py::buffer>(value).request();
  // The copy below reads info.size bytes in a row, so a stepped view such as memoryview(b)[::2]
  // must be refused.
  if (info.itemsize != 1 || info.ndim > 1 || (info.ndim == 1 && info.strides[0] != 1)) {
    wrongType("Parameter must be bytes or a buffer of single bytes.");
  }
  const auto* data = static_cast<const std::uint8_t*>(info.ptr);
  return std::vector<std::uint8_t>(data, data + info.size);
}

std::uint64_t toHandle(py::handle value) {
  py::object handle = py::reinterpret_borrow<py::object>(value);
  // An int is used directly; another object may carry its number in a handle attribute.
  if (!isInteger(value) && py::hasattr(value, "handle")) handle = value.attr("handle");
  if (!isInteger(handle) || PyBool_Check(handle.ptr())) {
    wrongType("A module handle must be an int or a vqModule, not " + typeName(value) + ".");
  }
  const unsigned long long result = PyLong_AsUnsignedLongLong(py::int_(handle).ptr());
  // The error state has to be asked, as the value returned on failure, 2^64 - 1, is a valid handle
  // too.
  if (PyErr_Occurred()) {
    PyErr_Clear();
    wrongValue("A module handle is a number from 0 to 2^64 - 1.");
  }
  return result;
}

std::int64_t toInt(py::handle value) {
  // True would set 1 without a word: a bool is no integer here.
  if (PyBool_Check(value.ptr())) wrongType("An integer is needed, not a bool.");
  // Integers do not pass through a double, so 9007199254740993 arrives exactly.
  if (isInteger(value)) {
    int overflow = 0;
    const long long result = PyLong_AsLongLongAndOverflow(py::int_(py::reinterpret_borrow<py::object>(value)).ptr(),
                                                          &overflow);
    if (overflow != 0) wrongValue("The integer does not fit 64 bits.");
    return result;
  }
  if (!isNumber(value)) wrongType("An integer is needed, not " + typeName(value) + ".");
  // A float passes only when it is a whole number: 2.5 must not become 2.
  const double number = toDouble(value);
  // NaN differs from itself and is refused here; an infinity passes and fails the range test
  // below.
  if (std::trunc(number) != number) {
    wrongType("An integer is needed, not " + std::string(py::str(py::reinterpret_borrow<py::object>(value))) + ".");
  }
  // The upper bound is excluded: 2^63 is a double but one more than the largest 64-bit integer,
  // while -2^63 fits. Casting a value outside would be undefined.
  if (!(number >= -9223372036854775808.0 && number < 9223372036854775808.0)) {
    wrongValue("The number does not fit a 64-bit integer.");
  }
  return static_cast<std::int64_t>(number);
}

std::uint32_t toUint32(py::handle value) {
  const std::int64_t result = toInt(value);
  if (result < 0 || result > std::numeric_limits<std::uint32_t>::max()) {
    wrongValue("The value " + std::to_string(result) + " is not in the range 0 to 4294967295.");
  }
  return static_cast<std::uint32_t>(result);
}

double toDouble(py::handle value) {
  if (!isNumber(value) || PyBool_Check(value.ptr())) wrongType("A number is needed, not " + typeName(value) + ".");
  const double result = PyFloat_AsDouble(value.ptr());
  // -1.0 is both a valid number and the error mark, so the pending error decides.
  if (result == -1.0 && PyErr_Occurred()) {
    PyErr_Clear();
    wrongType("A number is needed, not " + typeName(value) + ".");
  }
  return result;
}

void needs(const py::args& args, std::size_t count) {
  if (args.size() < count) throw py::type_error("At least " + std::to_string(count) + " arguments are needed.");
}

// The fallback stands in for a missing argument only; None given in its place is a TypeError.
std::uint32_t optionalUint32(const py::args& args, std::size_t i, std::uint32_t fallback) {
  return args.size() > i ? toUint32(args[i]) : fallback;
}

}  // namespace python
}  // namespace norvex
