/*
 * Moves samples from node data or recorded chunks into the processor that draws them. Live stream
 * and scope visits append to the decimator only what is later than the time prepareWindow() leaves
 * them, while periodic waveforms, clusters and recorded chunks call setData() and push their
 * points afresh. Signal indexes are checked before a processor is changed, and NaN values are
 * skipped rather than pushed. The shared helpers at the top select the sample, its signal and the
 * scope time step.
 */
#include "ProcessInterface.hpp"

#include "ClusterGrid.hpp"
#include "ConverterSamples.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"

#include <kiss_fft.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace norvex {

namespace {

constexpr double kTwoPi = 6.283185307179586;

// The newest sample: the last of the latest chunk, or the one the node kept
// when that chunk is empty.
template <typename T>
T& latestSample(const vqData<T>& node, T& kept) {
  // The result refers either into the chunk or to `kept`, so `kept` must live as long as the
  // result is used. Callers test node.empty() first, because back() needs a chunk.
  auto& samples = node.chunks().back()->samples;
  if (!samples.empty()) return samples.back();
  kept = node.lastSample();
  return kept;
}

// The signal index as one of `count` signals, or "Illegal signal index.".
std::size_t checkedIndex(std::int64_t index, std::size_t count) {
  if (index < 0 || std::uint64_t(index) >= count) throwExceptionIllegalIndex();
  return std::size_t(index);
}

// One name for all sample kinds lets the templates below read any of them. The sample is not const
// because selecting r or θ stores the result in it; a plain double ignores the index.
double sampleValue(CoreDouble& s, std::size_t) { return s.value; }
double sampleValue(vqDemodSample& s, std::size_t index) { return selectDemodSignal(s, index); }
double sampleValue(vqAuxInSample& s, std::size_t index) { return selectAuxInSignal(s, index); }

// Ticks between scope samples: trunc(dt / time base), at least 1 (a step of
// 0 would put every sample on one time stamp and divide by zero).
std::uint64_t scopeStep(const vqScopeWave& wave) {
  // A ratio of 2.7 gives a step of 2, a ratio of 0.4 gives 1.
  const std::int64_t ticks = detail::truncatedTicks(wave.dt / wave.timeBase);
  return ticks < 1 ? 1 : std::uint64_t(ticks);
}

// Whether the raw samples hold every sample the header promises for the
// channel that starts at `first` with stride `stride`.
bool holdsChannel(std::size_t stored, std::size_t first, std::size_t stride, std::uint64_t perChannel) {
  if (perChannel == 0) return true;
  // Returning here keeps the unsigned subtraction below from wrapping.
  if (first >= stored) return false;
  // Dividing instead of multiplying cannot overflow, but needs a stride above 0. With 10 stored,
  // first 1 and stride 2, (10 - 1 - 1) / 2 = 4, so 5 samples fit (the last at index 9) and 6 do
  // not.
  return (perChannel - 1) <= (stored - 1 - first) / stride;
}

void requireScopeFormat(const vqScopeWave& wave) {
  // Only the low two bits count: 0 means the samples are in wave16, 1 in wave32.
  const unsigned format = wave.sampleFormat & 0x3;
  if (format > 1) VQ_THROW(VQException("Not supported scope sample format"));
}

// Pushes one shot's samples later than `after` and before `end` (raw index
// first + j × stride); a shot shorter than its header is skipped.
template <typename Raw>
void pushShot(const vqScopeWave& wave, const std::vector<Raw>& raw, std::size_t channel, std::uint64_t after,
              std::uint64_t end, DataProcessorTimestampWaveSVG& processor) {
  std::size_t first = 0;
  std::size_t stride = 1;
  wave.getChannelOffset(channel, first, stride);
  const std::uint64_t total = wave.samplesPerChannel;
  if (!holdsChannel(raw.size(), first, stride, total)) {
    VQLOG(warning) << "Scope shot at " << wave.timestamp << " holds " << raw.size() << " samples, fewer than its "
                   << total << " per channel; skipped.";
    return;
  }
  const std::uint64_t t0 = wave.firstTimestamp;
  // Past this test end - t0 cannot wrap.
  if (end < t0) return;
  const std::uint64_t step = scopeStep(wave);
  // Only samples newer than what the pyramid holds: its order must hold.
  const std::uint64_t j0 = after < t0 ? 0 : std::min(total, (after - t0) / step + 1);
  // With t0 1000, step 10, after 1025 and end 1050, j0 is 25 / 10 + 1 = 3 and j1 is 5: the samples
  // at 1030 and 1040 are pushed. The one at 1050 is left to a later pass, which finds it because
  // it starts after 1040.
  const std::uint64_t j1 = std::min(total, (end - t0) / step);
  const float scaling = wave.channelscaling[channel];
  const float offset = float(wave.channeloffset[channel]);
  auto& pyramid = processor.decimator();
  for (std::uint64_t j = j0; j < j1; ++j) {
    const float v = float(raw[first + std::size_t(j) * stride]) * scaling + offset;
    // j still advances over a skipped NaN, so the later samples keep their own time stamps.
    if (std::isnan(v)) continue;
    pyramid.push_back(t0 + j * step, double(v));
  }
}

}  // namespace

