// Framed messages of every type travel between two real endpoints and come
// out of the reader exactly as they went into the writer.

#include "LoopbackSessions.hpp"

#include "BinMsgType.hpp"

#include <gtest/gtest.h>

#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <atomic>
#include <string>
#include <thread>

namespace norvex {
namespace test {
namespace {

struct Case {
  std::uint16_t type;
  bool framePath;  // the payload starts with a u16 path length and the path
  std::string path;
  std::size_t dataSize;
};

std::vector<Case> allCases() {
  std::vector<Case> cases;
  for (std::uint16_t type = 0; type <= 27; ++type) {
    const bool pathBearing = isPathBearing(type);
    cases.push_back(
        {type, pathBearing, pathBearing ? "/dev8123/demods/" + std::to_string(type) + "/sample" : "", 7u + type});
    cases.push_back({type, false, "", 0});  // bare 12-byte message
  }
  cases.push_back({5, true, "", 0});                                 // path length 0, nothing after it
  cases.push_back({7, true, "/dev8123/sigins/0/range", 0});          // path, no data
  cases.push_back({9, true, "/dev8123/scopes/0/wave", 200000});      // above the batch byte limit
  cases.push_back({15, false, "", 3 * 0x100000 + 5});                // spans several reads
  cases.push_back({27, true, std::string(300, 'p'), 0x100000 + 3});  // larger than one read
  cases.push_back({1, false, "", 1});
  return cases;
}

std::vector<std::uint8_t> payloadOf(const Case& c, std::uint32_t seed) {
  std::vector<std::uint8_t> payload;
  if (c.framePath) {
    payload.push_back(static_cast<std::uint8_t>(c.path.size() & 0xFF));
    payload.push_back(static_cast<std::uint8_t>(c.path.size() >> 8));
    payload.insert(payload.end(), c.path.begin(), c.path.end());
  }
  const std::vector<std::uint8_t> data = pattern(c.dataSize, seed);
  payload.insert(payload.end(), data.begin(), data.end());
  return payload;
}

// What the reader must hand out for a case: path-bearing types lose their
// path prefix, the others keep the whole body as data.
void expectDecoded(const Case& c, std::uint32_t index, const SessionRawSeqRD_t& record) {
  SCOPED_TRACE("case " + std::to_string(index) + ", type " + std::to_string(c.type));
  EXPECT_EQ(record.type_i, c.type);
  EXPECT_EQ(record.reference_i, static_cast<std::uint16_t>(index + 1));
  EXPECT_EQ(record.messageNumber_i, index);
  const std::vector<std::uint8_t> payload = payloadOf(c, index);
  if (isPathBearing(c.type)) {
    EXPECT_EQ(record.path_i, c.path);
    EXPECT_EQ(dataOf(record), pattern(c.dataSize, index));
  } else {
    EXPECT_EQ(record.path_i, "");
    EXPECT_EQ(dataOf(record), payload);
  }
  if (record.length_i == 0) {
    EXPECT_EQ(record.start_i, nullptr);
  }
}

// The sender writes everything from this thread while another thread reads,
// as two real endpoints would: messages larger than the socket buffers only
// get through while the peer reads.
void exchangeAll(IOSessionRaw& sender, IOSessionRaw& receiver, HandleTCPIP& receiverHandle) {
  const std::vector<Case> cases = allCases();
  std::atomic<bool> receiverDone{false};
  std::size_t decoded = 0;
  std::size_t temporary = 0;
  bool complete = false;
  Queue queue;

  std::thread reader([&] {
    complete = receive(nullptr, receiver, queue, cases.size(), [&](SessionRawSeqRD_t& record) {
      if (decoded >= cases.size()) return;
      expectDecoded(cases[decoded], static_cast<std::uint32_t>(decoded), record);
      temporary += record.bufferIndex_i >= kTemporaryBufferIndexBase ? 1 : 0;
      record.flags_i |= kSessionSeqConsumed;
      ++decoded;
    });
    // Everything consumed: the next poll gives all buffers back.
    if (complete) receiver.poll(queue);
    // A reader that gives up closes its end, so a sender stalled on a full socket fails instead of waiting.
    if (!complete) receiverHandle.shutdownAndClose();
    receiverDone = true;
  });

  try {
    for (std::uint32_t i = 0; i < cases.size(); ++i) {
      std::vector<std::uint8_t> payload = payloadOf(cases[i], i);
      sender.write(cases[i].type, static_cast<std::uint16_t>(i + 1), payload);
      EXPECT_TRUE(payload.empty());
    }
    sender.flush();
    // The last write progresses only while this side runs its session.
    Queue senderQueue;
    while (!receiverDone) {
      sender.poll(senderQueue);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  } catch (const std::exception& e) {
    ADD_FAILURE() << "sender failed: " << e.what();
  }
  reader.join();

  ASSERT_TRUE(complete) << "decoded " << decoded << " of " << cases.size();
  EXPECT_EQ(decoded, cases.size());
  // The messages larger than one read cannot lie in one buffer.
  EXPECT_GE(temporary, 2u);
  EXPECT_TRUE(queue.empty());
}

TEST(SessionRoundTrip, EveryTypeFromClientToServer) {
  LoopbackSessions sessions;
  exchangeAll(*sessions.client, *sessions.server, *sessions.accepted);
}

TEST(SessionRoundTrip, EveryTypeFromServerToClient) {
  LoopbackSessions sessions;
  exchangeAll(*sessions.server, *sessions.client, sessions.clientHandle());
}

// The data server's pattern: a request comes in, a pushed data message goes
// out, then the short reply. Each round counts a reply the kernel still
// held unsent once it was flushed: held behind the unacknowledged data
// message until the client's delayed ack, it reached the client some 40 ms
// late.
TEST(SessionRoundTrip, ReplyAfterPushedDataLeavesAtOnce) {
  LoopbackSessions sessions;
  Queue clientQueue;
  Queue serverQueue;
  const int socket = sessions.accepted->socket().native_handle();
  constexpr int kRounds = 60;
  int held = 0;
  int rounds = 0;
  for (std::uint16_t reference = 1; reference <= kRounds; ++reference) {
    std::vector<std::uint8_t> request = {4, 0, '/', 'd', 'e', 'v'};
    sessions.client->write(BINMSGTYPE_GET, reference, request);
    sessions.client->flush();
    ASSERT_TRUE(receive(sessions.client.get(), *sessions.server, serverQueue, 1,
                        [](SessionRawSeqRD_t& record) { record.flags_i |= kSessionSeqConsumed; }));

    std::vector<std::uint8_t> data = {24, 0};
    const std::string path = "/dev8123/demods/0/sample";
    data.insert(data.end(), path.begin(), path.end());
    const std::vector<std::uint8_t> values = pattern(80, reference);
    data.insert(data.end(), values.begin(), values.end());
    sessions.server->write(BINMSGTYPE_DATA, 0, data);
    sessions.server->flush();
    std::vector<std::uint8_t> reply = {1, 0, 0, 0};
    sessions.server->write(BINMSGTYPE_GET_REPLY, reference, reply);
    sessions.server->flush();
    int unsent = 0;
    ASSERT_EQ(::ioctl(socket, SIOCOUTQNSD, &unsent), 0);
    if (unsent > 0) ++held;
    ++rounds;

    bool answered = false;
    ASSERT_TRUE(receive(sessions.server.get(), *sessions.client, clientQueue, 2, [&](SessionRawSeqRD_t& record) {
      answered = answered || (record.type_i == BINMSGTYPE_GET_REPLY && record.reference_i == reference);
      record.flags_i |= kSessionSeqConsumed;
    }));
    EXPECT_TRUE(answered) << "round " << reference;
  }
  EXPECT_EQ(rounds, kRounds);
  EXPECT_EQ(held, 0) << held << " of " << kRounds << " replies waited in the kernel";
}

}  // namespace
}  // namespace test
}  // namespace norvex
