// The poll that gives an event's first value as plain numbers, against a
// scripted data server on loopback; the error texts and levels; the
// connection and buffer set-up.

#include "FakeSessionServer.hpp"
#include "LVTestSupport.hpp"
#include "LittleEndian.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace norvex;
using namespace norvex::test;

namespace {

// Tests the poll, the error texts and the set-up through the exported functions alone. PollOutputs
// holds every output of one poll, prefilled with marker values, so a test can tell a written
// output from an untouched one. The LVPoll fixture connects a real connection to a scripted
// server: a test queues an event with send, polls it and compares the outputs. The error text and
// set-up tests need no server and use plain TEST.
struct PollOutputs {
  // Eight bytes longer than the path field, so that a write past the expected end lands on a
  // marker and shows.
  char path[VQ_EVENT_PATH_SIZE + 8];
  std::uint32_t valueType = 999;
  std::uint32_t count = 999;
  std::uint32_t headerSize = 999;
  std::int32_t intValue = -999;
  double doubleValue = -999.0;
  std::uint64_t timeStamp = 999;

  PollOutputs() { std::memset(path, '#', sizeof path); }
  std::int32_t poll(VQConnectionProxy* conn, VQEvent* event, std::uint32_t timeoutMs = 2000) {
    return vqAPILVPollData(conn, event, timeoutMs, path, &valueType, &count, &headerSize, &intValue, &doubleValue,
                           &timeStamp);
  }
};

// Each test gets a fresh server, connection and event buffer. The ASSERTs in SetUp keep a test
// from running on a connection that failed.
class LVPoll : public LVTest {
protected:
  void SetUp() override {
    LVTest::SetUp();
    ASSERT_EQ(vqLvInit(&conn_i, &event_i), 0);
    ASSERT_EQ(vqAPIConnectEx(conn_i, "127.0.0.1", server_i.port(), VQ_API_VERSION_5, nullptr), VQ_RESULT_SUCCESS);
  }
  void TearDown() override {
    vqAPIDestroy(conn_i);
    vqLvDestroy(&event_i);
    LVTest::TearDown();
  }

