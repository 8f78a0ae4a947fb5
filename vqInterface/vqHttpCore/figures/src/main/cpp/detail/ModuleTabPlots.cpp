#include "detail/ModuleTabPlots.hpp"

namespace norvex {
namespace impl {
namespace {

// At most this many traces are drawn from each end of the history.
constexpr std::size_t kShownTraces = 10;

}  // namespace

std::vector<std::size_t> drawnTraces(const std::vector<const vqWaveProperty*>& properties) {
  std::size_t tenthNewest = 0;
  std::size_t seen = 0;
  for (std::size_t k = properties.size(); k-- > 0;) {
    if (!traceShown(properties[k])) continue;
    if (++seen == kShownTraces) {
      tenthNewest = k;
      break;
    }
  }
  std::vector<std::size_t> drawn;
  for (std::size_t k = 0; k < properties.size(); ++k) {
    if ((k >= tenthNewest || drawn.size() < kShownTraces) && traceShown(properties[k])) drawn.push_back(k);
  }
  return drawn;
}

}  // namespace impl
}  // namespace norvex
