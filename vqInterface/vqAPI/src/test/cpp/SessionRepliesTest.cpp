// The session backend against replies a real server does not produce: wrong
// types, unknown codes, bodies shorter than their own fields, numbers that
// do not fit the caller's type.

#include "ApiTestSupport.hpp"
#include "ConnectionState.hpp"
#include "ScriptedServer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace norvex::test;

namespace {

using Script = ScriptedServer::Script;

// The server's script can be exchanged between two calls on the same connection, so one connection
// goes through a whole table of replies. A reply that upset the session would show in the rows
// after it.
class SessionReplies : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_EQ(conn_i.connect(server_i.port()), VQ_RESULT_SUCCESS); }

  ScriptedServer server_i;
  ApiConnection conn_i;
};

// Answers every request with the given messages, in order, with its reference.
Script answer(std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>> replies) {
  // The replies are captured by copy, since the parameter is gone by the time the server runs the
  // script. Each reply repeats the reference of the request, so the client accepts it as the
  // answer and its content is what gets tested.
  return [replies](FakeSessionServer& server, const FakeMessage& request) {
    for (const auto& reply : replies) server.send(reply.first, request.reference, reply.second);
  };
}

// The count is fixed at 1. Rows that need another count or path call dataBody themselves.
std::vector<std::uint8_t> value(std::uint16_t valueType, const std::vector<std::uint8_t>& data) {
  return FakeSessionServer::dataBody(valueType, 1, "/dev1/node", data);
}

TEST_F(SessionReplies, GetReplyCasesBecomeResultCodes) {
  const auto one = FakeSessionServer::countBody(1);
  struct Case {
    const char* what;
    Script script;
    VQResult_enum result;
  };
  // A get is answered by a count (type 6) and then the value (type 15), and only a count of 1 lets
  // it go on to the value. Error codes pass through as they are, even 0x9000, which the client
  // does not know, but code 0 becomes VQ_RESULT_COMMAND. The last row announces two doubles and
  // brings one: the mismatch in count is reported, not the short body.
  const Case cases[] = {
      {"reply of another type", answer({{10, one}}), VQ_RESULT_COMMAND},
      {"server error of the table", answer({{16, FakeSessionServer::errorBody(0x8013)}}), VQ_RESULT_READ_ONLY},
      {"server error unknown to the client", answer({{16, FakeSessionServer::errorBody(0x9000)}}),
       static_cast<VQResult_enum>(0x9000)},
      {"error reply with code 0", answer({{16, FakeSessionServer::errorBody(0)}}), VQ_RESULT_COMMAND},
      {"error reply without code", answer({{16, {}}}), VQ_RESULT_COMMAND},
      {"no node matched", answer({{6, FakeSessionServer::countBody(0)}}), VQ_RESULT_NOT_FOUND},
      {"several nodes matched", answer({{6, FakeSessionServer::countBody(2)}}), VQ_RESULT_NOT_FOUND},
      {"count shorter than four bytes", answer({{6, {1, 0}}}), VQ_RESULT_COMMAND},
      {"data message cut inside its path", answer({{6, one}, {15, {1, 0, 1, 0, 0, 0, 40, 0, '/', 'd'}}}),
       VQ_RESULT_COMMAND},
      {"number without its bytes", answer({{6, one}, {15, value(1, {1, 2, 3})}}), VQ_RESULT_COMMAND},
      {"time-stamped number without its value", answer({{6, one}, {15, value(32, i64Bytes(5))}}), VQ_RESULT_COMMAND},
      {"byte array is no number", answer({{6, one}, {15, value(7, byteBlock("12"))}}), VQ_RESULT_TYPE_MISMATCH},
      {"two values in a get", answer({{6, one}, {15, FakeSessionServer::dataBody(1, 2, "/x", f64Bytes(1))}}),
       VQ_RESULT_TYPE_MISMATCH},
  };
  for (const Case& c : cases) {
    server_i.setScript(c.script);
    // A value no reply contains. It must still be there after the call, because a failed get
    // leaves the caller's variable alone.
    double result = -1;
    EXPECT_EQ(vqAPIGetValueD(conn_i, "/dev1/node", &result), c.result) << c.what;
    EXPECT_EQ(result, -1) << c.what;
  }
  // The connection serves on after all of them.
  server_i.setScript(answer({{6, one}, {15, value(1, f64Bytes(2.5))}}));
  double result = 0;
  EXPECT_EQ(vqAPIGetValueD(conn_i, "/dev1/node", &result), VQ_RESULT_SUCCESS);
  EXPECT_EQ(result, 2.5);
}

