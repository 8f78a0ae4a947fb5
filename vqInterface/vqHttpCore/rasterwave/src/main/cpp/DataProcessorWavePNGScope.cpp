/*
 * Assembles scope blocks into whole shots, processes each shot on a worker thread as a time trace
 * or a spectrum, and hands the result to the wave display. addScopeBlock fills the assembly
 * buffers and swaps a complete shot into the sample buffers. startShotProcessing posts a job on
 * them, and takeOverShot moves its result into the displayed state once the job is done. While
 * busy_i is set, the sample buffers and processed_i belong to the job, so shots completed in that
 * time are dropped.
 */
#include "DataProcessorWavePNGScope.hpp"

#include "DAQWindow.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"

#include <boost/exception/diagnostic_information.hpp>

#include <kiss_fft.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <type_traits>
#include <utility>

namespace norvex {

namespace {

// Lets a unique_ptr release the plan through the library's own function, also when an exception
// leaves the scope.
struct KissFree {
  void operator()(kiss_fft_cfg cfg) const { kiss_fft_free(cfg); }
};
using KissPlan = std::unique_ptr<std::remove_pointer_t<kiss_fft_cfg>, KissFree>;

// Widens the range by a finite value; anything else is only counted.
void widen(MinMax<double>& range, double v, std::uint64_t& nonFinite) {
  if (std::isfinite(v)) {
    range.update(v, v);
  } else {
    ++nonFinite;
  }
}

// The averaging restarts with a new number of points or when asked to.
void restartAveragingFor(std::size_t points, const ScopeShotProcessingProps& props,
                         ProcessedScopeShot<double, float>& result) {
  // The stored average holds one value per point, so it can only continue with the same number of
  // points. The flag reports a restart only if averaging is active; takeOverShot uses it to drop
  // the pending clear.
  Averager<float>& averager = result.averager;
  if (points != averager.values().size() || props.restartAveraging) {
    result.averagingRestarted = averager.active();
    averager.values().clear();
  } else {
    result.averagingRestarted = false;
  }
}

float averaged(Averager<float>& averager, std::size_t i, float v) {
  return averager.active() ? averager.step(i, v) : v;
}

template <typename Samples>
std::size_t processTimeDomain(const Samples& samples, const ScopeShotProcessingProps& props,
                              ProcessedScopeShot<double, float>& result) {
  const std::size_t n = samples.size();
  result.yScale = 1.0;
  restartAveragingFor(n, props, result);
  clearAndReserve(result.pyramid, n);
  const float offset = static_cast<float>(props.offset);
  for (std::size_t i = 0; i < n; ++i) {
    // Raw samples become physical values here, before averaging, so a scaling that changes between
    // shots does not distort the average.
    const float v = static_cast<float>(samples[i]) * props.scale + offset;
    const float a = averaged(result.averager, i, v);
    result.pyramid.push_back(static_cast<double>(i) * props.dt - props.triggerOffset, a);
    // The range follows the unaveraged value, while the pyramid gets the averaged one.
    widen(result.yRange, v, result.nonFinite);
  }
  // The trigger lies at 0: 1000 samples 0.001 apart with a trigger offset of 0.2 span -0.2 to 0.8.
  const double start = -static_cast<double>(props.triggerOffset);
  const double end = static_cast<double>(n) * props.dt - props.triggerOffset;
  if (std::isfinite(start) && std::isfinite(end) && end >= start) result.xRange = MinMax<double>(start, end, true);
  return n;
}

template <typename Samples>
std::size_t processSpectrum(const Samples& samples, const ScopeShotProcessingProps& props,
                            const DataProcessorParameters& parameters, ProcessedScopeShot<double, float>& result) {
  // m becomes the largest power of two that fits both the samples and the length limit, and only
  // the first m samples are used: 1000 samples give m = 512 and h = 256 spectrum points. With no
  // sample or just one, h is 0 and the transform is skipped.
  std::uint64_t m = 0;
  if (!samples.empty()) {
    m = 1;
    while (m * 2 <= samples.size() && m * 2 <= DataProcessorWavePNGScope::kMaxFFTLength) m *= 2;
  }
  // Throws for a window kind other than 0 to 3, before anything is changed.
  const std::unique_ptr<FFTWindow> window = createFFTWindow(static_cast<std::uint32_t>(parameters.fftWindow_i), m);
  const double gain = window->gain();
  const double nenbw = window->NENBW();
  const std::size_t h = static_cast<std::size_t>(m / 2);

  std::vector<kiss_fft_cpx> in(h == 0 ? 0 : m);
  std::vector<kiss_fft_cpx> out(in.size());
  if (h != 0) {
    const float offset = static_cast<float>(props.offset);
    for (std::size_t i = 0; i < m; ++i) {
      const float v = static_cast<float>(samples[i]) * props.scale + offset;
      in[i].r = static_cast<float>(window->w(i) * static_cast<double>(v));
      in[i].i = 0.0f;
    }
    const KissPlan plan(kiss_fft_alloc(static_cast<int>(m), 0, nullptr, nullptr));
    if (!plan) VQ_THROW(VQException("Scope spectrum: no FFT plan for " + std::to_string(m) + " points."));
    kiss_fft(plan.get(), in.data(), out.data());
  }

  // Undoes the transform's growth with its length. For m = 512 and a gain of 1, a sine of
  // amplitude 1 on a bin has magnitude 256, doubled below to 512, and 512 * 0.5 / 256 = 1. With h
  // at 0 the scale means nothing, but takeOverShot returns at zero points before reading it.
  result.yScale = 0.5 / (static_cast<double>(h) * gain);
  if (parameters.power_i) result.yScale *= result.yScale;
  restartAveragingFor(h, props, result);
  clearAndReserve(result.pyramid, h);
  // The bin spacing is 1 / (m * dt): 256 points at dt = 0.001 lie about 1.953 apart and end below
  // 500.
  const double df = 0.5 / static_cast<double>(h) / props.dt;
  const double bandwidth = nenbw * parameters.fftResolution_i;
  for (std::size_t k = 0; k < h; ++k) {
    float magnitude = std::sqrt(out[k].r * out[k].r + out[k].i * out[k].i);
    // Doubling adds the share of the mirrored negative frequency, which the constant part at k = 0
    // does not have.
    if (k != 0) magnitude *= 2.0f;
    double value = magnitude;
    if (parameters.power_i) value *= value;
    // Power is divided by the bandwidth and amplitude by its root, so the square of an amplitude
    // density equals the power density.
    if (parameters.spectralDensity_i) value /= parameters.power_i ? bandwidth : std::sqrt(bandwidth);
    const float f = static_cast<float>(value);
    const float a = averaged(result.averager, k, f);
    result.pyramid.push_back(static_cast<double>(k) * df, a);
    widen(result.yRange, f, result.nonFinite);
  }
  // An axis that is not linear starts at the first bin above 0, as 0 has no logarithm.
  const double start = props.linearX ? 0.0 : df;
  const double end = 0.5 / props.dt;
  if (h != 0 && std::isfinite(start) && std::isfinite(end) && end >= start) {
    result.xRange = MinMax<double>(start, end, true);
  }
  return h;
}

}  // namespace

// Runs on the worker thread and touches only its arguments. A VQException becomes the error text
// with points left at 0; any other exception passes on to the thread.
template <typename Samples>
void doProcessScopeShot(const Samples& samples, const ScopeShotProcessingProps& props,
                        const DataProcessorParameters& parameters, ProcessedScopeShot<double, float>& result) {
  // Until the end the record holds no result: a job that fails leaves none.
  result.points = 0;
  result.nonFinite = 0;
  result.xRange = MinMax<double>();
  result.yRange = MinMax<double>();
  if (props.averagingCount != result.averager.count()) result.averager.setCount(props.averagingCount);
  std::size_t points = 0;
  try {
    points = parameters.spectrum_i ? processSpectrum(samples, props, parameters, result)
                                   : processTimeDomain(samples, props, result);
  } catch (const VQException& e) {
    // Told once per change of the message; the tab shows it meanwhile.
    if (result.error != e.what()) VQLOG(error) << "Scope shot processing: " << e.what();
    result.error = e.what();
    return;
  }
  // Clearing the text also means that the same failure is logged again if it returns after a good
  // shot.
  result.error.clear();
  result.points = points;
}

// The template is defined in this source file, so other sources can link only against the two
// sample types instantiated here.
template void doProcessScopeShot(const ScopeSamples16&, const ScopeShotProcessingProps&, const DataProcessorParameters&,
                                 ProcessedScopeShot<double, float>&);
template void doProcessScopeShot(const ScopeSamples32&, const ScopeShotProcessingProps&, const DataProcessorParameters&,
                                 ProcessedScopeShot<double, float>&);

DataProcessorWavePNGScope::DataProcessorWavePNGScope(std::string id, std::string path, std::int64_t index,
                                                     exception::ExceptionCarrier& carrier)
    : DataProcessorWavePNG<double, float>(std::move(id), std::move(path), index),
      thread_i(std::make_unique<ScopeProcessorThread>(carrier)) {
  thread_i->start();
}

DataProcessorWavePNGScope::~DataProcessorWavePNGScope() {
  // A job writes into processed_i and reads the shot buffers: it must end
  // before they go.
  try {
    thread_i->stop();
  } catch (...) {
    // An exception leaving a destructor would end the program, so it is logged instead.
    VQLOG(error) << "Stopping the scope shot processing failed: " << boost::current_exception_diagnostic_information();
  }
}

void DataProcessorWavePNGScope::setAveraging(std::int64_t count, bool persistent, bool reset, bool clear) {
  DataProcessorWavePNG<double, float>::setAveraging(count, persistent, reset, clear);
  // The job averages with its own averager in processed_i; the count kept here reaches it with the
  // next postJob.
  averagingCount_i = count;
}

void DataProcessorWavePNGScope::findPeaks(double x0, double x1) {
  peakFilter_i.setScales(1.0, physYScaling());
  DataProcessorWavePNG<double, float>::findPeaks(x0, x1);
}

// ---- Assembly ----------------------------------------------------------------

void DataProcessorWavePNGScope::addScopeBlock(const vqScopeWave& block) {
  // A negative index turns into a huge unsigned number and is refused by the channel limit.
  const std::uint64_t c = static_cast<std::uint64_t>(index_i);
  if (c >= vqScopeWave::MAX_CHANNELS || block.channelenable[c] == 0 || block.datatransfermode == 3) return;
  // The low two bits choose the sample width, 0 for the 16-bit buffer and 1 for the 32-bit one;
  // copyChannel reads the value 4 as interleaved.
  const unsigned width = block.sampleFormat & 0x3u;
  if (width > 1) return;
  if (block.blocknumber == 0) {
    // The other width's buffer is emptied too, so that only this shot is
    // published; both keep their storage.
    if (width == 0) {
      assembly16_i.assign(block.totalsamples, 0);
      assembly32_i.clear();
    } else {
      assembly32_i.assign(block.totalsamples, 0);
      assembly16_i.clear();
    }
    // Makes block 0 the expected one in the sequence check below.
    lastBlock_i = -1;
    filled_i = 0;
    pendingDt_i = block.dt;
    pendingScaling_i = block.channelscaling[c];
    pendingOffset_i = block.channeloffset[c];
    pendingStart_i = block.firstTimestamp;
    pendingTrigger_i = block.triggertimestamp;
    // A scaling of 0 rejects the shot, but NaN passes: startShotProcessing then derives the scale
    // from the full scale.
    shotValid_i = block.channelscaling[c] != 0.0f;
  }
  const std::int32_t expected = lastBlock_i + 1;
  lastBlock_i = static_cast<std::int32_t>(block.blocknumber);
  // After blocks 0 and 1, a block 3 meets an expected 2 and spoils the shot. Later blocks cannot
  // repair it; only the next block 0 sets the flag again.
  if (static_cast<std::int64_t>(block.blocknumber) != expected) {
    shotValid_i = false;
  } else {
    if (block.flags & 0x1) shotValid_i = false;
    const std::uint64_t capacity = width == 0 ? assembly16_i.size() : assembly32_i.size();
    const std::uint64_t n = block.samplesPerChannel;
    // The second test catches a sum that wraps around. A change of sample width within a shot also
    // fails here, since the other buffer was emptied.
    if (filled_i + n > capacity || filled_i + n < filled_i) {
      VQLOG(error) << "Actual number of samples in scope blocks exceeds 'totalSamples'. Invalidating scope shot.";
      shotValid_i = false;
    } else if (copyChannel(block, n)) {
      filled_i += n;
    }
  }
  // A nonzero marker ends the shot. While a job runs, the swap would pull the samples from under
  // it, so the shot is skipped and the next block 0 overwrites it.
  if (block.blockmarker == 0 || !shotValid_i || parameters_i.holdShots_i || busy_i) return;
  samples16_i.swap(assembly16_i);
  samples32_i.swap(assembly32_i);
  scaling_i = pendingScaling_i;
  offset_i = pendingOffset_i;
  dt_i = pendingDt_i;
  trigger_i = pendingTrigger_i;
  start_i = pendingStart_i;
  shotReady_i = true;
}

bool DataProcessorWavePNGScope::copyChannel(const vqScopeWave& block, std::uint64_t n) {
  const std::size_t c = static_cast<std::size_t>(index_i);
  std::uint64_t j = 0;
  // Only enabled channels are in the block, so j is the channel's rank among them: with 0, 2 and 3
  // enabled, channel 3 has j = 2.
  for (std::size_t k = 0; k < c; ++k) j += block.channelenable[k] != 0;
  const std::uint64_t s = block.channelCount;
  auto copy = [&](const auto& from, auto& to, bool interleaved) {
    // For j = 2, n = 100 and three channels, interleaved samples are read at 2, 5, 8 and so on,
    // and consecutive ones from 200 to 299. The check below divides instead of multiplying, so (n
    // - 1) * step cannot wrap.
    const std::uint64_t start = interleaved ? j : j * n;
    const std::uint64_t step = interleaved ? s : 1;
    // The last sample read lies at start + (n - 1)·step.
    const bool fits = n == 0 || (step != 0 && start < from.size() && (from.size() - 1 - start) / step >= n - 1 &&
                                 (!interleaved || j < s));
    if (!fits) {
      VQLOG(error) << "Scope block " << block.blocknumber << " holds " << from.size() << " samples, too few for " << n
                   << " samples of channel " << c << " of " << s << ". Invalidating scope shot.";
      shotValid_i = false;
      return false;
    }
    // The target has room because addScopeBlock compared filled_i + n with the capacity before the
    // call.
    for (std::uint64_t i = 0; i < n; ++i) to[filled_i + i] = from[start + i * step];
    return true;
  };
  switch (block.sampleFormat) {
    case 0: return copy(block.wave16, assembly16_i, false);
    case 1: return copy(block.wave32, assembly32_i, false);
    case 4: return copy(block.wave16, assembly16_i, true);
    case 5: return copy(block.wave32, assembly32_i, true);
    default:
      // A shot with a block left out would show zeros in its place.
      VQLOG(error) << "Not supported scope sample format, scope block ignored.";
      shotValid_i = false;
      return false;
  }
}

// ---- Processing -------------------------------------------------------------

template <typename Samples>
void DataProcessorWavePNGScope::postJob(const Samples& samples, float scale, const ScopeShotNotice& notice) {
  ScopeShotProcessingProps props;
  props.dt = dt_i;
  props.scale = scale;
  props.offset = offset_i;
  // The unsigned difference is read as signed, so a trigger 200 ticks before the start gives -200
  // and not a huge number.
  const double sinceStart = static_cast<double>(static_cast<std::int64_t>(trigger_i - start_i)) * timeBase_i;
  props.triggerOffset = static_cast<float>(sinceStart);
  // Without a trigger offset, an axis that starts below 0 supplies one: a minimum of -0.01 puts
  // the first sample at -0.01.
  if (props.triggerOffset == 0.0f && xLimit_i.pMin() < 0.0) props.triggerOffset = static_cast<float>(-xLimit_i.pMin());
  props.restartAveraging = cleared_i;
  props.averagingCount = averagingCount_i;
  props.linearX = xLimit_i.mapping() == 0;
  // Copied into the job, so that later changes to parameters_i do not reach a running calculation.
  const DataProcessorParameters parameters = parameters_i;
  ProcessedScopeShot<double, float>& result = processed_i;
  // The buffers and the result are the job's until the notice: busy_i keeps
  // the session thread off them.
  busy_i = thread_i->postJob(
      [&samples, props, parameters, &result] { doProcessScopeShot(samples, props, parameters, result); }, notice);
}

// Returns false if a job is still running or the new one was not accepted. With no samples it
// returns true without posting a job.
bool DataProcessorWavePNGScope::startShotProcessing(const ScopeShotNotice& notice) {
  if (busy_i) return false;
  // Without a scaling in the blocks, the full scale spans the sample width.
  auto scale = [this](int bits) {
    // A full scale of 10 over 16 bits gives 10 / 65536, about 0.000153 per step.
    return std::isnan(scaling_i) ? static_cast<float>(parameters_i.fullScale_i * std::ldexp(1.0, -bits)) : scaling_i;
  };
  // Only the buffer of the last shot's width holds samples.
  if (!samples16_i.empty()) {
    postJob(samples16_i, scale(16), notice);
  } else if (!samples32_i.empty()) {
    postJob(samples32_i, scale(32), notice);
  } else {
    return true;
  }
  return busy_i;
}

// Belongs after the job's notice, because it ends the job's hold on the buffers and result. It
// returns false for a failed or empty shot and leaves the displayed data as it was.
bool DataProcessorWavePNGScope::takeOverShot() {
  busy_i = false;
  ProcessedScopeShot<double, float>& result = processed_i;
  if (result.points == 0) return false;
  Transformation& t = transformation_i;
  // Switching between trace and spectrum, or to another spectrum length, changes the scale, and
  // older averages and images no longer fit it.
  const bool changed = t.xExtraScale_i != 1.0 || t.yExtraScale_i != result.yScale;
  t.xExtraScale_i = 1.0;
  t.yExtraScale_i = result.yScale;
  t.update();
  changed_i = changed_i || changed;
  const bool clear = cleared_i || changed;
  setData(static_cast<std::size_t>(result.points), true);
  // A clear stays pending unless this shot restarted the average, so that the next job still
  // receives it.
  cleared_i = result.averagingRestarted ? false : clear;
  // Swapping avoids copying the points; the next job clears the old pyramid and reuses it.
  std::swap(decimator_i, result.pyramid);
  if (result.xRange.valid()) horizontalRange_i = result.xRange;
  if (result.yRange.valid()) valueRange_i = result.yRange;
  std::vector<float>& running = result.averager.values();
  // After a much longer shot the average would keep its storage: room for 1000000 values with 1000
  // in use is given back.
  if (running.capacity() > 2 * running.size()) running.shrink_to_fit();
  // Marks the result as used, so a second call does not show it again.
  result.points = 0;
  return true;
}

// Empties the displayed state without touching processed_i or the sample buffers, which a running
// job may be using.
void DataProcessorWavePNGScope::forgetShownShot() {
  clearAndReserve(decimator_i, 0);
  averager_i.values().clear();
  horizontalRange_i = MinMax<double>();
  valueRange_i = MinMax<double>();
  screenRange_i = MinMax<std::int64_t>();
  transformation_i.yExtraScale_i = 1.0;
  transformation_i.update();
  // The next shot starts the averages and the image anew.
  changed_i = true;
  cleared_i = true;
  // Makes prepareImage clear even a persistent image.
  clearRequested_i = true;
  restartHistogramAverage();
}

}  // namespace norvex
