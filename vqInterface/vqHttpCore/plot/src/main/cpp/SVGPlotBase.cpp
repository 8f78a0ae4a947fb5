#include "SVGPlotBase.hpp"

#include "Pather.hpp"
#include "detail/SVGPlotBox.hpp"
#include "SVGLayout.hpp"
#include "SessionContext.hpp"
#include "VQAPIException.hpp"
#include "VQLogger.hpp"

#include <algorithm>
#include <cmath>

namespace norvex {
namespace {

struct AxisParameterRow {
  const char* pathTemplate;
  std::int64_t initial;
  void (SVGPlotBase::*handler)(const std::string&);
};

const char* const kCursorTemplate = "/local/$plot$/cursor";

// Refuses what would make a range or a gesture meaningless.
void requireFinite(double value, const char* what) {
  if (!std::isfinite(value)) VQ_THROW(VQAPIException(std::string("Illegal ") + what + " value."));
}

}  // namespace

SVGPlotBase::SVGPlotBase(const std::string& kindName, const std::string& id, const std::string& typeWord,
                         const std::string& parentId, SVGPlotFigure* figure, SessionContext* context)
    : SVGObject(id, typeWord, parentId, context, &plotPanHandler_i),
      needGroupsUpdate_i(std::make_shared<LocalParameterInt>(context, 0)),
      selectedSignal_i(std::make_shared<LocalParameterString>(context, "")),
      histogramEnable_i(std::make_shared<LocalParameterBool>(context, false)),
      figure_i(figure),
      plotPanHandler_i(id, impl::kEventsPan, "!global"),
      hideProperty_i(id, "attribute", false),
      kindName_i(kindName),
      buttonGap_i(svgLayout::buttonGap()) {
  position_i = 2000;
  for (std::size_t i = 0; i < kAxisParameterCount; ++i) {
    params_i[i] = std::make_shared<LocalParameterInt>(context, i == kCursorModeX || i == kCursorModeY ? 1 : 0);
  }
  xAxis_i = std::make_shared<impl::SVGHAxisImpl>(id + "ha0", "svg", id, context, &plotPanHandler_i, &xLimit_i,
                                                 &height_i, &renderFlags_i);
  yAxis_i = std::make_shared<impl::SVGVAxisImpl>(id + "va0", "svg", id, context, &plotPanHandler_i, &yLimit_i,
                                                 &width_i, &renderFlags_i);
  axisLabel_i = std::make_shared<SVGAxisLabel>(id + "l0", "svg", id, context, &plotPanHandler_i, 180, 40);
  shortcuts_i = std::make_shared<SVGShortcuts>(id + "s0", "svg", id, context, &plotPanHandler_i, &xLimit_i,
                                               &yLimit_i);
  clipGroup_i = std::make_shared<SVGClippedGroupByLimits>(id + "clip", typeWord, id, context, &plotPanHandler_i,
                                                          &xLimit_i, &yLimit_i);
  globalPanHandler_i = std::make_shared<SVGGlobalPanHandler>(id + "pan", typeWord, id, context, &plotPanHandler_i,
                                                             &xLimit_i, &yLimit_i);
  pngRenderer_i = std::make_shared<PNGRenderer>(id + "png", typeWord, id, context, &plotPanHandler_i);
  axisLabel_i->init();

  const Pather pather("plot", id);
  static const char* const kTemplates[kAxisParameterCount] = {
      "/local/$plot$/zoominx", "/local/$plot$/homex",    "/local/$plot$/zoomoutx", "/local/$plot$/scalingx",
      "/local/$plot$/mappingx", "/local/$plot$/autoy",   "/local/$plot$/zoominy",  "/local/$plot$/homey",
      "/local/$plot$/zoomouty", "/local/$plot$/scalingy", "/local/$plot$/mappingy", "/local/$plot$/cursormodex",
      "/local/$plot$/cursormodey"};
  for (std::size_t i = 0; i < kAxisParameterCount; ++i) paramPaths_i[i] = pather.str(kTemplates[i]);
  vCursorMathPath_i = pather.str(kCursorTemplate);
  hCursorMathPath_i = vCursorMathPath_i;

  hCursor0_i = std::make_shared<impl::SVGHCursor>(id + "c0y", "svg", id, context, &plotPanHandler_i, &xLimit_i,
                                                  &yLimit_i, 0);
  hCursor1_i = std::make_shared<impl::SVGHCursor>(id + "c1y", "svg", id, context, &plotPanHandler_i, &xLimit_i,
                                                  &yLimit_i, 1, hCursor0_i);
  vCursor0_i = std::make_shared<impl::SVGVCursor>(id + "c0x", "svg", id, context, &plotPanHandler_i, &xLimit_i,
                                                  &yLimit_i, 0);
  vCursor1_i = std::make_shared<impl::SVGVCursor>(id + "c1x", "svg", id, context, &plotPanHandler_i, &xLimit_i,
                                                  &yLimit_i, 1, vCursor0_i);
  for (impl::SVGCursorBase* cursor : {static_cast<impl::SVGCursorBase*>(hCursor0_i.get()),
                                      static_cast<impl::SVGCursorBase*>(hCursor1_i.get()),
                                      static_cast<impl::SVGCursorBase*>(vCursor0_i.get()),
                                      static_cast<impl::SVGCursorBase*>(vCursor1_i.get())}) {
    cursor->setRenderFlags(&renderFlags_i);
  }

  xLimit_i.setChangeCallback([this](const std::string& path) { onHLimitChange(path); });
  yLimit_i.setChangeCallback([this](const std::string& path) { onVLimitChange(path); });

  addChildRegistered(clipGroup_i);
  addChildRegistered(xAxis_i);
  addChildRegistered(yAxis_i);
  clipGroup_i->addChildRegistered(globalPanHandler_i);
  clipGroup_i->addChildRegistered(shortcuts_i);
  clipGroup_i->addChildRegistered(hCursor0_i);
  clipGroup_i->addChildRegistered(vCursor0_i);
  clipGroup_i->addChildRegistered(hCursor1_i);
  clipGroup_i->addChildRegistered(vCursor1_i);
  clipGroup_i->addChildRegistered(pngRenderer_i);
  addChildRegistered(axisLabel_i);
}

SVGPlotBase::~SVGPlotBase() {
  // The ranges go before the children that point to them: nothing may call
  // back into a plot that is going.
  xLimit_i.setChangeCallback(nullptr);
  yLimit_i.setChangeCallback(nullptr);
}

void SVGPlotBase::subscribeInt(const std::shared_ptr<LocalParameterInt>& parameter, const std::string& path,
                               void (SVGPlotBase::*handler)(const std::string&)) {
  subscribe(parameter, path, memberCallback(*this, handler));
}

void SVGPlotBase::init() {
  Pather pather("plot", id_i);
  pather.arg("tab", eventHandler_i);
  subscribeInt(needGroupsUpdate_i, pather.str("/local/$plot$/needgroupsupdate"), &SVGPlotBase::onNeedGroupsUpdate);
  subscribe(selectedSignal_i, pather.str("/local/$plot$/selectedsignal"));
  static void (SVGPlotBase::*const kHandlers[kAxisParameterCount])(const std::string&) = {
      &SVGPlotBase::onChangeXZoomIn,   &SVGPlotBase::onChangeXZoomHome,   &SVGPlotBase::onChangeXZoomOut,
      &SVGPlotBase::onChangeXScaling,  &SVGPlotBase::onChangeXMapping,    &SVGPlotBase::onChangeYAuto,
      &SVGPlotBase::onChangeYZoomIn,   &SVGPlotBase::onChangeYZoomHome,   &SVGPlotBase::onChangeYZoomOut,
      &SVGPlotBase::onChangeYScaling,  &SVGPlotBase::onChangeYMapping,    &SVGPlotBase::onChangeXCursorMode,
      &SVGPlotBase::onChangeYCursorMode};
  for (std::size_t i = 0; i < kAxisParameterCount; ++i) subscribeInt(params_i[i], paramPaths_i[i], kHandlers[i]);
  subscribe(histogramEnable_i, pather.str("/local/$tab$/histogramenable"),
            memberCallback(*this, &SVGPlotBase::onChangeHistogramEnable));
  createControls();
  createControlsY();
  updateCursorPaths();
}

void SVGPlotBase::updateCursorPaths() {
  hCursor0_i->updateMathPaths(hCursorMathPath_i);
  hCursor1_i->updateMathPaths(hCursorMathPath_i);
  vCursor0_i->updateMathPaths(vCursorMathPath_i);
  vCursor1_i->updateMathPaths(vCursorMathPath_i);
}

DAQNodeTree& SVGPlotBase::getNodeTree() {
  return figure_i != nullptr ? figure_i->getDataTree() : context_i->pollTree_i;
}

bool SVGPlotBase::lessPathSignalLists(const SVGPlotBase& a, const SVGPlotBase& b) {
  const auto& left = a.waveList_i;
  const auto& right = b.waveList_i;
  const std::size_t common = std::min(left.size(), right.size());
  for (std::size_t i = 0; i < common; ++i) {
    const std::string l = left[i].path + left[i].signal;
    const std::string r = right[i].path + right[i].signal;
    if (l < r) return true;
    if (r < l) return false;
  }
  return left.size() < right.size();
}

// ---- Axis parameters

void SVGPlotBase::manualScaling(Limit& limit, AxisParameter scaling) {
  if (limit.scaling() != SCALING_MANUAL) limit.setAutoScaling(SCALING_MANUAL);
  params_i[scaling]->setIfChanged(SCALING_MANUAL);
}

void SVGPlotBase::zoomButton(AxisParameter which, Limit& limit, AxisParameter scaling, void (*operation)(Limit&)) {
  if (params_i[which]->get() == 0) return;
  operation(limit);
  manualScaling(limit, scaling);
}

void SVGPlotBase::onChangeXZoomIn(const std::string&) {
  zoomButton(kZoomInX, xLimit_i, kScalingX, [](Limit& l) { l.zoom(2.0); });
}
void SVGPlotBase::onChangeXZoomOut(const std::string&) {
  zoomButton(kZoomOutX, xLimit_i, kScalingX, [](Limit& l) { l.zoom(0.5); });
}
void SVGPlotBase::onChangeXZoomHome(const std::string&) {
  zoomButton(kHomeX, xLimit_i, kScalingX, [](Limit& l) { l.resetZoom(); });
}
void SVGPlotBase::onChangeYZoomIn(const std::string&) {
  zoomButton(kZoomInY, yLimit_i, kScalingY, [](Limit& l) { l.zoom(2.0); });
}
void SVGPlotBase::onChangeYZoomOut(const std::string&) {
  zoomButton(kZoomOutY, yLimit_i, kScalingY, [](Limit& l) { l.zoom(0.5); });
}
void SVGPlotBase::onChangeYZoomHome(const std::string&) {
  zoomButton(kHomeY, yLimit_i, kScalingY, [](Limit& l) { l.resetZoom(); });
}
void SVGPlotBase::onChangeYAuto(const std::string&) {
  zoomButton(kAutoY, yLimit_i, kScalingY, [](Limit& l) { l.zoomToData(); });
}

namespace {

// A mode or mapping the browser wrote: an illegal one sends the range's own
// value back to the selector before the error goes on.
void applySelector(LocalParameterInt& parameter, std::int32_t current, const char* error,
                   void (*apply)(Limit&, std::int32_t), Limit& limit) {
  const std::int64_t value = parameter.get();
  if (value < 0 || value > 2) {
    parameter.setIfChanged(current);
    VQ_THROW(VQException(error));
  }
  if (value != current) apply(limit, static_cast<std::int32_t>(value));
  parameter.setIfChanged(value);
}

}  // namespace

void SVGPlotBase::onChangeXScaling(const std::string&) {
  applySelector(*params_i[kScalingX], xLimit_i.scaling(), "Illegal scaling value.",
                [](Limit& l, std::int32_t v) { l.setAutoScaling(v); }, xLimit_i);
}
void SVGPlotBase::onChangeYScaling(const std::string&) {
  applySelector(*params_i[kScalingY], yLimit_i.scaling(), "Illegal scaling value.",
                [](Limit& l, std::int32_t v) { l.setAutoScaling(v); }, yLimit_i);
}
void SVGPlotBase::onChangeXMapping(const std::string&) {
  applySelector(*params_i[kMappingX], xLimit_i.mapping(), "Illegal mapping value.",
                [](Limit& l, std::int32_t v) { l.setMapping(v); }, xLimit_i);
}
void SVGPlotBase::onChangeYMapping(const std::string&) {
  applySelector(*params_i[kMappingY], yLimit_i.mapping(), "Illegal mapping value.",
                [](Limit& l, std::int32_t v) { l.setMapping(v); }, yLimit_i);
}

void SVGPlotBase::setCursorModes(AxisParameter which, impl::SVGCursorBase& first, impl::SVGCursorBase& second) {
  const auto mode = static_cast<std::int32_t>(params_i[which]->get());
  first.setMode(mode);
  first.invalidate();
  second.setMode(mode);
  second.invalidate();
}
void SVGPlotBase::onChangeXCursorMode(const std::string&) { setCursorModes(kCursorModeX, *vCursor0_i, *vCursor1_i); }
void SVGPlotBase::onChangeYCursorMode(const std::string&) { setCursorModes(kCursorModeY, *hCursor0_i, *hCursor1_i); }

void SVGPlotBase::onNeedGroupsUpdate(const std::string&) {
  if (needGroupsUpdate_i->get() != 0) updateGroups();
}

void SVGPlotBase::onChangeHistogramEnable(const std::string&) {
  for (const auto& wave : waves_i) wave->setHistogramEnable(histogramEnable_i->get());
}

void SVGPlotBase::setScalingX(std::int32_t mode) {
  if (mode != xLimit_i.scaling()) xLimit_i.setAutoScaling(mode);
  params_i[kScalingX]->setIfChanged(mode);
}
void SVGPlotBase::setScalingY(std::int32_t mode) {
  if (mode != yLimit_i.scaling()) yLimit_i.setAutoScaling(mode);
  params_i[kScalingY]->setIfChanged(mode);
}

void SVGPlotBase::refreshXAxis() {
  xAxis_i->invalidate();
  for (const auto& wave : waves_i) wave->invalidate();
}
void SVGPlotBase::refreshYAxis() {
  yAxis_i->invalidate();
  for (const auto& wave : waves_i) wave->invalidate();
}

void SVGPlotBase::autoRangeX() { VQLOG(status) << "Executing auto range on x."; }
void SVGPlotBase::autoRangeY() { VQLOG(status) << "Executing auto range on y."; }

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
  const std::int64_t left = xLimit_i.screenOffset();
  const std::int64_t bottom = yLimit_i.screenOffset() + yLimit_i.screenLength();
  if (action == "zoomx") {
    autoRangeX();
    setScalingX(SCALING_MANUAL);
  } else if (action == "zoomy") {
    autoRangeY();
    setScalingY(SCALING_MANUAL);
  } else if (action == "zoomrectx") {
    if (b <= 1) return;
    xLimit_i.zoomRect(static_cast<double>(a - left), static_cast<double>(a - left + b));
    setScalingX(SCALING_MANUAL);
  } else if (action == "zoomrecty") {
    if (b <= 1) return;
    const std::int64_t y0 = bottom - a;
    yLimit_i.zoomRect(static_cast<double>(y0 - b), static_cast<double>(y0));
    setScalingY(SCALING_MANUAL);
  } else if (action == "absolutex") {
    xLimit_i.setAbsolutePosition(a - left);
    setScalingX(SCALING_MANUAL);
  } else if (action == "absolutey") {
    yLimit_i.setAbsolutePosition(bottom - b);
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
  yLimit_i.setScreenLength(std::max(
      height_i - svgLayout::xAxisSpace() - svgLayout::plotTop() - svgLayout::xAxisLabelHeight(), minHeight()));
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
      const bool whole =
          groupAxis_i == wholeAxis || (selected != nullptr && selected->signals_i.count(wave->pair()) > 0);
      if (horizontal) {
        wave->applyXLimit(limit, whole);
      } else {
        wave->applyYLimit(limit, whole);
      }
      wave->updateTransform();
    }
  }
  hCursor0_i->invalidate();
  hCursor1_i->invalidate();
  vCursor0_i->invalidate();
  vCursor1_i->invalidate();
  if (horizontal) {
    refreshXAxis();
  } else {
    refreshYAxis();
  }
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
                 {"c1xhx", vCursor1_i.get(), vCursor0_i.get()}};
  for (const auto& handle : handles) {
    if (!endsWith(elementId, handle.suffix)) continue;
    handle.dragged->dragTo(dx, dy, live);
    handle.partner->followPartner(dx, dy, live);
    return;
  }
  if (endsWith(elementId, "l0pan")) {
    axisLabel_i->moveBy(dx, dy);
    return;
  }
  xLimit_i.panPixels(dx);
  setScalingX(SCALING_MANUAL);
  yLimit_i.panPixels(-dy);
  setScalingY(SCALING_MANUAL);
  invalidate();
}

