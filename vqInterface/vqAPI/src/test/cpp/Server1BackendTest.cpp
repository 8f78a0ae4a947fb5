// The first-generation backend against a fake older server: handshake,
// requests and replies, the queue of streamed messages and broken streams.

#include "ApiTestSupport.hpp"
#include "ScriptedServer.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

using namespace norvex::test;

namespace {

using Script = ScriptedServer::Script;

// Builds a script that answers each request with the same list of messages, in order. They carry
// the reference of the request, which marks them as its replies; streamed data in these tests use
// reference 0. The list is captured by value because the script outlives the argument.
Script answer(const std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>>& replies) {
  return [replies](FakeSessionServer& server, const FakeMessage& request) {
    for (const auto& reply : replies) server.send(reply.first, request.reference, reply.second);
  };
}

// The body of a data message with one value for /dev10/node. The value types used below are 1 for
// a double, 2 for an integer, 3 for demodulator samples and 7 for a byte array.
std::vector<std::uint8_t> value(std::uint16_t valueType, const std::vector<std::uint8_t>& data) {
  return FakeSessionServer::dataBody(valueType, 1, "/dev10/node", data);
}

// Each test gets its own older server and a connected client. The server is declared before the
// connection, so it listens before the client connects and is destroyed after the client is gone.
class Server1Backend : public ::testing::Test {
protected:
  Server1Backend() : server_i(olderServer()) {}
  void SetUp() override {
    // Checked here and not in the constructor, because a fatal failure in SetUp keeps the test
    // body from running.
    ASSERT_NE(event_i, nullptr);
    ASSERT_EQ(conn_i.connect(server_i.port(), VQ_API_VERSION_1, "vqAPI_vqServer1"), VQ_RESULT_SUCCESS);
  }
  FakeSessionServer& server() { return server_i.server(); }