TEST_F(SessionReplies, DoublesBecomeIntegersOnlyWhenTheyFit) {
  struct Case {
    double value;
    VQResult_enum result;
    std::int64_t expected;
  };
  // The fraction is cut off towards zero. The lower limit, -2^63, fits exactly, the upper one,
  // 2^63, does not. The largest double below it is 2^63 - 1024, which is 9223372036854774784. The
  // range has to be checked before the cast, since casting a double that does not fit is undefined
  // in C++.
  const Case cases[] = {
      {3.9, VQ_RESULT_SUCCESS, 3},
      {-3.9, VQ_RESULT_SUCCESS, -3},
      {4294967296.5, VQ_RESULT_SUCCESS, 4294967296},  // beyond 32 bits
      {-9223372036854775808.0, VQ_RESULT_SUCCESS, std::numeric_limits<std::int64_t>::min()},
      {9223372036854774784.0, VQ_RESULT_SUCCESS, 9223372036854774784},
      {9223372036854775808.0, VQ_RESULT_TYPE_MISMATCH, -1},
      {-1e19, VQ_RESULT_TYPE_MISMATCH, -1},
      {std::numeric_limits<double>::infinity(), VQ_RESULT_TYPE_MISMATCH, -1},
      {-std::numeric_limits<double>::infinity(), VQ_RESULT_TYPE_MISMATCH, -1},
      {std::nan(""), VQ_RESULT_TYPE_MISMATCH, -1},
  };
  for (const Case& c : cases) {
    for (std::uint16_t valueType : {1, 32}) {
      // Type 32 puts an eight-byte time stamp before the number. A client that took the first
      // eight bytes for the number would read the bits of 77 as a tiny double and return 0, which
      // no row expects.
      const auto data = valueType == 1 ? f64Bytes(c.value) : [&] {
        auto bytes = i64Bytes(77);  // time stamp
        const auto number = f64Bytes(c.value);
        bytes.insert(bytes.end(), number.begin(), number.end());
        return bytes;
      }();
      // The script refers to this round's data and type. That holds because the get returns only
      // after its answer, and the next round installs a new script before it sends anything.
      server_i.setScript(
          [&](FakeSessionServer& server, const FakeMessage& request) { answerGet(server, request, valueType, data); });
      std::int64_t result = -1;
      EXPECT_EQ(vqAPIGetValueI(conn_i, "/dev1/node", &result), c.result) << c.value;
      EXPECT_EQ(result, c.expected) << c.value;
    }
  }
}

