/*
 * Draws marker bars over a plot: vertical ones for a range on the x axis, horizontal ones for a
 * level with a band around it. Values go through the axis mapping and pixelOf to become whole
 * pixels, and renderBar adds the screen offsets and replaces the bar's whole group. The bind
 * methods tie a bar's numbers to paths and register for their changes. During a drag, onPan keeps
 * the starting level and the pixels moved, from which renderBar then places the bar.
 */
#include "detail/SVGMarker.hpp"

#include "Escape.hpp"
#include "SVGGroup.hpp"
#include "VQAPIException.hpp"

#include <cmath>
#include <sstream>

namespace norvex {
namespace detail {

namespace {

// Half the height of a level line's grip, in pixels.
constexpr double kGripHalf = 6;

}  // namespace

double applyMapping(std::int32_t mapping, double value, double smallestPositive, bool power) {
  switch (mapping) {
    case 0: return value;
    // Zero and negative values have no logarithm, so they are first raised to the smallest
    // positive one. For 100, mapping 1 gives 2, and mapping 2 gives 40, or 20 with power set.
    case 1: return std::log10(std::max(value, smallestPositive));
    case 2: return (power ? 10.0 : 20.0) * std::log10(std::max(value, smallestPositive));
    default: VQ_THROW(VQAPIException("Illegal mapping value."));
  }
}

SVGMarkerBase::SVGMarkerBase(const std::string& id, const std::string& typeWord, const std::string& parentId,
                             SessionContext* context, impl::EventHandlerPan* panHandler, const Limit* horizontal)
    : SVGObject(id, typeWord, parentId, context, panHandler), horizontal_i(horizontal) {
  position_i = 2250;
}

void SVGMarkerBase::bindInt(std::shared_ptr<LocalParameterInt>& member, const std::string& path, std::int64_t value) {
  // The parameter has to exist with its starting value before subscribe gets it; the other two
  // bind methods keep the same order.
  member = std::make_shared<LocalParameterInt>(context_i, value);
  subscribe<HTMLObjectBase>(member, path, &HTMLObjectBase::onPathChanged);
}

void SVGMarkerBase::bindDouble(std::shared_ptr<LocalParameterDouble>& member, const std::string& path,
                               std::int64_t value) {
  member = std::make_shared<LocalParameterDouble>(context_i, static_cast<double>(value));
  subscribe<HTMLObjectBase>(member, path, &HTMLObjectBase::onPathChanged);
}

void SVGMarkerBase::bindBool(std::shared_ptr<LocalParameterBool>& member, const std::string& path, std::int64_t value) {
  member = std::make_shared<LocalParameterBool>(context_i, value != 0);
  subscribe<HTMLObjectBase>(member, path, &HTMLObjectBase::onPathChanged);
}

std::int64_t SVGMarkerBase::pixelOf(const Limit& limit, double value) {
  const double span = limit.secureMappedRange();
  const double start = limit.secureMappedStart();
  const double mapped = applyMapping(limit.mapping(), value, limit.smallestPositive(), limit.power());
  // Adding 0.5 before floor rounds halves up: value 1 on a linear axis from 0 with span 8 and
  // length 100 gives 12.5 and so 13. The result counts from the axis begin, without the screen
  // offset.
  const double pixel = std::floor((mapped - start) * static_cast<double>(limit.screenLength()) / span + 0.5);
  // An empty span or a value beyond any screen stays a safe integer.
  if (!std::isfinite(pixel)) return 0;
  return static_cast<std::int64_t>(std::max(-1e15, std::min(1e15, pixel)));
}

SVGMarkerVerticalBar::SVGMarkerVerticalBar(const std::string& id, const std::string& typeWord,
                                           const std::string& parentId, SessionContext* context,
                                           impl::EventHandlerPan* panHandler, const Limit* horizontal,
                                           const Limit* vertical, const std::string& label, std::int64_t labelOffset)
    : SVGMarkerBase(id, typeWord, parentId, context, panHandler, horizontal),
      vertical_i(vertical),
      label_i(label),
      labelOffset_i(labelOffset) {
  // Must stay the same id that renderBar writes on its group.
  panIds_i.push_back(id + "gx");
}

void SVGMarkerVerticalBar::renderBar(ResponseChunk& chunk) const {
  const Limit& h = *horizontal_i;
  const Limit& v = *vertical_i;
  const auto at = [&h](double value) { return h.screenOffset() + pixelOf(h, value); };
  const std::int64_t x1 = at(start_i), x4 = at(end_i);
  std::int64_t x2 = at(start_i + edgeWidth_i), x3 = at(end_i - edgeWidth_i);
  // Edges wider than half the bar would cross. With x1 = 100, x4 = 110 and edges of 8 pixels, x2 =
  // 108 and x3 = 102 both become 105, which leaves two light halves and an empty core.
  if (x3 < x2) x2 = x3 = (x1 + x4) / 2;

  SVGData data(chunk, id_i, "replace", false);
  SVGGroup group(chunk);
  group.addAttribute("id", id_i + "gx").write();
  // The group is already written at this point, so hiding a bar replaces its drawing with an empty
  // group under the same id.
  if (!visible_i) return;
  const auto top = static_cast<double>(v.screenOffset());
  const auto bottom = static_cast<double>(v.screenOffset() + v.screenLength());
  const struct {
    std::int64_t from, to;
    const char* cls;
  } strips[] = {{x1, x2, "hl-bar-light"}, {x2, x3, "hl-bar"}, {x3, x4, "hl-bar-light"}};
  for (const auto& strip : strips) {
    SVGRect rect(chunk, static_cast<double>(strip.from), top, static_cast<double>(strip.to), bottom);
    rect.addAttribute("class", strip.cls).write();
  }
  if (label_i.empty()) return;
  SVGElementBase text("text", false, chunk);
  text.addAttribute("x", std::to_string(x2 + 5))
      .addAttribute("y", std::to_string(v.screenOffset() + 20 + labelOffset_i))
      .write();
  chunk << escapeXmlTextKeepReferences(label_i);
}

SVGMarkerHorizontalBar::SVGMarkerHorizontalBar(const std::string& id, const std::string& typeWord,
                                               const std::string& parentId, SessionContext* context,
                                               impl::EventHandlerPan* panHandler, const Limit* horizontal,
                                               const Limit* vertical, bool bounded)
    : SVGMarkerBase(id, typeWord, parentId, context, panHandler, horizontal), vertical_i(vertical), bounded_i(bounded) {
  if (bounded_i) panIds_i.push_back(id + "gy");
}

void SVGMarkerHorizontalBar::renderBar(ResponseChunk& chunk) const {
  const Limit& h = *horizontal_i;
  const Limit& v = *vertical_i;
  // Rows count down from the top, levels up from the bottom: offset 10, length 200 and a level 50
  // pixels up give row 160.
  const auto at = [&v](double value) {
    return static_cast<double>(v.screenOffset() + v.screenLength() - pixelOf(v, value));
  };
  // While the user drags it, the bar is drawn where the pointer has taken
  // it: a rewrite of the plot meanwhile (new data, a level set elsewhere)
  // then neither drops the bar nor throws it back, and the drawing at the
  // drag's end, at the level the bar's parameter holds, finds it.
  const double moved = dragging_i ? at(dragStartLevel_i) + static_cast<double>(dragPixels_i) - at(level_i) : 0.0;
  // If the drag began at row 160, the pointer moved 12 and the level now lies at row 165, moved is
  // 7 and the line is drawn at 172 = 160 + 12. The band's edges shift by the same amount and keep
  // their distance.
  const double yLevel = at(level_i) + moved, yLower = at(lower_i) + moved, yUpper = at(upper_i) + moved;
  const auto length = static_cast<double>(h.screenLength());
  // An unbounded bar runs one plot length past either side: offset 50 and length 300 give -250 to
  // 650.
  const double xs = static_cast<double>(h.screenOffset()) - (bounded_i ? 0.0 : length);
  const double xe = static_cast<double>(h.screenOffset()) + (bounded_i ? length : 2 * length);

  SVGData data(chunk, id_i, "replace", false);
  SVGGroup group(chunk);
  group.addAttribute("id", id_i + "gy").write();
  if (!visible_i) return;
  {
    // This invisible line, 20 pixels thick, takes the pointer, so the bar can be caught up to 10
    // pixels away from its level.
    SVGLine handle(chunk, xs, yLevel, xe, yLevel);
    handle.addAttribute("class", "dragbox receiveevents livepan hl-region")
        .addAttribute("id", id_i + "ly")
        .addAttribute("stroke-width", "20")
        .addAttribute("opacity", "0");
    chunk << impl::EventHandlerPan(id_i, impl::kEventsPan, id_i + "gy");
    handle.write();
  }
  SVGRect band(chunk, xs, yLower, xe, yUpper);
  band.addAttribute("class", "hl-bar").write();
  {
    SVGLine line(chunk, xs, yLevel, xe, yLevel);
    line.addAttribute("class", lineClass_i).write();
  }
  if (gripClass_i.empty()) return;
  // A tab on the plot's right edge pointing at the line, over the handle.
  std::ostringstream grip;
  // With xe = 350 and yLevel = 100 the corners are at rows 94, 100 and 106, the tip 12 pixels
  // inside at 338.
  grip << "M" << xe << " " << yLevel - kGripHalf << "L" << xe - 2 * kGripHalf << " " << yLevel << "L" << xe << " "
       << yLevel + kGripHalf << "Z";
  SVGElementBase tab("path", true, chunk);
  tab.addAttribute("class", gripClass_i).addAttribute("d", grip.str()).write();
}

void SVGMarkerHorizontalBar::onPan(std::int64_t, std::int64_t dy, const std::string&, double, bool live) {
  // dragging_i is still false on a drag's first call, so the starting level is kept once and later
  // calls measure from it.
  if (!dragging_i) {
    dragStartLevel_i = level_i;
    beginDrag();
  }
  dragging_i = live;
  dragPixels_i = dy;
  if (dy != 0 && vertical_i->screenLength() > 0) {
    // Moving down lowers the level, hence the minus: for a range of 10 over 200 pixels, dy = 20
    // takes off 1. dy counts from the drag's start, not from the last call.
    dragTo(dragStartLevel_i -
           static_cast<double>(dy) * vertical_i->secureMappedRange() / static_cast<double>(vertical_i->screenLength()));
  }
  // The drag's offset no longer applies, so the bar has to be drawn again at the level its
  // parameter holds.
  if (!live) invalidate();
}

}  // namespace detail
}  // namespace norvex
