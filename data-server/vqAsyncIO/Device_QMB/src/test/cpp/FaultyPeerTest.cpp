// The transport against a peer that misbehaves at the socket level: resets
// the connection, closes it (also while one stream waits for the other), or
// stops taking data.

#include "DeviceID_TCP.hpp"
#include "IOQMB_TCP.hpp"
#include "LittleEndian.hpp"
#include "LogRecorder.hpp"
#include "NetDeviceFixture.hpp"
#include "PackageHeaderQMB.hpp"
#include "PortMap.hpp"
#include "VQException.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <signal.h>
#include <sys/ioctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace norvex {
namespace test {
namespace {

using boost::asio::ip::tcp;

class FaultyPeerTest : public ::testing::Test {
protected:
  FaultyPeerTest() : acceptor_i(ctx_i, tcp::endpoint(boost::asio::ip::make_address(someLoopbackAddress()), 0)) {
    auto id = std::make_shared<DeviceID_TCP>(acceptor_i.local_endpoint().address(), acceptor_i.local_endpoint().port(),
                                             pool_i);
    id_i = id;
  }

  // Connects a transport; the peer takes the port announcement.
  std::unique_ptr<IOQMB_TCP> connect(const TimingQMB& timing = TimingQMB()) {
    auto io = std::make_unique<IOQMB_TCP>(id_i, timing);
    acceptor_i.accept(peer_i);
    std::vector<std::uint8_t> announcement(36);
    boost::asio::read(peer_i, boost::asio::buffer(announcement));
    return io;
  }

  // Connects a transport whose writes wait for `deadline`, then `grace`.
  std::unique_ptr<IOQMB_TCP> connectWriting(std::chrono::milliseconds deadline, std::chrono::milliseconds grace) {
    TimingQMB timing;
    timing.writeDeadlines.deadline = deadline;
    timing.writeDeadlines.grace = grace;
    return connect(timing);
  }

  // Writes and flushes up to `count` blocks of 256 KiB, until a flush gives
  // the connection up: its text, or "" when none did.
  static std::string flushBlocks(IOQMB_TCP& io, int count) {
    for (int i = 0; i < count; ++i) {
      std::vector<std::uint8_t> data(256 * 1024, 0x5A);
      io.write(0x3000, 0, data, 0);
      try {
        io.flush();
      } catch (const VQIOConnectionResetException& e) {
        return e.what();
      }
    }
    return "";
  }

  // Polls until the transport throws; the exception's type and text.
  template <class Exception>
  std::string pollFailure(IOQMB_TCP& io) {
    Polled polled;
    try {
      pollUntil(io, polled, [](const Polled&) { return false; });
    } catch (const Exception& e) {
      return e.what();
    } catch (const std::exception& e) {
      return std::string("other exception: ") + e.what();
    }
    return "no exception";
  }

