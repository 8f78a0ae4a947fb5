// Synchronisation with the older server: the raw-node echo of each device,
// against a fake that plays two devices' raw register nodes.

#include "ApiTestSupport.hpp"
#include "ScriptedServer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

using namespace norvex::test;

namespace {

// Two devices whose echo register reads 0 after the echo write until it is
// released, then 255.
class RawRegisters {
public:
  // Plays the server's part for one request. Listing, subscribe and unsubscribe are answered at
  // once; sets of type 7 and 9 are confirmed and then act on the registers; other requests get no
  // answer.
  void handle(FakeSessionServer& server, const FakeMessage& request) {
    const std::string path = request.path();
    switch (request.type) {
      case 2: {
        // The names come in upper case, and ABOUT is an entry that is no device.
        const std::string list = "DEV10\nDEV20\nABOUT\n";
        server.send(3, request.reference, std::vector<std::uint8_t>(list.begin(), list.end()));
        return;
      }
      case 11: server.send(12, request.reference, {}); return;
      case 13: server.send(14, request.reference, {}); return;
      case 7:
      case 9: break;
      default: return;
    }
    server.send(10, request.reference, FakeSessionServer::countBody(1));
    server.send(15, request.reference, FakeSessionServer::dataBody(2, 1, path, i64Bytes(1)));
    // The search starts behind the leading slash, so "/dev10/raw/write" gives "/dev10".
    const std::string device = path.substr(0, path.find('/', 1));
    const auto data = request.afterPath();
    std::lock_guard<std::mutex> lock(mutex_i);
    // The data start with a length of 4 bytes, followed by the register address. At least 8 bytes
    // are therefore needed before the address can be read at offset 4.
    if (request.type == 9 && data.size() >= 8) {
      const std::uint32_t address = norvex::le::getU32(data.data() + 4);
      if (address == 0x04001004) released_i[device] = false;  // the echo starts over
      if (address == 0x04001000) released_i[device] = true;
    }
    // Requesting a read sends the register's state as streamed data with reference 0, apart from
    // the confirmation above. A device not written to yet counts as not released.
    if (path == device + "/raw/read/request") {
      const std::string value(4, released_i[device] ? '\xFF' : '\0');
      std::string upper = device + "/RAW/READ/DATA";
      // The path comes back in upper case while the client subscribed in lower case, so the client
      // has to match it without regard to case.
      std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
      server.send(15, 0, FakeSessionServer::dataBody(7, 1, upper, byteBlock(value)));
    }
  }

private:
  std::mutex mutex_i;
  std::map<std::string, bool> released_i;
};

std::size_t countOf(const std::vector<FakeMessage>& sent, std::uint16_t type, const std::string& path) {
  return static_cast<std::size_t>(std::count_if(sent.begin(), sent.end(), [&](const FakeMessage& message) {
    return message.type == type && message.path() == path;
  }));
}

TEST(SessionEcho, SyncWithTheOlderServerEchoesEveryDevice) {
  // Shared with the script, which keeps the registers alive for as long as the server holds it.
  auto registers = std::make_shared<RawRegisters>();
  ScriptedServer server(olderServer());
  server.setScript(
      [registers](FakeSessionServer& fake, const FakeMessage& request) { registers->handle(fake, request); });
  ApiConnection conn;
  ASSERT_EQ(conn.connect(server.port(), VQ_API_VERSION_1), VQ_RESULT_SUCCESS);
  ASSERT_EQ(vqAPISync(conn), VQ_RESULT_SUCCESS);

  const auto sent = server.server().received();
  for (const std::string device : {"/dev10", "/dev20"}) {
    SCOPED_TRACE(device);
    EXPECT_EQ(countOf(sent, 11, device + "/raw/read/data"), 1u);
    EXPECT_EQ(countOf(sent, 9, device + "/raw/write"), 2u) << "the echo write and its release";
    // The register has to be seen as 0 after the echo write and as 255 after the release, which
    // takes at least one read for each.
    EXPECT_GE(countOf(sent, 7, device + "/raw/read/address"), 2u) << "at least once per wait round";
    EXPECT_GE(countOf(sent, 7, device + "/raw/read/request"), 2u);
    EXPECT_EQ(countOf(sent, 13, device + "/raw/read/data"), 1u);
  }
  for (const FakeMessage& message : sent) {
    EXPECT_EQ(message.path().find("about"), std::string::npos) << "a root entry without DEV took part";
  }
  const auto firstWrite = std::find_if(sent.begin(), sent.end(), [](const FakeMessage& m) { return m.type == 9; });
  ASSERT_NE(firstWrite, sent.end());
  // Lowest byte first: the length 8, the address 0x04001004 and the value 0. This is the write
  // that starts the echo.
  EXPECT_EQ(firstWrite->afterPath(), (std::vector<std::uint8_t>{8, 0, 0, 0, 0x04, 0x10, 0x00, 0x04, 0, 0, 0, 0}));

  // One device by name: only its nodes are touched.
  const std::size_t before = sent.size();
  // The name is given in upper case, but the requests must use the lower-case path.
  ASSERT_EQ(vqAPIEchoDevice(conn, "DEV20"), VQ_RESULT_SUCCESS);
  const auto echoed = server.server().received();
  // Starts behind the messages of the sync, which went to both devices.
  for (std::size_t i = before; i < echoed.size(); ++i) {
    EXPECT_EQ(echoed[i].path().compare(0, 6, "/dev20"), 0) << echoed[i].path();
  }
}

}  // namespace