// ---- Buttons and frame

void SVGPlotBase::createControls() {
  const std::int64_t size = svgLayout::plotMargin();
  auto add = [this](const std::shared_ptr<detail::SVGButtonBase>& button) {
    xButtons_i.push_back(button);
    addChild(button);
  };
  const std::string& id = id_i;
  add(std::make_shared<detail::SVGPushButton>(id + "xb0", "int", id, context_i, size, "zoomin",
                                              paramPaths_i[kZoomInX]));
  add(std::make_shared<detail::SVGPushButton>(id + "xb1", "int", id, context_i, size, "zoomout",
                                              paramPaths_i[kZoomOutX]));
  add(std::make_shared<detail::SVGDummyButton>(id + "xd0", "int", id, context_i, size));
  add(std::make_shared<detail::SVGMutiStateButton>(id + "xb3", "int", id, context_i, size,
                                                   std::vector<std::int32_t>{0, 1, 2}, "mapping", "x",
                                                   paramPaths_i[kMappingX]));
  add(std::make_shared<detail::SVGMutiStateButton>(id + "xb4", "int", id, context_i, size,
                                                   std::vector<std::int32_t>{0, 1, 2}, "scaling", "x",
                                                   paramPaths_i[kScalingX]));
  add(std::make_shared<detail::SVGDummyButton>(id + "xd2", "int", id, context_i, size));
  add(std::make_shared<detail::SVGMutiStateButton>(id + "xb5", "int", id, context_i, size,
                                                   std::vector<std::int32_t>{0, 1, 2}, "cursormode", "x",
                                                   paramPaths_i[kCursorModeX]));
  add(std::make_shared<detail::SVGDummyButton>(id + "xd3", "int", id, context_i, size));
  add(std::make_shared<detail::SVGPushButtonJS>(id + "xb6", "int", id, context_i, size, "savefigure"));
  add(std::make_shared<detail::SVGPushButtonJS>(id + "xb7", "int", id, context_i, size, "savedata"));
}

