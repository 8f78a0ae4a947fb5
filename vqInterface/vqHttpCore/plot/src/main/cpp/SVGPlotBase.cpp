#include "SVGPlotBase.hpp"

#include "DAQNode.hpp"
#include "Pather.hpp"
#include "SVGLayout.hpp"
#include "SessionContext.hpp"
#include "VQAPIException.hpp"
#include "VQLogger.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace norvex {
namespace {

struct AxisParameterRow {
  const char* pathTemplate;
  std::int64_t initial;
  void (SVGPlotBase::*handler)(const std::string&);
};

const char* const kCursorTemplate = "/local/$plot$/cursor";

}  // namespace

SVGPlotBase::SVGPlotBase(const std::string& kindName, const std::string& id, const std::string& typeWord,
                         const std::string& parentId, SVGPlotFigure* figure, SessionContext* context)
    : SVGObject(id, typeWord, parentId, context, &plotPanHandler_i),
      timestampOrder_i(context),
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
  yAxis_i = std::make_shared<impl::SVGVAxisImpl>(id + "va0", "svg", id, context, &plotPanHandler_i, &yLimit_i, &width_i,
                                                 &renderFlags_i);
  axisLabel_i = std::make_shared<SVGAxisLabel>(id + "l0", "svg", id, context, &plotPanHandler_i, 180, 40);
  shortcuts_i = std::make_shared<SVGShortcuts>(id + "s0", "svg", id, context, &plotPanHandler_i, &xLimit_i, &yLimit_i);
  clipGroup_i = std::make_shared<SVGClippedGroupByLimits>(id + "clip", typeWord, id, context, &plotPanHandler_i,
                                                          &xLimit_i, &yLimit_i);
  traceGroup_i = std::make_shared<SVGClippedGroupByLimits>(id + "traces", typeWord, id, context, &plotPanHandler_i,
                                                           &xLimit_i, &yLimit_i);
  // Where the waves lay among the plot's children before they had a layer.
  traceGroup_i->setPosition(SVGWaveBase::kPosition);
  globalPanHandler_i = std::make_shared<SVGGlobalPanHandler>(id + "pan", typeWord, id, context, &plotPanHandler_i,
                                                             &xLimit_i, &yLimit_i);
  pngRenderer_i = std::make_shared<PNGRenderer>(id + "png", typeWord, id, context, &plotPanHandler_i);
  axisLabel_i->init();

  const Pather pather("plot", id);
  static const char* const kTemplates[kAxisParameterCount] = {
      "/local/$plot$/zoominx",    "/local/$plot$/homex",    "/local/$plot$/zoomoutx", "/local/$plot$/scalingx",
      "/local/$plot$/mappingx",   "/local/$plot$/autoy",    "/local/$plot$/zoominy",  "/local/$plot$/homey",
      "/local/$plot$/zoomouty",   "/local/$plot$/scalingy", "/local/$plot$/mappingy", "/local/$plot$/cursormodex",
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
  for (impl::SVGCursorBase* cursor :
       {static_cast<impl::SVGCursorBase*>(hCursor0_i.get()), static_cast<impl::SVGCursorBase*>(hCursor1_i.get()),
        static_cast<impl::SVGCursorBase*>(vCursor0_i.get()), static_cast<impl::SVGCursorBase*>(vCursor1_i.get())}) {
    cursor->setRenderFlags(&renderFlags_i);
  }
  // The read-outs keep clear of the legend and of those drawn before them,
  // in the order the clipped group writes them.
  const std::array<impl::SVGCursorBase*, 4> drawn = {hCursor0_i.get(), vCursor0_i.get(), hCursor1_i.get(),
                                                     vCursor1_i.get()};
  const auto legendBox = [this] {
    std::vector<impl::SVGCursorBase::LabelBox> boxes;
    SVGAxisLabel::Box legend;
    if (axisLabel_i->shownBox(legend)) {
      boxes.push_back(
          {legend.x, legend.y, static_cast<std::int32_t>(legend.width), static_cast<std::int32_t>(legend.height)});
    }
    return boxes;
  };
  for (std::size_t k = 0; k < drawn.size(); ++k) {
    // A handle under the legend could not be taken.
    drawn[k]->keepHandleClearOf(legendBox);
    drawn[k]->keepClearOf([legendBox, drawn, k] {
      std::vector<impl::SVGCursorBase::LabelBox> boxes = legendBox();
      for (std::size_t j = 0; j < k; ++j) {
        impl::SVGCursorBase::LabelBox box{0, 0, 0, 0};
        if (drawn[j]->drawnLabel(box)) boxes.push_back(box);
      }
      return boxes;
    });
  }

  xLimit_i.setChangeCallback([this](const std::string& path) { onHLimitChange(path); });
  yLimit_i.setChangeCallback([this](const std::string& path) { onVLimitChange(path); });

  addChildRegistered(clipGroup_i);
  addChildRegistered(traceGroup_i);
  addChildRegistered(xAxis_i);
  addChildRegistered(yAxis_i);
  clipGroup_i->addChildRegistered(globalPanHandler_i);
  clipGroup_i->addChildRegistered(shortcuts_i);
  clipGroup_i->addChildRegistered(hCursor0_i);
  clipGroup_i->addChildRegistered(vCursor0_i);
  clipGroup_i->addChildRegistered(hCursor1_i);
  clipGroup_i->addChildRegistered(vCursor1_i);
  traceGroup_i->addChildRegistered(pngRenderer_i);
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
      &SVGPlotBase::onChangeXZoomIn,    &SVGPlotBase::onChangeXZoomHome, &SVGPlotBase::onChangeXZoomOut,
      &SVGPlotBase::onChangeXScaling,   &SVGPlotBase::onChangeXMapping,  &SVGPlotBase::onChangeYAuto,
      &SVGPlotBase::onChangeYZoomIn,    &SVGPlotBase::onChangeYZoomHome, &SVGPlotBase::onChangeYZoomOut,
      &SVGPlotBase::onChangeYScaling,   &SVGPlotBase::onChangeYMapping,  &SVGPlotBase::onChangeXCursorMode,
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

bool SVGPlotBase::takeNewerTimestamp(const std::string& path, std::uint64_t& newest) {
  DAQNodeTree& tree = getNodeTree();
  const auto found = tree.find(path);
  if (found == tree.end() || !found->second || found->second->empty()) return false;
  return timestampOrder_i.take(found->second->getLatestTimeStamp(), newest);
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
  applySelector(
      *params_i[kScalingX], xLimit_i.scaling(), "Illegal scaling value.",
      [](Limit& l, std::int32_t v) { l.setAutoScaling(v); }, xLimit_i);
}
void SVGPlotBase::onChangeYScaling(const std::string&) {
  applySelector(
      *params_i[kScalingY], yLimit_i.scaling(), "Illegal scaling value.",
      [](Limit& l, std::int32_t v) { l.setAutoScaling(v); }, yLimit_i);
}
void SVGPlotBase::onChangeXMapping(const std::string&) {
  applySelector(
      *params_i[kMappingX], xLimit_i.mapping(), "Illegal mapping value.",
      [](Limit& l, std::int32_t v) { l.setMapping(v); }, xLimit_i);
}
void SVGPlotBase::onChangeYMapping(const std::string&) {
  applySelector(
      *params_i[kMappingY], yLimit_i.mapping(), "Illegal mapping value.",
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
  for (const auto& wave : waves_i) wave->setActive(histogramEnable_i->get());
}

void SVGPlotBase::setScalingX(std::int32_t mode) {
  if (mode != xLimit_i.scaling()) xLimit_i.setAutoScaling(mode);
  params_i[kScalingX]->setIfChanged(mode);
}
void SVGPlotBase::setScalingY(std::int32_t mode) {
  if (mode != yLimit_i.scaling()) yLimit_i.setAutoScaling(mode);
  params_i[kScalingY]->setIfChanged(mode);
}

void SVGPlotBase::refreshHorizontal() {
  xAxis_i->invalidate();
  for (const auto& wave : waves_i) wave->invalidate();
}
void SVGPlotBase::refreshVertical() {
  yAxis_i->invalidate();
  for (const auto& wave : waves_i) wave->invalidate();
}

void SVGPlotBase::autoRangeX() { VQLOG(status) << "Executing auto range on x."; }
void SVGPlotBase::autoRangeY() { VQLOG(status) << "Executing auto range on y."; }

}  // namespace norvex
