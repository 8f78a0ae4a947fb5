// The write side of a client session: the dispatcher never waits on a client
// that does not read, the waiting data is bounded, and peers on this host are
// told apart from remote ones.

#include "ExceptionCarrier.hpp"
#include "KT7Session.hpp"
#include "LogRecorder.hpp"
#include "ProtocolHooks.hpp"
#include "SessionImpl.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace norvex {
namespace {

TEST(SessionWriteTest, LoopbackPeersAreRecognised) {
  struct Case {
    const char* address;
    bool loopback;
  } cases[] = {{"127.0.0.1", true}, {"127.1.2.3", true},        {"10.0.0.1", false},        {"192.168.1.1", false},
               {"::1", true},       {"::ffff:127.0.0.1", true}, {"::ffff:10.0.0.1", false}, {"2001:db8::1", false}};
  for (const Case& c : cases) {
    sockaddr_storage storage{};
    if (std::strchr(c.address, ':') == nullptr) {
      auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
      v4->sin_family = AF_INET;
      ASSERT_EQ(inet_pton(AF_INET, c.address, &v4->sin_addr), 1);
    } else {
      auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
      v6->sin6_family = AF_INET6;
      ASSERT_EQ(inet_pton(AF_INET6, c.address, &v6->sin6_addr), 1);
    }
    EXPECT_EQ(impl::isLoopbackAddress(reinterpret_cast<sockaddr*>(&storage)), c.loopback) << c.address;
  }
}

SessionRecord* newestSession() {
  boost::shared_lock<boost::shared_mutex> lock(sessionListLock());
  return sessionList().empty() ? nullptr : sessionList().back();
}

TEST(SessionWriteTest, DispatcherWritesNeverWaitAndAStuckClientEnds) {
  test::ProtocolHooks hooks;
  exception::ExceptionCarrier carrier;
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  // The peer never reads; keep its receive buffer small.
  const int small = 4096;
  setsockopt(pair[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  auto session = std::make_shared<Session>(carrier, pair[0], true);
  SessionRecord* record = newestSession();
  ASSERT_NE(record, nullptr);
  session->start();
  const std::vector<std::uint8_t> block(std::size_t{1024} * 1024, 'v');
  const auto begin = std::chrono::steady_clock::now();
  for (int i = 0; i < 12 && session->loopRunning(); ++i) {
    record->writefunc(block.data(), static_cast<std::uint32_t>(block.size()), record->context, 3);
  }
  const auto spent = std::chrono::steady_clock::now() - begin;
  // The peer never reads: a write that waited for it would never return. The
  // bound only guards that hang (the writes take milliseconds).
  EXPECT_LT(spent, std::chrono::seconds(20));
  // Ring and waiting data are both full: the session ends, as after the hold.
  for (int i = 0; i < 100 && !session->stopped(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(session->stopped());
  EXPECT_FALSE(carrier.holdsException());
  session.reset();
  close(pair[1]);
}

// A session on one end of a socket pair, not started, and its record as the
// dispatcher holds it; the test reads the other end.
struct PairedSession {
  PairedSession() {
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    session = std::make_shared<Session>(carrier, pair[0], true);
    record = newestSession();
  }
  ~PairedSession() {
    session.reset();
    close(pair[1]);
  }
  PairedSession(const PairedSession&) = delete;
  PairedSession& operator=(const PairedSession&) = delete;

  test::ProtocolHooks hooks;
  exception::ExceptionCarrier carrier;
  int pair[2] = {-1, -1};
  std::shared_ptr<Session> session;
  SessionRecord* record = nullptr;
};

TEST(SessionWriteTest, DroppableDataLeavesRoomForReplies) {
  PairedSession paired;
  const std::shared_ptr<Session>& session = paired.session;
  SessionRecord* record = paired.record;
  const int* pair = paired.pair;
  ASSERT_NE(record, nullptr);
  // Not started: nothing is sent, so the ring's fill shows what was queued.
  const std::vector<std::uint8_t> block(2936013, 's');
  record->writefunc(block.data(), 2936013, record->context, 5);  // would leave under 30 % free: dropped
  record->writefunc(block.data(), 2936012, record->context, 5);  // leaves exactly 30 %: queued
  record->writefunc(block.data(), 1000, record->context, 5);     // dropped again
  record->writefunc(block.data(), 1000, record->context, 1);     // a reply still fits
  session->start();
  std::size_t received = 0;
  std::vector<char> buffer(1 << 20);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The banner line, then the queued stream block and the reply.
  const std::size_t banner = std::string("vqServer test, (c) test\r\n").size();
  const std::size_t expected = 2936012 + 1000;
  while (received < expected + banner && std::chrono::steady_clock::now() < deadline) {
    const ssize_t n = recv(pair[1], buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (n > 0) {
      received += static_cast<std::size_t>(n);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const ssize_t extra = recv(pair[1], buffer.data(), buffer.size(), MSG_DONTWAIT);
  EXPECT_LE(extra, 0);
  EXPECT_EQ(received, expected + banner);
  session->stop();
}

// Dropped stream blocks are logged at the first drop of a run and at every
// thousandth after it; a stream block that is queued starts a new run, a
// reply does not.
TEST(SessionWriteTest, DroppedStreamBlocksAreLoggedOnceAThousand) {
  test::LogRecorder log;
  PairedSession paired;
  SessionRecord* record = paired.record;
  ASSERT_NE(record, nullptr);
  // Not started: nothing is sent. 1258302 bytes stay free, so a stream block
  // of up to 10 bytes still leaves 30 % free and one of 11 does not.
  const std::vector<std::uint8_t> block(2936002, 's');
  auto write = [&](std::uint32_t length, std::int32_t dataClass) {
    record->writefunc(block.data(), length, record->context, dataClass);
  };
  auto warnings = [&] {
    std::vector<std::string> found;
    for (const auto& line : log.lines()) {
      if (line.level == logging::warning && line.text.rfind("Session overflow (", 0) == 0) found.push_back(line.text);
    }
    return found;
  };
  write(2936002, dataBurst);
  write(11, dataBurst);
  ASSERT_EQ(warnings().size(), 1u);
  EXPECT_EQ(warnings()[0],
            "Session overflow (0.30 free (0.30 if write happens), free size: 1258302, block length: 11, "
            "warningCounter: 0). Demodulator data or RTK CPU data will be dropped.");
  write(1, dataReply);
  write(11, dataDroppableValue);
  EXPECT_EQ(warnings().size(), 1u);
  for (int i = 0; i < 998; ++i) write(11, dataBurst);
  EXPECT_EQ(warnings().size(), 1u);
  write(11, dataBurst);
  ASSERT_EQ(warnings().size(), 2u);
  EXPECT_NE(warnings()[1].find("free size: 1258301, block length: 11, warningCounter: 1000)"), std::string::npos)
      << warnings()[1];
  write(9, dataBurst);
  write(1, dataBurst);
  ASSERT_EQ(warnings().size(), 3u);
  EXPECT_NE(warnings()[2].find("free size: 1258292, block length: 1, warningCounter: 0)"), std::string::npos)
      << warnings()[2];
}

}  // namespace
}  // namespace norvex
