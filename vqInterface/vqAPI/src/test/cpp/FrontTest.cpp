// The export front without a server: records, tags, the implementation
// list, result texts, revision, time stamps and event blocks.

#include "ApiTestSupport.hpp"
#include "ConnectionRecord.hpp"
#include "LogRecorder.hpp"
#include "ResultCodes.hpp"
#include "SessionBackend.hpp"
#include "VQAPIExceptions.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>

using namespace norvex::test;

namespace {

TEST(Front, RecordLifeCycleWithoutServer) {
  EXPECT_EQ(vqAPIInit(nullptr), VQ_RESULT_ALLOCATION_FAILED);
  EXPECT_EQ(vqAPIDestroy(nullptr), VQ_RESULT_ALLOCATION_FAILED);

  ApiConnection conn;
  double value = 0;
  VQAPIVersion_enum level = VQ_API_VERSION_1;
  // Not connected: every operation refuses without touching anything.
  EXPECT_EQ(vqAPIGetValueD(conn, "/vq/clockbase", &value), VQ_RESULT_CONNECTION);
  EXPECT_EQ(vqAPISync(conn), VQ_RESULT_CONNECTION);
  EXPECT_EQ(vqAPIGetConnectionAPILevel(conn, &level), VQ_RESULT_CONNECTION);
  EXPECT_EQ(vqAPIDisconnect(conn), VQ_RESULT_CONNECTION);
  EXPECT_EQ(vqAPIGetValueD(nullptr, "/vq/clockbase", &value), VQ_RESULT_CONNECTION);

  // Unknown implementation names leave the record initialised and reusable.
  for (const char* name : {"vqapi_asyncsocket", "vqAPI_AsyncSocket ", ""}) {
    EXPECT_EQ(vqAPIConnectEx(conn, "127.0.0.1", 1, VQ_API_VERSION_5, name), VQ_RESULT_CONNECTION) << name;
  }
  // Refused levels fail before any connection is opened (nothing listens on port 1).
  for (int refused : {0, 2, 3, 6}) {
    EXPECT_EQ(vqAPIConnectEx(conn, "127.0.0.1", 1, static_cast<VQAPIVersion_enum>(refused), nullptr),
              VQ_RESULT_CONNECTION);
    EXPECT_EQ(vqAPIConnectEx(conn, "127.0.0.1", 1, static_cast<VQAPIVersion_enum>(refused), "vqAPI_vqServer1"),
              VQ_RESULT_CONNECTION);
  }
  // A refused connection: each backend reports in its own terms, the record stays usable.
  EXPECT_EQ(conn.connect(norvex::test::freeLoopbackPort()), VQ_RESULT_CONNECTION);
  EXPECT_EQ(conn.connect(norvex::test::freeLoopbackPort(), VQ_API_VERSION_1, "vqAPI_vqServer1"),
            VQ_RESULT_SOCKET_CONNECT_FAILED);
  EXPECT_EQ(vqAPISync(conn), VQ_RESULT_CONNECTION);
}

TEST(Front, WrapperTurnsEveryFailureIntoItsCode) {
  using namespace norvex;
  using namespace norvex::vqAPI_AsyncSocket;
  struct Case {
    const char* what;
    std::function<void()> fail;
    int code;
  };
  const Case cases[] = {
      {"nothing failed", [] {}, 0},
      {"not found", [] { VQ_THROW(VQNotFoundException()); }, 0x4003},
      {"no async", [] { VQ_THROW(VQNoAsyncException()); }, 0x4004},
      {"time-out", [] { VQ_THROW(VQTimeoutException()); }, 0x800D},
      {"internal", [] { VQ_THROW(VQInternalException("VQInternalException")); }, 0x800F},
      {"out of range", [] { VQ_THROW(VQOutOfRangeException()); }, 0x800F},
      {"overflow", [] { VQ_THROW(VQOverflowException()); }, 0x4002},
      {"underrun", [] { VQ_THROW(VQUnderrunException()); }, 0x4001},
      {"connection", [] { VQ_THROW(VQConnectionException()); }, 0x800C},
      {"socket", [] { VQ_THROW(VQSocketException()); }, 0x800C},
      {"length", [] { VQ_THROW(VQLengthException()); }, 0x8010},
      {"command", [] { VQ_THROW(VQCommandException()); }, 0x800E},
      {"server code", [] { VQ_THROW(VQServerException(0x9000)); }, 0x9000},
      {"server code 0", [] { VQ_THROW(VQServerException(0)); }, 0x800E},
      {"type mismatch", [] { VQ_THROW(VQTypeMismatchException()); }, 0x801A},
      {"transport time-out", [] { VQ_THROW(VQIOTimeoutException()); }, 0x800C},
      {"read-only from elsewhere", [] { VQ_THROW(VQReadOnlyException()); }, 0x800C},
      {"out of memory", [] { throw std::bad_alloc(); }, 0x8002},
      {"standard exception", [] { throw std::runtime_error("resolve"); }, 0x800C},
  };
  VQConnectionProxy* conn = nullptr;
  ASSERT_EQ(::vqAPIInit(&conn), VQ_RESULT_SUCCESS);
  ASSERT_EQ(vqAPI_AsyncSocket::vqAPIInit(conn), VQ_RESULT_SUCCESS);
  for (const Case& c : cases) {
    EXPECT_EQ(vqExceptionWrapper(conn, [&](ConnectionState&) { c.fail(); }), c.code) << c.what;
  }
  EXPECT_EQ(vqExceptionWrapper(conn, Operation()), VQ_RESULT_CONNECTION) << "an empty operation";
  {
    test::LogRecorder log;
    EXPECT_EQ(vqExceptionWrapper(conn, [](ConnectionState&) { throw 42; }), VQ_RESULT_ERROR);
    EXPECT_EQ(log.startingWith(logging::error, "Caught unknown exception in vqAPI:\n").size(), 1u);
  }
  EXPECT_EQ(vqExceptionWrapper(nullptr, [](ConnectionState&) {}), VQ_RESULT_CONNECTION);
  EXPECT_EQ(::vqAPIDestroy(conn), VQ_RESULT_SUCCESS);
}

TEST(Front, ListImplementations) {
  struct Case {
    std::uint32_t size;
    VQResult_enum result;
    std::string written;  // what the buffer holds afterwards
  };
  const Case cases[] = {
      {16, VQ_RESULT_LENGTH, ""},
      {20, VQ_RESULT_LENGTH, "vqAPI_vqServer1\n"},
      {33, VQ_RESULT_LENGTH, "vqAPI_vqServer1\n"},
      {34, VQ_RESULT_SUCCESS, std::string("vqAPI_vqServer1\nvqAPI_AsyncSocket") + '\0'},
  };
  for (const Case& c : cases) {
    std::string buffer(64, '#');
    EXPECT_EQ(vqAPIListImplementations(&buffer[0], c.size), c.result) << c.size;
    EXPECT_EQ(buffer.substr(0, c.written.size()), c.written) << c.size;
    EXPECT_EQ(buffer[c.written.size()], '#') << "wrote beyond the text at size " << c.size;
  }
  EXPECT_EQ(vqAPIListImplementations(nullptr, 64), VQ_RESULT_LENGTH);
}

TEST(Front, ErrorTexts) {
  struct Case {
    int code;
    const char* text;
    int base;
  };
  const Case cases[] = {
      {0x0000, "Success (no error)", 0},
      {0x4000, "Warning (general)", 0x4000},
      {0x4004, "Async command executed in sync mode (will be no async reply)", 0x4000},
      {0x8000, "Error (general)", 0x8000},
      {0x800C, "Connection invalid", 0x8000},
      {0x8013, "Attempt to set a read-only node", 0x8000},
      {0x801A, "Data type mismatch. Trying to get data from a poll event with wrong target data type.", 0x8000},
      {0x4005, "Unknown Error Code", 0x8000},
      {0x801B, "Unknown Error Code", 0x8000},
      {0x7FFF, "Unknown Error Code", 0x8000},
      {1, "Unknown Error Code", 0x8000},
      {-1, "Unknown Error Code", 0x8000},
  };
  for (const Case& c : cases) {
    char* text = nullptr;
    int base = -5;
    EXPECT_EQ(vqAPIGetError(static_cast<VQResult_enum>(c.code), &text, &base), VQ_RESULT_SUCCESS);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, c.text) << c.code;
    EXPECT_EQ(base, c.base) << c.code;
  }
  EXPECT_EQ(vqAPIGetError(VQ_RESULT_TIMEOUT, nullptr, nullptr), VQ_RESULT_SUCCESS);
  // Every code of the table has its own text.
  for (std::uint32_t code = 0x8000; code <= 0x801A; ++code) {
    EXPECT_STRNE(norvex::vqAPI::errorText(code), "Unknown Error Code") << code;
  }
  EXPECT_EQ(std::string(norvex::vqAPI::errorText(0x801A)).size(), 85u);
}

