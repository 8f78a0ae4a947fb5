// waitForData over a real loopback connection: it ends as soon as bytes or
// the end of the connection arrive, otherwise after its timeout, and leaves
// the decoding to the next poll.

#include "LoopbackSessions.hpp"
#include "VQException.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace norvex {
namespace test {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds kLongWait{60000};
// A wait ended by the peer (in a few milliseconds) must end well before
// kLongWait; the bound only tells the two apart, however loaded the machine.
constexpr milliseconds kWokenWithin{20000};

void sendOne(IOSessionRaw& sender, std::uint16_t reference) {
  std::vector<std::uint8_t> payload(40, static_cast<std::uint8_t>(reference));
  sender.write(3, reference, payload);
  sender.flush();
}

struct Wait {
  bool ready;
  milliseconds elapsed;
};

Wait timedWait(IOSessionRaw& session, milliseconds timeout) {
  const auto start = Clock::now();
  const bool ready = session.waitForData(timeout);
  return {ready, std::chrono::duration_cast<milliseconds>(Clock::now() - start)};
}

enum class Arrival_enum { beforeTheWait, duringTheWait };

struct DataCase {
  const char* name;
  Arrival_enum arrival;
  bool pollFirst;  // reads already outstanding when the wait starts
};

const DataCase kDataCases[] = {
    {"SentBeforeAnyPoll", Arrival_enum::beforeTheWait, false},
    {"SentBeforeTheWait", Arrival_enum::beforeTheWait, true},
    {"SentDuringTheWait", Arrival_enum::duringTheWait, true},
    {"SentDuringTheFirstWait", Arrival_enum::duringTheWait, false},
};

class WaitForDataArrival : public ::testing::TestWithParam<DataCase> {};

TEST_P(WaitForDataArrival, EndsTheWaitAndTheNextPollDecodesTheMessage) {
  const DataCase& c = GetParam();
  LoopbackSessions sessions;
  Queue queue;
  if (c.pollFirst) sessions.client->poll(queue);

  std::thread sender;
  if (c.arrival == Arrival_enum::beforeTheWait) {
    sendOne(*sessions.server, 7);
    ASSERT_TRUE(awaitAvailable(sessions.clientHandle(), 1));
  } else {
    sender = std::thread([&] {
      std::this_thread::sleep_for(milliseconds(50));
      sendOne(*sessions.server, 7);
    });
  }
  const Wait wait = timedWait(*sessions.client, kLongWait);
  if (sender.joinable()) sender.join();

  EXPECT_TRUE(wait.ready);
  EXPECT_LT(wait.elapsed, kWokenWithin);
  sessions.client->poll(queue);
  ASSERT_EQ(queue.size(), 1u);
  EXPECT_EQ(queue.front().reference_i, 7);
}

INSTANTIATE_TEST_SUITE_P(Cases, WaitForDataArrival, ::testing::ValuesIn(kDataCases),
                         [](const ::testing::TestParamInfo<DataCase>& info) { return std::string(info.param.name); });

TEST(WaitForData, WithoutDataReturnsFalseAfterTheTimeoutEvenWhenOwnWritesComplete) {
  LoopbackSessions sessions;
  Queue queue;
  sessions.client->poll(queue);
  for (const milliseconds timeout : {milliseconds(0), milliseconds(1), milliseconds(30)}) {
    SCOPED_TRACE("timeout " + std::to_string(timeout.count()) + " ms");
    // The completion of this write runs during the wait and must not end it.
    sendOne(*sessions.client, 1);
    const Wait wait = timedWait(*sessions.client, timeout);
    EXPECT_FALSE(wait.ready);
    EXPECT_GE(wait.elapsed, timeout);
    EXPECT_LT(wait.elapsed, timeout + kWokenWithin);
  }
  sessions.client->poll(queue);
  EXPECT_TRUE(queue.empty());
}

TEST(WaitForData, PeerCloseEndsTheWaitAndTheNextPollReportsIt) {
  LoopbackSessions sessions;
  Queue queue;
  sessions.client->poll(queue);
  std::thread closer([&] {
    std::this_thread::sleep_for(milliseconds(50));
    sessions.server.reset();  // closes the connection
  });
  const Wait wait = timedWait(*sessions.client, kLongWait);
  closer.join();

  EXPECT_TRUE(wait.ready);
  EXPECT_LT(wait.elapsed, kWokenWithin);
  EXPECT_THROW(sessions.client->poll(queue), VQIOConnectionResetException);
  // The failure stays ready: a loop that waits again does not sleep on it.
  EXPECT_TRUE(timedWait(*sessions.client, kLongWait).ready);
}

TEST(WaitForData, WakerFromAnotherThreadEndsTheWaitOnce) {
  LoopbackSessions sessions;
  Queue queue;
  sessions.client->poll(queue);
  const auto wake = sessions.client->waker();

  // During the wait, and before it: a wake that came early ends the next wait at once.
  std::thread waker([&] {
    std::this_thread::sleep_for(milliseconds(50));
    wake();
  });
  Wait wait = timedWait(*sessions.client, kLongWait);
  waker.join();
  EXPECT_TRUE(wait.ready);
  EXPECT_LT(wait.elapsed, kWokenWithin);
  wake();
  wake();
  wait = timedWait(*sessions.client, kLongWait);
  EXPECT_TRUE(wait.ready);
  EXPECT_LT(wait.elapsed, kWokenWithin);

  // Taken: the next wait runs to its timeout, and data still arrives as before.
  EXPECT_FALSE(timedWait(*sessions.client, milliseconds(30)).ready);
  sendOne(*sessions.server, 9);
  EXPECT_TRUE(timedWait(*sessions.client, kLongWait).ready);
  sessions.client->poll(queue);
  ASSERT_EQ(queue.size(), 1u);
  EXPECT_EQ(queue.front().reference_i, 9);

  sessions.client.reset();
  wake();  // the session has gone: nothing happens
}

TEST(WaitForData, CloserFromAnotherThreadEndsTheWaitAndTheConnection) {
  LoopbackSessions sessions;
  Queue queue;
  sessions.client->poll(queue);
  const auto close = sessions.client->closer();
  std::thread closer([&] {
    std::this_thread::sleep_for(milliseconds(50));
    close();
  });
  const Wait wait = timedWait(*sessions.client, kLongWait);
  closer.join();

  EXPECT_TRUE(wait.ready);
  EXPECT_LT(wait.elapsed, kWokenWithin);
  EXPECT_THROW(sessions.client->poll(queue), VQIOConnectionResetException);
  // The peer sees the end too.
  Queue serverQueue;
  EXPECT_TRUE(timedWait(*sessions.server, kLongWait).ready);
  EXPECT_THROW(sessions.server->poll(serverQueue), VQIOConnectionResetException);

  close();  // again: nothing more happens

  // Once the session has gone, its socket's number may be another
  // connection's: the closer leaves that one alone.
  const int number = sessions.clientHandle().socket().native_handle();
  sessions.client.reset();
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  ASSERT_EQ(::dup2(pair[0], number), number);
  close();
  const char sent = 'x';
  char got = 0;
  EXPECT_EQ(::send(pair[1], &sent, 1, MSG_NOSIGNAL), 1);
  EXPECT_EQ(::recv(number, &got, 1, 0), 1);
  EXPECT_EQ(got, sent);
  ::close(number);
  ::close(pair[0]);
  ::close(pair[1]);
}

TEST(WaitForData, EndedCheckSeesThePeersCloseBeforeAnyRead) {
  LoopbackSessions sessions;
  Queue queue;
  sessions.client->poll(queue);
  const auto ended = sessions.client->endedCheck();
  // Bytes waiting unread are no end.
  sendOne(*sessions.server, 4);
  ASSERT_TRUE(timedWait(*sessions.client, kLongWait).ready);
  EXPECT_FALSE(ended());

  // The peer goes (as a killed data server's kernel closes its sockets);
  // the client reads nothing, and its unread bytes still stand before the end.
  sessions.server.reset();
  sessions.accepted.reset();
  const auto start = Clock::now();
  while (!ended() && Clock::now() - start < kWokenWithin) std::this_thread::sleep_for(milliseconds(1));
  EXPECT_TRUE(ended());
  sessions.client->poll(queue);
  ASSERT_EQ(queue.size(), 1u);
  EXPECT_EQ(queue.front().reference_i, 4);

  // The session has gone: no end of it is told (nor another's).
  sessions.client.reset();
  EXPECT_FALSE(ended());
}

constexpr std::size_t kHeldMessageSize = 1024;
constexpr std::size_t kHeldMessages = 8192;

// Counts the records whose references do not follow their place in the
// stream.
std::size_t outOfOrder(const Queue& queue) {
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < queue.size(); ++i) wrong += queue[i].reference_i != static_cast<std::uint16_t>(i);
  return wrong;
}

