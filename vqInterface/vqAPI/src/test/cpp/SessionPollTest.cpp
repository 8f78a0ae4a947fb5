// Poll of the session backend against a scripted data server: arrival order,
// what poll drops, and messages it must refuse without holding up the rest.

#include "ApiTestSupport.hpp"
#include "ConnectionRecord.hpp"
#include "ConnectionState.hpp"
#include "ConnectionWait.hpp"
#include "ScriptedServer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace norvex::test;

namespace {

// Each test gets its own scripted server, connection and event. The members are built in
// declaration order and destroyed in reverse, so the server is listening before SetUp connects to
// it and outlives the connection.
class SessionPoll : public ::testing::Test {
protected:
  void SetUp() override {
    // A failed assertion in SetUp keeps the test body from running, so the tests can use event_i
    // without a null check of their own.
    ASSERT_NE(event_i, nullptr);
    ASSERT_EQ(conn_i.connect(server_i.port()), VQ_RESULT_SUCCESS);
  }

  FakeSessionServer& server() { return server_i.server(); }
  // Builds a data message, which is type 15. The reference decides its fate: 0 marks streamed data
  // that poll hands out, any other number marks the answer to a request, which poll drops.
  void sendData(const std::string& path, std::uint16_t valueType, std::uint32_t count,
                const std::vector<std::uint8_t>& value, std::uint16_t reference = 0) {
    server().send(15, reference, FakeSessionServer::dataBody(valueType, count, path, value));
  }
  // Polls once, waiting at most 2 s for something to arrive.
  VQResult_enum poll() { return vqAPIPollDataEx(conn_i, event_i.get(), 2000); }
  // Reads the union as doubles without looking at valueType, so it is meaningful only after a poll
  // that returned double data.
  double doubleValue() const { return event_i->value.doubleData[0]; }
  // Looks past the C API into the session's own queue, because a message that is kept too long
  // does not show in a poll result.
  std::size_t queued() { return conn_i.get()->session_i->queuedMessages(); }

