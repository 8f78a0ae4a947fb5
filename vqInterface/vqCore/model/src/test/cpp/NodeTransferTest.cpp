// Copies, transfers, splits and the node tree's copy and transfer.

#include "DAQNode.hpp"
#include "EventBuilder.hpp"

#include <gtest/gtest.h>

#include <functional>

using namespace norvex;
using namespace norvex::test;

namespace {

using DoubleNode = vqData<CoreDouble>;

// The cast gives a null pointer when the node holds another sample kind. The tests dereference the
// result directly, so use it only where the kind is certain.
std::shared_ptr<DoubleNode> asDouble(const vqNodePtr& node) { return std::dynamic_pointer_cast<DoubleNode>(node); }

}  // namespace

TEST(NodeCopy, EmptyAndLatestChunkCopies) {
  auto demod = makeNode<vqDemodSample>(3);
  demod->updateTimeBase(1 / 1.8e9);
  // Set away from its default so that the false read back from the copy means something: the time
  // base and the timestamped property carry over, this flag does not.
  demod->setAllChunks(true);
  EventBuilder events;
  demod->appendData(events.demod({5}));
  auto empty = std::dynamic_pointer_cast<vqData<vqDemodSample>>(demod->copyEmpty());
  ASSERT_TRUE(empty);
  EXPECT_EQ(0u, empty->size());
  EXPECT_TRUE(empty->timestamped());
  EXPECT_EQ(1 / 1.8e9, empty->getTimeBase());
  EXPECT_FALSE(empty->allChunks());
  EXPECT_EQ(0u, empty->lastSample().timestamp);

  auto source = doubleNode({{1, 2}, {3, 4}});
  // The trigger marks the last chunk's header, which has to arrive in the copy along with the
  // samples.
  source->chunks().back()->trigger = 9;
  auto last = asDouble(source->copyLastDataChunk());
  ASSERT_EQ(1u, last->size());
  EXPECT_EQ((std::vector<tickType>{3, 4}), timestamps(*last));
  EXPECT_EQ(9u, last->chunks().back()->trigger);
  // Growing the copy must leave the source's chunk at its two samples, which shows that the sample
  // storage is not shared.
  last->chunks().back()->append(CoreDouble{5, 5});
  EXPECT_EQ(2u, source->chunks().back()->samples.size());
  // With no chunk to copy the result is still a node of the same kind, not a null pointer.
  EXPECT_EQ(0u, asDouble(makeNode<CoreDouble>(0)->copyLastDataChunk())->size());
}

TEST(NodeCopy, CopyToAppendsDeepCopies) {
  auto source = doubleNode({{1}, {2, 3}});
  source->setAllChunks(true);
  auto target = doubleNode({{100}});
  target->updateTimeBase(0.5);
  target->setLastSample(CoreDouble{8, 8});
  // The count equals the source's number of chunks. The target then holds {100}, {1} and {2, 3}:
  // copies go behind what it had, and the timestamps helper reads the last chunk.
  source->copyTo(target, 2);
  ASSERT_EQ(3u, target->size());
  EXPECT_EQ((std::vector<tickType>{2, 3}), timestamps(*target));
  EXPECT_EQ(100u, target->chunks().front()->samples[0].timestamp);
  // The target's own time base and last sample survive the copy, whereas the all-chunks flag is
  // taken from the source.
  EXPECT_EQ(0.5, target->getTimeBase());
  EXPECT_EQ(8u, target->lastSample().timestamp);
  EXPECT_TRUE(target->allChunks());
  EXPECT_NE(source->chunks().back().get(), target->chunks().back().get());

  auto strings = makeNode<std::string>(1, false);
  strings->chunks().back()->samples.push_back("abc");
  auto stringTarget = makeNode<std::string>(0, false);
  strings->copyTo(stringTarget, 1);
  // Writing through the target's string would show up in the source if the two shared character
  // storage.
  stringTarget->chunks().back()->samples[0][0] = 'X';
  EXPECT_EQ("abc", strings->chunks().back()->samples[0]);

  auto other = makeNode<CoreInteger>();
  // The count is checked before the kind: 1 does not match the source's two chunks, so that error
  // wins although the kind is wrong too. With 2 the count fits and the kind is refused.
  expectMessage<VQAPIException>([&] { source->copyTo(other, 1); }, "Not enough or too many chunks available to copy.");
  expectMessage<VQAPIException>([&] { source->copyTo(other, 2); }, "Nodes of different types cannot be transferred.");
  EXPECT_EQ(1u, other->size());
}

