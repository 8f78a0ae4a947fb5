#pragma once
// Status codes of the older server's C-style layer; 0 is success.

#include "VQException.hpp"

#include <cstdint>
#include <string>

namespace norvex {

using VQ_STATUS = std::int32_t;

constexpr VQ_STATUS VQ_SUCCESS = 0;
constexpr VQ_STATUS VQ_OVERFLOW = 0x4002;
constexpr VQ_STATUS VQ_NOT_FOUND = 0x4003;
constexpr VQ_STATUS VQ_ERROR = 0x8000;
constexpr VQ_STATUS VQ_OUT_OF_MEMORY = 0x8002;
constexpr VQ_STATUS VQ_INTERNAL = 0x800F;
constexpr VQ_STATUS VQ_LENGTH = 0x8010;
constexpr VQ_STATUS VQ_READ_ONLY = 0x8013;
constexpr VQ_STATUS VQ_DUPLICATE = 0x8012;

// A status that must travel as an exception.
inline VQException statusException(VQ_STATUS status) {
  return VQException("VQException with status code: " + std::to_string(status),
                     static_cast<VQException::ErrorClass>(status));
}

}  // namespace norvex
