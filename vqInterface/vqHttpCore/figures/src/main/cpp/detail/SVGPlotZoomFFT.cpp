/*
 * Shows spectra around a centre frequency, painting the curves and histogram as canvas pixels and
 * only the markers as SVG. On each write a wave runs its result node through the converter into
 * the processor, renders to the canvases of its signal group, and then reports ranges, statistics
 * and markers. The newest spectrum also supplies four figures, such as rate and resolution, which
 * are published under the plot's local paths. Averaging settings and filter compensation are kept
 * in the wave and passed on to the processor.
 */
#include "detail/SVGPlotZoomFFT.hpp"

#include "AxisRendererLists.hpp"
#include "ConverterToWavePNG.hpp"
#include "DAQNode.hpp"
#include "HTMLFigureBase.hpp"
#include "ModuleAccessor.hpp"
#include "ResponseChunk.hpp"
#include "Subscriber.hpp"
#include "detail/ModuleTabPlots.hpp"

#include <cmath>
#include <limits>

namespace norvex {
namespace impl {

SVGPlotZoomFFT::SVGPlotZoomFFT(const std::string& id, const std::string& typeWord, const std::string& parentId,
                               HTMLFigureBase* figure, SessionContext* context, ModuleAccessorBase* accessor)
    : SVGPlotBase("ZoomFFT", id, typeWord, parentId, figure, context), accessor_i(accessor) {
  yLimit_i.setScreenLength(300);
  yLimit_i.setScreenOffset(40);
  yLimit_i.setPStart(-0.5);
  yLimit_i.setPEnd(0.5);
  yLimit_i.fullRange(1e-9, 2.0);
  yLimit_i.setAlignment(0);
  yLimit_i.setMapping(1);
  yLimit_i.setAutoScaling(SCALING_AUTO);
  yLimit_i.setLabel("Unknown");
  yLimit_i.setUnit("", 1.0);
  yLimit_i.notifyChange();

  xLimit_i.setScreenLength(400);
  xLimit_i.setScreenOffset(70);
  xLimit_i.setPStart(-1000);
  xLimit_i.setPEnd(1000);
  xLimit_i.fullRange(-1000, 1000);
  xLimit_i.setAlignment(1);
  xLimit_i.setMapping(0);
  finishFrequencyAxis(xLimit_i);
}

void SVGPlotZoomFFT::init() {
  SVGPlotBase::init();
  yAxis_i->addAxisRenderers(axisRenderersV);
  xAxis_i->addAxisRenderers(axisRenderersH);
  // The vertical cursors take their places in the window as every plot's
  // do (at its thirds), not one on top of the other.
}

void SVGPlotZoomFFT::write(ResponseChunk&, ResponseBuilder& builder) { writeFramed(builder, true); }

// A renderer is requested for each wave under the new grouping before the redraw. A wave for which
// the plot returns none gets no pixels in drawSpectrum.
void SVGPlotZoomFFT::onGroupsChanged() {
  for (const auto& wave : waves_i) getPNGRenderer(wave->pair());
  invalidate();
}

std::shared_ptr<SVGWaveBase> SVGPlotZoomFFT::createWave(const std::string& id, const PathSignalPair& pair) {
  return std::make_shared<SVGWaveZoomFFT>(id, "svg", id_i, context_i, &plotPanHandler_i, this, &xLimit_i, &yLimit_i,
                                          pair, *accessor_i);
}

DAQNodeTree& SVGPlotZoomFFT::getNodeTree() { return accessor_i->results(); }

// ---- The wave

SVGWaveZoomFFT::SVGWaveZoomFFT(const std::string& id, const std::string& typeWord, const std::string& parentId,
                               SessionContext* context, impl::EventHandlerPan* panHandler, SVGPlotBase* plot,
                               Limit* hLimit, Limit* vLimit, const PathSignalPair& pair, ModuleAccessorBase& accessor)
    : SVGWave(id, typeWord, parentId, context, panHandler, plot, hLimit, vLimit, pair, *accessor.module()),
      accessor_i(accessor),
      compensation_i(std::make_shared<LocalParameterBool>(context, false)),
      rate_i(std::make_shared<LocalParameterDouble>(context, 0.0)),
      center_i(std::make_shared<LocalParameterDouble>(context, 0.0)),
      aliasingReject_i(std::make_shared<LocalParameterDouble>(context, 0.0)),
      resolution_i(std::make_shared<LocalParameterDouble>(context, 0.0)) {
  // The module names, per spectrum, the value it reads and whether it is a
  // density or a power.
  const std::string signal = pair.toString();
  // A spectrum without these properties reads "r", with both flags off. Flags travel as the
  // strings "1" and "0", and all three are set before the processor is made.
  setWaveParameter("variable", properties_i.getPropertyString(signal, "variable", "r"));
  setWaveParameter("bw", properties_i.getPropertyBool(signal, "bw", false) ? "1" : "0");
  setWaveParameter("pwr", properties_i.getPropertyBool(signal, "pwr", false) ? "1" : "0");
  makeProcessor<Processor>();
}

// The search text is 9 characters long and the cut is made at its last slash, so
// /module/z/zoomFFT/dev1/demods/0/sample gives /dev1/demods/0/sample. Without a match the whole
// path is the key.
std::string SVGWaveZoomFFT::moduleNodeKey(const std::string& path) {
  static const std::string module = "/zoomFFT/";
  const std::size_t at = path.find(module);
  return at == std::string::npos ? path : path.substr(at + module.size() - 1);
}

DAQNodeTree& SVGWaveZoomFFT::getNodeTree() { return accessor_i.results(); }

void SVGWaveZoomFFT::initWave() {
  SVGWave::initWave();
  // The paths hang on the plot's event handler and not on the wave's id, so all waves of one plot
  // use the same five.
  const std::string base = "/local/" + plot_i->eventHandler() + "/";
  subscribe<SVGWaveZoomFFT>(compensation_i, base + "compensation", &SVGWaveZoomFFT::onChangeCompensation);
  // These four have no handler because they are outputs: drawSpectrum sets them from the newest
  // spectrum.
  subscribe(rate_i, base + "rate", LocalCallback());
  subscribe(center_i, base + "center", LocalCallback());
  subscribe(aliasingReject_i, base + "aliasingreject", LocalCallback());
  subscribe(resolution_i, base + "resolution", LocalCallback());
  // Gives the processor the present value at once, without waiting for the first change.
  if (processor_i) processor_i->setFilterCompensation(compensation_i->get());
}

void SVGWaveZoomFFT::onChangeCompensation(const std::string&) {
  if (!processor_i) return;
  processor_i->setFilterCompensation(compensation_i->get());
  // The spectrum is drawn again from the module's result with the new form.
  invalidate();
}

// The count and flag are stored even when there is no processor, because updateTransform applies
// them again later.
void SVGWaveZoomFFT::setAveraging(std::int64_t count, bool flag, bool restart) {
  averagingCount_i = count;
  averagingFlag_i = flag;
  if (processor_i) processor_i->setAveraging(count, flag, restart, restart);
  invalidate();
}

// The stored averaging settings are applied after the base's update. The third argument is false
// and the fourth true here, whereas setAveraging passes its restart flag for both.
void SVGWaveZoomFFT::updateTransform() {
  SVGWave::updateTransform();
  if (processor_i) processor_i->setAveraging(averagingCount_i, averagingFlag_i, false, true);
}

// NaN stands for a missing or empty entry, so a caller can tell no value from a real 0.
double SVGWaveZoomFFT::firstValue(const vqAnyCluster& cluster, const char* name) {
  const auto found = cluster.elements.find(name);
  if (found == cluster.elements.end() || found->second.empty()) return std::numeric_limits<double>::quiet_NaN();
  return found->second.front();
}

void SVGWaveZoomFFT::write(ResponseChunk& chunk, ResponseBuilder&) {
  const PriorExtents before = restartExtents();
  // The spectrum goes as the canvas's pixels: the group changes only with
  // its markers.
  ResponseChunk drawing;
  openDrawing(drawing);
  drawSpectrum(drawing, before);
  sendDrawing(chunk, drawing);
}

// Without a node or a raster processor it returns before anything is drawn or published, and the
// four output values stay as they were.
void SVGWaveZoomFFT::drawSpectrum(std::ostream& out, const PriorExtents& before) {
  DAQNodeTree& tree = getNodeTree();
  const auto found = tree.find(nodeKey());
  Processor* processor = rasterProcessor();
  if (found == tree.end() || !found->second || processor == nullptr) return;
  ConverterToWavePNG converter(processor);
  // The node dispatches on its own data type and hands its content to the converter, which fills
  // the processor used below.
  found->second->accept(converter);
  // A spectrum outside every signal group has no canvas: nothing is drawn.
  if (const auto canvas = plot_i->getPNGRenderer(pair_i)) {
    processor->renderWave(canvas->getPNG(PNG_CANVAS_WAVE, id_i, true));
    // The canvas is requested with the histogram's own switch as its last argument, where the wave
    // canvas above passes true.
    processor->renderHistogram(canvas->getPNG(PNG_CANVAS_HISTOGRAM, id_i, processor->parameters().histogramEnabled_i));
  }
  takeProcessorRanges(processor->screenRange());
  // This must follow the taking of the ranges, since it compares the new extents with those saved
  // before drawing.
  noteExtentChange(before);
  publishMathStatistics();
  processor->writePeakMarkers(out);
  writeTrackingMarkers(out, *processor);
  // The axis follows the data's own frequency span, but only when the span is valid and the wave
  // has a horizontal limit.
  const MinMax<double>& span = processor->horizontalRange();
  if (span.valid() && hLimit_i != nullptr) hLimit_i->updateFullRangeIfChanged(span.min(), span.max());

  const auto spectra = std::dynamic_pointer_cast<vqData<vqAnyCluster>>(found->second);
  // Gives the reference below a live object to bind to when there is no spectrum; its lookups then
  // yield NaN.
  vqAnyCluster none;
  const vqAnyCluster& newest = spectra && !spectra->empty() && !spectra->latestChunk().samples.empty()
                                   ? spectra->latestChunk().samples.back()
                                   : none;
  // All four are set on each draw, so an entry missing from the newest spectrum replaces an old
  // figure with NaN and does not leave it on display.
  rate_i->set(firstValue(newest, "rate"));
  center_i->set(firstValue(newest, "center"));
  aliasingReject_i->set(firstValue(newest, "aliasingreject"));
  resolution_i->set(firstValue(newest, "resolution"));
  publishClamping();
}

void SVGWaveZoomFFT::writeTextData(std::ostream& out) {
  Processor* processor = rasterProcessor();
  if (processor != nullptr) writeNodeText<ConverterToWavePNG>(getNodeTree(), nodeKey(), *processor, out);
}

}  // namespace impl
}  // namespace norvex
