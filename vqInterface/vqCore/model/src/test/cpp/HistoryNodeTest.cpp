// The history node of module results: one wave property per chunk, moved
// and recycled like every node's chunks, never filled from events.

#include "DAQNode.hpp"
#include "EventBuilder.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace norvex;
using namespace norvex::test;

namespace {

using History = vqData<vqWaveProperty>;

// Builds a node whose chunks hold one property each, stamped 100, 200, 300 and so on. The split
// test depends on the first stamp being 100.
std::shared_ptr<History> history(std::size_t chunks) {
  auto node = makeNode<vqWaveProperty>(chunks);
  node->setAllChunks(true);
  tickType stamp = 100;
  for (auto& c : node->chunks()) {
    c->samples.push_back(vqWaveProperty{stamp, "", stamp, 1, 0, 0});
    stamp += 100;
  }
  return node;
}

}  // namespace

TEST(HistoryNode, HoldsMovesAndRecyclesProperties) {
  auto node = std::make_shared<History>(true);
  tickType front = 5;
  // A node without chunks must not hold up the alignment of others, so it answers true.
  EXPECT_TRUE(node->empty() && node->emptyChunks() && node->alignFront(front));
  EXPECT_TRUE(std::isnan(node->toDouble()));

  auto three = history(3);
  auto other = makeNode<vqWaveProperty>(0);
  // The number to copy has to be exactly the number of chunks held: 2 of 3 is refused as well. A
  // target of another kind gets the same message.
  expectMessage<VQAPIException>([&] { three->copyTo(other, 2); }, "Not enough or too many chunks available to copy.");
  expectMessage<VQAPIException>([&] { three->copyTo(makeNode<CoreDouble>(), 2); },
                                "Not enough or too many chunks available to copy.");
  three->copyTo(other, 3);
  // The flag set by the helper travels with the copied chunks.
  EXPECT_TRUE(other->allChunks());
  EXPECT_EQ(3u, other->size());

  auto two = history(2);
  auto target = makeNode<vqWaveProperty>(0);
  expectMessage<VQAPIException>([&] { two->transferAndClear(target, 3); }, "Not enough chunks available to transfer.");
  // The failed transfer still leaves the target with two chunks, but they hold nothing.
  EXPECT_EQ(2u, target->size());
  EXPECT_TRUE(target->emptyChunks());
  auto recycled = makeNode<vqWaveProperty>(0);
  // Asks for one chunk more than there is, like the call before, but this one does not throw and
  // the target still ends up with three.
  history(2)->transferRecycle(recycled, 3);
  EXPECT_EQ(3u, recycled->size());

  auto five = makeNode<vqWaveProperty>();
  for (tickType t = 1; t <= 5; ++t) five->chunks().back()->samples.push_back(vqWaveProperty{t, "w", t, 1, 0, 0});
  five->chunks().back()->trigger = 3;
  five->clearLastBuffer();
  // After clearing, the newest property and the trigger of the chunk must still be readable.
  EXPECT_EQ(5u, five->lastSample().id);
  EXPECT_EQ("w", five->lastSample().name);
  EXPECT_EQ(3u, five->chunks().back()->trigger);

  EventBuilder events;
  // An event cannot fill a history node, but replacing still drops what it held, so it ends up
  // empty.
  five->replaceData(events.demod({1, 2}));
  EXPECT_TRUE(five->emptyChunks());
  five->updateTimeStamp(9);
  // The node has no sample left to stamp, yet the time is kept and reported.
  EXPECT_EQ(9u, five->getLatestTimeStamp());

  // Splitting keeps the properties in their periods and the time axis.
  auto split = history(1);
  split->updateTimeBase(1 / 1.8e9);
  vqNodeList nodes;
  // The property at 100 lies between the entries at 50 and 150, so the two entries yield a single
  // piece.
  split->split(nodes, {{50, true, false, 0, {}}, {150, false, false, 0, {}}}, false);
  ASSERT_EQ(1u, nodes.size());
  // The cast succeeds only if the piece is a history node again, like the one it was split from.
  auto piece = std::dynamic_pointer_cast<History>(nodes[0]);
  ASSERT_EQ(1u, piece->chunks().back()->samples.size());
  EXPECT_EQ(1 / 1.8e9, piece->getTimeBase());
}

// Looking up an unknown path is not a pure read: it returns a null pointer, but it also adds the
// path, so the size grows from 0 to 1.
TEST(HistoryNode, TreeLookupCreatesTheEntry) {
  DAQNodeTree tree;
  EXPECT_EQ(nullptr, tree["/history"]);
  EXPECT_EQ(1u, tree.size());
}
