#include "DAQNode.hpp"
#include "ModuleAccessor.hpp"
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

// At most this many sweeps are drawn from each end of the history.
constexpr std::size_t kShownSweeps = 10;

// The sweeps of the module and their properties, side by side: the
// property of a sweep is the last record of its history chunk (none for a
// chunk without records).
struct Sweeps {
  std::vector<const vqDataChunk<vqAnyCluster>*> data;
  std::vector<const vqWaveProperty*> properties;
  const vqWaveProperty* property(std::size_t index) const {
    return index < properties.size() ? properties[index] : nullptr;
  }
};

// False when the tree lacks the sweep node or the history, or either is of
// another kind or empty.
bool readSweeps(DAQNodeTree& tree, const std::string& key, Sweeps& sweeps) {
  const auto dataFound = tree.find(key);
  const auto historyFound = tree.find("/history");
  if (dataFound == tree.end() || historyFound == tree.end()) return false;
  const auto data = std::dynamic_pointer_cast<vqData<vqAnyCluster>>(dataFound->second);
  const auto history = std::dynamic_pointer_cast<vqData<vqWaveProperty>>(historyFound->second);
  if (!data || !history || data->empty() || history->empty()) return false;
  for (const auto& chunk : data->chunks()) sweeps.data.push_back(chunk.get());
  for (const auto& chunk : history->chunks()) {
    sweeps.properties.push_back(chunk && !chunk->samples.empty() ? &chunk->samples.back() : nullptr);
  }
  return true;
}

bool shown(const vqWaveProperty* property) { return property != nullptr && property->status == 1; }

WaveColour colourOf(std::uint32_t argb) {
  return WaveColour{((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                    ((argb >> 24) & 0xFF) / 255.0};
}

}  // namespace

SVGWaveSweep::SVGWaveSweep(const std::string& id, const std::string& typeWord, const std::string& parentId,
                           SessionContext* context, impl::EventHandlerPan* panHandler, SVGPlotBase* plot,
                           Limit* hLimit, Limit* vLimit, const PathSignalPair& pair, ModuleAccessorBase& accessor)
    : SVGWave(id, typeWord, parentId, context, panHandler, plot, hLimit, vLimit, pair, *accessor.module()),
      accessor_i(accessor) {
  // The module names, per shown signal, the value it reads from a sweep
  // ("r", "rstddev", ...), whether it is a density or a power, and how a
  // reference normalises it.
  const std::string signal = pair.toString();
  setWaveParameter("variable", properties_i.getPropertyString(signal, "variable", ""));
  setWaveParameter("bw", properties_i.getPropertyBool(signal, "bw", false) ? "1" : "0");
  setWaveParameter("pwr", properties_i.getPropertyBool(signal, "pwr", false) ? "1" : "0");
  setWaveParameter("calib", std::to_string(properties_i.getPropertyInt(signal, "calib", 0)));
  makeProcessor<DataProcessorWaveSVG>();
}

std::string SVGWaveSweep::moduleNodeKey(const std::string& path) {
  const std::size_t at = path.find("/sweep/");
  return at == std::string::npos ? path : path.substr(at + 6);
}

DAQNodeTree& SVGWaveSweep::getNodeTree() { return accessor_i.results(); }

void SVGWaveSweep::setReferenceId(std::uint64_t waveId) {
  reference_i = vqAnyCluster();
  Sweeps sweeps;
  if (waveId == 0 || !readSweeps(getNodeTree(), nodeKey(), sweeps)) return;
  for (std::size_t k = 0; k < sweeps.data.size(); ++k) {
    const vqWaveProperty* property = sweeps.property(k);
    if (property == nullptr || property->id != waveId) continue;
    const auto* chunk = sweeps.data[k];
    if (chunk == nullptr || chunk->samples.empty()) continue;
    VQLOG(status) << "Updated reference wave.";
    reference_i = chunk->samples.back();
  }
}

std::vector<std::size_t> SVGWaveSweep::drawnSweeps(const std::vector<const vqWaveProperty*>& properties) {
  // The ten newest shown sweeps and, while fewer than ten are drawn, the
  // oldest ones: a long history costs twenty traces at most.
  std::size_t tenthNewest = 0;
  std::size_t seen = 0;
  for (std::size_t k = properties.size(); k-- > 0;) {
    if (!shown(properties[k])) continue;
    if (++seen == kShownSweeps) {
      tenthNewest = k;
      break;
    }
  }
  std::vector<std::size_t> drawn;
  for (std::size_t k = 0; k < properties.size(); ++k) {
    if ((k >= tenthNewest || drawn.size() < kShownSweeps) && shown(properties[k])) drawn.push_back(k);
  }
  return drawn;
}

void SVGWaveSweep::write(ResponseChunk& chunk, ResponseBuilder& builder) {
  const auto [oldData, oldValues] = beginRedraw();
  SVGData frame(chunk, id_i, "replace", true);
  auto* processor = dynamic_cast<DataProcessorWaveSVG*>(processor_i.get());
  Sweeps sweeps;
  if (processor == nullptr || !readSweeps(getNodeTree(), nodeKey(), sweeps)) return;

  for (const std::size_t k : drawnSweeps(sweeps.properties)) {
    if (k >= sweeps.data.size() || sweeps.data[k] == nullptr) continue;
    const vqWaveProperty* property = sweeps.property(k);
    ConverterToWaveSVG converter(processor);
    converter.convertGrid(*sweeps.data[k], reference_i);
    const bool newest = sweeps.property(k + 1) == nullptr;
    if (newest && property->color == 0) {
      processor->write(chunk);
    } else {
      processor->writeWithColour(chunk, colourOf(property->color));
    }
    takeProcessorRanges(processor->screenRange());
    if (k + 1 == sweeps.data.size()) {
      publishMathStatistics();
      publishClamping();
    }
  }
  noteExtentChange(oldData, oldValues);
  writeChildren(chunk, builder);
}

void SVGWaveSweep::writeText(std::ostream& out) {
  auto* processor = dynamic_cast<DataProcessorWaveSVG*>(processor_i.get());
  if (processor != nullptr) writeNodeText<ConverterToWaveSVG>(getNodeTree(), nodeKey(), *processor, out);
}

}  // namespace impl
}  // namespace norvex
