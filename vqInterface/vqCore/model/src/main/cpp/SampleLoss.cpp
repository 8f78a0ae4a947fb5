#include "SampleLoss.hpp"

namespace norvex {

SampleLossFound sampleLossOf(const DAQNodeTree& tree) {
  for (const auto& entry : tree) {
    const auto* node = dynamic_cast<const vqData<vqDemodSample>*>(entry.second.get());
    if (node == nullptr) continue;
    for (const auto& chunk : node->chunks()) {
      if (chunk->dataloss) return {entry.first, chunk->lost_i};
    }
  }
  return {};
}

std::string sampleLossText(const SampleLossFound& loss, const std::string& raised) {
  if (loss.path.empty()) return raised;
  return std::to_string(loss.lost) + (loss.lost == 1 ? " sample" : " samples") + " of " + loss.path + " lost";
}

}  // namespace norvex
