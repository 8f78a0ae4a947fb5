// Periodic waveform analyser waves: the first wave of an event, or one wave
// per call walking the event.

#include "EventData.hpp"
#include "LVArrays.hpp"
#include "vqLV.h"

#include <cstddef>

using norvex::lv::elementsOf;
using norvex::lv::EventData;
using norvex::lv::load;
using norvex::lv::sizeArrays;

namespace {

constexpr std::size_t kWaveHead = offsetof(VQPwaWaveRecord, bins);
static_assert(kWaveHead == 48 && sizeof(VQPwaBin) == 32, "PWA record layout");

// The size of the wave at offset, head and bins; false when the data area
// does not hold it.
bool waveSize(const EventData& data, std::uint64_t offset, std::uint64_t& size) {
  if (!data.holds(offset, kWaveHead)) return false;
  const auto bins = load<std::uint32_t>(data.begin() + offset + offsetof(VQPwaWaveRecord, binCount));
  size = kWaveHead + std::uint64_t{bins} * sizeof(VQPwaBin);
  return data.holds(offset, size);
}

// Every wave has at least its head: a count beyond that is not the event's.
bool countFits(const VQEvent& event, const EventData& data) { return data.holdsItems(event.count, kWaveHead); }

std::int32_t convertWave(const std::uint8_t* at, VQLVPwaCluster& c) {
  VQPwaWaveRecord wave;
  std::memcpy(&wave, at, kWaveHead);
  const auto n = static_cast<std::int32_t>(wave.binCount);
  if (const std::int32_t failed = sizeArrays(n, c.binPhase, c.x, c.y, c.countBin)) return failed;
  c.timeStamp = wave.timeStamp;
  c.sampleCount = wave.sampleCount;
  c.inputSelect = wave.inputSelect;
  c.oscSelect = wave.oscSelect;
  c.harmonic = wave.harmonic;
  c.binCount = wave.binCount;
  c.frequency = wave.frequency;
  c.mode = wave.mode;
  c.type = wave.type;
  c.overflow = wave.overflow;
  c.commensurable = wave.commensurable;
  auto* binPhase = elementsOf(c.binPhase);
  auto* x = elementsOf(c.x);
  auto* y = elementsOf(c.y);
  auto* countBin = elementsOf(c.countBin);
  for (std::int32_t i = 0; i < n; ++i) {
    const auto bin = load<VQPwaBin>(at + kWaveHead + static_cast<std::size_t>(i) * sizeof(VQPwaBin));
    binPhase[i] = bin.binPhase;
    x[i] = bin.x;
    y[i] = bin.y;
    countBin[i] = bin.countBin;
  }
  return 0;
}

}  // namespace

extern "C" {

int32_t vqPWAWaveToLVSingle(const VQEvent* event, VQLVPwaCluster* cluster) {
  if (const std::int32_t refused = norvex::lv::checkEvent(event, cluster, {VQ_VALUE_TYPE_PWA_WAVE})) return refused;
  const EventData data(*event);
  std::uint64_t size = 0;
  if (event->count == 0 || !countFits(*event, data) || !waveSize(data, 0, size)) return VQ_RESULT_ERROR;
  return convertWave(data.begin(), *cluster);
}

int32_t vqPWAWaveToLV___(const VQEvent* event, VQLVPwaCluster* cluster, int32_t flag, const void** cursor) {
  if (flag != 0) return VQLV_RESULT_PWA_FLAG;
  if (event == nullptr) return VQLV_RESULT_NULL_EVENT;
  if (event->count == 0) return VQLV_RESULT_PWA_NO_WAVE;
  if (const std::int32_t refused = norvex::lv::checkEvent(event, cluster, {VQ_VALUE_TYPE_PWA_WAVE})) return refused;
  if (cursor == nullptr) return VQ_RESULT_ERROR;
  const EventData data(*event);
  if (!countFits(*event, data)) return VQ_RESULT_ERROR;

  // The wave the cursor names must be one of the event's: walk them from the
  // start. A cursor that names none (the end of the last wave included) stops
  // the caller's loop without reading beyond the event.
  std::uint64_t target = 0;
  if (*cursor != nullptr && !data.offsetOf(*cursor, target)) return VQLV_RESULT_PWA_NO_WAVE;
  std::uint64_t offset = 0;
  for (std::uint32_t wave = 0; wave < event->count; ++wave) {
    std::uint64_t size = 0;
    if (!waveSize(data, offset, size)) return VQ_RESULT_ERROR;
    if (offset == target) {
      const std::int32_t result = convertWave(data.begin() + offset, *cluster);
      if (result == 0) *cursor = data.begin() + offset + size;
      return result;
    }
    if (offset > target) break;
    offset += size;
  }
  return VQLV_RESULT_PWA_NO_WAVE;
}

}  // extern "C"
