/*
 * Turns the visible part of a wave into SVG, and its value distribution into a PNG histogram. Each
 * write asks the decimation for its levels: with some, the samples are gathered into columns five
 * pixels wide and drawn as a filled band with a trace through it; with none, the points are drawn
 * as a line, steps or bars. Both ways share transformation_i and collect the heights drawn in
 * screenRange_i, which starts afresh with each write. The time stamp variant also trims its stored
 * samples to a moving window before use.
 */
#include "DataProcessorWaveSVGBase.hpp"

#include "DataProcessorWaveSVG.hpp"
#include "PNGInterface.hpp"

#include "VQLogger.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

namespace norvex {

namespace {

constexpr char kPolygonOpen1[] = "<polygon class=\"wave\" stroke=\"none\" fill-opacity=\"";
constexpr char kPolygonOpen2[] = "\" fill=\"";
constexpr char kPolygonOpen3[] = "\" fill-rule=\"evenodd\" points=\"";
constexpr char kElementClose[] = "\" />";
constexpr char kLineOpen1[] = "<path class=\"wave\" style=\"stroke: ";
constexpr char kLineOpen2[] = "; stroke-opacity: ";
constexpr char kLineOpen3[] = "; stroke-width: 1pt;\" fill=\"none\" d=\"";
// The trace through an envelope: its own class, so that the band stays the
// wave's one element per run.
constexpr char kTraceOpen1[] = "<path class=\"wave-line\" style=\"stroke: ";
constexpr char kMarkerOpen[] = "<path stroke=\"";
constexpr char kMarkerColour[] = "#0000ff";
constexpr char kMarkerPart2[] = "\" stroke-width=\"1pt\" fill=\"none\" d=\"M ";
constexpr char kMarkerClose[] = " m 0 -4 l 4 4 l -4 4 l -4 -4 z\" />\n";
constexpr char kBarOpen1[] = "<path class=\"wave\" style=\"stroke:";
constexpr char kBarOpen2[] = "; stroke-opacity:";
constexpr char kBarOpen3[] = "; stroke-width:1pt; fill:";
constexpr char kBarOpen4[] = ";\" d=\"";
constexpr char kBarClose[] = " z\" />";

// Keeps a height inside the plot; high must not be negative, as std::clamp needs ordered bounds.
std::int64_t limited(std::int64_t v, std::int64_t high) { return std::clamp<std::int64_t>(v, 0, high); }

}  // namespace

std::int64_t DataProcessorWaveSVGBase::plotColumns() const {
  // At least one column even for a plot of no width, so the sizes derived from it are never zero.
  return std::clamp<std::int64_t>(transformation_i.width_i, 1, kMaxPlotWidth);
}

std::string DataProcessorWaveSVGBase::colourText(const WaveColour& colour) {
  auto channel = [](double c) {
    const double v = std::floor(c * 255 + 0.5);
    // Channels run from 0 to 1, and 0.5 becomes 128, written as 80. A negative or NaN channel
    // fails the test and gives 0, and large ones stop at 255, so each takes two digits and the
    // text fits its 8 bytes exactly.
    return static_cast<unsigned>(v >= 0 ? std::min(v, 255.0) : 0.0);
  };
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", channel(colour.red), channel(colour.green), channel(colour.blue));
  return text;
}

void DataProcessorWaveSVGBase::updateVisibleStatistics() {
  statistics_i.reset();
  computeStatistics(statistics_i, visibleStart(), visibleEnd());
}

void DataProcessorWaveSVGBase::updatePeaks() {
  peakFilter_i.setMaxPeaks(parameters_i.peakCount_i);
  peakFilter_i.clearPeaks();
  findPeaks(peakFilter_i, visibleStart(), visibleEnd());
}

void DataProcessorWaveSVGBase::updateCursorStatistics(double c0, double c1) {
  cursorStatistics_i.reset();
  // Cursors come in physical units and are divided back to the wave's own: with a scaling of 1000,
  // a cursor at 500 looks up 0.5.
  computeStatistics(cursorStatistics_i, c0 / physXScaling(), c1 / physXScaling());
}

void DataProcessorWaveSVGBase::sizeColumns() {
  // One column for each 5 pixels and one for the right edge: 800 pixels give 161 columns, the last
  // drawn at 800. Columns of the right number are left as they are, contents included.
  const std::size_t n = static_cast<std::size_t>(plotColumns() / 5 + 1);
  if (columns_i.size() != n) columns_i.assign(n, DecimatedColumn());
}

void DataProcessorWaveSVGBase::resetData() {
  clearData();
  sizeColumns();
  if (parameters_i.peaksEnabled_i) {
    peakFilter_i.setMaxPeaks(parameters_i.peakCount_i);
    peakFilter_i.clearPeaks();
  }
}

void DataProcessorWaveSVGBase::enterScreenRange(std::int64_t low, std::int64_t high) {
  screenRange_i.update(low, high);
}

void DataProcessorWaveSVGBase::writeWithColour(std::ostream& out, const WaveColour& colour) {
  const double x0 = visibleStart();
  const double x1 = visibleEnd();
  // Emptied before drawing, so that the range covers this write alone.
  screenRange_i = MinMax<std::int64_t>();
  if (envelopeLevels(static_cast<std::size_t>(plotColumns()), x0, x1) != 0) {
    writeEnvelope(out, colour, x0, x1);
  } else {
    writeLineMode(out, colour, x0, x1);
  }
  shrink();
}

void DataProcessorWaveSVGBase::writeEnvelope(std::ostream& out, const WaveColour& colour, double x0, double x1) {
  // The plot may have changed its width since the data came in.
  sizeColumns();
  buildEnvelope(x0, x1);
  const Transformation& t = transformation_i;
  for (DecimatedColumn& c : columns_i) {
    if (c.count_i == 0) continue;
    std::int64_t low = 0;
    std::int64_t high = 0;
    // Under log or dB a column with no positive maximum stays on the bottom edge.
    if (!t.mapVertical(c.max_i, high)) continue;
    const bool lowShown = t.mapVertical(c.min_i, low);
    if (!lowShown) t.mapVertical(yLimit_i.smallestPositive(), low);
    // A negative vertical scale (inverted input scaling) turns the column
    // upside down on screen; the outline needs it the right way up.
    if (high < low) std::swap(low, high);
    c.screen_i[0] = low;
    c.screen_i[1] = high;
    if (lowShown) enterScreenRange(low, high);
  }

  const std::string colourName = colourText(colour);
  auto open = [&] { out << kPolygonOpen1 << colour.opacity << kPolygonOpen2 << colourName << kPolygonOpen3; };
  open();
  const std::size_t n = columns_i.size();
  const std::size_t none = n;
  // Each run of filled columns becomes one polygon: its upper edge from left to right, then its
  // lower edge back. With columns 0 to 2 and 4 filled out of five, the gap at 3 closes the first
  // polygon and opens the second. When no column is filled, one polygon without points is written.
  std::size_t runStart = none;
  for (std::size_t k = 0; k < n; ++k) {
    const DecimatedColumn& c = columns_i[k];
    if (c.count_i != 0) {
      if (runStart != none) out << ',';
      if (runStart == none) runStart = k;
      // One pixel is added above here and one below in writeLowerEdge, so a flat column at height
      // 50 still shows as a band from 49 to 51.
      out << t.xmin_i + 5 * static_cast<std::int64_t>(k) << ',' << t.ymax_i - limited(c.screen_i[1] + 1, t.height_i);
      continue;
    }
    if (runStart == none) continue;
    // A run has started, so k is at least 1 and k - 1 cannot wrap.
    writeLowerEdge(out, runStart, k - 1);
    runStart = none;
    if (k + 1 != n) {
      out << kElementClose;
      open();
    }
  }
  if (runStart != none) writeLowerEdge(out, runStart, n - 1);
  out << kElementClose;
  writeEnvelopeTrace(out, colourName, colour.opacity);
}

void DataProcessorWaveSVGBase::writeEnvelopeTrace(std::ostream& out, const std::string& colourName,
                                                  double opacity) const {
  // The band shows the spread where samples crowd a pixel; the line through
  // its middle is the trace a user follows.
  const Transformation& t = transformation_i;
  out << kTraceOpen1 << colourName << kLineOpen2 << opacity << kLineOpen3;
  bool move = true;
  for (std::size_t k = 0; k < columns_i.size(); ++k) {
    const DecimatedColumn& c = columns_i[k];
    if (c.count_i == 0) {
      // The next filled column starts with a move, so the trace does not bridge the gap.
      move = true;
      continue;
    }
    const std::int64_t middle = c.screen_i[0] + (c.screen_i[1] - c.screen_i[0]) / 2;
    out << (move ? " M" : " L") << t.xmin_i + 5 * static_cast<std::int64_t>(k) << ' '
        << t.ymax_i - limited(middle, t.height_i);
    move = false;
  }
  out << kElementClose;
}

void DataProcessorWaveSVGBase::writeLowerEdge(std::ostream& out, std::size_t first, std::size_t last) const {
  const Transformation& t = transformation_i;
  // Runs from right to left to close the outline. The test comes before the decrement takes effect
  // in the body, so the unsigned index stops correctly even when first is 0.
  for (std::size_t k = last + 1; k-- > first;) {
    const DecimatedColumn& c = columns_i[k];
    if (c.count_i == 0) continue;
    out << ',' << t.xmin_i + 5 * static_cast<std::int64_t>(k) << ','
        << t.ymax_i - limited(c.screen_i[0] - 1, t.height_i);
  }
}

void DataProcessorWaveSVGBase::writeLineMode(std::ostream& out, const WaveColour& colour, double x0, double x1) {
  buildPoints(x0, x1);
  const bool steps = drawStyle_i == 2 || drawStyle_i == 3;
  if (parameters_i.spectrum_i || drawStyle_i == 1) {
    // Bars and steps take their width from the first two points, so with fewer they write nothing.
    // The line copes with any number.
    if (points_i.size() >= 2) writeBars(out, colour);
  } else if (steps) {
    if (points_i.size() >= 2) writeSteps(out, colour);
  } else {
    writeLine(out, colour);
  }
}

void DataProcessorWaveSVGBase::writeSteps(std::ostream& out, const WaveColour& colour) {
  const Transformation& t = transformation_i;
  // Style 2 draws the risers between the steps; style 3 moves across them and leaves the treads
  // alone.
  const char* s = drawStyle_i == 2 ? "l" : "m";
  std::int64_t d = points_i[1].column_i - points_i[0].column_i;
  out << kLineOpen1 << colourText(colour) << kLineOpen2 << colour.opacity << kLineOpen3;
  // Each point sits in the middle of its tread when the spacing is even. Columns 10, 20 and 30
  // start at 5 and give treads 5 to 15, 15 to 25 and 25 to 35, the last point reusing the gap
  // before it.
  out << "M " << t.xmin_i + points_i[0].column_i << ' ' << t.ymax_i - points_i[0].height_i << " m " << -(d / 2) << " 0";
  for (std::size_t i = 0; i < points_i.size(); ++i) {
    const bool next = i + 1 < points_i.size();
    if (next) d = points_i[i + 1].column_i - points_i[i].column_i;
    out << " l " << d << " 0";
    // Relative SVG rows grow downwards, so the difference is this height minus the next: from 40
    // up to 60 is -20.
    if (next) out << ' ' << s << " 0 " << points_i[i].height_i - points_i[i + 1].height_i;
    enterScreenRange(points_i[i].height_i, points_i[i].height_i);
  }
  out << kElementClose;
}

void DataProcessorWaveSVGBase::writeLine(std::ostream& out, const WaveColour& colour) {
  const Transformation& t = transformation_i;
  out << kLineOpen1 << colourText(colour) << kLineOpen2 << colour.opacity << kLineOpen3;
  for (const ScreenPoint& p : points_i) {
    out << (p.move_i ? " M" : " L") << t.xmin_i + p.column_i << ' ' << t.ymax_i - p.height_i;
    // Points that merely begin a piece of the line are not counted in the range.
    if (!p.move_i) enterScreenRange(p.height_i, p.height_i);
  }
  out << kElementClose;
  // A diamond marks the last point when the number of points differs from completeCount_i.
  if (points_i.empty() || static_cast<std::int64_t>(points_i.size()) == completeCount_i) return;
  const ScreenPoint& last = points_i.back();
  out << kMarkerOpen << kMarkerColour << kMarkerPart2 << t.xmin_i + last.column_i << ' ' << t.ymax_i - last.height_i
      << kMarkerClose;
}

void DataProcessorWaveSVGBase::writeBars(std::ostream& out, const WaveColour& colour) {
  const Transformation& t = transformation_i;
  const bool linear = t.yMapping_i == 0;
  const std::int64_t zero = roundToScreen(t.yOffset_i);
  // The distance from a bar's top to its foot. On a linear axis the foot is at height zero, the
  // rounded yOffset_i, and a value below it gives a negative rise, so the bar hangs down. On other
  // axes the foot comes out at row 2 * ymax_i whatever the height, so bars run past the bottom
  // edge.
  auto rise = [&](std::int64_t height) { return linear ? height - zero : t.ymax_i + height; };
  // Half the first gap is bar and half is space, with q centring the bar on its point. Columns 0
  // and 20 give w = 10 and q = 5: the first bar spans -5 to 5, then a move of 20 - 10 = 10 starts
  // the second at 15.
  const std::int64_t w = (points_i[1].column_i - points_i[0].column_i) / 2;
  const std::int64_t q = w / 2;
  const std::string colourName = colourText(colour);
  out << kBarOpen1 << colourName << kBarOpen2 << colour.opacity << kBarOpen3 << colourName << kBarOpen4;
  out << "M " << t.xmin_i + points_i[0].column_i << ' ' << t.ymax_i - points_i[0].height_i << " m " << -q << ' '
      << rise(points_i[0].height_i);
  for (std::size_t i = 0; i < points_i.size(); ++i) {
    const std::int64_t e = rise(points_i[i].height_i);
    out << " v " << -e << " h " << w << " v " << e;
    if (i + 1 < points_i.size()) out << " m " << points_i[i + 1].column_i - points_i[i].column_i - w << " 0";
    enterScreenRange(points_i[i].height_i, points_i[i].height_i);
  }
  out << kBarClose;
}

void DataProcessorWaveSVGBase::drawHistogram(PNGInterface<true>& image) {
  if (!parameters_i.histogramEnabled_i) {
    image.setSizeCleared(1, 1);
    return;
  }
  const Transformation& t = transformation_i;
  // The image is bounded by the largest side an image may have.
  const std::int64_t width = std::clamp<std::int64_t>(t.width_i, 1, kMaxImageSide);
  const std::int64_t height = std::clamp<std::int64_t>(t.height_i, 1, kMaxImageSide);
  // One bin for each image row, set up with the plot's vertical mapping so that the bins line up
  // with the wave. This must come before the samples are filled in.
  histogram_i.restart(static_cast<std::size_t>(height), static_cast<double>(height) / t.yMappedSpan_i,
                      t.yMinusMappedStart_i, static_cast<std::size_t>(t.yMapping_i), physYScaling());
  fillHistogram(visibleStart(), visibleEnd());
  image.setSizeCleared(width / 4, height);
  const std::vector<std::uint32_t>& bins = histogram_i.bins();
  std::uint32_t largest = 0;
  for (const std::uint32_t count : bins) largest = std::max(largest, count);
  // The fullest bin spans a quarter of the plot: at width 800 and a largest count of 50, a bin of
  // 25 draws 100 pixels. An empty histogram divides by 1 instead of 0.
  const float scale = static_cast<float>(width) * 0.25f / static_cast<float>(largest == 0 ? 1 : largest);
  for (std::size_t i = 0; i < bins.size() && static_cast<std::int64_t>(i) < image.height(); ++i) {
    const auto length = static_cast<std::int64_t>(std::round(static_cast<float>(bins[i]) * scale));
    const auto row = static_cast<std::int64_t>(i);
    image.line(0, row, length, row, 100);
  }
}

void DataProcessorTimestampWaveSVG::setData(std::size_t count, bool flag) {
  VQLOG(debug) << "****** This should never happen. Restarting pyramid!";
  DataProcessorPyramidSVG<std::uint64_t>::setData(count, flag);
}

std::uint64_t DataProcessorTimestampWaveSVG::windowStart(double tb) const {
  // The window in ticks of tb: 10 at a tb of 0.001 is 10000 ticks, so a newest stamp of 25000
  // starts the window at 15000. A stamp of 4000 starts it at 0, since the unsigned subtraction
  // would wrap. A window of no ticks starts at the newest stamp itself.
  const std::int64_t span = detail::truncatedTicks(timeWindow_i / tb);
  if (span <= 0) return currentTimestamp_i;
  const std::uint64_t back = static_cast<std::uint64_t>(span);
  return back >= currentTimestamp_i ? 0 : currentTimestamp_i - back;
}

bool DataProcessorTimestampWaveSVG::prepareWindow(std::uint64_t& last, double tb) {
  // Samples past the newest time stamp are of a device clock that went back
  // (the device started anew): the wave starts over from the new clock.
  if (!decimator_i.rawLevel().empty() && decimator_i.rawLevel().getLastHorizontal() > currentTimestamp()) {
    decimator_i.clear();
  }
  // Old samples go after the clock check, which needs the last stored stamp.
  decimator_i.eraseBefore(windowStart(tb));
  sizeColumns();
  // Asked again because the steps above may have emptied the level. In that case last keeps the
  // caller's value, though the result is still true.
  if (!decimator_i.rawLevel().empty()) last = decimator_i.rawLevel().getLastHorizontal();
  return true;
}

}  // namespace norvex