TEST(Front, RevisionAndTimeStamps) {
  std::uint32_t revision = 0;
  EXPECT_EQ(vqAPIGetRevision(&revision), VQ_RESULT_SUCCESS);
  EXPECT_EQ(revision, 28929u);
  EXPECT_EQ(vqAPISecondsTimeStamp(210000000u), 1.0);
  EXPECT_EQ(vqAPISecondsTimeStamp(0), 0.0);
  // Read as unsigned: the largest time stamp is about 8.78e10 s, never negative.
  EXPECT_NEAR(vqAPISecondsTimeStamp(UINT64_MAX), 8.784e10, 1e8);
}

TEST(Front, EventBlockLayout) {
  static_assert(sizeof(VQDemodSample) == 64, "demodulator record");
  static_assert(sizeof(VQAuxInSample) == 24 && sizeof(VQDIOSample) == 16, "aux and DIO records");
  static_assert(sizeof(VQTreeChange) == 36 && sizeof(VQTimedTreeChange) == 48, "tree change records");
  static_assert(sizeof(VQAsyncReply) == 24 && sizeof(VQPwaWaveRecord) == 48 && sizeof(VQPwaBin) == 32, "records");
  static_assert(offsetof(VQTimedByteBlock, bytes) == 12 && offsetof(VQByteBlock, bytes) == 4, "byte blocks");
  static_assert(offsetof(VQScopeWaveV1, data) == 24, "level-1 scope samples");
  static_assert(offsetof(VQScopeWave, data) == 88 && offsetof(VQScopeWave, totalSamples) == 72, "level-4 scope");
  static_assert(offsetof(VQScopeWaveEx, channelOffset) == 88 && offsetof(VQScopeWaveEx, data) == 376, "level 5");
  static_assert(offsetof(VQEvent, path) == 8 && offsetof(VQEvent, value) == 264, "event head");
  static_assert(sizeof(VQEvent) == 272, "event head of a 64-bit build");

  ApiEvent event = allocateEvent();
  ASSERT_NE(event, nullptr);
  // The whole 4 MiB behind the head belongs to the block (ASan checks the bounds).
  auto* data = reinterpret_cast<std::uint8_t*>(event.get()) + sizeof(VQEvent);
  data[0] = 1;
  data[VQ_EVENT_DATA_SIZE - 1] = 2;
  EXPECT_EQ(sizeof(VQEvent) + VQ_EVENT_DATA_SIZE, 4194576u);
  vqAPIDeallocateEventEx(nullptr);
}

}  // namespace
