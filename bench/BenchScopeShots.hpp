#pragma once
// The complete scope shots in a polled node tree: the sequence numbers of
// the last blocks of the shots under one wave path.

#include "DAQNode.hpp"

#include <cstdint>
#include <memory>
#include <set>
#include <string>

namespace norvex::bench {

inline void countShots(const DAQNodeTree& tree, const std::string& path, std::set<std::uint32_t>& shots) {
  const auto found = tree.find(path);
  if (found == tree.end()) return;
  const auto node = std::dynamic_pointer_cast<vqData<vqScopeWave>>(found->second);
  if (!node) return;
  for (const auto& chunk : node->chunks()) {
    for (const auto& block : chunk->samples) {
      if (block.blockmarker != 0) shots.insert(block.sequencenumber);
    }
  }
}

}  // namespace norvex::bench
