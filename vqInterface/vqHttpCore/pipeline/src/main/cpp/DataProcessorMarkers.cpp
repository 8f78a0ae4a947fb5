/*
 * Writes the SVG markers that lie over a wave: cursor squares, the lines and band of the
 * statistics, and numbered peaks. Physical values are divided by their scaling, mapped by the
 * shared transformation and turned into screen positions, and what cannot be mapped is skipped.
 * Both writers leave the processor unchanged; the smoothed rows of the cursor labels live in the
 * caller's vector between writes.
 */
#include "DataProcessorBase.hpp"
#include "Escape.hpp"

#include "WaveLabel.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace norvex {

namespace {

constexpr char kThinEquals[] = "&#8201;=&#8201;";

// Where a physical value lands on screen. False when the axis mapping cannot
// take it (not positive under log or dB): such a marker is left out.
bool screenX(const Transformation& t, double value, std::int64_t& x) {
  // The result goes through a local, so x keeps its old value when the mapping fails.
  std::int64_t column = 0;
  if (!t.mapHorizontal(value / t.physXScaling(), column)) return false;
  x = t.xmin_i + column;
  return true;
}

bool screenY(const Transformation& t, double value, double scale, std::int64_t& y) {
  std::int64_t height = 0;
  if (!t.mapVertical(value / scale, height)) return false;
  // Heights count up from the bottom edge while SVG rows count down: with ymax_i 300, a height of
  // 40 lands on row 260.
  y = t.ymax_i - height;
  return true;
}

bool onScreenX(const Transformation& t, std::int64_t x) { return t.xmin_i <= x && x <= t.xmax_i; }
bool onScreenY(const Transformation& t, std::int64_t y) { return t.ymin_i <= y && y <= t.ymax_i; }

// The value in the axis' SI prefix, six significant digits, then its unit.
std::string valueText(const Limit& limit, double value) {
  const auto [prefix, factor] = limit.getSiPrefix(value);
  std::ostringstream text;
  text << value * factor << escapeXmlTextKeepReferences(formatUnitLabel(prefix, limit.unit(), false));
  return text.str();
}

// A horizontal line of the statistics over [a, a + width] at y.
void writeLevelLine(std::ostream& out, const char* kind, std::int64_t a, std::int64_t y, std::int64_t width) {
  out << "<path class=\"" << kind << "\" d=\"M" << a << " " << y << " l" << width << " 0\" />\n";
}

}  // namespace

