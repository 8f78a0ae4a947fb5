#include "PythonErrors.hpp"

#include "VQAPIException.hpp"

#include <cstring>

namespace py = pybind11;

namespace norvex {
namespace python {

namespace {

// norvex._errors._make(message, code): the exception of the code's class.
PyObject* makeError = nullptr;
// norvex._errors._sample_loss(message, node, lost, data): a SampleLossError.
PyObject* makeSampleLoss = nullptr;

}  // namespace

void loadErrors(py::module_& m) {
  // vqAPIError(message, code): code is the C API result code; _make picks the
  // subclass the code names.
  py::module_ errors = py::module_::import("norvex._errors");
  makeError = errors.attr("_make").ptr();
  Py_INCREF(makeError);
  makeSampleLoss = errors.attr("_sample_loss").ptr();
  Py_INCREF(makeSampleLoss);
  m.attr("vqAPIError") = errors.attr("vqAPIError");
}

void raise(const std::exception& e) {
  const std::uint64_t code = apiResultCode(e);
  const char* what = e.what();
  py::object message = py::reinterpret_steal<py::object>(
      PyUnicode_DecodeUTF8(what, static_cast<Py_ssize_t>(std::strlen(what)), "replace"));
  // A value the client core refuses (a negative count) is the caller's mistake.
  if (dynamic_cast<const VQOutOfRangeException*>(&e) != nullptr) {
    PyErr_SetObject(PyExc_ValueError, message.ptr());
    return;
  }
  // A module path that names no parameter, or a subscription that names no
  // node, keeps its code and is a NodeNotFoundError, as a node path that
  // names nothing is.
  const bool notFound = dynamic_cast<const VQModulePathNotFound*>(&e) != nullptr ||
                        dynamic_cast<const VQNoNodeToSubscribe*>(&e) != nullptr;
  py::object error = py::reinterpret_borrow<py::object>(makeError)(message, py::int_(code), py::bool_(notFound));
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
}

void raiseSampleLoss(const std::string& message, const std::string& path, std::uint64_t lost, const py::object& data) {
  py::object error = py::reinterpret_borrow<py::object>(makeSampleLoss)(py::str(message), py::str(path), py::int_(lost),
                                                                        data);
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
  throw py::error_already_set();
}

}  // namespace python
}  // namespace norvex
