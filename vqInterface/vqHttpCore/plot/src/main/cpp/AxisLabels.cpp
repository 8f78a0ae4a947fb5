// Tick labels and the fade over both ends of the label row.

#include "AxisRendererText.hpp"
#include "SVGGroup.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace norvex {
namespace impl {

namespace {

// The text is written as it stands, since labels may hold markup and character references. Whoever
// builds a label has to supply valid SVG text.
void writeLabel(std::ostream& out, Pixel at, const std::string& text) {
  out << "<text x=\"" << at.x << "\" y=\"" << at.y << "\" >" << text << "</text>\n";
}

// The width of a label's text: each character one advance, an exponent's
// smaller; markup takes none, a character reference one character.
double textWidth(const std::string& text) {
  // A label of "10" followed by a "3" inside an explabel tag measures two full advances and one
  // scaled by kExponentScale. Any closing tag returns to full size.
  double width = 0;
  double scale = 1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '<') {
      // Without a closing bracket find gives npos. The minimum turns that into the last index, so
      // the scan ends instead of running past the text.
      const std::size_t close = std::min(text.find('>', i), text.size() - 1);
      const std::string tag = text.substr(i, close - i);
      if (tag.rfind("</", 0) == 0) {
        scale = 1;
      } else if (tag.find("explabel") != std::string::npos) {
        scale = kExponentScale;
      }
      i = close;
      continue;
    }
    // Only the index jumps to the semicolon; c stays the ampersand and falls through to the
    // advance below. "&#215;1" thus measures two characters.
    if (c == '&') i = std::min(text.find(';', i), text.size() - 1);
    // The continuation bytes of a UTF-8 character.
    if ((static_cast<unsigned char>(c) & 0xC0) == 0x80) continue;
    width += scale * kLabelAdvance;
  }
  return width;
}

// One label while it is being fitted: along is its position on the axis in pixels, and first() and
// last() are the ends its text covers from there. Shifting along therefore moves both ends. A
// label is marked moved only if it was shifted and kept.
struct FittedLabel {
  double along;
  LabelExtent extent;
  bool moved;
  bool kept;
  double first() const { return along + extent.before; }
  double last() const { return along + extent.after; }
};

// Labels this close are read as one.
constexpr double kLabelGap = 2;

void writeFade(std::ostream& out, Pixel at, Pixel size, bool outer) {
  out << "<rect class=\"svg-fade\" x=\"" << at.x << "\" y=\"" << at.y << "\" width=\"" << size.x << "\" height=\""
      << size.y << (outer ? "\" fill-opacity=\"0.5\" />\n" : "\" fill-opacity=\"0.7\" />\n");
}

}  // namespace

void writeLabels(std::ostream& out, const std::vector<TickLabel>& labels) {
  for (const TickLabel& label : labels) writeLabel(out, label.at, label.text);
}

// Axes that pan lay the labels' fade over both ends of their label row.
double SVGAxisLabelsRenderer::fadeInset() const { return extend_i ? 2 * kLabelFadeWidth : 0; }

// Gives the reach of the text before and after its anchor point along the axis. On a vertical axis
// that is the height around the baseline, negative upwards, and the anchor plays no part. On a
// horizontal one a width of 30 gives -15 to 15 for "middle", -30 to 0 for "end" and 0 to 30
// otherwise.
LabelExtent labelExtent(const std::string& text, bool vertical, const std::string& anchor) {
  if (vertical) {
    const bool raised = text.find("explabel") != std::string::npos;
    // The raised exponent counts only where it tops the normal ascent, hence the maximum.
    const double ascent = raised ? std::max(kLabelAscent, kExponentRise + kExponentScale * kLabelAscent) : kLabelAscent;
    return {-ascent, kLabelDescent};
  }
  const double width = textWidth(text);
  if (anchor == "middle") return {-width / 2, width / 2};
  if (anchor == "end") return {-width, 0};
  return {0, width};
}