void SVGPlotBase::createControlsY() {
  const std::int64_t size = svgLayout::plotMargin();
  auto add = [this](const std::shared_ptr<detail::SVGButtonBase>& button) {
    yButtons_i.push_back(button);
    addChild(button);
  };
  const std::string& id = id_i;
  add(std::make_shared<detail::SVGPushButton>(id + "yb0", "int", id, context_i, size, "zoomin",
                                              paramPaths_i[kZoomInY]));
  add(std::make_shared<detail::SVGPushButton>(id + "yb1", "int", id, context_i, size, "zoomout",
                                              paramPaths_i[kZoomOutY]));
  add(std::make_shared<detail::SVGDummyButton>(id + "yd0", "int", id, context_i, size));
  add(std::make_shared<detail::SVGPushButton>(id + "yb2", "int", id, context_i, size, "auto", paramPaths_i[kAutoY]));
  add(std::make_shared<detail::SVGDummyButton>(id + "yd1", "int", id, context_i, size));
  add(std::make_shared<detail::SVGMutiStateButton>(id + "yb4", "int", id, context_i, size,
                                                   std::vector<std::int32_t>{0, 1, 2}, "mapping", "y",
                                                   paramPaths_i[kMappingY]));
  add(std::make_shared<detail::SVGMutiStateButton>(id + "yb5", "int", id, context_i, size,
                                                   std::vector<std::int32_t>{0, 1, 2}, "scaling", "y",
                                                   paramPaths_i[kScalingY]));
  add(std::make_shared<detail::SVGDummyButton>(id + "yd2", "int", id, context_i, size));
  add(std::make_shared<detail::SVGMutiStateButton>(id + "yb6", "int", id, context_i, size,
                                                   std::vector<std::int32_t>{0, 1, 2}, "cursormode", "y",
                                                   paramPaths_i[kCursorModeY]));
}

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
  // The canvas of raster waves lies behind the drawing when the reply may
  // carry binary blocks; the inner background is then the canvas's.
  const char* const inner = builder.binaryAllowed() ? "svg-noInnerBg" : "svg-innerBg";
  chunk << "<rect class=\"" << inner << "\" x=\"" << xLimit_i.screenOffset() << "\" y=\"" << yLimit_i.screenOffset()
        << "\" width=\"" << xLimit_i.screenLength() << "\" height=\"" << yLimit_i.screenLength() << "\" />\n";
  writeChildren(chunk, builder);
  chunk << "<rect class=\"svg-border\" x=\"" << xLimit_i.screenOffset() << "\" y=\"" << yLimit_i.screenOffset()
        << "\" width=\"" << xLimit_i.screenLength() << "\" height=\"" << yLimit_i.screenLength() << "\" />\n";
}

void SVGPlotBase::writeFramed(ResponseBuilder& builder, bool visibility) {
  ResponseChunk& chunk = builder.createResponseChunk();
  {
    detail::SVGPlotBox frame(chunk, id_i, width_i, height_i, xLimit_i, yLimit_i, builder.binaryAllowed());
    writeBackground(chunk, builder);
    writeButtons(chunk);
  }
  if (!visibility) return;
  hideProperty_i.setChanged();
  hideProperty_i.writeIfChanged(chunk);
}

}  // namespace norvex