  boost::asio::io_context ctx_i;
  tcp::acceptor acceptor_i;
  tcp::socket peer_i{ctx_i};
  std::shared_ptr<PortMap> pool_i = std::make_shared<PortMap>(freeUdpPort());
  std::shared_ptr<DeviceID> id_i;
};

// A reset on the read side is a lost connection, not an internal error.
TEST_F(FaultyPeerTest, ResetWhileReadingIsAConnectionReset) {
  auto io = connect();
  peer_i.set_option(boost::asio::socket_base::linger(true, 0));
  peer_i.close();
  EXPECT_EQ(pollFailure<VQIOConnectionResetException>(*io), "Connection reset by peer.");
}

TEST_F(FaultyPeerTest, OrderlyCloseIsAConnectionReset) {
  auto io = connect();
  peer_i.close();
  EXPECT_EQ(pollFailure<VQIOConnectionResetException>(*io), "Remote error 2 during waitAsync() of read.");
}

// A device that dies right after a TCP package, before its UDP stream has
// caught up with that package's time: the TCP stream is held back for the UDP
// stream, which never comes again. The lost connection must still show at
// once, not only at the UDP time-out.
TEST_F(FaultyPeerTest, CloseWhileTheTcpStreamWaitsForTheUdpStreamIsSeenAtOnce) {
  struct Case {
    const char* name;
    bool reset;
    const char* failure;
  };
  const Case cases[] = {
      {"orderly close", false, "Remote error 2 during waitAsync() of read."},
      {"reset", true, "Connection reset by peer."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto io = connect();
    // One register block, stamped later than anything on the (silent) UDP stream.
    std::vector<std::uint8_t> package;
    for (std::uint32_t w : {qmb::kSyncWord, 4u, 1000000u, 0u, 0u, 0u, 1u, 0x2001u, 7u}) le::putU32(package, w);
    boost::asio::write(peer_i, boost::asio::buffer(package));
    Polled polled;
    ASSERT_TRUE(pollUntil(*io, polled, [](const Polled& p) { return !p.tcp.empty(); }));
    // The UDP stream now lags behind the TCP stream.
    pollUntil(
        *io, polled, [](const Polled&) { return false; }, std::chrono::milliseconds(20));

    if (c.reset) peer_i.set_option(boost::asio::socket_base::linger(true, 0));
    peer_i.close();
    // Well below the UDP time-out of 15 s.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(pollFailure<VQIOConnectionResetException>(*io), c.failure);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  }
}

// A device that stops taking data must not hold flush (and the transport
// lock the sessions wait for) for ever.
TEST_F(FaultyPeerTest, StalledWriteGivesTheConnectionUp) {
  auto io = connectWriting(std::chrono::milliseconds(200), std::chrono::milliseconds(200));
  LogRecorder logs;
  const auto start = std::chrono::steady_clock::now();
  const std::string failure = flushBlocks(*io, 2000);
  EXPECT_EQ(failure, "Timeout during TCP write. Connection to the device given up.");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(logs.startingWith(logging::error, "Timeout during TCP write.").size(), 1u);
  // The unfinished write still owns its bytes: later flushes fail at once.
  std::vector<std::uint8_t> more(4, 1);
  io->write(0x3000, 0, more, 0);
  EXPECT_THROW(io->flush(), VQIOConnectionResetException);
}

// A stop of the whole server (SIGSTOP, then SIGCONT) while a write waits for
// a device that has meanwhile taken it is no stalled device: the deadline
// counts the time the server ran. The peer is a child process holding the
// device's end: it takes nothing until this process waits in a flush, stops
// it for longer than the deadline, lets it go on and only then reads.
TEST_F(FaultyPeerTest, AStopOfTheServerDuringAWriteIsNoWriteTimeout) {
  auto io = connectWriting(std::chrono::milliseconds(1500), std::chrono::seconds(5));
  LogRecorder logs;
  const int peer = peer_i.native_handle();
  const pid_t server = ::getpid();
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    // Only calls a forked child of a threaded process may make.
    const auto pause = [](long ms) {
      timespec t{ms / 1000, (ms % 1000) * 1000000};
      ::nanosleep(&t, nullptr);
    };
    // The writer waits once what the device's end holds has stood still a while.
    int held = -1;
    for (int still = 0; still < 20;) {
      pause(10);
      int now = 0;
      ::ioctl(peer, FIONREAD, &now);
      still = now > 0 && now == held ? still + 1 : 0;
      held = now;
    }
    ::kill(server, SIGSTOP);
    pause(2500);  // longer than the deadline, and than a gap between two steps
    ::kill(server, SIGCONT);
    pause(200);  // the server runs on while the device still takes nothing
    static char sink[65536];
    while (::read(peer, sink, sizeof sink) > 0) {
    }
    ::_exit(0);
  }
  peer_i.close();
  const std::string failure = flushBlocks(*io, 128);  // 32 MiB: far more than the sockets hold
  io.reset();
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(failure, "");
  EXPECT_EQ(logs.startingWith(logging::error, "Timeout during TCP write.").size(), 0u)
      << "the stop was counted as the device's stall";
}

TEST_F(FaultyPeerTest, WriteOfAPartialWordIsRefused) {
  auto io = connect();
  std::vector<std::uint8_t> three = {1, 2, 3};
  EXPECT_THROW(io->write(0x3000, 0, three, 0), VQIOException);
  EXPECT_EQ(three.size(), 3u);
}

}  // namespace
}  // namespace test
}  // namespace norvex