  ScriptedServer server_i;
  ApiConnection conn_i;
  ApiEvent event_i = allocateEvent();
};

TEST_F(Server1Backend, HandshakeAndLevel) {
  ASSERT_EQ(server().clientLines().size(), 1u);
  EXPECT_EQ(server().clientLines()[0], "proto bin");
  // Starts at another level, so the check fails if the call leaves the variable untouched.
  VQAPIVersion_enum level = VQ_API_VERSION_5;
  EXPECT_EQ(vqAPIGetConnectionAPILevel(conn_i, &level), VQ_RESULT_SUCCESS);
  EXPECT_EQ(level, VQ_API_VERSION_1);
  // Other levels are refused before the network is touched: no server listens there.
  ApiConnection other;
  EXPECT_EQ(other.connect(freeLoopbackPort(), VQ_API_VERSION_4, "vqAPI_vqServer1"), VQ_RESULT_CONNECTION);
  // Operations the older server does not have.
  EXPECT_EQ(vqAPISync(conn_i), VQ_RESULT_COMMAND);
  EXPECT_EQ(vqAPIEchoDevice(conn_i, "dev10"), VQ_RESULT_COMMAND);
  EXPECT_EQ(vqAPIAsyncSubscribe(conn_i, "/dev10/x", 1), VQ_RESULT_COMMAND);
  EXPECT_EQ(vqAPIAsyncUnSubscribe(conn_i, "/dev10/x", 1), VQ_RESULT_COMMAND);
  EXPECT_EQ(vqAPIAsyncGetValueAsPollData(conn_i, "/dev10/x", 1), VQ_RESULT_COMMAND);
  // Connecting and disconnecting a device succeed without a message to the server, unlike the
  // calls above, which are refused.
  EXPECT_EQ(vqAPIConnectDevice(conn_i, "dev10", "USB", nullptr), VQ_RESULT_SUCCESS);
  EXPECT_EQ(vqAPIDisconnectDevice(conn_i, "dev10"), VQ_RESULT_SUCCESS);
  EXPECT_TRUE(server().received().empty()) << "none of them sends anything";
}

TEST_F(Server1Backend, GetsAndTheirReplies) {
  const auto one = FakeSessionServer::countBody(1);
  struct Case {
    // Each case is read once as a double and once as an integer. A get is answered by type 6 with
    // the number of values and then type 15 with the value, or by type 16 with an error code.
    const char* what;
    Script script;
    VQResult_enum asDouble;
    VQResult_enum asInteger;
    std::int64_t integer;
  };
  // Reading a double as an integer cuts towards zero, so 3.9 gives 3 and -3.9 gives -3.
  // 8589934592.7 checks that more than 32 bits survive. NaN and 1e300 have no 64-bit integer form,
  // so only the integer call fails.
  const Case cases[] = {
      {"double 3.9", answer({{6, one}, {15, value(1, f64Bytes(3.9))}}), VQ_RESULT_SUCCESS, VQ_RESULT_SUCCESS, 3},
      {"double -3.9", answer({{6, one}, {15, value(1, f64Bytes(-3.9))}}), VQ_RESULT_SUCCESS, VQ_RESULT_SUCCESS, -3},
      {"double beyond 32 bits", answer({{6, one}, {15, value(1, f64Bytes(8589934592.7))}}), VQ_RESULT_SUCCESS,
       VQ_RESULT_SUCCESS, 8589934592},
      {"double NaN", answer({{6, one}, {15, value(1, f64Bytes(std::nan("")))}}), VQ_RESULT_SUCCESS,
       VQ_RESULT_TYPE_MISMATCH, -1},
      {"double 1e300", answer({{6, one}, {15, value(1, f64Bytes(1e300))}}), VQ_RESULT_SUCCESS, VQ_RESULT_TYPE_MISMATCH,
       -1},
      {"integer", answer({{6, one}, {15, value(2, i64Bytes(-7))}}), VQ_RESULT_SUCCESS, VQ_RESULT_SUCCESS, -7},
      {"byte array", answer({{6, one}, {15, value(7, byteBlock("x"))}}), VQ_RESULT_NOT_FOUND, VQ_RESULT_NOT_FOUND, -1},
      {"no value", answer({{6, FakeSessionServer::countBody(0)}}), VQ_RESULT_NOT_FOUND, VQ_RESULT_NOT_FOUND, -1},
      {"error of the table", answer({{16, FakeSessionServer::errorBody(0x8013)}}), VQ_RESULT_READ_ONLY,
       VQ_RESULT_READ_ONLY, -1},
      {"error outside the table", answer({{16, FakeSessionServer::errorBody(0x9000)}}), VQ_RESULT_COMMAND,
       VQ_RESULT_COMMAND, -1},
      {"reply of another type", answer({{10, one}}), VQ_RESULT_COMMAND, VQ_RESULT_COMMAND, -1},
      {"number without its bytes", answer({{6, one}, {15, value(1, {1, 2})}}), VQ_RESULT_COMMAND, VQ_RESULT_COMMAND,
       -1},
  };
  for (const Case& c : cases) {
    server_i.setScript(c.script);
    double d = 0;
    // The failing cases expect this -1 again: a failed get must not write to the caller's
    // variable.
    std::int64_t i = -1;
    EXPECT_EQ(vqAPIGetValueD(conn_i, "/dev10/node", &d), c.asDouble) << c.what;
    EXPECT_EQ(vqAPIGetValueI(conn_i, "/dev10/node", &i), c.asInteger) << c.what;
    EXPECT_EQ(i, c.integer) << c.what;
  }

  VQDemodSample sample{};
  const auto samples = demodSamples(77, 1);
  server_i.setScript(answer({{6, one}, {15, value(3, samples)}}));
  EXPECT_EQ(vqAPIGetDemodSample(conn_i, "/dev10/demods/0/sample", &sample), VQ_RESULT_SUCCESS);
  EXPECT_EQ(sample.timeStamp, 77u);
  VQAuxInSample aux{};
  // The same reply holds demodulator samples, so asking for an auxiliary input sample finds no
  // value of that type.
  EXPECT_EQ(vqAPIGetAuxInSample(conn_i, "/dev10/demods/0/sample", &aux), VQ_RESULT_NOT_FOUND);

  // A path of 256 bytes is sent, one of 257 is refused before anything goes out.
  server_i.setScript(answer({{6, one}, {15, value(2, i64Bytes(1))}}));
  std::int64_t i = 0;
  // The scripted reply still names /dev10/node and the get succeeds all the same: the path in the
  // reply is not compared with the one asked for.
  EXPECT_EQ(vqAPIGetValueI(conn_i, std::string(256, 'p').c_str(), &i), VQ_RESULT_SUCCESS);
  // Taken between the two calls, so the check below proves that the refused path sent nothing.
  const std::size_t sent = server().received().size();
  EXPECT_EQ(vqAPIGetValueI(conn_i, std::string(257, 'p').c_str(), &i), VQ_RESULT_LENGTH);
  EXPECT_EQ(server().received().size(), sent);
}

TEST_F(Server1Backend, SetsAndTheirReplies) {
  const auto one = FakeSessionServer::countBody(1);
  // A set is answered by type 10 with the number of nodes and then type 15 with a value. For a
  // byte array that value is the number of bytes written, so 3 confirms the 3 bytes sent below
  // while 2 is reported as an internal error.
  const auto confirmed = answer({{10, one}, {15, value(2, i64Bytes(3))}});
  struct Case {
    const char* what;
    Script script;
    VQResult_enum numeric;
    VQResult_enum bytes;  // of 3 bytes
  };
  const Case cases[] = {
      {"confirmed", confirmed, VQ_RESULT_SUCCESS, VQ_RESULT_SUCCESS},
      {"other byte count", answer({{10, one}, {15, value(2, i64Bytes(2))}}), VQ_RESULT_SUCCESS, VQ_RESULT_INTERNAL},
      {"no node", answer({{10, FakeSessionServer::countBody(0)}}), VQ_RESULT_NOT_FOUND, VQ_RESULT_NOT_FOUND},
      {"read-only", answer({{16, FakeSessionServer::errorBody(0x8013)}}), VQ_RESULT_READ_ONLY, VQ_RESULT_READ_ONLY},
  };
  const unsigned char bytes[3] = {1, 2, 3};
  for (const Case& c : cases) {
    server_i.setScript(c.script);
    EXPECT_EQ(vqAPISetValueD(conn_i, "/dev10/node", 1.0), c.numeric) << c.what;
    double synchronous = 2.5;
    EXPECT_EQ(vqAPISyncSetValueD(conn_i, "/dev10/node", &synchronous), c.numeric) << c.what;
    // The reply carries 3 or 2, yet the caller's 2.5 stays: the synchronous set does not copy the
    // confirmed value back.
    EXPECT_EQ(synchronous, 2.5);
    EXPECT_EQ(vqAPISetValueB(conn_i, "/dev10/node", bytes, 3), c.bytes) << c.what;
  }
  // An empty byte array is refused and sends nothing; the index before - 2 further down relies on
  // that.
  EXPECT_EQ(vqAPISetValueB(conn_i, "/dev10/node", bytes, 0), VQ_RESULT_LENGTH);

  // Asynchronous sets return at once; their replies are passed over later.
  server_i.setScript(confirmed);
  const std::size_t before = server().received().size();
  EXPECT_EQ(vqAPIAsyncSetIntegerData(conn_i, "/dev10/node", 5), VQ_RESULT_SUCCESS);
  EXPECT_EQ(vqAPIAsyncSetByteArray(conn_i, "/dev10/node", bytes, 3), VQ_RESULT_SUCCESS);
  // This blocking set has to skip the replies to the two asynchronous ones to reach its own. Once
  // it returns, the server has received all three, so the count below is stable.
  EXPECT_EQ(vqAPISetValueI(conn_i, "/dev10/node", 6), VQ_RESULT_SUCCESS);
  const auto sent = server().received();
  ASSERT_EQ(sent.size(), before + 3);
  EXPECT_EQ(sent[before].type, 7);
  EXPECT_EQ(sent[before + 1].type, 9);
  // The last case of the loop sent a double set, a synchronous double set and a byte array, in
  // that order, so the synchronous one is second from the end.
  EXPECT_EQ(sent[before - 2].type, 20) << "the synchronous double set";
}

TEST_F(Server1Backend, ByteArraysAndListings) {
  const auto one = FakeSessionServer::countBody(1);
  server_i.setScript(answer({{6, one}, {15, value(7, byteBlock("abcde"))}}));
  struct Case {
    std::uint32_t capacity;
    VQResult_enum result;
  };
  // The value has 5 bytes: room for 4 is too little and 5 is exactly enough. The needed length is
  // reported in each case, also with no room at all, so a caller can ask for the size first.
  for (const Case& c : {Case{4, VQ_RESULT_LENGTH}, Case{5, VQ_RESULT_SUCCESS}, Case{0, VQ_RESULT_LENGTH}}) {
    unsigned char buffer[8] = {};
    // A start value that no result uses, so the check proves that the length was written even when
    // the call fails.
    std::uint32_t length = 99;
    EXPECT_EQ(vqAPIGetValueB(conn_i, "/dev10/node", buffer, &length, c.capacity), c.result) << c.capacity;
    EXPECT_EQ(length, 5u) << "the length the value needs";
  }

  struct ListCase {
    std::string body;
    int capacity;
    VQResult_enum result;
    std::string text;
  };
  // A final newline or zero byte gives its place to the terminator: "ABC\n" fits into 4 bytes, but
  // "ABCD" needs 5. If the room is too small, the result is an empty string. With a negative
  // capacity the buffer is not touched, so its first '#' remains.
  const ListCase lists[] = {
      {"ABC\n", 4, VQ_RESULT_SUCCESS, "ABC"}, {std::string("ABC") + '\0', 4, VQ_RESULT_SUCCESS, "ABC"},
      {"ABCD", 4, VQ_RESULT_LENGTH, ""},      {"ABCD", 5, VQ_RESULT_SUCCESS, "ABCD"},
      {"ABC\n", 3, VQ_RESULT_LENGTH, ""},     {"", 1, VQ_RESULT_SUCCESS, ""},
      {"AB\n", -1, VQ_RESULT_LENGTH, "#"},
  };
  for (const ListCase& c : lists) {
    server_i.setScript(answer({{3, std::vector<std::uint8_t>(c.body.begin(), c.body.end())}}));
    // The filler makes every write visible, the terminator included.
    std::string buffer(16, '#');
    EXPECT_EQ(vqAPIListNodes(conn_i, "/", &buffer[0], c.capacity, 0), c.result) << c.body;
    EXPECT_EQ(buffer.substr(0, c.text.size()), c.text) << c.body;
    if (c.capacity > 0) {
      EXPECT_EQ(buffer[c.text.size()], '\0') << c.body;
    }
  }
}

TEST_F(Server1Backend, StreamedMessagesQueueUntilPolled) {
  server_i.setScript([](FakeSessionServer& server, const FakeMessage& request) {
    // Answers only the subscribe request; its reply is type 12.
    if (request.type != 11) return;
    // Streamed data and the reply in one go: the data are queued, the reply delivered.
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 3; ++i) {
      const auto message = FakeSessionServer::frame(15, 0, FakeSessionServer::dataBody(1, 1, "/dev10/s", f64Bytes(i)));
      bytes.insert(bytes.end(), message.begin(), message.end());
    }
    const auto hello = FakeSessionServer::frame(1, 0, {});  // not data: poll drops it
    bytes.insert(bytes.end(), hello.begin(), hello.end());
    const auto reply = FakeSessionServer::frame(12, request.reference, {});
    bytes.insert(bytes.end(), reply.begin(), reply.end());
    // Sent in one write, with the reply behind the data: subscribe has to read past three values
    // and the hello to find it, and must keep the values in order for the polls below.
    server.sendRaw(bytes);
  });
  EXPECT_EQ(vqAPISubscribe(conn_i, "/dev10/s"), VQ_RESULT_SUCCESS);
  for (double expected : {0.0, 1.0, 2.0}) {
    ASSERT_EQ(vqAPIPollDataEx(conn_i, event_i.get(), 1000), VQ_RESULT_SUCCESS);
    EXPECT_STREQ(event_i->path, "/dev10/s");
    EXPECT_EQ(event_i->value.doubleData[0], expected);
  }
  EXPECT_EQ(vqAPIPollDataEx(conn_i, event_i.get(), 1000), VQ_RESULT_SUCCESS);
  EXPECT_EQ(event_i->valueType, VQ_VALUE_TYPE_NONE) << "the streamed hello";

