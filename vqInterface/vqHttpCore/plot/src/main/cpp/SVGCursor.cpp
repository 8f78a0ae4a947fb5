#include "SVGCursor.hpp"

#include "Escape.hpp"
#include "SVGGroup.hpp"
#include "SVGLayout.hpp"

#include <boost/property_tree/ptree.hpp>
#include <boost/regex.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace norvex {
namespace impl {
namespace {

// The event set of a cursor's handle: every event but the single click.
constexpr std::uint64_t kCursorEvents = 30706;

// A pixel from a mapped position; what is not finite (a NaN value, an empty
// span) sits at the start, and far values stay within a safe integer.
std::int64_t toPixel(double value) {
  if (!std::isfinite(value)) return 0;
  const double limit = 1e15;
  return static_cast<std::int64_t>(std::floor(std::max(-limit, std::min(limit, value)) + 0.5));
}

// The most digits a read-out carries: a flat or deeply zoomed axis resolves
// far more decimals than the quantity has ("1.000000000000000000 V").
constexpr int kReadoutDigits = 10;

std::string formatLine(const std::string& head, int digits, double value, const std::string& unitLabel) {
  int whole = 1;
  if (std::isfinite(value) && value != 0)
    whole = std::max(1, static_cast<int>(std::floor(std::log10(std::fabs(value)))) + 1);
  digits = std::min(digits, kReadoutDigits - whole);
  return head + formatFixed(value, std::max(0, std::min(digits, 20))) + unitLabel;
}

// How a read-out writes its number: the prefix, the factor into it, the
// decimals. A linear axis reads every cursor in the prefix it shows, so
// that the cursors on one axis compare at a glance: a value in that of the
// axis's magnitude (its title's, or its offset's beside one), a difference
// in that of its tick labels, each with the decimals a pixel resolves there
// ("0.000 pV" at zero on a 2 pV axis). Other axes take the value's own.
struct Readout {
  std::string prefix;
  double factor;
  int digits;
};

Readout readoutOf(const Limit& limit, double value, bool difference) {
  if (limit.mapping() == 0) {
    const LabelScale scale = visibleLabelScale(limit);
    const std::string& prefix = difference ? scale.prefix : scale.magnitudePrefix;
    const double factor = difference ? scale.factor : scale.magnitude;
    return {prefix, factor, limit.pixelDecimals(factor)};
  }
  const auto prefix = limit.getSiPrefix(value);
  return {prefix.first, prefix.second, limit.getLabelDigits(value)};
}

// Read-out length with each character reference as one character.
std::size_t visibleLength(const std::string& line) {
  static const boost::regex reference("&#([0-9]*);");
  return boost::regex_replace(line, reference, "X").size();
}

}  // namespace

SVGCursorBase::SVGCursorBase(const std::string& id, const std::string& typeWord, const std::string& parentId,
                             SessionContext* context, EventHandlerPan* panHandler,
                             const std::weak_ptr<SVGCursorBase>& partner)
    : SVGObject(id, typeWord, parentId, context, panHandler), partner_i(partner), sent_i(id, false) {
  valueParam_i = std::make_shared<LocalParameterDouble>(context, 0.0);
  deltaParam_i = std::make_shared<LocalParameterDouble>(context, 0.0);
  position_i = 2300;
}

void SVGCursorBase::initIds(const std::string& lineSuffix, bool panLine, bool panFirstHandle) {
  ids_i = {id_i + lineSuffix, id_i + "hx", id_i + "hy"};
  panIds_i.push_back(ids_i[0]);
  if (!panLine) panIds_i.pop_back();
  panIds_i.push_back(panFirstHandle ? ids_i[1] : ids_i[2]);
  if (auto first = partner_i.lock()) first->followerIds_i = ids_i;
}

void SVGCursorBase::onChangeValue(const std::string&) {
  const double incoming = valueParam_i->get();
  // The path's first report of the value the cursor has places nothing.
  if (incoming == value_i && !std::isnan(incoming) && !std::isnan(value_i)) return;
  placed_i = true;
  chosen_i = true;
  value_i = incoming;
  invalidate();
}

void SVGCursorBase::dragTo(std::int64_t dx, std::int64_t dy, bool live) {
  dragDx_i = dx;
  dragDy_i = dy;
  liveDrag_i = live;
  touched_i = true;
  placed_i = true;
  chosen_i = true;
  invalidate();
}

void SVGCursorBase::placeAnew() {
  if (chosen_i) return;
  placed_i = false;
  invalidate();
}

void SVGCursorBase::placeAnewInAnyCase() {
  chosen_i = false;
  placeAnew();
}

double SVGCursorBase::placeInWindow(double v, double start, double span) {
  const bool windowMoved = !std::isnan(windowStart_i) && (start != windowStart_i || span != windowSpan_i);
  windowStart_i = start;
  windowSpan_i = span;
  const bool usable = std::isfinite(start) && std::isfinite(span) && span != 0 && getLimit().screenLength() > 0;
  if (!usable || liveDrag_i || alongOffset() != 0) return v;
  const bool outside = !(std::min(start, start + span) <= v && v <= std::max(start, start + span));
  if (placed_i && !(windowMoved && outside)) return v;
  // A new cursor, or one the moved window left behind, takes its own place in
  // the window. The vertical pair stands at the thirds, the horizontal one at
  // the quarters: the vertical cursors' read-outs near the top then stay clear
  // of the horizontal ones' at the left.
  placed_i = true;
  const double fraction = isVertical() ? (index_i == 0 ? 1.0 / 3 : 2.0 / 3) : (index_i == 0 ? 0.25 : 0.75);
  return start + span * fraction;
}

void SVGCursorBase::updateValues() {
  const Limit& limit = getLimit();
  const double span = limit.secureMappedRange();  // refuses an illegal mapping first
  const double start = limit.secureMappedStart();
  const auto length = static_cast<double>(limit.screenLength());
  const double f = limit.power() ? 10.0 : 20.0;
  const double floorValue = std::max(value_i, limit.smallestPositive());
  double v = value_i;
  if (limit.mapping() == 1) v = std::log10(floorValue);
  if (limit.mapping() == 2) v = f * std::log10(floorValue);
  v = placeInWindow(v, start, span);

  const auto d = static_cast<double>(alongOffset());
  const double perPixel = length > 0 ? span / length : 0.0;
  const double pixelsPer = span != 0 ? length / span : 0.0;
  double m = v + d * perPixel;
  const auto place = [&] {
    pixel_i = toPixel((m - start) * pixelsPer);
    clampedPixel_i = std::max<std::int64_t>(0, std::min<std::int64_t>(pixel_i, limit.screenLength()));
  };
  place();
  if ((pixel_i < 0 || pixel_i > limit.screenLength()) && (alongOffset() != 0 || touched_i)) {
    // Off screen and moved: the drag starts from the edge where it is drawn.
    m = start + static_cast<double>(clampedPixel_i) * perPixel + d * perPixel;
    place();
  }
  double u = m;
  if (limit.mapping() == 1) u = std::pow(10.0, m);
  if (limit.mapping() == 2) u = std::pow(10.0, m / f);
  if (!liveDrag_i) value_i = u;
  displayValue_i = limit.mapping() == 1 ? std::pow(10.0, m) : m;
}

void SVGCursorBase::writeBegin(ResponseChunk&, ResponseBuilder&) {
  // A neighbour drawn before it or the legend may have moved since without
  // this read-out changing: it is placed again against where they are now.
  if (!labelShown_i || isChanged()) return;
  if (obstacles_i && obstacles_i() != placedAgainst_i) {
    markChanged();
    return;
  }
  // The first cursor's handle moved since: this one may cover it now, or
  // need no longer give way.
  const auto partner = partner_i.lock();
  if (partner && partner->labelShown_i && !(partner->handleBox_i == handleAgainst_i)) markChanged();
}

void SVGCursorBase::write(ResponseChunk& chunk, ResponseBuilder&) {
  updateValues();
  valueParam_i->setIfChanged(value_i);
  if (mode_i == 0) {
    labelShown_i = false;
    ResponseChunk empty;
    SentDrawing::open(empty);
    sent_i.send(chunk, empty);
    return;
  }
  const Limit& limit = getLimit();
  const char letter = isVertical() ? 'X' : 'Y';
  const std::string unit = axisUnitText(limit);
  const Readout shown = readoutOf(limit, displayValue_i, false);
  std::string lines[2];
  lines[0] = formatLine(std::string(1, letter) + std::to_string(index_i + 1) + ":&#8201;", shown.digits,
                        shown.factor * displayValue_i, formatUnitLabel(shown.prefix, unit, false));
  std::size_t count = 1;
  if (auto partner = partner_i.lock()) {
    const double delta = displayValue_i - partner->displayValue_i;
    deltaParam_i->setIfChanged(value_i - partner->value_i);
    if (ratioParam_i) {
      ratioParam_i->setIfChanged(partner->value_i == 0 ? std::numeric_limits<double>::quiet_NaN()
                                                       : value_i / partner->value_i);
    }
    const Readout difference = readoutOf(limit, limit.mapping() == 1 ? displayValue_i : delta, true);
    lines[1] = formatLine("&#916;&#8201;=&#8201;", difference.digits, difference.factor * delta,
                          formatUnitLabel(difference.prefix, unit, false));
    count = 2;
  }
  if (liveDrag_i) {
    for (std::size_t k = 0; k < count; ++k) {
      HTMLData text(chunk, id_i + (isVertical() ? "vt" : "ht") + std::to_string(k), "text_content", true);
      chunk << escapeXmlTextKeepReferences(lines[k]);
    }
    sent_i.forget();
    liveDrag_i = false;
  } else {
    writeDrawing(chunk, lines, count);
  }
  dragDx_i = 0;
  dragDy_i = 0;
  touched_i = false;
}

void SVGCursorBase::writeDrawing(ResponseChunk& chunk, const std::string lines[2], std::size_t count) {
  const PlotSpan span{getLimit().screenOffset(), getLimit().screenLength(), acrossLimit().screenOffset(),
                      acrossLimit().screenLength()};
  ResponseChunk drawing;
  SentDrawing::open(drawing);
  moveLabel(span.acrossLength);
  placedAgainst_i = obstacles_i ? obstacles_i() : std::vector<LabelBox>{};
  const LabelBox unmoved = labelBox(span, lines, count);
  const LabelBox box = clearOfObstacles(unmoved, span, placedAgainst_i);
  drawnLabel_i = box;
  handleAcross_i = handleAcross(span, box);
  handleBox_i = handleAt(span, handleAcross_i);
  labelShown_i = true;
  // The first cursor of a linked pair drags its partner along.
  const bool dominant = partner_i.expired() && mode_i == 2;
  writeLine(drawing, span, dominant);
  {
    SVGGroup outer(drawing);
    outer.addAttribute("id", ids_i[1]).addTranslate(0, 0).write();
    SVGGroup inner(drawing);
    inner.addAttribute("id", ids_i[2]).addTranslate(0, 0).write();
    const std::string id = escapeXml(id_i);
    writeHandle(drawing, id, dominant);
    writeLabel(drawing, box, id, lines, count);
  }
  sent_i.send(chunk, drawing);
}

void SVGCursorBase::moveLabel(std::int64_t acrossLength) {
  // In doubles: a drag from the browser may hold any 64-bit number.
  const double moved = static_cast<double>(labelOffset_i) + static_cast<double>(isVertical() ? dragDy_i : dragDx_i);
  labelOffset_i = static_cast<std::int64_t>(
      std::max(-15.0, std::min(moved, -15.0 + static_cast<double>(acrossLength))));
}

SVGCursorBase::LabelBox SVGCursorBase::labelBox(const PlotSpan& span, const std::string lines[2],
                                                std::size_t count) const {
  const std::int64_t a0 = span.alongOffset, aN = span.alongLength;
  const std::int64_t c0 = span.acrossOffset, cN = span.acrossLength;
  const std::int64_t margin = svgLayout::plotMargin();
  std::size_t longest = 0;
  for (std::size_t k = 0; k < count; ++k) longest = std::max(longest, visibleLength(lines[k]));
  const auto tw = static_cast<std::int32_t>(8 * longest);
  const auto th = static_cast<std::int32_t>(16 * count);
  // The second cursor of a pair keeps its read-out a box further across:
  // close together, or after a zoom, the two never cover each other.
  const std::int64_t second = partner_i.expired() ? 0 : (isVertical() ? th + 4 : tw + 12);
  std::int64_t bx = 0, by = 0;
  if (isVertical()) {
    bx = a0 + clampedPixel_i + 15 + 2;
    if (pixel_i >= aN - 16 - tw) bx = bx - margin - 4 - tw;
    by = c0 + labelOffset_i + second;
    if (by < c0) {
      by = c0 + 1;
    } else if (by + th > c0 + cN) {
      by = c0 + cN - 1 - th;
    }
  } else {
    bx = c0 + labelOffset_i + margin + 2 + second;
    if (bx + tw > c0 + cN) bx = bx - margin - 4 - tw - second;
    by = a0 + aN - clampedPixel_i - 15;
    if (by < a0) {
      by = a0 + 1;
    } else if (by + th > a0 + aN) {
      by = a0 + aN - 1 - th;
    }
  }
  return {bx, by, tw, th};
}

SVGCursorBase::LabelBox SVGCursorBase::clearOfObstacles(const LabelBox& box, const PlotSpan& span,
                                                        const std::vector<LabelBox>& obstacles) const {
  const auto hit = [&](const LabelBox& at) -> const LabelBox* {
    const LabelBox around = at.grown(1);  // touching is not clear
    for (const LabelBox& other : obstacles) {
      if (around.overlaps(other)) return &other;
    }
    return nullptr;
  };
  if (hit(box) == nullptr) return box;
  // Across the line: down or up beside a vertical one, right or left along
  // a horizontal one; the plot's edges across it bound the move.
  const std::int64_t low = span.acrossOffset + 1;
  const std::int64_t high = span.acrossOffset + span.acrossLength - 1;
  // Along a horizontal line the handle stands before the read-out: a
  // moved one leaves it room (a vertical line's handle is on the line).
  const std::int64_t room = isVertical() ? 0 : 33;
  // Where the read-out beside the line finds no room, the other side of the
  // line may have it: left of a vertical line, above a horizontal one (or
  // the other way round).
  LabelBox otherSide = box;
  if (isVertical()) {
    const std::int64_t line = span.alongOffset + clampedPixel_i;
    otherSide.x = box.x > line ? line - 18 - box.width : line + 17;
  } else {
    const std::int64_t line = span.alongOffset + span.alongLength - clampedPixel_i;
    otherSide.y = box.y + box.height > line + 2 ? line - 2 - box.height : line + 17;
  }
  for (const LabelBox& start : {box, otherSide}) {
    for (const int direction : {1, -1}) {
      LabelBox at = start;
      for (std::size_t step = 0; step <= obstacles.size(); ++step) {
        const LabelBox* other = hit(at);
        if (other == nullptr) return at;
        std::int64_t& place = isVertical() ? at.y : at.x;
        const std::int64_t size = isVertical() ? at.height : at.width;
        const std::int64_t otherPlace = isVertical() ? other->y : other->x;
        const std::int64_t otherSize = isVertical() ? other->height : other->width;
        place = direction > 0 ? otherPlace + otherSize + 2 + room : otherPlace - 2 - size - room;
        if (place < low || place + size > high) break;
      }
    }
  }
  return box;
}

void SVGCursorBase::writeLine(ResponseChunk& chunk, const PlotSpan& span, bool dominant) const {
  const std::int64_t a0 = span.alongOffset, aN = span.alongLength;
  const std::int64_t c0 = span.acrossOffset, cN = span.acrossLength;
  // Drawn up to one plot length off the plot on screen, never in a figure.
  const bool exporting = flags_i != nullptr && flags_i->exportingFigure;
  const std::int64_t e = exporting ? 0 : 1;
  if (!(-e * aN <= pixel_i && pixel_i <= (1 + e) * aN)) return;
  const char* suffix = dominant ? " dominant" : "";
  SVGGroup line(chunk);
  line.addAttribute("id", ids_i[0]).addTranslate(0, 0).write();
  if (isVertical()) {
    const std::int64_t x = a0 + pixel_i;
    chunk << "<polyline class=\"cursor-line" << suffix << "\" points=\"" << x << ',' << c0 << ',' << x << ',' << c0 + cN
          << "\"/>\n";
  } else {
    const std::int64_t y = a0 + aN - pixel_i;
    chunk << "<polyline class=\"cursor-line" << suffix << "\" points=\"" << c0 << ',' << y << ',' << c0 + cN << ',' << y
          << "\"/>\n";
  }
}

SVGCursorBase::LabelBox SVGCursorBase::handleAt(const PlotSpan& span, std::int64_t across) const {
  const std::int64_t a0 = span.alongOffset, aN = span.alongLength;
  const std::int64_t c0 = span.acrossOffset;
  if (isVertical()) return {a0 + clampedPixel_i - 15, c0 + across, 31, 31};
  return {c0 + across, a0 + aN - clampedPixel_i - 15, 31, 31};
}

std::int64_t SVGCursorBase::handleAcross(const PlotSpan& span, const LabelBox& label) {
  const auto partner = partner_i.lock();
  const bool paired = partner && partner->labelShown_i;
  handleAgainst_i = paired ? partner->handleBox_i : LabelBox{0, 0, 0, 0};
  // Under the legend or a read-out a handle cannot be taken, nor on another
  // handle; its own read-out beside it stays readable.
  std::vector<LabelBox> covering = handleObstacles_i ? handleObstacles_i() : std::vector<LabelBox>{};
  if (paired) covering.insert(covering.end(), {handleAgainst_i, partner->drawnLabel_i});
  covering.push_back(label);
  const auto covers = [&covering](const LabelBox& a) {
    const LabelBox around = a.grown(1);
    return std::any_of(covering.begin(), covering.end(),
                       [&around](const LabelBox& other) { return around.overlaps(other); });
  };
  if (!covers(handleAt(span, labelOffset_i))) return labelOffset_i;
  // Beside the own read-out, before or after it (it keeps a box off the
  // first one's and clear of the legend), else a handle and a gap before
  // or after the first cursor's handle.
  const std::int64_t before = isVertical() ? label.y - span.acrossOffset : label.x - span.acrossOffset - 33;
  const std::int64_t after = isVertical() ? label.y + label.height - span.acrossOffset + 2
                                          : label.x + label.width - span.acrossOffset + 2;
  std::vector<std::int64_t> places = {before, after};
  if (paired) places.insert(places.end(), {partner->handleAcross_i - 35, partner->handleAcross_i + 35});
  const std::int64_t last = span.acrossLength - 16;
  for (const std::int64_t across : places) {
    if (across >= -15 && across <= last && !covers(handleAt(span, across))) return across;
  }
  // Else the free place nearest to the read-out's offset, in steps of a few
  // pixels along the line.
  constexpr std::int64_t kStep = 4;
  for (std::int64_t distance = kStep; distance <= span.acrossLength + 16; distance += kStep) {
    for (const std::int64_t across : {labelOffset_i - distance, labelOffset_i + distance}) {
      if (across >= -15 && across <= last && !covers(handleAt(span, across))) return across;
    }
  }
  return labelOffset_i;
}

void SVGCursorBase::writeHandle(ResponseChunk& chunk, const std::string& id, bool dominant) const {
  std::string panList = ids_i[1] + "," + ids_i[2] + "," + ids_i[0];
  if (dominant) panList += "," + followerIds_i[1] + "," + followerIds_i[0];
  const EventHandlerPan handler(eventHandler_i, kCursorEvents, panList);
  const LabelBox& area = handleBox_i;
  // The drag box lies inside the event area, a margin all round.
  chunk << "<rect class=\"dragbox\" id=\"" << id << (isVertical() ? "vbox" : "hbox") << "\" x=\"" << area.x + 5
        << "\" y=\"" << area.y + 5 << "\" width=\"20\" height=\"20\" />\n";
  chunk << "<rect class=\"receiveevents eventsonly livepan\" id=\"" << id << (isVertical() ? "v" : "h") << "\" x=\""
        << area.x << "\" y=\"" << area.y << "\" width=\"31\" height=\"31\"" << handler << " />\n";
}

void SVGCursorBase::writeLabel(ResponseChunk& chunk, const LabelBox& box, const std::string& id,
                               const std::string lines[2], std::size_t count) const {
  chunk << "<rect class=\"svg-innerBg label-bg\" x=\"" << static_cast<std::int32_t>(box.x) << "\" y=\""
        << static_cast<std::int32_t>(box.y) << "\" width=\"" << box.width << "\" height=\"" << box.height << "\" />\n";
  const std::int64_t tx = box.x + 3, ty = box.y + 13;
  for (std::size_t k = 0; k < count; ++k) {
    const auto y = static_cast<std::int32_t>(ty + 16 * static_cast<std::int64_t>(k));
    if (isVertical()) {
      chunk << "      <text class=\"label\" id=\"" << id << "vt" << k << "\" x=\"" << static_cast<std::int32_t>(tx)
            << "\" y=\"" << y << "\" text-anchor=\"start\" font-size=\"10pt\">" << escapeXmlTextKeepReferences(lines[k])
            << "</text>\n";
    } else {
      chunk << "<text class=\"label\" id=\"" << id << "ht" << k << "\" x=\"" << static_cast<std::int32_t>(tx)
            << "\" y=\"" << y << "\" text-anchor=\"start\" font-size=\"10pt\" >"
            << escapeXmlTextKeepReferences(lines[k]) << "</text>\n";
    }
  }
}

void SVGCursorBase::saveSettings(boost::property_tree::ptree& tree) {
  tree.put((isVertical() ? "vcursor" : "hcursor") + std::to_string(index_i), valueParam_i->get());
}

void SVGCursorBase::loadSettings(const boost::property_tree::ptree& tree, int) {
  // A value of the wrong type counts as missing.
  const auto value = tree.get_optional<double>((isVertical() ? "vcursor" : "hcursor") + std::to_string(index_i));
  if (value) valueParam_i->setIfChanged(*value);
}

SVGVCursor::SVGVCursor(const std::string& id, const std::string& typeWord, const std::string& parentId,
                       SessionContext* context, EventHandlerPan* panHandler, const Limit* xLimit, const Limit* yLimit,
                       std::uint64_t index, const std::weak_ptr<SVGCursorBase>& partner)
    : SVGCursorBase(id, typeWord, parentId, context, panHandler, partner) {
  xLimit_i = xLimit;
  yLimit_i = yLimit;
  index_i = index;
  initIds("x", true, true);
}

void SVGVCursor::followPartner(std::int64_t dx, std::int64_t, bool live) {
  if (partner_i.expired() || dx == 0) return;
  if (mode_i == 2) {
    dragDx_i = dx;
    dragDy_i = 0;
  }
  liveDrag_i = live;
  invalidate();
}

void SVGVCursor::updateMathPaths(const std::string& base) {
  subscribe<SVGCursorBase>(valueParam_i, base + "/vert/" + std::to_string(index_i), &SVGCursorBase::onChangeValue);
  if (!partner_i.expired()) subscribe(deltaParam_i, base + "/vert/delta", LocalCallback());
}

SVGHCursor::SVGHCursor(const std::string& id, const std::string& typeWord, const std::string& parentId,
                       SessionContext* context, EventHandlerPan* panHandler, const Limit* xLimit, const Limit* yLimit,
                       std::uint64_t index, const std::weak_ptr<SVGCursorBase>& partner)
    : SVGCursorBase(id, typeWord, parentId, context, panHandler, partner) {
  xLimit_i = xLimit;
  yLimit_i = yLimit;
  index_i = index;
  ratioParam_i = std::make_shared<LocalParameterDouble>(context, 0.0);
  initIds("y", true, false);
}

void SVGHCursor::followPartner(std::int64_t, std::int64_t dy, bool live) {
  if (partner_i.expired() || dy == 0) return;
  if (mode_i == 2) {
    dragDx_i = 0;
    dragDy_i = dy;
  }
  liveDrag_i = live;
  invalidate();
}

void SVGHCursor::updateMathPaths(const std::string& base) {
  subscribe<SVGCursorBase>(valueParam_i, base + "/horiz/" + std::to_string(index_i), &SVGCursorBase::onChangeValue);
  // The pair's values belong to its second cursor alone.
  if (partner_i.expired()) return;
  subscribe(deltaParam_i, base + "/horiz/delta", LocalCallback());
  subscribe(ratioParam_i, base + "/horiz/ratio", LocalCallback());
}

}  // namespace impl
}  // namespace norvex
