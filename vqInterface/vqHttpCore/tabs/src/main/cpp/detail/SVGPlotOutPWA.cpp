/*
 * Draws the analyser's wave over phase, time, frequency or harmonic number, with two optional bars
 * that mark boxcar windows. The plot keeps the chosen view in one display record, which setDisplay
 * passes to the waves it has and createWave to new ones. A wave forwards the record to its
 * processor, which does the drawing when the wave is written. The bars get no display: they
 * subscribe to paths of the tab and the device and work out their place at each write. Their index
 * has to be set before init, since the paths contain it.
 */
#include "detail/SVGPlotOutPWA.hpp"

#include "AxisRendererLists.hpp"
#include "DAQConnection.hpp"
#include "Device.hpp"
#include "Pather.hpp"
#include "ResponseChunk.hpp"
#include "SVGGroup.hpp"
#include "SessionContext.hpp"

namespace norvex {
namespace impl {

namespace {

// One sample period of the boxcar input, 1.8e9 samples per second.
constexpr double kSamplePeriod = 1.0 / 1.8e9;
// 180 / pi, the same factor the tab's phase axis uses.
constexpr double kDegreesPerRadian = 57.29577951308232;

}  // namespace

// ---- The boxcar windows

SVGMarkerBoxCar::SVGMarkerBoxCar(const std::string& id, const std::string& typeWord, const std::string& parentId,
                                 SessionContext* context, impl::EventHandlerPan* panHandler, const Limit* horizontal,
                                 const Limit* vertical, const std::string& label, std::int64_t labelOffset,
                                 const std::string& showPath, const std::string& tabName,
                                 const std::string& windowStartTemplate, const std::string& windowStartTimeTemplate)
    : SVGMarkerVerticalBar(id, typeWord, parentId, context, panHandler, horizontal, vertical, label, labelOffset),
      showPath_i(showPath),
      tabName_i(tabName),
      windowStartTemplate_i(windowStartTemplate),
      windowStartTimeTemplate_i(windowStartTimeTemplate) {}

// Reads the index at the time of the call, so paths built before setIndex would name the wrong
// unit.
Pather SVGMarkerBoxCar::macros() const {
  Pather pather;
  pather.arg("device", context_i->device_i.deviceSerial());
  pather.arg("tab", tabName_i);
  pather.arg("index", index());
  return pather;
}

void SVGMarkerBoxCar::init() {
  const Pather pather = macros();
  bindBool(show_i, showPath_i, 1);
  bindInt(transformation_i, pather.str("/local/$tab$/pwatransformation"), 0);
  bindDouble(frequency_i, pather.str("/local/$tab$/frequency"), 0);
  // The window's start is bound twice, in degrees and in seconds, and so is its length below. span
  // picks the pair that fits the axis.
  bindDouble(windowStart_i, pather.str(windowStartTemplate_i), 0);
  bindDouble(windowStartTime_i, pather.str(windowStartTimeTemplate_i), 0);
  bindDouble(phaseWidth_i, pather.str("/local/boxcars/$index$/phasewindowwidth"), 0);
  bindDouble(windowSize_i, pather.str("/$device$/boxcars/$index$/windowsize"), 0);
  // The shift alone does not move the bar: it is read at the next write.
  shift_i = std::make_shared<LocalParameterDouble>(context_i, 0.0);
  subscribe(shift_i, pather.str("/$device$/inputpwas/$index$/shift"), LocalCallback());
}

// The spectrum views, 2 and 3, have no place for a window of phase or time, so the bar is hidden
// there.
bool SVGMarkerBoxCar::isVisible() const {
  const std::int64_t t = transformation_i->get();
  return show_i->get() && (t == 0 || t == 1);
}

SVGMarkerBoxCar::Span SVGMarkerBoxCar::span(std::int64_t transformation, double frequency, double windowStart,
                                            double windowStartTime, double phaseWidth, double windowSize,
                                            double shift) {
  // A window that starts before the shift is moved on by one period, because the axis begins at
  // the shift. With a shift of 90, a start of 30 and a width of 20 the bar runs from 390 to 410
  // degrees.
  Span s{};
  if (transformation != 0) {
    // The test compares degrees on the time axis too; only the amount added is in seconds, one
    // period of 1 / frequency.
    s.start = windowStartTime + (windowStart < shift ? 1.0 / frequency : 0.0);
    s.edge = kSamplePeriod;
    s.end = s.start + windowSize;
  } else {
    s.start = windowStart + (windowStart < shift ? 360.0 : 0.0);
    // One sample period expressed in degrees: at 1 MHz it is 0.2.
    s.edge = 360.0 * frequency * kSamplePeriod;
    s.end = s.start + phaseWidth;
  }
  return s;
}

void SVGMarkerBoxCar::write(ResponseChunk& chunk, ResponseBuilder& builder) {
  // renderBar is given no place or size, so visibility, start, end and edge have to be stored
  // before it is called.
  visible_i = isVisible();
  const Span s = span(transformation_i->get(), frequency_i->get(), windowStart_i->get(), windowStartTime_i->get(),
                      phaseWidth_i->get(), windowSize_i->get(), shift_i->get());
  start_i = s.start;
  end_i = s.end;
  edgeWidth_i = s.edge;
  renderBar(chunk);
  writeChildren(chunk, builder);
}

// The base's bindings are needed too, since isVisible asks the base first.
void SVGMarkerBoxCarBaseline::init() {
  SVGMarkerBoxCar::init();
  bindBool(enable_i, macros().str("/$device$/boxcars/$index$/baseline/enable"), 0);
}

// Besides the base's conditions, the device must have the baseline enabled.
bool SVGMarkerBoxCarBaseline::isVisible() const { return SVGMarkerBoxCar::isVisible() && enable_i->get(); }

// ---- The plot

SVGPlotOutPWA::SVGPlotOutPWA(const std::string& kindName, const std::string& id, const std::string& typeWord,
                             const std::string& parentId, SVGPlotFigure* figure, SessionContext* context, bool boxcar)
    : SVGPlotBase(kindName, id, typeWord, parentId, figure, context), boxcar_i(boxcar) {
  yLimit_i.setScreenLength(300);
  yLimit_i.setScreenOffset(40);
  yLimit_i.setPStart(-0.5);
  yLimit_i.setPEnd(0.5);
  yLimit_i.fullRange(-2, 2);
  yLimit_i.setAlignment(1);
  yLimit_i.setMapping(0);
  // Mode 2: the visible range becomes the full range, -2 to 2.
  yLimit_i.setAutoScaling(SCALING_FOLLOW);
  yLimit_i.setLabel("Amplitude");
  yLimit_i.setSymbol("X");
  yLimit_i.setUnit("V", 1.0);
  yLimit_i.setFixedFullRange(true);
  yLimit_i.notifyChange();

  // Start values for the phase view, one full period. The tab replaces range, label and unit when
  // its transformation is applied.
  xLimit_i.setScreenLength(400);
  xLimit_i.setScreenOffset(70);
  xLimit_i.setPStart(0);
  xLimit_i.setPEnd(360);
  xLimit_i.fullRange(0, 360);
  xLimit_i.setAlignment(0);
  xLimit_i.setMapping(0);
  xLimit_i.setAutoScaling(SCALING_AUTO);
  xLimit_i.setLabel("Phase");
  xLimit_i.setSymbol("&#920;");
  xLimit_i.setUnit("deg", kDegreesPerRadian);
  xLimit_i.setFixedFullRange(true);
  xLimit_i.notifyChange();
}

// The bars were given the addresses of the plot's pan handler and limits, so the plot lets go of
// them while these members still exist.
SVGPlotOutPWA::~SVGPlotOutPWA() {
  baseline_i.reset();
  gate_i.reset();
}

// The horizontal mapping offers just the states 0 and 1; other parameters keep those of the base.
std::vector<std::int32_t> SVGPlotOutPWA::buttonStates(AxisParameter which) const {
  if (which == kMappingX) return {0, 1};
  return SVGPlotBase::buttonStates(which);
}

void SVGPlotOutPWA::init() {
  SVGPlotBase::init();
  yAxis_i->addAxisRenderers(axisRenderersV);
  xAxis_i->addAxisRenderers(axisRenderersH);
  // Without boxcar markers both pointers stay null, which refreshHorizontal tests for.
  if (!boxcar_i) return;
  // The event handler's name serves as the tab's id in the paths. Both bars use this one path, so
  // they are shown and hidden together.
  const std::string show = "/local/" + eventHandler() + "/showboxcarmarkers";
  gate_i = std::make_shared<SVGMarkerBoxCarGating>(
      id_i + "mg", "svg", id_i, context_i, &plotPanHandler_i, &xLimit_i, &yLimit_i, "Boxcar Gate", 0, show,
      eventHandler(), "/$device$/boxcars/$index$/windowstart", "/local/boxcars/$index$/timewindowstart");
  gate_i->setIndex(index());
  gate_i->init();
  clipGroup_i->addChildRegistered(gate_i);
  // The label offset of 20, against 0 for the gate, keeps the two labels apart when the windows
  // start close together.
  baseline_i = std::make_shared<SVGMarkerBoxCarBaseline>(
      id_i + "mb", "svg", id_i, context_i, &plotPanHandler_i, &xLimit_i, &yLimit_i, "Boxcar Baseline", 20, show,
      eventHandler(), "/$device$/boxcars/$index$/baseline/windowstart", "/local/$tab$/baseline/timewindowstart");
  baseline_i->setIndex(index());
  baseline_i->init();
  clipGroup_i->addChildRegistered(baseline_i);
  // The gate's label stands in the plot's top 24 pixels, at the gate's start,
  // and the cursors' read-outs 60 pixels down: the legend goes between them.
  axisLabel()->moveBy(0, 18);
}

void SVGPlotOutPWA::write(ResponseChunk&, ResponseBuilder& builder) { writeFramed(builder, false); }

std::shared_ptr<SVGWaveBase> SVGPlotOutPWA::createWave(const std::string& id, const PathSignalPair& pair) {
  auto wave = std::make_shared<SVGWaveOutPWA>(id, "svg", id_i, context_i, &plotPanHandler_i, this, &xLimit_i, &yLimit_i,
                                              pair);
  // setDisplay reaches only waves already in the plot's list, so one created later has to be given
  // the current view here.
  wave->applyDisplay(display_i);
  return wave;
}

// The bars are placed along the horizontal axis, so a change of its range makes their drawn
// position stale.
void SVGPlotOutPWA::refreshHorizontal() {
  SVGPlotBase::refreshHorizontal();
  if (gate_i) gate_i->invalidate();
  if (baseline_i) baseline_i->invalidate();
}

void SVGPlotOutPWA::setDisplay(const Display& display) {
  // Stored even when there is no wave yet, for createWave to use.
  display_i = display;
  waveSettings_i.spectrum_i = display.spectrum;
  waveSettings_i.option2_i = display.timeAxis;
  waveSettings_i.option3_i = display.harmonicAxis;
  bool changed = false;
  for (const auto& base : waves_i) {
    base->applyParameters(waveSettings_i, *this);
    // applyDisplay stands before the "||" on purpose: the other way round, the first changed wave
    // would stop the later ones from getting the display.
    if (auto* wave = dynamic_cast<SVGWaveOutPWA*>(base.get())) changed = wave->applyDisplay(display) || changed;
    base->updateNodePaths();
  }
  if (changed) invalidate();
}

// ---- The wave

SVGWaveOutPWA::SVGWaveOutPWA(const std::string& id, const std::string& typeWord, const std::string& parentId,
                             SessionContext* context, impl::EventHandlerPan* panHandler, SVGPlotBase* plot,
                             Limit* hLimit, Limit* vLimit, const PathSignalPair& pair)
    : SVGWave(id, typeWord, parentId, context, panHandler, plot, hLimit, vLimit, pair, context->connection_i) {
  makeProcessor<DataProcessorWaveSVG>();
}

// Returns whether the view differs from the one the processor had, so that the plot is redrawn
// only then. A processor of another type is left alone and counts as unchanged.
bool SVGWaveOutPWA::applyDisplay(const SVGPlotOutPWA::Display& display) {
  auto* processor = dynamic_cast<DataProcessorWaveSVG*>(processor_i.get());
  if (processor == nullptr) return false;
  // Compared before the setters run; after them nothing would differ.
  const bool changed = processor->harmonicsMode() != display.spectrum || processor->timeAxis() != display.timeAxis ||
                       processor->harmonicNumberAxis() != display.harmonicAxis ||
                       processor->harmonicCount() != display.maxHarmonics;
  processor->setHarmonicsMode(display.spectrum);
  processor->setTimeAxis(display.timeAxis);
  processor->setHarmonicNumberAxis(display.harmonicAxis);
  processor->setHarmonicCount(display.maxHarmonics);
  if (changed) invalidate();
  return changed;
}

void SVGWaveOutPWA::write(ResponseChunk& chunk, ResponseBuilder& builder) {
  // The earlier extents are taken before the new drawing replaces them, so that noteExtentChange
  // can compare the two.
  const PriorExtents before = restartExtents();
  SVGData frame(chunk, id_i, "replace", true);
  // Without usable data no trace is drawn, but the frame has already been opened and the children
  // are still written.
  if (convertNode()) {
    processor_i->write(chunk);
    // The processor's range is read after its write, and the extents are compared once that range
    // has been taken over.
    takeProcessorRanges(processor_i->screenRange());
    noteExtentChange(before);
    publishMathStatistics();
    // The analyser's plot has no side histogram.
    if (DataProcessorWaveSVGBase* processor = svgProcessor()) decorateTrace(chunk, *processor, nullptr);
  }
  writeChildren(chunk, builder);
}

}  // namespace impl
}  // namespace norvex
