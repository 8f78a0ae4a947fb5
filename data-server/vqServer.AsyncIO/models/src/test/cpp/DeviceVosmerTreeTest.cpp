// The full node tree of a DeviceVosmer device: the complete listing against
// the checked-in golden file, the agreement of its two maps, how the
// description shapes it, and the blocks it cannot do without.

#include "DeviceTreeTestSupport.hpp"
#include "DeviceVosmer.hpp"
#include "LogRecorder.hpp"
#include "Node.hpp"
#include "SelfDescription.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#ifndef VQ_VOSMER_TREE_GOLDEN
#error "VQ_VOSMER_TREE_GOLDEN must name the golden listing of the Vosmer tree"
#endif

namespace norvex {
namespace {

using test::expectMapsAgree;
using test::listing;
using test::SelfDescriptionBuilder;
using test::Tree;
using test::vosmerDescription;

Tree buildTree(const SelfDescriptionBuilder& description, const std::string& host = std::string()) {
  return test::buildTree(description, 3001, FAMILY_PCIE, INTERFACE_PCIE, host);
}

// Where the golden listing's truth comes from: the model wrote it
// (VQ_WRITE_VOSMER_TREE=<file> rewrites it) and each rewrite is reviewed line
// by line against the device's register map. What no rewrite may lose is
// checked from the file and the description alone: every unit group holds
// exactly the units the description counts, at the addresses of its block.
TEST(VosmerTree, MatchesTheGoldenListing) {
  const Tree tree = buildTree(vosmerDescription());
  test::expectGoldenListing(listing(tree), VQ_VOSMER_TREE_GOLDEN, "VQ_WRITE_VOSMER_TREE");
  expectMapsAgree(tree);
  std::vector<test::UnitGroup> groups = test::blockUnitGroups();
  groups.push_back({"CURRINS", "CURRIN"});
  test::expectUnitsFollowTheDescription(VQ_VOSMER_TREE_GOLDEN, vosmerDescription(), groups);
}

TEST(VosmerTree, TheDescriptionShapesTheTree) {
  using Change = std::function<void(SelfDescriptionBuilder&)>;
  struct Case {
    const char* name;
    Change change;
    std::vector<std::pair<const char*, std::uint32_t>> present;  // path below /DEV3001, address
    std::vector<const char*> absent;
    const char* first;  // the node listed first
  };
  const Case cases[] = {
      {"two scopes share one stream unit",
       [](SelfDescriptionBuilder&) {},
       {{"/SCOPES/0/STREAM/RATE", 0x4E08}, {"/SCOPES/0/STREAM/SAMPLE", 0xCC00}, {"/SCOPES/1/TRIGHOLDOFFCOUNT", 0x4394}},
       {"/SCOPES/1/STREAM/RATE", "/SCOPES/1/STREAM/ENABLES/0", "/SCOPES/1/STREAM/SAMPLE"},
       "/STATS/PHYSICAL/TEMPERATURES/0"},
      {"boxcar counters and data",
       [](SelfDescriptionBuilder&) {},
       {{"/BOXCARS/0/OVERLAPEVENTS", 0x2644}, {"/BOXCARS/1/WRAPAROUNDEVENTS", 0x26C8}, {"/BOXCARS/0/SAMPLE", 0xC400}},
       {"/RAW/BOXCARS/0/OVERLAPEVENTS", "/BOXCARS/1/SAMPLE"},
       "/STATS/PHYSICAL/TEMPERATURES/0"},
      {"calibration and debug indices are decimal numbers",
       [](SelfDescriptionBuilder&) {},
       {{"/RAW/CALIBRATION/BIST/10/GAIN", 0x102AC},
        {"/RAW/VOSMERDEBUG/11/VALUE", 0x1042C},
        {"/RAW/CALIBRATION/SIGINS/0/1/GAIN", 0x10068},
        {"/RAW/CALIBRATION/CURRINS/0/1/GAIN", 0x10138}},
       {"/RAW/CALIBRATION/BIST/11/VALID", "/RAW/VOSMERDEBUG/12/VALUE", "/RAW/CALIBRATION/SIGINS/0/2/VALID"},
       "/STATS/PHYSICAL/TEMPERATURES/0"},
      {"six aux converters",
       [](SelfDescriptionBuilder& d) { d.withCount("AUXADC", 6); },
       {{"/AUXINS/1/AVERAGING", 0x1140}, {"/AUXINS/2/AVERAGING", 0x1180}, {"/RAW/AUXINS/5/ON", 0x11B0}},
       {"/AUXINS/3/AVERAGING", "/RAW/AUXINS/6/ON"},
       "/STATS/PHYSICAL/TEMPERATURES/0"},
      {"optional blocks missing",
       [](SelfDescriptionBuilder& d) {
         for (const char* key : {"SYSTEM", "SYSMON", "PRESET", "LOG_DAT", "DEMODRNG", "BOX_RNG", "PID_RNG", "AUXINRNG",
                                 "HFADCIO", "CALIB", "BIST", "HFINCAL", "CURRICAL", "HFOUTCAL", "DEBUG"}) {
           d.without(key);
         }
       },
       {{"/STATUS/TIME", 0x4514}, {"/RAW/SYSTEM/CONNECT", 0x3100}},
       {"/SYSTEM/EXTCLK", "/STATS/PHYSICAL/TEMPERATURES/0", "/SYSTEM/PRESET/RECORDS/0/VALID", "/SYSTEM/FWLOG",
        "/RAW/SCALING/PIDS", "/RAW/CALIBRATION/CONTROL/LOAD", "/RAW/VOSMERDEBUG/0/VALUE"},
       "/OSCS/0/FREQ"},
      {"more demodulators than one digit can name",
       [](SelfDescriptionBuilder& d) { d.withCount("DEMOD", 12); },
       {{"/DEMODS/9/TRIGGER", 0x3500 + 9 * 0x40 + 0x3C}, {"/DEMODS/9/SAMPLE", 0xF0000009}},
       {"/DEMODS/10/TRIGGER", "/DEMODS/:/TRIGGER", "/DEMODS/10/SAMPLE"},
       "/STATS/PHYSICAL/TEMPERATURES/0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::LogRecorder log;
    SelfDescriptionBuilder description = vosmerDescription();
    c.change(description);
    const Tree tree = buildTree(description);
    expectMapsAgree(tree);
    for (const auto& p : c.present) {
      const auto found = tree.paths.find(std::string("/DEV3001") + p.first);
      ASSERT_NE(tree.paths.end(), found) << p.first;
      EXPECT_EQ(p.second, found->second) << p.first;
    }
    for (const char* path : c.absent) {
      EXPECT_EQ(0u, tree.paths.count(std::string("/DEV3001") + path)) << path;
    }
    const auto first = std::min_element(tree.nodes.begin(), tree.nodes.end(), [](const auto& a, const auto& b) {
      return a.second->listOrder() < b.second->listOrder();
    });
    ASSERT_NE(tree.nodes.end(), first);
    EXPECT_EQ(1u, first->second->listOrder());
    EXPECT_EQ(std::string("/DEV3001") + c.first, first->second->path());
  }
}

TEST(VosmerTree, BlocksTheTreeCannotDoWithout) {
  struct Case {
    const char* drop;
    const char* message;
  };
  const Case cases[] = {
      {"STATUS", "Feature 'STATUS' not available."},   {"DEMODDAT", "Feature 'DEMODDAT' not available."},
      {"PID_DAT", "Feature 'PID_DAT' not available."}, {"XYAU_DAT", "Feature 'XYAU_DAT' not available."},
      {"COM", "Feature 'COM' not available."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drop);
    test::LogRecorder log;
    const auto model = test::makeModel(3001, FAMILY_PCIE, INTERFACE_PCIE);
    model->parseFeatureList(vosmerDescription().without(c.drop).bytes());
    DeviceBase::NodeMap nodes;
    try {
      model->subscribeNodes(nodes);
      ADD_FAILURE() << "the tree was built without " << c.drop;
    } catch (const std::exception& e) {
      EXPECT_EQ(c.message, std::string(e.what()));
    }
  }
}

TEST(VosmerTree, ServerRowsStartWithTheirValues) {
  const Tree tree = buildTree(vosmerDescription(), "host-p");
  const auto text = [&](std::uint32_t address) {
    return dynamic_cast<Node<StringDeviceAll>&>(*tree.nodes.at(address)).current().value;
  };
  EXPECT_EQ("3001", text(0xF0001000));
  EXPECT_EQ("WXLI", text(0xF0001004));
  EXPECT_EQ("host-p", text(0xF1000000));
  EXPECT_EQ("PCIe", text(0xF1000008));
  EXPECT_EQ(28400.0, tree.nodes.at(0xF0001008)->value());
  EXPECT_EQ(28600.0, tree.nodes.at(0xF000100C)->value());
  EXPECT_EQ(6e7, tree.nodes.at(0xF0006000)->value());
}

}  // namespace
}  // namespace norvex
