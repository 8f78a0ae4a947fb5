#pragma once
// The raster processor of a scope wave. On the session thread it assembles
// the scope blocks of its channel into shots and publishes each complete,
// valid shot to its processing buffers; a published shot is processed on
// the scope processor thread (scaled, optionally windowed and transformed
// into a spectrum, averaged over shots, filled into a pyramid), and the
// session thread takes the result over once the job has sent its notice.
// While a job is busy no shot is published and no job started, so the job
// owns the processing buffers and the result without a lock. Destruction
// stops the thread first and waits for a running job.

#include "Averager.hpp"
#include "DAQMinMax.hpp"
#include "DAQSamples.hpp"
#include "DataProcessorWavePNG.hpp"
#include "ExceptionCarrier.hpp"
#include "SamplePyramidDecimator.hpp"
#include "ScopeProcessorThread.hpp"

#include <boost/align/aligned_allocator.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace norvex {

using ScopeSamples16 = std::vector<std::int16_t, boost::alignment::aligned_allocator<std::int16_t, 16>>;
using ScopeSamples32 = std::vector<std::int32_t, boost::alignment::aligned_allocator<std::int32_t, 32>>;

// The per-shot inputs of the processing.
struct ScopeShotProcessingProps {
  double dt = 0.0;
  float scale = 1.0f;
  double offset = 0.0;
  float triggerOffset = 0.0f;
  bool restartAveraging = false;
  std::int64_t averagingCount = 0;
  bool linearX = true;
};

// What a processing job produces.
template <typename H, typename V>
struct ProcessedScopeShot {
  double yScale = 1.0;
  std::uint64_t points = 0;  // 0: no result waits
  MinMax<double> xRange;
  MinMax<double> yRange;  // finite values only, before averaging
  SamplePyramidDecimator<H, V> pyramid{6};
  Averager<V> averager;
  bool averagingRestarted = false;
  // Values of this shot that were not finite numbers (kept out of yRange).
  std::uint64_t nonFinite = 0;
  // Why the last job made no result ("" when it made one).
  std::string error;
};

// Sent when a job has ended, however it ended, on the processing thread.
using ScopeShotNotice = std::function<void()>;

// Processes one shot into `result`. A window kind other than 0 to 3 leaves
// no result (points 0) and its message in `result.error`. Non-finite
// values are kept out of the ranges and counted.
template <typename Samples>
void doProcessScopeShot(const Samples& samples, const ScopeShotProcessingProps& props,
                        const DataProcessorParameters& parameters, ProcessedScopeShot<double, float>& result);

class DataProcessorWavePNGScope final : public DataProcessorWavePNG<double, float> {
public:
  // The FFT length is held to this many samples.
  static constexpr std::uint64_t kMaxFFTLength = std::uint64_t(1) << 24;

  // The thread hands its failures to `carrier`, which must outlive it.
  DataProcessorWavePNGScope(std::string id, std::string path, std::int64_t index, exception::ExceptionCarrier& carrier);
  ~DataProcessorWavePNGScope() override;

  // The scope wave takes its range from each processed shot.
  void updateValueRange() override {}
  void setAveraging(std::int64_t count, bool persistent, bool reset, bool clear) override;
  // Peak heights in physical units.
  void findPeaks(double x0, double x1) override;

  // ---- Session thread
  // Takes one block of a shot; the shot is published with its last block
  // when it is complete and valid and no job is busy.
  void addScopeBlock(const vqScopeWave& block);
  // Posts the processing of the published shot; `notice` is sent when the
  // job ends. False only while a job is busy.
  bool startShotProcessing(const ScopeShotNotice& notice);
  // After the notice: frees the busy state and takes a waiting result over
  // into the displayed pyramid; false when there was none.
  bool takeOverShot();
  // The other mode's shot goes, with its ranges, its scale and its
  // averages: drawn on this mode's axes it means nothing. Nothing is drawn
  // until this mode's first shot is taken over.
  void forgetShownShot();

  void setTimeBase(double secondsPerTick) { timeBase_i = secondsPerTick; }
  std::uint64_t lastTimestamp() const { return lastTimestamp_i; }
  void setLastTimestamp(std::uint64_t t) { lastTimestamp_i = t; }
  bool shotReady() const { return shotReady_i; }
  void clearShotReady() { shotReady_i = false; }
  bool busy() const { return busy_i; }
  // The message of the last job that made no result, "" after a good one.
  const std::string& processingError() const { return processed_i.error; }

  ScopeProcessorThread& thread() { return *thread_i; }
  const ScopeSamples16& samples16() const { return samples16_i; }
  const ScopeSamples32& samples32() const { return samples32_i; }
  ScopeSamples16& samples16() { return samples16_i; }
  // The result record; the session thread reads it only while no job is busy.
  ProcessedScopeShot<double, float>& processedShot() { return processed_i; }
  std::int64_t shotAveragingCount() const { return averagingCount_i; }

private:
  // Where the block's samples of this channel lie, checked against what the
  // block holds; false (logged) when it is too short.
  bool copyChannel(const vqScopeWave& block, std::uint64_t n);
  template <typename Samples>
  void postJob(const Samples& samples, float scale, const ScopeShotNotice& notice);

  // Shot being received.
  ScopeSamples16 assembly16_i;
  ScopeSamples32 assembly32_i;
  std::int32_t lastBlock_i = -1;
  std::uint64_t filled_i = 0;
  double pendingDt_i = 0.0;
  float pendingScaling_i = 1.0f;
  double pendingOffset_i = 0.0;
  std::uint64_t pendingStart_i = 0;
  std::uint64_t pendingTrigger_i = 0;
  bool shotValid_i = false;
  // Published shot.
  ScopeSamples16 samples16_i;
  ScopeSamples32 samples32_i;
  float scaling_i = 1.0f;
  double offset_i = 0.0;
  double dt_i = 0.0;
  std::uint64_t trigger_i = 0;
  std::uint64_t start_i = 0;
  bool shotReady_i = false;
  bool busy_i = false;
  std::uint64_t lastTimestamp_i = 0;
  double timeBase_i = 0.0;
  std::int64_t averagingCount_i = 0;

  ProcessedScopeShot<double, float> processed_i;
  std::unique_ptr<ScopeProcessorThread> thread_i;
};

}  // namespace norvex
