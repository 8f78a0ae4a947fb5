/*
 * Draws live signals against time, with 0 as the newest moment and the past to the left. The plot
 * watches the data paths of its waves through one shared proxy; each newer timestamp moves all its
 * waves to a common origin and has them redrawn. Each wave converts its own node when it is
 * written, and ignores new data while the tab's run switch is off. Signal names are first matched
 * to the spelling the module's table uses. Paths are watched once however many signals they carry,
 * and dropped with the last one.
 */
#include "SVGPlotPlotter.hpp"

#include "AxisRendererLists.hpp"
#include "DAQConnection.hpp"
#include "DAQNode.hpp"
#include "HTMLIdMap.hpp"
#include "LogText.hpp"
#include "PNGCanvas.hpp"
#include "Pather.hpp"
#include "SessionContext.hpp"
#include "VQLogger.hpp"
#include "detail/HTMLSignalGrouping.hpp"
#include "detail/ModuleTabPlots.hpp"

#include <algorithm>
#include <cctype>

namespace norvex {
namespace impl {

SVGPlotPlotter::SVGPlotPlotter(const std::string& id, const std::string& typeWord, const std::string& parentId,
                               SVGPlotFigure* figure, SessionContext* context)
    : SVGPlotBase("Plotter", id, typeWord, parentId, figure, context),
      timestampProxy_i(std::make_shared<LocalCallbackProxy>(context)) {
  // The starting state of both axes: the setters come first and notifyChange() last, so listeners
  // see finished values.
  yLimit_i.setScreenLength(300);
  yLimit_i.setScreenOffset(40);
  yLimit_i.setPStart(-0.5);
  yLimit_i.setPEnd(0.5);
  yLimit_i.setPMin(-2);
  yLimit_i.setPMax(2);
  yLimit_i.setAlignment(1);
  yLimit_i.setMapping(0);
  yLimit_i.setAutoScaling(SCALING_FOLLOW);
  yLimit_i.setLabel("Amplitude");
  yLimit_i.setSymbol("X");
  yLimit_i.setUnit("V", 1.0);
  yLimit_i.setFixedFullRange(true);
  yLimit_i.notifyChange();

  // Time counts back from the newest sample: the window shows the last 0.1 s of a full range of 10
  // s.
  xLimit_i.setScreenLength(400);
  xLimit_i.setScreenOffset(70);
  xLimit_i.setPEnd(0);
  xLimit_i.setPStart(-0.1);
  xLimit_i.setPMin(-10);
  xLimit_i.setPMax(0);
  xLimit_i.setAlignment(2);
  xLimit_i.setMapping(0);
  xLimit_i.setAutoScaling(SCALING_AUTO);
  xLimit_i.setLabel("Time");
  xLimit_i.setSymbol("t");
  xLimit_i.setUnit("s", 1.0);
  xLimit_i.setFixedFullRange(true);
  xLimit_i.notifyChange();
}

SVGPlotPlotter::~SVGPlotPlotter() {
  // The proxy must not call back into a plot that is going.
  timestampProxy_i->setCallback(LocalCallback());
  timestampProxy_i.reset();
}

void SVGPlotPlotter::init() {
  SVGPlotBase::init();
  yAxis_i->addAxisRenderers(vAxisRenderers);
  xAxis_i->addAxisRenderers(hAxisRenderers);
}

// The time axis runs from negative values up to 0, where a logarithmic scale has no place, so
// mapping 0 is the only choice offered for it.
std::vector<std::int32_t> SVGPlotPlotter::buttonStates(AxisParameter which) const {
  if (which == kMappingX) return {0};
  return SVGPlotBase::buttonStates(which);
}

std::shared_ptr<SVGWaveBase> SVGPlotPlotter::createWave(const std::string& id, const PathSignalPair& pair) {
  // Watches the path for timestamps, which onChangeTimestamp() then spreads to all waves.
  timestampProxy_i->subscribe(timestampProxy_i, pair.path, memberCallback(*this, &SVGPlotPlotter::onChangeTimestamp));
  auto wave = std::make_shared<SVGWavePlotter>(id, "svg", id_i, context_i, &plotPanHandler_i, this, &xLimit_i,
                                               &yLimit_i, pair);
  // A wave added later starts at the origin the others share.
  DataProcessorTimestampWaveSVG& processor = wave->timestampProcessor();
  processor.setTimeOrigin(lastTimestamp_i);
  processor.setCurrentTimestamp(lastTimestamp_i);
  return wave;
}

void SVGPlotPlotter::onWaveShown(const PathSignalPair& pair) {
  // Another signal of the same path may have brought it in already; adding it again is not needed.
  if (timestampProxy_i->hasPath(pair.path)) return;
  timestampProxy_i->deactivateSubscriptions();
  timestampProxy_i->addPath(pair.path);
  timestampProxy_i->activateSubscriptions();
}

void SVGPlotPlotter::onChildrenConstructed() {
  // A page without the panel (an older page description holds a plain
  // element in its place) leaves the plot without one.
  groupingPanel_i = findSignalGroupingIfAny(*context_i, figure_i->figureId());
}

void SVGPlotPlotter::onGroupsChanged() {
  // Asks for each wave's canvas under the new grouping; the result is dropped here, since
  // SVGWavePlotter::write() asks for it again.
  for (const auto& wave : waves_i) getPNGRenderer(wave->pair());
  invalidate();
  publishSignalGroups();
}

void SVGPlotPlotter::publishSignalGroups() {
  if (groupingPanel_i) groupingPanel_i->setSignalGroups(signalGroups());
}

// Stops watching a path unless another signal still needs it. With x and y of one sample shown,
// releasing x keeps the path, and releasing y once x has left the list removes it. The pair itself
// is skipped in the search, so it may still be listed.
void SVGPlotPlotter::releasePath(const PathSignalPair& pair) {
  const bool kept = std::any_of(waveList_i.begin(), waveList_i.end(), [&pair](const PathSignalPair& entry) {
    return entry.path == pair.path && entry.signal != pair.signal;
  });
  if (kept) return;
  timestampProxy_i->deactivateSubscriptions();
  timestampProxy_i->removePath(pair.path);
  timestampProxy_i->activateSubscriptions();
}

void SVGPlotPlotter::onChangeTimestamp(const std::string& path) {
  if (!takeNewerTimestamp(path, lastTimestamp_i)) return;
  const std::uint64_t timestamp = lastTimestamp_i;
  // All waves move, not just those of this path: a wave left at the old origin would be drawn
  // shifted against the others.
  for (const auto& wave : waves_i) {
    auto* plotterWave = dynamic_cast<SVGWavePlotter*>(wave.get());
    if (plotterWave == nullptr) continue;
    DataProcessorTimestampWaveSVG& processor = plotterWave->timestampProcessor();
    processor.moveTimeOrigin(timestamp);
    processor.setCurrentTimestamp(timestamp);
    wave->invalidate();
  }
}

// ---- Wave

namespace {

bool sameIgnoringCase(const std::string& a, const std::string& b) {
  // The sizes come first because this form of std::equal reads as many characters of b as a has.
  // The casts keep negative char values out of std::tolower, where they are undefined.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

// Replaces the signal part of a path by the table's own name for it. In
// "/dev1/demods/0/sample.auxin1.avg" the signal is "auxin1"; if the table's "AuxIn2" has that
// variable, the result is "/dev1/demods/0/sample.AuxIn2.avg". An exact name wins, then the
// variable, then a match ignoring case. A path without a dot or without a match comes back
// unchanged.
std::string TreeSignalSpelling::spelled(const std::string& path) const {
  const std::size_t dot = path.find('.');
  if (dot == std::string::npos) return path;
  // Without a second dot this is the end of the path, and the tail appended below is empty.
  const std::size_t end = std::min(path.find('.', dot + 1), path.size());
  const std::string signal = path.substr(dot + 1, end - dot - 1);
  const std::string node = path.substr(0, dot);
  const std::vector<std::string> names = table_i.listSignals(node);
  if (std::find(names.begin(), names.end(), signal) != names.end()) return path;
  // The sample's own field first: "auxin1" is the second aux input, which
  // the table calls "AuxIn2", not "AuxIn1".
  auto other = std::find_if(names.begin(), names.end(), [&](const std::string& name) {
    return table_i.getPropertyString(node + "." + name, "variable", std::string()) == signal;
  });
  if (other == names.end()) {
    other = std::find_if(names.begin(), names.end(),
                         [&signal](const std::string& name) { return sameIgnoringCase(name, signal); });
  }
  return other == names.end() ? path : path.substr(0, dot + 1) + *other + path.substr(end);
}

SVGWavePlotter::SVGWavePlotter(const std::string& id, const std::string& typeWord, const std::string& parentId,
                               SessionContext* context, EventHandlerPan* panHandler, SVGPlotBase* plot, Limit* hLimit,
                               Limit* vLimit, const PathSignalPair& pair)
    : TreeSignalSpellingHolder(context->connection_i),
      SVGWave(id, typeWord, parentId, context, panHandler, plot, hLimit, vLimit, pair, spelling_i) {
  makeProcessor<DataProcessorTimestampWaveSVG>();
}

DataProcessorTimestampWaveSVG& SVGWavePlotter::timestampProcessor() const {
  // The unchecked cast rests on the constructor having made exactly this kind of processor.
  return static_cast<DataProcessorTimestampWaveSVG&>(*processor_i);
}

void SVGWavePlotter::init() {
  SVGWave::init();
  norvex::bindBool(context_i, run_i, Pather("tab", plot_i->eventHandler()).str("/local/$tab$/run"), true);
}

void SVGWavePlotter::onPathChanged(const std::string& path) {
  // While paused the drawn trace stays as it is. Before init() there is no switch yet, and the
  // wave counts as running.
  if (run_i && !run_i->get()) return;
  SVGWave::onPathChanged(path);
}

void SVGWavePlotter::beforeConversion(const vqNode&, DataProcessorWaveSVGBase& processor) {
  // Set before each conversion, so a changed buffer size applies from the next drawing on.
  processor.setTimeWindow(processor.parameters().bufferSize_i);
}

// Collects the drawing in a chunk of its own and sends it at the end. The extents are restarted
// first and compared after the processor has given its new ranges, so that a changed range is
// noticed. A wave without a node still writes its children and sends its drawing.
void SVGWavePlotter::write(ResponseChunk& chunk, ResponseBuilder& builder) {
  const PriorExtents before = restartExtents();
  ResponseChunk drawing;
  openDrawing(drawing);
  const std::shared_ptr<PNGCanvas> canvas = plot_i->getPNGRenderer(pair_i);
  if (convertNode()) {
    DataProcessorWaveSVGBase& processor = *svgProcessor();
    // The panel's results first: the peaks they search are marked below.
    publishMathStatistics();
    processor.write(drawing);
    takeProcessorRanges(processor.screenRange());
    noteExtentChange(before);
    decorateTrace(drawing, processor, canvas.get());
  } else {
    logMissingNode();
  }
  writeChildren(drawing, builder);
  sendDrawing(chunk, drawing);
}

void SVGWavePlotter::logMissingNode() {
  // Once data flows on the plot's other paths, a path still without a node
  // names none: said once, the wave stays empty.
  const auto* plotter = dynamic_cast<const SVGPlotPlotter*>(plot_i);
  // A last timestamp of 0 means no path of the plot has delivered yet, so a missing node says
  // nothing so far.
  if (missingLogged_i || plotter == nullptr || plotter->lastTimestamp() == 0 || svgProcessor() == nullptr) return;
  VQLOG(warning) << "No data for signal '" << escapeForLog(pair_i.toString()) << "': no such node.";
  missingLogged_i = true;
}

}  // namespace impl
}  // namespace norvex
