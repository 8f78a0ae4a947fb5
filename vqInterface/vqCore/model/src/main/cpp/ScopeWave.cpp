// Scope shots: building the data model's record from the three C API
// records, finding a channel in the raw samples, and the per-channel range.

#include "DAQMinMax.hpp"
#include "DAQSamples.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"

#include <cmath>
#include <cstring>

namespace norvex {

namespace {

constexpr std::size_t kEventBytes = VQ_EVENT_DATA_SIZE;
// The first-generation record holds 16-bit samples behind a 24-byte head.
constexpr std::size_t kMaxV1Samples = (kEventBytes - VQ_SCOPE_WAVE_V1_HEADER_SIZE) / 2;

// The count is in samples, not bytes. An empty vector may have a null data pointer, so memcpy is
// skipped for 0.
template <typename S>
void copySamples(std::vector<S>& into, const void* from, std::size_t count) {
  into.resize(count);
  if (count) std::memcpy(into.data(), from, count * sizeof(S));
}

// trunc(dt / timeBase) ticks; 0 when the quotient is no usable number.
std::int64_t periodTicks(double dt, double timeBase) {
  const double q = std::trunc(dt / timeBase);
  // Negated so that the NaN of 0 / 0 is caught along with the infinity a zero time base gives.
  if (!(std::fabs(q) < 9.2e18)) return 0;
  return std::int64_t(q);
}

// The fields both level-4 and level-5 records share, then the samples that
// start `headerSize` bytes into the record (its own bound).
template <typename Record>
void fillFromRecord(vqScopeWave& w, const Record& r, double timeBase, std::size_t headerSize) {
  w.timestamp = r.timeStamp;
  w.triggertimestamp = r.triggerTimeStamp;
  w.dt = r.dt;
  for (std::size_t c = 0; c < vqScopeWave::MAX_CHANNELS; ++c) {
    w.channelenable[c] = r.channelEnable[c];
    w.channelinput[c] = r.channelInput[c];
    w.channelbwlimit[c] = r.channelBWLimit[c];
    w.channelmath[c] = r.channelMath[c];
    w.channelscaling[c] = r.channelScaling[c];
    w.channeloffset[c] = 0.0;
  }
  w.triggerenable = r.triggerEnable;
  w.triggerinput = r.triggerInput;
  w.sequencenumber = r.sequenceNumber;
  w.segmentnumber = r.segmentNumber;
  w.blocknumber = r.blockNumber;
  w.totalsamples = r.totalSamples;
  w.datatransfermode = r.dataTransferMode;
  w.blockmarker = r.blockMarker;
  w.flags = r.flags;
  w.sampleFormat = r.sampleFormat;
  w.samplesPerChannel = r.sampleCount;
  w.timeBase = timeBase;
  // Counts back from the record's time stamp: 1000 samples of 4 ticks before 10000 give 6000.
  w.firstTimestamp = w.timestamp - std::uint64_t(periodTicks(w.dt, timeBase)) * w.samplesPerChannel;

  std::uint64_t enabled = 0;
  for (std::uint8_t e : w.channelenable) enabled += e != 0;
  // Samples without any enabled channel are taken as one channel; otherwise the total below would
  // be 0 and none would be copied.
  w.channelCount = enabled == 0 && w.samplesPerChannel != 0 ? 1 : enabled;

  // Just the low two bits choose the format: 0 is 16-bit, 1 is 32-bit, 2 is float, and 3 is
  // unknown.
  const unsigned format = w.sampleFormat & 0x3;
  std::size_t bytesPerSample = format == 0 || format == 3 ? 2 : 4;
  if (format == 3) {
    VQLOG(error) << "Unknown sample format " << unsigned(w.sampleFormat) << ", assuming Int16 = 0.";
  }
  // Each record's own bound: its samples start behind its own head.
  const std::uint64_t maxEventSamples = (kEventBytes - headerSize) / bytesPerSample;
  std::uint64_t total = w.samplesPerChannel * w.channelCount;
  // If the product wrapped, dividing it does not give the channel count back; the largest value
  // then makes the cap below apply.
  if (w.samplesPerChannel != 0 && total / w.samplesPerChannel != w.channelCount) total = ~std::uint64_t(0);
  if (total > maxEventSamples) {
    VQLOG(warning) << "Bad sample count " << total << " in scope event, truncating to the max event size.";
    // This bounds the copy only. samplesPerChannel and totalsamples keep the record's counts, so
    // readers must also respect the stored size, as channelEnd does.
    total = maxEventSamples;
  }
  const auto* samples = reinterpret_cast<const std::uint8_t*>(&r) + headerSize;
  switch (format) {
    case 0: copySamples(w.wave16, samples, std::size_t(total)); break;
    case 1: copySamples(w.wave32, samples, std::size_t(total)); break;
    case 2: VQLOG(error) << "Float sample type is not yet supported, data was not processed."; break;
    default: VQLOG(error) << "Unknown sampleFormat " << unsigned(w.sampleFormat) << ", data was not processed."; break;
  }
}

}  // namespace

vqScopeWave::vqScopeWave(const VQScopeWave& record, double timeBase) {
  fillFromRecord(*this, record, timeBase, VQ_SCOPE_WAVE_HEADER_SIZE);
}

vqScopeWave::vqScopeWave(const VQScopeWaveEx& record, double timeBase) {
  fillFromRecord(*this, record, timeBase, VQ_SCOPE_WAVE_EX_HEADER_SIZE);
  // Has to follow fillFromRecord, which sets the offsets to zero.
  for (std::size_t c = 0; c < MAX_CHANNELS; ++c) channeloffset[c] = record.channelOffset[c];
}

// This record has one channel. It goes into slot 0 and is marked enabled, so that channel lookups
// work as they do for the other records.
vqScopeWave::vqScopeWave(const VQScopeWaveV1& record, double timeBase_) {
  dt = record.dt;
  channelinput[0] = std::uint8_t(record.scopeChannel);
  triggerinput = std::uint8_t(record.triggerChannel);
  channelbwlimit[0] = std::uint8_t(record.bwLimit);
  // A bwLimit with all 16 bits set becomes bit 0 of flags; other values leave flags at 0.
  flags = record.bwLimit == 0xFFFF ? 1 : 0;
  channelenable[0] = 1;
  channelCount = 1;
  blockmarker = 1;
  channeloffset[0] = 0.0;
  timeBase = timeBase_;
  std::size_t count = record.sampleCount;
  if (count > kMaxV1Samples) {
    VQLOG(error) << "Bad sample count " << count << " in scope event (v1), truncating to the max event size.";
    count = kMaxV1Samples;
  }
  copySamples(wave16, reinterpret_cast<const std::uint8_t*>(&record) + VQ_SCOPE_WAVE_V1_HEADER_SIZE, count);
  // Taken from the capped count, so here the counts match the samples stored.
  totalsamples = count;
  samplesPerChannel = count;
}

void vqScopeWave::getChannelOffset(std::size_t channel, std::size_t& start, std::size_t& step) const {
  if (channel >= MAX_CHANNELS) VQ_THROW(VQException("getChannelOffset: scope channel above 3."));
  std::size_t before = 0;
  // Just the enabled channels take up room in the samples. With channels 0 and 2 enabled and 1000
  // samples each, channel 2 starts at 1 with step 2 when interleaved, otherwise at 1000 with step
  // 1.
  for (std::size_t c = 0; c < channel; ++c) before += channelenable[c] != 0;
  if (interleaved()) {
    start = before;
    // A step of 0 would keep the loop in scanChannel from ending.
    step = channelCount == 0 ? 1 : std::size_t(channelCount);
  } else {
    start = before * std::size_t(samplesPerChannel);
    step = 1;
  }
}

std::size_t vqScopeWave::channelEnd(std::size_t, std::size_t start, std::size_t stored) const {
  if (interleaved()) return stored;
  const std::size_t end = start + std::size_t(samplesPerChannel);
  // Cuts the channel to what is stored: start 1000 plus 1000 samples with 1500 stored ends at
  // 1500. The check against start rejects a sum that wrapped.
  return end < stored && end >= start ? end : stored;
}

// ---- The per-channel range ----------------------------------------------------

void MinMaxOnDemand<vqScopeWave>::scanChannel(const vqScopeWave& wave, std::size_t channel) {
  std::size_t start = 0;
  std::size_t step = 1;
  wave.getChannelOffset(channel, start, step);
  const float scaling = wave.channelscaling[channel];
  // Only the samples stored are read: a truncated shot keeps its header counts.
  auto scan = [&](const auto& raw) {
    const std::size_t end = wave.channelEnd(channel, start, raw.size());
    // The product is formed in float, the type of scaling, and widened afterwards. A start at or
    // past the end folds nothing.
    for (std::size_t i = start; i < end; i += step) set_i.fold(channel, double(float(raw[i]) * scaling));
  };
  switch (wave.sampleFormat & 0x3) {
    case 0: scan(wave.wave16); break;
    case 1: scan(wave.wave32); break;
    default: VQLOG(error) << "Unknown scope sample format in MinMaxOnDemand."; break;
  }
}

void MinMaxOnDemand<vqScopeWave>::update(const vqScopeWave& wave) {
  if (set_i.single) {
    if (set_i.selected >= N) VQ_THROW(VQException("MinMaxOnDemand::update: scope channel above 3."));
    scanChannel(wave, set_i.selected);
    return;
  }
  for (std::size_t c = 0; c < N; ++c) {
    // Channels whose range is not yet calculated are skipped, so a new shot costs no scan for
    // them.
    if (set_i.pairs[c].calculated) scanChannel(wave, c);
  }
}

MinMax<double> MinMaxOnDemand<vqScopeWave>::value(std::size_t channel) {
  if (channel >= N) VQ_THROW(VQException("MinMaxOnDemand::value: scope channel above 3."));
  // The calculation is passed along as a callback, which leaves it to valueOf whether to run it.
  return set_i.valueOf(channel, [this] { runInitialCalculator(); });
}

}  // namespace norvex
