// The node property table against the node tree of a real data server with
// the simulated device: every leaf of /dev0 whose shape a node pattern names
// (any index in place of the pattern's) reads its own set, never the
// defaults.
#include "ApiTestConnection.hpp"
#include "DataServerProcess.hpp"
#include "NodePropertyManager.hpp"
#include "NodePropertyTable.hpp"

#include <boost/algorithm/string.hpp>
#include <boost/regex.hpp>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace norvex {
namespace test {
namespace {

// The listing of /dev0: recursive, absolute paths, leaves only.
std::vector<std::string> listLeaves(VQConnectionProxy* conn, const std::string& path) {
  std::vector<char> buffer(1 << 22);
  const int flags = 1 | 2 | 4;
  EXPECT_EQ(vqAPIListNodes(conn, path.c_str(), buffer.data(), static_cast<int>(buffer.size()), flags),
            VQ_RESULT_SUCCESS);
  std::vector<std::string> leaves;
  const std::string text(buffer.data());
  boost::split(leaves, text, boost::is_any_of("\n"), boost::token_compress_on);
  for (auto& leaf : leaves) boost::to_lower(leaf);
  return leaves;
}

// A pattern's shape: the device given, and any index where the pattern has one.
std::string shapeOf(const std::string& pattern) {
  std::string shape = boost::replace_first_copy(pattern, "/(dev[0-9]+)?/", "/dev[0-9]+/");
  return boost::regex_replace(shape, boost::regex("/[0-9]+(?=/|$)"), "/[0-9]+");
}

TEST(NodePropertyDeviceTree, EveryLeafOfAKnownShapeReadsItsOwnSet) {
  SimDeviceProcess device(VQ_SIMDEVICE_PATH);
  DataServerProcess server(VQ_DATASERVER_PATH, {}, std::chrono::seconds(30), device.address());
  ApiConnection conn;
  ASSERT_EQ(conn.connect(server.port()), VQ_RESULT_SUCCESS);
  ASSERT_TRUE(connectVisibleDevice(conn, "dev0")) << server.output();

  const auto leaves = listLeaves(conn, "/dev0");
  ASSERT_GT(leaves.size(), 100u);
  const NodePropertyManager manager;

  // Node-level sets: a leaf of a known shape has a pattern of its own.
  std::map<std::string, boost::regex> shapes;
  for (const auto& row : globalNodePropsMapping()) shapes.emplace(shapeOf(row.first), boost::regex(shapeOf(row.first)));
  std::map<std::string, int> checked;
  for (const auto& leaf : leaves)
    for (const auto& shape : shapes) {
      if (!boost::regex_match(leaf, shape.second)) continue;
      ++checked[shape.first];
      EXPECT_NE(globalNodePropsMapping().match(leaf), globalNodePropsMapping().end()) << leaf;
      EXPECT_NE(manager.getPropertyString(leaf, "display", "signal"), "signal") << leaf;
    }
  // The simulated device has nodes of every shape; a listing that lost some
  // would make the check above pass on nothing.
  for (const auto& shape : shapes) EXPECT_GT(checked[shape.first], 0) << shape.first;

  // Signal lists: every leaf whose shape has one lists its signals.
  int withSignals = 0;
  for (const auto& leaf : leaves)
    for (const auto& row : globalNodeSigPropsMapping())
      if (boost::regex_match(leaf, boost::regex(shapeOf(row.first)))) {
        ++withSignals;
        EXPECT_FALSE(manager.listSignals(leaf).empty()) << leaf;
      }
  EXPECT_GT(withSignals, 0);
}

}  // namespace
}  // namespace test
}  // namespace norvex