TEST(NodeTransfer, MovesChunkObjects) {
  auto source = doubleNode({{1}, {2}, {3}});
  source->setLastSample(CoreDouble{3, 3});
  // Kept for comparing addresses only. Finding the same address in the target proves that the
  // chunk object itself moved and was not copied.
  const auto* first = source->chunks().front().get();
  auto target = makeNode<CoreDouble>(0);
  // A count of zero moves no chunk but still hands over the last sample.
  source->transfer(target, 0);
  EXPECT_EQ(3u, target->lastSample().timestamp);
  EXPECT_EQ(0u, target->size());
  source->transfer(target, 1);
  EXPECT_EQ(first, target->chunks().front().get());
  // Two chunks are left and five are asked for. Both are moved before the error is raised, so the
  // target ends at 1 + 2 = 3 and the source at none; a caller that catches this must expect a
  // partly done transfer.
  expectMessage<VQAPIException>([&] { source->transfer(target, 5); }, "Not enough chunks available to transfer.");
  EXPECT_EQ(0u, source->size());
  EXPECT_EQ(3u, target->size());

  auto none = std::make_shared<vqNodeNone>();
  auto integers = makeNode<CoreInteger>();
  auto keep = doubleNode({{1}});
  // The null pointer at the end is refused with the same message as a node of another kind.
  for (const vqNodePtr& wrong : {vqNodePtr(none), vqNodePtr(integers), vqNodePtr()}) {
    expectMessage<VQAPIException>([&] { keep->transfer(wrong, 1); }, "Nodes of different types cannot be transferred.");
    expectMessage<VQAPIException>([&] { keep->transferAndClear(wrong, 1); },
                                  "Nodes of different types cannot be transferred.");
    expectMessage<VQAPIException>([&] { keep->transferRecycle(wrong, 1); },
                                  "Nodes of different types cannot be transferred.");
  }
  // The target is checked before a chunk is touched, so after nine refused calls the chunk is
  // still here.
  EXPECT_EQ(1u, keep->size());
}

TEST(NodeTransfer, ClearedTransfersCarryTheTargetsHeader) {
  auto source = doubleNode({{1, 2}, {3}});
  // A capacity well above the two samples held makes this storage recognisable once it reaches the
  // other node.
  source->chunks().front()->samples.reserve(64);
  auto bare = makeNode<CoreDouble>(0);
  source->transferAndClear(bare, 1);
  // The target had no chunk to take a header from, so the arriving one has a zero trigger and not
  // one from the source.
  EXPECT_EQ(0u, bare->chunks().back()->trigger);
  EXPECT_TRUE(bare->chunks().back()->samples.empty());
  EXPECT_EQ(64u, bare->chunks().back()->samples.capacity());  // storage handed on

  auto target = makeNode<CoreDouble>();
  // This chunk's header is the pattern for those that arrive later.
  target->chunks().back()->trigger = 500;
  auto two = doubleNode({{1}, {2}});
  // As with a plain transfer, the two available chunks arrive before the error: 1 + 2 = 3, each
  // with the target's trigger of 500.
  expectMessage<VQAPIException>([&] { two->transferAndClear(target, 3); }, "Not enough chunks available to transfer.");
  ASSERT_EQ(3u, target->size());
  for (const auto& c : target->chunks()) EXPECT_EQ(500u, c->trigger);

  auto recycled = makeNode<CoreDouble>();
  auto single = doubleNode({{1}});
  // Recycling differs from the other transfers in that a shortage is no error: one chunk is
  // available, three are asked for, and the target still grows from 1 to 4 chunks, none holding
  // samples.
  single->transferRecycle(recycled, 3);
  EXPECT_EQ(4u, recycled->size());
  EXPECT_TRUE(recycled->emptyChunks());
  single->transferRecycle(recycled, 0);
  EXPECT_EQ(4u, recycled->size());
}

