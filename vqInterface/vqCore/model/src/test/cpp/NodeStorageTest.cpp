// Growing, sizing, trimming and double-buffering chunk storage.

#include "DAQNode.hpp"
#include "EventBuilder.hpp"
#include "LogRecorder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace norvex;
using namespace norvex::test;

namespace {

using Chunk = vqDataChunk<CoreDouble>;

void fill(Chunk& c, std::size_t n, tickType from = 0) {
  for (std::size_t i = 0; i < n; ++i) c.append(CoreDouble{from + i, double(i)});
}

std::vector<const Chunk*> identities(const vqData<CoreDouble>& node) {
  std::vector<const Chunk*> out;
  for (const auto& c : node.chunks()) out.push_back(c.get());
  return out;
}

}  // namespace

TEST(NodeStorage, GrowAndResizeCarryTheLatestHeader) {
  auto node = makeNode<CoreDouble>(0);
  node->grow(3);
  EXPECT_EQ(3u, node->size());
  for (const auto& c : node->chunks()) EXPECT_EQ(0u, c->trigger);
  node->chunks().back()->trigger = 1000;
  node->chunks().back()->dataloss = true;
  fill(*node->chunks().back(), 5);
  const auto before = identities(*node);
  node->grow(2);
  ASSERT_EQ(5u, node->size());
  for (const auto& c : node->chunks()) EXPECT_EQ(c.get() == before[0] || c.get() == before[1] ? 0u : 1000u, c->trigger);
  EXPECT_EQ(0u, node->chunks().back()->samples.capacity());  // no storage until samples come
  node->grow(0);
  node->resize(5);
  EXPECT_EQ(5u, node->size());

  const auto five = identities(*node);
  node->resize(2);
  EXPECT_EQ((std::vector<const Chunk*>{five[3], five[4]}), identities(*node));
  node->resize(0);
  EXPECT_TRUE(node->empty());
  auto one = doubleNode({{1}});
  one->chunks().back()->trigger = 7;
  one->resize(4);
  EXPECT_EQ(4u, one->size());
  EXPECT_EQ(7u, one->chunks().back()->trigger);
  vqNodeNone none;
  none.resize(3);
  EXPECT_EQ(0u, none.size());
}

TEST(NodeStorage, ShrinkTrimsOnlyLargeSurplus) {
  struct Case {
    std::size_t capacity, request, samples, after;
  };
  const Case cases[] = {
      {100, 20, 0, 100},                    // 20 or fewer: never
      {42, 21, 0, 42},                      // not more than twice
      {43, 21, 0, 21},   {43, 21, 30, 30},  // never below the samples held
      {100, 30, 5, 30},  {60, 30, 0, 60},
  };
  for (const Case& c : cases) {
    LogRecorder log;
    Chunk chunk;
    chunk.samples.reserve(c.capacity);
    fill(chunk, c.samples);
    chunk.shrink(c.request);
    EXPECT_EQ(c.after, chunk.samples.capacity()) << c.capacity << " " << c.request;
    EXPECT_EQ(c.samples, chunk.samples.size());
    const std::string line = "Buffer shrinking from " + std::to_string(c.capacity) + " to " + std::to_string(c.request);
    EXPECT_EQ(c.after != c.capacity ? 1u : 0u, log.count(logging::debug, line));
  }
}

TEST(NodeStorage, ClearLastBufferKeepsHeaderAndLastSample) {
  auto node = makeNode<CoreDouble>();
  Chunk& c = *node->chunks().back();
  c.samples.reserve(45);
  fill(c, 11, 100);
  c.trigger = 33;
  c.timestamp = 110;
  node->clearLastBuffer();
  EXPECT_TRUE(c.samples.empty());
  EXPECT_EQ(22u, c.samples.capacity());
  EXPECT_EQ(33u, c.trigger);
  EXPECT_EQ(110u, c.timestamp);
  EXPECT_EQ(110u, node->lastSample().timestamp);
  node->clearLastBuffer();  // already empty: the last sample stays
  EXPECT_EQ(110u, node->lastSample().timestamp);

  auto small = makeNode<CoreDouble>();
  small->chunks().back()->samples.reserve(45);
  fill(*small->chunks().back(), 10);
  small->clearLastBuffer();
  EXPECT_EQ(45u, small->chunks().back()->samples.capacity());
}

TEST(NodeStorage, SwapDoubleBufferRecyclesTheOldestChunk) {
  struct Case {
    std::size_t chunks, oldCapacity, latestSamples, expectedCapacity;
  };
  const Case cases[] = {{2, 200, 50, 50}, {2, 90, 50, 90}, {2, 200, 10, 200}, {3, 200, 50, 50}};
  for (const Case& k : cases) {
    auto node = makeNode<CoreDouble>(k.chunks);
    Chunk& oldest = *node->chunks().front();
    oldest.samples.reserve(k.oldCapacity);
    fill(oldest, 5);
    oldest.trigger = 1;
    Chunk& latest = *node->chunks().back();
    fill(latest, k.latestSamples, 1000);
    latest.trigger = 77;
    latest.interval_i = 10;
    const auto before = identities(*node);
    node->swapDoubleBuffer();
    auto after = identities(*node);
    std::vector<const Chunk*> expected(before.begin() + 1, before.end());
    expected.push_back(before.front());
    EXPECT_EQ(expected, after);
    EXPECT_TRUE(oldest.samples.empty());
    EXPECT_EQ(77u, oldest.trigger);
    EXPECT_EQ(10u, oldest.interval_i);
    EXPECT_EQ(k.expectedCapacity, oldest.samples.capacity());
    EXPECT_EQ(k.latestSamples, latest.samples.size());
  }
}

