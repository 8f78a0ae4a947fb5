// What a plot does with the user's view: wheel, gesture, rectangle and
// double-click zooms, drags on the plot area, its axes, cursors and label,
// range changes passed on to groups, waves, cursors and axes, the layout on
// resize, the buttons and the frame of its write.

#include "SVGLayout.hpp"
#include "SVGPlotBase.hpp"
#include "SessionContext.hpp"
#include "VQAPIException.hpp"
#include "detail/SVGMarker.hpp"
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
  axisButtons_i.manualScaling(xLimit_i, kScalingX);
}

void SVGPlotBase::zoomWheelY(double delta, double y) {
  requireFinite(delta, "zoom");
  requireFinite(y, "position");
  const auto bottom = static_cast<double>(yLimit_i.screenOffset() + yLimit_i.screenLength());
  yLimit_i.zoom(std::pow(2.0, delta / 10.0), bottom - y);
  axisButtons_i.manualScaling(yLimit_i, kScalingY);
}

void SVGPlotBase::onGesture(double scale, double) {
  requireFinite(scale, "zoom");
  xLimit_i.zoom(scale);
  axisButtons_i.manualScaling(xLimit_i, kScalingX);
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
  parameter(horizontal ? kScalingX : kScalingY)->setIfChanged(limit.scaling());
  parameter(horizontal ? kMappingX : kMappingY)->setIfChanged(limit.mapping());
  groups_i.followRange(limit, horizontal);
  invalidateCursors();
  // The markers over the event area stand at values of the ranges as the
  // cursors do; those drawn with a wave are drawn anew with it.
  for (const auto& child : clipGroup_i->children()) {
    if (dynamic_cast<const detail::SVGMarkerBase*>(child.get()) != nullptr) child->invalidate();
  }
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

void SVGPlotBase::createControls() { axisButtons_i.addXButtons(); }

void SVGPlotBase::createControlsY() { axisButtons_i.addYButtons(); }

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
