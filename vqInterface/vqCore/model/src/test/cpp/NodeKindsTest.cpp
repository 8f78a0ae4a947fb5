// The node interface: kinds, the visitor, the empty node and the operations
// that are not about chunks.

#include "DAQNode.hpp"
#include "EventBuilder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace norvex;
using namespace norvex::test;

namespace {

// Remembers the slot of the visit that was called.
class SlotVisitor : public DAQNodeVisitor {
public:
  int slot = -1;
  int calls = 0;
  void visit(const vqNodeNone&) override { hit(0); }
  void visit(const vqData<std::string>&) override { hit(1); }
  void visit(const vqData<CoreInteger>&) override { hit(2); }
  void visit(const vqData<std::uint64_t>&) override { hit(3); }
  void visit(const vqData<vqDemodSample>&) override { hit(4); }
  void visit(const vqData<vqAuxInSample>&) override { hit(5); }
  void visit(const vqData<vqDioSample>&) override { hit(6); }
  void visit(const vqData<CoreDouble>&) override { hit(7); }
  void visit(const vqData<vqPwaWave>&) override { hit(8); }
  void visit(const vqData<vqScopeWave>&) override { hit(9); }
  void visit(const vqData<vqTreeChanged>&) override { hit(10); }
  void visit(const vqData<vqWaveProperty>&) override { hit(11); }
  void visit(const vqData<vqAnyCluster>&) override { hit(12); }
  void visit(const vqData<CoreAsyncReply>&) override { hit(13); }

private:
  void hit(int s) {
    slot = s;
    ++calls;
  }
};

}  // namespace

TEST(NodeKinds, EveryKindReachesItsOwnVisitSlot) {
  const std::pair<vqNodePtr, int> kinds[] = {
      {std::make_shared<vqNodeNone>(), 0},
      {std::make_shared<vqData<std::string>>(false), 1},
      {std::make_shared<vqData<CoreInteger>>(true), 2},
      {std::make_shared<vqData<std::uint64_t>>(false), 3},
      {std::make_shared<vqData<vqDemodSample>>(true), 4},
      {std::make_shared<vqData<vqAuxInSample>>(true), 5},
      {std::make_shared<vqData<vqDioSample>>(true), 6},
      {std::make_shared<vqData<CoreDouble>>(true), 7},
      {std::make_shared<vqData<vqPwaWave>>(true), 8},
      {std::make_shared<vqData<vqScopeWave>>(true), 9},
      {std::make_shared<vqData<vqTreeChanged>>(true), 10},
      {std::make_shared<vqData<vqWaveProperty>>(true), 11},
      {std::make_shared<vqData<vqAnyCluster>>(true), 12},
      {std::make_shared<vqData<CoreAsyncReply>>(true), 13},
  };
  for (const auto& [node, slot] : kinds) {
    SlotVisitor visitor;
    node->accept(visitor);
    EXPECT_EQ(slot, visitor.slot);
    EXPECT_EQ(1, visitor.calls);
    // Every new node: no chunk, the default clock, NaN as its number.
    EXPECT_EQ(0u, node->size());
    EXPECT_TRUE(node->empty());
    EXPECT_TRUE(node->emptyChunks());
    EXPECT_EQ(1 / 210e6, node->getTimeBase());
    EXPECT_FALSE(node->allChunks());
    if (slot != 2) {
      EXPECT_TRUE(std::isnan(node->toDouble())) << slot;
    }
  }
}

TEST(NodeKinds, DefaultSamples) {
  EXPECT_TRUE(std::isnan(vqData<CoreDouble>(true).lastSample().value));
  EXPECT_EQ(0, vqData<CoreInteger>(true).lastSample().value);
  EXPECT_EQ(1u, vqData<vqPwaWave>(true).lastSample().harmonic);
  EXPECT_TRUE(vqData<vqPwaWave>(true).lastSample().bins.empty());
  const vqDemodSample demod = vqData<vqDemodSample>(true).lastSample();
  EXPECT_EQ(0u, demod.timestamp);
  EXPECT_EQ(0u, demod.bits);
  EXPECT_TRUE(std::isnan(demod.x) && std::isnan(demod.auxin1) && std::isnan(demod.r));
  const vqScopeWave scope;
  EXPECT_TRUE(std::isnan(scope.dt) && std::isnan(scope.channelscaling[3]) && std::isnan(scope.channeloffset[0]));
}

TEST(NodeKinds, ToDoubleReadsTheNewestValue) {
  auto node = makeNode<CoreDouble>();
  node->setLastSample(CoreDouble{0, 2.5});
  EXPECT_EQ(2.5, node->toDouble());  // latest chunk empty: the last sample
  node->chunks().back()->append(CoreDouble{1, 7.0});
  EXPECT_EQ(7.0, node->toDouble());

  auto integer = makeNode<CoreInteger>();
  integer->chunks().back()->append(CoreInteger{1, -3});
  EXPECT_EQ(-3.0, integer->toDouble());
}

TEST(NodeKinds, PushBackTakesOnlyUnsignedIntoItsOwnKind) {
  auto doubles = makeNode<CoreDouble>();
  expectMessage([&] { doubles->push_back(1.0); }, "Illegal mixing of types.");
  expectMessage([&] { doubles->push_back(std::uint64_t(1)); }, "Illegal mixing of types.");
  expectMessage([&] { doubles->push_back(std::uint8_t(1)); }, "Illegal mixing of types.");
  expectMessage([&] { doubles->push_back(std::int64_t(1)); }, "Illegal mixing of types.");
  EXPECT_TRUE(doubles->emptyChunks());

  auto counts = makeNode<std::uint64_t>(1, false);
  counts->push_back(std::uint64_t(7));
  ASSERT_EQ(1u, counts->chunks().back()->samples.size());
  EXPECT_EQ(7u, counts->chunks().back()->samples[0]);
  expectMessage([&] { counts->push_back(2.0); }, "Illegal mixing of types.");
}

