/*
 * Connects one signal to the processor that turns its node data into a drawing, and keeps unit,
 * cursors and options in step with the session. installProcessor has to come before initWave,
 * because several callbacks registered there use processor_i without a test. A drawing runs from
 * write through convertNode, which feeds the node into the processor, to takeProcessorRanges,
 * which collects the extents, and ends in sendDrawing. The extents of the previous drawing are
 * kept aside meanwhile, so that noteExtentChange can tell whether they moved.
 */
#include "SVGWave.hpp"

#include "DAQNode.hpp"
#include "Device.hpp"
#include "PNGCanvas.hpp"
#include "PathSubscription.hpp"
#include "ProcessInterface.hpp"
#include "SessionContext.hpp"
#include "UnitCalculator.hpp"
#include "VQException.hpp"

#include <algorithm>
#include <cmath>

namespace norvex {

namespace {

// Names between dollar signs are macros that macros_i fills in: $plot$ with the wave's own event
// handler, $tab$ with that of its plot. Paths without a macro are the same for all waves.
constexpr char kUnitChange[] = "/local/unitchange";
constexpr char kMathUpdate[] = "/local/$tab$/math/update";
constexpr char kPrefixedUnits[] = "/local/$tab$/pmath/siunits";
constexpr char kDelimiter[] = "/local/csvdelimiter";
constexpr char kBufferSize[] = "/local/buffersize";
constexpr char kWaveClamping[] = "/local/$plot$/waveclamping";
constexpr char kLegendUpdate[] = "/local/$plot$/legend/update";

// Two invalid ranges count as equal whatever their ends hold, and an invalid one never equals a
// valid one. The ends are compared exactly, so even the smallest shift is a difference.
template <typename T>
bool sameRange(const MinMax<T>& a, const MinMax<T>& b) {
  if (a.valid() != b.valid()) return false;
  return !a.valid() || (a.min() == b.min() && a.max() == b.max());
}

}  // namespace

// The plot is used without a test and must not be null, while hLimit and vLimit may be:
// updateTransform and installProcessor check for that. The local parameters are created here but
// tied to their paths only in initWave.
SVGWave::SVGWave(const std::string& id, const std::string& typeWord, const std::string& parentId,
                 SessionContext* context, impl::EventHandlerPan* panHandler, SVGPlotBase* plot, Limit* hLimit,
                 Limit* vLimit, const PathSignalPair& signal, const NodePropertyManagerBase& properties)
    : SVGWaveBase(id, typeWord, parentId, context, panHandler, signal),
      plot_i(plot),
      hLimit_i(hLimit),
      vLimit_i(vLimit),
      properties_i(properties),
      sent_i(id),
      unitChange_i(std::make_shared<LocalParameterBool>(context, false)),
      cursorX1_i(std::make_shared<LocalParameterDouble>(context, 0.0)),
      cursorX2_i(std::make_shared<LocalParameterDouble>(context, 0.0)),
      cursorY1_i(std::make_shared<LocalParameterDouble>(context, 0.0)),
      cursorY2_i(std::make_shared<LocalParameterDouble>(context, 0.0)),
      mathUpdate_i(std::make_shared<LocalParameterBool>(context, false)),
      prefixedUnits_i(std::make_shared<LocalParameterBool>(context, false)),
      delimiter_i(std::make_shared<LocalParameterString>(context, ",")),
      waveClamping_i(std::make_shared<LocalParameterInt>(context, 0)),
      legendUpdate_i(std::make_shared<LocalParameterBool>(context, false)) {}

SVGWave::~SVGWave() {
  // The range must not call back into anything while the wave goes.
  limit_i.setChangeCallback(nullptr);
}

void SVGWave::installProcessor(const std::shared_ptr<DataProcessorBase>& processor) {
  processor_i = processor;
  processor_i->setParameterSource(this, pair_i.path);
  // Taken off before the geometry is copied, so that the calls below do not reach a callback set
  // earlier. Without a vertical limit the wave's own range stays as it is.
  limit_i.setChangeCallback(nullptr);
  if (vLimit_i == nullptr) return;
  limit_i.setScreenOffset(vLimit_i->screenOffset());
  limit_i.setScreenLength(vLimit_i->screenLength());
  limit_i.updateFrom(*vLimit_i);
}

// Unit and factor belong together and have to be applied as a pair, as initWave and onChangeUnit
// do.
std::pair<std::string, double> SVGWave::signalUnit() const {
  const std::string signal = pair_i.toString();
  const auto& calculator = context_i->device_i.unitCalculator();
  if (calculator) return calculator->calculateUnit(signal, properties_i);
  // A device not yet detected has no calculator: the table's unit stands.
  return {properties_i.getPropertyString(signal, "unit", ""),
          properties_i.getPropertyDouble(signal, "unitScaling", 1.0)};
}

void SVGWave::initWave() {
  const std::string signal = pair_i.toString();
  // The macros must be complete before the first str() call below, since the subscribed paths are
  // built from them.
  macros_i = Pather("plot", eventHandler_i);
  macros_i.arg("tab", plot_i->eventHandler());

  limit_i.setSymbol(properties_i.getPropertyString(signal, "symbol", ""));
  limit_i.notifyChange();
  limit_i.setLabel(properties_i.getPropertyString(signal, "label", "unknown"));
  limit_i.notifyChange();
  const auto [unit, scale] = signalUnit();
  limit_i.setUnit(unit);
  limit_i.setUnitFactor(scale);
  limit_i.notifyChange();
  // Outside a manual scaling the visible range follows the full one.
  limit_i.setPMin(properties_i.getPropertyDouble(signal, "pMin", 0.0) * scale);
  // The table's limits are multiplied by the unit's factor: a pMax of 0.5 with a factor of 1000
  // becomes 500. Without entries the range runs from 0 to the factor itself.
  limit_i.setPMax(properties_i.getPropertyDouble(signal, "pMax", 1.0) * scale);

  subscribe<SVGWave>(unitChange_i, kUnitChange, &SVGWave::onChangeUnit);
  subscribe<SVGWave>(cursorX1_i, plot_i->vCursorPath() + "/vert/0", &SVGWave::onChangeXCursors);
  subscribe<SVGWave>(cursorX2_i, plot_i->vCursorPath() + "/vert/1", &SVGWave::onChangeXCursors);
  subscribe<SVGWave>(cursorY1_i, plot_i->hCursorPath() + "/horiz/0", &SVGWave::onChangeYCursors);
  subscribe<SVGWave>(cursorY2_i, plot_i->hCursorPath() + "/horiz/1", &SVGWave::onChangeYCursors);
  const std::string mathUpdatePath = macros_i.str(kMathUpdate);
  subscribe<SVGWave>(mathUpdate_i, mathUpdatePath, &SVGWave::onChangeMathUpdate);
  // The trigger falls back to false one update after it was set.
  if (const auto handler = context_i->paths_i.findHandler(mathUpdatePath)) handler->setAutoReset();

  subscribe<SVGWave>(prefixedUnits_i, macros_i.str(kPrefixedUnits), &SVGWave::onChangePrefixedUnits);
  subscribe<SVGWave>(delimiter_i, kDelimiter, &SVGWave::onChangeDelimiter);
  bindDouble<SVGWave>(bufferSize_i, kBufferSize, 10.0, &SVGWave::onChangeWindow);
  // The signal text is appended after the expansion: a '$' in a node path
  // is no macro.
  subscribe(waveClamping_i, macros_i.str(kWaveClamping) + signal, LocalCallback());
  // Registered with an empty callback, like the clamping above: a change at this path starts
  // nothing in the wave.
  subscribe(legendUpdate_i, macros_i.str(kLegendUpdate), LocalCallback());
}

bool SVGWave::applyParameters(const WaveSettings& settings, SVGPlotBase&) {
  if (!processor_i) VQ_THROW(VQException("Wave " + id_i + " has no data processor."));
  // Compared before the settings are applied, because afterwards the processor may already hold
  // the new flag and the switch would go unnoticed.
  const bool histogram = settings.histogramEnabled_i != processor_i->parameters().histogramEnabled_i;
  // The processor's call stands on the left of the || on purpose: the other way round, a changed
  // histogram flag would end the evaluation and the settings would not be applied.
  return processor_i->applyParameters(settings) || histogram;
}

void SVGWave::setActive(bool enable) {
  if (enable == active_i) return;
  // The flag is set first so that updateNodePaths and the redraw already meet the new state.
  active_i = enable;
  updateNodePaths();
  invalidate();
}

void SVGWave::updateTransform() {
  if (processor_i && hLimit_i != nullptr) processor_i->updateTransform(*hLimit_i, limit_i);
}

void SVGWave::setColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue, double opacity) {
  // The colour parts are brought from 0..255 to 0..1, so 128 becomes about 0.502, while opacity is
  // passed on as it is. A colour set before a processor is installed is dropped.
  if (processor_i) processor_i->setColour(WaveColour{red / 255.0, green / 255.0, blue / 255.0, opacity});
}

