/*
 * Draws recorded sweeps as SVG traces, optionally against a stored reference sweep. Construction
 * turns the module's properties for the signal into wave parameters; each write then reads the
 * sweeps from the accessor's result tree, converts them one by one with the reference and writes
 * them in their colours. The last sweep alone feeds the statistics and decorations. Choosing a
 * reference changes only what later draws use, so setReferenceId itself draws nothing.
 */
#include "DAQNode.hpp"
#include "ModuleAccessor.hpp"
#include "PNGCanvas.hpp"
#include "ProcessInterface.hpp"
#include "ResponseChunk.hpp"
#include "VQLogger.hpp"
#include "detail/ModuleTabPlots.hpp"
#include "detail/SVGPlotSweep.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace norvex {
namespace impl {
namespace {

using Sweeps = ModuleTraces<vqAnyCluster>;

}  // namespace

SVGWaveSweep::SVGWaveSweep(const std::string& id, const std::string& typeWord, const std::string& parentId,
                           SessionContext* context, impl::EventHandlerPan* panHandler, SVGPlotBase* plot, Limit* hLimit,
                           Limit* vLimit, const PathSignalPair& pair, ModuleAccessorBase& accessor)
    : SVGWave(id, typeWord, parentId, context, panHandler, plot, hLimit, vLimit, pair, *accessor.module()),
      accessor_i(accessor) {
  // The module names, per shown signal, the value it reads from a sweep
  // ("r", "rstddev", ...), whether it is a density or a power, and how a
  // reference normalises it.
  const std::string signal = pair.toString();
  // Unset properties give an empty variable, both flags "0" and a calib of "0".
  setWaveParameter("variable", properties_i.getPropertyString(signal, "variable", ""));
  setWaveParameter("bw", properties_i.getPropertyBool(signal, "bw", false) ? "1" : "0");
  setWaveParameter("pwr", properties_i.getPropertyBool(signal, "pwr", false) ? "1" : "0");
  setWaveParameter("calib", std::to_string(properties_i.getPropertyInt(signal, "calib", 0)));
  makeProcessor<DataProcessorWaveSVG>();
}

// Adding 6 to the position of the 7-character search text keeps its final slash:
// /module/s/sweep/dev1/demods/0/sample becomes /dev1/demods/0/sample.
std::string SVGWaveSweep::moduleNodeKey(const std::string& path) {
  const std::size_t at = path.find("/sweep/");
  return at == std::string::npos ? path : path.substr(at + 6);
}

DAQNodeTree& SVGWaveSweep::getNodeTree() { return accessor_i.results(); }

void SVGWaveSweep::setReferenceId(std::uint64_t waveId) {
  // Clearing comes first, so an id of 0, an unknown id or an unreadable node all leave the wave
  // without a reference.
  reference_i = vqAnyCluster();
  Sweeps sweeps;
  if (waveId == 0 || !sweeps.read(getNodeTree(), nodeKey())) return;
  for (std::size_t k = 0; k < sweeps.data.size(); ++k) {
    const vqWaveProperty* property = sweeps.property(k);
    if (property == nullptr || property->id != waveId) continue;
    const auto& chunk = sweeps.data[k];
    if (chunk == nullptr || chunk->samples.empty()) continue;
    VQLOG(status) << "Updated reference wave.";
    // The last sample of the matching sweep is copied, so the reference does not depend on the
    // sweep staying in the tree. The loop goes on, and a later sweep with the same id would win.
    reference_i = chunk->samples.back();
  }
}

std::vector<std::size_t> SVGWaveSweep::drawnSweeps(const std::vector<const vqWaveProperty*>& properties) {
  return drawnTraces(properties);
}

void SVGWaveSweep::write(ResponseChunk& chunk, ResponseBuilder& builder) {
  const PriorExtents before = restartExtents();
  ResponseChunk drawing;
  openDrawing(drawing);
  drawSweeps(drawing, builder, before);
  sendDrawing(chunk, drawing);
}

// When there is no processor or no readable sweep, the children are not written either, and the
// extents are not compared.
void SVGWaveSweep::drawSweeps(ResponseChunk& chunk, ResponseBuilder& builder, const PriorExtents& before) {
  auto* processor = dynamic_cast<DataProcessorWaveSVG*>(processor_i.get());
  Sweeps sweeps;
  if (processor == nullptr || !sweeps.read(getNodeTree(), nodeKey())) return;

  for (const std::size_t k : drawnSweeps(sweeps.properties)) {
    if (k >= sweeps.data.size() || sweeps.data[k] == nullptr) continue;
    const vqWaveProperty* property = sweeps.property(k);
    ConverterToWaveSVG converter(processor);
    // The same reference goes with every sweep; it is an empty cluster when none has been chosen.
    converter.convertGrid(*sweeps.data[k], reference_i);
    const bool newest = sweeps.property(k + 1) == nullptr;
    if (newest && property->color == 0) {
      processor->write(chunk);
    } else {
      processor->writeWithColour(chunk, traceColour(property->color));
    }
    takeProcessorRanges(processor->screenRange());
    // By now the processor holds the last sweep, which is what the statistics and decorations must
    // describe.
    if (k + 1 == sweeps.data.size()) {
      publishMathStatistics();
      decorateTrace(chunk, *processor, plot_i->getPNGRenderer(pair_i).get());
    }
  }
  noteExtentChange(before);
  writeChildren(chunk, builder);
}

void SVGWaveSweep::writeTextData(std::ostream& out) {
  auto* processor = dynamic_cast<DataProcessorWaveSVG*>(processor_i.get());
  if (processor != nullptr) writeNodeText<ConverterToWaveSVG>(getNodeTree(), nodeKey(), *processor, out);
}

}  // namespace impl
}  // namespace norvex