void ConverterToWaveSVG::visit(const vqNodeNone&) {
  VQLOG(error) << "Warning: Returning EmptyNode. Value will be empty.";
}

// Time-stamped samples go only to a DataProcessorTimestampWaveSVG; with any other processor the
// cast gives null and the visit does nothing.
void ConverterToWaveSVG::visit(const vqData<vqDemodSample>& node) {
  if (auto* p = dynamic_cast<DataProcessorTimestampWaveSVG*>(processor_i)) feedStream(node, *p);
}

void ConverterToWaveSVG::visit(const vqData<CoreDouble>& node) {
  if (auto* p = dynamic_cast<DataProcessorTimestampWaveSVG*>(processor_i)) feedStream(node, *p);
}

void ConverterToWaveSVG::visit(const vqData<vqAuxInSample>& node) {
  if (auto* p = dynamic_cast<DataProcessorTimestampWaveSVG*>(processor_i)) feedStream(node, *p);
}

// Appends what the newest chunk adds to the window. If the window holds no sample, the processor's
// points stay as they are, unless it holds the last value: then the latest sample is pushed as the
// single point, although it lies outside the window.
template <typename T>
void ConverterToWaveSVG::feedStream(const vqData<T>& node, DataProcessorTimestampWaveSVG& processor) {
  if (node.empty()) return;
  constexpr bool kDemod = std::is_same<T, vqDemodSample>::value;
  const std::size_t index = checkedStreamIndex<T>(processor.index());
  const double tb = node.getTimeBase();
  processor.setPhysScaling(tb, 1.0);
  const std::uint64_t start = processor.windowStart(tb);
  SampleRanges<T> window(node, 1, start, processor.currentTimestamp());
  if (window.empty()) {
    if (!processor.holdLastValue()) return;
    processor.setData(0, false);
    T kept;
    T& sample = latestSample(node, kept);
    const double v = sampleValue(sample, index);
    if (!std::isnan(v)) processor.decimator().push_back(sample.timestamp, v);
    return;
  }
  std::uint64_t t = start;
  // t goes in as the window start and may come back changed. It then decides what trimAfter()
  // drops, so this call must come between building the window and trimming it.
  processor.prepareWindow(t, tb);
  if (kDemod && t == start) VQLOG(debug) << "Uups, no shift! (ConverterToWaveSVG, vqDemodSample)";
  window.trimAfter(t);
  auto& pyramid = processor.decimator();
  for (const SampleRange<T>& r : window.ranges) {
    for (std::size_t i = r.begin; i < r.end; ++i) {
      T& sample = r[i];
      const double v = sampleValue(sample, index);
      if (!std::isnan(v)) pyramid.push_back(sample.timestamp, v);
    }
  }
  processor.updateStatistics();
}

