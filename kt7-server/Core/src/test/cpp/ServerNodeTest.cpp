// The server's own nodes: reads, debug-level writes, pending debug commands
// and tree-change records, delivered through a dispatcher round.

#include "DebugNodes.hpp"
#include "DispatcherImpl.hpp"
#include "ExceptionCarrier.hpp"
#include "KT7FakeSession.hpp"
#include "KT7Listener.hpp"
#include "KT7ServerNode.hpp"
#include "LittleEndian.hpp"
#include "ProtocolHooks.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace norvex {
namespace {

class ServerNodeTest : public ::testing::Test {
protected:
  ServerNodeTest()
      : dispatcher(std::make_shared<impl::DispatcherImpl>("Dispatcher", carrier)),
        listener(std::make_shared<Listener>(carrier)),
        node(std::make_shared<ServerNode>(carrier, listener)) {
    node->pre();  // builds the tree on this thread; the thread is never started
    session.record.interfaceType = ifaceAscii;
  }
  ~ServerNodeTest() override { node.reset(); }

  // Sends one ASCII-style request and returns the text the session receives.
  std::string ask(const std::string& path, std::uint16_t valueType, std::int64_t value = 0) {
    NodeSet nodes;
    {
      boost::shared_lock<boost::shared_mutex> lock(treeMapLock());
      DispatcherResolvePaths(nodes, "", path);
      if (valueType == record::kGetValue) {
        DispatcherRequestValue(&session.record, 0, nodes);
      } else {
        DispatcherWriteInteger(&session.record, 0, nodes, value);
      }
    }
    node->run();
    dispatcher->round(false);
    return session.take();
  }