namespace {

StreamingTransition on(tickType t) { return {t, true, false, 0, {}}; }
StreamingTransition off(tickType t) { return {t, false, false, 0, {}}; }

// One inner list in nodes stands for one node that the split adds, in order. An empty inner list
// is a node whose chunk has no samples, not a missing node.
struct SplitCase {
  const char* name;
  std::vector<tickType> samples;
  StreamingTransitions_t transitions;
  std::vector<std::vector<tickType>> nodes;
};

// An off with no on before it closes a piece that began at the chunk's start, so two offs give
// {50} and {50, 150}. An on with no off after it runs to the chunk's end. In the wrap case the on
// lies 5 ticks below the counter's maximum: the sample at maximum - 10 comes before it, 3 comes 9
// ticks after it, and 20 lies past the off at 5. Plain comparison of the numbers would get this
// wrong.
const SplitCase kSplits[] = {
    {"on off on", {50, 150, 250, 350}, {on(100), off(200), on(300)}, {{150}, {350}}},
    {"single off", {50, 150, 250}, {off(200)}, {{50, 150}}},
    {"single on", {50, 150, 250}, {on(100)}, {{150, 250}}},
    {"off before the first sample", {50, 150}, {off(10)}, {{}}},
    {"two offs start at the same place", {50, 150, 250}, {off(100), off(200)}, {{50}, {50, 150}}},
    {"off before on", {50, 150, 250}, {on(200), off(100)}, {{}}},
    {"off then on", {50, 150, 250}, {off(100), on(200)}, {{50}, {250}}},
    {"across the counter wrap", {~tickType(0) - 10, 3, 20}, {on(~tickType(0) - 5), off(5)}, {{3}}},
};

}  // namespace

TEST(NodeSplit, Table) {
  for (const SplitCase& c : kSplits) {
    // The second chunk is there to be ignored: 999 must not appear in a result, since the split
    // reads the front chunk.
    auto source = doubleNode({c.samples, {999}});
    source->updateTimeBase(1 / 1.8e9);
    source->chunks().front()->trigger = 44;
    // The list starts with an entry to show that the split appends. Results therefore begin at
    // index 1.
    vqNodeList nodes{std::make_shared<vqNodeNone>()};
    source->split(nodes, c.transitions, false);
    ASSERT_EQ(c.nodes.size() + 1, nodes.size()) << c.name;
    for (std::size_t i = 0; i < c.nodes.size(); ++i) {
      auto node = asDouble(nodes[i + 1]);
      ASSERT_EQ(1u, node->size());
      EXPECT_EQ(c.nodes[i], timestamps(*node)) << c.name << " node " << i;
      EXPECT_EQ(44u, node->chunks().back()->trigger);
      // Split nodes keep the source's time axis.
      EXPECT_EQ(1 / 1.8e9, node->getTimeBase());
    }
    // Splitting copies samples out, so the source keeps both chunks.
    EXPECT_EQ(2u, source->size());
  }
}