void ConverterToWaveSVG::visit(const vqData<vqScopeWave>& node) {
  auto* p = dynamic_cast<DataProcessorTimestampWaveSVG*>(processor_i);
  if (p == nullptr || node.empty()) return;
  const std::size_t channel = checkedIndex(p->index(), vqScopeWave::MAX_CHANNELS);
  const double tb = node.getTimeBase();
  p->setPhysScaling(tb, 1.0);
  const std::uint64_t start = p->windowStart(tb);
  const std::uint64_t end = p->currentTimestamp();
  SampleRanges<vqScopeWave> window(node, 1, start, end);
  if (window.empty()) {
    // Unlike in feedStream(), no held sample is pushed here.
    if (p->holdLastValue()) p->setData(0, false);
    return;
  }
  std::uint64_t t = start;
  p->prepareWindow(t, tb);
  // This compares the time stamps of whole shots. A shot that straddles t stays in the range, and
  // pushShot() then leaves out its samples up to t.
  window.trimAfter(t);
  // A bad format fails before anything is pushed.
  for (const auto& r : window.ranges) {
    for (std::size_t i = r.begin; i < r.end; ++i) {
      // A shot whose channel is disabled is never read, so its format is not checked either.
      if (r[i].channelenable[channel] != 0) requireScopeFormat(r[i]);
    }
  }
  for (const auto& r : window.ranges) {
    for (std::size_t i = r.begin; i < r.end; ++i) {
      const vqScopeWave& wave = r[i];
      if (wave.channelenable[channel] == 0) continue;
      // Formats other than 0 and 1 have already thrown, so the other branch can only be 1.
      if ((wave.sampleFormat & 0x3) == 0) {
        pushShot(wave, wave.wave16, channel, t, end, *p);
      } else {
        pushShot(wave, wave.wave32, channel, t, end, *p);
      }
    }
  }
  p->updateStatistics();
}

void ConverterToWaveSVG::visit(const vqData<vqPwaWave>& node) {
  auto* p = dynamic_cast<DataProcessorWaveSVG*>(processor_i);
  if (p == nullptr || node.empty()) return;
  vqPwaWave kept;
  vqPwaWave& wave = latestSample(node, kept);
  // Written as !(frequency > 0), the test also refuses NaN. Both feed methods divide by the
  // frequency and rely on at least one bin; a refused wave leaves the processor as it was.
  if (wave.bins.empty() || !(wave.frequency > 0) || (wave.overflow & 0x80) != 0) return;
  if (p->harmonicsMode()) {
    feedHarmonics(wave, *p);
  } else {
    feedPhase(wave, *p);
  }
}

void ConverterToWaveSVG::feedHarmonics(const vqPwaWave& wave, DataProcessorWaveSVG& processor) {
  // The loop finds the largest power of two, up to 2^24, that the bins can fill: 1000 bins give
  // 512, and the remaining 488 are not used.
  std::size_t n = std::size_t(1) << 24;
  while (n > wave.bins.size()) n >>= 1;
  // One bin has no spectrum: half the length would be 0.
  if (n < 2) return;
  std::vector<kiss_fft_cpx> in(n);
  std::vector<kiss_fft_cpx> out(n);
  for (std::size_t i = 0; i < n; ++i) in[i] = {float(wave.bins[i].x), float(wave.bins[i].y)};
  // Given no buffer, kiss_fft_alloc allocates its own, which the unique_ptr frees even if
  // something below throws.
  std::unique_ptr<std::remove_pointer_t<kiss_fft_cfg>, void (*)(void*)> config(
      kiss_fft_alloc(int(n), 0, nullptr, nullptr), kiss_fft_free);
  if (!config) VQ_THROW(VQException("Periodic waveform: no room for a transform of " + std::to_string(n) + " points."));
  kiss_fft(config.get(), in.data(), out.data());

  const std::size_t half = n / 2;
  const double f = wave.frequency;
  // The harmonic count includes k = 0, hence the minus 1; at least the first harmonic is asked
  // for.
  const double harmonics = std::max(1, processor.harmonicCount() - 1);
  // No harmonic above 900 MHz is shown.
  const double top = std::min(harmonics * f, std::floor(900000000.0 / f) * f);
  // Adding 0.5 rounds to the nearest whole number, so an error from multiplying and dividing by f
  // cannot lose a harmonic. With f at 100 MHz and 16 harmonics wanted, top is 900 MHz and shown is
  // 9.
  const auto shown = std::uint64_t(std::floor(top / f + 0.5));
  // Bins above half belong to negative frequencies. As n is at least 2, half is at least 1, so
  // out[count] exists even after the next line raises count to 1.
  std::size_t count = std::size_t(std::min<std::uint64_t>(shown, half));
  if (count <= 1) count = 1;

  processor.valueRange() = MinMax<double>();
  // 0.5 / half equals 1 / n, which makes up for the unscaled transform: 1 / 512 for n = 512. The
  // points pushed below keep their raw magnitudes.
  processor.setPhysScaling(processor.harmonicNumberAxis() ? 1.0 : f, 0.5 / double(half));
  processor.setData(0, false);
  auto& pyramid = processor.decimator();
  for (std::size_t k = 0; k <= count; ++k) {
    // The signal's content at k is split between k and n - k, so the shown half is doubled; the
    // constant part at k = 0 has no counterpart.
    const float magnitude = std::abs(std::complex<float>(out[k].r, out[k].i)) * (k == 0 ? 1.0f : 2.0f);
    if (std::isnan(magnitude)) continue;
    pyramid.push_back(double(k), double(magnitude));
    processor.valueRange().update(magnitude, magnitude);
  }
  processor.horizontalRange() = MinMax<double>();
  processor.horizontalRange().update(0.0, processor.harmonicNumberAxis() ? double(count) : top);
}