void SVGWave::setWaveParameter(const std::string& name, const std::string& value) { waveParameters_i[name] = value; }

bool SVGWave::parameterBool(const std::string& key, const std::string& name, bool fallback) const {
  if (key != pair_i.path) return fallback;
  const auto found = waveParameters_i.find(name);
  if (found == waveParameters_i.end()) return fallback;
  // Only "1" and "true" count as true. Any other stored text, such as "yes", gives false and not
  // the fallback, which is kept for a foreign key or a name that was not set.
  return found->second == "1" || found->second == "true";
}

std::string SVGWave::parameterString(const std::string& key, const std::string& name,
                                     const std::string& fallback) const {
  if (key != pair_i.path) return fallback;
  const auto found = waveParameters_i.find(name);
  // A value stored as empty text is returned as such; only a missing name leads to the fallback.
  return found == waveParameters_i.end() ? fallback : found->second;
}

void SVGWave::onChangeUnit(const std::string&) {
  // The parameter acts as a trigger: only its true state does anything, and a change to false is
  // ignored.
  if (!unitChange_i->get()) return;
  const auto [unit, scale] = signalUnit();
  limit_i.setUnit(unit);
  limit_i.setUnitFactor(scale);
  limit_i.notifyChange();
  // limit_i is handed over here, so it must already carry the new unit and factor.
  plot_i->updateGroupLimit(limit_i, pair_i);
  publishCursorValues();
}

