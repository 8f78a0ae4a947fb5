// What a plot does with the user's view: wheel, gesture, rectangle and
// double-click zooms, drags on the plot area, its axes, cursors and label,
// range changes passed on to groups, waves, cursors and axes, the layout on
// resize, the buttons and the frame of its write.

#include "SVGLayout.hpp"
#include "SVGPlotBase.hpp"
#include "SessionContext.hpp"
#include "VQAPIException.hpp"
#include "detail/SVGPlotBox.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace norvex {
namespace {

// Refuses what would make a range or a gesture meaningless.
void requireFinite(double value, const char* what) {
  if (!std::isfinite(value)) VQ_THROW(VQAPIException(std::string("Illegal ") + what + " value."));
}

}  // namespace

// ---- View operations

void SVGPlotBase::zoomWheelX(double delta, double x) {
  requireFinite(delta, "zoom");
  requireFinite(x, "position");
  xLimit_i.zoom(std::pow(2.0, delta / 10.0), x - static_cast<double>(xLimit_i.screenOffset()));
  manualScaling(xLimit_i, kScalingX);
}

void SVGPlotBase::zoomWheelY(double delta, double y) {
  requireFinite(delta, "zoom");
  requireFinite(y, "position");
  const auto bottom = static_cast<double>(yLimit_i.screenOffset() + yLimit_i.screenLength());
  yLimit_i.zoom(std::pow(2.0, delta / 10.0), bottom - y);
  manualScaling(yLimit_i, kScalingY);
}

void SVGPlotBase::onGesture(double scale, double) {
  requireFinite(scale, "zoom");
  xLimit_i.zoom(scale);
  manualScaling(xLimit_i, kScalingX);
}

void SVGPlotBase::onZoom(const std::string& action, std::int64_t a, std::int64_t b) {
  // Pixels from the browser may be anything a 64-bit number holds: the
  // arithmetic runs in doubles, and an absolute position saturates.
  const auto left = static_cast<double>(xLimit_i.screenOffset());
  const auto bottom = static_cast<double>(yLimit_i.screenOffset() + yLimit_i.screenLength());
  const auto pixel = [](double value) { return static_cast<std::int64_t>(std::max(-9.0e18, std::min(9.0e18, value))); };
  if (action == "zoomx") {
    autoRangeX();
    setScalingX(SCALING_MANUAL);
  } else if (action == "zoomy") {
    autoRangeY();
    setScalingY(SCALING_MANUAL);
  } else if (action == "zoomrectx") {
    if (b <= 1) return;
    xLimit_i.zoomRect(double(a) - left, double(a) - left + double(b));
    setScalingX(SCALING_MANUAL);
  } else if (action == "zoomrecty") {
    if (b <= 1) return;
    const double y0 = bottom - double(a);
    yLimit_i.zoomRect(y0 - double(b), y0);
    setScalingY(SCALING_MANUAL);
  } else if (action == "absolutex") {
    xLimit_i.setAbsolutePosition(pixel(double(a) - left));
    setScalingX(SCALING_MANUAL);
  } else if (action == "absolutey") {
    yLimit_i.setAbsolutePosition(pixel(bottom - double(b)));
    setScalingY(SCALING_MANUAL);
  } else if (action == "doubleclick") {
    setScalingX(SCALING_AUTO);
    setScalingY(SCALING_FOLLOW);
  }
}

void SVGPlotBase::onResize(std::int64_t previousWidth, std::int64_t previousHeight) {
  // Raster buffers grow with width times height: a plot keeps a sane size
  // whatever the layout asks.
  width_i = std::max<std::int64_t>(0, std::min(width_i, svgLayout::maxPlotEdge()));
  height_i = std::max<std::int64_t>(0, std::min(height_i, svgLayout::maxPlotEdge()));
  HTMLObjectBase::onResize(previousWidth, previousHeight);
  xLimit_i.setScreenOffset(svgLayout::plotLeft());
  xLimit_i.setScreenLength(std::max(width_i - svgLayout::plotLeft() - svgLayout::plotRightMargin(), minWidth()));
  yLimit_i.setScreenOffset(svgLayout::plotTop());
  yLimit_i.setScreenLength(
      std::max(height_i - svgLayout::xAxisSpace() - svgLayout::plotTop() - svgLayout::xAxisLabelHeight(), minHeight()));
  invalidate();
}

