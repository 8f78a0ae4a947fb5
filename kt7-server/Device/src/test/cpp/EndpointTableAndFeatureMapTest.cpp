// The endpoint-node table and the feature map of one instrument, driven as
// the node groups and the device tick drive them: ids, pending work,
// read-backs, register blocks, the sorted index and the routing look-up.

#include "DeviceState.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvex {
namespace {

VQ_STATUS anyBuffer(vqDevice*, const EPNodePtr&, std::uint32_t) { return VQ_SUCCESS; }
VQ_STATUS anyReceived(vqDevice*, const EPNodePtr&, const std::uint8_t*, std::uint32_t) { return VQ_SUCCESS; }

TEST(EndpointTableTest, AnIdIsTakenOnceAndAValuelessNodeHasNothingToFree) {
  DeviceStateEPNodes table;
  const EPNodePtr first = DeviceStateEPNodesAdd(table, 5, 8);
  ASSERT_TRUE(first->value);
  EXPECT_EQ(first->valueSize, 8u);
  EXPECT_NE(first->FreeDataFunc, nullptr);
  try {
    DeviceStateEPNodesAdd(table, 5, 8);
    FAIL() << "a second node with id 5";
  } catch (const VQException& e) {
    EXPECT_EQ(std::string(e.what()), "An EPNodes with this EPId already exists.");
    EXPECT_EQ(e.errorClass(), 0x8000);
  }
  EXPECT_EQ(DeviceStateEPNodesGet(table, 5), first);
  EXPECT_EQ(table.changeCount, 1u);

  const EPNodePtr bare = DeviceStateEPNodesAdd(table, 6, 0);
  EXPECT_EQ(bare->valueSize, 0u);
  EXPECT_FALSE(bare->value);
  EXPECT_EQ(bare->FreeDataFunc, nullptr);
  EXPECT_EQ(bare->featureRow, -1);
  EXPECT_EQ(bare->repetition, -1);
  EXPECT_EQ(DeviceStateEPNodesReset(table, 6), VQ_SUCCESS);
  EXPECT_EQ(DeviceStateEPNodesGet(table, 6), nullptr);
  EXPECT_EQ(table.changeCount, 3u);
  // An id the table does not hold is no error.
  EXPECT_EQ(DeviceStateEPNodesReset(table, 6), VQ_SUCCESS);
  EXPECT_EQ(table.changeCount, 3u);
}

TEST(EndpointTableTest, ARemovedNodeStillHeldByItsGroupHasNothingLeftToCall) {
  DeviceStateEPNodes table;
  const EPNodePtr node = DeviceStateEPNodesAdd(table, 9, 4);
  node->featureRow = 3;
  node->repetition = 1;
  node->offset = 8;
  node->length = 4;
  node->WriteToDeviceFunc = &anyBuffer;
  node->RequestFromDeviceFunc = &anyBuffer;
  node->ReceivedDataFunc = &anyReceived;
  DeviceStateEPNodeSetBuffer(nullptr, node, 4, nullptr);
  DeviceStateEPNodesEnableStream(table, 9);
  ASSERT_EQ(table.readbackCount, 1);

  ASSERT_EQ(DeviceStateEPNodesReset(table, 9), VQ_SUCCESS);
  EXPECT_EQ(table.readbackCount, 0);
  EXPECT_EQ(node->EPId, -1);
  EXPECT_EQ(node->flags, 0);
  EXPECT_EQ(node->featureRow, -1);
  EXPECT_EQ(node->repetition, -1);
  EXPECT_EQ(node->offset, 0u);
  EXPECT_EQ(node->length, 0u);
  EXPECT_EQ(node->WriteToDeviceFunc, nullptr);
  EXPECT_EQ(node->RequestFromDeviceFunc, nullptr);
  EXPECT_EQ(node->ReceivedDataFunc, nullptr);
  EXPECT_FALSE(node->data);
  EXPECT_EQ(node->dataLength, 0u);
  EXPECT_FALSE(node->value);
}

TEST(EndpointTableTest, PendingWritesAndReadbacksAreCountedOnce) {
  DeviceStateEPNodes table;
  const EPNodePtr node = DeviceStateEPNodesAdd(table, 2, 4);
  DeviceStateEPNodesEnable(table, 2);
  DeviceStateEPNodesEnable(table, 2);
  EXPECT_EQ(table.active.size(), 1u);
  EXPECT_EQ(node->flags, kEPActive);

  DeviceStateEPNodesEnableStream(table, 2);
  DeviceStateEPNodesEnableStream(table, 2);
  EXPECT_EQ(table.active.size(), 1u);
  EXPECT_EQ(table.readbackCount, 1);
  DeviceStateEPNodesDisableStream(table, 2);
  EXPECT_EQ(table.readbackCount, 0);
  EXPECT_EQ(node->flags, kEPActive);
  DeviceStateEPNodesDisableStream(table, 2);
  EXPECT_EQ(table.readbackCount, 0);
  // Ids the table does not hold are ignored by every call.
  for (auto call : {&DeviceStateEPNodesEnable, &DeviceStateEPNodesEnableStream, &DeviceStateEPNodesDisableStream})
    EXPECT_EQ(call(table, 77), VQ_SUCCESS);
  EXPECT_EQ(table.active.size(), 1u);
  EXPECT_EQ(table.readbackCount, 0);
}

// A node's second buffer is replaced whole; the table's teardown leaves the
// nodes still held elsewhere inert; a child is found by its node type only
// once it has an endpoint.
TEST(EndpointTableTest, SecondBuffersTeardownAndChildLookup) {
  DeviceStateEPNodes table;
  const EPNodePtr node = DeviceStateEPNodesAdd(table, 4, 8);
  const std::uint8_t bytes[4] = {1, 2, 3, 4};
  DeviceStateEPNodeSetBuffer(nullptr, node, 3, bytes);
  DeviceStateEPNodeSetBuffer(nullptr, node, 8, nullptr);
  ASSERT_TRUE(node->data);
  EXPECT_EQ(node->dataLength, 8u);
  EXPECT_EQ(std::vector<std::uint8_t>(node->data.get(), node->data.get() + 8), std::vector<std::uint8_t>(8, 0));
  DeviceStateEPNodeSetBuffer(nullptr, node, 0, bytes);
  EXPECT_FALSE(node->data);
  EXPECT_EQ(node->dataLength, 0u);
  EXPECT_EQ(DeviceStateEPNodesGet(table, -1), nullptr);

  auto parent = std::make_shared<TreeNode>();
  auto addChild = [&](std::int32_t type, std::int32_t endpointId) {
    auto child = std::make_shared<TreeNode>();
    child->typeCode = type;
    if (endpointId >= 0) {
      child->endpoint = std::make_shared<Endpoint>();
      child->endpoint->id = endpointId;
    }
    TreeNode::addChild(parent, child);
  };
  addChild(30, -1);
  addChild(31, 4);
  addChild(30, 4);
  EXPECT_EQ(DeviceStateChildEPNode(table, parent, 30), node) << "the child without endpoint is passed over";
  EXPECT_EQ(DeviceStateChildEPNode(table, parent, 32), nullptr);

  DeviceStateEPNodeSetBuffer(nullptr, node, 4, bytes);
  node->ReceivedDataFunc = &anyReceived;
  DeviceStateEPNodesEnable(table, 4);
  DeviceStateEPNodesClear(table);
  EXPECT_TRUE(table.nodes.empty());
  EXPECT_TRUE(table.active.empty());
  EXPECT_EQ(node->EPId, -1);
  EXPECT_FALSE(node->value);
  EXPECT_FALSE(node->data);
  EXPECT_EQ(node->FreeDataFunc, nullptr);
  EXPECT_EQ(node->ReceivedDataFunc, nullptr);
}

class FeatureMapTest : public ::testing::Test {
protected:
  FeatureMapTest() { FeatureMapInit(map); }
  ~FeatureMapTest() override { FeatureMapDestroy(map); }

