/*
 * Draws the Bode and PID plots of the feedback tabs from the results an advisor module has
 * computed. The plot constructors set starting axis ranges, init adds the axis renderers, and
 * createWave makes the wave for a signal, handing it the plot's own limits and pan handler. A wave
 * looks its node up in the accessor's result tree, passes it through a converter into its
 * processor and writes the outcome as SVG. The accessor is held by plain pointer in plots and
 * waves alike, so it has to outlive them.
 */
#include "detail/FeedbackPlots.hpp"

#include "AxisRendererLists.hpp"
#include "DAQNode.hpp"
#include "HTMLFigureBase.hpp"
#include "ModuleAccessor.hpp"
#include "Pather.hpp"
#include "ProcessInterface.hpp"
#include "ResponseChunk.hpp"
#include "SVGLayout.hpp"
#include "detail/ModuleTabPlots.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

namespace norvex {
namespace impl {

// ---- The Bode plot

SVGPlotBode::SVGPlotBode(const std::string& id, const std::string& typeWord, const std::string& figureName,
                         HTMLFigureBase* figure, SessionContext* context, ModuleAccessorBase* accessor,
                         std::uint64_t index, bool amplitude)
    : SVGPlotSharedAxis("Bode", id, typeWord, figureName, figure, context, accessor),
      index_i(index),
      amplitude_i(amplitude) {
  // Starting values for the time before any data is shown. The change is announced once, after the
  // last setter, so that observers see a complete limit and not a half-set one.
  yLimit_i.setScreenLength(100);
  yLimit_i.setScreenOffset(40);
  yLimit_i.setPStart(-0.5);
  yLimit_i.setPEnd(0.5);
  yLimit_i.fullRange(-0.5, 0.5);
  yLimit_i.setAlignment(0);
  // This is only the starting mapping. The amplitude plot also gets a mapping button in
  // createControlsY, while the other plot has none there.
  yLimit_i.setMapping(amplitude ? 2 : 0);
  yLimit_i.setAutoScaling(SCALING_AUTO);
  yLimit_i.setLabel("Unknown");
  yLimit_i.setUnit("", 1.0);
  yLimit_i.notifyChange();

  xLimit_i.setScreenLength(400);
  xLimit_i.setScreenOffset(70);
  xLimit_i.setPStart(1);
  xLimit_i.setPEnd(200000);
  xLimit_i.fullRange(1, 200000);
  xLimit_i.setAlignment(0);
  xLimit_i.setMapping(1);
  finishFrequencyAxis(xLimit_i);
}

void SVGPlotBode::init() {
  // The base has to run first: the label, axes and shortcuts used below are reached through
  // pointers without a null test.
  SVGPlotBase::init();
  axisLabel_i->setSuppressed(true);
  yAxis_i->addAxisRenderers(axisRenderersVAlt);
  // The amplitude plot gets the bare horizontal axis, and onResize reserves room for x labels only
  // under the other plot, so the pair shows one labelled frequency axis.
  xAxis_i->addAxisRenderers(amplitude_i ? axisRenderersHBare : axisRenderersHTopGrid);
  if (!amplitude_i) shortcuts_i->setSuppressed(true);
}

void SVGPlotBode::createControls() {
  // Both plots of one PLL set the same figure-level paths, which the tab
  // applies to both; the plot's own handlers stay on its own paths.
  Pather pather("figure", eventHandler_i);
  pather.arg<unsigned long>("index", index_i);
  // For event handler fig and index 0 this gives /local/fig/0. Since the path carries no plot id,
  // both plots of the same index arrive at the same one.
  axisButtons_i.setXPaths(pather.str("/local/$figure$/$index$"));
  vCursorMathPath_i = pather.str("/local/$figure$/cursor");
  // The base controls are created for just one plot of the pair, the one that is not the amplitude
  // plot, so they do not appear twice.
  if (!amplitude_i) SVGPlotBase::createControls();
}

// Builds the vertical axis buttons from a table whose row order is the order in which they are
// added. The suffix is appended to the plot id to form the button id, so suffixes must stay
// unique. A row becomes a spacer, a multi-state button or a push button.
void SVGPlotBode::createControlsY() {
  struct Row {
    const char* suffix;
    const char* action;
    AxisParameter parameter;  // kAxisParameterCount: a spacer
    bool states;
  };
  static const Row kRows[] = {
      {"yb0", "zoomin", kZoomInY, false},        {"yb1", "zoomout", kZoomOutY, false},
      {"yd0", "", kAxisParameterCount, false},   {"yb2", "auto", kAutoY, false},
      {"yd1", "", kAxisParameterCount, false},   {"yb3", "mapping", kMappingY, true},
      {"yb4", "scaling", kScalingY, true},       {"yd2", "", kAxisParameterCount, false},
      {"yb5", "cursormode", kCursorModeY, true},
  };
  for (const Row& row : kRows) {
    // Only the amplitude plot switches between linear and dB.
    if (row.parameter == kMappingY && !amplitude_i) continue;
    const std::string id = id_i + row.suffix;
    std::shared_ptr<detail::SVGButtonBase> button;
    // The spacer test must come before the others: kAxisParameterCount marks the end of the
    // parameters and is no valid argument for buttonStates or controlPath.
    if (row.parameter == kAxisParameterCount) {
      button = std::make_shared<detail::SVGDummyButton>(id, "int", id_i, context_i, svgLayout::buttonGap());
    } else if (row.states) {
      button = std::make_shared<detail::SVGMutiStateButton>(id, "int", id_i, context_i, svgLayout::plotMargin(),
                                                            buttonStates(row.parameter), row.action, "y",
                                                            controlPath(row.parameter));
    } else {
      button = std::make_shared<detail::SVGPushButton>(id, "int", id_i, context_i, svgLayout::plotMargin(), row.action,
                                                       controlPath(row.parameter));
    }
    axisButtons_i.addYButton(button);
  }
}

void SVGPlotBode::onResize(std::int64_t previousWidth, std::int64_t previousHeight) {
  // The plot base keeps the size sane; the Bode plots then place their axes
  // their own way.
  SVGPlotBase::onResize(previousWidth, previousHeight);
  // The conditional takes the whole sum as its second choice. The amplitude plot gives up 2 units
  // of height, the other 1 plus label height and spacing. With a label height of 20 and a spacing
  // of 10, a height of 300 leaves 298 and 269.
  const std::int64_t below = amplitude_i ? 2 : 1 + svgLayout::xAxisLabelHeight() + svgLayout::xAxisSpace();
  xLimit_i.setScreenOffset(svgLayout::plotLeft());
  xLimit_i.notifyChange();
  // What remains after the left edge, one unit and the right margin, but never below the minimum,
  // so a narrow page cannot yield a zero or negative axis length.
  xLimit_i.setScreenLength(std::max(width_i - svgLayout::plotLeft() - 1 - svgLayout::plotRightMargin(), minWidth()));
  xLimit_i.notifyChange();
  yLimit_i.setScreenOffset(1);
  yLimit_i.notifyChange();
  yLimit_i.setScreenLength(std::max(height_i - below, minHeight()));
  yLimit_i.notifyChange();
  invalidate();
}

void SVGPlotBode::write(ResponseChunk&, ResponseBuilder& builder) { writeFramed(builder, false); }

// The wave gets pointers to this plot's limits and pan handler, so it must not be used after the
// plot is gone. The accessor is dereferenced here and must not be null.
std::shared_ptr<SVGWaveBase> SVGPlotBode::createWave(const std::string& id, const PathSignalPair& pair) {
  return std::make_shared<SVGWaveBode>(id, "svg", id_i, context_i, &plotPanHandler_i, this, &xLimit_i, &yLimit_i, pair,
                                       *accessor_i);
}

// ---- The PID plot

SVGPlotPid::SVGPlotPid(const std::string& id, const std::string& typeWord, const std::string& figureName,
                       HTMLFigureBase* figure, SessionContext* context, ModuleAccessorBase* accessor)
    : SVGPlotBase("PID", id, typeWord, figureName, figure, context), accessor_i(accessor) {
  yLimit_i.setScreenLength(300);
  yLimit_i.setScreenOffset(40);
  yLimit_i.setPStart(-0.5);
  yLimit_i.setPEnd(0.5);
  yLimit_i.fullRange(1e-9, 2.0);
  yLimit_i.setAlignment(1);
  yLimit_i.setMapping(2);
  yLimit_i.setAutoScaling(SCALING_FOLLOW);
  yLimit_i.setLabel("Unknown");
  yLimit_i.setUnit("", 1.0);
  yLimit_i.notifyChange();

  // The starting view equals the full range, so the whole frequency span is visible until
  // something narrows it.
  xLimit_i.setScreenLength(400);
  xLimit_i.setScreenOffset(70);
  xLimit_i.setPStart(0.001);
  xLimit_i.setPEnd(600000000.0);
  xLimit_i.fullRange(0.001, 600000000.0);
  xLimit_i.setAlignment(1);
  xLimit_i.setMapping(1);
  finishFrequencyAxis(xLimit_i);
}

void SVGPlotPid::init() {
  SVGPlotBase::init();
  yAxis_i->addAxisRenderers(axisRenderersV);
  xAxis_i->addAxisRenderers(axisRenderersH);
  // The cursors are left unplaced: each takes its own place within the range
  // the advisor's display shows (at one and two thirds of it), where a value
  // given here would pin both to one edge of that range.
}

void SVGPlotPid::write(ResponseChunk&, ResponseBuilder& builder) { writeFramed(builder, true); }

std::shared_ptr<SVGWaveBase> SVGPlotPid::createWave(const std::string& id, const PathSignalPair& pair) {
  return std::make_shared<SVGWavePid>(id, "svg", id_i, context_i, &plotPanHandler_i, this, &xLimit_i, &yLimit_i, pair,
                                      *accessor_i);
}

// Hands out the accessor's own tree by reference rather than a copy held by the plot.
DAQNodeTree& SVGPlotPid::getNodeTree() { return accessor_i->results(); }

// ---- The waves

SVGWaveAdvisor::SVGWaveAdvisor(const std::string& id, const std::string& typeWord, const std::string& parentId,
                               SessionContext* context, impl::EventHandlerPan* panHandler, SVGPlotBase* plot,
                               Limit* hLimit, Limit* vLimit, const PathSignalPair& pair, ModuleAccessorBase& accessor,
                               const std::string& moduleWord)
    : SVGWave(id, typeWord, parentId, context, panHandler, plot, hLimit, vLimit, pair, *accessor.module()),
      moduleAccessor_i(&accessor),
      moduleWord_i(moduleWord) {
  // The advisor names, per signal, the cluster entry it is drawn from.
  setWaveParameter("variable", properties_i.getPropertyString(pair.toString(), "variable", "r"));
  // drawResult and writeTextData cast the processor back to this type; with another type the first
  // would draw nothing and the second would write nothing.
  makeProcessor<DataProcessorWaveSVG>();
}

// Cuts a signal path down to the key used in the result tree: all that follows the module word,
// with its leading slash. For the word pidAdvisor, /mod/pidAdvisor/bode becomes /bode. The match
// is case-sensitive and uses the first occurrence; a path without the word is returned unchanged.
std::string SVGWaveAdvisor::moduleNodeKey(const std::string& path, const std::string& moduleWord) {
  const std::string marker = "/" + moduleWord + "/";
  const std::size_t at = path.find(marker);
  return at == std::string::npos ? path : path.substr(at + marker.size() - 1);
}

DAQNodeTree& SVGWaveAdvisor::getNodeTree() { return moduleAccessor_i->results(); }

// Returns true only if something was drawn. A missing processor, an unknown key or a null node
// gives false, and so does an empty node when skipEmpty is set. The Bode wave sets it, whereas the
// PID wave passes an empty node on to the converter.
bool SVGWaveAdvisor::drawResult(ResponseChunk& chunk, bool skipEmpty) {
  auto* processor = dynamic_cast<DataProcessorWaveSVG*>(processor_i.get());
  DAQNodeTree& tree = getNodeTree();
  const auto found = tree.find(nodeKey());
  if (processor == nullptr || found == tree.end() || !found->second) return false;
  if (skipEmpty && found->second->empty()) return false;
  ConverterToWaveSVG converter(processor);
  // The node calls back into the converter, which fills the processor. Writing and reading the
  // screen range both depend on that result, so they have to follow.
  found->second->accept(converter);
  processor->write(chunk);
  takeProcessorRanges(processor->screenRange());
  return true;
}

// Exports the same node that drawResult draws, as text, and writes nothing if the processor is of
// another type.
void SVGWaveAdvisor::writeTextData(std::ostream& out) {
  auto* processor = dynamic_cast<DataProcessorWaveSVG*>(processor_i.get());
  if (processor != nullptr) writeNodeText<ConverterToWaveSVG>(getNodeTree(), nodeKey(), *processor, out);
}

void SVGWaveBode::write(ResponseChunk& chunk, ResponseBuilder& builder) {
  // The earlier extents are kept before the restart, so that noteExtentChange can compare them
  // with those of the new drawing.
  const PriorExtents before = restartExtents();
  SVGData frame(chunk, id_i, "replace", true);
  if (drawResult(chunk, true)) noteExtentChange(before);
  // Children are written even when there was no result to draw.
  writeChildren(chunk, builder);
}

// Gives a whole signal a fixed display name and leaves every other query to the advisor. A display
// query for /bode returns name_i, while one for /bode.r has a dot and is forwarded, as is any
// other property.
std::string AdvisorResultNames::getPropertyString(const std::string& path, const std::string& property,
                                                  const std::string& defaultValue) const {
  if (property == "display" && path.find('.') == std::string::npos) return name_i;
  return advisor_i.getPropertyString(path, property, defaultValue);
}

SVGWavePid::SVGWavePid(const std::string& id, const std::string& typeWord, const std::string& parentId,
                       SessionContext* context, impl::EventHandlerPan* panHandler, SVGPlotBase* plot, Limit* hLimit,
                       Limit* vLimit, const PathSignalPair& pair, ModuleAccessorBase& accessor)
    : SVGWaveAdvisor(id, typeWord, parentId, context, panHandler, plot, hLimit, vLimit, pair, accessor, "pidAdvisor"),
      names_i(properties_i, "PID model") {}

void SVGWavePid::write(ResponseChunk& chunk, ResponseBuilder&) {
  const PriorExtents before = restartExtents();
  SVGData frame(chunk, id_i, "replace", true);
  // Without a result the frame stays empty: the markers and the clamping below rely on a processor
  // that drawResult has just filled.
  if (!drawResult(chunk, false)) return;
  noteExtentChange(before);
  writeTrackingMarkers(chunk, *processor_i);
  publishClamping();
}

}  // namespace impl
}  // namespace norvex
