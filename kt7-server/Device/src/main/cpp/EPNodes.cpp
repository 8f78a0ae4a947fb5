// The endpoint-node table of one instrument and the creation of an endpoint
// node with its tree node and dispatcher endpoint.

#include "DeviceState.hpp"
#include "VQLogger.hpp"

#include <cstring>

namespace norvex {

namespace {
// The functions that create endpoints return a node and not a status, so they report failure by
// this exception.
[[noreturn]] void createFailed(const char* text) { VQ_THROW(VQException(text, 0x8000)); }
}  // namespace

// An id may be used only once; a duplicate throws and leaves the table unchanged.
EPNodePtr DeviceStateEPNodesAdd(DeviceStateEPNodes& table, std::int32_t EPId, std::uint32_t valueSize) {
  if (table.nodes.count(EPId) != 0) createFailed("An EPNodes with this EPId already exists.");
  auto node = std::make_shared<DeviceStateEPNode>();
  if (DeviceStateEPNodeReset(node) != VQ_SUCCESS) createFailed("Can't reset EPNode.");
  // Has to follow the reset, which sets the id to -1.
  node->EPId = EPId;
  table.nodes.emplace(EPId, node);
  ++table.changeCount;
  // A size of 0 leaves the node without a value buffer, and the standard request and write
  // functions then answer VQ_LENGTH. Otherwise the buffer starts zeroed and gets its matching free
  // function.
  if (valueSize > 0) {
    node->valueSize = valueSize;
    node->value.reset(new std::uint8_t[valueSize]());
    node->FreeDataFunc = &DeviceStateEPNodeFreeBuffer;
  }
  return node;
}

// Returns a shared pointer, so a caller's node stays alive even after it is erased from the table.
// An unknown id gives null.
EPNodePtr DeviceStateEPNodesGet(const DeviceStateEPNodes& table, std::int32_t EPId) {
  const auto found = table.nodes.find(EPId);
  return found == table.nodes.end() ? nullptr : found->second;
}

VQ_STATUS DeviceStateEPNodesEnable(DeviceStateEPNodes& table, std::int32_t EPId) {
  const EPNodePtr node = DeviceStateEPNodesGet(table, EPId);
  if (!node) return VQ_SUCCESS;
  // Either flag means the id is already in the active set, waiting for the next periodic pass.
  if ((node->flags & (kEPActive | kEPStreaming)) == 0) table.active.insert(EPId);
  node->flags |= kEPActive;
  return VQ_SUCCESS;
}

// Marks the endpoint for a read-back and counts it. A second call while kEPStreaming is still set
// changes nothing. Device code goes through DeviceStateEnableStreamEP, which also opens the tree
// update.
VQ_STATUS DeviceStateEPNodesEnableStream(DeviceStateEPNodes& table, std::int32_t EPId) {
  const EPNodePtr node = DeviceStateEPNodesGet(table, EPId);
  if (!node || (node->flags & kEPStreaming) != 0) return VQ_SUCCESS;
  if ((node->flags & kEPActive) == 0) table.active.insert(EPId);
  node->flags |= kEPStreaming;
  ++table.readbackCount;
  return VQ_SUCCESS;
}

VQ_STATUS DeviceStateEPNodesDisableStream(DeviceStateEPNodes& table, std::int32_t EPId) {
  const EPNodePtr node = DeviceStateEPNodesGet(table, EPId);
  // Both flags are tested because the periodic pass clears kEPStreaming once the request is queued
  // and leaves kEPRequested. An endpoint with neither is not waiting, and lowering the count for
  // it would end the update too early.
  if (!node || (node->flags & (kEPStreaming | kEPRequested)) == 0) return VQ_SUCCESS;
  --table.readbackCount;
  node->flags &= std::uint8_t(~(kEPStreaming | kEPRequested));
  return VQ_SUCCESS;
}

VQ_STATUS DeviceStateEPNodesReset(DeviceStateEPNodes& table, std::int32_t EPId) {
  const EPNodePtr node = DeviceStateEPNodesGet(table, EPId);
  if (!node) return VQ_SUCCESS;
  // Must run while the flags are still set, or the read-back count would never fall. Ending the
  // tree update is left to the caller, as DeviceStateNodeGroupClear does.
  DeviceStateEPNodesDisableStream(table, EPId);
  if (node->FreeDataFunc != nullptr) node->FreeDataFunc(*node);
  node->data.reset();
  DeviceStateEPNodeReset(node);
  // DeviceStateEPNodeReset does not touch this pointer, so it is cleared here. Anyone still
  // holding the node then finds no handlers and an id of -1.
  node->FreeDataFunc = nullptr;
  table.nodes.erase(EPId);
  table.active.erase(EPId);
  ++table.changeCount;
  return VQ_SUCCESS;
}

// Leaves value, valueSize and FreeDataFunc alone. The buffer must therefore be freed separately,
// as DeviceStateEPNodesReset does before calling this.
VQ_STATUS DeviceStateEPNodeReset(const EPNodePtr& node) {
  node->EPId = -1;
  node->flags = 0;
  node->fifo.reset();
  node->featureRow = -1;
  node->repetition = -1;
  node->offset = 0;
  node->length = 0;
  node->ReceivedDataFunc = nullptr;
  node->WriteToDeviceFunc = nullptr;
  node->RequestFromDeviceFunc = nullptr;
  node->ReadDataFunc = nullptr;
  node->WriteDataNumberFunc = nullptr;
  node->WriteDataByteArrayFunc = nullptr;
  node->ReceivedDataName = nullptr;
  node->ReadDataName = nullptr;
  node->WriteDataNumberName = nullptr;
  node->data.reset();
  node->dataLength = 0;
  return VQ_SUCCESS;
}

// Sets each handler together with its name. The byte-array handler and the two device-side
// functions are left as they are and have to be assigned separately.
void DeviceStateSetHandlers(DeviceStateEPNode& node, const NamedReceived& received, const NamedRead& read,
                            const NamedWriteNumber& write) {
  node.ReceivedDataFunc = received.func;
  node.ReceivedDataName = received.name;
  node.ReadDataFunc = read.func;
  node.ReadDataName = read.name;
  node.WriteDataNumberFunc = write.func;
  node.WriteDataNumberName = write.name;
}

VQ_STATUS DeviceStateEPNodeSetBuffer(vqDevice*, const EPNodePtr& node, std::uint32_t length,
                                     const std::uint8_t* source) {
  // The old block is released before the copy, so the source must not point into the node's own
  // data. A null source gives a zeroed block of the given length.
  node->data.reset();
  node->dataLength = length;
  if (length == 0) return VQ_SUCCESS;
  node->data.reset(new std::uint8_t[length]());
  if (source != nullptr) std::memcpy(node->data.get(), source, length);
  return VQ_SUCCESS;
}

VQ_STATUS DeviceStateEPNodeFreeBuffer(DeviceStateEPNode& node) {
  // valueSize keeps its old number, so users have to check the pointer as well as the size.
  node.value.reset();
  return VQ_SUCCESS;
}

// The first child in order that has both the type and an endpoint decides the result, which is
// null if that endpoint is not in the table.
EPNodePtr DeviceStateChildEPNode(const DeviceStateEPNodes& table, const std::shared_ptr<TreeNode>& parent,
                                 std::int32_t typeCode) {
  for (std::uint32_t i = 0; i < parent->children.size(); ++i) {
    const std::shared_ptr<TreeNode> child = parent->childAt(i);
    if (child->getType() == typeCode && child->endpoint) return DeviceStateEPNodesGet(table, child->endpoint->id);
  }
  return nullptr;
}

// Meant for teardown: neither readbackCount nor changeCount is adjusted, and DeviceStateClose
// drops the whole record right after. Nodes still held elsewhere lose their buffers, id and
// receive handler.
void DeviceStateEPNodesClear(DeviceStateEPNodes& table) {
  for (auto& entry : table.nodes) {
    DeviceStateEPNode& node = *entry.second;
    if (node.FreeDataFunc != nullptr) node.FreeDataFunc(node);
    node.data.reset();
    node.dataLength = 0;
    node.EPId = -1;
    node.FreeDataFunc = nullptr;
    node.ReceivedDataFunc = nullptr;
  }
  table.nodes.clear();
  table.active.clear();
}

std::shared_ptr<TreeNode> DeviceStateCreateNode(vqDevice*, const std::shared_ptr<TreeNode>& parent,
                                                const NodeDef& def) {
  auto node = std::make_shared<TreeNode>();
  node->setName(def.baseName, def.indexed);
  node->sortKey = def.sortKey;
  node->typeCode = def.typeCode;
  if (def.setProperties != nullptr) def.setProperties(*node);
  // The node is filled in before it joins the tree. Callers go on with the node that addChild
  // returns.
  return TreeNode::addChild(parent, node);
}

EPNodePtr DeviceStateCreateEP(vqDevice* dev, DeviceStateNodeGroup* group, const std::shared_ptr<TreeNode>& parent,
                              const NodeDef& def, std::uint32_t valueSize, std::int32_t registerLength,
                              std::int32_t featureRow, std::int32_t repetition, std::int32_t offset,
                              std::int32_t index) {
  DeviceState& state = *dev->DevState;
  const std::shared_ptr<TreeNode> node = DeviceStateCreateNode(dev, parent, def);
  if (index >= 0) node->setIndex(std::uint32_t(index));
  std::int64_t precision = 0;
  node->getProperty("precision", precision);
  std::int32_t EPId = -1;
  // The dispatcher hands out the endpoint id, so the tree endpoint has to exist before the table
  // entry can be made under that id.
  if (DispatcherTreeAddEndpoint(state.tree, node, std::uint16_t(precision), &EPId) != VQ_SUCCESS) {
    createFailed("Can't add endpoint.");
  }
  EPNodePtr ep = DeviceStateEPNodesAdd(state.endpoints, EPId, valueSize);
  ep->featureRow = featureRow;
  ep->repetition = repetition;
  ep->offset = std::uint32_t(offset);
  ep->length = std::uint32_t(registerLength);
  // Links the register range to the endpoint id. A negative row stands for an endpoint without a
  // register, and nothing is entered in the map.
  if (featureRow >= 0 &&
      FeatureMapAddSubAddress(state.featureMap, featureRow, std::uint32_t(repetition), std::uint32_t(offset),
                              std::uint32_t(registerLength), EPId) != VQ_SUCCESS) {
    createFailed("Can't add subfeature.");
  }
  // Without this entry DeviceStateNodeGroupClear would not find the endpoint and would leave it in
  // the table.
  if (DeviceStateNodeGroupAddEP(dev, group, ep) != VQ_SUCCESS) createFailed("Can't register epnode.");
  return ep;
}

// Turns the row pointer into its index and hands over to the other overload, as nodes refer to
// rows by index.
EPNodePtr DeviceStateCreateEP(vqDevice* dev, DeviceStateNodeGroup* group, const std::shared_ptr<TreeNode>& parent,
                              const NodeDef& def, std::uint32_t valueSize, std::int32_t registerLength, Feature* row,
                              std::int32_t repetition, std::int32_t offset, std::int32_t index) {
  int rowIndex = -1;
  if (FeatureMapGetIndex(dev->DevState->featureMap, row, &rowIndex) != VQ_SUCCESS) {
    createFailed("Can't get from featuremap.");
  }
  return DeviceStateCreateEP(dev, group, parent, def, valueSize, registerLength, rowIndex, repetition, offset, index);
}

// The group stays owned by the device state, so the pointer is good only as long as the group is
// in the list. Null means no group has this id.
DeviceStateNodeGroup* DeviceStateFindGroup(vqDevice* dev, int nodeId) {
  for (const auto& group : dev->DevState->groups) {
    if (group->nodeId == nodeId) return group.get();
  }
  return nullptr;
}

}  // namespace norvex
