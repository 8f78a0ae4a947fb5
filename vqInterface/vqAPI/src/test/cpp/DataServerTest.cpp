// The session backend against the real data server program (its pseudo-device
// nodes below /vq), at API levels 1, 4 and 5.

#include "ApiTestSupport.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

using namespace norvex::test;

namespace {

const VQAPIVersion_enum kLevels[] = {VQ_API_VERSION_1, VQ_API_VERSION_4, VQ_API_VERSION_5};

class DataServerTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { server_s = std::make_unique<DataServerProcess>(VQ_DATASERVER_PATH); }
  static void TearDownTestSuite() { server_s.reset(); }

  static std::uint16_t port() { return server_s->port(); }

  // Polls until an event of the path arrives (bounded); false when none did.
  static bool pollFor(VQConnectionProxy* conn, VQEvent* event, const std::string& path, int rounds = 30) {
    for (int i = 0; i < rounds; ++i) {
      if (vqAPIPollDataEx(conn, event, 100) != VQ_RESULT_SUCCESS) return false;
      if (event->valueType != VQ_VALUE_TYPE_NONE && path == event->path) return true;
    }
    return false;
  }

  // The last integer value of a /VQ/CONFIG/PORT event at either level.
  static std::int64_t lastInteger(const VQEvent& event) {
    if (event.valueType == VQ_VALUE_TYPE_INTEGER_DATA) return event.value.integerData[event.count - 1];
    return event.value.integerDataTS[event.count - 1].value;
  }

  // Subscribes watcher to the port node and changes it through writer until
  // the watcher sees a change (a subscription takes effect with the server's
  // next read of its nodes).
  static bool startStream(VQConnectionProxy* watcher, VQConnectionProxy* writer, VQEvent* event) {
    EXPECT_EQ(vqAPISubscribe(watcher, "/vq/config/port"), VQ_RESULT_SUCCESS);
    for (int attempt = 0; attempt < 10; ++attempt) {
      EXPECT_EQ(vqAPISetValueI(writer, "/vq/config/port", 20000 + attempt), VQ_RESULT_SUCCESS);
      if (pollFor(watcher, event, "/VQ/CONFIG/PORT", 5)) return true;
    }
    return false;
  }

  void TearDown() override {
    // Put the port node back for the other tests.
    ApiConnection conn;
    if (conn.connect(port()) == VQ_RESULT_SUCCESS) vqAPISetValueI(conn, "/vq/config/port", port());
  }

  static std::unique_ptr<DataServerProcess> server_s;
};

std::unique_ptr<DataServerProcess> DataServerTest::server_s;

TEST_F(DataServerTest, ConnectsAndGetsAtEachLevel) {
  for (VQAPIVersion_enum level : kLevels) {
    SCOPED_TRACE(level);
    ApiConnection conn;
    ASSERT_EQ(conn.connect(port(), level), VQ_RESULT_SUCCESS);
    VQAPIVersion_enum reported = VQ_API_VERSION_1;
    EXPECT_EQ(vqAPIGetConnectionAPILevel(conn, &reported), VQ_RESULT_SUCCESS);
    EXPECT_EQ(reported, level);
    // A connect on a live record is refused; the connection it holds goes on at its level.
    const VQAPIVersion_enum other = level == VQ_API_VERSION_1 ? VQ_API_VERSION_5 : VQ_API_VERSION_1;
    EXPECT_EQ(conn.connect(port(), other), VQ_RESULT_CONNECTION) << "a connected record cannot connect again";
    EXPECT_EQ(vqAPIGetConnectionAPILevel(conn, &reported), VQ_RESULT_SUCCESS);
    EXPECT_EQ(reported, level);

    double clockBase = 0;
    std::int64_t clockTicks = 0;
    std::int64_t revision = 0;
    double revisionAsDouble = 0;
    EXPECT_EQ(vqAPIGetValueD(conn, "/vq/clockbase", &clockBase), VQ_RESULT_SUCCESS);
    EXPECT_GT(clockBase, 0);
    EXPECT_EQ(vqAPIGetValueI(conn, "/vq/clockbase", &clockTicks), VQ_RESULT_SUCCESS);
    EXPECT_EQ(clockTicks, static_cast<std::int64_t>(clockBase));
    EXPECT_EQ(vqAPIGetValueI(conn, "/VQ/ABOUT/REVISION", &revision), VQ_RESULT_SUCCESS);
    EXPECT_EQ(revision, 28929);
    EXPECT_EQ(vqAPIGetValueD(conn, "/vq/about/revision", &revisionAsDouble), VQ_RESULT_SUCCESS);
    EXPECT_EQ(revisionAsDouble, 28929.0);

    // A byte array is no number; a number is no demodulator sample; nothing is not found.
    VQDemodSample sample{};
    EXPECT_EQ(vqAPIGetValueD(conn, "/vq/about/dataserver", &clockBase), VQ_RESULT_TYPE_MISMATCH);
    EXPECT_EQ(vqAPIGetDemodSample(conn, "/vq/clockbase", &sample), VQ_RESULT_NOT_FOUND);
    EXPECT_EQ(vqAPIGetValueD(conn, "/vq/nothing", &clockBase), VQ_RESULT_NOT_FOUND);

    // Disconnected, the record connects again.
    EXPECT_EQ(vqAPIDisconnect(conn), VQ_RESULT_SUCCESS);
    EXPECT_EQ(vqAPIGetValueD(conn, "/vq/clockbase", &clockBase), VQ_RESULT_CONNECTION);
    EXPECT_EQ(conn.connect(port(), level), VQ_RESULT_SUCCESS);
    EXPECT_EQ(vqAPIGetValueD(conn, "/vq/clockbase", &clockBase), VQ_RESULT_SUCCESS);
    // The record is destroyed while connected: that frees it too (a leak fails the sanitizer run).
  }
}

