// The overview strip of the full range and its interactive parts.

#include "AxisRendererText.hpp"
#include "Escape.hpp"
#include "EventHandler.hpp"
#include "SVGGroup.hpp"

#include <cmath>

namespace norvex {
namespace impl {

namespace {

// The strip's ticks and labels, collected during one render, and the
// multiplier of its labels where it is not the one the axis title shows.
struct StripStreams {
  std::ostringstream sticks;
  std::ostringstream mticks;
  std::vector<TickLabel> labels;
  // Empty as long as the strip's numbers need no mark of their own.
  std::string multiplier;
  // Has a meaning only when multiplier is not empty.
  Pixel multiplierAt{0, 0};

  // The labels fitted to the strip, which spans the full range.
  void write(std::ostream& out, const SVGAxisView& axis, const std::string& anchor) {
    writePath(out, "sticks", sticks);
    writePath(out, "mticks", mticks);
    const Limit& limit = axis.limit();
    // Fits against the full range, not the visible window, and without an inset.
    labels = fitLabels(std::move(labels), axis, anchor, limit.secureMappedMin(), limit.secureMappedMax(), 0);
    // Without a label left there is no number to scale, so the multiplier is left out as well.
    if (labels.empty()) return;
    out << "<g text-anchor=\"" << anchor << "\">";
    writeLabels(out, labels);
    out << "</g>\n";
    if (!multiplier.empty()) {
      out << "<text class=\"multiplier\" x=\"" << multiplierAt.x << "\" y=\"" << multiplierAt.y
          << "\" text-anchor=\"end\">" << multiplier << "</text>\n";
    }
  }
};

// Where the strip's multiplier stands: on the label line, this many pixels
// before the strip's start, clear of a first label centred there.
constexpr double kMultiplierGap = 34;

// Turns the gap in pixels into axis units: a full range of 200 on 100 pixels is 2 per pixel, which
// puts the point 68 below the minimum. Callers have checked that the full range is positive.
Pixel beforeStrip(const ScreenLine& label, const Limit& limit) {
  const double perPixel = limit.secureMappedLimit() / static_cast<double>(limit.screenLength());
  return pixelAt(label, limit.secureMappedMin() - kMultiplierGap * perPixel);
}

// The mark of labels that are the values themselves: the unit, or a
// multiplier of one where the axis has none.
std::string unscaled(const Limit& limit) {
  const std::string unit = escapeXmlTextKeepReferences(axisUnitText(limit));
  return unit.empty() ? "&#215;1" : unit;
}

// Whether a pixel coordinate along the axis lies on the strip.
bool onStrip(const Limit& limit, std::int64_t a) {
  // Allows one pixel on either side for rounding: an offset of 20 and a length of 100 accept 19 to
  // 121.
  const std::int64_t begin = limit.screenOffset() - 1;
  return a >= begin && a <= limit.screenOffset() + limit.screenLength() + 1;
}

std::int64_t along(const SVGAxisView& axis, Pixel p) { return axis.isVertical() ? p.y : p.x; }

}  // namespace

// Both renderers call this last and outside their range checks, so the line stands even where the
// range permits no ticks.
void SVGAxisOutlineRenderer::writeOutline(std::ostream& out, const SVGAxisView& axis) const {
  const Pixel a = pixelAt(lineOf(outlineBegin_i, axis, 0), 0);
  const Pixel b = pixelAt(lineOf(outlineEnd_i, axis, 0), 0);
  // Classed as the strip's ticks are, so that the page's styles stroke it.
  out << "<path class=\"outline\" d=\"M" << a.x << "," << a.y << "L" << b.x << "," << b.y << "\" />\n";
}

// Spreads labels over the full range about spacing_i pixels apart: 1000 units on 500 pixels with a
// spacing of 50 ask niceStep for a step near 100. Ticks stand at each tenth of the step.
void SVGAxisOutlineRenderer::renderLinear(std::ostream& out, const SVGAxisView& axis) const {
  const Limit& limit = axis.limit();
  const double fullSpan = limit.secureMappedLimit();
  const double step = niceStep(fullSpan / (static_cast<double>(limit.screenLength()) / spacing_i));
  // A step of zero, infinity or NaN would leave the loop below without a usable count, so such
  // ranges draw only the outline.
  if (limit.secureMappedRange() > 0 && fullSpan > 0 && step > 0 && std::isfinite(step)) {
    const ScreenLine label = lineOf(labelLine_i, axis, 0);
    const ScreenLine base = lineOf(tickBaseLine_i, axis, 0);
    const ScreenLine end = lineOf(tickEndLine_i, axis, 0);
    const double lo = limit.secureMappedMin();
    const double hi = lo + fullSpan;
    // Mapping 2 takes no prefix and a factor of 1. Otherwise the end with the greater magnitude
    // decides: for -2000 to 500 it is 2000, so one factor serves the whole strip.
    const std::pair<std::string, double> prefix =
        limit.mapping() == 2 ? std::make_pair(std::string(), 1.0)
                             : limit.getSiPrefix(std::max(std::fabs(lo), std::fabs(limit.secureMappedMax())));
    const double k = prefix.second;
    const int decimals = stepDecimals(k * step);
    const double first = step * std::floor(lo / step);
    const double s = step * 0.1;
    // Counts the tenths from first to the upper end. For a range of 3 to 23 and a step of 5, first
    // is 0, s is 0.5 and n is 46. Rounding keeps a small error in the division from losing the
    // last tick.
    const double n = std::round((lo + fullSpan - first) / s);
    StripStreams strip;
    // The strip spans the full range, the title the visible window: where
    // the two scale their numbers differently, the strip names its own.
    const LabelScale shown = visibleLabelScale(limit);
    if (k != shown.factor || shown.shift != 0) {
      // A factor of 1 means the labels are the values themselves, which the unit alone can say.
      strip.multiplier = k == 1
                             ? unscaled(limit)
                             : scaledUnitText(prefix.first, k, escapeXmlTextKeepReferences(axisUnitText(limit)), true);
      strip.multiplierAt = beforeStrip(label, limit);
    }
    double v = first;
    // The whole number i decides which ticks carry labels, since the repeated additions leave
    // small errors in v. Positions below lo are skipped but counted, which keeps each tenth one on
    // a multiple of the step.
    for (double i = 0; i <= n; ++i, v += s) {
      if (!(lo <= v && v <= hi)) continue;
      if (std::fmod(i, 10.0) == 0) {
        strip.labels.push_back({pixelAt(label, v), formatFixed(v * k, decimals), v});
        appendSegment(strip.sticks, pixelAt(base, v), pixelAt(end, v), false);
      } else {
        appendSegment(strip.mticks, pixelAt(base, v), pixelAt(end, v), false);
      }
    }
    strip.write(out, axis, anchor_i);
  }
  writeOutline(out, axis);
}

// Here lo, hi and p are powers of ten. The strip shows decade ticks, then the digits within a
// decade if each decade is drawn, and finally divisions between digits if the labels are plain
// numbers.
void SVGAxisOutlineRenderer::renderLog(std::ostream& out, const SVGAxisView& axis) const {
  const Limit& limit = axis.limit();
  const double fullSpan = limit.secureMappedLimit();
  if (fullSpan > 0) {
    const double lo = limit.secureMappedMin();
    const double hi = limit.secureMappedMax();
    // The lower end rounded down to a whole digit of its decade: 250 becomes 200, or about 2.301.
    // The digit interval that holds the end thus passes the test below and can be subdivided. The
    // tolerance absorbs rounding in the logarithms.
    const double loD = std::log10(std::pow(10.0, std::floor(lo)) *
                                  std::floor(std::pow(10.0, lo) / std::pow(10.0, std::floor(lo)))) -
                       kDigitTolerance;
    // The same for the upper end, rounded up: 3400 becomes 4000, or about 3.602.
    const double hiD = std::log10(std::pow(10.0, std::floor(hi)) *
                                  std::ceil(std::pow(10.0, hi) / std::pow(10.0, std::floor(hi)))) +
                       kDigitTolerance;
    const ScreenLine label = lineOf(labelLine_i, axis, 0);
    const ScreenLine base = lineOf(tickBaseLine_i, axis, 0);
    const ScreenLine end = lineOf(tickEndLine_i, axis, 0);
    const double length = static_cast<double>(limit.screenLength());
    double q = niceStep(fullSpan / (length / spacing_i));
    // Decade ticks are at least one decade apart. The negated test also catches NaN. A full range
    // of 8 decades falls back to steps of 2, one of 3 to steps of 1.
    if (!(q >= 1)) q = std::max(1.0, std::floor(fullSpan / 5 + 0.5));
    // At least one whole decade step beyond the first: powers of ten only.
    const bool exponents = hi / q - std::ceil(lo / q) >= 1;
    const double labelOffset = limit.getFullRangeLabelOffset();
    StripStreams strip;
    // Powers of ten are complete by themselves, so only plain numbers may need a multiplier.
    if (!exponents && visibleLabelScale(limit).decade != labelOffset) {
      // Values of the first decade are unscaled: the unit says so.
      strip.multiplier = labelOffset != 0 ? timesPowerOfTen(labelOffset) : unscaled(limit);
      strip.multiplierAt = beforeStrip(label, limit);
    }
    // Starts at or below lo, because the decade that holds the lower end still has digits to draw.
    // For a strip from 250 the loop begins at 100, whose own tick onStrip then rejects.
    for (double p = q * std::floor(lo / q); p <= hi; p += q) {
      // The label of the decade itself once scaled: with a label offset of 3, decade 3 gives 1 and
      // its digit 2 reads 2.
      const double k = std::pow(10.0, p - labelOffset);
      const int decimals = stepDecimals(k * q);
      if (onStrip(limit, along(axis, pixelAt(base, p)))) {
        appendSegment(strip.mticks, pixelAt(base, p), pixelAt(end, p), false);
        strip.labels.push_back({pixelAt(label, p), exponents ? powerOfTen(p) : formatFixed(k, decimals), p});
      }
      if (q != 1) continue;
      const ScreenLine labelP = lineOf(labelLine_i, axis, p);
      const ScreenLine baseP = lineOf(tickBaseLine_i, axis, p);
      const ScreenLine endP = lineOf(tickEndLine_i, axis, p);
      // Each digit stands for the interval up to the next, so the table is read up to index 10.
      // Digit 1 has its tick from the decade already and takes part only for the divisions between
      // 1 and 2.
      for (int i = 1; i <= 9; ++i) {
        const double t0 = digitLogTable[i];
        const double t1 = digitLogTable[i + 1];
        if (!(loD <= p + t0 && p + t1 <= hiD)) continue;
        if (i >= 2 && onStrip(limit, along(axis, pixelAt(baseP, t0)))) {
          appendSegment(strip.sticks, pixelAt(baseP, t0), pixelAt(endP, t0), false);
          if (!exponents) strip.labels.push_back({pixelAt(labelP, t0), formatFixed(i * k, decimals), p + t0});
        }
        if (exponents) continue;
        // The interval's length in pixels decides how finely it is divided. With one decade on 300
        // pixels, 1 to 2 takes about 90; a spacing of 45 then asks for steps of 0.5, which adds a
        // tick at 1.5.
        const double h = length * (t1 - t0) / fullSpan;
        const double s2 = niceStep(spacing_i / h);
        if (!(s2 > 0) || !std::isfinite(s2)) continue;
        // Starts from the lower end rounded down to a multiple of s2, or from the digit if that is
        // greater. Where the lower end lies far below this decade the rounding gives 0, whose
        // logarithm is minus infinity, and the maximum picks the digit.
        const double a0 = std::max(t0, std::log10(s2 * std::floor(std::pow(10.0, lo - p) / s2)));
        const double b0 = std::min(t1, std::log10(s2 * std::ceil(std::pow(10.0, hi - p) / s2)));
        const int fineDecimals = stepDecimals(s2 * k);
        // Both ends are left out: m starts one step in, and the margin of half a step keeps
        // rounding from repeating the next digit's tick. The last condition ends the loop if s2 is
        // too small to change m.
        for (double m = std::pow(10.0, a0) + s2; std::pow(10.0, b0) - s2 / 2 > m && m + s2 != m; m += s2) {
          const double t = std::log10(m);
          appendSegment(strip.sticks, pixelAt(baseP, t), pixelAt(endP, t), false);
          strip.labels.push_back({pixelAt(labelP, t), formatFixed(m * k, fineDecimals), p + t});
        }
      }
    }
    strip.write(out, axis, anchor_i);
  }
  writeOutline(out, axis);
}

// Draws the strip's event area first, then over it the box of the visible window and a marker at
// the alignment position. Without a positive visible range nothing is written.
void SVGAxisOutlineHandlerRenderer::render(std::ostream& out, const SVGAxisView& axis) const {
  const Limit& limit = axis.limit();
  const double start = limit.secureMappedStart();
  const double span = limit.secureMappedRange();
  if (!(span > 0)) return;
  const std::string vert = axis.isVertical() ? "vert" : "";
  // Also the id of the group that holds box and marker. Both pan handlers refer to it, so the two
  // ids have to stay the same.
  const std::string panId = elementId(axis);
  const std::string& plot = axis.plotId();
  {
    const Pixel a = pixelAt(lineOf(stripBegin_i, axis, 0), 0);
    const Pixel b = pixelAt(lineOf(stripEnd_i, axis, 0), 0);
    SVGRect strip(out, static_cast<double>(a.x), static_cast<double>(a.y), static_cast<double>(b.x),
                  static_cast<double>(b.y));
    strip.addAttribute("class", "eventrect svg-zoom " + vert);
    // Clicks and the start and end of a touch go to the navigation handler, movement and gestures
    // to the pan handler.
    out << EventHandlerClick("vq.plot.navBtn.handle", kEventClick | kEventTouchStart | kEventTouchEnd, "", plot,
                             direction_i, false)
        << EventHandlerPan(plot,
                           kEventMouseMove | kEventMouseUp | kEventMouseOut | kEventTouchMove | kEventGestureChange |
                               kEventGestureEnd,
                           panId);
    strip.write();
  }
  const double end = limit.secureMappedEnd();
  // A window wholly outside the full range has no place on the strip, so only the event area
  // remains. Touching counts as inside: for a full range of 0 to 100, a window from 100 to 120
  // still gets its box.
  if (limit.secureMappedMin() > end || limit.secureMappedMax() < start) return;
  // The position within the window that the alignment names: a start of 20, a span of 60 and a
  // fraction of 0.5 give 50.
  const double base = start + span * getAlignmentPos(limit.alignment());
  const ScreenLine boxBegin = lineOf(boxBegin_i, axis, 0);
  const ScreenLine boxEnd = lineOf(boxEnd_i, axis, 0);
  SVGGroup group(out);
  group.addAttribute("id", panId);
  group.addTranslate(0, 0);
  group.write();
  {
    const Pixel a = pixelAt(boxBegin, start);
    const Pixel b = pixelAt(boxEnd, end);
    SVGRect box(out, static_cast<double>(a.x), static_cast<double>(a.y), static_cast<double>(b.x),
                static_cast<double>(b.y));
    box.addAttribute("class", "dragbox receiveevents svg-zoom " + vert);
    out << EventHandlerPan(plot, kEventsPan, panId);
    box.write();
  }
  // Crosses the box from one edge to the other at the alignment position, inside the same group as
  // the box.
  const Pixel m1 = pixelAt(boxBegin, base);
  const Pixel m2 = pixelAt(boxEnd, base);
  out << "<polyline class=\"basemarker\" points=\"" << m1.x << "," << m1.y << "," << m2.x << "," << m2.y << "\"/>\n";
}

}  // namespace impl
}  // namespace norvex