  ScriptedServer server_i;
  ApiConnection conn_i;
  ApiEvent event_i = allocateEvent();
};

// Four messages go out, but two polls are enough to see both streamed values. The first passes
// over the reply of type 6, the second over the data message with reference 17.
TEST_F(SessionPoll, ReturnsStreamedDataInArrivalOrderAndDropsReplies) {
  server().send(6, 999, FakeSessionServer::countBody(1));  // a reply nobody waits for
  sendData("/dev1/a", 1, 1, f64Bytes(1.0));
  sendData("/dev1/late", 1, 1, f64Bytes(9.0), 17);  // the value of a request that timed out
  sendData("/dev1/b", 1, 1, f64Bytes(2.0));

  ASSERT_EQ(poll(), VQ_RESULT_SUCCESS);
  EXPECT_STREQ(event_i->path, "/dev1/a");
  EXPECT_EQ(event_i->valueType, VQ_VALUE_TYPE_DOUBLE_DATA);
  EXPECT_EQ(doubleValue(), 1.0);
  ASSERT_EQ(poll(), VQ_RESULT_SUCCESS);
  EXPECT_STREQ(event_i->path, "/dev1/b");
  // An empty queue is no error: a poll that finds nothing succeeds, and the caller learns of it
  // from the value type NONE and the count 0.
  EXPECT_EQ(vqAPIPollDataEx(conn_i, event_i.get(), 0), VQ_RESULT_SUCCESS);
  EXPECT_EQ(event_i->valueType, VQ_VALUE_TYPE_NONE);
  EXPECT_EQ(event_i->count, 0u);
  EXPECT_EQ(queued(), 0u) << "taken and dropped messages are released";
}

TEST_F(SessionPoll, APollThatMayNotWaitTakesWhatIsOnTheSocket) {
  // Nothing queued and nothing sent: at once, nothing.
  ASSERT_EQ(vqAPIPollDataEx(conn_i, event_i.get(), 0), VQ_RESULT_SUCCESS);
  EXPECT_EQ(event_i->valueType, VQ_VALUE_TYPE_NONE);
  for (double value : {1.0, 2.0, 3.0}) {
    sendData("/dev1/stream", 1, 1, f64Bytes(value));
    // Bytes on the socket, none read yet: the poll of no wait must read them.
    bool ready = false;
    // Without this wait the poll below would race the server's send and could rightly find
    // nothing. The wait must leave the bytes unread, or the test would no longer show that the
    // poll itself reads the socket.
    ASSERT_EQ(norvex::vqAPI::waitForPollData(conn_i, std::chrono::seconds(10), ready), VQ_RESULT_SUCCESS);
    ASSERT_TRUE(ready);
    ASSERT_EQ(vqAPIPollDataEx(conn_i, event_i.get(), 0), VQ_RESULT_SUCCESS);
    EXPECT_STREQ(event_i->path, "/dev1/stream");
    EXPECT_EQ(doubleValue(), value);
  }
  ASSERT_EQ(vqAPIPollDataEx(conn_i, event_i.get(), 0), VQ_RESULT_SUCCESS);
  EXPECT_EQ(event_i->valueType, VQ_VALUE_TYPE_NONE);
}

TEST_F(SessionPoll, DataArrivingDuringAGetComesThroughPollAfterwards) {
  // Two streamed values go out ahead of the get's own answer. While it looks for that answer the
  // get has to put them aside in their order, neither returning one as its result nor losing it.
  server_i.setScript([](FakeSessionServer& server, const FakeMessage& request) {
    server.send(15, 0, FakeSessionServer::dataBody(1, 1, "/dev1/stream", f64Bytes(10)));
    server.send(15, 0, FakeSessionServer::dataBody(1, 1, "/dev1/stream", f64Bytes(11)));
    answerGet(server, request, 1, f64Bytes(42));
  });
  double value = 0;
  ASSERT_EQ(vqAPIGetValueD(conn_i, "/dev1/node", &value), VQ_RESULT_SUCCESS);
  EXPECT_EQ(value, 42);
  for (double expected : {10.0, 11.0}) {
    ASSERT_EQ(poll(), VQ_RESULT_SUCCESS);
    EXPECT_STREQ(event_i->path, "/dev1/stream");
    EXPECT_EQ(doubleValue(), expected);
  }
  EXPECT_EQ(vqAPIPollDataEx(conn_i, event_i.get(), 50), VQ_RESULT_SUCCESS);
  EXPECT_EQ(event_i->valueType, VQ_VALUE_TYPE_NONE) << "the get's own value came through poll";
}

TEST_F(SessionPoll, RefusedMessagesAreReleasedAndTheNextOneFollows) {
  std::vector<std::uint8_t> overlong = byteBlock("abc");
  // The block starts with its length in four bytes, lowest first. This turns the 3 into a 9 while
  // only three bytes follow.
  overlong[0] = 9;
  const std::string path255(255, 'p');
  const std::string path256(256, 'p');
  struct Case {
    const char* what;
    std::vector<std::uint8_t> body;
    VQResult_enum result;
  };
  // The head of a body is eight bytes: value type in two, count in four, path length in two. The
  // second row announces a path of 50 bytes and brings 2, and the third stops after three bytes of
  // the head. The last row holds 4 bytes of length and VQ_EVENT_DATA_SIZE - 3 characters, one byte
  // more than an event can take.
  const Case cases[] = {
      {"path of 256 bytes", FakeSessionServer::dataBody(1, 1, path256, f64Bytes(1)), VQ_RESULT_LENGTH},
      {"shorter than its path", {1, 0, 1, 0, 0, 0, 50, 0, '/', 'x'}, VQ_RESULT_COMMAND},
      {"shorter than its head", {1, 0, 1}, VQ_RESULT_COMMAND},
      {"fewer samples than its count", FakeSessionServer::dataBody(3, 3, "/d", demodSamples(1, 1)), VQ_RESULT_COMMAND},
      {"byte array beyond its body", FakeSessionServer::dataBody(7, 1, "/d", overlong), VQ_RESULT_COMMAND},
      {"value data beyond 4 MiB",
       FakeSessionServer::dataBody(7, 1, "/big", byteBlock(std::string(VQ_EVENT_DATA_SIZE - 3, 'x'))),
       VQ_RESULT_LENGTH},
  };
  // A message of megabytes is more than the sockets hold before the client
  // reads: the server writes from a thread of its own while the polls read.
  const auto pollWhileSent = [&](const std::function<void()>& send) {
    // The join comes before the return, so the lambda's captured references stay alive while the
    // thread uses them, and no later send from the test thread mixes with this one.
    std::thread writer(send);
    const VQResult_enum result = poll();
    writer.join();
    return result;
  };
  for (const Case& c : cases) {
    // The good message follows the refused one directly. That shows that the refusal consumes
    // exactly one message and leaves the next one whole.
    const VQResult_enum refused = pollWhileSent([&] {
      server().send(15, 0, c.body);
      sendData("/dev1/after", 1, 1, f64Bytes(5));
    });
    EXPECT_EQ(refused, c.result) << c.what;
    ASSERT_EQ(poll(), VQ_RESULT_SUCCESS) << c.what;
    EXPECT_STREQ(event_i->path, "/dev1/after") << c.what;
    EXPECT_EQ(vqAPIPollDataEx(conn_i, event_i.get(), 0), VQ_RESULT_SUCCESS);
    EXPECT_EQ(queued(), 0u) << c.what << ": a refused message holds every later one in the queue";
  }

  // At the limits: a path of 255 bytes and exactly 4 MiB of value data pass.
  sendData(path255, 1, 1, f64Bytes(3));
  ASSERT_EQ(poll(), VQ_RESULT_SUCCESS);
  // The comparison reads up to the terminating zero, so the event's path field must have room for
  // that as well as for the 255 characters.
  EXPECT_EQ(std::string(event_i->path), path255);
  // The characters and their four bytes of length add up to exactly VQ_EVENT_DATA_SIZE, one byte
  // less than the refused row above.
  ASSERT_EQ(pollWhileSent([&] { sendData("/big", 7, 1, byteBlock(std::string(VQ_EVENT_DATA_SIZE - 4, 'x'))); }),
            VQ_RESULT_SUCCESS);
  EXPECT_EQ(event_i->value.byteArray->length, VQ_EVENT_DATA_SIZE - 4u);
  EXPECT_EQ(event_i->value.byteArray->bytes[VQ_EVENT_DATA_SIZE - 5], 'x');
}

TEST_F(SessionPoll, DemodulatorSamplesArriveInTimeStampOrder) {
  for (int message = 0; message < 3; ++message) {
    sendData("/dev1/demods/0/sample", 3, 100, demodSamples(1000 + message * 1600, 100));
  }
  // Carried across the three messages, so the check also covers the step from the last sample of
  // one message to the first of the next. The comparison is strict: a repeated time stamp fails.
  std::uint64_t previous = 0;
  for (int message = 0; message < 3; ++message) {
    ASSERT_EQ(poll(), VQ_RESULT_SUCCESS);
    ASSERT_EQ(event_i->valueType, VQ_VALUE_TYPE_DEMOD_SAMPLE);
    ASSERT_EQ(event_i->count, 100u);
    for (std::uint32_t i = 0; i < event_i->count; ++i) {
      EXPECT_GT(event_i->value.demodSample[i].timeStamp, previous);
      previous = event_i->value.demodSample[i].timeStamp;
    }
    // The 100th sample starts at byte 6336 of the value data.
    const auto* data = reinterpret_cast<const std::uint8_t*>(event_i->value.untyped);
    // Index 99 times 64 bytes is 6336. Reading the time stamp from the raw bytes as well as
    // through the struct ties the C struct's layout to the 64-byte stride of the value data.
    EXPECT_EQ(norvex::le::getU64(data + 6336), event_i->value.demodSample[99].timeStamp);
    EXPECT_EQ(event_i->value.demodSample[99].x, 99.0);
  }
}

TEST_F(SessionPoll, AsynchronousSetRepliesAreDroppedByPoll) {
  // Both answers to the set carry its reference, the last message carries 0. Since the
  // asynchronous set does not wait for them, they are still to come when the test polls, and only
  // the third may come out.
  server_i.setScript([](FakeSessionServer& server, const FakeMessage& request) {
    server.send(10, request.reference, FakeSessionServer::countBody(1));
    server.send(15, request.reference, FakeSessionServer::dataBody(1, 1, request.path(), i64Bytes(1)));
    server.send(15, 0, FakeSessionServer::dataBody(1, 1, "/dev1/after", f64Bytes(7)));
  });
  EXPECT_EQ(vqAPIAsyncSetDoubleData(conn_i, "/dev1/node", 3.0), VQ_RESULT_SUCCESS);
  ASSERT_EQ(poll(), VQ_RESULT_SUCCESS);
  EXPECT_STREQ(event_i->path, "/dev1/after");
  EXPECT_EQ(vqAPIPollDataEx(conn_i, event_i.get(), 50), VQ_RESULT_SUCCESS);
  EXPECT_EQ(event_i->valueType, VQ_VALUE_TYPE_NONE);
}

TEST_F(SessionPoll, SubscriptionsAndTaggedRequests) {
  // The script answers subscriptions (11), refuses unsubscriptions (13) with error 0x800E and
  // serves listings (2), which the client asks for to check a path before it subscribes.
  server_i.setScript([](FakeSessionServer& server, const FakeMessage& request) {
    if (request.type == 11) server.send(12, request.reference, {});
    if (request.type == 13) server.send(16, request.reference, FakeSessionServer::errorBody(0x800E));
    // Listings: the root holds dev1, the sample node its fields; nothing else.
    if (request.type == 2) {
      const std::string text = request.path() == "/"                       ? "DEV1\n"
                               : request.path() == "/dev1/demods/0/sample" ? "X\n"
                                                                           : "";
      server.send(3, request.reference, std::vector<std::uint8_t>(text.begin(), text.end()));
    }
  });
  EXPECT_EQ(vqAPISubscribe(conn_i, "/dev1/demods/0/sample"), VQ_RESULT_SUCCESS);
  // A subscription of nothing is refused before it is sent: "not found" on a
  // device the server has, its own refusal of a device it has not.
  EXPECT_EQ(vqAPISubscribe(conn_i, "/dev1/nothing"), VQ_RESULT_NOT_FOUND);
  // The root listing names DEV1 in capitals while the paths say dev1, so the client has to find
  // the device regardless of case. No listing holds dev2, hence the other result.
  EXPECT_EQ(vqAPISubscribe(conn_i, "/dev2/demods/0/sample"), VQ_RESULT_COMMAND);
  // The root is refused although its listing is not empty.
  EXPECT_EQ(vqAPISubscribe(conn_i, "/"), VQ_RESULT_NOT_FOUND);
  // The server's error 0x800E reaches the caller as VQ_RESULT_COMMAND.
  EXPECT_EQ(vqAPIUnSubscribe(conn_i, "/dev1/demods/0/sample"), VQ_RESULT_COMMAND);
  EXPECT_EQ(vqAPIAsyncSubscribe(conn_i, "/dev1/x", 0x01020304), VQ_RESULT_SUCCESS);
  EXPECT_EQ(vqAPIAsyncGetValueAsPollData(conn_i, "/dev1/y", 5), VQ_RESULT_SUCCESS);
  // Leaves out the listings, so that the count and positions checked below depend only on the
  // subscriptions and tagged requests.
  const auto requests = [&] {
    std::vector<FakeMessage> sent;
    for (const FakeMessage& message : server().received()) {
      if (message.type != 2) sent.push_back(message);
    }
    return sent;
  };
  // The two asynchronous calls return without an answer, so the server may not have read them yet.
  // The loop gives it about 2 s (200 times 10 ms).
  for (int i = 0; i < 200 && requests().size() < 4; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const auto sent = requests();
  // Exactly four: had one of the three refused subscriptions been sent, there would be a further
  // message of type 11.
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0].type, 11);
  EXPECT_EQ(sent[1].type, 13);
  EXPECT_EQ(sent[2].type, 28);
  EXPECT_EQ(sent[2].reference, 0) << "a tagged request takes no reference";
  EXPECT_EQ(sent[2].path(), "/dev1/x");
  // The tag 0x01020304 follows the path with its lowest byte first.
  EXPECT_EQ(sent[2].afterPath(), (std::vector<std::uint8_t>{4, 3, 2, 1}));
  EXPECT_EQ(sent[3].type, 30);
}