void SVGWave::onChangeWindow(const std::string&) {
  // The parameters are copied, changed in one field and set again as a whole, so the other options
  // survive. onChangeDelimiter works the same way.
  DataProcessorParameters parameters = processor_i->parameters();
  parameters.bufferSize_i = bufferSize_i->get();
  processor_i->setParameters(parameters);
}

void SVGWave::onChangeDelimiter(const std::string&) {
  DataProcessorParameters parameters = processor_i->parameters();
  parameters.delimiter_i = delimiter_i->get();
  processor_i->setParameters(parameters);
}

// The drawing is renewed only if the cursor area or the tracking is on. With the scaling that
// follows, all waves of the plot are redrawn, otherwise this one alone. The cursor values are
// published in either case.
void SVGWave::onChangeXCursors(const std::string&) {
  const DataProcessorParameters& parameters = processor_i->parameters();
  if (parameters.cursorAreaEnabled_i || parameters.trackingEnabled_i) {
    if (limit_i.scaling() == SCALING_FOLLOW) {
      for (const auto& wave : plot_i->waves()) wave->invalidate();
    } else {
      markChanged();
    }
  }
  publishCursorValues();
}

void SVGWave::onChangeYCursors(const std::string&) { publishCursorValues(); }

// Returns null without a processor or for one that does not put out SVG; convertNode then reports
// failure. The pointer is borrowed from processor_i and must not be kept beyond it.
DataProcessorWaveSVGBase* SVGWave::svgProcessor() const {
  if (!processor_i || !processor_i->isSvgOutput()) return nullptr;
  return dynamic_cast<DataProcessorWaveSVGBase*>(processor_i.get());
}

// Returns false if there is no SVG processor, or if the tree has no node under the key or only an
// empty entry. Callers must not use the processor's results then, as nothing was converted.
bool SVGWave::convertNode() {
  DataProcessorWaveSVGBase* processor = svgProcessor();
  if (processor == nullptr) return false;
  DAQNodeTree& tree = getNodeTree();
  const auto found = tree.find(nodeKey());
  if (found == tree.end() || !found->second) return false;
  beforeConversion(*found->second, *processor);
  ConverterToWaveSVG converter(processor);
  // The node takes the converter as a visitor, so the node's own type decides which conversion
  // runs, and this method needs no cases for it.
  found->second->accept(converter);
  return true;
}