  // A message split over several reads, its header too, is queued once whole.
  const auto message = FakeSessionServer::frame(15, 0,
                                                FakeSessionServer::dataBody(3, 2, "/dev10/d", demodSamples(5, 2)));
  std::size_t sentUpTo = 0;
  // The pieces are bytes 0 to 5, 5 to 30 and 30 to the end, so the first one ends inside the
  // header, before the total length is complete.
  for (std::size_t cut : {std::size_t{5}, std::size_t{30}, message.size()}) {
    server().sendRaw(std::vector<std::uint8_t>(message.begin() + static_cast<std::ptrdiff_t>(sentUpTo),
                                               message.begin() + static_cast<std::ptrdiff_t>(cut)));
    sentUpTo = cut;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(vqAPIPollDataEx(conn_i, event_i.get(), 1000), VQ_RESULT_SUCCESS);
  EXPECT_EQ(event_i->valueType, VQ_VALUE_TYPE_DEMOD_SAMPLE);
  EXPECT_EQ(event_i->count, 2u);
  // The test samples are 16 ticks apart, so the second one has 5 + 16 = 21. It proves that both
  // samples arrived in their places.
  EXPECT_EQ(event_i->value.demodSample[1].timeStamp, 21u);

  // Refused streamed messages: a path too long for an event, a count beyond the data.
  server().send(15, 0, FakeSessionServer::dataBody(1, 1, std::string(256, 'p'), f64Bytes(1)));
  // Announces 4 samples but carries only one.
  server().send(15, 0, FakeSessionServer::dataBody(3, 4, "/dev10/d", demodSamples(5, 1)));
  server().send(15, 0, FakeSessionServer::dataBody(1, 1, "/dev10/after", f64Bytes(1)));
  // The polls meet the three messages in the order sent. Each refusal consumes just its own
  // message, and the connection stays open for the good one.
  EXPECT_EQ(vqAPIPollDataEx(conn_i, event_i.get(), 1000), VQ_RESULT_LENGTH);
  EXPECT_EQ(vqAPIPollDataEx(conn_i, event_i.get(), 1000), VQ_RESULT_COMMAND);
  ASSERT_EQ(vqAPIPollDataEx(conn_i, event_i.get(), 1000), VQ_RESULT_SUCCESS);
  EXPECT_STREQ(event_i->path, "/dev10/after");
}

TEST_F(Server1Backend, BrokenStreamsCloseTheConnection) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    VQResult_enum result;
  };
  std::vector<std::uint8_t> shortHeader = FakeSessionServer::frame(6, 1, {});
  // The total length starts at byte 4 of the header with the lowest byte first, so changing this
  // one byte is enough for a small length.
  shortHeader[4] = 5;  // total length 5: below the header
  std::vector<std::uint8_t> zeroLength = shortHeader;
  zeroLength[4] = 0;
  std::vector<std::uint8_t> beyondWindow = FakeSessionServer::frame(6, 1, {});
  // Bytes 10 00 40, lowest first, read as 0x400010. The length alone leads to the refusal; no such
  // amount of data is ever sent.
  beyondWindow[4] = 0x10;
  beyondWindow[5] = 0x00;
  beyondWindow[6] = 0x40;  // 4 MiB + 16 bytes
  const Case cases[] = {
      {"total length 5", shortHeader, VQ_RESULT_ERROR},
      {"total length 0", zeroLength, VQ_RESULT_ERROR},
      {"longer than the reception window", beyondWindow, VQ_RESULT_LENGTH},
  };
  for (const Case& c : cases) {
    // Each case ends its connection, so it needs a server and a client of its own; those of the
    // fixture stay intact for the part after the loop.
    ScriptedServer broken(olderServer());
    ApiConnection conn;
    ASSERT_EQ(conn.connect(broken.port(), VQ_API_VERSION_1, "vqAPI_vqServer1"), VQ_RESULT_SUCCESS);
    broken.server().sendRaw(c.bytes);
    ApiEvent event = allocateEvent();
    EXPECT_EQ(vqAPIPollDataEx(conn, event.get(), 2000), c.result) << c.what;
    VQAPIVersion_enum level = VQ_API_VERSION_1;
    // The poll reports what was wrong with the stream; later calls only report that the connection
    // is gone.
    EXPECT_EQ(vqAPIGetConnectionAPILevel(conn, &level), VQ_RESULT_CONNECTION) << c.what;
    EXPECT_EQ(vqAPISubscribe(conn, "/dev10/x"), VQ_RESULT_CONNECTION) << c.what;
  }

  // The server goes away: the next read reports it and the level becomes 0.
  server().closeConnection();
  EXPECT_EQ(vqAPIPollDataEx(conn_i, event_i.get(), 2000), VQ_RESULT_CONNECTION);
  VQAPIVersion_enum level = VQ_API_VERSION_1;
  EXPECT_EQ(vqAPIGetConnectionAPILevel(conn_i, &level), VQ_RESULT_CONNECTION);
  // Disconnecting still succeeds after the server has gone, so a caller can clean up as usual.
  EXPECT_EQ(vqAPIDisconnect(conn_i), VQ_RESULT_SUCCESS);
}