// Moves labels cut by an end of the row inwards, or drops them. With room from 20 to 120 and no
// inset, a centred label 30 wide at 25 covers 10 to 40 and moves by 10 to 35, covering 20 to 50. A
// neighbour covering 45 to 75 would then make it drop out, while the neighbour stays. The lo and
// hi arguments are mapped values, the inset is in pixels.
std::vector<TickLabel> fitLabels(std::vector<TickLabel> labels, const SVGAxisView& axis, const std::string& anchor,
                                 double lo, double hi, double inset) {
  const Limit& limit = axis.limit();
  const double clipBegin = static_cast<double>(limit.screenOffset());
  const double clipEnd = clipBegin + static_cast<double>(limit.screenLength());
  const double begin = clipBegin + inset;
  const double end = clipEnd - inset;
  const bool vertical = axis.isVertical();
  // A label half a pixel beyond the window still labels its end.
  const double slack = 0.5 * (hi - lo) / std::max(1.0, static_cast<double>(limit.screenLength()));
  std::vector<FittedLabel> fitted;
  fitted.reserve(labels.size());
  for (const TickLabel& label : labels) {
    FittedLabel f{static_cast<double>(vertical ? label.at.y : label.at.x), labelExtent(label.text, vertical, anchor),
                  false, true};
    // A label wholly beyond the clip range is neither moved nor dropped. One that touches the
    // inset zone is treated like one cut by the edge.
    const bool outside = f.last() <= clipBegin || f.first() >= clipEnd;
    const bool inside = f.first() >= begin && f.last() <= end;
    if (!outside && !inside) {
      // True for each value in the window, not just those at its ends. It rules out labels whose
      // value lies outside and whose text merely reaches in.
      const bool atEnd = label.value >= lo - slack && label.value <= hi + slack;
      // A label longer than the room between the insets cannot be made to fit by moving it.
      f.kept = atEnd && f.last() - f.first() <= end - begin;
      // The shift is rounded up to whole pixels, so a label 12.3 pixels over the edge moves by 13.
      // As the position was whole before, the cast back to an integer further down loses nothing.
      if (f.kept) f.along += f.first() < begin ? std::ceil(begin - f.first()) : -std::ceil(f.last() - end);
      f.moved = f.kept;
    }
    // Dropped labels get an entry too, because the last loop pairs labels and fitted by index.
    fitted.push_back(f);
  }
  // A moved label that now runs into a neighbour would be read with it.
  for (FittedLabel& f : fitted) {
    if (!f.moved) continue;
    for (const FittedLabel& other : fitted) {
      if (&other == &f || !other.kept) continue;
      // The ranges must stay at least kLabelGap apart. Clearing kept takes effect at once: of two
      // moved labels that collide, the earlier is dropped and the later no longer sees it.
      if (f.first() < other.last() + kLabelGap && other.first() < f.last() + kLabelGap) f.kept = false;
    }
  }
  std::vector<TickLabel> out;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (!fitted[i].kept) continue;
    TickLabel label = std::move(labels[i]);
    (vertical ? label.at.y : label.at.x) = static_cast<std::int64_t>(fitted[i].along);
    out.push_back(std::move(label));
  }
  return out;
}

// The position comes from the mapped value v, and only the text is shifted and scaled: with a
// factor of 0.001 and no shift, 2500 reads as 2.5. The unscaled v goes along as the label's value,
// because fitLabels compares it with the mapped window.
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
  std::vector<TickLabel> labels;
  for (double v : linearPositions(first, s.step, s.hi))
    labels.push_back({pixelAt(place, v), formatFixed(scale.factor * (v - scale.shift), decimals), v});
  writeLabels(out, fitLabels(std::move(labels), axis, anchor_i, limit.secureMappedStart(), limit.secureMappedEnd(),
                             fadeInset()));
}

// Chooses between two kinds of label by the decades in view: powers of ten from one decade on,
// plain numbers below that. A span of zero gets neither.
void SVGAxisLabelsRenderer::renderLog(std::ostream& out, const SVGAxisView& axis) const {
  AxisSteps s;
  if (!axisSteps(axis, spacing_i, extend_i, s)) return;
  const Limit& limit = axis.limit();
  const Decades decades = logDecades(s);
  // The first multiple of the decade step not below lo: for lo = 1.3 and a step of 1 it is 2, so
  // decade 1 gets no label.
  const double firstLabel = decades.step * std::ceil(s.lo / decades.step);
  const double offset = limit.getVisibleLabelOffset();
  const double length = static_cast<double>(limit.screenLength());
  const ScreenLine decadePlace = lineOf(decadePlace_i, axis, 0);
  SVGGroup group(out);
  group.addAttribute("id", elementId(axis));
  group.addAttribute("text-anchor", anchor_i);
  group.addTranslate(0, 0);
  group.write();
  std::vector<TickLabel> labels;
  for (double p : decades.values) {
    // Scales a mark's value to the decade named by offset. With an offset of 3, the value 2.5 in
    // decade 3 reads 2.5, and 9.5 in decade 2 reads 0.95.
    const double scale = std::pow(10.0, p - offset);
    if (s.span >= 1 && p >= firstLabel) labels.push_back({pixelAt(decadePlace, p), powerOfTen(p), p});
    // With less than one decade in view, plain numbers scaled to the decade
    // of the visible end (the title shows that decade).
    if (decades.step != 1 || !(s.span > 0 && s.span < 1)) continue;
    const ScreenLine place = lineOf(labelPlace_i, axis, p);
    for (const DecadeMark& m : decadeMarks(s, p, spacing_i, length, false)) {
      if (!m.fine) continue;
      labels.push_back(
          {pixelAt(place, m.offset), formatFixed(m.value * scale, stepDecimals(m.step * scale)), p + m.offset});
    }
  }
  writeLabels(out, fitLabels(std::move(labels), axis, anchor_i, limit.secureMappedStart(), limit.secureMappedEnd(),
                             fadeInset()));
}

// Lays a wide and a narrow rectangle over each end. Those at the start share their beginning;
// those at the end begin two widths and one width before the band's end, so that both finish
// there. The extents are Pixel values used as width and height.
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
