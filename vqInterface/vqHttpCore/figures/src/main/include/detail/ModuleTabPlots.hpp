#pragma once
// What the plots of the module tabs share: a horizontal frequency axis in
// Hz, a wave's text export from the module's result tree, and the traces of
// a module's history (one chunk per sweep or recorded window, beside the
// "/history" list of their wave properties) that a wave draws.

#include "DAQNode.hpp"
#include "DAQSamples.hpp"
#include "DataProcessorBase.hpp"
#include "HTMLIdMap.hpp"
#include "SVGLimit.hpp"
#include "SessionContext.hpp"
#include "detail/HTMLSignalGrouping.hpp"

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace norvex {
namespace impl {

// The rest of a frequency axis once its screen, range and mapping are set:
// auto-scaled within a fixed full range, labelled "Frequency" (f) in Hz,
// and published.
inline void finishFrequencyAxis(Limit& limit) {
  limit.setAutoScaling(SCALING_AUTO);
  limit.setLabel("Frequency");
  limit.setSymbol("f");
  limit.setUnit("Hz", 1.0);
  limit.setFixedFullRange(true);
  limit.notifyChange();
}

// Whether a drag on `elementId` belongs to the plot itself (its pan strips,
// cursor handles or axis label) rather than to the shared horizontal axis.
inline bool isPlotOwnPanElement(const std::string& elementId) {
  for (const char* own :
       {"gpanx", "gpany", "c0yhx", "c1yhx", "c0xhx", "c1xhx", "c0yh", "c1yh", "c0xv", "c1xv", "l0pan"}) {
    const std::size_t n = std::char_traits<char>::length(own);
    if (elementId.size() >= n && elementId.compare(elementId.size() - n, n, own) == 0) return true;
  }
  return false;
}

// The node `key` of `tree` through a `Converter` into `processor`, then the
// processor's text; nothing when the tree holds no such node.
template <typename Converter, typename Processor>
void writeNodeText(DAQNodeTree& tree, const std::string& key, Processor& processor, std::ostream& out) {
  const auto found = tree.find(key);
  if (found == tree.end() || !found->second) return;
  Converter converter(&processor);
  found->second->accept(converter);
  processor.writeText(out);
}

// The figure's signal-grouping panel (id: the figure's id followed by
// "signalgroups"): the id map's error when the page has no such object, none
// when it is of another class.
inline std::shared_ptr<detail::HTMLSignalGrouping> findSignalGrouping(SessionContext& context,
                                                                      const std::string& figureId) {
  return std::dynamic_pointer_cast<detail::HTMLSignalGrouping>(context.ids_i.get(figureId + "signalgroups"));
}

// The same, and none when the page has no such object (a page description
// without the panel).
inline std::shared_ptr<detail::HTMLSignalGrouping> findSignalGroupingIfAny(SessionContext& context,
                                                                           const std::string& figureId) {
  if (!context.ids_i.has(figureId + "signalgroups")) return nullptr;
  return findSignalGrouping(context, figureId);
}

// The traces of one result node and their properties, side by side: the
// property of a trace is the last record of its history chunk (none for a
// chunk without records).
template <typename Sample>
struct ModuleTraces {
  std::vector<std::shared_ptr<vqDataChunk<Sample>>> data;
  double timeBase = 0;
  std::vector<const vqWaveProperty*> properties;
  const vqWaveProperty* property(std::size_t index) const {
    return index < properties.size() ? properties[index] : nullptr;
  }
  // False when the tree lacks the node `key` or the history, or either is
  // of another kind or empty.
  bool read(const DAQNodeTree& tree, const std::string& key) {
    const auto dataFound = tree.find(key);
    const auto historyFound = tree.find("/history");
    if (dataFound == tree.end() || historyFound == tree.end()) return false;
    const auto node = std::dynamic_pointer_cast<vqData<Sample>>(dataFound->second);
    const auto history = std::dynamic_pointer_cast<vqData<vqWaveProperty>>(historyFound->second);
    if (!node || !history || node->empty() || history->empty()) return false;
    for (const auto& chunk : node->chunks()) data.push_back(chunk);
    timeBase = node->getTimeBase();
    for (const auto& chunk : history->chunks()) {
      properties.push_back(chunk && !chunk->samples.empty() ? &chunk->samples.back() : nullptr);
    }
    return true;
  }
};

// The time stamp a recorded window is drawn from: its trigger's, or, for a
// chunk without one, its newest.
inline std::uint64_t windowOrigin(const ContinousTime& header) {
  return header.trigger != 0 ? header.trigger : header.timestamp;
}

inline bool traceShown(const vqWaveProperty* property) { return property != nullptr && property->status == 1; }

// The traces drawn, oldest first, of a history with these properties
// (status 1 shown): the ten newest shown ones and, while fewer than ten are
// drawn, the oldest ones; a long history costs twenty traces at most.
std::vector<std::size_t> drawnTraces(const std::vector<const vqWaveProperty*>& properties);

// A history colour 0xAARRGGBB as the processor's colour.
inline WaveColour traceColour(std::uint32_t argb) {
  return WaveColour{((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                    ((argb >> 24) & 0xFF) / 255.0};
}

}  // namespace impl
}  // namespace norvex