TEST_F(SessionReplies, SetRepliesAreChecked) {
  const auto one = FakeSessionServer::countBody(1);
  const auto confirmInteger = FakeSessionServer::dataBody(2, 1, "/dev1/node", i64Bytes(1));
  struct Case {
    const char* what;
    Script script;
    VQResult_enum numeric;
    VQResult_enum bytes;  // of a 3-byte array
  };
  // A set is answered by a count (type 10) and a confirming integer. A numeric set does not look
  // at that integer, so even a body of one byte passes. A byte array compares it with the number
  // of bytes it wrote: 1 instead of 3 gives VQ_RESULT_INTERNAL, and a missing one
  // VQ_RESULT_COMMAND.
  const Case cases[] = {
      {"confirmed", answer({{10, one}, {15, confirmInteger}}), VQ_RESULT_SUCCESS, VQ_RESULT_INTERNAL},
      {"confirmed with the byte count", answer({{10, one}, {15, FakeSessionServer::dataBody(2, 1, "/x", i64Bytes(3))}}),
       VQ_RESULT_SUCCESS, VQ_RESULT_SUCCESS},
      {"no node", answer({{10, FakeSessionServer::countBody(0)}}), VQ_RESULT_NOT_FOUND, VQ_RESULT_NOT_FOUND},
      {"read-only", answer({{16, FakeSessionServer::errorBody(0x8013)}}), VQ_RESULT_READ_ONLY, VQ_RESULT_READ_ONLY},
      {"get reply to a set", answer({{6, one}}), VQ_RESULT_COMMAND, VQ_RESULT_COMMAND},
      {"confirmation of another kind", answer({{10, one}, {15, value(7, byteBlock("x"))}}), VQ_RESULT_CONNECTION,
       VQ_RESULT_CONNECTION},
      {"confirmation without its count", answer({{10, one}, {15, FakeSessionServer::dataBody(2, 1, "/x", {1})}}),
       VQ_RESULT_SUCCESS, VQ_RESULT_COMMAND},
  };
  const unsigned char bytes[3] = {'a', 'b', 'c'};
  for (const Case& c : cases) {
    server_i.setScript(c.script);
    EXPECT_EQ(vqAPISetValueD(conn_i, "/dev1/node", 1.5), c.numeric) << c.what;
    std::int64_t synchronous = 5;
    EXPECT_EQ(vqAPISyncSetValueI(conn_i, "/dev1/node", &synchronous), c.numeric) << c.what;
    // Where the set succeeds, the client reads the node back, but this script answers that get
    // with set replies too. The failed reading changes neither the result of the call nor the
    // caller's value.
    EXPECT_EQ(synchronous, 5);
    EXPECT_EQ(vqAPISetValueB(conn_i, "/dev1/node", bytes, 3), c.bytes) << c.what;
  }
  // What went out: the synchronous set as type 19 and, as it succeeded, the
  // get that reads the value back; the byte array with its length.
  const auto sent = server_i.server().received();
  // The first four requests all belong to the first row, the one where every step is sent. The
  // rows after it add more, so the size is only a lower bound.
  ASSERT_GE(sent.size(), 4u);
  EXPECT_EQ(sent[0].type, 8);
  EXPECT_EQ(sent[1].type, 19);
  EXPECT_EQ(sent[2].type, 4);
  EXPECT_EQ(sent[3].type, 9);
  EXPECT_EQ(sent[3].afterPath(), (std::vector<std::uint8_t>{3, 0, 0, 0, 'a', 'b', 'c'}));

  // A node read back hands the caller the value it holds.
  server_i.setScript([&](FakeSessionServer& server, const FakeMessage& request) {
    // The node accepts the 5 and reads back as 7, as one does that limits what is written to it.
    // The caller's variable has to end up with the 7.
    if (request.type == 4) {
      answerGet(server, request, 2, i64Bytes(7));
    } else {
      server.send(10, request.reference, one);
      server.send(15, request.reference, confirmInteger);
    }
  });
  std::int64_t limited = 5;
  EXPECT_EQ(vqAPISyncSetValueI(conn_i, "/dev1/node", &limited), VQ_RESULT_SUCCESS);
  EXPECT_EQ(limited, 7);
}

