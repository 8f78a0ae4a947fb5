#include "PythonArgs.hpp"

#include "VQException.hpp"

#include <cmath>
#include <limits>

namespace py = pybind11;

namespace norvex {
namespace python {

namespace {

[[noreturn]] void fail(const std::string& message) { VQ_THROW(VQException(message)); }

std::string nulFree(py::handle value, const char* what) {
  if (!isText(value)) fail(std::string(what) + " must be a string.");
  std::string text = value.cast<std::string>();
  if (text.find('\0') != std::string::npos) fail(std::string(what) + " must not hold a NUL character.");
  return text;
}

bool isNumber(py::handle value) {
  return PyNumber_Check(value.ptr()) && !isText(value) && !PyBytes_Check(value.ptr()) &&
         !PyByteArray_Check(value.ptr());
}

}  // namespace

bool isText(py::handle value) { return PyUnicode_Check(value.ptr()); }

bool isInteger(py::handle value) { return PyIndex_Check(value.ptr()) != 0; }

std::string toPath(py::handle value) { return nulFree(value, "Path"); }

std::string toText(py::handle value) { return nulFree(value, "Parameter"); }

std::vector<std::uint8_t> toBytes(py::handle value) {
  if (isText(value)) {
    std::vector<std::uint8_t> bytes;
    const Py_ssize_t length = PyUnicode_GetLength(value.ptr());
    for (Py_ssize_t i = 0; i < length; ++i) {
      const Py_UCS4 code = PyUnicode_ReadChar(value.ptr(), i);
      if (code > 0xff) fail("Parameter is not a byte string: character " + std::to_string(code) + " is above 255.");
      bytes.push_back(static_cast<std::uint8_t>(code));
    }
    return bytes;
  }
  if (!PyObject_CheckBuffer(value.ptr())) fail("Parameter is not a byte string (bytes).");
  const py::buffer_info info = py::reinterpret_borrow<py::buffer>(value).request();
  if (info.itemsize != 1 || info.ndim > 1 || (info.ndim == 1 && info.strides[0] != 1)) {
    fail("Parameter is not a byte string (bytes).");
  }
  const auto* data = static_cast<const std::uint8_t*>(info.ptr);
  return std::vector<std::uint8_t>(data, data + info.size);
}

std::uint64_t toHandle(py::handle value) {
  py::object handle = py::reinterpret_borrow<py::object>(value);
  if (!isInteger(value) && py::hasattr(value, "handle")) handle = value.attr("handle");
  if (!isInteger(handle) || PyBool_Check(handle.ptr())) fail("Parameter is not a handle (an int or a module).");
  const unsigned long long result = PyLong_AsUnsignedLongLong(py::int_(handle).ptr());
  if (PyErr_Occurred()) {
    PyErr_Clear();
    fail("Parameter is not a handle (an int or a module).");
  }
  return result;
}

std::int64_t toInt(py::handle value) {
  if (isInteger(value)) {
    int overflow = 0;
    const long long result = PyLong_AsLongLongAndOverflow(py::int_(py::reinterpret_borrow<py::object>(value)).ptr(),
                                                          &overflow);
    if (overflow != 0) fail("Parameter value does not fit a 64-bit integer.");
    return result;
  }
  if (!isNumber(value)) fail("No implicit conversion to integer of type 'int64' available.");
  const double whole = std::trunc(toDouble(value));
  if (!(whole >= -9223372036854775808.0 && whole < 9223372036854775808.0)) {
    fail("Parameter value is not a number that converts to a 64-bit integer.");
  }
  return static_cast<std::int64_t>(whole);
}

std::uint32_t toUint32(py::handle value) {
  const std::int64_t result = toInt(value);
  if (result < 0 || result > std::numeric_limits<std::uint32_t>::max()) {
    fail("Parameter value " + std::to_string(result) + " is not in the range 0 to 4294967295.");
  }
  return static_cast<std::uint32_t>(result);
}

double toDouble(py::handle value) {
  if (!isNumber(value)) fail("No implicit conversion to double available.");
  const double result = PyFloat_AsDouble(value.ptr());
  if (result == -1.0 && PyErr_Occurred()) {
    PyErr_Clear();
    fail("No implicit conversion to double available.");
  }
  return result;
}

}  // namespace python
}  // namespace norvex
