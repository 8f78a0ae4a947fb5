// The session backend's handshake against fake servers of both generations:
// the switch line per level and banner, and a server that never says hello.

#include "ApiTestSupport.hpp"
#include "ScriptedServer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

using namespace norvex::test;

namespace {

TEST(SessionHandshake, SwitchLinePerBannerAndLevel) {
  struct Case {
    const char* banner;
    VQAPIVersion_enum level;
    VQResult_enum result;
    const char* line;  // null: no line may be sent
  };
  const Case cases[] = {
      {FakeSessionServer::kDataServerBanner, VQ_API_VERSION_1, VQ_RESULT_SUCCESS, "proto bin r28929"},
      {FakeSessionServer::kDataServerBanner, VQ_API_VERSION_4, VQ_RESULT_SUCCESS, "proto bin v4 r28929"},
      {FakeSessionServer::kDataServerBanner, VQ_API_VERSION_5, VQ_RESULT_SUCCESS, "proto bin v4 r28929"},
      {FakeSessionServer::kOlderServerBanner, VQ_API_VERSION_1, VQ_RESULT_SUCCESS, "proto bin"},
      {FakeSessionServer::kOlderServerBanner, VQ_API_VERSION_4, VQ_RESULT_CONNECTION, nullptr},
      {FakeSessionServer::kOlderServerBanner, VQ_API_VERSION_5, VQ_RESULT_CONNECTION, nullptr},
      // Fewer than eight characters: the data server's.
      {"vqServ\r\n", VQ_API_VERSION_1, VQ_RESULT_SUCCESS, "proto bin r28929"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.banner) + " level " + std::to_string(c.level));
    FakeSessionServer::Options options;
    options.banner = c.banner;
    FakeSessionServer server(options, {});
    ApiConnection conn;
    EXPECT_EQ(conn.connect(server.port(), c.level), c.result);
    if (c.line != nullptr) {
      ASSERT_EQ(server.clientLines().size(), 1u);
      EXPECT_EQ(server.clientLines()[0], c.line);
      VQAPIVersion_enum level = VQ_API_VERSION_1;
      EXPECT_EQ(vqAPIGetConnectionAPILevel(conn, &level), VQ_RESULT_SUCCESS);
      EXPECT_EQ(level, c.level);
    } else {
      EXPECT_TRUE(server.clientLines().empty());
      // Refused, the record is initialised again and can connect elsewhere.
      double value = 0;
      EXPECT_EQ(vqAPIGetValueD(conn, "/x", &value), VQ_RESULT_CONNECTION);
    }
  }
}

TEST(SessionHandshake, SilentOrWrongServersTimeOut) {
  FakeSessionServer::Options noBanner;
  noBanner.banner.clear();
  FakeSessionServer::Options noHello;
  noHello.sendHello = false;
  FakeSessionServer::Options wrongHello;
  wrongHello.helloType = 3;
  FakeSessionServer silent(noBanner, {});
  FakeSessionServer mute(noHello, {});
  FakeSessionServer wrong(wrongHello, {});

  // The two waits of 5 s run side by side.
  const auto started = std::chrono::steady_clock::now();
  auto connectTo = [](std::uint16_t port) {
    ApiConnection conn;
    return conn.connect(port);
  };
  auto withoutBanner = std::async(std::launch::async, connectTo, silent.port());
  auto withoutHello = std::async(std::launch::async, connectTo, mute.port());
  EXPECT_EQ(connectTo(wrong.port()), VQ_RESULT_CONNECTION);
  EXPECT_EQ(withoutBanner.get(), VQ_RESULT_TIMEOUT);
  EXPECT_EQ(withoutHello.get(), VQ_RESULT_TIMEOUT);
  const auto elapsed = std::chrono::steady_clock::now() - started;
  EXPECT_GE(elapsed, std::chrono::milliseconds(4900));
  EXPECT_LT(elapsed, std::chrono::seconds(9));
}

}  // namespace

// A second connect on a live record is refused and leaves that connection
// working; once the server has dropped it (an operation said so), the same
// call connects again. Both backends, through the front.
TEST(SessionHandshake, ALiveConnectionIsKeptADroppedOneIsReplaced) {
  struct Case {
    const char* banner;
    const char* implementation;
    VQAPIVersion_enum level;
    VQAPIVersion_enum other;
  };
  const Case cases[] = {
      {FakeSessionServer::kDataServerBanner, nullptr, VQ_API_VERSION_5, VQ_API_VERSION_1},
      {FakeSessionServer::kOlderServerBanner, "vqAPI_vqServer1", VQ_API_VERSION_1, VQ_API_VERSION_1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.banner);
    FakeSessionServer::Options options;
    options.banner = c.banner;
    FakeSessionServer server(options, {});
    ApiConnection conn;
    ASSERT_EQ(conn.connect(server.port(), c.level, c.implementation), VQ_RESULT_SUCCESS);
    ASSERT_TRUE(server.waitConnected(std::chrono::seconds(10)));

    EXPECT_EQ(conn.connect(server.port(), c.other, c.implementation), VQ_RESULT_CONNECTION);
    EXPECT_EQ(conn.connect(server.port(), c.other, "no such implementation"), VQ_RESULT_CONNECTION);
    VQAPIVersion_enum level = VQ_API_VERSION_4;
    EXPECT_EQ(vqAPIGetConnectionAPILevel(conn, &level), VQ_RESULT_SUCCESS) << "the first connection is untouched";
    EXPECT_EQ(level, c.level);
    EXPECT_EQ(server.clientLines().size(), 1u) << "no second connection was made";

    server.closeConnection();
    ApiEvent event = allocateEvent();
    VQResult_enum polled = VQ_RESULT_SUCCESS;
    for (int i = 0; i < 50 && polled != VQ_RESULT_CONNECTION; ++i) polled = vqAPIPollDataEx(conn, event.get(), 200);
    ASSERT_EQ(polled, VQ_RESULT_CONNECTION);
    EXPECT_EQ(conn.connect(server.port(), c.other, c.implementation), VQ_RESULT_SUCCESS);
    EXPECT_EQ(vqAPIGetConnectionAPILevel(conn, &level), VQ_RESULT_SUCCESS);
    EXPECT_EQ(level, c.other);
    EXPECT_EQ(server.clientLines().size(), 2u);
    // Live again: refused again.
    EXPECT_EQ(conn.connect(server.port(), c.level, c.implementation), VQ_RESULT_CONNECTION);
  }
}
