// How a session reports a broken connection: on every later poll or flush,
// and only after what arrived before the break has been delivered.

#include "LoopbackSessions.hpp"
#include "VQException.hpp"

#include <gtest/gtest.h>

#include <string>

namespace norvex {
namespace test {
namespace {

TEST(SessionFailure, PeerCloseFollowsTheDataSentBeforeItAndRepeatsOnEveryPoll) {
  LoopbackSessions sessions;
  for (std::uint16_t reference = 1; reference <= 3; ++reference) {
    std::vector<std::uint8_t> payload(100, static_cast<std::uint8_t>(reference));
    sessions.server->write(3, reference, payload);
  }
  sessions.server->flush();
  sessions.server.reset();  // closes the connection
  // Let data and end of stream both arrive before the client's first poll.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));

  Queue queue;
  std::vector<std::uint16_t> references;
  std::string failure;
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (failure.empty() && Clock::now() < deadline) {
    try {
      sessions.client->poll(queue);
    } catch (const VQIOConnectionResetException& e) {
      failure = e.what();
    }
    for (SessionRawSeqRD_t& record : queue) {
      if (record.flags_i & kSessionSeqConsumed) continue;
      references.push_back(record.reference_i);
      record.flags_i |= kSessionSeqConsumed;
    }
  }
  EXPECT_EQ(references, (std::vector<std::uint16_t>{1, 2, 3}));
  const std::string expected = "Remote error 2 during waitAsync() of read.";
  EXPECT_EQ(failure, expected);
  for (int again = 0; again < 2; ++again) {
    try {
      sessions.client->poll(queue);
      ADD_FAILURE() << "poll after the peer closed did not fail";
    } catch (const VQIOConnectionResetException& e) {
      EXPECT_EQ(std::string(e.what()), expected);
    }
  }
}

TEST(SessionFailure, FailedWriteIsReportedByEveryLaterFlush) {
  LoopbackSessions sessions;
  sessions.server.reset();
  sessions.accepted.reset();  // nobody holds the accepted connection any more

  // The first writes still reach the kernel; the peer answers them with a reset.
  std::string failure;
  for (int attempt = 0; attempt < 200 && failure.empty(); ++attempt) {
    std::vector<std::uint8_t> payload(64, 1);
    try {
      sessions.client->write(3, 1, payload);
      sessions.client->flush();
    } catch (const VQIOConnectionResetException& e) {
      failure = e.what();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(failure, "Connection reset by peer.");

  for (int again = 0; again < 2; ++again) {
    std::vector<std::uint8_t> payload(8, 2);
    try {
      sessions.client->write(3, 2, payload);
      sessions.client->flush();
      ADD_FAILURE() << "flush after a failed write did not fail";
    } catch (const VQIOConnectionResetException& e) {
      EXPECT_EQ(std::string(e.what()), failure);
    }
  }
  // The failed flush left its messages queued.
  EXPECT_GE(sessions.clientImpl().transport().fillingBatch().usedSlots(), 2u);
}

// A header whose length the decoder cannot follow ends the stream for good:
// the records before it arrive, and every poll after it fails.
TEST(SessionFailure, UnfollowableHeaderFailsEveryLaterPoll) {
  LoopbackSessions sessions;
  std::vector<std::uint8_t> payload(4, 1);
  sessions.client->write(3, 1, payload);
  const std::uint8_t broken[] = {3, 0, 0, 0, 5, 0, 0, 0, 2, 0, 0, 0};  // length 5 < 12
  sessions.client->write(broken, sizeof broken);
  sessions.client->flush();
  ASSERT_TRUE(awaitAvailable(*sessions.accepted, 16 + sizeof broken));

  Queue queue;
  int failures = 0;
  for (int i = 0; i < 3; ++i) {
    try {
      sessions.server->poll(queue);
    } catch (const VQIOInternalException&) {
      ++failures;
    }
  }
  EXPECT_EQ(failures, 3);
  ASSERT_EQ(queue.size(), 1u);
  EXPECT_EQ(queue[0].reference_i, 1);
}

TEST(SessionFailure, ConnectingWhereNothingListensThrowsSocketException) {
  boost::asio::io_context service;
  tcp::endpoint closed;
  {
    tcp::acceptor acceptor(service, tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
    closed = acceptor.local_endpoint();
  }
  try {
    IOSessionRaw session(closed);
    FAIL() << "connected to a closed port";
  } catch (const VQSocketException& e) {
    EXPECT_EQ(std::string(e.what()), "Connection refused");
  }
}

TEST(SessionOpen, AcceptedConnectionKeepsItsSocketOptions) {
  boost::asio::io_context service;
  tcp::acceptor acceptor(service, tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
  IOSessionRaw client(acceptor.local_endpoint());
  auto accepted = std::make_shared<HandleTCPIP>();
  acceptor.accept(accepted->socket());

  struct Options {
    bool noDelay;
    int sendSize;
    int receiveSize;
  };
  auto options = [](tcp::socket& socket) {
    tcp::no_delay noDelay;
    boost::asio::socket_base::send_buffer_size sendSize;
    boost::asio::socket_base::receive_buffer_size receiveSize;
    socket.get_option(noDelay);
    socket.get_option(sendSize);
    socket.get_option(receiveSize);
    return Options{noDelay.value(), sendSize.value(), receiveSize.value()};
  };
  const Options before = options(accepted->socket());
  IOSessionRaw server{std::weak_ptr<HandleTCPIP>(accepted)};
  const Options after = options(accepted->socket());
  // Replies must not wait for the client's ack of earlier data.
  EXPECT_TRUE(after.noDelay);
  EXPECT_EQ(after.sendSize, before.sendSize);
  EXPECT_EQ(after.receiveSize, before.receiveSize);

  // The connecting side did set its options; its receive buffer is the
  // kernel's, as that of a plain connection.
  const Options clientSide = options(client.implementation()->transport().handle().socket());
  EXPECT_TRUE(clientSide.noDelay);
  EXPECT_GE(clientSide.sendSize, 0x100000);
  tcp::socket plain(service);
  plain.connect(acceptor.local_endpoint());
  EXPECT_EQ(clientSide.receiveSize, options(plain).receiveSize);
}

TEST(SessionFailure, AcceptedHandleMustStillBeAlive) {
  std::weak_ptr<HandleTCPIP> gone;
  {
    auto handle = std::make_shared<HandleTCPIP>();
    gone = handle;
  }
  EXPECT_THROW(IOSessionRaw session(gone), VQSocketException);
}

}  // namespace
}  // namespace test
}  // namespace norvex