  Feature* insert(std::uint32_t address, std::uint32_t repetitions, std::uint32_t stride) {
    Feature* row = nullptr;
    EXPECT_EQ(FeatureMapInsert(map, address, repetitions, stride, 0, "TEST    ", &row), VQ_SUCCESS);
    return row;
  }
  int indexOf(const Feature* row) const {
    int index = -1;
    FeatureMapGetIndex(map, row, &index);
    return index;
  }
  // The row and repetition the look-up routes an address to ("none" when none).
  std::string find(std::uint32_t address) {
    Feature* row = nullptr;
    std::uint32_t repetition = 99;
    FeatureMapFind(map, address, 4, &row, &repetition, nullptr, nullptr);
    return row == nullptr ? "none" : std::to_string(indexOf(row)) + "/" + std::to_string(repetition);
  }

  FeatureMap map;
};

TEST_F(FeatureMapTest, AddressesOfARepeatedBlock) {
  Feature* row = insert(0x1000, 4, 0x100);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->size, 0x400u);
  EXPECT_EQ(row->end, 0x1400u);
  const struct {
    std::uint32_t address;
    const char* found;
  } lookUps[] = {{0x0FFF, "none"}, {0x1000, "0/0"}, {0x1250, "0/2"}, {0x13FF, "0/3"}, {0x1400, "none"}};
  for (const auto& c : lookUps) EXPECT_EQ(find(c.address), c.found) << std::hex << c.address;