// The accepted side's kernel has taken numbered messages (the i-th of
// kHeldMessageSize bytes with reference i, mod 2^16) until its send buffer
// is full, far more than the client's window, and the client's kernel holds
// half its receive buffer; the client has read none of it.
class ReadingAhead : public ::testing::Test {
protected:
  void SetUp() override {
    sessions.client->poll(queue);
    for (std::size_t i = 0; i < kHeldMessages; ++i) {
      writeHeader(&stream[i * kHeldMessageSize], 3, kHeldMessageSize, static_cast<std::uint16_t>(i));
    }
    const int socket = sessions.accepted->socket().native_handle();
    for (;;) {
      const ssize_t taken = ::send(socket, &stream[sent], stream.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (taken <= 0) break;
      sent += static_cast<std::size_t>(taken);
    }
    ASSERT_LT(sent, stream.size()) << "the send buffer never filled";
    int room = 0;
    socklen_t size = sizeof room;
    ::getsockopt(sessions.clientHandle().socket().native_handle(), SOL_SOCKET, SO_RCVBUF, &room, &size);
    ASSERT_TRUE(awaitAvailable(sessions.clientHandle(), static_cast<std::size_t>(room) / 2));
  }

  LoopbackSessions sessions;
  Queue queue;
  std::vector<std::uint8_t> stream = std::vector<std::uint8_t>(kHeldMessages * kHeldMessageSize, 0);
  std::size_t sent = 0;
};

TEST_F(ReadingAhead, FindsACloseHeldBehindUnreadDataAndKeepsEveryMessage) {
  // A killed peer's kernel holds its close behind the data the client has
  // not read while that data shuts the window: the check of the socket
  // alone cannot see it.
  sessions.server.reset();
  sessions.accepted.reset();
  EXPECT_FALSE(sessions.client->endedCheck()());

  EXPECT_TRUE(sessions.client->endedReadingAhead(queue));
  // The owner's polls bring every whole message the peer sent, in order,
  // then the end.
  bool ended = false;
  for (int polls = 0; polls < 1000 && !ended; ++polls) {
    try {
      sessions.client->poll(queue);
    } catch (const VQIOConnectionResetException&) {
      ended = true;
    }
  }
  EXPECT_TRUE(ended);
  EXPECT_EQ(queue.size(), sent / kHeldMessageSize);
  EXPECT_EQ(outOfOrder(queue), 0u);
}

TEST_F(ReadingAhead, LeavesARunningPeerAliveAndItsStreamWhole) {
  EXPECT_FALSE(sessions.client->endedReadingAhead(queue));
  EXPECT_FALSE(queue.empty());
  // The client's next message reaches the peer whole, and the rest of the
  // peer's stream follows what was read ahead: every message once, in order.
  sendOne(*sessions.client, 7);
  Queue serverQueue;
  ASSERT_TRUE(receive(nullptr, *sessions.server, serverQueue, 1));
  EXPECT_EQ(serverQueue.front().reference_i, 7);
  EXPECT_EQ(serverQueue.size(), 1u);
  std::thread rest([&] {
    const int socket = sessions.accepted->socket().native_handle();
    for (std::size_t at = sent; at < stream.size();) {
      const ssize_t taken = ::send(socket, &stream[at], stream.size() - at, MSG_NOSIGNAL);
      if (taken <= 0) return;
      at += static_cast<std::size_t>(taken);
    }
  });
  const auto deadline = Clock::now() + kWokenWithin;
  while (queue.size() < kHeldMessages && Clock::now() < deadline) {
    sessions.client->waitForData(milliseconds(100));
    sessions.client->poll(queue);
  }
  rest.join();
  EXPECT_EQ(queue.size(), kHeldMessages);
  EXPECT_EQ(outOfOrder(queue), 0u);
}

}  // namespace
}  // namespace test
}  // namespace norvex