bool SVGPlotBase::refreshAsPlot() {
  invalidate();
  applySelectedGroup();
  return true;
}

// ---- Range changes and pan

void SVGPlotBase::onHLimitChange(const std::string&) { onLimitChange(true); }
void SVGPlotBase::onVLimitChange(const std::string&) { onLimitChange(false); }

void SVGPlotBase::onLimitChange(bool horizontal) {
  Limit& limit = horizontal ? xLimit_i : yLimit_i;
  params_i[horizontal ? kScalingX : kScalingY]->setIfChanged(limit.scaling());
  params_i[horizontal ? kMappingX : kMappingY]->setIfChanged(limit.mapping());
  if (signalGroups_i) {
    const std::int32_t ownAxis = horizontal ? 1 : 0;
    if (groupAxis_i == ownAxis) {
      for (auto& group : *signalGroups_i) {
        if (group.selected_i) {
          group.limit_i.updateScopeFrom(limit);
        } else {
          group.limit_i.updateScreenFrom(limit);
        }
      }
    }
    const SignalGroup* selected = nullptr;
    for (const auto& group : *signalGroups_i) {
      if (group.selected_i) {
        selected = &group;
        break;
      }
    }
    const std::int32_t wholeAxis = horizontal ? 0 : 1;
    for (const auto& wave : waves_i) {
      const bool whole = groupAxis_i == wholeAxis ||
                         (selected != nullptr && selected->signals_i.count(wave->pair()) > 0);
      if (horizontal) {
        wave->onHLimitChanged(limit, whole);
      } else {
        wave->onVLimitChanged(limit, whole);
      }
      wave->updateTransform();
    }
  }
  invalidateCursors();
  if (horizontal) {
    refreshHorizontal();
  } else {
    refreshVertical();
  }
}

void SVGPlotBase::invalidateCursors() {
  hCursor0_i->invalidate();
  hCursor1_i->invalidate();
  vCursor0_i->invalidate();
  vCursor1_i->invalidate();
}

namespace {
bool endsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}
}  // namespace

void SVGPlotBase::onPan(std::int64_t dx, std::int64_t dy, const std::string& elementId, double, bool live) {
  if (dx == 0 && dy == 0) return;
  if (endsWith(elementId, "gpanx")) {
    xLimit_i.panGlobalPixels(dx);
    setScalingX(SCALING_MANUAL);
    invalidate();
    return;
  }
  if (endsWith(elementId, "gpany")) {
    yLimit_i.panGlobalPixels(-dy);
    setScalingY(SCALING_MANUAL);
    invalidate();
    return;
  }
  const struct {
    const char* suffix;
    impl::SVGCursorBase* dragged;
    impl::SVGCursorBase* partner;
  } handles[] = {{"c0yhx", hCursor0_i.get(), hCursor1_i.get()},
                 {"c1yhx", hCursor1_i.get(), hCursor0_i.get()},
                 {"c0xhx", vCursor0_i.get(), vCursor1_i.get()},
                 {"c1xhx", vCursor1_i.get(), vCursor0_i.get()},
                 // The handle rectangles the cursors write: the page
                 // reports a drag by the element the pointer took.
                 {"c0yh", hCursor0_i.get(), hCursor1_i.get()},
                 {"c1yh", hCursor1_i.get(), hCursor0_i.get()},
                 {"c0xv", vCursor0_i.get(), vCursor1_i.get()},
                 {"c1xv", vCursor1_i.get(), vCursor0_i.get()}};
  for (const auto& handle : handles) {
    if (!endsWith(elementId, handle.suffix)) continue;
    handle.dragged->dragTo(dx, dy, live);
    handle.partner->followPartner(dx, dy, live);
    return;
  }
  // The legend's group, or the box the pointer takes.
  if (endsWith(elementId, "l0pan") || endsWith(elementId, "l0h")) {
    axisLabel_i->moveBy(dx, dy);
    // The read-outs find their places clear of the legend again.
    invalidateCursors();
    return;
  }
  xLimit_i.panPixels(dx);
  setScalingX(SCALING_MANUAL);
  yLimit_i.panPixels(-dy);
  setScalingY(SCALING_MANUAL);
  invalidate();
}

