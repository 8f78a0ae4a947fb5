// Connection set-up with its event buffer, the plain-number poll and the
// error text for LabVIEW programs.

#include "EventBlock.hpp"
#include "EventData.hpp"
#include "vqLV.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <string>

using norvex::lv::EventData;
using norvex::lv::load;

namespace {

// LabVIEW programs pass buffers of 256 characters for paths and texts.
constexpr std::size_t kTextBuffer = 256;

// Toward zero, held within the 32-bit range; NaN gives 0.
std::int32_t truncated(double value) {
  // NaN compares false with both limits, so without this test it would reach the cast, which is
  // undefined for it.
  if (std::isnan(value)) return 0;
  if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
    return std::numeric_limits<std::int32_t>::min();
  }
  if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  // In range by now, which the cast needs to be defined. -2.75 gives -2, while 1e12 was already
  // held at 2147483647.
  return static_cast<std::int32_t>(value);
}

// Keeps the low half and reads it as signed: 0x100000005 gives 5, 0x7FFFFFFFFFFFFFFF gives -1.
// Unlike truncated, it does not clamp.
std::int32_t low32(std::int64_t value) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(value)); }

// Lets a caller pass null for an output it does not want.
template <typename T>
void put(T* output, T value) {
  if (output != nullptr) *output = value;
}

// The first value of a polled event as plain numbers; outputs a value type
// does not carry are left as they were.
void firstValue(const VQEvent& event, std::int32_t* intValue, double* doubleValue, std::uint64_t* timeStamp) {
  const EventData data(event);
  // Both conditions are needed: with count 0 the data area may hold bytes that belong to no value,
  // and a count alone does not prove that they fit.
  auto first = [&](std::size_t size) { return event.count > 0 && data.holds(0, size); };
  switch (event.valueType) {
    case VQ_VALUE_TYPE_DOUBLE_DATA:
      if (!first(sizeof(double))) return;
      put(doubleValue, load<double>(data.begin()));
      put(intValue, truncated(load<double>(data.begin())));
      return;
    case VQ_VALUE_TYPE_INTEGER_DATA:
      if (!first(sizeof(std::int64_t))) return;
      // A double holds integers exactly only up to 2^53; larger values are rounded here, while
      // intValue keeps the exact low bits.
      put(doubleValue, static_cast<double>(load<std::int64_t>(data.begin())));
      put(intValue, low32(load<std::int64_t>(data.begin())));
      return;
    case VQ_VALUE_TYPE_DOUBLE_DATA_TS: {
      if (!first(sizeof(VQTimedDouble))) return;
      const auto item = load<VQTimedDouble>(data.begin());
      put(doubleValue, item.value);
      put(intValue, truncated(item.value));
      put(timeStamp, item.timeStamp);
      return;
    }
    case VQ_VALUE_TYPE_INTEGER_DATA_TS: {
      if (!first(sizeof(VQTimedInteger))) return;
      const auto item = load<VQTimedInteger>(data.begin());
      put(doubleValue, static_cast<double>(item.value));
      put(intValue, low32(item.value));
      put(timeStamp, item.timeStamp);
      return;
    }
    case VQ_VALUE_TYPE_BYTE_ARRAY_TS:
      // Only the leading time stamp is read; the length and bytes behind it are not checked here.
      if (!first(sizeof(std::uint64_t))) return;
      put(timeStamp, load<std::uint64_t>(data.begin()));
      return;
    default: return;
  }
}

}  // namespace

extern "C" {

int32_t vqLvInit(VQConnectionProxy** conn, VQEvent** eventBuffer) {
  // Tested before vqAPIInit, so that no connection is created that the caller would then have to
  // release.
  if (eventBuffer == nullptr) return VQ_RESULT_ERROR;
  const VQResult_enum initialised = vqAPIInit(conn);
  if (initialised != VQ_RESULT_SUCCESS) return initialised;
  // One buffer for every poll of the connection: the head and 4 MiB of data.
  *eventBuffer = norvex::vqAPI::allocateEvent();
  if (*eventBuffer == nullptr) {
    // The caller gets both the connection and the buffer or neither, so nothing is left to clean
    // up after a failure.
    vqAPIDestroy(*conn);
    *conn = nullptr;
    return VQ_RESULT_ALLOCATION_FAILED;
  }
  return 0;
}

// Because the pointer is set null, a repeated call does not free the buffer twice. The connection
// is not touched.
int32_t vqLvDestroy(VQEvent** eventBuffer) {
  if (eventBuffer == nullptr) return 0;
  norvex::vqAPI::deallocateEvent(*eventBuffer);
  *eventBuffer = nullptr;
  return 0;
}

int32_t vqAPILVPollData(VQConnectionProxy* conn, VQEvent* event, uint32_t timeoutMs, char* path, uint32_t* valueType,
                        uint32_t* count, uint32_t* headerSize, int32_t* intValue, double* doubleValue,
                        uint64_t* timeStamp) {
  // Refused before any output is written, so *count keeps its old value here, unlike after a
  // failed poll.
  if (conn == nullptr || event == nullptr) return VQ_RESULT_ERROR;
  const VQResult_enum polled = vqAPIPollDataEx(conn, event, timeoutMs);
  if (polled != VQ_RESULT_SUCCESS) {
    // A caller that loops over count then finds nothing to read; the other outputs stay as they
    // were.
    put(count, std::uint32_t{0});
    return polled;
  }
  put(valueType, event->valueType);
  put(count, event->count);
  put(headerSize, static_cast<std::uint32_t>(sizeof(VQEvent)));
  // Cleared before firstValue, which sets it only for types that carry a time. intValue and
  // doubleValue get no such reset and may still show an earlier event's number.
  put(timeStamp, std::uint64_t{0});
  firstValue(*event, intValue, doubleValue, timeStamp);
  // The field's full size is passed because the path need not be terminated within it.
  norvex::lv::copyTerminated(path, kTextBuffer, event->path, VQ_EVENT_PATH_SIZE);
  return 0;
}

int32_t vqAPILVGetError(int32_t result, char* text, int32_t* level) {
  char* message = nullptr;
  int base = 0;
  // The signed code goes through the unsigned 32-bit type, so -1 is looked up as 0xFFFFFFFF.
  const VQResult_enum got = vqAPIGetError(static_cast<VQResult_enum>(static_cast<std::uint32_t>(result)), &message,
                                          &base);
  // Maps the base code to LabVIEW's level; a base that is neither warning nor error counts as
  // success.
  put(level, base == VQ_RESULT_WARNING ? 1 : base == VQ_RESULT_ERROR ? 2 : 0);
  // Without a message the text buffer is left unwritten.
  if (message != nullptr) {
    norvex::lv::copyTerminated(text, kTextBuffer, message, std::char_traits<char>::length(message));
  }
  return got;
}

}  // extern "C"
