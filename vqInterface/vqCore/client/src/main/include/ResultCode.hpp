#pragma once
// The C API result code a host program reports for an exception of the
// client: the status of a VQAPIException, the error class of any other
// VQException, and the general error 0x8000 where neither names one (an
// exception made from a text alone, or one from outside the family).

#include <cstdint>
#include <exception>

namespace norvex {

std::uint64_t resultCodeOf(const std::exception& error) noexcept;

}  // namespace norvex
