#pragma once
// What the node-data converters share: time order of samples, the window of
// samples one pass looks at (ranges over the node's newest chunks, referring
// to the samples in place), trimming it to the samples not pushed yet, the
// signal selection of demodulator and periodic-waveform samples, and the
// horizontal distance of two positions.

#include "DAQNode.hpp"
#include "DAQSamples.hpp"
#include "VQAPIException.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <type_traits>
#include <vector>

namespace norvex {

template <typename T>
bool earlier_than(const T& a, const T& b) {
  return a.timestamp < b.timestamp;
}

// Where the newest run of samples in time order begins: 0, unless the
// chunk's last time stamp lies before its first (its device started anew
// and counts from its start again), then the first sample after the last
// step back. Only that run is searched and shown until the buffers are
// next cleared.
template <typename T>
std::size_t newestRun(const std::vector<T>& samples) {
  if (samples.empty() || !(samples.back().timestamp < samples.front().timestamp)) return 0;
  std::size_t begin = samples.size() - 1;
  while (begin > 0 && samples[begin - 1].timestamp <= samples[begin].timestamp) --begin;
  return begin;
}

// One run [begin, end) of a chunk's samples; holds the chunk alive.
template <typename T>
struct SampleRange {
  std::shared_ptr<vqDataChunk<T>> chunk;
  std::size_t begin = 0;
  std::size_t end = 0;

  std::size_t size() const { return end - begin; }
  T& operator[](std::size_t i) const { return chunk->samples[i]; }
};

// The samples of the window [from, to] in the newest chunkCount chunks,
// oldest chunk first. Streamed samples are widened by one neighbour on each
// side where the chunk has one; scope shots belong when they overlap the
// window and are not widened.
template <typename T>
class SampleRanges {
public:
  static constexpr bool kShots = std::is_same<T, vqScopeWave>::value;

  SampleRanges(const vqData<T>& node, std::size_t chunkCount, std::uint64_t from, std::uint64_t to);

  // Moves every range's begin past the samples (shots: the shot time stamps)
  // not later than t.
  void trimAfter(std::uint64_t t);

  bool empty() const { return count == 0; }

  std::uint64_t from = 0;
  std::uint64_t to = 0;
  std::deque<SampleRange<T>> ranges;
  std::size_t firstBegin = 0;
  std::size_t lastEnd = 0;
  std::uint64_t span = 0;
  // Samples; for scope shots the scope samples per channel of all shots.
  std::uint64_t count = 0;

private:
  static std::uint64_t startOf(const T& s) {
    if constexpr (kShots) {
      return s.triggertimestamp;
    } else {
      return s.timestamp;
    }
  }
};

template <typename T>
SampleRanges<T>::SampleRanges(const vqData<T>& node, std::size_t chunkCount, std::uint64_t from_, std::uint64_t to_)
    : from(from_), to(to_) {
  std::size_t visited = 0;
  for (auto it = node.chunks().rbegin(); it != node.chunks().rend() && visited < chunkCount; ++it, ++visited) {
    const auto& samples = (*it)->samples;
    const auto run = samples.begin() + std::ptrdiff_t(newestRun(samples));
    const auto at = [&](auto before) {
      return std::size_t(std::partition_point(run, samples.end(), before) - samples.begin());
    };
    const std::size_t lo = at([&](const T& s) { return s.timestamp < from; });
    // A shot reaches into the window from its trigger time stamp on.
    const std::size_t hi = at([&](const T& s) { return startOf(s) <= to; });
    if (lo != samples.size() && lo < hi) ranges.push_front({*it, lo, hi});
  }
  if (ranges.empty()) return;
  firstBegin = ranges.front().begin;
  lastEnd = ranges.back().end;
  if constexpr (!kShots) {
    SampleRange<T>& last = ranges.back();
    if (last.end != last.chunk->samples.size()) ++last.end;
    SampleRange<T>& first = ranges.front();
    if (first.begin != newestRun(first.chunk->samples)) --first.begin;
  }
  for (const SampleRange<T>& r : ranges) {
    const auto& samples = r.chunk->samples;
    const T& endSample = r.end == samples.size() ? samples.back() : samples[r.end];
    if constexpr (kShots) {
      for (std::size_t i = r.begin; i < r.end; ++i) count += samples[i].samplesPerChannel;
      span += endSample.timestamp - samples[r.begin].triggertimestamp;
    } else {
      count += r.size();
      span += endSample.timestamp - samples[r.begin].timestamp;
    }
  }
}

template <typename T>
void SampleRanges<T>::trimAfter(std::uint64_t t) {
  count = 0;
  for (SampleRange<T>& r : ranges) {
    const auto& samples = r.chunk->samples;
    const auto first = samples.begin() + std::ptrdiff_t(r.begin);
    const auto last = samples.begin() + std::ptrdiff_t(r.end);
    r.begin = std::size_t(std::partition_point(first, last, [&](const T& s) { return s.timestamp <= t; }) -
                          samples.begin());
    if constexpr (kShots) {
      for (std::size_t i = r.begin; i < r.end; ++i) count += samples[i].samplesPerChannel;
    } else {
      count += r.size();
    }
  }
}

// Signals 0 x, 1 y, 2 r, 3 θ, 4 frequency, 5 phase, 6 and 7 the auxiliary
// inputs, 8 DIO bits, 9 trigger bits; r and θ are kept in the sample.
inline double selectDemodSignal(vqDemodSample& sample, std::size_t index) {
  if (index >= vqDemodSample::MAX_SIGNALS) throwExceptionIllegalIndex();
  return sample.signal(index);
}

// The two channels of an aux-input sample: 0 ch0, 1 ch1.
constexpr std::size_t kAuxInSignals = 2;
inline double selectAuxInSignal(const vqAuxInSample& sample, std::size_t index) {
  if (index >= kAuxInSignals) throwExceptionIllegalIndex();
  return index == 0 ? sample.ch0 : sample.ch1;
}

// A processor's signal index checked against the signals its sample kind
// carries ("Illegal signal index." beyond them); a plain double carries one
// and takes 0.
template <typename T>
std::size_t checkedStreamIndex(std::int64_t index) {
  std::size_t count = 0;
  if constexpr (std::is_same<T, vqDemodSample>::value) count = vqDemodSample::MAX_SIGNALS;
  if constexpr (std::is_same<T, vqAuxInSample>::value) count = kAuxInSignals;
  if (count == 0) return 0;
  if (index < 0 || std::uint64_t(index) >= count) throwExceptionIllegalIndex();
  return std::size_t(index);
}

// A periodic-waveform bin: 0 x, 1 y, 2 r, 3 θ (kept in the bin), 4 the count.
inline double selectSignal(vqPwaSample& bin, std::size_t index) {
  switch (index) {
    case 0: return bin.x;
    case 1: return bin.y;
    case 2:
      if (std::isnan(bin.r)) bin.r = std::sqrt(bin.x * bin.x + bin.y * bin.y);
      return bin.r;
    case 3:
      if (std::isnan(bin.theta)) bin.theta = std::atan2(bin.y, bin.x);
      return bin.theta;
    case 4: return double(bin.countbin);
    default: throwExceptionIllegalIndex();
  }
}

// b − a; time stamps as a signed tick difference.
template <typename T>
double horizontalDistance(T a, T b) {
  if constexpr (std::is_same<T, std::uint64_t>::value) {
    return double(std::int64_t(b - a));
  } else {
    return double(b - a);
  }
}

}  // namespace norvex