// A recording's round, as a session and its save engine make it: the
// session's chunk is handed over, written, cleared into the engine's recycler,
// handed back and filled again. A burst (a stall's gap filled, a backlog read
// at once) must not leave its room in the round: once the fills are ordinary
// again the chunks are back to the room an ordinary fill needs, and a steady
// round allocates nothing.
TEST(NodeStorage, RecycledChunksGiveBackTheRoomOfABurst) {
  auto live = makeNode<CoreDouble>(1);
  auto working = makeNode<CoreDouble>(0);
  auto recycler = makeNode<CoreDouble>(0);
  auto handedBack = makeNode<CoreDouble>(0);
  std::size_t largest = 0;
  const auto round = [&](std::size_t samples) {
    fill(*live->chunks().back(), samples);
    live->transfer(working, 1);
    working->transferAndClear(recycler, 1);
    recycler->transferAndClear(handedBack, 1);
    handedBack->transferRecycle(live, 1);
    largest = 0;
    for (const auto* node : {live.get(), working.get(), recycler.get(), handedBack.get()}) {
      for (const auto& c : node->chunks()) largest = std::max(largest, c->samples.capacity());
    }
  };
  for (int i = 0; i < 3; ++i) round(100);
  const std::size_t steady = largest;
  const CoreDouble* storage = live->chunks().back()->samples.data();
  round(100);
  EXPECT_EQ(steady, largest);
  EXPECT_EQ(storage, live->chunks().back()->samples.data());  // the steady round reallocated nothing

  round(100000);
  EXPECT_GE(largest, 100000u);
  round(100);
  round(100);
  EXPECT_LE(largest, 4 * steady) << "the burst's room stayed in the round";
  ASSERT_EQ(1u, live->size());
  EXPECT_TRUE(live->chunks().back()->samples.empty());
}

// Every way a stream's node gets a fresh chunk to go on in: the chunk goes on
// from the stream's time, grid and settings, while the loss found in the
// chunk before stays there. Carried over, one gap would flag every chunk
// recorded, handed over or saved after it.
TEST(NodeStorage, AFreshChunkGoesOnFromTheStreamWithoutItsLoss) {
  using Demods = std::shared_ptr<vqData<vqDemodSample>>;
  struct Case {
    const char* name;
    void (*make)(Demods&);  // leaves the fresh chunk latest
  };
  const Case cases[] = {
      {"grow", [](Demods& node) { node->grow(1); }},
      {"resize", [](Demods& node) { node->resize(3); }},
      {"swapDoubleBuffer", [](Demods& node) { node->swapDoubleBuffer(); }},
      {"transferAndClear", [](Demods& node) { makeNode<vqDemodSample>(1)->transferAndClear(node, 1); }},
      {"transferRecycle without a chunk to recycle",
       [](Demods& node) { makeNode<vqDemodSample>(0)->transferRecycle(node, 1); }},
  };
  for (const bool offGrid : {false, true}) {
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(k.name) + (offGrid ? ", off the grid" : ""));
      auto node = makeNode<vqDemodSample>(2);
      node->fillHoles(true);
      EventBuilder events;
      node->appendData(events.demod({0, 10, 20, 50}));
      auto& lossy = *node->chunks().back();
      ASSERT_TRUE(lossy.dataloss);
      ASSERT_EQ(2u, lossy.lost_i);
      lossy.blockloss = lossy.invalidtimestamp = true;
      lossy.offGrid_i = offGrid;
      lossy.trigger = 77;
      k.make(node);
      const vqDataChunk<vqDemodSample>& fresh = *node->chunks().back();
      EXPECT_FALSE(fresh.dataloss);
      EXPECT_EQ(0u, fresh.lost_i);
      EXPECT_FALSE(fresh.blockloss);
      EXPECT_EQ(offGrid, fresh.invalidtimestamp) << "samples after a step off the grid are not on one grid";
      EXPECT_EQ(50u, fresh.timestamp);
      EXPECT_EQ(10u, fresh.interval_i);
      EXPECT_EQ(offGrid, fresh.offGrid_i);
      EXPECT_TRUE(fresh.fillHoles_i);
      EXPECT_EQ(77u, fresh.trigger);
    }
  }
  // A gap between the chunk before and the fresh one is the fresh one's.
  auto node = makeNode<vqDemodSample>(1);
  node->fillHoles(true);
  EventBuilder events;
  node->appendData(events.demod({0, 10, 20}));
  node->grow(1);
  node->appendData(events.demod({30, 40}));
  EXPECT_FALSE(node->chunks().back()->dataloss);
  node->grow(1);
  node->appendData(events.demod({70}));
  EXPECT_TRUE(node->chunks().back()->dataloss);
  EXPECT_EQ(2u, node->chunks().back()->lost_i);
}

TEST(NodeStorage, DoubleBufferKeepsFindingGapsAcrossSwaps) {
  auto node = makeNode<vqDemodSample>(2);
  node->fillHoles(true);
  EventBuilder events;
  node->appendData(events.demod({0, 10, 20}));
  node->swapDoubleBuffer();
  node->appendData(events.demod({50}));
  const auto& latest = *node->chunks().back();
  EXPECT_EQ((std::vector<tickType>{30, 40, 50}), timestamps(latest));
  EXPECT_TRUE(latest.blockloss);
}
