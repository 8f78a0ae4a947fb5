// Path resolution, endpoint registration, request writes and subscriptions of
// the dispatcher's trees.

#include "DispatcherOld.hpp"
#include "KT7TestTree.hpp"
#include "LittleEndian.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace norvex {
namespace {

using test::KT7TestTree;

// Order matters here. A node's position among its siblings is what a numeric path segment selects,
// so ABOUT is 0 and CONFIG is 1 under VQ, and ABOUT/REVISION is 1 under ABOUT. Moving or inserting
// rows changes what "vq/1" finds, and the expected counts further down rely on CONFIG having
// exactly three children.
const std::vector<test::KT7NodeRow> kRows = {
    {"ABOUT", false, false},         {"ABOUT/VERSION", true, false}, {"ABOUT/REVISION", true, false},
    {"CONFIG", false, false},        {"CONFIG/PORT", true, false},   {"CONFIG/OPEN", true, false},
    {"CONFIG/VERSION", true, false}, {"DEBUG", false, true},         {"DEBUG/LEVEL", true, true},
};

// Gathers full node paths into a sorted set, so the comparisons depend neither on the order in
// which NodeSet holds its nodes nor on how a match was reached. The global root itself appears as
// "/".
std::set<std::string> resolve(const std::string& current, const std::string& paths) {
  NodeSet nodes;
  DispatcherResolvePaths(nodes, current, paths);
  std::set<std::string> names;
  for (const auto& node : nodes) names.insert(nodePathLocked(*node));
  return names;
}

// `current` and `paths` may both hold several paths separated by spaces. A relative path is tried
// from every current node, while one with a leading slash starts at the global root.
struct ResolveCase {
  std::string current;
  std::string paths;
  std::set<std::string> expected;
};

// The empty results count as much as the matches: ".." above the global root finds nothing instead
// of staying there, and a segment such as "x1" or "1-" is no number and names no node. Empty
// segments and "." are skipped, so "vq//about/" ends at ABOUT.
TEST(DispatcherTreeTest, PathsResolveWithWildcardsIndexesAndDots) {
  KT7TestTree tree(0, "VQ", kRows);
  const ResolveCase cases[] = {
      {"", "", {"/"}},
      {"/", "", {"/"}},
      {"", "vq/about/version", {"/VQ/ABOUT/VERSION"}},
      {"", "/VQ/ABOUT/VERSION", {"/VQ/ABOUT/VERSION"}},
      {"", "vq/*/version", {"/VQ/ABOUT/VERSION", "/VQ/CONFIG/VERSION"}},
      {"", "vq/about/*", {"/VQ/ABOUT/VERSION", "/VQ/ABOUT/REVISION"}},
      {"", "v*", {"/VQ"}},
      {"", "v*q", {"/VQ"}},
      {"", "..", {}},
      {"", "vq/..", {"/"}},
      {"", "vq//about/", {"/VQ/ABOUT"}},
      {"", "vq/./about", {"/VQ/ABOUT"}},
      {"", "vq/1", {"/VQ/CONFIG"}},
      {"", "vq/x1", {}},
      {"", "vq/about/1", {"/VQ/ABOUT/REVISION"}},
      {"", "vq/about/1-", {}},
      {"", "vq/0", {"/VQ/ABOUT"}},
      {"vq/about vq/config",
       "*",
       {"/VQ/ABOUT/VERSION", "/VQ/ABOUT/REVISION", "/VQ/CONFIG/PORT", "/VQ/CONFIG/OPEN", "/VQ/CONFIG/VERSION"}},
      {"vq/about", "version  ../config/port", {"/VQ/ABOUT/VERSION", "/VQ/CONFIG/PORT"}},
      {"vq/about", "/vq", {"/VQ"}},
      {"", "nothing", {}},
  };
  for (const ResolveCase& c : cases) {
    EXPECT_EQ(resolve(c.current, c.paths), c.expected) << "'" << c.current << "' + '" << c.paths << "'";
  }
}

// Blanks around a number are ignored but a minus sign is not: " 1" and "1 " find one child of
// CONFIG, "- 1" finds none. A segment made up of blanks alone still matches one node.
TEST(DispatcherTreeTest, SegmentsReadAsNumbersIgnoreSpaces) {
  KT7TestTree tree(0, "VQ", kRows);
  NodeSet root;
  DispatcherResolvePaths(root, "", "vq/config");
  const struct {
    const char* segment;
    std::size_t matches;
  } cases[] = {{" 1", 1}, {"1 ", 1}, {"- 1", 0}, {"-1", 0}, {"1-", 0}, {"   ", 1}};
  for (const auto& c : cases) {
    NodeSet found;
    // Matches a single segment directly, because DispatcherResolvePaths splits its text at spaces
    // and a segment with blanks would never arrive whole.
    DispatcherMatchPath(found, root, c.segment);
    EXPECT_EQ(found.size(), c.matches) << "'" << c.segment << "'";
  }
}

// Without a star the whole name has to match, which is why "rev" does not find REVISION. A star
// may stand for no characters at all, so "*" matches even an empty name, and two stars in a row
// act like one.
TEST(DispatcherTreeTest, NamesMatchCaseInsensitivelyWithStars) {
  struct Case {
    const char* name;
    const char* segment;
    bool matches;
  } cases[] = {{"REVISION", "revision", true}, {"REVISION", "*", true},
               {"REVISION", "r*n", true},      {"REVISION", "**sion", true},
               {"REVISION", "rev", false},     {"REVISION", "*x*", false},
               {"A_B", "a_b", true},           {"", "*", true}};
  for (const Case& c : cases)
    EXPECT_EQ(DispatcherMatchName(c.name, c.segment), c.matches) << c.name << " " << c.segment;
}

TEST(DispatcherTreeTest, EndpointsGetRisingIdsAndOneBufferEach) {
  KT7TestTree tree(7, "DEV7", {{"A", true, false}, {"B", true, false}});
  EXPECT_EQ(tree.endpointId("A"), 0);
  EXPECT_EQ(tree.endpointId("B"), 1);
  EXPECT_EQ(tree.nodes.at("B")->endpoint->path, "/DEV7/B");
  // The tree lock is a precondition of buffering an endpoint. The call has to throw here, before
  // the lock below is taken.
  EXPECT_THROW(DispatcherTreeBufferEndpoint(tree.tree, 0, 3), VQException);  // "Not locked."
  DispatcherTreeLock lock(tree.tree);
  auto first = DispatcherTreeBufferEndpoint(tree.tree, 1, 3);
  auto second = DispatcherTreeBufferEndpoint(tree.tree, 1, 5);
  // Buffering the same endpoint again reuses its buffer and only replaces the type: after the
  // calls with 3 and 5, one buffer exists and bufferedType is 5.
  EXPECT_EQ(first, second);
  EXPECT_EQ(tree.nodes.at("B")->endpoint->bufferedType, 5);
  // Ids 0 and 1 are in use, so 2 is the first id without an endpoint.
  EXPECT_THROW(DispatcherTreeBufferEndpoint(tree.tree, 2, 3), VQException);
  // Clearing a node also takes away its own endpoint, along with the entry in the tree's list of
  // buffered endpoints.
  DispatcherTreeRemoveNodeChildren(tree.tree, tree.nodes.at("B"));
  EXPECT_FALSE(tree.nodes.at("B")->endpoint);
  EXPECT_TRUE(tree.tree->bufferedEndpoints.empty());
}

// The tree id is not a unique key: both trees are registered under 0, so looking up by id alone
// can yield more than one.
TEST(DispatcherTreeTest, TreesWithTheSameIdStayBesideEachOther) {
  KT7TestTree server(0, "VQ", {});
  KT7TestTree device(0, "DEV0", {});
  EXPECT_EQ(resolve("", "*"), (std::set<std::string>{"/VQ", "/DEV0"}));
  EXPECT_EQ(dispatcherTrees().count(0), 2u);
}

TEST(DispatcherTreeTest, WritesReachEveryMatchedEndpointAndCountOnlyQueued) {
  KT7TestTree tree(0, "VQ", kRows);
  SessionRecord session;
  session.sessionId = 0x1234;
  session.loopbackPeer = true;
  NodeSet nodes;
  // ABOUT/VERSION, CONFIG/VERSION and CONFIG/PORT make three endpoints. ABOUT is matched too but
  // has no endpoint, and a write does not descend to its children, or REVISION would make it four.
  DispatcherResolvePaths(nodes, "", "vq/*/version vq/about vq/config/port");
  const WriteCount count = DispatcherWriteInteger(&session, 9, nodes, 5000000000LL);
  EXPECT_EQ(count.endpoints, 3u);
  EXPECT_EQ(count.queued, 3u);
  const auto records = tree.takeRequests();
  ASSERT_EQ(records.size(), 3u);
  std::set<std::uint32_t> ids;
  for (const auto& record : records) {
    // A 12-byte header and an 8-byte value: reference at offset 0, session at 2, endpoint id at 4,
    // kind at 8, value at 12. The value 5000000000 exceeds 32 bits, so a truncated write would
    // show.
    ASSERT_EQ(record.size(), 20u);
    EXPECT_EQ(le::getU16(record.data()), 9);
    EXPECT_EQ(le::getU16(record.data() + 2), 0x1234);
    EXPECT_EQ(le::getU16(record.data() + 8), record::kInteger);
    EXPECT_EQ(le::getI64(record.data() + 12), 5000000000LL);  // all 64 bits
    ids.insert(le::getU32(record.data() + 4));
  }
  EXPECT_EQ(ids.size(), 3u);

  // A full request FIFO: the records that did not fit are not counted.
  NodeSet one;
  DispatcherResolvePaths(one, "", "vq/about/version");
  std::uint32_t queued = 0;
  std::uint32_t dropped = 0;
  for (int i = 0; i < 200; ++i) {
    const WriteCount get = DispatcherRequestValue(&session, 1, one);
    queued += get.queued;
    dropped += get.dropped;
  }
  // The FIFO takes 128 of the 200 requests and the other 72 are reported as dropped. This relies
  // on takeRequests above having drained the three earlier records.
  EXPECT_EQ(queued, 128u);
  EXPECT_EQ(dropped, 72u);
}

TEST(DispatcherTreeTest, RemotePeersCannotWriteLocalOnlyEndpoints) {
  KT7TestTree tree(0, "VQ", kRows);
  tree.nodes.at("CONFIG/PORT")->endpoint->localWriteOnly = true;
  NodeSet nodes;
  DispatcherResolvePaths(nodes, "", "vq/config/*");
  struct Case {
    bool loopback;
    std::uint32_t queuedWrites;
    std::uint32_t refused;
  } cases[] = {{true, 3, 0}, {false, 2, 1}};
  for (const Case& c : cases) {
    SessionRecord session;
    session.loopbackPeer = c.loopback;
    const WriteCount count = DispatcherWriteDouble(&session, 0, nodes, 1.0);
    EXPECT_EQ(count.queued, c.queuedWrites);
    EXPECT_EQ(count.refused, c.refused);
    // Reads stay open to everyone.
    EXPECT_EQ(DispatcherRequestValue(&session, 0, nodes).queued, 3u);
    // Drains the FIFO so the second case starts with the same room as the first.
    tree.takeRequests();
  }
}

// Unlike a write, subscribing to a branch reaches the endpoints below it: "vq/about" covers
// VERSION and REVISION but not CONFIG/PORT. Subscribing twice leaves one entry, so a single
// unsubscribe is enough, and unsubscribing a session that never subscribed still succeeds.
TEST(DispatcherTreeTest, SubscriptionsArePerEndpointAndOncePerSession) {
  KT7TestTree tree(0, "VQ", kRows);
  SessionRecord session;
  NodeSet nodes;
  DispatcherResolvePaths(nodes, "", "vq/about");
  EXPECT_EQ(DispatcherSubscribe(&session, nodes, true), VQ_SUCCESS);
  EXPECT_EQ(DispatcherSubscribe(&session, nodes, true), VQ_SUCCESS);
  EXPECT_EQ(tree.nodes.at("ABOUT/VERSION")->endpoint->subscribers.size(), 1u);
  EXPECT_EQ(tree.nodes.at("CONFIG/PORT")->endpoint->subscribers.size(), 0u);
  SessionRecord other;
  EXPECT_EQ(DispatcherSubscribe(&other, nodes, false), VQ_SUCCESS);
  EXPECT_EQ(DispatcherSubscribe(&session, nodes, false), VQ_SUCCESS);
  EXPECT_TRUE(tree.nodes.at("ABOUT/REVISION")->endpoint->subscribers.empty());
}

TEST(DispatcherTreeTest, SessionIdsAreUniqueAndNotReusedAtOnce) {
  SessionRecord a, b;
  ASSERT_EQ(DispatcherAddSession(&a), VQ_SUCCESS);
  ASSERT_EQ(DispatcherAddSession(&b), VQ_SUCCESS);
  EXPECT_NE(a.sessionId, b.sessionId);
  const std::int32_t closed = a.sessionId;
  DispatcherRemoveSession(&a);
  SessionRecord c;
  ASSERT_EQ(DispatcherAddSession(&c), VQ_SUCCESS);
  EXPECT_NE(c.sessionId, closed);
  // Valid ids run from 1 to 0xFFFE, which fits the 16-bit session field of the request records.
  EXPECT_GT(c.sessionId, 0);
  EXPECT_LT(c.sessionId, 0xFFFF);
  DispatcherRemoveSession(&b);
  DispatcherRemoveSession(&c);
}

// Device roots sort by serial whatever the order they come in; a removed
// tree is emptied, its subscribers dropped and its root taken out, and the
// other trees stay as they were.
TEST(DispatcherTreeTest, DeviceRootsSortBySerialAndARemovedTreeLeavesNothing) {
  std::vector<std::shared_ptr<DispatcherTree>> trees;
  for (std::int32_t id : {30, 10, 20}) {
    auto fifo = std::make_shared<KT7TestTree::Fifo>();
    DispatcherTreeAdder adder(id, fifo, fifo);
    trees.push_back(adder.tree());
  }
  // Returns the roots in the order the global root holds them, without sorting, so the comparison
  // really tests the insertion. Filtering by name keeps unrelated trees out of the result.
  auto deviceRoots = [] {
    std::vector<std::string> names;
    for (const auto& child : globalRoot()->children) {
      if (child->name == "DEV10" || child->name == "DEV20" || child->name == "DEV30") names.push_back(child->name);
    }
    return names;
  };
  EXPECT_EQ(deviceRoots(), (std::vector<std::string>{"DEV10", "DEV20", "DEV30"}));
  const auto root = trees[0]->root;
  EXPECT_EQ(root->typeCode, 17);
  EXPECT_EQ(root->sortKey, 30);
  std::string note;
  EXPECT_TRUE(root->getProperty("note", note));
  EXPECT_EQ(note, "The number of this node is the serial number of the connected device.");

  auto leaf = std::make_shared<TreeNode>();
  {
    DispatcherTreeLock lock(trees[0]);
    leaf->setName("LEAF", false);
    TreeNode::addChild(lock.root(), leaf);
    ASSERT_EQ(DispatcherTreeAddEndpoint(trees[0], leaf, 0, nullptr), VQ_SUCCESS);
  }
  SessionRecord session;
  ASSERT_EQ(DispatcherSubscribeNode(leaf, &session, true), VQ_SUCCESS);
  // Holding the endpoint and the root by shared pointer keeps them alive past the removal, so the
  // test can see that they were emptied and not merely released.
  const auto endpoint = leaf->endpoint;
  ASSERT_EQ(endpoint->subscribers.size(), 1u);
  { DispatcherTreeRemover remover(trees[0]); }
  EXPECT_TRUE(endpoint->subscribers.empty());
  EXPECT_TRUE(trees[0]->endpoints.empty());
  EXPECT_TRUE(root->children.empty());
  EXPECT_EQ(deviceRoots(), (std::vector<std::string>{"DEV10", "DEV20"}));
  // Starts at 1 because tree 0 is already removed. Taking out the rest leaves the process-wide
  // root without these devices for later tests.
  for (std::size_t i = 1; i < trees.size(); ++i) DispatcherTreeRemover remover(trees[i]);
  EXPECT_TRUE(deviceRoots().empty());
}

// Names are made only when base name, flag or index change; a long indexed
// name is cut at 255 characters; siblings sort stably by key; a property
// takes the kind last set.
TEST(TreeNodeTest, NamesSortingAndPropertyKinds) {
  auto node = std::make_shared<TreeNode>();
  EXPECT_EQ(node->name, "");
  node->setName("ADCSELECT", false);
  // A marker written past setName: any recomputation would overwrite it, so its survival proves
  // that the same base name, flag and index change nothing.
  node->name = "kept";
  node->setName("ADCSELECT", false);
  node->setIndex(0xFFFFFFFFu);
  EXPECT_EQ(node->name, "kept") << "nothing changed, nothing recomputed";
  node->setName(std::string(250, 'A'), true);
  // 250 letters and six digits would make 256 characters, so the last digit, 6, is cut off.
  node->setIndex(123456);
  EXPECT_EQ(node->name.size(), 255u);
  EXPECT_EQ(node->name, std::string(250, 'A') + "12345");

  auto parent = std::make_shared<TreeNode>();
  const std::int32_t keys[] = {5, 2, 5, 1};
  for (std::int32_t key : keys) {
    auto child = std::make_shared<TreeNode>();
    child->sortKey = key;
    TreeNode::addChild(parent, child);
  }
  auto placed = std::make_shared<TreeNode>();
  placed->setName("AT4", false);
  placed->index = 4;
  TreeNode::addChild(parent, placed);
  EXPECT_EQ(placed->name, "AT4");
  parent->sortChildren();
  std::vector<std::string> order;
  for (const auto& child : parent->children) order.push_back(child->name);
  // AT4 comes first because its sortKey is still the default -1. The others carry the names they
  // got on being added, so keys 1, 2, 5, 5 read as "3", "1", "0", "2": sorting moves nodes without
  // renaming them.
  EXPECT_EQ(order, (std::vector<std::string>{"AT4", "3", "1", "0", "2"})) << "the two 5s keep their order";

  node->setProperty("default", std::int64_t(3));
  node->setProperty("default", 1.5);
  // Alternative 1 of PropertyValue is double: the later call replaced the integer together with
  // its kind.
  EXPECT_EQ(node->properties.at("default").index(), 1u);
  bool flag = true;
  EXPECT_FALSE(node->getProperty("setting", flag));
  EXPECT_TRUE(flag);
}

TEST(TreeNodeTest, NamesFollowBaseNameAndIndex) {
  auto parent = std::make_shared<TreeNode>();
  for (int i = 0; i < 3; ++i) TreeNode::addChild(parent, std::make_shared<TreeNode>());
  auto child = TreeNode::addChild(parent, std::make_shared<TreeNode>());
  EXPECT_EQ(child->name, "3");
  auto device = std::make_shared<TreeNode>();
  device->setName("DEV", true);
  device->setIndex(1234);
  EXPECT_EQ(device->name, "DEV1234");
  parent->removeChild(parent->children[1]);
  // The remaining siblings move up but keep their names, so after a removal a name like "2" no
  // longer tells the position, here 1.
  EXPECT_EQ(parent->children[1]->name, "2");
  EXPECT_THROW(parent->removeChild(device), VQNotFoundException);
  // Three of the four children are left, so 2 is the last valid position.
  EXPECT_THROW(parent->childAt(3), VQOutOfRangeException);
  device->setProperty("default", 1.5);
  std::int64_t value = 7;
  EXPECT_THROW(device->getProperty("default", value), std::bad_variant_access);
  EXPECT_FALSE(device->getProperty("missing", value));
  // Neither failed read touched the output: std::get throws before the assignment, and a missing
  // key returns earlier.
  EXPECT_EQ(value, 7);
}

}  // namespace
}  // namespace norvex