  const struct {
    std::uint32_t repetition, offset;
    VQ_STATUS status;
    std::uint32_t address;
  } addresses[] = {{0, 0x10, VQ_SUCCESS, 0x1010},
                   {3, 0x100, VQ_SUCCESS, 0x1400},
                   {3, 0x101, VQ_SUCCESS, 0},
                   {4, 0, VQ_LENGTH, 0xDEAD}};
  for (const auto& c : addresses) {
    std::uint32_t address = 0xDEAD;
    EXPECT_EQ(FeatureGetAddress(*row, c.repetition, c.offset, &address), c.status) << c.repetition << "+" << c.offset;
    EXPECT_EQ(address, c.address) << c.repetition << "+" << c.offset;
  }
}

TEST_F(FeatureMapTest, TheIndexIsSortedByAddressAndForgetsRemovedRows) {
  insert(0x2000, 1, 0x10);
  insert(0x1000, 1, 0x10);
  EXPECT_EQ(find(0x2004), "0/0");
  EXPECT_EQ(find(0x1004), "1/0");
  ASSERT_EQ(map.sortedCount, 2u);
  EXPECT_EQ(map.sortedAddresses[0], 0x1000u);
  EXPECT_EQ(map.sortedAddresses[1], 0x2000u);
  FeatureMapRemove(map, 1);
  EXPECT_EQ(find(0x1004), "none");
  EXPECT_EQ(map.sortedCount, 1u);
  EXPECT_EQ(map.count, 2u);  // a removed row is not handed out again
  // Rows outside the map are no error.
  EXPECT_EQ(FeatureMapRemove(map, -1), VQ_SUCCESS);
  EXPECT_EQ(FeatureMapRemove(map, 300), VQ_SUCCESS);
}

TEST_F(FeatureMapTest, SubAddressesInsideTheBlockReachTheirEndpoints) {
  Feature* row = insert(0x1000, 2, 0x40);
  const int index = indexOf(row);
  ASSERT_EQ(FeatureMapAddSubAddress(map, index, 0, 8, 4, 17), VQ_SUCCESS);
  ASSERT_EQ(FeatureMapAddSubAddress(map, index, 1, 0, 4, 18), VQ_SUCCESS);
  EXPECT_EQ(map.subAddressCount, 2u);
  EXPECT_EQ(FeatureMapAddSubAddress(map, 300, 0, 0, 4, 19), VQ_NOT_FOUND);
  EXPECT_EQ(FeatureMapAddSubAddress(map, index, 2, 0, 4, 19), VQ_LENGTH);
  EXPECT_EQ(map.subAddressCount, 2u);

  const struct {
    std::uint32_t address, length;
    std::vector<std::int32_t> endpoints;
  } blocks[] = {{0x1000, 16, {17}}, {0x1000, 12, {17}}, {0x1000, 10, {}}, {0x100A, 8, {}}, {0x1040, 4, {18}}};
  for (const auto& c : blocks) {
    SubAddress entries[4];
    std::uint32_t count = 4;
    Feature* found = nullptr;
    std::uint32_t repetition = 0;
    FeatureMapFind(map, c.address, c.length, &found, &repetition, entries, &count);
    std::vector<std::int32_t> endpoints;
    for (std::uint32_t i = 0; i < count; ++i) endpoints.push_back(entries[i].EPId);
    EXPECT_EQ(endpoints, c.endpoints) << std::hex << c.address << "+" << c.length;
  }
  // Each of the four out-arguments may be left out.
  SubAddress entries[4];
  std::uint32_t count = 4;
  EXPECT_EQ(FeatureMapFind(map, 0x1000, 16, nullptr, nullptr, entries, &count), VQ_SUCCESS);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(FeatureMapFind(map, 0x1000, 16, nullptr, nullptr, nullptr, nullptr), VQ_SUCCESS);
}

TEST_F(FeatureMapTest, RowDataIsACopyAndNoneForNoBytes) {
  Feature* row = insert(0x3000, 1, 4);
  std::uint8_t bytes[4] = {1, 2, 3, 4};
  FeatureSetData(row, bytes, 4);
  bytes[0] = 9;
  ASSERT_EQ(row->data.size(), 4u);
  EXPECT_EQ(row->data[0], 1);
  FeatureSetData(row, bytes, 0);
  EXPECT_TRUE(row->data.empty());
  EXPECT_EQ(row->data.capacity(), 0u);
  EXPECT_EQ(FeatureMapRemove(map, indexOf(row)), VQ_SUCCESS);
}

}  // namespace
}  // namespace norvex