// ---- Buttons and frame

struct SVGPlotBase::ButtonRow {
  enum class Kind { Push, Script, Spacer, States };
  const char* suffix;
  Kind kind;
  const char* action;
  SVGPlotBase::AxisParameter parameter;
};

namespace {

using ButtonRow = SVGPlotBase::ButtonRow;
using ButtonKind = ButtonRow::Kind;

const ButtonRow kXButtons[] = {
    {"xb0", ButtonKind::Push, "zoomin", SVGPlotBase::kZoomInX},
    {"xb1", ButtonKind::Push, "zoomout", SVGPlotBase::kZoomOutX},
    {"xd0", ButtonKind::Spacer, "", SVGPlotBase::kAxisParameterCount},
    {"xb3", ButtonKind::States, "mapping", SVGPlotBase::kMappingX},
    {"xb4", ButtonKind::States, "scaling", SVGPlotBase::kScalingX},
    {"xd2", ButtonKind::Spacer, "", SVGPlotBase::kAxisParameterCount},
    {"xb5", ButtonKind::States, "cursormode", SVGPlotBase::kCursorModeX},
    {"xd3", ButtonKind::Spacer, "", SVGPlotBase::kAxisParameterCount},
    {"xb6", ButtonKind::Script, "savefigure", SVGPlotBase::kAxisParameterCount},
    {"xb7", ButtonKind::Script, "savedata", SVGPlotBase::kAxisParameterCount},
};

const ButtonRow kYButtons[] = {
    {"yb0", ButtonKind::Push, "zoomin", SVGPlotBase::kZoomInY},
    {"yb1", ButtonKind::Push, "zoomout", SVGPlotBase::kZoomOutY},
    {"yd0", ButtonKind::Spacer, "", SVGPlotBase::kAxisParameterCount},
    {"yb2", ButtonKind::Push, "auto", SVGPlotBase::kAutoY},
    {"yd1", ButtonKind::Spacer, "", SVGPlotBase::kAxisParameterCount},
    {"yb4", ButtonKind::States, "mapping", SVGPlotBase::kMappingY},
    {"yb5", ButtonKind::States, "scaling", SVGPlotBase::kScalingY},
    {"yd2", ButtonKind::Spacer, "", SVGPlotBase::kAxisParameterCount},
    {"yb6", ButtonKind::States, "cursormode", SVGPlotBase::kCursorModeY},
};

}  // namespace

void SVGPlotBase::addButtons(const ButtonRow* rows, std::size_t count, const char* axis,
                             std::vector<std::shared_ptr<detail::SVGButtonBase>>& list) {
  const std::int64_t size = svgLayout::plotMargin();
  for (std::size_t i = 0; i < count; ++i) {
    const ButtonRow& row = rows[i];
    const std::string id = id_i + row.suffix;
    std::shared_ptr<detail::SVGButtonBase> button;
    switch (row.kind) {
      case ButtonKind::Push:
        button = std::make_shared<detail::SVGPushButton>(id, "int", id_i, context_i, size, row.action,
                                                         paramPaths_i[row.parameter]);
        break;
      case ButtonKind::Script:
        button = std::make_shared<detail::SVGPushButtonJS>(id, "int", id_i, context_i, size, row.action);
        break;
      case ButtonKind::Spacer:
        button = std::make_shared<detail::SVGDummyButton>(id, "int", id_i, context_i, size);
        break;
      case ButtonKind::States:
        button = std::make_shared<detail::SVGMutiStateButton>(id, "int", id_i, context_i, size,
                                                              buttonStates(row.parameter), row.action, axis,
                                                              paramPaths_i[row.parameter]);
        break;
    }
    list.push_back(button);
    addChild(button);
  }
}

