// Grid lines and tick marks, and the pieces every axis renderer writes with.

#include "AxisRenderers.hpp"
#include "AxisRendererText.hpp"
#include "SVGGroup.hpp"

#include <cmath>
#include <sstream>

namespace norvex {
namespace impl {

Pixel pixelAt(const ScreenLine& line, double t) { return {toPixel(line.x(t)), toPixel(line.y(t))}; }

ScreenLine lineOf(Calc calc, const SVGAxisView& axis, double x) {
  return calc->calc(axis.limit(), axis.crossExtent(), x);
}

void appendSegment(std::ostream& data, Pixel a, Pixel b, bool spaced) {
  data << (spaced ? " M" : "M") << a.x << "," << a.y << (spaced ? " L" : "L") << b.x << "," << b.y;
}

void writePath(std::ostream& out, const char* cssClass, const std::ostringstream& data) {
  const std::string d = data.str();
  if (!d.empty()) out << "<path class=\"" << cssClass << "\" d=\"" << d << "\" />\n";
}

void openRendererGroup(SVGGroup& group, const std::string& id) {
  group.addAttribute("id", id);
  group.addTranslate(0, 0);
}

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
    for (double v : linearPositions(first, s.step, s.hi)) appendSegment(major, pixelAt(start, v), pixelAt(end, v), false);
  }
  // Zero strictly inside the drawn positions gets its own line, even
  // without the grid.
  if (first < 0 && first + n * s.step > 0) appendSegment(zero, pixelAt(start, 0), pixelAt(end, 0), false);
  if (major.str().empty() && zero.str().empty()) return;
  SVGGroup group(out);
  openRendererGroup(group, elementId(axis));
  group.write();
  writePath(out, "mgrid", major);
  writePath(out, "zerogrid", zero);
}

void SVGAxisGridRenderer::renderLog(std::ostream& out, const SVGAxisView& axis) const {
  if (!axis.renderFlags().gridVisible) return;
  AxisSteps s;
  if (!axisSteps(axis, spacing_i, extend_i, s)) return;
  const Decades decades = logDecades(s);
  const double length = static_cast<double>(axis.limit().screenLength());
  SVGGroup group(out);
  openRendererGroup(group, elementId(axis));
  group.write();
  const ScreenLine start = lineOf(lineStart_i, axis, 0);
  const ScreenLine end = lineOf(lineEnd_i, axis, 0);
  std::ostringstream major;
  std::ostringstream minor;
  for (double p : decades.values) {
    appendSegment(major, pixelAt(start, p), pixelAt(end, p), true);
    if (decades.step != 1) continue;
    const ScreenLine startP = lineOf(lineStart_i, axis, p);
    const ScreenLine endP = lineOf(lineEnd_i, axis, p);
    for (const DecadeMark& m : decadeMarks(s, p, spacing_i, length, true))
      appendSegment(minor, pixelAt(startP, m.offset), pixelAt(endP, m.offset), true);
  }
  writePath(out, "sgrid", minor);
  writePath(out, "mgrid", major);
}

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

void SVGAxisTicksRenderer::renderLog(std::ostream& out, const SVGAxisView& axis) const {
  AxisSteps s;
  if (!axisSteps(axis, spacing_i, extend_i, s)) return;
  const Decades decades = logDecades(s);
  const double length = static_cast<double>(axis.limit().screenLength());
  SVGGroup group(out);
  openRendererGroup(group, elementId(axis));
  group.write();
  const ScreenLine base = lineOf(tickBase_i, axis, 0);
  const ScreenLine end = lineOf(minorEnd_i, axis, 0);
  std::ostringstream major;
  std::ostringstream minor;
  for (double p : decades.values) {
    if (s.lo <= p) appendSegment(major, pixelAt(base, p), pixelAt(end, p), false);
    if (decades.step != 1) continue;
    const ScreenLine baseP = lineOf(tickBase_i, axis, p);
    const ScreenLine endP = lineOf(minorEnd_i, axis, p);
    for (const DecadeMark& m : decadeMarks(s, p, spacing_i, length, true))
      appendSegment(minor, pixelAt(baseP, m.offset), pixelAt(endP, m.offset), false);
  }
  writePath(out, "sticks", minor);
  writePath(out, "mticks", major);
}

}  // namespace impl
}  // namespace norvex
