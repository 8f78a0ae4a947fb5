#include "detail/SVGPlotScope.hpp"

#include "AxisRendererLists.hpp"
#include "ConverterSamples.hpp"
#include "DAQConnection.hpp"
#include "DAQNode.hpp"
#include "Device.hpp"
#include "PNGCanvas.hpp"
#include "Pather.hpp"
#include "SVGLayout.hpp"
#include "SessionContext.hpp"
#include "Subscriber.hpp"
#include "VQLogger.hpp"
#include "detail/HTMLSignalGrouping.hpp"
#include "detail/ModuleTabPlots.hpp"
#include "detail/SVGMarkerSWTrig.hpp"

#include <algorithm>
#include <cctype>

namespace norvex {
namespace impl {

// ---- Trigger marker

SVGMarkerScopeTrigger::SVGMarkerScopeTrigger(const std::string& id, const std::string& typeWord,
                                             const std::string& parentId, SessionContext* context,
                                             EventHandlerPan* panHandler, const Limit* horizontal,
                                             const Limit* vertical, std::string showPath, std::string tab)
    : SVGMarkerHorizontalBar(id, typeWord, parentId, context, panHandler, horizontal, vertical, true),
      showPath_i(std::move(showPath)),
      tab_i(std::move(tab)) {
  // Drawn apart from the cursors (dashed lines in the plot's ink beside
  // it), with a grip that shows it is taken to be dragged.
  lineClass_i = "hl-object trig-level";
  gripClass_i = "trig-grip";
}

void SVGMarkerScopeTrigger::init() {
  Pather pather("device", context_i->device_i.deviceSerial());
  pather.arg("tab", tab_i);
  bindBool(show_i, showPath_i, 1);
  bindBool(enable_i, pather.str("/$device$/scopes/0/trigenable"), 0);
  bindInt(scopeMode_i, pather.str("/local/$tab$/scopemode"), 0);
  bindBool(rising_i, pather.str("/$device$/scopes/0/trigrising"), 0);
  bindBool(falling_i, pather.str("/$device$/scopes/0/trigfalling"), 0);
  bindDouble(triggerLevel_i, pather.str("/$device$/scopes/0/triglevel"), 0);
  bindDouble(hysteresis_i, pather.str("/$device$/scopes/0/trighysteresis/absolute"), 0);
}

void SVGMarkerScopeTrigger::write(ResponseChunk& chunk, ResponseBuilder& builder) {
  // Scope mode 1 is the spectrum, where a level means nothing.
  visible_i = show_i->get() && enable_i->get() && scopeMode_i->get() != 1;
  level_i = triggerLevel_i->get();
  const std::int64_t edge = (rising_i->get() ? 1 : 0) | (falling_i->get() ? 2 : 0);
  const HysteresisBand band = hysteresisBand(edge, level_i, hysteresis_i->get());
  lower_i = band.lower;
  upper_i = band.upper;
  renderBar(chunk);
  writeChildren(chunk, builder);
}

void SVGMarkerScopeTrigger::beginDrag() {
  // From the level the parameter holds, not the one drawn last: a drag may
  // begin before the marker was drawn again after the one before.
  dragStartLevel_i = triggerLevel_i->get();
}

void SVGMarkerScopeTrigger::dragTo(double value) {
  // Through the parameter, so that the value goes to the device node.
  triggerLevel_i->setIfChanged(value);
}

// ---- Plot

SVGPlotScope::SVGPlotScope(const std::string& id, const std::string& typeWord, const std::string& parentId,
                           SVGPlotFigure* figure, SessionContext* context)
    : SVGPlotBase("Scope", id, typeWord, parentId, figure, context),
      demodSamples_i(std::make_shared<LocalCallbackProxy>(context)) {
  // What the plot shows until the figure has the device's input range (at
  // the first shot) and its time base and record length: half a volt either
  // way, and the 2048 samples of a shot at the device's clock. The figure
  // sets both full ranges itself; a shot's data never widen them.
  yLimit_i.setScreenLength(300);
  yLimit_i.setScreenOffset(svgLayout::plotTop());
  yLimit_i.setPStart(-0.5);
  yLimit_i.setPEnd(0.5);
  yLimit_i.fullRange(-0.5, 0.5);
  yLimit_i.setAlignment(1);
  yLimit_i.setMapping(0);
  yLimit_i.setAutoScaling(SCALING_AUTO);
  yLimit_i.setLabel("Voltage");
  yLimit_i.setSymbol("U");
  yLimit_i.setUnit("V", 1.0);
  yLimit_i.setFixedFullRange(true);
  yLimit_i.notifyChange();

  const double shot = 2048 * context->device_i.timeBase();
  xLimit_i.setScreenLength(400);
  xLimit_i.setScreenOffset(70);
  xLimit_i.setPEnd(shot);
  xLimit_i.setPStart(0.0);
  xLimit_i.fullRange(0.0, shot);
  xLimit_i.setAlignment(0);
  xLimit_i.setMapping(0);
  xLimit_i.setAutoScaling(SCALING_AUTO);
  xLimit_i.setLabel("Time");
  xLimit_i.setSymbol("t");
  xLimit_i.setUnit("s", 1.0);
  xLimit_i.setFixedFullRange(true);
  xLimit_i.notifyChange();
}

void SVGPlotScope::init() {
  SVGPlotBase::init();
  yAxis_i->addAxisRenderers(vAxisRenderers);
  xAxis_i->addAxisRenderers(hAxisRenderers);
  // The figure is the tab: its id names the tab's paths.
  const std::string tab = eventHandler_i;
  trigger_i = std::make_shared<SVGMarkerScopeTrigger>(id_i + "m", "svg", id_i, context_i, &plotPanHandler_i, &xLimit_i,
                                                      &yLimit_i, Pather("tab", tab).str("/local/$tab$/showtrigger"),
                                                      tab);
  trigger_i->init();
  clipGroup_i->addChildRegistered(trigger_i);
  // Demodulator 0's samples stream while the scope is shown; nothing here
  // reads them.
  subscribe(demodSamples_i, Pather("device", context_i->device_i.deviceSerial()).str("/$device$/demods/0/sample"),
            LocalCallback());
}

void SVGPlotScope::createControls() {
  // The base's init has bound the plot's own mapping handler to the plot's
  // path by now; the button sets the figure's, whose handler fits the
  // frequency axis to the new mapping and then sets the plot's.
  axisButtons_i.setPath(kMappingX, Pather("tab", eventHandler_i).str("/local/$tab$/mappingx"));
  SVGPlotBase::createControls();
}

void SVGPlotScope::onChildrenConstructed() {
  // A page without the grouping panel leaves the plot keeping its groups
  // to itself.
  signalGrouping_i = findSignalGroupingIfAny(*context_i, eventHandler_i);
  publishSignalGroups();
}

void SVGPlotScope::publishSignalGroups() {
  if (signalGrouping_i && signalGroups()) signalGrouping_i->setSignalGroups(signalGroups());
}

void SVGPlotScope::nameQuantity(const std::string& label) {
  for (const auto& wave : waves_i) {
    if (auto* scope = dynamic_cast<SVGWaveScope*>(wave.get())) scope->nameQuantity(label);
  }
  // A group's waves show one quantity; the axis shows the selected group's.
  if (!signalGroups()) return;
  for (auto& group : *signalGroups()) {
    for (const auto& wave : waves_i) {
      if (group.signals_i.count(wave->pair()) == 0) continue;
      group.limit_i.setLabel(wave->limit().label());
      if (group.selected_i && groupAxis_i == 0 && yLimit_i.label() != group.limit_i.label()) {
        yLimit_i.setLabel(group.limit_i.label());
        yAxis_i->invalidate();
      }
      break;
    }
  }
}

void SVGPlotScope::refreshVertical() {
  SVGPlotBase::refreshVertical();
  // The level bar stands at a value of the vertical axis.
  if (trigger_i) trigger_i->invalidate();
}

std::shared_ptr<SVGWaveBase> SVGPlotScope::createWave(const std::string& id, const PathSignalPair& pair) {
  return std::make_shared<SVGWaveScope>(id, "svg", id_i, context_i, &plotPanHandler_i, this, &xLimit_i, &yLimit_i,
                                        pair);
}

void SVGPlotScope::onGroupsChanged() {
  for (const auto& wave : waves_i) getPNGRenderer(wave->pair());
  invalidate();
  publishSignalGroups();
}

void SVGPlotScope::setProcessingSettings(const DataProcessorParameters& settings) {
  waveSettings_i = settings;
  bool changed = false;
  for (const auto& wave : waves_i) {
    // Both for every wave: each must see the new record.
    const bool refreshed = wave->applyParameters(waveSettings_i, *this);
    const bool moved = wave->updateNodePaths();
    changed = changed || refreshed || moved;
  }
  if (changed) invalidate();
}

std::uint64_t SVGPlotScope::shotsShown() const {
  std::uint64_t shots = 0;
  for (const auto& wave : waves_i) {
    if (const auto* scope = dynamic_cast<const SVGWaveScope*>(wave.get())) shots += scope->shotsShown();
  }
  return shots;
}

void SVGPlotScope::fitToNextShot() {
  fitPending_i = true;
  fitAfterShots_i = shotsShown();
  // The first shot drawn after the request may have been taken before the
  // device had the new range: the fit waits for the second.
  fitShotsNeeded_i = 2;
}

void SVGPlotScope::afterWrite() {
  SVGPlotBase::afterWrite();
  // A spectrum's logarithmic axis keeps its full range.
  if (!fitPending_i || yLimit_i.mapping() != 0) return;
  // Waves made anew since the request count from none.
  const std::uint64_t shots = shotsShown();
  if (shots >= fitAfterShots_i && shots < fitAfterShots_i + fitShotsNeeded_i) return;
  // Where the drawn shots lie on the screen: a ±1 V range would show a
  // 0.1 V sine as a flat band.
  MinMax<std::int64_t> screen;
  for (const auto& wave : waves_i) {
    if (!wave->attached() || !wave->visibleRange().valid() || !wave->pixelRange().valid()) continue;
    screen.update(wave->pixelRange().min(), wave->pixelRange().max());
  }
  if (!screen.valid()) return;
  fitPending_i = false;
  yLimit_i.setDataScreenExtent(screen);
  yLimit_i.zoomToData();
  invalidate();
}

void SVGPlotScope::takeDataRange(Limit& limit, const MinMax<double>& data) {
  // A time trace and a spectrum alike: the shot's own span, from its own
  // sample interval. The first spectrum after a new time base may be of a
  // shot taken before it, and an axis widened by it (silently, as the auto
  // range does) kept it on a span the images were not drawn for.
  if (&limit != &xLimit_i || !data.valid() || !(data.max() > data.min())) {
    SVGPlotBase::takeDataRange(limit, data);
    return;
  }
  showSpan(data.min(), data.max());
}

bool SVGPlotScope::showSpan(double from, double to) {
  if (!xLimit_i.updateFullRangeIfChanged(from, to)) return false;
  xLimit_i.resetZoom();
  return true;
}

// ---- Wave

SVGWaveScope::SVGWaveScope(const std::string& id, const std::string& typeWord, const std::string& parentId,
                           SessionContext* context, EventHandlerPan* panHandler, SVGPlotBase* plot, Limit* hLimit,
                           Limit* vLimit, const PathSignalPair& pair)
    : SVGWave(id, typeWord, parentId, context, panHandler, plot, hLimit, vLimit, pair, context->connection_i),
      shotOrder_i(context) {
  scope_i = std::make_shared<DataProcessorWavePNGScope>(id_i + "i", pair_i.path, channelOf(pair_i.signal),
                                                        context->carrier_i);
  installProcessor(scope_i);
}

SVGWaveScope::~SVGWaveScope() {
  // The processor's destruction waits for a running job; the job's notice
  // holds its own reference to the thread-sync parameter.
  threadSync_i.reset();
}

std::int64_t SVGWaveScope::channelOf(const std::string& signal) {
  if (signal.empty() || !std::isdigit(static_cast<unsigned char>(signal.front()))) return 0;
  return signal.front() - '0';
}

void SVGWaveScope::init() {
  SVGWave::init();
  threadSync_i = std::make_shared<LocalParameterThreadSync>(context_i);
  subscribe<SVGWaveScope>(threadSync_i, Pather("wave", id_i).str("/local/$wave$/scopeshotprocessed"),
                          &SVGWaveScope::onChangeScopeShotReadyNotify);
  // Why the last shot could not be processed, shown in the tab.
  status_i = std::make_shared<LocalParameterString>(context_i, std::string());
  subscribe(status_i, Pather("tab", plot_i->eventHandler()).str("/local/$tab$/processingerror"), LocalCallback());
  // Owned here: the session's list forgets it with the wave.
  arrivals_i = std::make_shared<DataArrivals::Listener>([this] { takeArrivedBlocks(); });
  context_i->dataArrivals_i.add(arrivals_i);
}

void SVGWaveScope::takeArrivedBlocks() {
  // Only while the wave takes its node's changes: a hidden channel's
  // blocks wait as at the poll.
  if (SubscriberBase::active() && hasPath(nodeKey())) onPathChanged(nodeKey());
}

void SVGWaveScope::startProcessing() {
  const std::shared_ptr<LocalParameterThreadSync> sync = threadSync_i;
  startPending_i = !scope_i->startShotProcessing([sync] {
    if (sync) sync->trigger();
  });
}

void SVGWaveScope::onPathChanged(const std::string&) {
  DAQNodeTree& tree = getNodeTree();
  const auto found = tree.find(nodeKey());
  if (found == tree.end() || !found->second) return;
  const auto shots = std::dynamic_pointer_cast<vqData<vqScopeWave>>(found->second);
  if (shots && !shots->empty()) {
    scope_i->setTimeBase(shots->getTimeBase());
    for (const auto& chunk : shots->chunks()) {
      if (!chunk) continue;
      const auto& blocks = chunk->samples;
      // Shots of a device started anew count from its start again (its
      // view switches the scope on again, which starts the count anew):
      // only those since then are searched.
      const std::size_t run = newestRun(blocks);
      std::uint64_t last = scope_i->lastTimestamp();
      // A newest shot before the last one taken, once the device is back or
      // after a step back in the chunk, is one of a device started anew, as
      // is its whole run: its clock lies behind the old one for as long as
      // the old one had run.
      std::uint64_t newest = last;
      const bool returned = !blocks.empty() && shotOrder_i.take(blocks.back().timestamp, newest) && newest < last;
      if (returned || (run > 0 && blocks.back().timestamp < last)) last = 0;
      auto from = std::upper_bound(blocks.begin() + std::ptrdiff_t(run), blocks.end(), last,
                                   [](std::uint64_t t, const vqScopeWave& b) { return t < b.timestamp; });
      for (; from != blocks.end(); ++from) {
        const unsigned width = from->sampleFormat & 0x3u;
        const bool filled = (width == 0 && !from->wave16.empty()) || (width == 1 && !from->wave32.empty());
        if (!filled) continue;
        scope_i->addScopeBlock(*from);
        scope_i->setLastTimestamp(from->timestamp);
      }
    }
  }
  if (scope_i->shotReady()) {
    scope_i->clearShotReady();
    startProcessing();
  }
}

void SVGWaveScope::onChangeScopeShotReadyNotify(const std::string&) {
  if (startPending_i) {
    // Settings changed while the job ran: the same shot again with them.
    scope_i->processedShot().points = 0;
    scope_i->takeOverShot();
    startProcessing();
    return;
  }
  const std::string error = scope_i->processingError();
  if (status_i) status_i->setIfChanged(error);
  if (!scope_i->takeOverShot()) return;
  ++shotsShown_i;
  invalidate();
}

bool SVGWaveScope::applyParameters(const WaveSettings& settings, SVGPlotBase& plot) {
  const bool otherMode = settings.spectrum_i != scope_i->parameters().spectrum_i;
  const bool restart = SVGWave::applyParameters(settings, plot);
  if (otherMode) scope_i->forgetShownShot();
  if (restart) startProcessing();
  return restart;
}

void SVGWaveScope::nameQuantity(const std::string& label) {
  limit_i.setLabel(label.empty() ? properties_i.getPropertyString(pair_i.toString(), "label", "unknown") : label);
}

void SVGWaveScope::updateTransform() {
  SVGWave::updateTransform();
  scope_i->setAveraging(savedCount_i, savedFlag_i, false, true);
}

void SVGWaveScope::setAveraging(std::int64_t count, bool flag, bool restart) {
  savedCount_i = count;
  savedFlag_i = flag;
  scope_i->setAveraging(count, flag, restart, restart);
  invalidate();
}

void SVGWaveScope::write(ResponseChunk& chunk, ResponseBuilder&) {
  const PriorExtents before = restartExtents();
  ResponseChunk drawing;
  openDrawing(drawing);
  // A wave outside every signal group has no canvas: only its frame. A
  // running job never touches the pyramid drawn here.
  const std::shared_ptr<PNGCanvas> canvas = plot_i->getPNGRenderer(pair_i);
  if (canvas) drawShot(drawing, *canvas, before);
  // The shot itself goes as the canvas's pixels: the group changes only
  // with its markers.
  sendDrawing(chunk, drawing);
}

void SVGWaveScope::drawShot(std::ostream& out, PNGCanvas& canvas, const PriorExtents& before) {
  scope_i->renderWave(canvas.getPNG(PNG_CANVAS_WAVE, id_i, true));
  takeProcessorRanges(scope_i->screenRange());
  noteExtentChange(before);
  scope_i->renderHistogram(canvas.getPNG(PNG_CANVAS_HISTOGRAM, id_i, scope_i->parameters().histogramEnabled_i));
  publishMathStatistics();
  scope_i->writePeakMarkers(out);
  writeTrackingMarkers(out, *scope_i);
  publishClamping();
}

void SVGWaveScope::writeTextData(std::ostream& out) {
  // The processor holds the last shot; nothing is converted first.
  scope_i->writeText(out);
}

}  // namespace impl
}  // namespace norvex
