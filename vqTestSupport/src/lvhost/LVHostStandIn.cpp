/*
 * Gives tests a resizable array handle built on malloc and realloc, and a record of how it was
 * used. NumericArrayResize counts and logs a call before it checks the arguments, so refused calls
 * show up too. The counters and the planned failure are shared by the whole process, so a test
 * resets them first.
 */
#include "LVHostStandIn.h"

#include "LVHost.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

std::uint64_t calls = 0;
std::uint64_t failingCall = 0;
std::vector<std::int32_t> codes;
constexpr std::size_t kLoggedCodes = 4096;  // enough for any test; a benchmark loop must not grow it

bool elementLayout(std::int32_t typeCode, std::size_t& size, std::size_t& offset) {
  switch (typeCode) {
    case LV_TYPE_I16: size = 2; break;
    case LV_TYPE_U8: size = 1; break;
    case LV_TYPE_U32: size = 4; break;
    case LV_TYPE_U64:
    case LV_TYPE_DBL: size = 8; break;
    default: return false;
  }
  offset = size == 8 ? 8 : 4;
  return true;
}

}  // namespace

extern "C" {

std::int32_t NumericArrayResize(std::int32_t typeCode, std::int32_t dimensions, void* handleAddress,
                                std::size_t count) {
  ++calls;
  if (codes.size() < kLoggedCodes) codes.push_back(typeCode);
  std::size_t size = 0;
  std::size_t offset = 0;
  // elementLayout has to come before the count check, which divides by the size it fills in. That
  // check keeps offset + count * size from wrapping around.
  if (calls == failingCall || dimensions != 1 || handleAddress == nullptr || !elementLayout(typeCode, size, offset) ||
      count > (SIZE_MAX - offset) / size) {
    return 1;
  }
  auto*& handle = *static_cast<void***>(handleAddress);
  std::size_t kept = 0;
  void* block = nullptr;
  if (handle == nullptr) {
    handle = static_cast<void**>(std::malloc(sizeof(void*)));
    if (handle == nullptr) return 1;
    *handle = nullptr;
  } else if (*handle != nullptr) {
    std::int32_t oldCount = 0;
    std::memcpy(&oldCount, *handle, sizeof oldCount);
    // Only elements covered by the count that the caller stored are kept. With a stored count of
    // 2, a resize to 5 two-byte elements fills bytes 8 to 13.
    kept = oldCount < 0 ? 0 : static_cast<std::size_t>(oldCount);
  }
  block = std::realloc(*handle, offset + count * size);
  // A failed realloc leaves the old block valid and still in the handle.
  if (block == nullptr) return 1;
  if (*handle == nullptr) std::memset(block, 0, offset);
  *handle = block;
  if (kept < count) std::memset(static_cast<char*>(block) + offset + kept * size, 0xA5, (count - kept) * size);
  return 0;
}

void lvStandInReset(void) {
  calls = 0;
  failingCall = 0;
  codes.clear();
}

std::uint64_t lvStandInResizeCalls(void) { return calls; }

std::size_t lvStandInCallCodes(std::int32_t* target, std::size_t capacity) {
  for (std::size_t i = 0; i < codes.size() && i < capacity; ++i) target[i] = codes[i];
  return codes.size();
}

void lvStandInFailCall(std::uint64_t n) { failingCall = n; }

void lvStandInDisposeHandle(void* handle) {
  if (handle == nullptr) return;
  auto** cell = static_cast<void**>(handle);
  std::free(*cell);
  std::free(cell);
}

}  // extern "C"
