// Grid lines and tick marks, and the pieces every axis renderer writes with.

#include "AxisRendererText.hpp"
#include "AxisRenderers.hpp"
#include "SVGGroup.hpp"

#include <cmath>
#include <sstream>

namespace norvex {
namespace impl {

// Evaluates the line at t in floating point and only then rounds to whole pixels through toPixel.
// For a line made with x = 0, t is the mapped axis value itself, and for one made for a decade p
// it is the offset from p.
Pixel pixelAt(const ScreenLine& line, double t) { return {toPixel(line.x(t)), toPixel(line.y(t))}; }

// The third argument shifts the line along the axis: the decade code passes the decade p, the
// label fade passes a distance from the band's end.
ScreenLine lineOf(Calc calc, const SVGAxisView& axis, double x) {
  return calc->calc(axis.limit(), axis.crossExtent(), x);
}

// The spaced flag changes only the white space, " M20,70 L25,75" against "M20,70L25,75". Both are
// the same path in SVG.
void appendSegment(std::ostream& data, Pixel a, Pixel b, bool spaced) {
  data << (spaced ? " M" : "M") << a.x << "," << a.y << (spaced ? " L" : "L") << b.x << "," << b.y;
}

// Empty data writes no element, so renderers can pass a stream that collected nothing.
void writePath(std::ostream& out, const char* cssClass, const std::ostringstream& data) {
  const std::string d = data.str();
  if (!d.empty()) out << "<path class=\"" << cssClass << "\" d=\"" << d << "\" />\n";
}

// Sets attributes only. The caller still has to call group.write(), and adds further attributes,
// such as the labels' text-anchor, before that.
void openRendererGroup(SVGGroup& group, const std::string& id) {
  group.addAttribute("id", id);
  group.addTranslate(0, 0);
}

// Starts at the first multiple of the step not below lo: for -7 to 12 in steps of 5, first is -5,
// n is 3 and the last position is 10. Zero lies strictly between -5 and 10 and so gets its own
// line; as the first or last position it would get none.
void SVGAxisGridRenderer::renderLinear(std::ostream& out, const SVGAxisView& axis) const {
  AxisSteps s;
  if (!axisSteps(axis, spacing_i, extend_i, s)) return;
  const double first = s.step * std::ceil(s.lo / s.step);
  const double n = std::trunc((s.hi - first) / s.step);
  const ScreenLine start = lineOf(lineStart_i, axis, 0);
  const ScreenLine end = lineOf(lineEnd_i, axis, 0);
  std::ostringstream major;
  std::ostringstream zero;
  if (axis.renderFlags().gridVisible) {
    for (double v : linearPositions(first, s.step, s.hi))
      appendSegment(major, pixelAt(start, v), pixelAt(end, v), false);
  }
  // Zero strictly inside the drawn positions gets its own line, even
  // without the grid.
  if (first < 0 && first + n * s.step > 0) appendSegment(zero, pixelAt(start, 0), pixelAt(end, 0), false);
  // Must come before the group is created, so that a linear axis with nothing to draw leaves no
  // empty group.
  if (major.str().empty() && zero.str().empty()) return;
  SVGGroup group(out);
  openRendererGroup(group, elementId(axis));
  group.write();
  writePath(out, "mgrid", major);
  writePath(out, "zerogrid", zero);
}

// Shared by the grid and the ticks. Major segments stand at the decades p, minor ones at offsets
// within a decade: for p = 3 an offset of 0.301 is drawn at 3.301.
void appendDecadeSegments(const SVGAxisView& axis, const AxisSteps& s, double spacing, Calc a, Calc b, double from,
                          bool spaced, std::ostream& major, std::ostream& minor) {
  const Decades decades = logDecades(s);
  const double length = static_cast<double>(axis.limit().screenLength());
  const ScreenLine lineA = lineOf(a, axis, 0);
  const ScreenLine lineB = lineOf(b, axis, 0);
  for (double p : decades.values) {
    // Only the decade's own segment depends on from. The minor marks of a decade that begins
    // before it are still appended, as they may reach into view.
    if (from <= p) appendSegment(major, pixelAt(lineA, p), pixelAt(lineB, p), spaced);
    if (decades.step != 1) continue;
    const ScreenLine lineAp = lineOf(a, axis, p);
    const ScreenLine lineBp = lineOf(b, axis, p);
    for (const DecadeMark& m : decadeMarks(s, p, spacing, length, true))
      appendSegment(minor, pixelAt(lineAp, m.offset), pixelAt(lineBp, m.offset), spaced);
  }
}

// A hidden grid ends the work here, as there is no zero line to draw on this mapping.
void SVGAxisGridRenderer::renderLog(std::ostream& out, const SVGAxisView& axis) const {
  if (!axis.renderFlags().gridVisible) return;
  AxisSteps s;
  if (!axisSteps(axis, spacing_i, extend_i, s)) return;
  // The group stands even when it stays empty.
  SVGGroup group(out);
  openRendererGroup(group, elementId(axis));
  group.write();
  std::ostringstream major;
  std::ostringstream minor;
  appendDecadeSegments(axis, s, spacing_i, lineStart_i, lineEnd_i, -HUGE_VAL, true, major, minor);
  // SVG paints in document order, so the major lines go last and lie over the minor ones.
  writePath(out, "sgrid", minor);
  writePath(out, "mgrid", major);
}

// Rounds down where the grid rounds up, because the minor ticks before the first major one in view
// are counted from the multiple below lo. For lo = 7 and a step of 5 the count starts at 5, and
// index 10 is the major tick at 10.
void SVGAxisTicksRenderer::renderLinear(std::ostream& out, const SVGAxisView& axis) const {
  AxisSteps s;
  if (!axisSteps(axis, spacing_i, extend_i, s)) return;
  const double first = s.step * std::floor(s.lo / s.step);
  const ScreenLine base = lineOf(tickBase_i, axis, 0);
  const ScreenLine minorEnd = lineOf(minorEnd_i, axis, 0);
  const ScreenLine majorEnd = lineOf(majorEnd_i, axis, 0);
  SVGGroup group(out);
  openRendererGroup(group, elementId(axis));
  group.write();
  std::ostringstream major;
  std::ostringstream minor;
  std::size_t i = 0;
  // Every tenth position from first, a multiple of the step, is major.
  for (double v : linearPositions(first, s.step * 0.1, s.hi)) {
    // The index advances before the check against lo, so that skipped positions still count
    // towards the next major tick.
    const bool isMajor = i++ % 10 == 0;
    if (v < s.lo) continue;
    if (isMajor) {
      appendSegment(major, pixelAt(base, v), pixelAt(majorEnd, v), false);
    } else {
      appendSegment(minor, pixelAt(base, v), pixelAt(minorEnd, v), false);
    }
  }
  writePath(out, "sticks", minor);
  writePath(out, "mticks", major);
}

// Decade ticks and those between them run from the same base to the same end, and differ only in
// the class of their path.
void SVGAxisTicksRenderer::renderLog(std::ostream& out, const SVGAxisView& axis) const {
  AxisSteps s;
  if (!axisSteps(axis, spacing_i, extend_i, s)) return;
  SVGGroup group(out);
  openRendererGroup(group, elementId(axis));
  group.write();
  std::ostringstream major;
  std::ostringstream minor;
  // Decade ticks only from the drawn interval on; the major end is for the
  // linear mapping.
  appendDecadeSegments(axis, s, spacing_i, tickBase_i, minorEnd_i, s.lo, false, major, minor);
  writePath(out, "sticks", minor);
  writePath(out, "mticks", major);
}

}  // namespace impl
}  // namespace norvex