  FakeSessionServer server_i;
  VQConnectionProxy* conn_i = nullptr;
  VQEvent* event_i = nullptr;
};

// Lays out a time-stamped item as it travels: eight bytes of time stamp, then the value's bytes
// directly behind.
std::vector<std::uint8_t> timed(std::uint64_t timeStamp, std::vector<std::uint8_t> value) {
  std::vector<std::uint8_t> bytes;
  le::putU64(bytes, timeStamp);
  bytes.insert(bytes.end(), value.begin(), value.end());
  return bytes;
}

std::vector<std::uint8_t> f64(double value) {
  std::vector<std::uint8_t> bytes;
  le::putF64(bytes, value);
  return bytes;
}

std::vector<std::uint8_t> i64(std::int64_t value) {
  std::vector<std::uint8_t> bytes;
  le::putI64(bytes, value);
  return bytes;
}

TEST_F(LVPoll, GivesTheFirstValueOfEachValueTypeAsPlainNumbers) {
  // Must equal the markers in PollOutputs, since they stand for outputs the poll leaves alone.
  constexpr std::int32_t kUntouchedInt = -999;
  constexpr double kUntouchedDouble = -999.0;
  const std::vector<std::uint8_t> bytes = timed(99, {3, 0, 0, 0, 'a', 'b', 'c'});  // length 3, "abc"
  // Two different values, so that taking the last instead of the first would show as 8.5 and 8.
  std::vector<std::uint8_t> twoDoubles = f64(5.5);
  twoDoubles.insert(twoDoubles.end(), {0, 0, 0, 0, 0, 0, 0x21, 0x40});  // 8.5
  struct Case {
    const char* what;
    std::uint16_t valueType;
    std::uint32_t count;
    std::vector<std::uint8_t> value;
    std::int32_t intValue;
    double doubleValue;
    std::uint64_t timeStamp;
  };
  // The integer rows tell low bits from clamping: 0x100000005 is 4294967301 and gives 5, and the
  // largest 64-bit integer gives -1. As a double that integer rounds to 2^63, as does the expected
  // literal, so the exact comparison holds. The double row with 1e12 is clamped instead.
  const Case cases[] = {
      {"double", 1, 1, f64(2.75), 2, 2.75, 0},
      {"negative double, toward zero", 1, 1, f64(-2.75), -2, -2.75, 0},
      {"double beyond 32 bits", 1, 1, f64(1e12), std::numeric_limits<std::int32_t>::max(), 1e12, 0},
      {"two doubles, the first", 1, 2, twoDoubles, 5, 5.5, 0},
      {"integer, low 32 bits", 2, 1, i64(0x100000005LL), 5, 4294967301.0, 0},
      {"negative integer", 2, 1, i64(-3), -3, -3.0, 0},
      {"time-stamped double", 32, 1, timed(77, f64(-7.9)), -7, -7.9, 77},
      {"time-stamped integer", 33, 1, timed(88, i64(0x7FFFFFFFFFFFFFFFLL)), -1, 9223372036854775807.0, 88},
      {"time-stamped bytes", 38, 1, bytes, kUntouchedInt, kUntouchedDouble, 99},
      {"demodulator samples", 3, 2, demodSamples(2), kUntouchedInt, kUntouchedDouble, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server_i.send(15, 0, FakeSessionServer::dataBody(c.valueType, c.count, "/dev0/some/node", c.value));
    // New markers for each case, so a number from the previous case cannot pass for an untouched
    // output.
    PollOutputs out;
    ASSERT_EQ(out.poll(conn_i, event_i), 0);
    EXPECT_EQ(out.valueType, c.valueType);
    EXPECT_EQ(out.count, c.count);
    EXPECT_EQ(out.headerSize, 272u);
    EXPECT_EQ(out.intValue, c.intValue);
    EXPECT_EQ(out.doubleValue, c.doubleValue);
    EXPECT_EQ(out.timeStamp, c.timeStamp);
    EXPECT_STREQ(out.path, "/dev0/some/node");
  }
}

TEST_F(LVPoll, CopiesTheLongestPathTerminatedAndNothingBeyond) {
  // With its terminator this path exactly fills the path field, so the byte at index
  // VQ_EVENT_PATH_SIZE has to keep its marker.
  const std::string path(VQ_EVENT_PATH_SIZE - 1, 'p');
  server_i.send(15, 0, FakeSessionServer::dataBody(1, 1, path, f64(1.0)));
  PollOutputs out;
  ASSERT_EQ(out.poll(conn_i, event_i), 0);
  EXPECT_EQ(std::string(out.path), path);
  EXPECT_EQ(out.path[VQ_EVENT_PATH_SIZE], '#');
}

TEST_F(LVPoll, NothingPolledGivesValueTypeNoneAndCountZero) {
  PollOutputs out;
  // The server has sent nothing and the timeout is 0; an empty poll counts as success, not as an
  // error. The time stamp still becomes 0 because it is cleared before the value type is looked
  // at.
  ASSERT_EQ(out.poll(conn_i, event_i, 0), 0);
  EXPECT_EQ(out.valueType, 0u);
  EXPECT_EQ(out.count, 0u);
  EXPECT_EQ(out.timeStamp, 0u);
  EXPECT_EQ(out.intValue, -999) << "no value, no number";
}

TEST_F(LVPoll, AFailedPollGivesItsCodeAndCountZero) {
  // A connection of its own that is never connected, so the poll fails without disturbing the
  // fixture's.
  VQConnectionProxy* unconnected = nullptr;
  VQEvent* event = nullptr;
  ASSERT_EQ(vqLvInit(&unconnected, &event), 0);
  PollOutputs out;
  EXPECT_EQ(out.poll(unconnected, event), VQ_RESULT_CONNECTION);
  EXPECT_EQ(out.count, 0u);
  EXPECT_EQ(out.valueType, 999u) << "nothing else is written";
  out.count = 5;
  // Null arguments are refused by the function itself, before it polls.
  EXPECT_EQ(out.poll(nullptr, event), VQ_RESULT_ERROR);
  EXPECT_EQ(out.poll(unconnected, nullptr), VQ_RESULT_ERROR);
  vqAPIDestroy(unconnected);
  vqLvDestroy(&event);
}

TEST(LVErrorText, GivesTheCApiTextAndItsLevel) {
  struct Case {
    std::int32_t code;
    std::int32_t level;
    const char* text;
  };
  // The codes of the LabVIEW layer are not in the C API's table, so they get the unknown text and
  // level 2, like 0x801B and -1.
  const Case cases[] = {
      {0, 0, "Success (no error)"},
      {0x4000, 1, "Warning (general)"},
      {0x4004, 1, "Async command executed in sync mode (will be no async reply)"},
      {0x8000, 2, "Error (general)"},
      {0x8002, 2, "Memory allocation failed"},
      {0x801A, 2, "Data type mismatch. Trying to get data from a poll event with wrong target data type."},
      {VQLV_RESULT_NULL_EVENT, 2, "Unknown Error Code"},
      {VQLV_RESULT_NO_DEMOD_INDEX, 2, "Unknown Error Code"},
      {VQLV_RESULT_PWA_FLAG, 2, "Unknown Error Code"},
      {VQLV_RESULT_PWA_NO_WAVE, 2, "Unknown Error Code"},
      {0x801B, 2, "Unknown Error Code"},
      {-1, 2, "Unknown Error Code"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // Four marker bytes behind the 256 the function may use; the first is checked after each call.
    char text[256 + 4];
    std::memset(text, '#', sizeof text);
    std::int32_t level = -1;
    // The lookup itself succeeds even for an unknown code; only the text and the level tell.
    EXPECT_EQ(vqAPILVGetError(c.code, text, &level), 0);
    EXPECT_EQ(level, c.level);
    EXPECT_STREQ(text, c.text);
    EXPECT_EQ(text[256], '#');
  }
}

// Walks through the life of the pair: set-up, use of the whole buffer, release, repeated release,
// and then the refused arguments.
TEST(LVConnectionSetUp, InitGivesAConnectionAndAnEventBufferThatDestroyReleases) {
  VQConnectionProxy* conn = nullptr;
  VQEvent* event = nullptr;
  ASSERT_EQ(vqLvInit(&conn, &event), 0);
  ASSERT_NE(conn, nullptr);
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(event->value.untyped, reinterpret_cast<std::uint8_t*>(event) + 272) << "the data area follows the head";
  // The whole 4 MiB are the buffer's.
  std::memset(event->value.untyped, 0x5A, VQ_EVENT_DATA_SIZE);
  EXPECT_EQ(vqAPISync(conn), VQ_RESULT_CONNECTION) << "a connection record, not yet connected";
  EXPECT_EQ(vqLvDestroy(&event), 0);
  EXPECT_EQ(event, nullptr);
  // The pointer is null by now, so this second call must be harmless, as must the null address
  // below.
  EXPECT_EQ(vqLvDestroy(&event), 0);
  EXPECT_EQ(vqLvDestroy(nullptr), 0);
  EXPECT_EQ(vqAPIDestroy(conn), VQ_RESULT_SUCCESS);

  // event is still null from the release above and must stay so, since a failed vqAPIInit returns
  // before the buffer is allocated.
  EXPECT_EQ(vqLvInit(nullptr, &event), VQ_RESULT_ALLOCATION_FAILED) << "vqAPIInit's code";
  EXPECT_EQ(event, nullptr);
  // conn still holds the released pointer here; the call is refused before it is used or replaced,
  // so there is nothing to release afterwards.
  EXPECT_EQ(vqLvInit(&conn, nullptr), VQ_RESULT_ERROR);
}

}  // namespace
