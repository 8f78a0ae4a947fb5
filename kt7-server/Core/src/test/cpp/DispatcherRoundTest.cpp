// Rounds of the dispatcher thread: who receives a reply record, in which data
// class and form, and how buffered streams are batched.

#include "DispatcherImpl.hpp"
#include "ExceptionCarrier.hpp"
#include "KT7FakeSession.hpp"
#include "KT7TestTree.hpp"
#include "LittleEndian.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace norvex {
namespace {

using Bytes = std::vector<std::uint8_t>;

class DispatcherRoundTest : public ::testing::Test {
protected:
  DispatcherRoundTest()
      : dispatcher(std::make_shared<impl::DispatcherImpl>("Dispatcher", carrier)),
        tree(0, "VQ", {{"X", true, false}, {"SCOPE", true, false}, {"STREAM", true, false}}) {
    a.record.interfaceType = ifaceBinary;
    b.record.interfaceType = ifaceBinary;
    c.record.interfaceType = ifaceAscii;
  }

  void reply(std::uint16_t reference, std::uint16_t session, const std::string& node, std::uint16_t valueType,
             std::uint16_t flags, std::int64_t value) {
    FifoWriter writer(tree.reply, 20);
    ASSERT_TRUE(writer.valid());
    record::writeHeader(writer.data(), reference, session, static_cast<std::uint32_t>(tree.endpointId(node)), valueType,
                        flags);
    for (int i = 0; i < 8; ++i)
      writer[12 + i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * i));
    writer.commit();
  }

  void subscribe(test::KT7FakeSession& session, const std::string& path) {
    NodeSet nodes;
    DispatcherResolvePaths(nodes, "", path);
    ASSERT_EQ(DispatcherSubscribe(&session.record, nodes, true), VQ_SUCCESS);
  }

  static std::uint16_t reference(const std::string& written) {
    return le::getU16(reinterpret_cast<const std::uint8_t*>(written.data()) + 8);
  }

  exception::ExceptionCarrier carrier;
  std::shared_ptr<impl::DispatcherImpl> dispatcher;  // first: it empties the session list
  test::KT7FakeSession a, b, c;
  test::KT7TestTree tree;
};

TEST_F(DispatcherRoundTest, ReplyGoesToTheRequesterOnceAndToOtherSubscribers) {
  subscribe(a, "/vq/x");
  subscribe(b, "/vq/x");
  subscribe(c, "/vq/x");
  reply(42, static_cast<std::uint16_t>(a.record.sessionId), "X", record::kInteger, 0, 7);
  EXPECT_TRUE(dispatcher->round(false));
  EXPECT_EQ(a.classes, std::vector<std::int32_t>{dataReferenced});
  EXPECT_EQ(reference(a.written), 42);
  EXPECT_EQ(b.classes, std::vector<std::int32_t>{dataValue});
  EXPECT_EQ(reference(b.written), 0);
  EXPECT_EQ(c.take(), "/VQ/X: 7\r\n");
  EXPECT_FALSE(dispatcher->round(false));
}

TEST_F(DispatcherRoundTest, RequesterOnlyRecordsAndUnknownEndpoints) {
  subscribe(b, "/vq/x");
  // Flag bit 0: for the requester alone, subscribed or not.
  reply(5, static_cast<std::uint16_t>(a.record.sessionId), "X", record::kInteger, record::kFlagRequesterOnly, 1);
  dispatcher->round(false);
  EXPECT_EQ(a.classes, std::vector<std::int32_t>{dataReferenced});
  EXPECT_TRUE(b.written.empty());
  // Scope waves and flags 2 may be dropped by a slow client.
  subscribe(a, "/vq/scope");
  a.take();
  reply(0, record::kNoSession, "SCOPE", record::kScopeWave, 0, 0);
  reply(0, record::kNoSession, "X", record::kInteger, 2, 0);
  dispatcher->round(false);
  dispatcher->round(false);
  EXPECT_EQ(a.classes, std::vector<std::int32_t>{dataDroppableValue});
  EXPECT_EQ(b.classes, std::vector<std::int32_t>{dataDroppableValue});
  // A record for an endpoint that does not exist is consumed silently.
  FifoWriter writer(tree.reply, 12);
  record::writeHeader(writer.data(), 0, record::kNoSession, 999, record::kInteger, 0);
  writer.commit();
  EXPECT_TRUE(dispatcher->round(false));
  EXPECT_EQ(tree.reply->blockCount(), 0u);
}