TEST_F(DataServerTest, ByteArraysNeedRoomForTheirLength) {
  ApiConnection conn;
  ASSERT_EQ(conn.connect(port()), VQ_RESULT_SUCCESS);
  const std::string expected = "vqDataServer";
  struct Case {
    std::uint32_t size;
    VQResult_enum result;
  };
  const Case cases[] = {{0, VQ_RESULT_LENGTH},
                        {12, VQ_RESULT_LENGTH},
                        {13, VQ_RESULT_LENGTH},
                        {14, VQ_RESULT_SUCCESS},
                        {64, VQ_RESULT_SUCCESS}};
  for (const Case& c : cases) {
    std::string buffer(64, '#');
    std::uint32_t length = 0;
    EXPECT_EQ(
        vqAPIGetValueB(conn, "/vq/about/dataserver", reinterpret_cast<unsigned char*>(&buffer[0]), &length, c.size),
        c.result)
        << c.size;
    EXPECT_EQ(length, expected.size()) << "the length the value needs, also when it did not fit";
    if (c.result == VQ_RESULT_SUCCESS) {
      EXPECT_EQ(buffer.substr(0, length), expected);
    }
  }
}

TEST_F(DataServerTest, SetsInEveryModeAndTheirErrors) {
  ApiConnection conn;
  ASSERT_EQ(conn.connect(port(), VQ_API_VERSION_4), VQ_RESULT_SUCCESS);
  const char* path = "/vq/config/port";
  std::int64_t value = 0;

  EXPECT_EQ(vqAPISetValueI(conn, path, 8101), VQ_RESULT_SUCCESS);
  EXPECT_EQ(vqAPIGetValueI(conn, path, &value), VQ_RESULT_SUCCESS);
  EXPECT_EQ(value, 8101);

  double syncValue = 8102.0;
  EXPECT_EQ(vqAPISyncSetValueD(conn, path, &syncValue), VQ_RESULT_SUCCESS);
  EXPECT_EQ(syncValue, 8102.0) << "the caller's value stays as it was";
  EXPECT_EQ(vqAPIGetValueI(conn, path, &value), VQ_RESULT_SUCCESS);
  EXPECT_EQ(value, 8102);

  const std::string text = "8103";
  EXPECT_EQ(vqAPISetValueB(conn, path, reinterpret_cast<const unsigned char*>(text.data()),
                           static_cast<std::uint32_t>(text.size())),
            VQ_RESULT_SUCCESS);
  EXPECT_EQ(vqAPIGetValueI(conn, path, &value), VQ_RESULT_SUCCESS);
  EXPECT_EQ(value, 8103);

  // Asynchronous: the reply is not awaited; the next request's wait passes over it.
  EXPECT_EQ(vqAPIAsyncSetIntegerData(conn, path, 8104), VQ_RESULT_SUCCESS);
  EXPECT_EQ(vqAPISync(conn), VQ_RESULT_SUCCESS);
  EXPECT_EQ(vqAPIGetValueI(conn, path, &value), VQ_RESULT_SUCCESS);
  EXPECT_EQ(value, 8104);

  EXPECT_EQ(vqAPISetValueD(conn, "/vq/about/revision", 1.0), VQ_RESULT_READ_ONLY);
  EXPECT_EQ(vqAPISetValueI(conn, "/dev9999/demods/0/rate", 5), VQ_RESULT_NOT_FOUND);
  const std::string notANumber = "80x5";
  EXPECT_EQ(vqAPISetValueB(conn, path, reinterpret_cast<const unsigned char*>(notANumber.data()), 4),
            VQ_RESULT_COMMAND);
  EXPECT_EQ(vqAPISetValueD(conn, nullptr, 1.0), VQ_RESULT_LENGTH);
  const std::string longPath(70000, 'a');
  EXPECT_EQ(vqAPISetValueD(conn, longPath.c_str(), 1.0), VQ_RESULT_LENGTH);
  // After every refusal the connection still serves.
  EXPECT_EQ(vqAPIGetValueI(conn, path, &value), VQ_RESULT_SUCCESS);
}

