#pragma once
// The SVG wave processors over a sample pyramid: DataProcessorWaveSVG for
// double horizontal values (the Bode, PID, output and sweep waves) and
// DataProcessorTimestampWaveSVG for device time stamps (plotter and trigger
// waves). Both take their range arguments as raw horizontal values; the time
// stamp processor counts them in ticks from its time origin.

#include "DataProcessorWaveSVGBase.hpp"
#include "SamplePyramidDecimator.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <ostream>
#include <string>
#include <type_traits>
#include <utility>

namespace norvex {

namespace detail {

// trunc(v) as a signed tick count, saturating; NaN counts as 0.
inline std::int64_t truncatedTicks(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (v <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

}  // namespace detail

// The data operations both processors share; H is the horizontal type.
template <typename H>
class DataProcessorPyramidSVG : public DataProcessorWaveSVGBase {
public:
  using Pyramid = SamplePyramidDecimator<H, double>;
  using LevelBase = typename Pyramid::LevelBase;

  DataProcessorPyramidSVG(std::string id, std::string path, std::int64_t index)
      : DataProcessorWaveSVGBase(std::move(id), std::move(path), index), decimator_i(6) {}

  Pyramid& decimator() { return decimator_i; }
  const Pyramid& decimator() const { return decimator_i; }

  std::size_t envelopeLevels(std::size_t threshold, double x0, double x1) const override {
    std::size_t c = decimator_i.size(toHorizontal(x0), toHorizontal(x1));
    std::size_t shifts = 0;
    for (; c > threshold; c >>= 4) ++shifts;
    return shifts;
  }

  void clearData() override {
    decimator_i.clear();
    pairs_i.clear();
  }

  void computeStatistics(WaveStatistics& statistics, double x0, double x1) override {
    const H lo = toHorizontal(x0);
    const H hi = toHorizontal(x1);
    decimator_i.getStatistics(lo, hi, 1000, statistics);
    if constexpr (std::is_floating_point_v<H>) {
      if (parameters_i.spectrum_i) {
        const H a = std::min(lo, hi);
        const H b = std::max(lo, hi);
        decimator_i.levels()[decimator_i.levelFor(a, b, 1000)]->calcThd(a, b, statistics);
      }
    }
    const auto [first, last] = decimator_i.rawLevel().getRangeValues(lo, hi);
    storeCursorValues(first, last);
  }

  void findPeaks(PeakFilter& filter, double x0, double x1) override {
    const H lo = toHorizontal(x0);
    const H hi = toHorizontal(x1);
    const std::size_t before = filter.getPeakCount();
    decimator_i.findHighestPeaks(lo, hi, 250, filter);
    // Positions are read and marked in the axis' unit: time stamps become
    // physical times from the origin, other raw values take the axis' scale.
    auto& peaks = filter.peaks();
    for (std::size_t i = before; i < peaks.size(); ++i) {
      if constexpr (std::is_integral_v<H>) peaks[i].pos -= static_cast<double>(timeOrigin_i);
      peaks[i].pos *= physXScaling();
    }
  }

  void buildEnvelope(double x0, double x1) override {
    const std::size_t budget = 8 * static_cast<std::size_t>(plotColumns());
    if constexpr (std::is_floating_point_v<H>) {
      if (transformation_i.xMapping_i != 0) {
        decimator_i.getDecimated(std::log10(std::max(x0, 1e-15)), std::log10(std::max(x1, 1e-15)), budget, true,
                                 columns_i);
        return;
      }
    }
    // A time stamp wave is always decimated on a linear horizontal scale.
    decimator_i.getDecimated(toHorizontal(x0), toHorizontal(x1), budget, false, columns_i);
  }

  void buildPoints(double x0, double x1) override {
    decimator_i.rawLevel().getPoints(toHorizontal(x0), toHorizontal(x1), pairs_i, true);
    points_i.clear();
    bool move = true;
    for (const auto& [h, v] : pairs_i) {
      std::int64_t column = 0;
      std::int64_t height = 0;
      if (!transformation_i.mapHorizontal(fromHorizontal(h), column) || !transformation_i.mapVertical(v, height)) {
        move = true;
        continue;
      }
      points_i.push_back({move, column, height});
      move = false;
    }
  }

  void fillHistogram(double x0, double x1) override {
    decimator_i.rawLevel().fillHistogram(toHorizontal(x0), toHorizontal(x1), histogram_i);
  }

  void shrink() override {
    shrinkVector(columns_i);
    shrinkVector(pairs_i);
    decimator_i.shrinkCapacity();
  }

  void updateValueRange() override {
    if (yLimit_i.scaling() != SCALING_FOLLOW) return;
    double minimum = 0;
    double maximum = 0;
    if (decimator_i.valueRange(toHorizontal(transformation_i.xFullMin_i / physXScaling()),
                               toHorizontal(transformation_i.xFullMax_i / physXScaling()), 100, minimum, maximum)) {
      valueRange_i = MinMax<double>(minimum, maximum, true);
    }
  }

  // The visible raw samples, one line each: horizontal and vertical value,
  // physical, twelve decimals, the delimiter between them. The range is
  // closed: a sample on the view's right edge (a sweep's last point) is
  // written too.
  void writeText(std::ostream& out) override {
    decimator_i.rawLevel().getPoints(toHorizontal(transformation_i.xStart_i / physXScaling()),
                                     justAbove(toHorizontal(transformation_i.xEnd_i / physXScaling())), pairs_i, false);
    for (const auto& [h, v] : pairs_i) writeTextLine(out, fromHorizontal(h) * physXScaling(), v * physYScaling());
  }

protected:
  // The least horizontal value above `h`: the end of a half-open range that
  // holds h.
  static H justAbove(H h) {
    if constexpr (std::is_floating_point_v<H>) {
      return std::nextafter(h, std::numeric_limits<H>::infinity());
    } else {
      return h < std::numeric_limits<H>::max() ? H(h + 1) : h;
    }
  }

  // A raw horizontal argument as a pyramid position: doubles as they are,
  // time stamps as origin + trunc(v), held at 0 and at the largest time
  // stamp: a view that starts before time stamp 0 must not wrap round to
  // the far end and leave the range empty.
  H toHorizontal(double v) const {
    if constexpr (std::is_integral_v<H>) {
      const std::int64_t ticks = detail::truncatedTicks(v);
      if (ticks < 0) {
        const std::uint64_t back = 0 - static_cast<std::uint64_t>(ticks);
        return back > timeOrigin_i ? 0 : timeOrigin_i - back;
      }
      const std::uint64_t ahead = static_cast<std::uint64_t>(ticks);
      return ahead > std::numeric_limits<std::uint64_t>::max() - timeOrigin_i
                 ? std::numeric_limits<std::uint64_t>::max()
                 : timeOrigin_i + ahead;
    } else {
      return v;
    }
  }
  // A pyramid position as a raw horizontal value: time stamps as the signed
  // tick difference from the origin.
  double fromHorizontal(H h) const {
    if constexpr (std::is_integral_v<H>) {
      return static_cast<double>(static_cast<std::int64_t>(h - timeOrigin_i));
    } else {
      return h;
    }
  }

  Pyramid decimator_i;
  typename LevelBase::Points_t pairs_i;
};

class DataProcessorWaveSVG final : public DataProcessorPyramidSVG<double> {
public:
  using DataProcessorPyramidSVG<double>::DataProcessorPyramidSVG;

  // How a periodic waveform is shown (set by its wave): as the spectrum of
  // its harmonics or as the phase wave; phase as time; harmonic numbers
  // instead of frequencies; how many harmonics.
  void setHarmonicsMode(bool on) { harmonicsMode_i = on; }
  bool harmonicsMode() const { return harmonicsMode_i; }
  void setTimeAxis(bool on) { timeAxis_i = on; }
  bool timeAxis() const { return timeAxis_i; }
  void setHarmonicNumberAxis(bool on) { harmonicNumberAxis_i = on; }
  bool harmonicNumberAxis() const { return harmonicNumberAxis_i; }
  void setHarmonicCount(std::int32_t count) { harmonicCount_i = count; }
  std::int32_t harmonicCount() const { return harmonicCount_i; }

private:
  bool harmonicsMode_i = false;
  bool timeAxis_i = false;
  bool harmonicNumberAxis_i = false;
  std::int32_t harmonicCount_i = 20;
};

class DataProcessorTimestampWaveSVG final : public DataProcessorPyramidSVG<std::uint64_t> {
public:
  using DataProcessorPyramidSVG<std::uint64_t>::DataProcessorPyramidSVG;

  // A streamed wave only ever trims and appends; a restart is worth a note.
  void setData(std::size_t count, bool flag) override;

  // The start of a feeding pass: forgets what has left the time window
  // (tb seconds per tick), sizes the columns and sets last to the newest
  // time stamp kept (unchanged when nothing is kept).
  bool prepareWindow(std::uint64_t& last, double tb);
  // currentTimestamp_i − trunc(timeWindow_i / tb), held at 0.
  std::uint64_t windowStart(double tb) const;
};

}  // namespace norvex
