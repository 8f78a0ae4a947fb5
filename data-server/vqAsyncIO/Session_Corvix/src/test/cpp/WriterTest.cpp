// The writer's batches: which message takes how many slots, when a write
// flushes first, and how flush alternates the two batches.

#include "LoopbackSessions.hpp"

#include <gtest/gtest.h>

namespace norvex {
namespace test {
namespace {

class WriterTest : public ::testing::Test {
protected:
  Interface_sessionRaw& transport() { return sessions_i.clientImpl().transport(); }
  Interface_sessionRaw::Batch& filling() { return transport().fillingBatch(); }
  Interface_sessionRaw::Batch& inFlight() { return transport().inFlightBatch(); }

  // Receives count messages on the server and returns their payload sizes.
  std::vector<std::size_t> receiveSizes(std::size_t count) {
    std::vector<std::size_t> sizes;
    Queue queue;
    const bool complete = receive(sessions_i.client.get(), *sessions_i.server, queue, count, [&](SessionRawSeqRD_t& r) {
      sizes.push_back(r.length_i);
      r.flags_i |= kSessionSeqConsumed;
    });
    EXPECT_TRUE(complete);
    return sizes;
  }

  LoopbackSessions sessions_i;
};

TEST_F(WriterTest, HeaderSlotCarriesTypeLengthAndReference) {
  struct Case {
    std::uint16_t type;
    std::uint16_t reference;
    std::size_t payload;
    std::size_t slots;
    std::vector<std::uint8_t> header;
  };
  const Case cases[] = {
      {1, 7, 0, 1, {1, 0, 0, 0, 12, 0, 0, 0, 7, 0, 0, 0}},
      {3, 0xBEEF, 3, 2, {3, 0, 0, 0, 15, 0, 0, 0, 0xEF, 0xBE, 0, 0}},
      {15, 0x0102, 0x20000, 2, {15, 0, 0, 0, 12, 0, 2, 0, 2, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    std::vector<std::uint8_t> payload(c.payload, 0x5A);
    const std::uint8_t* storage = payload.data();
    sessions_i.client->write(c.type, c.reference, payload);
    EXPECT_TRUE(payload.empty());
    ASSERT_EQ(filling().usedSlots(), c.slots);
    EXPECT_EQ(filling().bytesHeld(), 12 + c.payload);
    EXPECT_EQ(filling().slot(0), c.header);
    if (c.payload > 0) {
      EXPECT_EQ(filling().slot(1).data(), storage);  // taken over, not copied
      EXPECT_EQ(filling().slot(1).size(), c.payload);
    }
    sessions_i.client->flush();
  }
  EXPECT_EQ(receiveSizes(3), (std::vector<std::size_t>{0, 3, 0x20000}));
}

TEST_F(WriterTest, ThirtyTwoMessagesFillTheBatchAndTheThirtyThirdFlushesFirst) {
  std::vector<std::uint8_t> payload;
  for (int i = 0; i < 32; ++i) {
    payload.assign(4, static_cast<std::uint8_t>(i));
    sessions_i.client->write(3, 0, payload);
  }
  EXPECT_EQ(filling().usedSlots(), 64u);
  EXPECT_TRUE(sessions_i.client->almostFull());
  EXPECT_FALSE(inFlight().pending());

  payload.assign(4, 32);
  sessions_i.client->write(3, 0, payload);
  EXPECT_EQ(filling().usedSlots(), 2u);
  EXPECT_TRUE(inFlight().pending());
  EXPECT_EQ(inFlight().usedSlots(), 64u);
  EXPECT_FALSE(sessions_i.client->almostFull());

  sessions_i.client->flush();
  EXPECT_EQ(receiveSizes(33).size(), 33u);
}

TEST_F(WriterTest, ByteLimitFlushesBeforeTheNextMessageButNeverSplitsOne) {
  std::vector<std::uint8_t> big(200000, 1);
  sessions_i.client->write(9, 1, big);
  EXPECT_EQ(filling().usedSlots(), 2u);  // larger than the limit, still accepted whole
  EXPECT_TRUE(sessions_i.client->almostFull());

  const std::uint8_t raw[] = {'o', 'k', '\n'};
  sessions_i.client->write(raw, sizeof raw);  // flushes the big message first
  EXPECT_TRUE(inFlight().pending());
  EXPECT_EQ(filling().usedSlots(), 1u);  // raw bytes: one slot, no header
  EXPECT_EQ(filling().slot(0), std::vector<std::uint8_t>(raw, raw + 3));
  EXPECT_EQ(filling().bytesHeld(), 3u);
}

TEST_F(WriterTest, FlushWithNothingQueuedReturnsWhileAWriteIsOutstanding) {
  // Far more than both socket buffers hold while the server does not read.
  const std::size_t size = 16u << 20;
  std::vector<std::uint8_t> huge(size, 3);
  sessions_i.client->write(15, 1, huge);
  sessions_i.client->flush();
  ASSERT_TRUE(inFlight().pending());

  sessions_i.client->flush();  // must not wait for the stalled write
  EXPECT_TRUE(inFlight().pending());
  EXPECT_EQ(inFlight().usedSlots(), 2u);

  // Once the server reads, the outstanding write completes.
  EXPECT_EQ(receiveSizes(1), std::vector<std::size_t>{size});
}

TEST_F(WriterTest, BatchStorageIsRecycledAcrossFlushes) {
  std::vector<std::uint8_t> payload(64, 9);
  sessions_i.client->write(3, 1, payload);
  sessions_i.client->flush();
  // The first flush waits for nothing; the second waits for the first write,
  // then writes from the batch the first one used.
  payload.assign(64, 9);
  sessions_i.client->write(3, 2, payload);
  const std::uint8_t* headerStorage = filling().slot(0).data();
  sessions_i.client->flush();
  payload.assign(64, 9);
  sessions_i.client->write(3, 3, payload);
  sessions_i.client->flush();
  payload.assign(64, 9);
  sessions_i.client->write(3, 4, payload);
  EXPECT_EQ(filling().slot(0).data(), headerStorage);
  sessions_i.client->flush();
  EXPECT_EQ(receiveSizes(4), (std::vector<std::size_t>{64, 64, 64, 64}));
}

}  // namespace
}  // namespace test
}  // namespace norvex
