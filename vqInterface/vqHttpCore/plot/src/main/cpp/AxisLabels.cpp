// Tick labels and the fade over both ends of the label row.

#include "AxisRendererText.hpp"
#include "SVGGroup.hpp"

#include <cmath>

namespace norvex {
namespace impl {

namespace {

void writeLabel(std::ostream& out, Pixel at, const std::string& text) {
  out << "<text x=\"" << at.x << "\" y=\"" << at.y << "\" >" << text << "</text>\n";
}

void writeFade(std::ostream& out, Pixel at, Pixel size, bool outer) {
  out << "<rect class=\"svg-fade\" x=\"" << at.x << "\" y=\"" << at.y << "\" width=\"" << size.x << "\" height=\""
      << size.y << (outer ? "\" fill-opacity=\"0.5\" />\n" : "\" fill-opacity=\"0.7\" />\n");
}

}  // namespace

void SVGAxisLabelsRenderer::renderLinear(std::ostream& out, const SVGAxisView& axis) const {
  AxisSteps s;
  if (!axisSteps(axis, spacing_i, extend_i, s)) return;
  const Limit& limit = axis.limit();
  const double first = s.step * std::ceil(s.lo / s.step);
  const LabelScale scale = visibleLabelScale(limit);
  const int decimals = s.step * scale.magnitude < 1 ? stepDecimals(s.step * scale.factor) : 0;
  const ScreenLine place = lineOf(labelPlace_i, axis, 0);
  SVGGroup group(out);
  openRendererGroup(group, elementId(axis));
  group.addAttribute("text-anchor", anchor_i);
  group.write();
  for (double v : linearPositions(first, s.step, s.hi))
    writeLabel(out, pixelAt(place, v), formatFixed(scale.factor * (v - scale.shift), decimals));
}

void SVGAxisLabelsRenderer::renderLog(std::ostream& out, const SVGAxisView& axis) const {
  AxisSteps s;
  if (!axisSteps(axis, spacing_i, extend_i, s)) return;
  const Limit& limit = axis.limit();
  const Decades decades = logDecades(s);
  const double firstLabel = decades.step * std::ceil(s.lo / decades.step);
  const double offset = limit.getVisibleLabelOffset();
  const double length = static_cast<double>(limit.screenLength());
  const ScreenLine decadePlace = lineOf(decadePlace_i, axis, 0);
  SVGGroup group(out);
  group.addAttribute("id", elementId(axis));
  group.addAttribute("text-anchor", anchor_i);
  group.addTranslate(0, 0);
  group.write();
  for (double p : decades.values) {
    const double scale = std::pow(10.0, p - offset);
    if (s.span >= 1 && p >= firstLabel) {
      const Pixel at = pixelAt(decadePlace, p);
      out << "<text  x=\"" << at.x << "\" y=\"" << at.y << "\" >10<tspan class=\"explabel\" dy=\"-7pt\">"
          << formatFixed(p, 0) << "</tspan></text>\n";
    }
    // With less than one decade in view, plain numbers scaled to the decade
    // of the visible end (the title shows that decade).
    if (decades.step != 1 || !(s.span > 0 && s.span < 1)) continue;
    const ScreenLine place = lineOf(labelPlace_i, axis, p);
    for (const DecadeMark& m : decadeMarks(s, p, spacing_i, length, false)) {
      if (!m.fine) continue;
      writeLabel(out, pixelAt(place, m.offset), formatFixed(m.value * scale, stepDecimals(m.step * scale)));
    }
  }
}

void SVGAxisLabelsFadeRenderer::render(std::ostream& out, const SVGAxisView& axis) const {
  const Pixel start = pixelAt(lineOf(bandStart_i, axis, 0), 0);
  const Pixel end1 = pixelAt(lineOf(bandEnd_i, axis, -width_i), 0);
  const Pixel end2 = pixelAt(lineOf(bandEnd_i, axis, -2 * width_i), 0);
  const Pixel extent1 = pixelAt(lineOf(bandExtent_i, axis, width_i), 0);
  const Pixel extent2 = pixelAt(lineOf(bandExtent_i, axis, 2 * width_i), 0);
  writeFade(out, start, extent2, true);
  writeFade(out, start, extent1, false);
  writeFade(out, end2, extent2, true);
  writeFade(out, end1, extent1, false);
}

}  // namespace impl
}  // namespace norvex
