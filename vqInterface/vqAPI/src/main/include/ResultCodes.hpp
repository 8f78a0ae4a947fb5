#pragma once
// Result codes and their fixed texts; functions of the C API that need no
// connection.

#include "vqAPI.h"

#include <cstdint>

namespace norvex {
namespace vqAPI {

// The text and class of a result code; both outputs may be null. Always 0.
VQResult_enum getError(VQResult_enum result, char** text, int* base) noexcept;
const char* errorText(std::uint32_t result) noexcept;

// Ticks of a 210 MHz clock as seconds, the ticks read as an unsigned number.
double secondsTimeStamp(std::uint64_t timeStamp) noexcept;

// Reads a memory-image text file into buffer (see ReadMEMFile).
VQResult_enum readMemFile(const char* path, char* buffer, int length, int* size);

}  // namespace vqAPI
}  // namespace norvex
