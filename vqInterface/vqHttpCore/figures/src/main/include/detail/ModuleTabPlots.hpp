#pragma once
// What the plots of the sweeper and the zoom FFT tab share: a horizontal
// frequency axis in Hz, and a wave's text export from the module's result
// tree.

#include "DAQNode.hpp"
#include "SVGLimit.hpp"

#include <ostream>
#include <string>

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
  for (const char* own : {"gpanx", "gpany", "c0yhx", "c1yhx", "c0xhx", "c1xhx", "c0yh", "c1yh", "c0xv", "c1xv",
                          "l0pan"}) {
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

}  // namespace impl
}  // namespace norvex
