// The client object against a scripted server (which serves one connection at
// a time, so no modules here): the revision check and the argument checks of
// poll.
#include "DAQServer.hpp"
#include "ModuleFixture.hpp"
#include "VQAPIException.hpp"

#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

namespace norvex {
namespace test {
namespace {

TEST(ClientObject, RefusesServersOlderThanTheMinimumRevision) {
  struct Case {
    std::int64_t revision;
    bool accepted;
  } const cases[] = {{15728, false}, {15729, true}, {0, false}, {28929, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.revision);
    ConnectionFakeServer server;
    server.setValue("/vq/about/revision", integerValue(c.revision));
    if (c.accepted) {
      vqDAQServer client("127.0.0.1", server.port(), VQ_API_VERSION_5);
      EXPECT_EQ(client.getInt("/vq/about/revision"), c.revision);
    } else {
      EXPECT_EQ(messageOf([&] { vqDAQServer("127.0.0.1", server.port(), VQ_API_VERSION_5); }),
                "The revision of vqServer is smaller than 15729. Please update the Tarnwick vqServer.");
    }
  }
}

TEST(ClientObject, PollRefusesBadArgumentsBeforePolling) {
  ConnectionFakeServer server;
  server.setValue("/vq/about/revision", integerValue(15729));
  auto client = std::make_unique<vqDAQServer>("127.0.0.1", server.port(), VQ_API_VERSION_5);
  DAQNodeTree tree;
  EXPECT_EQ(messageOf([&] { client->poll(0, 10, tree, 0, 1); }), "Recording time must be positive.");
  EXPECT_EQ(messageOf([&] { client->poll(-1, 10, tree, 0, 1); }), "Recording time must be positive.");
  EXPECT_EQ(messageOf([&] { client->poll(0.1, -1, tree, 0, 1); }),
            "Poll time-out -1 ms lies outside 0 to 2147483647 ms.");
  EXPECT_EQ(messageOf([&] { client->poll(0.1, 10, tree, 0, 0); }),
            "A node without a chunk cannot take data: poll needs at least one chunk.");
  // Below a microsecond: no poll at all. A poll would wait out its 60 s
  // time-out, as nothing is subscribed; the bound is far from both.
  const auto before = std::chrono::steady_clock::now();
  client->poll(1e-7, 60000, tree, 0, 1);
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(20));
  EXPECT_TRUE(tree.empty());
}

TEST(ClientObject, ProgramsTheRealTimeProcessorWhenTheImageFits) {
  ConnectionFakeServer server;
  server.setValue("/vq/about/revision", integerValue(15729));
  server.setValue("/dev8/cpus/0/program", integerValue(3));
  vqDAQServer client("127.0.0.1", server.port(), VQ_API_VERSION_5);
  const std::string dir = testing::TempDir();
  auto image = [&](const std::string& name, const std::string& text) {
    const std::string path = dir + name + std::to_string(::getpid());
    std::ofstream(path) << text;
    return path;
  };
  const std::string fits = image("fits", "01 02 03\n");
  const std::string tooLarge = image("large", "01 02 03 04\n");
  const std::string bad = image("bad", "01 0G\n");
  EXPECT_EQ(messageOf([&] { client.programRT("dev8", tooLarge); }),
            "Program is too large. Available RAM size 3bytes, needed 4bytes.");
  EXPECT_EQ(messageOf([&] { client.programRT("dev8", bad); }),
            "Can't read mem file " + bad + ". Syntax error in file.");
  EXPECT_EQ(messageOf([&] { client.programRT("dev8", dir + "missing.mem"); }),
            "Can't read mem file " + dir + "missing.mem. IO error.");
  EXPECT_TRUE(server.requests(ConnectionFakeServer::SET_BYTES).empty()) << "nothing written";
  client.programRT("dev8", fits);
  const auto writes = server.requests(ConnectionFakeServer::SET_BYTES, "/dev8/cpus/0/program");
  ASSERT_EQ(writes.size(), 1u);
  const auto body = writes[0].afterPath();
  ASSERT_GE(body.size(), 3u);
  EXPECT_EQ(std::vector<std::uint8_t>(body.end() - 3, body.end()), (std::vector<std::uint8_t>{1, 2, 3}));
  for (const auto& path : {fits, tooLarge, bad}) std::remove(path.c_str());
}

// A loss inside the first event of a stream a poll had no node for (the
// first poll, or one after a sync) raises as any other: the node is in the
// tree with what the event brought, each lost sample a placeholder where it
// was lost, and the count. Every poll collects through the same function: the
// client object's (Python, MATLAB), the connection's, and the web server's
// poll of what has arrived.
TEST(ClientObject, ALossInAStreamsFirstEventLeavesItsNodeInTheTree) {
  const std::uint64_t flags = pollflag::fillHoles | pollflag::throwOnSampleLoss;
  // Connects, and gives the poll on that connection.
  using Poll = std::function<void(DAQNodeTree & tree)>;
  using Connect = std::function<Poll(std::uint16_t port)>;
  auto connection = [](std::uint16_t port) {
    auto conn = std::make_shared<DAQConnection>("127.0.0.1", port, VQ_API_VERSION_5);
    conn->connect();
    return conn;
  };
  struct Case {
    const char* poll;
    Connect connect;
  } const cases[] = {
      {"client object",
       [&](std::uint16_t port) -> Poll {
         auto client = std::make_shared<vqDAQServer>("127.0.0.1", port, VQ_API_VERSION_5);
         return [=](DAQNodeTree& tree) { client->poll(0.2, 1000, tree, flags, 1); };
       }},
      {"connection",
       [&](std::uint16_t port) -> Poll {
         auto conn = connection(port);
         return [=](DAQNodeTree& tree) { conn->poll(0.2, 1000, tree, flags, 1); };
       }},
      {"connection, what has arrived",
       [&](std::uint16_t port) -> Poll {
         auto conn = connection(port);
         return [=](DAQNodeTree& tree) {
           // Waits for the event, not the clock; the bound only guards.
           for (int round = 0; round < 100 && tree.empty(); ++round) {
             conn->waitForData(std::chrono::milliseconds(100));
             conn->pollArrived(0.2, tree, flags, 1);
           }
         };
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.poll);
    ConnectionFakeServer server;
    server.setValue("/vq/about/revision", integerValue(15729));
    server.setValue("/dev0/clockbase", doubleValue(60e6));
    const Poll poll = c.connect(server.port());
    const std::string path = "/dev0/demods/0/sample";
    // 27 samples, 5 lost, 85 more: one event.
    std::vector<std::uint8_t> records = demodRecords(1000, 60, 27);
    const std::vector<std::uint8_t> after = demodRecords(1000 + 32 * 60, 60, 85);
    records.insert(records.end(), after.begin(), after.end());
    server.stream("/DEV0/DEMODS/0/SAMPLE", VQ_VALUE_TYPE_DEMOD_SAMPLE, 27 + 85, records);
    DAQNodeTree tree;
    EXPECT_THROW(poll(tree), VQAPISampleLoss);
    if (tree.count(path) != 1) {
      ADD_FAILURE() << "the raise took the stream's node with it";
      continue;
    }
    const auto& node = dynamic_cast<const vqData<vqDemodSample>&>(*tree.at(path));
    const auto& chunk = *node.chunks().back();
    EXPECT_TRUE(chunk.dataloss);
    EXPECT_EQ(chunk.lost_i, 5u);
    EXPECT_EQ(chunk.samples.size(), 27u + 5u + 85u);
    for (std::size_t i = 0; i < std::min<std::size_t>(chunk.samples.size(), 27 + 5 + 85); ++i) {
      EXPECT_EQ(chunk.samples[i].timestamp, 1000 + 60 * i) << i;
      EXPECT_EQ(std::isnan(chunk.samples[i].x), i >= 27 && i < 32) << i;
    }
  }
}

}  // namespace
}  // namespace test
}  // namespace norvex