TEST_F(SessionReplies, ByteArraysAndListsAreCheckedAgainstTheirBodies) {
  const auto one = FakeSessionServer::countBody(1);
  std::vector<std::uint8_t> overlong = byteBlock("abc");
  overlong[0] = 200;  // announces more bytes than follow
  struct Case {
    const char* what;
    Script script;
    VQResult_enum result;
    std::uint32_t length;
  };
  const Case cases[] = {
      {"byte array", answer({{6, one}, {15, value(7, byteBlock("abc"))}}), VQ_RESULT_SUCCESS, 3},
      {"time-stamped byte array",
       answer({{6, one},
               {15, value(38,
                          [] {
                            // Value type 38 is an eight-byte time stamp, then the same block as
                            // type 7: four bytes of length and the data. The length handed out is
                            // 4, without the time stamp.
                            auto bytes = i64Bytes(9);
                            const auto block = byteBlock("abcd");
                            bytes.insert(bytes.end(), block.begin(), block.end());
                            return bytes;
                          }())}}),
       VQ_RESULT_SUCCESS, 4},
      {"length beyond the body", answer({{6, one}, {15, value(7, overlong)}}), VQ_RESULT_COMMAND, 0},
      {"a number", answer({{6, one}, {15, value(1, f64Bytes(1))}}), VQ_RESULT_TYPE_MISMATCH, 0},
  };
  for (const Case& c : cases) {
    server_i.setScript(c.script);
    unsigned char buffer[16] = {};
    std::uint32_t length = 0;
    // The size of the buffer goes in by value and the length found comes back through the pointer.
    // It reads 0 after a refusal.
    EXPECT_EQ(vqAPIGetValueB(conn_i, "/dev1/node", buffer, &length, sizeof buffer), c.result) << c.what;
    EXPECT_EQ(length, c.length) << c.what;
  }

  // A listing without a closing line feed keeps its last character.
  struct ListCase {
    std::string body;
    int size;
    VQResult_enum result;
    std::string text;
  };
  // The room needed is the whole body and a terminating zero, counted before the closing line feed
  // is dropped. "ABCDEFGHI" with its line feed therefore needs 11 bytes, although the text handed
  // out would fit in 10. An empty listing needs 1.
  const ListCase lists[] = {
      {"ABCDEFGHI\n", 11, VQ_RESULT_SUCCESS, "ABCDEFGHI"},
      {"ABCDEFGHI\n", 10, VQ_RESULT_LENGTH, ""},
      {"ABCDEFGHIJ", 11, VQ_RESULT_SUCCESS, "ABCDEFGHIJ"},
      {"ABCDEFGHIJ", 10, VQ_RESULT_LENGTH, ""},
      {"", 1, VQ_RESULT_SUCCESS, ""},
  };
  for (const ListCase& c : lists) {
    server_i.setScript(answer({{3, std::vector<std::uint8_t>(c.body.begin(), c.body.end())}}));
    // Filled with a visible character, so a missing terminator shows as trailing marks. After a
    // refusal the text must be empty, so the call has to write a zero at the start even then.
    std::string buffer(32, '#');
    EXPECT_EQ(vqAPIListNodes(conn_i, "/", &buffer[0], c.size, 0), c.result) << c.body;
    EXPECT_STREQ(buffer.c_str(), c.text.c_str()) << c.body;
  }
}

// The server may answer a request after the client gave up on it (its own
// wait for the device is longer): that late answer, error or value, arrives
// while the client waits for its next request and must not be taken for it.
TEST_F(SessionReplies, ALateAnswerToAnAbandonedRequestAnswersNoLaterOne) {
  // Shared between the script and the test: it keeps the reference of the unanswered set, so that
  // the script can answer it later.
  std::uint16_t abandoned = 0;
  server_i.setScript([&](FakeSessionServer& server, const FakeMessage& request) {
    if (request.type == 20) {  // synchronous set of a double: left unanswered for now
      abandoned = request.reference;
      return;
    }
    // Each later get first receives an error and a count for the abandoned request, then its own
    // answer. Only the reference tells them apart: a client that went by type or order would
    // report the error 0x800E here.
    server.send(16, abandoned, FakeSessionServer::errorBody(0x800E));
    server.send(10, abandoned, FakeSessionServer::countBody(1));
    answerGet(server, request, 1, f64Bytes(2.5));
  });
  double value = 1.0;
  EXPECT_EQ(vqAPISyncSetValueD(conn_i, "/dev1/node", &value), VQ_RESULT_TIMEOUT);
  double result = 0;
  EXPECT_EQ(vqAPIGetValueD(conn_i, "/dev1/other", &result), VQ_RESULT_SUCCESS);
  EXPECT_EQ(result, 2.5);
  // The script sends the stale pair again before this answer, so they have to be skipped on every
  // request and not just on the first after the timeout.
  EXPECT_EQ(vqAPIGetValueD(conn_i, "/dev1/other", &result), VQ_RESULT_SUCCESS) << "and the one after it";
}

// Reference 0 belongs to streamed data and must not be given to a request. Plain 16-bit counting
// would reach it after 65535, so the counter has to step over it.
TEST(SessionReferences, RunFromOneTo65535AndWrapToOne) {
  norvex::vqAPI_AsyncSocket::ConnectionState state;
  std::uint16_t last = 0;
  for (int i = 0; i < 65535; ++i) last = state.nextReference();
  EXPECT_EQ(last, 65535);
  EXPECT_EQ(state.nextReference(), 1);
}

}  // namespace
