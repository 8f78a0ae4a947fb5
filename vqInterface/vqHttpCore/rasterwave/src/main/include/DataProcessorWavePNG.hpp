#pragma once
// The raster wave processors: instead of SVG they draw a wave into the
// wave's layer of a PNG image as intensity lines (the min/max envelope of
// four bins per pixel column, or the line through the raw samples when few
// are visible), keep earlier drawings when persistence is on, average
// successive data sets, draw a sideways histogram of the visible values
// into a second image and answer the statistics, peak and text requests.
// Images are never larger than the plot, held to kMaxPlotWidth ×
// kMaxPlotHeight. One thread at a time, like every processor.

#include "Averager.hpp"
#include "DataProcessorBase.hpp"
#include "PNGInterface.hpp"
#include "SVGLimit.hpp"
#include "SamplePyramidDecimator.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace norvex {

class DataProcessorWavePNGBase : public DataProcessorBase {
public:
  static constexpr std::int64_t kMaxPlotWidth = kMaxImageSide;
  static constexpr std::int64_t kMaxPlotHeight = kMaxImageSide;

  using DataProcessorBase::DataProcessorBase;

  bool isSvgOutput() const override { return false; }
  void updateVisibleStatistics() override;
  void updatePeaks() override;
  // The two cursor positions in raw horizontal units.
  void updateCursorStatistics(double c0, double c1) override;
  // Raster processors draw through renderWave and renderHistogram.
  void write(std::ostream&) override {}
  void resetData() override { setData(0, false); }

  virtual void computeStatistics(WaveStatistics& statistics, double x0, double x1) = 0;
  // Fills the processor's own peak filter.
  virtual void findPeaks(double x0, double x1) = 0;
  // How many 16-fold steps bring the samples of [x0, x1] down to maxPoints.
  virtual std::size_t levelForPoints(std::size_t maxPoints, double x0, double x1) const = 0;
  // Draws the visible range into the image's current layer.
  virtual void renderWave(PNGInterface<true>& image) = 0;
  // The visible values' histogram, averaged, as bars from the left edge.
  void renderHistogram(PNGInterface<true>& image);

  bool persistent() const { return persistent_i; }
  bool imageClearRequested() const { return clearRequested_i; }
  const std::vector<float>& histogramAverage() const { return histogramAverage_i; }
  float histogramMaximum() const { return histogramMaximum_i; }

  // Sizes the image; when the size changed every layer is zeroed, otherwise
  // only the current one.
  static void sizeAndClear(PNGInterface<true>& image, std::int64_t width, std::int64_t height);

  // The plot size the images are made of.
  std::int64_t plotWidth() const { return std::clamp<std::int64_t>(transformation_i.width_i, 1, kMaxPlotWidth); }
  std::int64_t plotHeight() const { return std::clamp<std::int64_t>(transformation_i.height_i, 1, kMaxPlotHeight); }

protected:
  virtual void fillHistogram(double x0, double x1) = 0;
  virtual float averagingWeight() const = 0;

  // Steps before drawing: the screen range, the colour, clearing.
  void prepareImage(PNGInterface<true>& image);
  void restartHistogramAverage();
  // Draws the envelope of four bins per pixel column.
  void drawColumns(PNGInterface<true>& image, const std::vector<DecimatedColumn>& columns);
  // 80 × width / points, held to 1 … 23.
  std::uint8_t lineValue(std::size_t points) const;

  bool clearRequested_i = false;
  std::vector<float> histogramAverage_i;
  float histogramMaximum_i = 1.0f;
  bool persistent_i = false;
};

// Empties every level and reserves room for n samples: n at level 0, a
// sixteenth plus one at each level above, up to the first with 15 or fewer.
template <typename H, typename V>
void clearAndReserve(SamplePyramidDecimator<H, V>& pyramid, std::size_t n) {
  pyramid.clear();
  std::size_t c = n;
  for (std::size_t i = 0; i < pyramid.levels().size(); ++i) {
    pyramid.levels()[i]->reserve(c);
    c = c / 16 + 1;
    if (c <= 15) break;
  }
}

// H horizontal and V value type: (double, double) for spectra, (double,
// float) for scope shots.
template <typename H, typename V>
class DataProcessorWavePNG : public DataProcessorWavePNGBase {
public:
  using Pyramid = SamplePyramidDecimator<H, V>;
  using LevelBase = typename Pyramid::LevelBase;

  DataProcessorWavePNG(std::string id, std::string path, std::int64_t index)
      : DataProcessorWavePNGBase(std::move(id), std::move(path), index), decimator_i(6) {}

  Pyramid& decimator() { return decimator_i; }
  const Pyramid& decimator() const { return decimator_i; }
  Averager<V>& averager() { return averager_i; }
  const Averager<V>& averager() const { return averager_i; }