TEST(NodeKinds, EmptyNodeAnswersAndRefuses) {
  vqNodeNone none;
  tickType t = 42;
  EXPECT_EQ(0u, none.size());
  EXPECT_EQ(0u, none.getLatestTimeStamp());
  EXPECT_TRUE(none.alignFront(t));
  EXPECT_EQ(42u, t);
  none.resize(5);
  none.updateTimeStamp(3);
  EXPECT_EQ(0u, none.size());
  EventBuilder events;
  const VQEvent& event = events.demod({1});
  vqNodeList nodes;
  auto other = std::make_shared<vqNodeNone>();
  const std::string noChunks = "vqNodeNone does not contain data chunks.";
  expectMessage([&] { none.grow(1); }, "vqNodeNone cannot grow.");
  expectMessage([&] { none.clearLastBuffer(); }, noChunks);
  expectMessage([&] { none.swapDoubleBuffer(); }, noChunks);
  expectMessage([&] { none.createDataChunk(&none, 0, 1, 0, false); }, noChunks);
  expectMessage([&] { none.copyTo(other, 0); }, noChunks);
  expectMessage([&] { none.transfer(other, 0); }, noChunks);
  expectMessage([&] { none.transferRecycle(other, 0); }, noChunks);
  expectMessage([&] { none.split(nodes, {}, false); }, noChunks);
  expectMessage([&] { none.appendData(event); }, "Cannot assign data to vqNode.");
  expectMessage([&] { none.replaceData(event); }, "Cannot replace data of vqNode.");
  none.updateTimeBase(1 / 1.8e9);
  auto copy = none.copyEmpty();
  EXPECT_EQ(1 / 1.8e9, copy->getTimeBase());
  EXPECT_NE(nullptr, std::dynamic_pointer_cast<vqNodeNone>(copy));
}

TEST(NodeKinds, ReplaceDataResetsTheLatestChunkOnly) {
  auto node = makeNode<vqDemodSample>(2);
  EventBuilder events;
  node->chunks().front()->append(vqDemodSample{});
  vqDataChunk<vqDemodSample>& latest = *node->chunks().back();
  latest.trigger = 900;
  latest.dataloss = true;
  latest.fillHoles_i = true;
  node->appendData(events.demod({10, 20, 30}));
  node->replaceData(events.demod({100, 110}));
  EXPECT_EQ((std::vector<tickType>{100, 110}), timestamps(*node));
  EXPECT_EQ(0u, latest.trigger);
  EXPECT_FALSE(latest.dataloss);
  EXPECT_FALSE(latest.fillHoles_i);
  EXPECT_EQ(110u, latest.timestamp);
  EXPECT_EQ(1u, node->chunks().front()->samples.size());
}

// What the node contract leaves to the caller is refused by name, and the
// node stays as it was.
TEST(NodeKinds, LatestChunkOperationsWithoutChunkAreRefused) {
  vqData<vqDemodSample> node(true);
  EventBuilder events;
  tickType t = 5;
  const std::pair<const char*, std::function<void()>> calls[] = {
      {"getLatestTimeStamp", [&] { node.getLatestTimeStamp(); }},
      {"setNodeLastTimeStamp", [&] { node.setNodeLastTimeStamp(1); }},
      {"updateTimeStamp", [&] { node.updateTimeStamp(1); }},
      {"alignFront", [&] { node.alignFront(t); }},
      {"clearLastBuffer", [&] { node.clearLastBuffer(); }},
      {"replaceData", [&] { node.replaceData(events.demod({1})); }},
      {"appendData", [&] { node.appendData(events.demod({1})); }},
      {"swapDoubleBuffer", [&] { node.swapDoubleBuffer(); }},
  };
  for (const auto& [name, call] : calls) {
    try {
      call();
      ADD_FAILURE() << name << " did not throw";
    } catch (const VQException& e) {
      EXPECT_NE(std::string::npos, std::string(e.what()).find(name)) << e.what();
    }
    EXPECT_TRUE(node.empty());
  }
  node.resize(1);
  EXPECT_THROW(node.swapDoubleBuffer(), VQException);
  EXPECT_EQ(1u, node.size());
}

TEST(NodeKinds, TimeOrderAcrossTheWrapAndDerivedValues) {
  const TimeStampLess<CoreDouble> less;
  EXPECT_TRUE(less(CoreDouble{~tickType(0) - 15, 0}, CoreDouble{16, 0}));
  EXPECT_FALSE(less(CoreDouble{16, 0}, CoreDouble{~tickType(0) - 15, 0}));
  EXPECT_FALSE(less(CoreDouble{5, 0}, tickType(5)));
  vqDemodSample s;
  s.x = 0;
  s.y = 1;
  EXPECT_DOUBLE_EQ(M_PI / 2, s.getTheta());
  s.y = 5;  // stored values are reused, not computed again
  EXPECT_DOUBLE_EQ(M_PI / 2, s.getTheta());
  EXPECT_DOUBLE_EQ(5.0, s.getR());
}