TEST_F(DataServerTest, ListsNodesIntoTheCallersBuffer) {
  ApiConnection conn;
  ASSERT_EQ(conn.connect(port()), VQ_RESULT_SUCCESS);
  const std::string expected = "CONFIG\nABOUT\nCLOCKBASE\nDEVICES";
  // The server sends the text and a zero byte.
  const int needed = static_cast<int>(expected.size()) + 2;
  struct Case {
    int size;
    VQResult_enum result;
    const char* text;  // null: the buffer is not touched
  };
  const Case cases[] = {{0, VQ_RESULT_LENGTH, nullptr},
                        {-1, VQ_RESULT_LENGTH, nullptr},
                        {needed - 1, VQ_RESULT_LENGTH, ""},
                        {needed, VQ_RESULT_SUCCESS, expected.c_str()},
                        {4096, VQ_RESULT_SUCCESS, expected.c_str()}};
  for (const Case& c : cases) {
    std::string buffer(4096, '#');
    EXPECT_EQ(vqAPIListNodes(conn, "/vq", &buffer[0], c.size, 0), c.result) << c.size;
    if (c.text == nullptr) {
      EXPECT_EQ(buffer, std::string(4096, '#')) << c.size;
    } else {
      EXPECT_STREQ(buffer.c_str(), c.text) << c.size;
    }
  }
  std::string buffer(4096, '\0');
  EXPECT_EQ(vqAPIListNodes(conn, "/vq/config", &buffer[0], 4096, 8), VQ_RESULT_SUCCESS);
  EXPECT_STREQ(buffer.c_str(), "PORT\nOPEN");
  EXPECT_EQ(vqAPIListNodes(conn, "/vq/[", &buffer[0], 4096, 0), VQ_RESULT_COMMAND);
}

TEST_F(DataServerTest, SubscribedChangesArriveAsEventsAtEachLevel) {
  for (VQAPIVersion_enum level : kLevels) {
    SCOPED_TRACE(level);
    ApiConnection watcher;
    ApiConnection writer;
    ApiEvent event = allocateEvent();
    ASSERT_EQ(watcher.connect(port(), level), VQ_RESULT_SUCCESS);
    ASSERT_EQ(writer.connect(port(), level), VQ_RESULT_SUCCESS);
    ASSERT_TRUE(startStream(watcher, writer, event.get()));

    EXPECT_EQ(vqAPISetValueI(writer, "/vq/config/port", 30000 + level), VQ_RESULT_SUCCESS);
    ASSERT_TRUE(pollFor(watcher, event.get(), "/VQ/CONFIG/PORT"));
    EXPECT_EQ(event->valueType, level == VQ_API_VERSION_1 ? VQ_VALUE_TYPE_INTEGER_DATA : VQ_VALUE_TYPE_INTEGER_DATA_TS);
    EXPECT_EQ(lastInteger(*event), 30000 + level);
    EXPECT_EQ(event->value.untyped, reinterpret_cast<std::uint8_t*>(event.get()) + sizeof(VQEvent));

    // Unsubscribed and synchronised, the watcher hears nothing more.
    EXPECT_EQ(vqAPIUnSubscribe(watcher, "/vq/config/port"), VQ_RESULT_SUCCESS);
    EXPECT_EQ(vqAPISync(watcher), VQ_RESULT_SUCCESS);
    EXPECT_EQ(vqAPISetValueI(writer, "/vq/config/port", 31000), VQ_RESULT_SUCCESS);
    EXPECT_EQ(vqAPISync(writer), VQ_RESULT_SUCCESS);
    EXPECT_EQ(vqAPIPollDataEx(watcher, event.get(), 300), VQ_RESULT_SUCCESS);
    EXPECT_EQ(event->valueType, VQ_VALUE_TYPE_NONE);
  }
}

