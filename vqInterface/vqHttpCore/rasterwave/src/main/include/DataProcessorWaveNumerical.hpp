#pragma once
// The processor of one numerical tile: the newest value in physical units,
// the largest magnitude since the last restart (it picks the SI prefix of
// the label), a histogram of the values with one bin per pixel of the value
// axis and the range of pixels the values fell on. The value axis is the
// first limit; the time axis, along which passes continue, the second.
// The histogram strip is drawn into a one-pixel-high image along the value
// axis, averaged over successive updates, with a mark at the current value.

#include "DAQMinMax.hpp"
#include "DataProcessorBase.hpp"
#include "PNGInterface.hpp"
#include "SVGLimit.hpp"

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace norvex {

class DataProcessorWaveNumerical final : public DataProcessorBase {
public:
  // Pixel positions are held to ±0.8 · 2^63; a NaN position gives the
  // smallest 64-bit number.
  static constexpr std::int64_t kPixelClamp = 7378697629483821056;

  using DataProcessorBase::DataProcessorBase;

  bool isSvgOutput() const override { return false; }
  // Values are placed along the first limit, time along the second.
  void updateTransform(const Limit& first, const Limit& second) override;
  void updateValueRange() override {}
  void resetData() override { setData(0, false); }
  void write(std::ostream&) override {}
  // A new window: the histogram sized to the value axis, the largest
  // magnitude forgotten; the newest value and the pixel range stay.
  void setData(std::size_t, bool) override;
  // The value text: "%+7.5f" with the SI prefix and unit of the value axis.
  void writeText(std::ostream& out) override;
  // The tile's label element, standing on the history strip whose top is
  // at `stripTop`: the label must not run into the strip.
  void writeOverlay(std::ostream& out, std::int64_t stripTop);

  // One raw value; `timestamp` in ticks.
  void addValue(std::uint64_t timestamp, double value);
  // Whether this pass may add only what is newer than the previous one
  // (then `from` becomes the time stamp of the last value added); otherwise
  // restarts and begins continuing.
  bool tryContinue(std::uint64_t& from, std::size_t, std::size_t);
  // The histogram strip: one row of pixels as long as the value axis, one
  // per bin, which the page stretches to the strip's height under the value.
  void drawHistogram(PNGInterface<true>& image);

  // Rounded half away from zero, held to ±kPixelClamp.
  static std::int64_t pixelIndex(double position);

  double lastValue() const { return lastValue_i; }
  double maxAbsValue() const { return maxAbsValue_i; }
  const std::vector<float>& histogramAverage() const { return histogramAverage_i; }
  const MinMax<std::int64_t>& binRange() const { return binRange_i; }
  void setContinuing(bool continuing) { continuing_i = continuing; }
  bool continuing() const { return continuing_i; }
  const Limit& firstLimit() const { return xLimit_i; }

private:
  // The value mapped as the vertical axis maps it; not positive stays raw.
  double mapped(double value) const;
  void restartHistogram();
  void buildColourTable(PNGInterface<true>& image);

  double lastValue_i = 0.0;
  double maxAbsValue_i = 0.0;
  std::vector<float> histogramAverage_i;
  double histogramWeight_i = 0.2;
  MinMax<std::int64_t> binRange_i;
  bool continuing_i = false;
  std::uint64_t previousTimestamp_i = 0;
  std::uint64_t lastProcessedTimestamp_i = 0;
  double pixelCarry_i = 0.0;
};

}  // namespace norvex