TEST_F(DispatcherRoundTest, WaitingRecordsLeaveOnePerRoundAndEachIsConvertedAfresh) {
  subscribe(a, "/vq/x");
  subscribe(b, "/vq/x");
  subscribe(c, "/vq/x");
  reply(0, record::kNoSession, "X", record::kInteger, 0, 1);
  reply(0, record::kNoSession, "X", record::kInteger, 0, 2);
  for (const char* expected : {"/VQ/X: 1\r\n", "/VQ/X: 2\r\n"}) {
    EXPECT_TRUE(dispatcher->round(false));
    EXPECT_EQ(c.take(), expected);
    EXPECT_EQ(a.classes, std::vector<std::int32_t>{dataValue});
    // Sessions of one protocol get the same bytes, and those of this record.
    EXPECT_EQ(a.written, b.written);
    const std::string value = a.take();
    ASSERT_GE(value.size(), 8u);
    EXPECT_EQ(le::getU64(reinterpret_cast<const std::uint8_t*>(value.data()) + value.size() - 8),
              std::uint64_t(expected[7] - '0'));
    b.take();
  }
  EXPECT_FALSE(dispatcher->round(false));
}

TEST_F(DispatcherRoundTest, BufferedStreamIsBatchedAcrossTheWrapOfItsFifo) {
  std::shared_ptr<BufferFifoBase> fifo;
  {
    DispatcherTreeLock lock(tree.tree);
    fifo = DispatcherTreeBufferEndpoint(tree.tree, tree.endpointId("STREAM"), record::kDemodSample);
  }
  subscribe(a, "/vq/stream");
  subscribe(c, "/vq/stream");
  // Fill most of the 4 MiB storage, consume it, so that the next records wrap.
  auto writeRecords = [&](std::uint32_t records, std::uint8_t fill) {
    FifoWriter writer(fifo, records * 64);
    ASSERT_TRUE(writer.valid());
    std::memset(writer.data(), fill, std::size_t(records) * 64);
    writer.commit();
  };
  writeRecords(65000, 0);
  while (fifo->blockCount() > 0) dispatcher->round(true);
  a.take();
  c.take();
  for (int i = 0; i < 20; ++i) writeRecords(100, 1);  // up to the end of storage
  for (int i = 0; i < 20; ++i) writeRecords(100, 2);  // these wrap to the start
  dispatcher->round(true);
  ASSERT_EQ(a.classes.size(), 1u);
  EXPECT_EQ(a.classes[0], dataBurst);
  const auto* message = reinterpret_cast<const std::uint8_t*>(a.written.data());
  EXPECT_EQ(le::getU16(message), 15);
  EXPECT_EQ(le::getU32(message + 14), 4000u);  // both parts in one batch
  EXPECT_EQ(c.take().rfind("/VQ/STREAM:\r\nTS=", 0), 0u);
  EXPECT_EQ(fifo->blockCount(), 0u);
}

TEST_F(DispatcherRoundTest, OversizedStreamBlocksLeaveInWholeRecordBatches) {
  std::shared_ptr<BufferFifoBase> fifo;
  {
    DispatcherTreeLock lock(tree.tree);
    fifo = DispatcherTreeBufferEndpoint(tree.tree, tree.endpointId("STREAM"), record::kDemodSample);
  }
  subscribe(a, "/vq/stream");
  FifoWriter writer(fifo, 3 * 1024 * 1024);  // larger than one message
  ASSERT_TRUE(writer.valid());
  std::memset(writer.data(), 3, std::size_t(3) * 1024 * 1024);
  writer.commit();
  std::uint32_t records = 0;
  for (int round = 0; round < 3 && fifo->blockCount() > 0; ++round) {
    a.take();
    dispatcher->round(true);
    const auto* message = reinterpret_cast<const std::uint8_t*>(a.written.data());
    ASSERT_GE(a.written.size(), 20u);
    EXPECT_LE(a.written.size(), kConversionBufferSize);
    EXPECT_EQ(le::getU32(message + 4), a.written.size());
    records += le::getU32(message + 14);
  }
  EXPECT_EQ(records, 3u * 1024 * 1024 / 64);
}

}  // namespace
}  // namespace norvex
