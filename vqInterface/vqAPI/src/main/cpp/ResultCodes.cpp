#include "ResultCodes.hpp"

namespace norvex {
namespace vqAPI {

namespace {

// Index 0 success, 1 to 5 the warnings 0x4000 to 0x4004, 6 to 32 the errors
// 0x8000 to 0x801A.
const char* const kTexts[33] = {
    "Success (no error)",
    "Warning (general)",
    "FIFO Underrun",
    "FIFO Overflow",
    "Value or Node not found",
    "Async command executed in sync mode (will be no async reply)",
    "Error (general)",
    "USB Communication failed",
    "Memory allocation failed",
    "Unable to initialize mutex",
    "Unable to destroy mutex",
    "Unable to lock mutex",
    "Unable to unlock mutex",
    "Unable to start thread",
    "Unable to join thread",
    "Can't initialize socket",
    "Unable to connect socket",
    "Hostname not found",
    "Connection invalid",
    "Command timed out",
    "Command internally failed",
    "Command failed in server",
    "Provided Buffer is too small",
    "Can't open file or read from it",
    "There is already a similar item",
    "Attempt to set a read-only node",
    "Device is not visible to the server",
    "Device is already connected by a different server",
    "Device does currently not support the specified interface",
    "Device connection attempt timed out",
    "Device already connected over a different Interface",
    "Device needs FW upgrade",
    "Data type mismatch. Trying to get data from a poll event with wrong target data type.",
};
const char* const kUnknown = "Unknown Error Code";

}  // namespace

const char* errorText(std::uint32_t result) noexcept {
  if (result == 0) return kTexts[0];
  if (result >= 0x4000 && result <= 0x4004) return kTexts[result - 0x3FFF];
  if (result >= 0x8000 && result <= 0x801A) return kTexts[result - 0x7FFA];
  return kUnknown;
}

VQResult_enum getError(VQResult_enum result, char** text, int* base) noexcept {
  const auto code = static_cast<std::uint32_t>(result);
  if (text != nullptr) *text = const_cast<char*>(errorText(code));
  if (base != nullptr) {
    if (code == 0) {
      *base = 0;
    } else if (code >= 0x4000 && code <= 0x4004) {
      *base = 0x4000;
    } else {
      *base = 0x8000;
    }
  }
  return VQ_RESULT_SUCCESS;
}

double secondsTimeStamp(std::uint64_t timeStamp) noexcept { return static_cast<double>(timeStamp) / 210e6; }

}  // namespace vqAPI
}  // namespace norvex
