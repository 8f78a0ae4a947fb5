#pragma once
// The raster processor of a scope wave. Besides the wave it keeps what the
// scope wave needs to process shots on a thread of its own: two sets of raw
// shot buffers with their processing properties, the flag of a shot handed
// to the thread and not yet taken over, the parameters handed to each job,
// the averaging count for shots, the processed shot a job fills and the
// scope processor thread, started at construction. Destruction stops the
// thread first and waits for a running job, so no job outlives the buffers
// it was given by reference.

#include "Averager.hpp"
#include "DAQMinMax.hpp"
#include "DataProcessorWavePNG.hpp"
#include "ExceptionCarrier.hpp"
#include "SamplePyramidDecimator.hpp"
#include "ScopeProcessorThread.hpp"

#include <boost/align/aligned_allocator.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace norvex {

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

// One shot's raw samples, in the buffer of its sample width.
struct ScopeShotBuffers {
  std::vector<std::int16_t, boost::alignment::aligned_allocator<std::int16_t, 16>> samples16;
  std::vector<std::int32_t, boost::alignment::aligned_allocator<std::int32_t, 32>> samples32;
  ScopeShotProcessingProps props;
};

// What a processing job produces.
template <typename H, typename V>
struct ProcessedScopeShot {
  double yScale = 1.0;
  std::uint64_t points = 0;  // 0: no result waits
  MinMax<double> xRange;
  MinMax<double> yRange;
  SamplePyramidDecimator<H, V> pyramid{6};
  Averager<V> averager;
  bool averagingRestarted = false;
};

class DataProcessorWavePNGScope final : public DataProcessorWavePNG<double, float> {
public:
  // The thread hands its failures to `carrier`, which must outlive it.
  DataProcessorWavePNGScope(std::string id, std::string path, std::int64_t index,
                            exception::ExceptionCarrier& carrier);
  ~DataProcessorWavePNGScope() override;

  // The scope wave takes its range from each processed shot.
  void updateValueRange() override {}
  void configureRaster(std::int64_t count, bool persistent, bool reset, bool clear) override;
  // Peak heights in physical units.
  void findPeaks(double x0, double x1) override;

  ScopeProcessorThread& thread() { return *thread_i; }
  std::array<ScopeShotBuffers, 2>& shotBuffers() { return shots_i; }
  bool shotHandedOver() const { return shotHandedOver_i; }
  void setShotHandedOver(bool handedOver) { shotHandedOver_i = handedOver; }
  DataProcessorParameters& jobParameters() { return jobParameters_i; }
  std::int64_t shotAveragingCount() const { return shotAveragingCount_i; }
  ProcessedScopeShot<double, float>& processedShot() { return processed_i; }

private:
  std::array<ScopeShotBuffers, 2> shots_i;
  bool shotHandedOver_i = false;
  std::unique_ptr<ScopeProcessorThread> thread_i;
  DataProcessorParameters jobParameters_i;
  std::int64_t shotAveragingCount_i = 0;
  ProcessedScopeShot<double, float> processed_i;
};

}  // namespace norvex