  test::ProtocolHooks hooks;
  exception::ExceptionCarrier carrier;
  std::shared_ptr<impl::DispatcherImpl> dispatcher;
  test::KT7FakeSession session;
  std::shared_ptr<Listener> listener;
  std::shared_ptr<ServerNode> node;
};

// DEBUG holds the debug level and the debug output, both hidden from
// listings; the output streams byte arrays through the buffer the server
// keeps for it, and no precision is given to either.
TEST_F(ServerNodeTest, DebugHoldsTheLevelAndTheOutputHiddenFromListings) {
  NodeSet nodes;
  {
    boost::shared_lock<boost::shared_mutex> lock(treeMapLock());
    DispatcherResolvePaths(nodes, "", "/vq/debug/*");
  }
  std::map<std::string, std::shared_ptr<TreeNode>> byPath;
  for (const auto& n : nodes) byPath[nodePathLocked(*n)] = n;
  ASSERT_EQ(byPath.size(), 2u);
  const auto level = byPath["/VQ/DEBUG/LEVEL"];
  const auto out = byPath["/VQ/DEBUG/OUT"];
  ASSERT_TRUE(level && out);
  const struct {
    std::shared_ptr<TreeNode> node;
    std::int32_t sortKey;
    std::int32_t typeCode;
    const char* shortText;
    const char* access;
    const char* kind;
  } rows[] = {
      {level, 1, 14, "Sets the level of debugging.", "write", "integer"},
      {out, 2, 15, "Outputs debugging messages according to the level which has been set in the LEVEL node.", "stream",
       "bytearray"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.shortText);
    EXPECT_EQ(r.node->sortKey, r.sortKey);
    EXPECT_EQ(r.node->typeCode, r.typeCode);
    std::string text;
    EXPECT_TRUE(r.node->getProperty("short", text));
    EXPECT_EQ(text, r.shortText);
    EXPECT_TRUE(r.node->getProperty(r.access, text));
    EXPECT_EQ(text, r.kind);
    bool hidden = false;
    EXPECT_TRUE(r.node->getProperty("nolist", hidden));
    EXPECT_TRUE(hidden);
    std::int64_t precision = -1;
    EXPECT_FALSE(r.node->getProperty("precision", precision));
    ASSERT_TRUE(r.node->endpoint);
    EXPECT_EQ(r.node->endpoint->valueType, 0) << "printed without decimal places";
  }
  std::int64_t from = -1;
  std::int64_t to = -1;
  std::int64_t byDefault = -1;
  EXPECT_TRUE(level->getProperty("from", from) && level->getProperty("to", to) &&
              level->getProperty("default", byDefault));
  EXPECT_EQ(from, 0);
  EXPECT_EQ(to, 3);
  EXPECT_EQ(byDefault, 0);
  EXPECT_EQ(level->endpoint->id, debugLevelEPId.load());
  EXPECT_TRUE(out->endpoint->buffered);
  EXPECT_EQ(out->endpoint->bufferedType, record::kByteArray);
  EXPECT_EQ(out->endpoint->fifo, debugOutputFifo());
}

TEST_F(ServerNodeTest, ReadsAnswerTheServersValues) {
  const struct {
    const char* path;
    const char* reply;
  } cases[] = {
      {"/vq/about/revision", "/VQ/ABOUT/REVISION: 28460\r\n"},
      {"/vq/about/fwrevision", "/VQ/ABOUT/FWREVISION: 27795\r\n"},
      {"/vq/about/dataserver", "/VQ/ABOUT/DATASERVER: vqServerKT7\n"},
      {"/vq/clockbase", "/VQ/CLOCKBASE: 10\r\n"},
      {"/vq/config/port", "/VQ/CONFIG/PORT: 8005\r\n"},
      {"/vq/config/open", "/VQ/CONFIG/OPEN: 0\r\n"},
      {"/vq/debug/level", "/VQ/DEBUG/LEVEL: 3\r\n"},
      {"/vq/trees", ""},
      {"/vq/debug/out", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ask(c.path, record::kGetValue), c.reply) << c.path;
}

TEST_F(ServerNodeTest, DebugLevelClampsAndLeavesCommands) {
  EXPECT_EQ(ask("/vq/debug/level", record::kInteger, 9), "/VQ/DEBUG/LEVEL: 6\r\n");
  EXPECT_EQ(ask("/vq/debug/level", record::kInteger, -99), "/VQ/DEBUG/LEVEL: 6\r\n");
  EXPECT_TRUE(node->takeDebugCommand(-99));
  EXPECT_FALSE(node->takeDebugCommand(-99));
  EXPECT_EQ(ask("/vq/debug/level", record::kInteger, 3), "/VQ/DEBUG/LEVEL: 3\r\n");
  // A write to a read-only node never reaches the node (the session answers it).
  EXPECT_EQ(ask("/vq/about/version", record::kInteger, 1), "");
}

// A write answers with the value in force: to the writer alone when nothing
// changed, to every subscriber as well when it did.
TEST_F(ServerNodeTest, WritesReachSubscribersOnlyWhenTheValueChanges) {
  test::KT7FakeSession subscriber;
  NodeSet level;
  DispatcherResolvePaths(level, "", "/vq/debug/level");
  ASSERT_EQ(DispatcherSubscribe(&subscriber.record, level, true), VQ_SUCCESS);
  ask("/vq/debug/level", record::kInteger, 3);
  subscriber.take();
  const struct {
    std::int64_t value;
    const char* reply;
    bool changed;
  } cases[] = {
      {3, "/VQ/DEBUG/LEVEL: 3\r\n", false},   {5, "/VQ/DEBUG/LEVEL: 5\r\n", true}, {5, "/VQ/DEBUG/LEVEL: 5\r\n", false},
      {-97, "/VQ/DEBUG/LEVEL: 5\r\n", false}, {9, "/VQ/DEBUG/LEVEL: 6\r\n", true}, {6, "/VQ/DEBUG/LEVEL: 6\r\n", false},
      {3, "/VQ/DEBUG/LEVEL: 3\r\n", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ask("/vq/debug/level", record::kInteger, c.value), c.reply) << c.value;
    EXPECT_EQ(subscriber.take(), c.changed ? c.reply : "") << c.value;
  }
  // Every later write overwrote the command -97 left.
  EXPECT_FALSE(node->takeDebugCommand(-97));
}

TEST_F(ServerNodeTest, RequestsWaitForRoomForTheirReplies) {
  NodeSet nodes;
  auto queue = [&] {
    boost::shared_lock<boost::shared_mutex> lock(treeMapLock());
    if (nodes.empty()) DispatcherResolvePaths(nodes, "", "/vq/clockbase");
    std::uint32_t queued = 0;
    for (int i = 0; i < 128; ++i) queued += DispatcherRequestValue(&session.record, 0, nodes).queued;
    return queued;
  };
  auto delivered = [&](const std::string& text) {
    std::uint32_t lines = 0;
    for (std::size_t at = text.find("/VQ/CLOCKBASE: 10\r\n"); at != std::string::npos;
         at = text.find("/VQ/CLOCKBASE: 10\r\n", at + 1)) {
      ++lines;
    }
    return lines;
  };
  // The dispatcher falls behind: more requests than the reply FIFO holds
  // are taken in while none of the replies has been delivered.
  std::uint32_t queued = queue();
  for (int i = 0; i < 128; ++i) node->run();
  queued += queue();
  EXPECT_GT(queued, 128u);
  for (int i = 0; i < 16; ++i) node->run();
  std::string text;
  for (int round = 0; round < 6 && delivered(text) < queued; ++round) {
    while (dispatcher->round(false)) {
    }
    text += session.take();
    for (std::uint32_t i = delivered(text); i < queued; ++i) node->run();
  }
  EXPECT_EQ(delivered(text), queued);
}

TEST_F(ServerNodeTest, TreeChangesReachTreesSubscribers) {
  NodeSet trees;
  DispatcherResolvePaths(trees, "", "/vq/trees");
  DispatcherSubscribe(&session.record, trees, true);
  auto root = std::make_shared<TreeNode>();
  root->setName(std::string(40, 'D'), false);
  node->pushDeviceMessage(root, 1);
  dispatcher->round(false);
  EXPECT_EQ(session.take(), "/VQ/TREES: add " + std::string(32, 'D') + "\r\n");
  root->setName("DEV123", false);
  node->pushDeviceMessage(root, 0);
  dispatcher->round(false);
  EXPECT_EQ(session.take(), "/VQ/TREES: remove DEV123\r\n");
  EXPECT_THROW(node->pushDeviceMessage(nullptr, 1), VQException);
}

// A full reply FIFO refuses a tree change instead of losing it silently, and
// leaves both locks free: the change after the dispatcher caught up goes out.
TEST_F(ServerNodeTest, TreeChangesBeyondAFullReplyFifoAreRefused) {
  NodeSet trees;
  DispatcherResolvePaths(trees, "", "/vq/trees");
  DispatcherSubscribe(&session.record, trees, true);
  auto root = std::make_shared<TreeNode>();
  root->setName("DEV7", false);
  for (int i = 0; i < 128; ++i) node->pushDeviceMessage(root, 2);
  EXPECT_THROW(node->pushDeviceMessage(root, 1), VQOverflowException);
  std::string delivered;
  for (int round = 0; round < 128 && dispatcher->round(false); ++round) delivered += session.take();
  std::size_t changes = 0;
  for (std::size_t at = delivered.find("/VQ/TREES: change DEV7\r\n"); at != std::string::npos;
       at = delivered.find("/VQ/TREES: change DEV7\r\n", at + 1)) {
    ++changes;
  }
  EXPECT_EQ(changes, 128u);
  EXPECT_EQ(delivered.find("add"), std::string::npos);
  node->pushDeviceMessage(root, 1);
  dispatcher->round(false);
  EXPECT_EQ(session.take(), "/VQ/TREES: add DEV7\r\n");
}

}  // namespace
}  // namespace norvex
