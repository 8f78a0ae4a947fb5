// swapData: what travels to the session's copy, and what becomes of the
// buffer the giver takes back.

#include "Node.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <typeinfo>
#include <vector>

namespace norvex {
namespace {

TEST(NodeHandOver, ReceiverGetsSamplesRequestsAndValue) {
  Node<int32DeviceAll> giver("/DEV1/I", 1, 0);
  Node<int32DeviceAll> receiver("/DEV1/I", 1, 0);
  receiver.set(-9.0, 1);
  receiver.pushAsyncTag(70);
  receiver.advanceSentCount(1);

  giver.set(1.0, 10);
  giver.pushAsyncTag(71);
  giver.set(2.0, 20);
  giver.pushAsyncTag(72);

  giver.swapData(receiver);

  ASSERT_EQ(receiver.samples().size(), 2u);
  EXPECT_EQ(receiver.samples()[0].value, 1);
  EXPECT_EQ(receiver.samples()[1].value, 2);
  EXPECT_EQ(receiver.sentCount(), 0u);
  EXPECT_FALSE(receiver.allSent());
  EXPECT_EQ(receiver.current().value, 2);
  EXPECT_EQ(receiver.current().timeStamp, 20u);
  EXPECT_TRUE(receiver.hasValue());
  ASSERT_EQ(receiver.asyncTags().size(), 2u);
  EXPECT_EQ(receiver.asyncTags()[0].tag, 71u);
  EXPECT_EQ(receiver.asyncTags()[1].timeStamp, 20u);

  EXPECT_TRUE(giver.isEmpty());
  EXPECT_EQ(giver.current().value, 2);  // the giver keeps its current value
  EXPECT_TRUE(giver.hasValue());
  ASSERT_EQ(giver.asyncTags().size(), 1u);  // and holds the receiver's former requests
  EXPECT_EQ(giver.asyncTags()[0].tag, 70u);

  // The next samples still have to be newer than what was handed on.
  giver.set(3.0, 30);
  giver.swapData(receiver);
  ASSERT_EQ(receiver.samples().size(), 1u);
  EXPECT_EQ(receiver.samples()[0].value, 3);
  // Requests are exchanged, not merged: the giver's queue (the receiver's old
  // one) travels back.
  ASSERT_EQ(receiver.asyncTags().size(), 1u);
  EXPECT_EQ(receiver.asyncTags()[0].tag, 70u);
}

TEST(NodeHandOver, OtherKindIsRefusedUnchanged) {
  Node<int32DeviceAll> giver("/DEV1/I", 1, 0);
  Node<uint32DeviceAll> wrong("/DEV1/I", 1, 0);
  giver.set(5.0, 1);
  giver.pushAsyncTag(3);
  EXPECT_THROW(giver.swapData(wrong), std::bad_cast);
  EXPECT_EQ(giver.samples().size(), 1u);
  EXPECT_EQ(giver.asyncTags().size(), 1u);
  EXPECT_TRUE(wrong.isEmpty());
  EXPECT_FALSE(wrong.hasValue());
}

TEST(NodeHandOver, OversizedReturnedBufferIsFreed) {
  struct Case {
    std::size_t receiverSamples;
    bool freed;
  };
  const Case cases[] = {{3000, true}, {100, false}, {2048, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.receiverSamples);
    Node<doubleDeviceAll> giver("/DEV1/D", 1, 0);
    Node<doubleDeviceAll> receiver("/DEV1/D", 1, 0);
    for (std::size_t i = 0; i < c.receiverSamples; ++i) receiver.set(1.0, i);
    const std::size_t memory = receiver.samples().capacity();
    giver.set(2.0, 1);
    giver.swapData(receiver);
    EXPECT_TRUE(giver.isEmpty());
    if (c.freed) {
      EXPECT_EQ(giver.samples().capacity(), 0u);
    } else {
      EXPECT_EQ(giver.samples().capacity(), memory);  // kept for the next samples
    }
    EXPECT_EQ(giver.bufferCapacity(), NodeBase::minBufferCapacity);
  }
}

// A steady stream reuses the two buffers in turn: no allocation per hand-over.
TEST(NodeHandOver, SteadyStreamReusesTheTwoBuffers) {
  Node<doubleDeviceAll> giver("/DEV1/D", 1, 0);
  Node<doubleDeviceAll> receiver("/DEV1/D", 1, 0);
  std::uint64_t stamp = 0;
  auto round = [&]() {
    for (int i = 0; i < 100; ++i) giver.set(1.0, ++stamp);
    giver.swapData(receiver);
  };
  round();
  round();
  const void* first = receiver.samples().data();
  const void* second = giver.samples().data();
  for (int i = 0; i < 6; ++i) {
    round();
    EXPECT_EQ(receiver.samples().data(), i % 2 == 0 ? second : first);
    EXPECT_EQ(giver.samples().data(), i % 2 == 0 ? first : second);
    EXPECT_EQ(receiver.samples().size(), 100u);
  }
}

// A burst (a client that did not read for seconds, its samples gathered in
// one buffer) is followed by the stream's usual hand-overs: within a few
// dozen of them the buffer target is back near the stream's size and every buffer
// that took part, the burst's among them, is small again; no sample is lost
// on the way. The session hands over to two copies in turn (the one it
// writes from and the one it takes back), a plain reader to one.
TEST(NodeHandOver, ABurstsBuffersShrinkBackToTheStream) {
  struct Case {
    const char* name;
    std::size_t burst;
    std::size_t steady;  // samples a hand-over after the burst
    std::size_t receivers;
  };
  const std::size_t least = NodeBase::minBufferCapacity;
  const Case cases[] = {
      {"a long burst, a slow stream, the session's two copies", 100 * least, 100, 2},
      {"a long burst, a slow stream, one receiver", 100 * least, 100, 1},
      {"a long burst, a fast stream", 100 * least, 10 * least, 2},
      // Nothing to give back: the target stays where the stream needs it.
      {"a short burst, a stream above the least target", 3 * least, least + 500, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Node<SingleDemodDeviceQMB> giver("/DEV1/DEMODS/0/SAMPLE", 1, 0);
    std::vector<std::unique_ptr<Node<SingleDemodDeviceQMB>>> receivers;
    for (std::size_t r = 0; r < c.receivers; ++r)
      receivers.push_back(std::make_unique<Node<SingleDemodDeviceQMB>>("/DEV1/DEMODS/0/SAMPLE", 1, 0));
    std::uint64_t stamp = 0;
    std::vector<SingleDemodDeviceQMB> block;
    std::size_t turn = 0;
    auto handOver = [&](std::size_t count) {
      block.resize(count);
      for (SingleDemodDeviceQMB& sample : block) sample.timeStamp = ++stamp;
      giver.appendSamples(block.data(), block.size());
      Node<SingleDemodDeviceQMB>& receiver = *receivers[turn++ % receivers.size()];
      giver.swapData(receiver);
      // Every sample of the round, in order, and nothing else.
      ASSERT_EQ(receiver.samples().size(), count);
      EXPECT_EQ(receiver.samples().front().timeStamp, stamp - count + 1);
      EXPECT_EQ(receiver.samples().back().timeStamp, stamp);
    };
    handOver(100);
    handOver(c.burst);
    ASSERT_GE(giver.bufferCapacity(), c.burst);
    // Enough hand-overs to halve a target of 400 times the least seven times.
    for (std::uint32_t round = 0; round < 7 * NodeBase::shrinkAfterHandOvers; ++round) handOver(c.steady);

    // The target leaves room for twice the largest of the last hand-overs,
    // and at most four times it.
    const std::size_t bound = 4 * std::max(c.steady, least);
    EXPECT_LE(giver.bufferCapacity(), bound);
    EXPECT_GE(giver.bufferCapacity(), std::min<std::size_t>(2 * c.steady, bound));
    EXPECT_LE(giver.samples().capacity(), bound);
    for (const auto& receiver : receivers) EXPECT_LE(receiver->samples().capacity(), bound);
  }
}

// The session also reads when the stream has nothing new (a reply came, its
// upkeep): such reads between a steady stream's batches leave its target
// where the batches need it, so its buffers are not made again and again.
TEST(NodeHandOver, ReadsBetweenBatchesLeaveASteadyStreamsTarget) {
  const std::size_t batch = 10 * NodeBase::minBufferCapacity;
  Node<SingleDemodDeviceQMB> giver("/DEV1/DEMODS/0/SAMPLE", 1, 0);
  Node<SingleDemodDeviceQMB> copies[2] = {{"/DEV1/DEMODS/0/SAMPLE", 1, 0}, {"/DEV1/DEMODS/0/SAMPLE", 1, 0}};
  std::vector<SingleDemodDeviceQMB> block(batch);
  std::size_t turn = 0;
  for (int round = 0; round < 20; ++round) {
    giver.appendSamples(block.data(), block.size());
    giver.swapData(copies[turn++ % 2]);
    for (int empty = 1; empty <= 3; ++empty) {
      giver.swapData(copies[turn++ % 2]);
      ASSERT_GE(giver.bufferCapacity(), batch) << "round " << round << ", empty read " << empty;
    }
  }
}

}  // namespace
}  // namespace norvex
