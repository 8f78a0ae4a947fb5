#pragma once
// The LEVEL and OUT nodes below the server's DEBUG node.

#include "DispatcherOld.hpp"

#include <atomic>
#include <memory>

namespace norvex {

// Endpoint id of DEBUG/LEVEL, -1 until created.
extern std::atomic<std::int32_t> debugLevelEPId;
// The byte-array stream of DEBUG/OUT; nothing writes into it yet.
std::shared_ptr<BufferFifoBase> debugOutputFifo();

// Creates LEVEL and OUT under `debugNode` and registers them with `tree`
// (the caller holds a dispatcher lock object); 0 or the failing status.
VQ_STATUS DeviceStateCreateDebugLevelNode(const std::shared_ptr<DispatcherTree>& tree,
                                          const std::shared_ptr<TreeNode>& debugNode);

}  // namespace norvex
