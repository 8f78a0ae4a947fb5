// Scope waves of every API level into the one scope cluster.

#include "EventData.hpp"
#include "LVArrays.hpp"
#include "vqLV.h"

#include <algorithm>
#include <cstddef>

using norvex::lv::elementsOf;
using norvex::lv::emptyArray;
using norvex::lv::EventData;
using norvex::lv::sizeArrays;

namespace {

// Converts the first scope wave of a polled event into the caller's LabVIEW cluster; the value
// type decides between convertWaveV1 and convertWave. Both keep one order: prove that the record
// lies within the event's data, size the arrays, then write the scalars, header arrays and
// samples. Bad input is therefore refused before the cluster is touched, while a failed allocation
// can leave some arrays resized beside the old scalars. The only state carried between calls is
// the cluster itself, whose arrays are reused when their count already fits.
constexpr std::int32_t kHeaderArray = 4;  // elements of the per-channel header arrays

// None stands for a format code that sampleKind does not know; such a wave is converted with its
// header but without samples.
enum class SampleKind { None, Int16, Int32, Float };

// Codes 4 to 6 select the same element types as 0 to 2, so 5 gives Int32 just as 1 does; 3 or 7
// gives None.
SampleKind sampleKind(std::uint8_t sampleFormat) {
  switch (sampleFormat) {
    case 0:
    case 4: return SampleKind::Int16;
    case 1:
    case 5: return SampleKind::Int32;
    case 2:
    case 6: return SampleKind::Float;
    default: return SampleKind::None;
  }
}

// Bytes per element, used for the bounds check as well as the copy, so both work from the same
// length.
std::size_t sampleSize(SampleKind kind) {
  switch (kind) {
    case SampleKind::Int16: return 2;
    case SampleKind::Int32:
    case SampleKind::Float: return 4;
    case SampleKind::None: break;
  }
  return 0;
}

// Sizes the sample array the wave fills and empties the other two.
std::int32_t sizeSamples(VQLVScopeCluster& c, SampleKind kind, std::int32_t n) {
  // A reused cluster may still hold samples of another format; emptying the unused arrays keeps
  // them from passing as this wave's. With None all three are emptied.
  if (kind == SampleKind::Int16) {
    if (const std::int32_t failed = sizeArrays(n, c.samplesInt16)) return failed;
  } else {
    emptyArray(c.samplesInt16);
  }
  if (kind == SampleKind::Int32) {
    if (const std::int32_t failed = sizeArrays(n, c.samplesInt32)) return failed;
  } else {
    emptyArray(c.samplesInt32);
  }
  if (kind == SampleKind::Float) {
    if (const std::int32_t failed = sizeArrays(n, c.samplesFloat)) return failed;
  } else {
    emptyArray(c.samplesFloat);
  }
  return 0;
}

// Expects sizeSamples to have run with the same kind and n, and the caller to have checked that
// the source holds that many samples.
void copySamples(VQLVScopeCluster& c, SampleKind kind, const std::uint8_t* samples, std::int32_t n) {
  const std::size_t bytes = static_cast<std::size_t>(n) * sampleSize(kind);
  // elementsOf gives null for an empty array, and memcpy must not get a null pointer even for zero
  // bytes.
  if (bytes == 0) return;
  switch (kind) {
    case SampleKind::Int16: std::memcpy(elementsOf(c.samplesInt16), samples, bytes); break;
    case SampleKind::Int32: std::memcpy(elementsOf(c.samplesInt32), samples, bytes); break;
    case SampleKind::Float: std::memcpy(elementsOf(c.samplesFloat), samples, bytes); break;
    case SampleKind::None: break;
  }
}

// N comes from the source alone, so the target must already be sized to at least N elements. Both
// sides must agree on Element, or the call does not compile.
template <typename Element, std::size_t N>
void copyArray(Element* target, const Element (&source)[N]) {
  std::copy(source, source + N, target);
}

// API level 1: one 16-bit channel; the header fields the record lacks take
// the values of a plain single-channel shot.
std::int32_t convertWaveV1(const EventData& data, VQLVScopeCluster& c) {
  // sampleCount may be read only once the whole header is known to be there.
  if (!data.holds(0, VQ_SCOPE_WAVE_V1_HEADER_SIZE)) return VQ_RESULT_ERROR;
  VQScopeWaveV1 wave{};
  std::memcpy(&wave, data.begin(), VQ_SCOPE_WAVE_V1_HEADER_SIZE);
  // Widened to 64 bits before multiplying: in 32 bits a count of 0x80000001 would wrap to 2 bytes
  // and pass.
  if (!data.holds(VQ_SCOPE_WAVE_V1_HEADER_SIZE, std::uint64_t{wave.sampleCount} * 2)) return VQ_RESULT_ERROR;
  // The check above bounds the count by the data area, so it fits the signed type.
  const auto n = static_cast<std::int32_t>(wave.sampleCount);
  if (const std::int32_t failed = sizeArrays(kHeaderArray, c.channelEnable, c.channelInput, c.channelBWLimit,
                                             c.channelMath, c.channelScaling)) {
    return failed;
  }
  if (const std::int32_t failed = sizeSamples(c, SampleKind::Int16, n)) return failed;

  c.timeStamp = 0;
  c.triggerTimeStamp = 0;
  c.dt = wave.dt;
  // Slot 0 describes the wave's one channel; the other three read as disabled, with scale 0.
  const std::uint8_t enable[4] = {1, 0, 0, 0};
  const std::uint8_t input[4] = {static_cast<std::uint8_t>(wave.scopeChannel), 0, 0, 0};
  const std::uint8_t bandwidth[4] = {static_cast<std::uint8_t>(wave.bwLimit), 0, 0, 0};
  const std::uint8_t math[4] = {0, 0, 0, 0};
  const float scaling[4] = {1.0f, 0.0f, 0.0f, 0.0f};
  copyArray(elementsOf(c.channelEnable), enable);
  copyArray(elementsOf(c.channelInput), input);
  // Trigger channel 0 counts as no trigger: 2 gives enable 1 and input 2, 0 gives 0 for both.
  c.triggerEnable = wave.triggerChannel != 0 ? 1 : 0;
  c.triggerInput = wave.triggerChannel;
  copyArray(elementsOf(c.channelBWLimit), bandwidth);
  copyArray(elementsOf(c.channelMath), math);
  copyArray(elementsOf(c.channelScaling), scaling);
  c.sequenceNumber = 0;
  c.segmentNumber = 0;
  c.blockNumber = 0;
  c.dataTransferMode = 0;
  c.blockMarker = 1;
  c.flags = 0;
  // Format 0 is the code that sampleKind maps to Int16, matching the array filled below.
  c.sampleFormat = 0;
  c.sampleCount = wave.sampleCount;
  // The extended header is not the level-1 record's: left as it was.
  copySamples(c, SampleKind::Int16, data.begin() + VQ_SCOPE_WAVE_V1_HEADER_SIZE, n);
  return 0;
}

// API levels 4 and 5; level 5 adds the four channel offsets.
std::int32_t convertWave(const EventData& data, bool extended, VQLVScopeCluster& c) {
  // The samples start after the offsets at level 5, so the check and the copy must both use this
  // head.
  const std::size_t head = extended ? VQ_SCOPE_WAVE_EX_HEADER_SIZE : VQ_SCOPE_WAVE_HEADER_SIZE;
  if (!data.holds(0, head)) return VQ_RESULT_ERROR;
  VQScopeWave wave{};
  // Only the part common to both levels is copied; the offsets are fetched separately below.
  std::memcpy(&wave, data.begin(), VQ_SCOPE_WAVE_HEADER_SIZE);
  const SampleKind kind = sampleKind(wave.sampleFormat);
  if (!data.holds(head, std::uint64_t{wave.sampleCount} * sampleSize(kind))) return VQ_RESULT_ERROR;
  // An unknown format has sample size 0, so the check above passes with any count. That count is
  // unbounded, hence n is set to 0 instead of being cast.
  const auto n = kind == SampleKind::None ? 0 : static_cast<std::int32_t>(wave.sampleCount);
  if (const std::int32_t failed = sizeArrays(kHeaderArray, c.channelEnable, c.channelInput, c.channelBWLimit,
                                             c.channelMath, c.channelScaling, c.extendedHeader)) {
    return failed;
  }
  if (const std::int32_t failed = sizeSamples(c, kind, n)) return failed;

  c.timeStamp = wave.timeStamp;
  c.triggerTimeStamp = wave.triggerTimeStamp;
  c.dt = wave.dt;
  copyArray(elementsOf(c.channelEnable), wave.channelEnable);
  copyArray(elementsOf(c.channelInput), wave.channelInput);
  c.triggerEnable = wave.triggerEnable;
  c.triggerInput = wave.triggerInput;
  copyArray(elementsOf(c.channelBWLimit), wave.channelBWLimit);
  copyArray(elementsOf(c.channelMath), wave.channelMath);
  copyArray(elementsOf(c.channelScaling), wave.channelScaling);
  c.sequenceNumber = wave.sequenceNumber;
  c.segmentNumber = wave.segmentNumber;
  c.blockNumber = wave.blockNumber;
  c.dataTransferMode = wave.dataTransferMode;
  c.blockMarker = wave.blockMarker;
  c.flags = wave.flags;
  c.sampleFormat = wave.sampleFormat;
  // Passed on as recorded, so it can be non-zero beside empty sample arrays when the format is
  // unknown.
  c.sampleCount = wave.sampleCount;
  // Level 4 writes these zeros, so offsets of an earlier level-5 wave do not linger in a reused
  // cluster.
  double offsets[4] = {0.0, 0.0, 0.0, 0.0};
  if (extended) std::memcpy(offsets, data.begin() + offsetof(VQScopeWaveEx, channelOffset), sizeof offsets);
  copyArray(elementsOf(c.extendedHeader), offsets);
  copySamples(c, kind, data.begin() + head, n);
  return 0;
}

}  // namespace

extern "C" int32_t vqScopeWaveToLV(const VQEvent* event, VQLVScopeCluster* cluster) {
  // Has to come first: it also refuses a null event or cluster, and both are dereferenced below.
  if (const std::int32_t refused = norvex::lv::checkEvent(
          event, cluster, {VQ_VALUE_TYPE_SCOPE_WAVE_V1, VQ_VALUE_TYPE_SCOPE_WAVE, VQ_VALUE_TYPE_SCOPE_WAVE_EXT})) {
    return refused;
  }
  // Only the first wave is converted; an event without one has nothing to give.
  if (event->count == 0) return VQ_RESULT_ERROR;
  const EventData data(*event);
  if (event->valueType == VQ_VALUE_TYPE_SCOPE_WAVE_V1) return convertWaveV1(data, *cluster);
  return convertWave(data, event->valueType == VQ_VALUE_TYPE_SCOPE_WAVE_EXT, *cluster);
}