TEST(NodeSplit, UntimedAndNonTimestampKinds) {
  auto untimed = std::make_shared<DoubleNode>(false);
  untimed->grow(1);
  untimed->chunks().back()->append(CoreDouble{0, 1});
  vqNodeList nodes;
  untimed->split(nodes, {off(100)}, false);
  ASSERT_EQ(1u, nodes.size());
  EXPECT_EQ(1u, asDouble(nodes[0])->chunks().back()->samples.size());
  StreamingTransition carried = on(5);
  // A start marked as a continuation adds no node here, and the count stays at 1.
  carried.continuation = true;
  untimed->split(nodes, {carried}, false);
  EXPECT_EQ(1u, nodes.size());
  untimed->split(nodes, {off(0)}, true);  // cut like the others
  EXPECT_EQ(2u, nodes.size());

  auto strings = makeNode<std::string>(2, false);
  strings->updateTimeBase(0.25);
  strings->chunks().front()->samples.push_back("first");
  nodes.clear();
  // Strings have no timestamps to cut by. The on and off pair gives one node and the last on
  // another, and the second still holds the front chunk's content.
  strings->split(nodes, {on(1), off(2), on(3)}, false);
  ASSERT_EQ(2u, nodes.size());
  auto piece = std::dynamic_pointer_cast<vqData<std::string>>(nodes[1]);
  EXPECT_EQ("first", piece->chunks().back()->samples.at(0));
  EXPECT_EQ(0.25, piece->getTimeBase());
  // An empty list of transitions is accepted for strings and adds nothing, while the double node
  // at the end of this test refuses it.
  strings->split(nodes, {}, false);
  EXPECT_EQ(2u, nodes.size());
  auto noChunk = makeNode<std::string>(0, false);
  expectMessage<VQAPIException>([&] { noChunk->split(nodes, {on(1)}, false); }, "No chunk available to split.");
  auto doubles = makeNode<CoreDouble>(0);
  expectMessage<VQAPIException>([&] { doubles->split(nodes, {on(1)}, false); }, "No chunk available to split.");
  auto withChunk = doubleNode({{1}});
  expectMessage<VQAPIException>([&] { withChunk->split(nodes, {}, false); }, "No chunk available to split.");
}

TEST(NodeSplit, PerChunkNodesKeepTheTimeBase) {
  auto source = doubleNode({{1, 2, 3}});
  source->updateTimeBase(1 / 1.8e9);
  source->setLastSample(CoreDouble{3, 3});
  vqNodeList nodes;
  const auto& samples = source->chunks().front()->samples;
  // The iterators must belong to the chunk's own sample vector. Starting at the second sample
  // leaves {2, 3} in the new node.
  source->createNodeAddChunk(samples.begin() + 1, samples.end(), *source->chunks().front(), nodes);
  // The returned pointer is the very chunk stored in the new node, so samples appended through it
  // land there.
  auto chunk = source->createNodeAddEmptyChunk(*source->chunks().front(), nodes);
  ASSERT_EQ(2u, nodes.size());
  EXPECT_EQ((std::vector<tickType>{2, 3}), timestamps(*asDouble(nodes[0])));
  EXPECT_EQ(chunk.get(), asDouble(nodes[1])->chunks().back().get());
  for (const auto& node : nodes) {
    EXPECT_EQ(1 / 1.8e9, node->getTimeBase());
    EXPECT_EQ(3u, asDouble(node)->lastSample().timestamp);
  }
}

TEST(NodeTree, CopyToAndTransferTo) {
  DAQNodeTree tree;
  tree["/a"] = doubleNode({{1}, {2}});
  tree["/c"] = doubleNode({{3}, {4}});
  DAQNodeTree copy;
  // No count is given: both chunks of each path are copied and the tree keeps its own.
  tree.copyTo(copy);
  ASSERT_EQ(2u, copy.size());
  EXPECT_EQ(2u, copy["/a"]->size());
  EXPECT_EQ(2u, tree["/a"]->size());

  DAQNodeTree destination;
  destination["/0"] = makeNode<CoreDouble>(0);  // nothing in it: dropped
  destination["/b"] = doubleNode({{7}});        // held: grown in step
  destination["/z"] = doubleNode({{8}});        // after the last path: left alone
  // One chunk per path moves. The missing paths "/a" and "/c" are created with one chunk each, and
  // the tree keeps one of its two.
  tree.transferTo(destination, 1);
  EXPECT_EQ(0u, destination.count("/0"));
  EXPECT_EQ(2u, destination["/b"]->size());
  EXPECT_EQ(1u, destination["/a"]->size());
  EXPECT_EQ(1u, destination["/c"]->size());
  EXPECT_EQ(1u, destination["/z"]->size());
  EXPECT_EQ(1u, tree["/a"]->size());
  // The oldest chunk goes first: {1} has moved and {2} stays behind.
  EXPECT_EQ((std::vector<tickType>{1}), timestamps(*asDouble(destination["/a"])));
  // A node of another kind under the same path refuses.
  DAQNodeTree wrong;
  wrong["/a"] = makeNode<CoreInteger>();
  EXPECT_THROW(tree.transferTo(wrong, 1), VQAPIException);
}
