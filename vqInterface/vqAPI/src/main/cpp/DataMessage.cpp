#include "DataMessage.hpp"

#include "LittleEndian.hpp"

#include <cstddef>
#include <cstring>
#include <utility>

namespace norvex {
namespace vqAPI {

namespace {

constexpr std::size_t kDataHead = 8;  // u16 value type, u32 count, u16 path length

// Size of one record of a fixed-size value type; 0 for the others.
std::size_t fixedRecordSize(std::uint16_t valueType) noexcept {
  switch (valueType) {
    case VQ_VALUE_TYPE_DOUBLE_DATA:
    case VQ_VALUE_TYPE_INTEGER_DATA: return 8;
    case VQ_VALUE_TYPE_DEMOD_SAMPLE: return sizeof(VQDemodSample);
    case VQ_VALUE_TYPE_AUXIN_SAMPLE: return sizeof(VQAuxInSample);
    case VQ_VALUE_TYPE_DIO_SAMPLE: return sizeof(VQDIOSample);
    case VQ_VALUE_TYPE_TREE_CHANGE: return sizeof(VQTreeChange);
    case VQ_VALUE_TYPE_DOUBLE_DATA_TS:
    case VQ_VALUE_TYPE_INTEGER_DATA_TS: return 16;
    case VQ_VALUE_TYPE_TREE_CHANGE_TS: return sizeof(VQTimedTreeChange);
    case VQ_VALUE_TYPE_ASYNC_REPLY: return sizeof(VQAsyncReply);
    default: return 0;
  }
}

// Bytes of the scope samples behind a level-4 or level-5 record head.
bool scopeSampleBytes(const std::uint8_t* head, std::uint64_t& bytes) noexcept {
  std::uint64_t channels = 0;
  for (int i = 0; i < 4; ++i) channels += head[24 + i] != 0 ? 1 : 0;
  const std::uint8_t format = head[83] & 3;
  if (format == 3) return false;
  bytes = std::uint64_t{le::getU32(head + 84)} * channels * (format == 0 ? 2 : 4);
  return true;
}

// Size of the variable-length record at data, or 0 when it does not fit in
// the length left.
std::uint64_t variableRecordSize(std::uint16_t valueType, const std::uint8_t* data, std::uint64_t left) noexcept {
  std::uint64_t head = 0;
  std::uint64_t body = 0;
  switch (valueType) {
    case VQ_VALUE_TYPE_SCOPE_WAVE_V1:
      head = 24;
      if (left < head) return 0;
      body = std::uint64_t{le::getU32(data + 20)} * 2;
      break;
    case VQ_VALUE_TYPE_BYTE_ARRAY:
      head = 4;
      if (left < head) return 0;
      body = le::getU32(data);
      break;
    case VQ_VALUE_TYPE_BYTE_ARRAY_TS:
      head = 12;
      if (left < head) return 0;
      body = le::getU32(data + 8);
      break;
    case VQ_VALUE_TYPE_PWA_WAVE:
      head = 48;
      if (left < head) return 0;
      body = std::uint64_t{le::getU32(data + 28)} * 32;
      break;
    case VQ_VALUE_TYPE_SCOPE_WAVE:
    case VQ_VALUE_TYPE_SCOPE_WAVE_EXT:
      head = valueType == VQ_VALUE_TYPE_SCOPE_WAVE ? VQ_SCOPE_WAVE_HEADER_SIZE : VQ_SCOPE_WAVE_EX_HEADER_SIZE;
      if (left < head || !scopeSampleBytes(data, body)) return 0;
      break;
    default: return 0;
  }
  return head + body <= left ? head + body : 0;
}

// The servers send a wave's type byte before its mode byte; the public record
// has them the other way round.
void swapPwaTypeAndMode(std::uint8_t* data, const DataMessage& message) noexcept {
  std::uint64_t offset = 0;
  for (std::uint32_t i = 0; i < message.count; ++i) {
    const std::uint64_t size = variableRecordSize(VQ_VALUE_TYPE_PWA_WAVE, data + offset, message.valueLength - offset);
    if (size == 0) return;
    std::swap(data[offset + offsetof(VQPwaWaveRecord, mode)], data[offset + offsetof(VQPwaWaveRecord, type)]);
    offset += size;
  }
}

}  // namespace

bool parseDataMessage(const std::uint8_t* body, std::size_t length, DataMessage& out) noexcept {
  if (body == nullptr || length < kDataHead) return false;
  out.valueType = le::getU16(body);
  out.count = le::getU32(body + 2);
  out.pathLength = le::getU16(body + 6);
  if (kDataHead + out.pathLength > length) return false;
  out.path = reinterpret_cast<const char*>(body + kDataHead);
  out.value = body + kDataHead + out.pathLength;
  out.valueLength = length - kDataHead - out.pathLength;
  return true;
}

bool valueDataConsistent(const DataMessage& message) noexcept {
  const std::size_t fixed = fixedRecordSize(message.valueType);
  if (fixed != 0) return std::uint64_t{message.count} * fixed <= message.valueLength;
  switch (message.valueType) {
    case VQ_VALUE_TYPE_NONE: return true;
    case VQ_VALUE_TYPE_SCOPE_WAVE_V1:
    case VQ_VALUE_TYPE_BYTE_ARRAY:
    case VQ_VALUE_TYPE_BYTE_ARRAY_TS:
    case VQ_VALUE_TYPE_PWA_WAVE:
    case VQ_VALUE_TYPE_SCOPE_WAVE:
    case VQ_VALUE_TYPE_SCOPE_WAVE_EXT: break;
    default: return true;  // unknown to this client: passed on as it came
  }
  std::uint64_t offset = 0;
  for (std::uint32_t i = 0; i < message.count; ++i) {
    const std::uint64_t size = variableRecordSize(message.valueType, message.value + offset,
                                                  message.valueLength - offset);
    if (size == 0) return false;
    offset += size;
  }
  return true;
}

void fillEvent(VQEvent* event, const DataMessage& message) noexcept {
  event->valueType = message.valueType;
  event->count = message.count;
  std::memcpy(event->path, message.path, message.pathLength);
  event->path[message.pathLength] = '\0';
  event->value.untyped = eventData(event);
  if (message.valueLength > 0) std::memcpy(eventData(event), message.value, message.valueLength);
  if (message.valueType == VQ_VALUE_TYPE_PWA_WAVE) swapPwaTypeAndMode(eventData(event), message);
}

}  // namespace vqAPI
}  // namespace norvex
