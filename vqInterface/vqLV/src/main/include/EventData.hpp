#pragma once
// The value data of a polled event, read only within the event's own data
// area: a count or length that the area cannot hold is refused before any
// array is sized.

#include "vqAPI.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace norvex {
namespace lv {

// Items of the value data may sit at any offset; read them by copy.
template <typename T>
T load(const std::uint8_t* at) noexcept {
  T value{};
  std::memcpy(&value, at, sizeof value);
  return value;
}

class EventData {
public:
  explicit EventData(const VQEvent& event) noexcept;

  const std::uint8_t* begin() const noexcept { return begin_i; }
  // Bytes from the value pointer to the end of the data area; 0 when the
  // value pointer lies outside the event's own data area.
  std::uint64_t size() const noexcept { return size_i; }
  bool holds(std::uint64_t offset, std::uint64_t bytes) const noexcept {
    return offset <= size_i && bytes <= size_i - offset;
  }
  bool holdsItems(std::uint32_t count, std::uint64_t itemSize) const noexcept {
    return holds(0, std::uint64_t{count} * itemSize);  // cannot wrap: both are far below 2^32
  }
  // The offset of a pointer into the value data; false when it points elsewhere.
  bool offsetOf(const void* at, std::uint64_t& offset) const noexcept;

private:
  const std::uint8_t* begin_i = nullptr;
  std::uint64_t size_i = 0;
};

// The common start of every converter: VQLV_RESULT_NULL_EVENT for a null
// event, VQ_RESULT_TYPE_MISMATCH for a value type not in the list, and
// VQ_RESULT_ERROR for a null output; 0 to go on.
std::int32_t checkEvent(const VQEvent* event, const void* output,
                        std::initializer_list<std::uint32_t> accepted) noexcept;

// The number that follows the first "S/" of the path (0 without digits);
// false when the path holds no "S/". Reads no further than the path field.
bool demodIndexOfPath(const char (&path)[VQ_EVENT_PATH_SIZE], std::int32_t& index) noexcept;

// Copies at most size - 1 characters of a field that need not be terminated,
// and terminates the copy.
void copyTerminated(char* target, std::size_t size, const char* source, std::size_t sourceSize) noexcept;

}  // namespace lv
}  // namespace norvex
