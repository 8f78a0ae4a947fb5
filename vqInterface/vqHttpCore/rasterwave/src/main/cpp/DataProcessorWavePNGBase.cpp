/*
 * Draws decimated wave columns and the value histogram into raster images and computes statistics
 * for the visible range or between two cursors. prepareImage has to run before drawColumns,
 * because it resets the screen range that drawColumns widens and gives the image its size. The
 * running histogram average and its maximum outlive a frame and start again only in
 * restartHistogramAverage.
 */
#include "DataProcessorWavePNG.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace norvex {

void DataProcessorWavePNGBase::updateVisibleStatistics() {
  statistics_i.reset();
  computeStatistics(statistics_i, visibleStart(), visibleEnd());
  statistics_i.scale_i = physYScaling();
}

void DataProcessorWavePNGBase::updatePeaks() { findPeaks(visibleStart(), visibleEnd()); }

void DataProcessorWavePNGBase::updateCursorStatistics(double c0, double c1) {
  cursorStatistics_i.reset();
  computeStatistics(cursorStatistics_i, c0, c1);
  cursorStatistics_i.scale_i = physYScaling();
}

void DataProcessorWavePNGBase::sizeAndClear(PNGInterface<true>& image, std::int64_t width, std::int64_t height) {
  image.setSizeCleared(width, height);
}

void DataProcessorWavePNGBase::prepareImage(PNGInterface<true>& image) {
  screenRange_i = MinMax<std::int64_t>();
  if (colourChanged_i) {
    // Rounds to the nearest of 0 to 255, so 0.5 gives floor(128.0) = 128, and values outside 0 to
    // 1 are clamped.
    auto channel = [](double c) { return static_cast<int>(std::clamp(std::floor(c * 255 + 0.5), 0.0, 255.0)); };
    image.getColorMap().setGradient(channel(colour_i.red), channel(colour_i.green), channel(colour_i.blue));
    colourChanged_i = false;
  }
  const std::int64_t width = plotWidth();
  const std::int64_t height = plotHeight();
  if (clearRequested_i) {
    sizeAndClear(image, width, height);
    clearRequested_i = false;
  }
  // A persistent image keeps its earlier lines only while its size still matches the plot.
  if (!persistent_i || image.width() != width || image.height() != height) sizeAndClear(image, width, height);
}

void DataProcessorWavePNGBase::restartHistogramAverage() {
  histogramAverage_i.assign(static_cast<std::size_t>(plotHeight()), 0.0f);
  // Starting at 1 rather than 0 keeps the division in renderHistogram defined while all bins are
  // empty.
  histogramMaximum_i = 1.0f;
}

std::uint8_t DataProcessorWavePNGBase::lineValue(std::size_t points) const {
  // Fewer points get stronger lines: a plot 400 wide with 1600 points gives 80 * 400 / 1600 = 20,
  // with 100 points 320, clamped to 23. The lower limit of 1 keeps dense data from vanishing into
  // index 0.
  const std::int64_t v = 80 * plotWidth() / static_cast<std::int64_t>(std::max<std::size_t>(points, 1));
  return static_cast<std::uint8_t>(std::clamp<std::int64_t>(v, 1, 23));
}

void DataProcessorWavePNGBase::drawColumns(PNGInterface<true>& image, const std::vector<DecimatedColumn>& columns) {
  const Transformation& t = transformation_i;
  const std::uint8_t value = lineValue(columns.size());
  image.setLineValue(value);
  const std::int64_t width = plotWidth();
  bool drawn = false;
  std::int64_t previousColumn = 0;
  std::int64_t previousMin = 0;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const DecimatedColumn& c = columns[i];
    if (c.count_i == 0) continue;
    // Four decimated entries share one pixel column, so entries 8 to 11 all land in column 2.
    const std::int64_t column = static_cast<std::int64_t>(i / 4);
    if (column >= width) continue;
    std::int64_t yMin = 0;
    std::int64_t yMax = 0;
    // A logarithmic or decibel axis cannot show a bin that is not positive.
    if (!t.mapVertical(c.min_i, yMin) || !t.mapVertical(c.max_i, yMax)) continue;
    // Joins the previous entry's minimum to this one's maximum. Skipped entries do not move the
    // previous point, so the line bridges the gap they leave.
    if (drawn) image.line(previousColumn, previousMin, column, yMax, value);
    if (t.xMapping_i == 0 || c.count_i > 1) image.line(column, yMin, column, yMax, value);
    screenRange_i.update(std::min(yMin, yMax), std::max(yMin, yMax));
    previousColumn = column;
    previousMin = yMin;
    drawn = true;
  }
}

void DataProcessorWavePNGBase::renderHistogram(PNGInterface<true>& image) {
  if (!parameters_i.histogramEnabled_i) {
    sizeAndClear(image, 1, 1);
    return;
  }
  const Transformation& t = transformation_i;
  const std::int64_t width = plotWidth();
  const std::int64_t height = plotHeight();
  histogram_i.restart(static_cast<std::size_t>(height), static_cast<double>(height) / t.yMappedSpan_i,
                      t.yMinusMappedStart_i, static_cast<std::size_t>(t.yMapping_i), physYScaling());
  fillHistogram(visibleStart(), visibleEnd());
  sizeAndClear(image, width / 4, height);
  const std::vector<std::uint32_t>& bins = histogram_i.bins();
  if (histogramAverage_i.size() == bins.size()) {
    const float alpha = averagingWeight();
    for (std::size_t i = 0; i < bins.size(); ++i) {
      float& entry = histogramAverage_i[i];
      // Exponential average: with a weight of 0.25, an entry of 8 and a new count of 16 give 4 + 6
      // = 10.
      entry = static_cast<float>(bins[i]) * alpha + (1.0f - alpha) * entry;
      // The maximum only grows between restarts, so the bars do not rescale when a peak fades.
      histogramMaximum_i = std::max(histogramMaximum_i, entry);
    }
  }
  // The highest average reached spans a quarter of the plot: with a width of 400 and a maximum of
  // 50 the scale is 2, and an entry of 50 becomes 100 pixels long.
  const float scale = static_cast<float>(width) * 0.25f / histogramMaximum_i;
  for (std::size_t i = 0; i < histogramAverage_i.size(); ++i) {
    const double length = std::round(static_cast<double>(scale * histogramAverage_i[i]));
    const std::int64_t y = static_cast<std::int64_t>(i);
    image.line(0, y, static_cast<std::int64_t>(length), y, 100);
  }
}

}  // namespace norvex
