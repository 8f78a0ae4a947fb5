#pragma once
// The exceptions of the Python client: vqAPIError (or the subclass its C API
// result code names) from norvex._errors, raised with the GIL held.

#include <pybind11/pybind11.h>

#include <cstdint>
#include <exception>
#include <string>

namespace norvex {
namespace python {

// Takes the error classes' factories from norvex._errors and sets
// m.vqAPIError; once, as the module is made.
void loadErrors(pybind11::module_& m);
// Sets the Python error of a failure: the class its result code names.
void raise(const std::exception& e);
// Raises a SampleLossError of node `path`, `lost` samples short, carrying
// what the poll received (`data`).
[[noreturn]] void raiseSampleLoss(const std::string& message, const std::string& path, std::uint64_t lost,
                                  const pybind11::object& data);

}  // namespace python
}  // namespace norvex