void ConverterToWaveSVG::feedPhase(vqPwaWave& wave, DataProcessorWaveSVG& processor) {
  const std::size_t index = checkedIndex(processor.index(), 5);
  const double f = wave.frequency;
  // A phase in radians divided by 2πf is a time: at 50 Hz, a phase of π becomes 0.01 s.
  processor.setPhysScaling(processor.timeAxis() ? 1.0 / (kTwoPi * f) : 1.0, 1.0);
  processor.valueRange() = MinMax<double>();
  processor.setData(0, false);
  auto& pyramid = processor.decimator();
  for (vqPwaSample& bin : wave.bins) {
    const double v = selectSignal(bin, index);
    if (std::isnan(v)) continue;
    pyramid.push_back(bin.binphase, v);
    processor.valueRange().update(v, v);
  }
  // Points are pushed as raw phases, but the horizontal range is kept in axis units, so both ends
  // are multiplied by the factor here.
  const double u = processor.timeAxis() ? 1.0 / (kTwoPi * f) : processor.transformation().xFactor_i;
  const double first = wave.bins.front().binphase * u;
  const double last = wave.bins.back().binphase * u;
  processor.horizontalRange() = MinMax<double>();
  // The first and last bin stand for the extent, which relies on bins in phase order. If the order
  // is reversed or an end is NaN, the range stays freshly reset.
  if (first <= last) processor.horizontalRange().update(first, last);
}

void ConverterToWaveSVG::visit(const vqData<vqAnyCluster>& node) {
  if (node.empty() || node.latestChunk().samples.empty()) {
    processor_i->setData(0, false);
    return;
  }
  convertChunk(node.latestChunk());
}

void ConverterToWaveSVG::convertChunk(const vqDataChunk<vqAnyCluster>& chunk) {
  if (chunk.samples.empty()) {
    processor_i->setData(0, false);
    return;
  }
  convertCluster(chunk.samples.back());
}

void ConverterToWaveSVG::convertGrid(const vqDataChunk<vqAnyCluster>& chunk, const vqAnyCluster& reference) {
  if (chunk.samples.empty()) {
    processor_i->setData(0, false);
    return;
  }
  // Without a reference the sweep is drawn as it is: no copy of its
  // vectors for each of the traces a write draws.
  if (reference.elements.empty()) {
    convertCluster(chunk.samples.back());
    return;
  }
  // normalize() is called on a copy, so the recorded sweep keeps its values and can be drawn again
  // with another reference or mode.
  vqAnyCluster normalized = chunk.samples.back();
  const std::int64_t mode = processor_i->parameterInt("calib", 0);
  normalized.normalize(reference, "grid", processor_i->parameterString("variable", ""), mode);
  convertCluster(normalized);
}