TEST_F(DataServerTest, SyncDropsDataReceivedBeforeIt) {
  ApiConnection watcher;
  ApiConnection writer;
  ApiEvent event = allocateEvent();
  ASSERT_EQ(watcher.connect(port()), VQ_RESULT_SUCCESS);
  ASSERT_EQ(writer.connect(port()), VQ_RESULT_SUCCESS);
  ASSERT_TRUE(startStream(watcher, writer, event.get()));

  EXPECT_EQ(vqAPISetValueI(writer, "/vq/config/port", 40001), VQ_RESULT_SUCCESS);
  EXPECT_EQ(vqAPISync(writer), VQ_RESULT_SUCCESS);
  // Time for the watcher's session to push the change before the sync request.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(vqAPISync(watcher), VQ_RESULT_SUCCESS);
  EXPECT_EQ(vqAPISetValueI(writer, "/vq/config/port", 40002), VQ_RESULT_SUCCESS);
  ASSERT_TRUE(pollFor(watcher, event.get(), "/VQ/CONFIG/PORT"));
  EXPECT_EQ(lastInteger(*event), 40002) << "the change before the sync was returned";
  EXPECT_EQ(vqAPIEchoDevice(watcher, "dev1234"), VQ_RESULT_SUCCESS) << "with the data server an echo is a sync";
}

TEST_F(DataServerTest, AsynchronousRequestsAnswerThroughPoll) {
  ApiConnection conn;
  ApiEvent event = allocateEvent();
  ASSERT_EQ(conn.connect(port()), VQ_RESULT_SUCCESS);

  EXPECT_EQ(vqAPIAsyncSubscribe(conn, "/vq/config", 7), VQ_RESULT_SUCCESS);
  ASSERT_TRUE(pollFor(conn, event.get(), "/SESSION/ASYNCREPLY"));
  ASSERT_EQ(event->valueType, VQ_VALUE_TYPE_ASYNC_REPLY);
  EXPECT_EQ(event->value.asyncReply[0].tag, 7u);
  EXPECT_EQ(event->value.asyncReply[0].command, 4);
  EXPECT_EQ(event->value.asyncReply[0].resultCode, 0);
  EXPECT_EQ(vqAPIAsyncUnSubscribe(conn, "/vq/config", 8), VQ_RESULT_SUCCESS);
  ASSERT_TRUE(pollFor(conn, event.get(), "/SESSION/ASYNCREPLY"));
  EXPECT_EQ(event->value.asyncReply[0].tag, 8u);

  EXPECT_EQ(vqAPIGetValueAsPollData(conn, "/vq/about/revision"), VQ_RESULT_SUCCESS);
  ASSERT_TRUE(pollFor(conn, event.get(), "/VQ/ABOUT/REVISION"));
  EXPECT_EQ(event->value.integerDataTS[event->count - 1].value, 28929);
  EXPECT_EQ(vqAPIGetValueAsPollData(conn, "/vq/nothing"), VQ_RESULT_NOT_FOUND);

  EXPECT_EQ(vqAPIAsyncGetValueAsPollData(conn, "/vq/about/revision", 12), VQ_RESULT_SUCCESS);
  ASSERT_TRUE(pollFor(conn, event.get(), "/VQ/ABOUT/REVISION"));
  ASSERT_TRUE(pollFor(conn, event.get(), "/SESSION/ASYNCREPLY"));
  EXPECT_EQ(event->value.asyncReply[0].tag, 12u);
  EXPECT_EQ(event->value.asyncReply[0].command, 6);
}

TEST_F(DataServerTest, DeviceCommandsCarryTheServersCodes) {
  ApiConnection conn;
  ASSERT_EQ(conn.connect(port()), VQ_RESULT_SUCCESS);
  EXPECT_EQ(vqAPIConnectDevice(conn, "dev9999", "1GbE", nullptr), VQ_RESULT_DEVICE_NOT_VISIBLE);
  EXPECT_EQ(vqAPIDisconnectDevice(conn, "dev9999"), VQ_RESULT_DEVICE_NOT_VISIBLE);
  EXPECT_EQ(vqAPIConnectDevice(conn, nullptr, "1GbE", ""), VQ_RESULT_LENGTH);
  EXPECT_EQ(vqAPIUpdateDevices(conn), VQ_RESULT_SUCCESS);
  char* text = nullptr;
  vqAPIGetError(VQ_RESULT_DEVICE_NOT_VISIBLE, &text, nullptr);
  EXPECT_STREQ(text, "Device is not visible to the server");
}

}  // namespace
