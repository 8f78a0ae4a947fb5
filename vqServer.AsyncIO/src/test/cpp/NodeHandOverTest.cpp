// takeData: what travels to the session's copy, and how the giver's buffer
// memory is trimmed afterwards.

#include "Node.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <typeinfo>

namespace norvex {
namespace {

// Reaches the trimming state that the node kinds never expose.
class TrimmableNode : public Node<doubleDeviceAll> {
public:
  TrimmableNode() : Node<doubleDeviceAll>("/DEV1/STREAM", 1, SAMPLE_READ) {}
  // Sets the capacity figure alone and allocates nothing, so a case can start at 8192 without
  // filling a buffer.
  void setCapacity(std::uint64_t capacity) { bufferCapacity_i = capacity; }
  // Takes the time as an argument, so the 10 s rule can be tested to the nanosecond without
  // waiting. True means that the buffer is to be released.
  bool handOver(std::uint64_t handedOver, std::uint64_t heldMemory, std::uint64_t nowNs) {
    return noteHandOver(handedOver, heldMemory, nowNs);
  }
};

// shrinkTimeOut is static and shared by all nodes. The destructor puts the old value back even
// when a failed ASSERT leaves the test early, so later tests do not see the change.
class ShrinkTimeOutGuard {
public:
  explicit ShrinkTimeOutGuard(std::chrono::nanoseconds value) : saved_i(NodeBase::shrinkTimeOut) {
    NodeBase::shrinkTimeOut = value;
  }
  ~ShrinkTimeOutGuard() { NodeBase::shrinkTimeOut = saved_i; }

private:
  std::chrono::nanoseconds saved_i;
};

TEST(NodeHandOver, ReceiverGetsSamplesRequestsAndValue) {
  Node<int32DeviceAll> giver("/DEV1/I", 1, 0);
  Node<int32DeviceAll> receiver("/DEV1/I", 1, 0);
  // The receiver starts with a stale sample, a request and a moved read position, so the checks
  // below can tell replaced state from state that was merely added to.
  receiver.set(-9.0, 1);
  receiver.addAsyncTag(70);
  receiver.advanceReadPosition(1);

  giver.set(1.0, 10);
  giver.addAsyncTag(71);
  giver.set(2.0, 20);
  giver.addAsyncTag(72);

  giver.takeData(receiver);

  ASSERT_EQ(receiver.samples().size(), 2u);
  EXPECT_EQ(receiver.samples()[0].value, 1);
  EXPECT_EQ(receiver.samples()[1].value, 2);
  EXPECT_EQ(receiver.readPosition(), 0u);
  EXPECT_FALSE(receiver.full());
  EXPECT_EQ(receiver.last().value, 2);
  EXPECT_EQ(receiver.last().timeStamp, 20u);
  EXPECT_TRUE(receiver.hasNewData());
  ASSERT_EQ(receiver.asyncRequests().size(), 2u);
  EXPECT_EQ(receiver.asyncRequests()[0].tag, 71u);
  EXPECT_EQ(receiver.asyncRequests()[1].timeStamp, 20u);

  EXPECT_TRUE(giver.isEmpty());
  EXPECT_EQ(giver.last().value, 2);  // the giver keeps its current value
  EXPECT_TRUE(giver.hasNewData());
  ASSERT_EQ(giver.asyncRequests().size(), 1u);  // and holds the receiver's former requests
  EXPECT_EQ(giver.asyncRequests()[0].tag, 70u);

  // The next samples still have to be newer than what was handed on.
  giver.set(3.0, 30);
  giver.takeData(receiver);
  ASSERT_EQ(receiver.samples().size(), 1u);
  EXPECT_EQ(receiver.samples()[0].value, 3);
  // Requests are exchanged, not merged: the giver's queue (the receiver's old
  // one) travels back.
  ASSERT_EQ(receiver.asyncRequests().size(), 1u);
  EXPECT_EQ(receiver.asyncRequests()[0].tag, 70u);
}

TEST(NodeHandOver, OtherKindIsRefusedUnchanged) {
  Node<int32DeviceAll> giver("/DEV1/I", 1, 0);
  Node<uint32DeviceAll> wrong("/DEV1/I", 1, 0);
  giver.set(5.0, 1);
  giver.addAsyncTag(3);
  // The kind has to be checked before anything moves: after the throw the giver still holds its
  // sample and its request.
  EXPECT_THROW(giver.takeData(wrong), std::bad_cast);
  EXPECT_EQ(giver.samples().size(), 1u);
  EXPECT_EQ(giver.asyncRequests().size(), 1u);
  EXPECT_TRUE(wrong.isEmpty());
  EXPECT_FALSE(wrong.hasNewData());
}

TEST(NodeHandOver, OversizedReturnedBufferIsFreed) {
  struct Case {
    std::size_t receiverSamples;
    bool freed;
  };
  // 2048 samples are still kept, so a buffer of just that size does not count as oversized; 3000
  // samples need more and are freed.
  const Case cases[] = {{3000, true}, {100, false}, {2048, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.receiverSamples);
    Node<doubleDeviceAll> giver("/DEV1/D", 1, 0);
    Node<doubleDeviceAll> receiver("/DEV1/D", 1, 0);
    for (std::size_t i = 0; i < c.receiverSamples; ++i) receiver.set(1.0, i);
    // Read before the hand-over, because takeData exchanges the buffers: afterwards this memory is
    // with the giver, emptied, and an equal capacity there shows that it was kept.
    const std::size_t memory = receiver.samples().capacity();
    giver.set(2.0, 1);
    giver.takeData(receiver);
    EXPECT_TRUE(giver.isEmpty());
    if (c.freed) {
      EXPECT_EQ(giver.samples().capacity(), 0u);
    } else {
      EXPECT_EQ(giver.samples().capacity(), memory);  // kept for the next samples
    }
    EXPECT_EQ(giver.bufferCapacity(), NodeBase::minBufferCapacity);
  }
}

TEST(NodeHandOver, CapacityHalvesAfterLongLowUse) {
  constexpr std::uint64_t s = 1000000000;  // one second in ns
  struct Step {
    std::uint64_t handedOver;
    std::uint64_t atNs;
    std::uint64_t capacityAfter;
    bool release;
  };
  struct Case {
    const char* name;
    std::uint64_t capacity;
    std::vector<Step> steps;
  };
  // Ten low hand-overs, one nanosecond apart from 5 s on. 1000 is below 1024, an eighth of 8192,
  // so each one counts, but ten are one too few to halve.
  std::vector<Step> tenLow;
  for (std::uint64_t i = 0; i < 10; ++i) tenLow.push_back({1000, 5 * s + i, 8192, false});
  auto with = [&tenLow](std::vector<Step> tail) {
    std::vector<Step> all = tenLow;
    all.insert(all.end(), tail.begin(), tail.end());
    return all;
  };
  // A halving needs more than ten low hand-overs in a row and more than 10 s since the first of
  // them. The run starts at 5 s, so 15 s is not enough and 15 s plus 1 ns is. In the reset case
  // 1024 ends the run; the next one starts at 17 s and has only two hand-overs by 30 s.
  const Case cases[] = {
      {"11th after more than 10 s halves", 8192, with({{1000, 15 * s + 1, 4096, true}})},
      {"11th at exactly 10 s does not", 8192,
       with({{1000, 15 * s, 8192, false}, {1000, 15 * s + 1, 4096, true}})},
      {"10 s without 11 hand-overs does not", 8192, {{1000, 5 * s, 8192, false}, {1000, 20 * s, 8192, false}}},
      {"an eighth of the capacity resets the run", 8192,
       with({{1024, 16 * s, 8192, false}, {1000, 17 * s, 8192, false}, {1000, 30 * s, 8192, false}})},
      {"one low hand-over changes nothing", 3000, {{0, 0, 3000, false}}},
      {"the minimum does not shrink", 2048, {{0, 0, 2048, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrimmableNode node;
    node.setCapacity(c.capacity);
    std::size_t index = 0;
    for (const Step& step : c.steps) {
      SCOPED_TRACE(index++);
      // heldMemory within the capacity: only a halving releases.
      EXPECT_EQ(node.handOver(step.handedOver, 100, step.atNs), step.release);
      EXPECT_EQ(node.bufferCapacity(), step.capacityAfter);
    }
  }
  // From 3000 the run needs 11 low hand-overs too; then it stops at 2048.
  TrimmableNode node;
  node.setCapacity(3000);
  // The times go from 2 s to 22 s, so the eleventh call comes 20 s after the first. Half of 3000
  // is 1500, below the minimum, so the result is 2048.
  for (std::uint64_t i = 1; i <= 11; ++i) node.handOver(0, 0, i * 2 * s);
  EXPECT_EQ(node.bufferCapacity(), 2048u);
}

TEST(NodeHandOver, TakeDataHalvesOnEleventhLowHandOver) {
  // takeData is given no time, so the wait is set to zero and the count of low hand-overs decides.
  ShrinkTimeOutGuard noWait(std::chrono::nanoseconds(0));
  TrimmableNode giver;
  giver.setCapacity(8192);
  Node<doubleDeviceAll> receiver("/DEV1/STREAM", 1, SAMPLE_READ);
  for (int round = 1; round <= 11; ++round) {
    // Stamps run from 100 to 109, then from 200 to 209, so each round is newer than the one handed
    // on before. Ten samples are well below the 1024 that would reset the run.
    for (int i = 0; i < 10; ++i) giver.set(1.0, static_cast<std::uint64_t>(round * 100 + i));
    giver.takeData(receiver);
    EXPECT_EQ(receiver.samples().size(), 10u);
    if (round < 11) {
      EXPECT_EQ(giver.bufferCapacity(), 8192u) << "round " << round;
    } else {
      EXPECT_EQ(giver.bufferCapacity(), 4096u);
      EXPECT_EQ(giver.samples().capacity(), 0u);  // the buffer is released when halved
    }
  }
}

}  // namespace
}  // namespace norvex