namespace {

// The samples [first, last) of a recorded chunk that a time-stamp wave
// shows: those in the visible window counted from the time origin, one more
// on each side when fewer than 20 lie in it. False when the range holds at
// most one sample or spans no time.
template <typename T>
bool visibleChunkRange(const std::vector<T>& samples, const DataProcessorBase& p, double tb, std::size_t& first,
                       std::size_t& last) {
  const Transformation& t = p.transformation();
  const auto tick = [&](double seconds) {
    const std::int64_t ticks = detail::truncatedTicks(seconds / tb);
    const std::uint64_t origin = p.timeOrigin();
    if (ticks < 0) {
      // Negating as unsigned is defined even for the lowest int64 value. With origin 1000, -300
      // ticks give 700, and -2000 ticks stop at 0 instead of wrapping.
      const std::uint64_t back = 0 - static_cast<std::uint64_t>(ticks);
      return back > origin ? std::uint64_t(0) : origin - back;
    }
    return origin + static_cast<std::uint64_t>(ticks);
  };
  const std::uint64_t start = tick(t.xStart_i);
  const std::uint64_t end = tick(t.xEnd_i);
  const auto earlier = [](const T& s, std::uint64_t ts) { return s.timestamp < ts; };
  const auto later = [](std::uint64_t ts, const T& s) { return ts < s.timestamp; };
  // The binary searches need time order, which only the newest run has after a device restart.
  const std::size_t from = newestRun(samples);
  first = std::size_t(std::lower_bound(samples.begin() + std::ptrdiff_t(from), samples.end(), start, earlier) -
                      samples.begin());
  // Searching from first on keeps last from falling below it, so last - first cannot wrap.
  last = std::size_t(std::upper_bound(samples.begin() + first, samples.end(), end, later) - samples.begin());
  const std::size_t n = samples.size();
  // The neighbours let the line reach the edges of the view. For samples at 10, 20, 30, 40 and 50
  // and a window of 32 to 38, first and last are both 3; widened to 2 and 4, they show the line
  // from 30 to 40.
  if (last - first < 20) {
    if (first != from && first != n) --first;
    if (last != n) ++last;
  }
  if (first == n || last - first <= 1) return false;
  const std::uint64_t final = samples[last == n ? n - 1 : last].timestamp;
  return final != samples[first].timestamp;
}

}  // namespace

// Draws a recorded chunk afresh: the visible range is found first because setData() takes its
// sample count, and 0 is passed when there is nothing to show.
template <typename T>
void feedSVGProcessor(ConverterToWaveSVG& converter, const std::shared_ptr<vqDataChunk<T>>& chunk, double timeBase) {
  auto* p = dynamic_cast<DataProcessorTimestampWaveSVG*>(converter.processor());
  if (p == nullptr || !chunk) return;
  auto& samples = chunk->samples;
  if (samples.empty()) {
    p->setData(0, false);
    return;
  }
  const std::size_t index = checkedStreamIndex<T>(p->index());
  p->setPhysScaling(timeBase, 1.0);
  std::size_t first = 0;
  std::size_t last = 0;
  const bool shown = visibleChunkRange(samples, *p, timeBase, first, last);
  p->setData(shown ? last - first : 0, false);
  if (!shown) return;
  auto& pyramid = p->decimator();
  for (std::size_t i = first; i < last; ++i) {
    const double v = sampleValue(samples[i], index);
    if (!std::isnan(v)) pyramid.push_back(samples[i].timestamp, v);
  }
  p->updateStatistics();
}

