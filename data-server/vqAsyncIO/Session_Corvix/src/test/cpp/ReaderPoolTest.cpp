// Release bookkeeping of the reader: a buffer goes back to the pool only once
// every record pointing into it is consumed, records leave the queue only
// from the front, once released, and the pool holds no more buffers than
// the records keep in use.

#include "LoopbackSessions.hpp"

#include <gtest/gtest.h>

namespace norvex {
namespace test {
namespace {

constexpr std::uint16_t kType = 3;  // no path: the whole body is data

class ReaderPoolTest : public ::testing::Test {
protected:
  // Sends messages with the given payload sizes from the client in one batch.
  std::size_t send(std::initializer_list<std::size_t> sizes) {
    std::size_t bytes = 0;
    for (std::size_t size : sizes) {
      std::vector<std::uint8_t> payload = pattern(size, static_cast<std::uint32_t>(size));
      sessions_i.client->write(kType, 1, payload);
      bytes += kSessionHeaderSize + size;
    }
    sessions_i.client->flush();
    return bytes;
  }

  bool receive(std::size_t count) { return test::receive(sessions_i.client.get(), *sessions_i.server, queue_i, count); }
  void consume(std::size_t index) { queue_i.at(index).flags_i |= kSessionSeqConsumed; }
  bool released(std::size_t index) const { return queue_i.at(index).flags_i & kSessionSeqReleased; }
  void poll() { sessions_i.server->poll(queue_i); }
  Interface_sessionRaw::ReadPool& pool() { return sessions_i.serverImpl().transport().readPool(); }

  LoopbackSessions sessions_i;
  Queue queue_i;
};

TEST_F(ReaderPoolTest, OneBufferTakesWhatArrivedAndTheGroupOfOneBufferIsReleasedTogether) {
  // Both messages are on the socket before the first poll, so they land in one buffer.
  ASSERT_TRUE(awaitAvailable(*sessions_i.accepted, send({10, 20})));
  poll();
  EXPECT_EQ(pool().size(), 1u);
  ASSERT_EQ(queue_i.size(), 2u);
  const std::uint16_t index = queue_i[0].bufferIndex_i;
  ASSERT_EQ(queue_i[1].bufferIndex_i, index);
  ASSERT_LT(index, kTemporaryBufferIndexBase);
  EXPECT_EQ(pool().state(index), Interface_sessionRaw::ReadPool::inUse_enum);

  consume(0);
  poll();
  ASSERT_EQ(queue_i.size(), 2u);
  EXPECT_FALSE(released(0));
  EXPECT_FALSE(released(1));
  // The held buffer takes nothing more: the next bytes go to a second one.
  ASSERT_TRUE(awaitAvailable(*sessions_i.accepted, send({30})));
  poll();
  ASSERT_EQ(queue_i.size(), 3u);
  EXPECT_EQ(pool().size(), 2u);
  EXPECT_NE(queue_i[2].bufferIndex_i, index);

  consume(1);
  consume(2);
  poll();
  EXPECT_TRUE(queue_i.empty());
  EXPECT_NE(pool().state(index), Interface_sessionRaw::ReadPool::inUse_enum);
}

TEST_F(ReaderPoolTest, ReleasedRecordsWaitBehindAnUnconsumedOne) {
  send({8});
  ASSERT_TRUE(receive(1));
  send({9});
  ASSERT_TRUE(receive(1));
  ASSERT_EQ(queue_i.size(), 2u);
  ASSERT_NE(queue_i[0].bufferIndex_i, queue_i[1].bufferIndex_i);

  consume(1);
  poll();
  ASSERT_EQ(queue_i.size(), 2u);
  EXPECT_FALSE(released(0));
  EXPECT_TRUE(released(1));

  consume(0);
  poll();
  EXPECT_TRUE(queue_i.empty());
}

TEST_F(ReaderPoolTest, SplitMessageLivesInATemporaryBufferUntilConsumed) {
  const std::size_t size = 0x100000 + 0x80000;
  send({size});
  ASSERT_TRUE(receive(1));
  ASSERT_EQ(queue_i.size(), 1u);
  EXPECT_GE(queue_i[0].bufferIndex_i, kTemporaryBufferIndexBase);
  EXPECT_EQ(dataOf(queue_i[0]), pattern(size, static_cast<std::uint32_t>(size)));
  poll();
  EXPECT_EQ(queue_i.size(), 1u);  // not consumed yet
  consume(0);
  poll();
  EXPECT_TRUE(queue_i.empty());
}

TEST_F(ReaderPoolTest, PoolGrowsWhileBuffersAreHeldAndShrinksByOnePerPollAfterwards) {
  constexpr std::size_t kHeld = 4;
  for (std::size_t i = 0; i < kHeld; ++i) {
    send({16});
    ASSERT_TRUE(receive(1));
  }
  poll();
  // Each held buffer keeps its records; one more stays free for the next receive.
  EXPECT_EQ(pool().size(), kHeld + 1);
  for (std::size_t i = 0; i < queue_i.size(); ++i) consume(i);

  // Once nothing is held, each poll gives one idle buffer back until two remain.
  for (std::size_t expected = kHeld; expected >= 2; --expected) {
    poll();
    EXPECT_EQ(pool().size(), expected);
  }
  poll();
  EXPECT_EQ(pool().size(), 2u);
  EXPECT_TRUE(queue_i.empty());
}

// Nothing waits for the socket between polls: a poll without data returns at
// once, and data that comes later is taken by the next poll.
TEST_F(ReaderPoolTest, PollWithoutDataReturnsAtOnceAndTheNextPollTakesWhatCameMeanwhile) {
  for (int i = 0; i < 3; ++i) {
    poll();
    EXPECT_TRUE(queue_i.empty());
    EXPECT_EQ(pool().size(), 1u);
    EXPECT_EQ(pool().state(0), Interface_sessionRaw::ReadPool::free_enum);
  }
  ASSERT_TRUE(awaitAvailable(*sessions_i.accepted, send({12})));
  poll();
  ASSERT_EQ(queue_i.size(), 1u);
  EXPECT_EQ(dataOf(queue_i[0]), pattern(12, 12));
}

}  // namespace
}  // namespace test
}  // namespace norvex
