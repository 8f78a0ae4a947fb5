// Completion and failure reporting of single transfers over a real loopback
// connection: the client side is a HandleTCPIP, the peer a plain Asio socket.

#include "EventHandleTCPIP.hpp"
#include "HandleTCPIP.hpp"
#include "TCPIPSessionRaw.hpp"
#include "TransferWait.hpp"
#include "VQException.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace norvex {
namespace {

using tcp = boost::asio::ip::tcp;
using ReadBuffer = TCPIPSessionRaw::ReadBuffer;
using WriteBuffer = TCPIPSessionRaw::WriteBuffer;

class TransferTest : public ::testing::Test {
protected:
  void SetUp() override {
    tcp::acceptor acceptor(peerService_i, tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
    handle_i->socket().connect(acceptor.local_endpoint());
    acceptor.accept(peer_i);
  }

  // The peer ends the connection with a reset instead of an orderly close.
  void resetPeer() {
    peer_i.set_option(boost::asio::socket_base::linger(true, 0));
    peer_i.close();
  }

  // Waits (bounded) until the reset or close has reached our socket.
  void awaitPeerGone() {
    pollfd fd{handle_i->socket().native_handle(), POLLIN, 0};
    ASSERT_EQ(::poll(&fd, 1, 2000), 1) << "peer's close did not arrive";
  }

  template <class Exception>
  static std::string failureOf(const std::function<void()>& action) {
    try {
      action();
    } catch (const Exception& e) {
      return e.what();
    }
    ADD_FAILURE() << "expected exception not thrown";
    return {};
  }

  boost::asio::io_context peerService_i;
  tcp::socket peer_i{peerService_i};
  std::shared_ptr<HandleTCPIP> handle_i = std::make_shared<HandleTCPIP>();
};

TEST_F(TransferTest, ReadDeliversArrivedBytesAndRejectsOversizedRequests) {
  ReadBuffer buffer(handle_i, 1024);
  EXPECT_EQ(failureOf<VQIOException>([&] { buffer.readAsync(1025); }), "Requested a too large data package.");
  EXPECT_FALSE(buffer.pending());

  boost::asio::write(peer_i, boost::asio::buffer(std::string("abc")));
  buffer.readAsync(1024);
  EXPECT_THROW(buffer.readAsync(1024), VQInternalException);  // one receive at a time
  buffer.waitAsync();
  ASSERT_EQ(buffer.blockSize(), 3u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), 3), "abc");
  EXPECT_EQ(buffer.position(), 0u);
}

TEST_F(TransferTest, ReadAfterPeerCloseReportsRemoteErrorAgainAndAgain) {
  peer_i.close();
  ReadBuffer buffer(handle_i);
  buffer.readAsync(ReadBuffer::kDefaultCapacity);
  const std::string text = "Remote error 2 during waitAsync() of read.";
  EXPECT_EQ(failureOf<VQIOConnectionResetException>([&] { buffer.waitAsync(); }), text);
  EXPECT_EQ(buffer.blockSize(), 0u);
  EXPECT_EQ(failureOf<VQIOConnectionResetException>([&] { buffer.waitAsync(); }), text);
}

TEST_F(TransferTest, ReadAfterPeerResetIsAnInternalReadError) {
  resetPeer();
  awaitPeerGone();
  ReadBuffer buffer(handle_i);
  buffer.readAsync(4096);
  EXPECT_EQ(failureOf<VQIOInternalException>([&] { buffer.waitAsync(); }),
            "Read error " + std::to_string(ECONNRESET) + " during waitAsync().");
  EXPECT_EQ(buffer.blockSize(), 0u);
}

TEST_F(TransferTest, WriteAfterPeerResetReportsConnectionReset) {
  resetPeer();
  awaitPeerGone();
  WriteBuffer writer(handle_i);
  const std::vector<std::uint8_t> bytes(100, 7);
  const GatherList list{boost::asio::buffer(bytes)};
  writer.writeAsync(list);
  EXPECT_THROW(writer.writeAsync(list), VQInternalException);  // one write at a time
  EXPECT_EQ(failureOf<VQIOConnectionResetException>([&] { writer.waitAsync(); }), "Connection reset by peer.");
  // The record keeps the failure until the next write starts.
  EXPECT_EQ(failureOf<VQIOConnectionResetException>([&] { writer.waitAsync(); }), "Connection reset by peer.");
}

// A peer that closed in order answers our next bytes with a reset; the write
// after that fails with a broken pipe. Both mean the peer is gone.
TEST_F(TransferTest, WritesAfterPeerCloseReportConnectionReset) {
  peer_i.close();
  awaitPeerGone();
  WriteBuffer writer(handle_i);
  const std::vector<std::uint8_t> bytes(100, 7);
  const GatherList list{boost::asio::buffer(bytes)};
  std::string failure;
  for (int attempt = 0; attempt < 100 && failure.empty(); ++attempt) {
    writer.writeAsync(list);
    try {
      writer.waitAsync();
    } catch (const VQIOConnectionResetException& e) {
      failure = e.what();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(failure, "Connection reset by peer.");
}

TEST_F(TransferTest, GatheredWriteSendsEveryPieceInOrder) {
  WriteBuffer writer(handle_i);
  const std::string a = "first,", c = "third";
  const GatherList list{boost::asio::buffer(a), boost::asio::const_buffer(nullptr, 0), boost::asio::buffer(c)};
  writer.writeAsync(list);
  writer.waitAsync();
  std::string received(a.size() + c.size(), '\0');
  boost::asio::read(peer_i, boost::asio::buffer(received));
  EXPECT_EQ(received, "first,third");
}

// Asio's end of stream is number 2 in its own category; the system's error 2
// (no such file) must not pass for a closed connection, nor a reset in another
// category for a reset.
TEST(TransferErrorClassification, ComparesValueAndCategory) {
  using detail::TransferOutcome_enum;
  const auto& system = boost::system::system_category();
  struct Case {
    boost::system::error_code error;
    TransferOutcome_enum expected;
  };
  const Case cases[] = {
      {{}, TransferOutcome_enum::success},
      {boost::asio::error::eof, TransferOutcome_enum::remoteClosed},
      {{EREMOTEIO, system}, TransferOutcome_enum::remoteClosed},
      {{ECONNRESET, system}, TransferOutcome_enum::connectionReset},
      {{ENOENT, system}, TransferOutcome_enum::other},
      {{ECONNRESET, boost::asio::error::get_misc_category()}, TransferOutcome_enum::other},
      {{EREMOTEIO, boost::asio::error::get_netdb_category()}, TransferOutcome_enum::other},
      {boost::asio::error::operation_aborted, TransferOutcome_enum::other},
      {boost::asio::error::broken_pipe, TransferOutcome_enum::connectionReset},
      {{EPIPE, boost::asio::error::get_misc_category()}, TransferOutcome_enum::other},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(detail::classifyTransferError(c.error), c.expected) << c.error;
  }
}

}  // namespace
}  // namespace norvex