// A broken stream closes the connection: the record connects again at once,
// before any operation has answered 0x800C.
TEST_F(Server1Backend, ABrokenStreamsRecordConnectsAgain) {
  std::vector<std::uint8_t> zeroLength = FakeSessionServer::frame(6, 1, {});
  zeroLength[4] = 0;
  server().sendRaw(zeroLength);
  EXPECT_EQ(vqAPIPollDataEx(conn_i, event_i.get(), 2000), VQ_RESULT_ERROR);
  // The same connection object is used again without a disconnect in between.
  EXPECT_EQ(conn_i.connect(server_i.port(), VQ_API_VERSION_1, "vqAPI_vqServer1"), VQ_RESULT_SUCCESS);
  // A second handshake line shows that a new connection was made and the old state was not just
  // reported as good.
  EXPECT_EQ(server().clientLines().size(), 2u);
}

TEST_F(Server1Backend, AReplyWaitEndsAlthoughDataKeepsComing) {
  // The server streams without pause and never answers the get.
  std::atomic<bool> streaming{true};
  // Until the join below only non-fatal checks are used: a fatal one would return while the thread
  // is still joinable and terminate the program.
  std::thread stream([&] {
    while (streaming) {
      server().send(15, 0, FakeSessionServer::dataBody(1, 1, "/dev10/s", f64Bytes(1)));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  const auto started = std::chrono::steady_clock::now();
  double value = 0;
  EXPECT_EQ(vqAPIGetValueD(conn_i, "/dev10/node", &value), VQ_RESULT_TIMEOUT);
  const auto elapsed = std::chrono::steady_clock::now() - started;
  streaming = false;
  stream.join();
  // The bounds surround a reply time of about 5 s. Data arrive every 20 ms, so if each message
  // restarted the wait, the get would not return while the stream runs.
  EXPECT_GE(elapsed, std::chrono::milliseconds(4900));
  EXPECT_LT(elapsed, std::chrono::seconds(7));
  // What streamed meanwhile is still there for poll.
  ASSERT_EQ(vqAPIPollDataEx(conn_i, event_i.get(), 1000), VQ_RESULT_SUCCESS);
  EXPECT_STREQ(event_i->path, "/dev10/s");
}

}  // namespace
