/*
 * Plots windows of triggered samples over time and marks the trigger condition on the trace it
 * belongs to. Three module settings, the trigger's type, path and source, feed one handler, which
 * works out the signal concerned, removes the old markers and builds new ones on the matching
 * wave. The plot remembers that wave's pair, so the markers can be taken down when the settings
 * change or the wave is removed. The waves read their windows from the accessor's result tree and
 * draw them oldest state first or last only as drawnTraces orders them.
 */
#include "detail/SVGPlotTrigger.hpp"

#include "AxisRendererLists.hpp"
#include "DAQNode.hpp"
#include "Device.hpp"
#include "HTMLFigureBase.hpp"
#include "ModuleAccessor.hpp"
#include "Pather.hpp"
#include "ProcessInterface.hpp"
#include "ResponseChunk.hpp"
#include "SessionContext.hpp"
#include "VQAPIException.hpp"
#include "VQLogger.hpp"
#include "detail/ModuleTabPlots.hpp"

namespace norvex {
namespace impl {

SVGPlotTrigger::SVGPlotTrigger(const std::string& id, const std::string& typeWord, const std::string& parentId,
                               HTMLFigureBase* figure, SessionContext* context, ModuleAccessorBase* accessor)
    : SVGPlotBase("Trigger", id, typeWord, parentId, figure, context),
      markerWave_i(std::string()),
      accessor_i(accessor) {
  yLimit_i.setScreenLength(300);
  yLimit_i.setScreenOffset(40);
  yLimit_i.setPStart(-0.5);
  yLimit_i.setPEnd(0.5);
  yLimit_i.fullRange(-0.5, 0.5);
  yLimit_i.setAlignment(1);
  yLimit_i.setMapping(0);
  yLimit_i.setAutoScaling(SCALING_FOLLOW);
  yLimit_i.setLabel("Unknown");
  yLimit_i.setSymbol("");
  yLimit_i.setUnit("", 1.0);
  yLimit_i.notifyChange();

  xLimit_i.setScreenLength(400);
  xLimit_i.setScreenOffset(70);
  xLimit_i.setPStart(-0.01);
  xLimit_i.setPEnd(0.01);
  xLimit_i.fullRange(-0.01, 0.01);
  xLimit_i.setAlignment(1);
  xLimit_i.setMapping(0);
  xLimit_i.setAutoScaling(SCALING_AUTO);
  xLimit_i.setLabel("Time");
  xLimit_i.setSymbol("t");
  xLimit_i.setUnit("s", 1.0);
  xLimit_i.setFixedFullRange(true);
  xLimit_i.notifyChange();
}

SVGPlotTrigger::~SVGPlotTrigger() = default;

void SVGPlotTrigger::init() {
  SVGPlotBase::init();
  yAxis_i->addAxisRenderers(axisRenderersV);
  xAxis_i->addAxisRenderers(axisRenderersH);
  const Pather pather("tab", eventHandler_i);
  using P = SVGPlotTrigger;
  // Type 0 maps to no marker, so with these starting values the handler draws none.
  triggerType_i = std::make_shared<LocalParameterInt>(context_i, std::int64_t(0));
  subscribe<P>(triggerType_i, pather.str("/module/$tab$/trigger/0/type"), &P::onChangeTriggerSetting);
  triggerPath_i = std::make_shared<LocalParameterString>(context_i, std::string());
  subscribe<P>(triggerPath_i, pather.str("/module/$tab$/trigger/0/path"), &P::onChangeTriggerSetting);
  triggerSource_i = std::make_shared<LocalParameterInt>(context_i, std::int64_t(0));
  subscribe<P>(triggerSource_i, pather.str("/module/$tab$/trigger/0/source"), &P::onChangeTriggerSetting);
}

void SVGPlotTrigger::onChildrenConstructed() {
  signalGrouping_i = findSignalGrouping(*context_i, eventHandler_i);
  if (signalGroups()) publishSignalGroups();
}

void SVGPlotTrigger::publishSignalGroups() {
  if (signalGrouping_i) signalGrouping_i->setSignalGroups(signalGroups());
}

void SVGPlotTrigger::write(ResponseChunk&, ResponseBuilder& builder) { writeFramed(builder, false); }

// Source 5 and everything above 7 have no signal here. The empty result is how updateTriggerMarker
// recognises a source it must refuse.
std::string SVGPlotTrigger::sourceSignal(std::int64_t source) {
  switch (source) {
    case 0: return "X";
    case 1: return "Y";
    case 2: return "R";
    case 3: return "Theta";
    case 4: return "Freq";
    case 6: return "AuxIn1";
    case 7: return "AuxIn2";
    default: return std::string();
  }
}

// A level type gets a draggable level bar and also the tracking object; a tracking type gets the
// tracking object alone. Types not listed, such as 0 or 2, get neither.
SVGPlotTrigger::MarkerKind SVGPlotTrigger::markerKind(std::int64_t type) {
  switch (type) {
    case 1:
    case 3: return MarkerKind::kLevel;
    case 4:
    case 7: return MarkerKind::kTracking;
    default: return MarkerKind::kNone;
  }
}

// The exception ends here, so a bad setting costs a log line and not the request. An unknown
// source is thrown before the old markers are dropped, which is why they survive.
void SVGPlotTrigger::onChangeTriggerSetting(const std::string& path) {
  try {
    updateTriggerMarker(path);
  } catch (const VQException& e) {
    VQLOG(warning) << "The trigger plot " << id_i << " keeps its markers: " << e.what();
  }
}

void SVGPlotTrigger::updateTriggerMarker(const std::string&) {
  const std::string signal = sourceSignal(triggerSource_i->get());
  if (signal.empty()) VQ_THROW(VQAPIException("Illegal source for demodulator trigger."));
  const MarkerKind kind = markerKind(triggerType_i->get());
  Pather pather("tab", eventHandler_i);
  pather.arg("device", context_i->device_i.deviceSerial());
  pather.arg("demod", triggerPath_i->get());
  pather.arg("signal", signal);
  // This has to equal a wave's own pair for a marker to appear. With tab t, device dev1, path
  // demods/0/sample and source 2 it names /module/t/trigger/dev1/demods/0/sample.R.
  const PathSignalPair pair(pather.str("/module/$tab$/trigger/$device$/$demod$.$signal$"));

  // Dropping comes before the test of the kind, so a change to a type without markers also clears
  // the old ones.
  dropTriggerMarkers();
  if (kind == MarkerKind::kNone) return;
  const std::string modulePath = pather.str("/module/$tab$/trigger");
  for (const auto& wave : waves_i) {
    // When the trigger's signal is not among the plotted waves, the loop ends without making a
    // marker.
    if (wave->pair() != pair) continue;
    if (kind == MarkerKind::kLevel) {
      auto level = std::make_shared<SVGMarkerSWTrigLevel>(id_i + "m", "svg", id_i, context_i, &plotPanHandler_i,
                                                          &xLimit_i, &wave->limit(), wave.get(), modulePath);
      level->setPosition(2250);
      // The level marker is given raw pointers to the wave and its limit, so it must not outlive
      // that wave; onWaveRemoved sees to this.
      levelMarker_i = level;
      level->init();
      // Over the plot's event area, as every marker the user drags: drawn
      // with the traces, beneath it, the bar would never take a press.
      clipGroup_i->addChildRegistered(level);
    }
    // Both kinds reach this point; the last argument tells them apart. The object becomes a child
    // of the wave and is written with its traces, unlike the level bar above.
    auto tracking = std::make_shared<SVGMarkerSWTrigTracking>(id_i + "ml", "svg", id_i, context_i, &plotPanHandler_i,
                                                              &xLimit_i, &wave->limit(), modulePath, accessor_i,
                                                              eventHandler_i, kind == MarkerKind::kTracking);
    trackingMarker_i = tracking;
    tracking->init();
    wave->addChildRegistered(tracking);
    // Kept so that dropTriggerMarkers can find the wave that owns the tracking object, and
    // onWaveRemoved can tell whether the removed wave was the marked one.
    markerWave_i = pair;
  }
}

// The two markers have different parents: the clip group for the level bar, the wave with the
// remembered pair for the tracking object. If that wave is no longer in waves_i, only the plot's
// own reference is released. Calling this with no markers present does nothing.
void SVGPlotTrigger::dropTriggerMarkers() {
  if (levelMarker_i) clipGroup_i->removeChildRegistered(levelMarker_i);
  if (trackingMarker_i) {
    for (const auto& wave : waves_i) {
      if (wave->pair() == markerWave_i) wave->removeChildRegistered(trackingMarker_i);
    }
  }
  levelMarker_i.reset();
  trackingMarker_i.reset();
}

void SVGPlotTrigger::onWaveRemoved(const PathSignalPair& pair, const std::shared_ptr<SVGWaveBase>&) {
  if (pair == markerWave_i) dropTriggerMarkers();
}

std::shared_ptr<SVGWaveBase> SVGPlotTrigger::createWave(const std::string& id, const PathSignalPair& pair) {
  return std::make_shared<SVGWaveTrigger>(id, "svg", id_i, context_i, &plotPanHandler_i, this, &xLimit_i, &yLimit_i,
                                          pair, *accessor_i);
}

DAQNodeTree& SVGPlotTrigger::getNodeTree() { return accessor_i->results(); }

// ---- The wave

SVGWaveTrigger::SVGWaveTrigger(const std::string& id, const std::string& typeWord, const std::string& parentId,
                               SessionContext* context, impl::EventHandlerPan* panHandler, SVGPlotBase* plot,
                               Limit* hLimit, Limit* vLimit, const PathSignalPair& pair, ModuleAccessorBase& accessor)
    : SVGWave(id, typeWord, parentId, context, panHandler, plot, hLimit, vLimit, pair, *accessor.module()),
      accessor_i(accessor) {
  makeProcessor<DataProcessorTimestampWaveSVG>();
}

// Cuts the path down to the key used in the result tree, keeping the slash that ends the module
// part: /module/t/trigger/dev1/demods/0/sample.R becomes /dev1/demods/0/sample.R. A path without
// that part is used unchanged.
std::string SVGWaveTrigger::moduleNodeKey(const std::string& path) {
  static const std::string module = "/trigger/";
  const std::size_t at = path.find(module);
  return at == std::string::npos ? path : path.substr(at + module.size() - 1);
}

DAQNodeTree& SVGWaveTrigger::getNodeTree() { return accessor_i.results(); }

// Returns false only when the node can't be read as this sample type, which tells write to try the
// other one. A missing processor returns true, since another sample type would not help.
template <typename Sample>
bool SVGWaveTrigger::drawTraces(ResponseChunk& chunk) {
  ModuleTraces<Sample> traces;
  if (!traces.read(getNodeTree(), nodeKey())) return false;
  auto* processor = dynamic_cast<DataProcessorTimestampWaveSVG*>(processor_i.get());
  if (processor == nullptr) return true;
  for (const std::size_t k : drawnTraces(traces.properties)) {
    // An index chosen from the properties may have no window behind it, so it is checked against
    // the data first.
    if (k >= traces.data.size() || !traces.data[k]) continue;
    const vqWaveProperty* property = traces.property(k);
    const auto& window = traces.data[k];
    // Each window has its own origin, which must be set before its samples are fed so that their
    // times are placed relative to it.
    processor->moveTimeOrigin(windowOrigin(*window));
    ConverterToWaveSVG converter(processor);
    feedSVGProcessor<Sample>(converter, window, traces.timeBase);
    // Index k is the newest trace when it is the last window: with 4 windows, k = 3. Colour 0 on
    // that trace means the plain form; every other case is written with an explicit colour.
    const bool newest = k + 1 == traces.data.size();
    if (newest && property->color == 0) {
      processor->write(chunk);
    } else {
      processor->writeWithColour(chunk, traceColour(property->color));
    }
    if (newest) {
      // Statistics and decorations are taken while the processor still holds the newest window, so
      // they describe that trace and not an older one.
      publishMathStatistics();
      decorateTrace(chunk, *processor, plot_i->getPNGRenderer(pair_i).get());
    }
    takeProcessorRanges(processor->screenRange());
  }
  return true;
}

void SVGWaveTrigger::write(ResponseChunk& chunk, ResponseBuilder& builder) {
  // The earlier extents are saved before drawing and compared afterwards, once the traces have
  // reported their ranges. Children follow the traces in the same drawing, and SVG paints later
  // elements on top.
  const PriorExtents before = restartExtents();
  ResponseChunk drawing;
  openDrawing(drawing);
  // A window of demodulator samples, else one of doubles (a filtered trace).
  if (!drawTraces<vqDemodSample>(drawing)) drawTraces<CoreDouble>(drawing);
  noteExtentChange(before);
  writeChildren(drawing, builder);
  sendDrawing(chunk, drawing);
}

// Exports every window the node holds, not just the ones chosen for drawing. The windows are fed
// in turn, each with its own time origin, and the text is written once at the end.
void SVGWaveTrigger::writeTextData(std::ostream& out) {
  auto* processor = dynamic_cast<DataProcessorTimestampWaveSVG*>(processor_i.get());
  if (processor == nullptr) return;
  const DAQNodeTree& tree = getNodeTree();
  const auto found = tree.find(nodeKey());
  if (found == tree.end() || !found->second) return;
  ConverterToWaveSVG converter(processor);
  const auto feedAll = [&](auto* node) {
    for (const auto& window : node->chunks()) {
      processor->moveTimeOrigin(windowOrigin(*window));
      feedSVGProcessor(converter, window, node->getTimeBase());
    }
  };
  if (auto* demod = dynamic_cast<vqData<vqDemodSample>*>(found->second.get())) {
    feedAll(demod);
  } else if (auto* doubles = dynamic_cast<vqData<CoreDouble>*>(found->second.get())) {
    feedAll(doubles);
  }
  processor->writeText(out);
}

}  // namespace impl
}  // namespace norvex