void DataProcessorBase::writeStatisticsMarkers(std::ostream& out, std::pair<double, double>& range,
                                               std::vector<std::int64_t>& labelRows) const {
  const Transformation& t = transformation_i;
  const double ys = physYScaling();
  // Both scales are divisors in the screen mapping below, so a zero ends the write before any
  // output.
  if (physXScaling() == 0 || ys == 0) return;
  // The swap is made in the caller's pair, which is in ascending order afterwards.
  if (range.first > range.second) std::swap(range.first, range.second);
  std::int64_t xl = 0;
  std::int64_t xr = 0;
  if (!screenX(t, range.first, xl) || !screenX(t, range.second, xr)) return;

  const WaveStatistics& s = cursorStatistics_i;
  // The tracking squares; each label's row moves a fraction of the way to
  // the new height per write.
  struct Cursor {
    const char* key;
    std::int64_t x;
    std::size_t row;
    double weight;
    std::int64_t labelShift;
    const char* anchor;
  };
  const Cursor cursors[] = {{"vcursor/0", xl, 0, 0.2, -6, "end"}, {"vcursor/1", xr, 1, 0.1, 6, "start"}};
  for (const Cursor& c : cursors) {
    const double v = s.getParameter(c.key);
    std::int64_t y = 0;
    if (std::isnan(v) || !onScreenX(t, c.x) || !screenY(t, v, ys, y) || !onScreenY(t, y)) continue;
    out << "<path class=\"marker-tracking\" d=\"M" << c.x << " " << y << " m-3 -3 l6 0 l0 6 l-6 0 z\" />\n";
    // A label shown for the first time starts at its true height instead of gliding in from row 0.
    // The resize comes before the reference to the row is taken, since growing the vector may move
    // its elements.
    if (labelRows.size() <= c.row) labelRows.resize(c.row + 1, y);
    std::int64_t& row = labelRows[c.row];
    // With weight 0.2, a label at row 100 whose value jumps to row 200 moves to 120 on this write,
    // then to 136 on the next.
    row = roundToScreen(c.weight * static_cast<double>(y) + (1.0 - c.weight) * static_cast<double>(row));
    writeLabel(out, {"", valueText(yLimit_i, v), c.x + c.labelShift, row + 5, c.anchor});
  }

  // The cursor squares above need no samples, but the lines below need a range of some width that
  // overlaps the plot and holds data. It is then cut to the plot: cursors at 50 and 900 on a plot
  // from 100 to 700 give a = 100, w = 600 and the middle m = 400.
  if (!(xl < t.xmax_i && t.xmin_i < xr && xl != xr && s.count_i != 0)) return;
  const std::int64_t a = std::max(xl, t.xmin_i);
  const std::int64_t b = std::min(xr, t.xmax_i);
  const std::int64_t w = b - a;
  const std::int64_t m = roundToScreen(static_cast<double>(a + b) * 0.5);

  struct Extreme {
    const char* key;
    const char* name;
    std::int64_t labelShift;
  };
  for (const Extreme& e : {Extreme{"min", "min", 13}, Extreme{"max", "max", -5}}) {
    const double v = s.getParameter(e.key);
    std::int64_t y = 0;
    if (std::isnan(v) || !screenY(t, v, ys, y) || !onScreenY(t, y)) continue;
    writeLevelLine(out, "marker-minmax", a, y, w);
    writeLabel(out, {"", std::string(e.name) + kThinEquals + valueText(yLimit_i, v), a + 4, y + e.labelShift, "start"});
  }

  const double sigma = s.getParameter("std");
  const double mean = s.getParameter("avg");
  std::int64_t bottom = 0;
  std::int64_t top = 0;
  // Under log or dB a sigma as large as the mean makes the lower edge unmappable, and the whole
  // band is left out. Otherwise a band partly in view is cut to the plot's edges.
  if (!std::isnan(sigma) && screenY(t, mean - sigma, ys, bottom) && screenY(t, mean + sigma, ys, top) &&
      bottom > t.ymin_i && top < t.ymax_i) {
    bottom = std::min(bottom, t.ymax_i);
    top = std::max(top, t.ymin_i);
    out << "<path class=\"marker-std\" d=\"M" << a << " " << bottom << " l" << w << " 0 l0 " << top - bottom << " l"
        << -w << " 0z\" />\n";
    // The label sits inside the band, so a band of 20 pixels or less goes without it.
    if (bottom - top > 20) {
      writeLabel(out, {"", std::string("&#963;") + kThinEquals + valueText(yLimit_i, sigma), m, top + 13, "middle"});
    }
  }

  std::int64_t y = 0;
  if (!std::isnan(mean) && screenY(t, mean, ys, y) && onScreenY(t, y)) {
    writeLevelLine(out, "marker-avg", a, y, w);
    writeLabel(out, {"", std::string("&#181;") + kThinEquals + valueText(yLimit_i, mean), m, y + 13, "middle"});
  }
}

void DataProcessorBase::writePeakMarkers(std::ostream& out) const {
  const auto& peaks = peakFilter_i.peaks();
  if (!parameters_i.peaksEnabled_i || peaks.empty()) return;
  const Transformation& t = transformation_i;

  struct Placed {
    bool placed;
    std::int64_t x;
    std::int64_t y;
  };
  // Holds an entry for each peak, even an unmappable one, so that index k means the same peak in
  // both vectors and the labels keep their numbers when a peak is skipped.
  std::vector<Placed> placed;
  placed.reserve(peaks.size());
  for (const auto& peak : peaks) {
    Placed p{false, 0, 0};
    p.placed = screenX(t, peak.pos, p.x) && screenY(t, peak.height, peakHeightScale_i, p.y);
    placed.push_back(p);
  }

  for (std::size_t k = 0; k < peaks.size(); ++k) {
    const Placed& here = placed[k];
    if (!here.placed || !onScreenY(t, here.y)) continue;
    // Compared as doubles: a far-off earlier peak sits at the screen clamp,
    // and the integer difference of two clamped positions would overflow.
    const bool crowded = std::any_of(
        placed.begin(), placed.begin() + static_cast<std::ptrdiff_t>(k), [&](const Placed& p) {
          return p.placed && std::fabs(static_cast<double>(p.y) - static_cast<double>(here.y)) < 28 &&
                 std::fabs(static_cast<double>(p.x) - static_cast<double>(here.x)) < 75;
        });
    out << "<path class=\"marker-peak\" stroke=\"#000\" stroke-width=\"1pt\" fill=\"#000\" d=\"M " << here.x << " "
        << here.y << "m0 -1 l5 -8.64 l-10 0 z\" />\n";
    char number[24];
    std::snprintf(number, sizeof number, "P%zu", k + 1);
    writeLabel(out, {"", number, here.x, here.y - 14, "middle"});
    if (crowded) continue;
    writeLabel(out, {"", valueText(xLimit_i, peaks[k].pos), here.x, here.y - 28, "middle"});
    writeLabel(out, {"", valueText(yLimit_i, peaks[k].height), here.x, here.y - 42, "middle"});
  }
}

}  // namespace norvex
