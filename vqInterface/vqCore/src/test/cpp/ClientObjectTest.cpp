// The client object against a scripted server (which serves one connection at
// a time, so no modules here): the revision check and the argument checks of
// poll.
#include "DAQServer.hpp"
#include "ModuleFixture.hpp"
#include "VQAPIException.hpp"

#include <gtest/gtest.h>

#include <chrono>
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
  const auto before = std::chrono::steady_clock::now();
  client->poll(1e-7, 1000, tree, 0, 1);  // below a microsecond: no poll at all
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(500));
  EXPECT_TRUE(tree.empty());
}

}  // namespace
}  // namespace test
}  // namespace norvex