void SVGPlotBase::createControls() { addButtons(kXButtons, std::size(kXButtons), "x", xButtons_i); }

void SVGPlotBase::createControlsY() { addButtons(kYButtons, std::size(kYButtons), "y", yButtons_i); }

void SVGPlotBase::writeButtons(std::ostream& out) {
  std::int64_t x = xLimit_i.screenOffset();
  const std::int64_t xEnd = xLimit_i.screenOffset() + xLimit_i.screenLength() - 100;
  const std::int64_t xRow = svgLayout::xAxisLabelHeight() + yLimit_i.screenOffset() + yLimit_i.screenLength();
  for (const auto& button : xButtons_i) {
    button->draw(out, x, xRow);
    x += button->size() + buttonGap_i;
    if (x >= xEnd) break;
  }
  std::int64_t y = yLimit_i.screenOffset() + yLimit_i.screenLength();
  bool first = true;
  for (const auto& button : yButtons_i) {
    y -= button->size() + (first ? 0 : buttonGap_i);
    first = false;
    if (y <= yLimit_i.screenOffset()) break;
    button->draw(out, 1, y);
  }
}

void SVGPlotBase::writeBackground(ResponseChunk& chunk, ResponseBuilder& builder) {
  writeLayers(chunk, builder, nullptr);
}

void SVGPlotBase::writeLayers(ResponseChunk& chunk, ResponseBuilder& builder, detail::SVGPlotBox* frame) {
  // The grid follows the session's preference, which the page root keeps;
  // a change of it rewrites the whole page.
  renderFlags_i.gridVisible = context_i->display_i.gridShown;
  // The canvas of raster waves lies behind the drawing when the reply may
  // carry binary blocks; the inner background is then the canvas's.
  const char* const inner = builder.binaryAllowed() ? "svg-noInnerBg" : "svg-innerBg";
  chunk << "<rect class=\"" << inner << "\" x=\"" << xLimit_i.screenOffset() << "\" y=\"" << yLimit_i.screenOffset()
        << "\" width=\"" << xLimit_i.screenLength() << "\" height=\"" << yLimit_i.screenLength() << "\" />\n";
  // The children in their order, the traces' group between those below and
  // those over it.
  for (const auto& child : children_i) {
    if (child == traceGroup_i) {
      if (frame != nullptr) frame->nextLayer("svg-layer svg-traces", false);
      child->writeUpdate(chunk, builder);
      if (frame != nullptr) frame->nextLayer("svg-layer svg-over", true);
      continue;
    }
    child->writeUpdate(chunk, builder);
  }
  chunk << "<rect class=\"svg-border\" x=\"" << xLimit_i.screenOffset() << "\" y=\"" << yLimit_i.screenOffset()
        << "\" width=\"" << xLimit_i.screenLength() << "\" height=\"" << yLimit_i.screenLength() << "\" />\n";
}

void SVGPlotBase::writeFramed(ResponseBuilder& builder, bool visibility) {
  ResponseChunk& chunk = builder.createResponseChunk();
  {
    detail::SVGPlotBox frame(chunk, id_i, width_i, height_i, xLimit_i, yLimit_i, builder.binaryAllowed());
    writeLayers(chunk, builder, &frame);
    writeButtons(chunk);
  }
  if (!visibility) return;
  hideProperty_i.setChanged();
  hideProperty_i.writeIfChanged(chunk);
}

}  // namespace norvex
