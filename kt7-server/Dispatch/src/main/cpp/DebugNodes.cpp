/*
 * Adds the LEVEL and OUT nodes below a debug node and keeps the endpoint id of the one and the
 * FIFO of the other for the rest of the process. The caller must hold a DispatcherTreeLock,
 * because adding or buffering an endpoint throws without one.
 */
#include "DebugNodes.hpp"

namespace norvex {

// Stays -1, which is no endpoint's id, until LEVEL has been added.
std::atomic<std::int32_t> debugLevelEPId{-1};

namespace {
std::shared_ptr<BufferFifoBase>& outputSlot() {
  static std::shared_ptr<BufferFifoBase> fifo;
  return fifo;
}
}  // namespace

std::shared_ptr<BufferFifoBase> debugOutputFifo() { return outputSlot(); }

VQ_STATUS DeviceStateCreateDebugLevelNode(const std::shared_ptr<DispatcherTree>& tree,
                                          const std::shared_ptr<TreeNode>& debugNode) {
  auto level = std::make_shared<TreeNode>();
  level->setName("LEVEL", false);
  level->sortKey = 1;
  level->typeCode = 14;
  level->setProperty("short", "Sets the level of debugging.");
  level->setProperty("nolist", true);
  level->setProperty("read", "integer");
  level->setProperty("write", "integer");
  level->setProperty("from", 0);
  level->setProperty("to", 3);
  level->setProperty("default", 0);
  TreeNode::addChild(debugNode, level);
  std::int32_t levelId = -1;
  VQ_STATUS status = DispatcherTreeAddEndpoint(tree, level, 0, &levelId);
  if (status != VQ_SUCCESS) return status;
  debugLevelEPId = levelId;
  // DispatcherNodeWrite refuses writes to this endpoint unless the session is a loopback peer;
  // reads are not affected.
  level->endpoint->localWriteOnly = true;

  auto out = std::make_shared<TreeNode>();
  out->setName("OUT", false);
  out->sortKey = 2;
  out->typeCode = 15;
  out->setProperty("short", "Outputs debugging messages according to the level which has been set in the LEVEL node.");
  out->setProperty("nolist", true);
  out->setProperty("stream", "bytearray");
  TreeNode::addChild(debugNode, out);
  std::int32_t outId = -1;
  status = DispatcherTreeAddEndpoint(tree, out, 0, &outId);
  // Set only on success, so debugOutputFifo returns null until OUT exists.
  if (status == VQ_SUCCESS) outputSlot() = DispatcherTreeBufferEndpoint(tree, outId, record::kByteArray);
  return status;
}

}  // namespace norvex
