/*
 * Draws sweep results against a frequency axis, either as a plot of its own or as the upper or
 * lower of two stacked plots. The layout given at construction decides the axis renderers, the
 * margins, whether controls are built and whether signal groups are published. All waves made here
 * share the plot's two limits, so a resize or zoom of those limits applies to every trace at once.
 * Hiding takes one more write before the plot is suppressed, which ties setHidden to afterWrite.
 */
#include "detail/SVGPlotSweep.hpp"

#include "AxisRendererLists.hpp"
#include "HTMLFigureBase.hpp"
#include "HTMLIdMap.hpp"
#include "ModuleAccessor.hpp"
#include "Pather.hpp"
#include "SVGLayout.hpp"
#include "SessionContext.hpp"
#include "detail/HTMLSignalGrouping.hpp"
#include "detail/ModuleTabPlots.hpp"

#include <algorithm>

namespace norvex {
namespace impl {
SVGPlotSweep::SVGPlotSweep(const std::string& id, const std::string& typeWord, const std::string& parentId,
                           HTMLFigureBase* figure, SessionContext* context, ModuleAccessorBase* accessor,
                           std::uint64_t layout)
    : SVGPlotSharedAxis("Sweep", id, typeWord, parentId, figure, context, accessor), layout_i(layout) {
  yLimit_i.setScreenLength(300);
  yLimit_i.setScreenOffset(40);
  yLimit_i.setPStart(-0.5);
  yLimit_i.setPEnd(0.5);
  yLimit_i.fullRange(-0.5, 0.5);
  yLimit_i.setAlignment(0);
  yLimit_i.setMapping(0);
  yLimit_i.setAutoScaling(SCALING_FOLLOW);
  yLimit_i.setLabel("Unknown");
  yLimit_i.setUnit("", 1.0);
  yLimit_i.notifyChange();

  xLimit_i.setScreenLength(400);
  xLimit_i.setScreenOffset(70);
  xLimit_i.setAlignment(0);
  xLimit_i.setMapping(1);
  xLimit_i.fullRange(1000, 1000000);
  finishFrequencyAxis(xLimit_i);
}

void SVGPlotSweep::init() {
  SVGPlotBase::init();
  yAxis_i->addAxisRenderers(layout_i == kSingle ? axisRenderersV : axisRenderersVAlt);
  xAxis_i->addAxisRenderers(layout_i == kSingle  ? axisRenderersH
                            : layout_i == kUpper ? axisRenderersHBare
                                                 : axisRenderersHTopGrid);
  if (layout_i == kLower) shortcuts_i->setSuppressed(true);
}

void SVGPlotSweep::onChildrenConstructed() {
  if (layout_i != kSingle) return;
  // A missing panel is an error of the page description and fails the page;
  // an object of another class only leaves the plot without a panel.
  signalGrouping_i = findSignalGrouping(*context_i, owner_i->id());
  if (signalGroups()) publishSignalGroups();
}

void SVGPlotSweep::publishSignalGroups() {
  // A call that finds no panel does nothing. Groups that exist before the lookup are not lost,
  // because onChildrenConstructed publishes them once it has searched.
  if (!signalGrouping_i || layout_i != kSingle) return;
  signalGrouping_i->setSignalGroups(signalGroups());
}

void SVGPlotSweep::createControls() {
  // The base's init has bound its own handlers to the plot's paths by now;
  // what the buttons and vertical cursors set are the figure's paths, so
  // that every plot of the figure moves together.
  const Pather pather("figure", eventHandler_i);
  axisButtons_i.setXPaths(pather.str("/local/$figure$"));
  vCursorMathPath_i = pather.str("/local/$figure$/cursor");
  // The upper plot still gets the figure-wide paths set above, but builds no controls of its own.
  if (layout_i == kUpper) return;
  SVGPlotBase::createControls();
}

void SVGPlotSweep::onResize(std::int64_t previousWidth, std::int64_t previousHeight) {
  // NOLINTNEXTLINE(bugprone-parent-virtual-call): the plot lays itself out instead of the base's layout.
  HTMLObjectBase::onResize(previousWidth, previousHeight);
  struct Row {
    std::int64_t top;
    std::int64_t verticalSpace;
  };
  // The second field is all the height that the traces can't use. The middle row reserves nothing
  // for axis labels: at a height of 300 its plot starts at 1 and is 298 long, unless minHeight()
  // is larger.
  static const Row kRows[] = {
      {svgLayout::plotTop(), svgLayout::xAxisSpace() + svgLayout::plotTop() + svgLayout::xAxisLabelHeight()},
      {1, 2},
      {1, 1 + svgLayout::xAxisLabelHeight() + svgLayout::xAxisSpace()}};
  // Any layout value above 2 takes the last row, so the index stays inside the table.
  const Row& row = kRows[std::min<std::uint64_t>(layout_i, 2)];
  xLimit_i.setScreenOffset(svgLayout::plotLeft());
  xLimit_i.notifyChange();
  // The lower bound keeps the length from reaching zero or less when the figure is narrower than
  // its margins.
  xLimit_i.setScreenLength(std::max(width_i - svgLayout::plotLeft() - 1 - svgLayout::plotRightMargin(), minWidth()));
  xLimit_i.notifyChange();
  yLimit_i.setScreenOffset(row.top);
  yLimit_i.notifyChange();
  yLimit_i.setScreenLength(std::max(height_i - row.verticalSpace, minHeight()));
  yLimit_i.notifyChange();
  invalidate();
}

void SVGPlotSweep::write(ResponseChunk&, ResponseBuilder& builder) { writeFramed(builder, true); }

void SVGPlotSweep::setHidden(bool hidden) {
  if (!hideProperty_i.set(hidden)) return;
  // Suppression is lifted even when the plot is being hidden, so that the hidden state is written
  // out once; afterWrite then suppresses the plot again.
  setSuppressed(false);
  invalidate();
}

void SVGPlotSweep::afterWrite() {
  SVGPlotSharedAxis::afterWrite();
  if (hidden()) setSuppressed(true);
}

std::shared_ptr<SVGWaveBase> SVGPlotSweep::createWave(const std::string& id, const PathSignalPair& pair) {
  return std::make_shared<SVGWaveSweep>(id, "svg", id_i, context_i, &plotPanHandler_i, this, &xLimit_i, &yLimit_i, pair,
                                        *accessor_i);
}

}  // namespace impl
}  // namespace norvex