// Maps each visible sample to screen coordinates itself instead of going through a decimator.
// level, lower and upper are offsets added to each value; a NaN level leaves the band fields of
// the points unset.
void updateStripeProcessor(DataProcessorWaveSVGStripe& stripe, const std::shared_ptr<vqDataChunk<CoreDouble>>& chunk,
                           double timeBase, double level, double lower, double upper) {
  if (!chunk || chunk->samples.empty()) {
    stripe.setData(0, false);
    return;
  }
  const auto& samples = chunk->samples;
  stripe.setPhysScaling(timeBase, 1.0);
  std::size_t first = 0;
  std::size_t last = 0;
  if (!visibleChunkRange(samples, stripe, timeBase, first, last)) {
    stripe.setData(0, false);
    return;
  }
  stripe.setData(last - first, false);
  const Transformation& t = stripe.transformation();
  const std::uint64_t origin = stripe.timeOrigin();
  const auto bandHeight = [&](double v) {
    std::int64_t height = 0;
    if (t.mapVertical(v, height)) return height;
    // A band edge that cannot be mapped is sent to infinity, with the sign taken from yScale_i, so
    // that the point itself is still drawn.
    return roundToScreen(-HUGE_VAL * t.yScale_i);
  };
  for (std::size_t i = first; i < last; ++i) {
    const CoreDouble& s = samples[i];
    if (std::isnan(s.value)) continue;
    StripePoint point;
    // The signed cast turns a wrapped difference back into a negative one: origin 1000 and time
    // stamp 990 give -10.
    const double ticks = double(static_cast<std::int64_t>(s.timestamp - origin));
    if (!t.mapHorizontal(ticks, point.x) || !t.mapVertical(s.value, point.y)) continue;
    if (!std::isnan(level)) {
      point.level = bandHeight(s.value + level);
      point.lower = bandHeight(s.value + lower);
      point.upper = bandHeight(s.value + upper);
    }
    stripe.append(point);
  }
}

// The template is defined in this source file, so other sources can link only against the sample
// types instantiated here; a further type needs its own line.
template void feedSVGProcessor<CoreDouble>(ConverterToWaveSVG&, const std::shared_ptr<vqDataChunk<CoreDouble>>&,
                                           double);
template void feedSVGProcessor<vqDemodSample>(ConverterToWaveSVG&, const std::shared_ptr<vqDataChunk<vqDemodSample>>&,
                                              double);

void ConverterToWaveSVG::convertCluster(const vqAnyCluster& cluster) {
  DataProcessorWaveSVGBase& p = *processor_i;
  ClusterGrid entries;
  if (!entries.read(cluster, p)) {
    p.setData(0, false);
    return;
  }
  const std::size_t n = entries.size();
  // The ranges cover the whole grid, not just the visible part, and are updated even if the
  // processor turns out below to have no decimator.
  entries.updateRanges(p);
  // The view may run from high to low, so its ends are sorted before comparing.
  const double s = std::min(p.transformation().xStart_i, p.transformation().xEnd_i);
  const double e = std::max(p.transformation().xStart_i, p.transformation().xEnd_i);
  // first == n means that no visible segment has been found yet.
  std::size_t first = n;
  std::size_t last = n;
  for (std::size_t i = 0; i < n; ++i) {
    const double x = entries.x(i);
    // The segment to the next point (the last point alone) is visible when
    // it meets [s, e]; one that crosses the whole view counts too.
    const double b = entries.x(std::min(i + 1, n - 1));
    // For a grid of 0, 10, 20, 30 and a view of 12 to 18, only the segment from 10 to 20 meets it:
    // first is 1 and last is 2, so both of its ends are pushed.
    if (std::min(x, b) <= e && std::max(x, b) >= s) {
      if (first == n) first = i;
      last = i + 1;
    }
  }
  // From here on last is an inclusive index. read() refuses an empty grid, so n - 1 cannot wrap.
  if (last > n - 1) last = n - 1;
  // With nothing visible the final two points are pushed, or the only one if the grid has a single
  // point.
  if (first == n) first = last == 0 ? 0 : last - 1;

  p.setData(0, false);
  auto* target = dynamic_cast<DataProcessorWaveSVG*>(processor_i);
  if (target == nullptr) return;
  auto& pyramid = target->decimator();
  for (std::size_t i = first; i <= last; ++i) {
    const double x = entries.x(i);
    const double y = entries.y(i);
    if (std::isnan(x) || std::isnan(y)) continue;
    const double scaled = entries.scaled(i, y);
    if (!std::isnan(scaled)) pyramid.push_back(x, scaled);
  }
}

}  // namespace norvex