// The older server has no tagged requests: they run synchronously and say so.
TEST(SessionOlderServer, TaggedRequestsRunSynchronously) {
  ScriptedServer server(olderServer());
  server.setScript([](FakeSessionServer& fake, const FakeMessage& request) {
    if (request.type == 11) fake.send(12, request.reference, {});
    if (request.type == 5) {
      fake.send(6, request.reference, FakeSessionServer::countBody(1));
      // The value goes out with reference 0, as streamed data, so it waits for poll and is not
      // taken as part of the get's reply.
      fake.send(15, 0, FakeSessionServer::dataBody(1, 1, request.path(), f64Bytes(6.5)));
    }
  });
  ApiConnection conn;
  ApiEvent event = allocateEvent();
  // This server takes no higher level than 1: the handshake refuses the others.
  ASSERT_EQ(conn.connect(server.port(), VQ_API_VERSION_1), VQ_RESULT_SUCCESS);
  // VQ_RESULT_NO_ASYNC is no failure here. The request was carried out, as the two messages the
  // server received and the polled value show.
  EXPECT_EQ(vqAPIAsyncSubscribe(conn, "/dev10/demods/0/sample", 3), VQ_RESULT_NO_ASYNC);
  EXPECT_EQ(vqAPIAsyncGetValueAsPollData(conn, "/dev10/oscs/0/freq", 4), VQ_RESULT_NO_ASYNC);
  ASSERT_EQ(vqAPIPollDataEx(conn, event.get(), 2000), VQ_RESULT_SUCCESS);
  EXPECT_STREQ(event->path, "/dev10/oscs/0/freq");
  EXPECT_EQ(event->value.doubleData[0], 6.5);
  const auto sent = server.server().received();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].type, 11);
  EXPECT_EQ(sent[1].type, 5);
}

}  // namespace