  // The automatic vertical range over the full horizontal range.
  void updateValueRange() override {
    if (yLimit_i.scaling() != SCALING_FOLLOW) return;
    const double scaling = physXScaling();
    double minimum = 0;
    double maximum = 0;
    if (decimator_i.valueRange(transformation_i.xFullMin_i / scaling, transformation_i.xFullMax_i / scaling, 100,
                               minimum, maximum)) {
      valueRange_i = MinMax<double>(minimum, maximum, true);
    }
  }

  // A new data set of n samples follows.
  void setData(std::size_t n, bool) override {
    bool restartHistogram = false;
    if (n != averager_i.values().size() || changed_i) {
      averager_i.values().clear();
      if (averager_i.active()) {
        changed_i = false;
        restartHistogram = true;
      }
    }
    if (cleared_i) {
      cleared_i = false;
      clearRequested_i = true;
      restartHistogram = true;
    }
    if (restartHistogram) restartHistogramAverage();
    clearAndReserve(decimator_i, n);
    if (parameters_i.peaksEnabled_i) {
      peakFilter_i.setMaxPeaks(parameters_i.peakCount_i);
      peakFilter_i.clearPeaks();
    }
  }

  void writeText(std::ostream& out) override {
    decimator_i.rawLevel().getPoints(visibleStart(), visibleEnd(), pairs_i, false);
    for (const auto& [h, v] : pairs_i) {
      writeTextLine(out, static_cast<double>(h) * physXScaling(), static_cast<double>(v) * physYScaling());
    }
  }

  // Count N, persistence, and requests to restart the average and to clear
  // the image at the next data set (never withdrawn here).
  void setAveraging(std::int64_t count, bool persistent, bool reset, bool clear) override {
    averager_i.setCount(count);
    if (reset) changed_i = true;
    if (clear) cleared_i = true;
    persistent_i = persistent;
  }

  void computeStatistics(WaveStatistics& statistics, double x0, double x1) override {
    decimator_i.getStatistics(x0, x1, 1000, statistics);
    statistics.scale_i = physYScaling();
    const auto [first, last] = decimator_i.rawLevel().getRangeValues(x0, x1);
    storeCursorValues(first, last);
  }

  void findPeaks(double x0, double x1) override {
    peakFilter_i.setMaxPeaks(parameters_i.peakCount_i);
    peakFilter_i.clearPeaks();
    decimator_i.findHighestPeaks(x0, x1, 250, peakFilter_i);
  }

  std::size_t levelForPoints(std::size_t maxPoints, double x0, double x1) const override {
    std::size_t c = decimator_i.size(x0, x1);
    std::size_t steps = 0;
    for (; c > maxPoints; c /= 16) ++steps;
    return steps;
  }

  void renderWave(PNGInterface<true>& image) override {
    prepareImage(image);
    const Transformation& t = transformation_i;
    const std::size_t width = static_cast<std::size_t>(plotWidth());
    const double x0 = visibleStart();
    const double x1 = visibleEnd();
    if (levelForPoints(32 * width, x0, x1) != 0) {
      columns_i.assign(4 * width, DecimatedColumn());
      if (t.xMapping_i == 0) {
        decimator_i.getDecimated(x0, x1, 32 * width, false, columns_i);
      } else {
        decimator_i.getDecimated(std::log10(std::max(x0, 1e-15)), std::log10(std::max(x1, 1e-15)), 32 * width, true,
                                 columns_i);
      }
      drawColumns(image, columns_i);
    } else {
      drawPoints(image, x0, x1);
    }
    shrinkVector(pairs_i);
    shrinkVector(averager_i.values());
    shrinkVector(columns_i);
    decimator_i.shrinkCapacity();
  }

protected:
  void fillHistogram(double x0, double x1) override { decimator_i.rawLevel().fillHistogram(x0, x1, histogram_i); }
  float averagingWeight() const override { return static_cast<float>(averager_i.alpha()); }

  Pyramid decimator_i;
  typename LevelBase::Points_t pairs_i;
  std::vector<DecimatedColumn> columns_i;
  Averager<V> averager_i;

private:
  void drawPoints(PNGInterface<true>& image, double x0, double x1) {
    decimator_i.rawLevel().getPoints(x0, x1, pairs_i, true);
    const std::uint8_t value = lineValue(pairs_i.size());
    image.setLineValue(value);
    const Transformation& t = transformation_i;
    bool chained = false;
    std::int64_t px = 0;
    std::int64_t py = 0;
    for (const auto& [h, v] : pairs_i) {
      std::int64_t x = 0;
      std::int64_t y = 0;
      if (!t.mapHorizontal(static_cast<double>(h), x) || !t.mapVertical(static_cast<double>(v), y)) {
        chained = false;
        continue;
      }
      if (chained) {
        image.line(px, py, x, y, value);
        screenRange_i.update(y, y);
      }
      px = x;
      py = y;
      chained = true;
    }
  }
};

}  // namespace norvex