void SVGWave::followVerticalLimit(const Limit& limit, bool full) {
  if (full) {
    limit_i.updateScopeFrom(limit);
  } else {
    limit_i.updateScreenFrom(limit);
  }
}

// The old data and value extents are returned because the members are reset here.
// takeProcessorRanges adds to them through update, so each drawing has to start from fresh ranges.
// The pixel range is reset too but takes no part in the later comparison.
SVGWave::PriorExtents SVGWave::restartExtents() {
  PriorExtents before{dataRange_i, visibleRange_i};
  dataRange_i = MinMax<double>();
  visibleRange_i = MinMax<double>();
  pixelRange_i = MinMax<std::int64_t>();
  redrawn_i = true;
  return before;
}

void SVGWave::write(ResponseChunk& chunk, ResponseBuilder&) {
  const PriorExtents before = restartExtents();
  ResponseChunk drawing;
  openDrawing(drawing);
  if (convertNode()) {
    processor_i->write(drawing);
    // This must come after the restart above and before noteExtentChange, which compares the
    // ranges filled in here.
    takeProcessorRanges(processor_i->screenRange());
    noteExtentChange(before);
    // What the math panel and the legend listen to follows every drawing.
    publishClamping();
    publishMathStatistics();
  }
  // Called even if the conversion failed; the drawing then holds only what openDrawing wrote.
  sendDrawing(chunk, drawing);
}

void SVGWave::sendDrawing(ResponseChunk& chunk, ResponseChunk& drawing) { sent_i.send(chunk, drawing); }

void SVGWave::takeProcessorRanges(const MinMax<std::int64_t>& pixels) {
  const MinMax<double>& data = processor_i->horizontalRange();
  if (data.valid()) dataRange_i.update(data.min(), data.max());
  const MinMax<double>& values = processor_i->valueRange();
  if (values.valid()) {
    // A negative input scaling turns the range round.
    const double a = values.min() * processor_i->physYScaling();
    const double b = values.max() * processor_i->physYScaling();
    // Values from -1 to 3 with a scaling of -2 give 2 and -6, which are noted as -6 to 2. If
    // either end is NaN the range is left alone, since min and max give no dependable result with
    // it.
    if (!std::isnan(a) && !std::isnan(b)) visibleRange_i.update(std::min(a, b), std::max(a, b));
  }
  if (pixels.valid()) pixelRange_i.update(pixels.min(), pixels.max());
}

void SVGWave::decorateTrace(std::ostream& out, DataProcessorWaveSVGBase& processor, PNGCanvas* canvas) {
  processor.writePeakMarkers(out);
  const DataProcessorParameters& options = processor.parameters();
  // Without a canvas only the histogram is left out; the markers and the clamping are still
  // handled.
  if (canvas != nullptr) {
    processor.drawHistogram(canvas->getPNG(PNG_CANVAS_HISTOGRAM, id_i, options.histogramEnabled_i));
  }
  writeTrackingMarkers(out, processor);
  publishClamping();
}

void SVGWave::writeTrackingMarkers(std::ostream& out, DataProcessorBase& processor) {
  if (!processor.parameters().trackingEnabled_i) return;
  // A local copy of the cursor positions, so nothing done to it below moves the cursors
  // themselves.
  std::pair<double, double> range(cursorX1_i->get(), cursorX2_i->get());
  processor.updateCursorStatistics(range.first, range.second);
  // Has to follow the update, or the wave would keep the figures of the previous cursor positions.
  cursorStatistics_i = processor.cursorStatistics();
  processor.writeStatisticsMarkers(out, range, trackingLabelPositions_i);
}

// Expects the extents that restartExtents returned for this same drawing. A range that turns from
// invalid to valid, or back, counts as a change.
void SVGWave::noteExtentChange(const PriorExtents& before) {
  extentChanged_i = !sameRange(dataRange_i, before.data) || !sameRange(visibleRange_i, before.values);
}

void SVGWave::writeTextData(std::ostream& out) {
  // The node is converted anew, so the text does not depend on an earlier write. If that fails,
  // nothing is written to the stream.
  if (!convertNode()) return;
  processor_i->writeText(out);
}

}  // namespace norvex
