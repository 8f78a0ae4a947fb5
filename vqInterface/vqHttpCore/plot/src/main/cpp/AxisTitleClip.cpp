// The axis title and the clip region of the axis's clipped group.

#include "AxisRendererText.hpp"
#include "Escape.hpp"
#include "SVGGroup.hpp"

#include <cmath>

namespace norvex {
namespace impl {

namespace {

void writeRotatedText(std::ostream& out, const char* start, Pixel at, const char* rotation, const char* tagEnd,
                      const std::string& text) {
  out << start << at.x << "\" y=\"" << at.y << "\" transform=\"rotate(" << rotation << "," << at.x << "," << at.y
      << tagEnd << text << "</text>\n";
}

}  // namespace

void SVGAxisMainLabelRenderer::render(std::ostream& out, const SVGAxisView& axis) const {
  const Limit& limit = axis.limit();
  const double span = limit.secureMappedRange();
  if (!(span > 0)) return;
  const double offset = limit.getVisibleLabelOffset();
  const char* rotation = axis.isVertical() ? "-90" : "0";
  // Name and unit come from settings and users; the character references of
  // our unit texts stay.
  const std::string unit = escapeXmlTextKeepReferences(axisUnitText(limit));
  std::string offsetText;
  std::string prefixedUnit;
  if (limit.mapping() == 0) {
    // The prefix of the numbers the tick labels show; an offset counts in
    // that of the axis's magnitude.
    const LabelScale scale = visibleLabelScale(limit);
    if (offset != 0) {
      const double digits = std::fabs(std::ceil(std::log10(span * scale.magnitude)));
      const int decimals = std::isfinite(digits) ? static_cast<int>(digits) : 0;
      offsetText = (offset > 0 ? "&#43;" : "&#8722;") + formatFixed(std::fabs(offset), decimals) +
                   scaledUnitText(scale.magnitudePrefix, scale.magnitude, unit, false);
    }
    prefixedUnit = scaledUnitText(scale.prefix, scale.factor, unit, true);
  } else {
    prefixedUnit = formatUnitLabel(std::string(), unit, true);
    // Labels within the first decade are the values themselves.
    if (limit.mapping() == 1 && span < 1 && offset != 0) offsetText = timesPowerOfTen(offset);
  }
  std::string title;
  if (!inlineOffset_i) {
    const std::string name = escapeXmlTextKeepReferences(limit.label());
    // Without a unit the multiplier ends the title: after a raised exponent
    // a closing parenthesis would be raised too.
    title = unit.empty() ? name + " " + prefixedUnit : name + " &#40;" + prefixedUnit + "&#41;";
    if (!offsetText.empty()) {
      writeRotatedText(out, "<text class=\"bold\" x=\"", pixelAt(lineOf(offsetPlace_i, axis, 0), 0), rotation,
                       ")\" text-anchor=\"end\">", offsetText);
    }
  } else {
    const bool raised = prefixedUnit.find("explabel") != std::string::npos;
    title = prefixedUnit + " <tspan class=\"bold\" dy=\"" + (raised ? formatFixed(kExponentRise, 1) : "0") + "\">" +
            offsetText + "</tspan>";
  }
  writeRotatedText(out, "<text x=\"", pixelAt(lineOf(titlePlace_i, axis, 0), 0), rotation, ")\" text-anchor=\"end\" >",
                   title);
}

void SVGAxisClipRegionRenderer::render(std::ostream& out, const SVGAxisView& axis) const {
  if (!axis.renderFlags().interactive) return;
  const Pixel a = pixelAt(lineOf(firstCorner_i, axis, 0), 0);
  const Pixel b = pixelAt(lineOf(secondCorner_i, axis, 0), 0);
  out << "<clipPath id=\"" << escapeXml(elementId(axis)) << "\">\n";
  SVGRect(out, static_cast<double>(a.x), static_cast<double>(a.y), static_cast<double>(b.x), static_cast<double>(b.y))
      .write();
  out << "</clipPath>\n";
}

}  // namespace impl
}  // namespace norvex
