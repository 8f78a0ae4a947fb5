/*
 * Checks an event and bounds the reading of its data for the converters. checkEvent has to run
 * first, because the EventData constructor dereferences the event; the object then keeps the
 * data's start and size, against which positions are tested. The remaining functions read
 * fixed-size text that may lack a terminator.
 */
#include "EventData.hpp"

#include "vqLV.h"

#include <algorithm>
#include <limits>

namespace norvex {
namespace lv {

EventData::EventData(const VQEvent& event) noexcept {
  // The C API's events carry their data area right behind the head.
  const auto area = reinterpret_cast<std::uintptr_t>(&event) + sizeof(VQEvent);
  const auto value = reinterpret_cast<std::uintptr_t>(event.value.untyped);
  begin_i = static_cast<const std::uint8_t*>(event.value.untyped);
  // A value pointer 16 bytes into the area leaves VQ_EVENT_DATA_SIZE - 16 bytes.
  if (value >= area && value - area <= VQ_EVENT_DATA_SIZE) size_i = VQ_EVENT_DATA_SIZE - (value - area);
}

bool EventData::offsetOf(const void* at, std::uint64_t& offset) const noexcept {
  const auto start = reinterpret_cast<std::uintptr_t>(begin_i);
  const auto position = reinterpret_cast<std::uintptr_t>(at);
  // An offset equal to size_i passes: it names the end, where nothing can be read.
  if (position < start || position - start > size_i) return false;
  offset = position - start;
  return true;
}

std::int32_t checkEvent(const VQEvent* event, const void* output,
                        std::initializer_list<std::uint32_t> accepted) noexcept {
  if (event == nullptr) return VQLV_RESULT_NULL_EVENT;
  if (std::find(accepted.begin(), accepted.end(), event->valueType) == accepted.end()) {
    return VQ_RESULT_TYPE_MISMATCH;
  }
  if (output == nullptr) return VQ_RESULT_ERROR;
  return 0;
}

bool demodIndexOfPath(const char (&path)[VQ_EVENT_PATH_SIZE], std::int32_t& index) noexcept {
  const char* end = std::find(path, path + VQ_EVENT_PATH_SIZE, '\0');
  const char marker[] = {'S', '/'};
  const char* found = std::search(path, end, marker, marker + 2);
  if (found == end) return false;
  std::int64_t number = 0;
  for (const char* digit = found + 2; digit < end && *digit >= '0' && *digit <= '9'; ++digit) {
    // Clamping at each digit holds long numbers at 2147483647; "S/" without digits gives 0.
    number = std::min<std::int64_t>(number * 10 + (*digit - '0'), std::numeric_limits<std::int32_t>::max());
  }
  index = static_cast<std::int32_t>(number);
  return true;
}

void copyTerminated(char* target, std::size_t size, const char* source, std::size_t sourceSize) noexcept {
  if (target == nullptr || size == 0) return;
  // Leaves room for the terminator: size 4 turns "ABCDEF" into "ABC".
  const std::size_t limit = std::min(size - 1, sourceSize);
  const std::size_t length = static_cast<std::size_t>(std::find(source, source + limit, '\0') - source);
  std::memcpy(target, source, length);
  target[length] = '\0';
}

}  // namespace lv
}  // namespace norvex
