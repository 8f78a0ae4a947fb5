// norvex._vqPython: the client object vqDAQServer for Python. One method per
// command of the MATLAB extension, under the same names, each a row of the
// method table (MethodTable.hpp) in the file of its concern: arguments
// through the converters, one operation of the client object with the GIL
// released, the result as Python objects. Failures become vqAPIError (or the
// subclass its C API result code names) with that code; argument mistakes
// TypeError or ValueError.

#include "MethodTable.hpp"
#include "PythonClient.hpp"
#include "PythonErrors.hpp"

#include <pybind11/pybind11.h>

#include <exception>
#include <vector>

namespace py = pybind11;

PYBIND11_MODULE(_vqPython, m) {
  using namespace norvex::python;
  m.doc() = "The client object of the data server (see norvex.vqPython).";
  loadErrors(m);
  // pybind11 takes translators as plain functions of a std::exception_ptr.
  py::register_exception_translator([](std::exception_ptr p) {  // NOLINT(performance-unnecessary-value-param)
    if (!p) return;
    try {
      std::rethrow_exception(p);
    } catch (const py::error_already_set&) {
      throw;
    } catch (const py::builtin_exception&) {
      throw;
    } catch (const std::exception& e) {
      raise(e);
    }
  });
  // The docstrings carry text signatures instead (bindMethods).
  py::options options;
  options.disable_function_signatures();
  py::class_<Client> cls(m, "vqDAQServer", py::dynamic_attr(), R"(A connection to one data server: the client object
of the MATLAB extension, with its commands as methods of the same names.)");
  // In the order of the type stubs.
  const std::vector<MethodGroup> groups = {connectionMethods(), valueMethods(),  listingMethods(),
                                           deviceMethods(),     moduleMethods(), bitsMethods()};
  bindMethods(cls, groups);
  // The build writes the class's part of the type stubs from this.
  m.def("_client_stub", [groups] { return stubOf(groups); });
}
