// The full node tree of a DeviceBrandol device: the complete listing against
// the checked-in golden file, the agreement of its two maps, and how unit
// counts of the description shape it.

#include "DeviceBrandol.hpp"
#include "DeviceTreeTestSupport.hpp"
#include "LogRecorder.hpp"
#include "Node.hpp"
#include "SelfDescription.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#ifndef VQ_BRANDOL_TREE_GOLDEN
#error "VQ_BRANDOL_TREE_GOLDEN must name the golden listing of the Brandol tree"
#endif

namespace norvex {
namespace {

using test::brandolDescription;
using test::SelfDescriptionBuilder;

using test::expectMapsAgree;
using test::listing;
using test::Tree;

Tree buildTree(const SelfDescriptionBuilder& description, std::uint16_t interfaceType = INTERFACE_1GBE,
               const std::string& host = std::string()) {
  return test::buildTree(description, 2001, FAMILY_QMB, interfaceType, host);
}

// Where the golden listing's truth comes from: the model wrote it
// (VQ_WRITE_BRANDOL_TREE=<file> rewrites it) and each rewrite is reviewed
// line by line against the device's register map. What no rewrite may lose is
// checked from the file and the description alone: every unit group holds
// exactly the units the description counts, at the addresses of its block.
TEST(BrandolTree, MatchesTheGoldenListing) {
  const Tree tree = buildTree(brandolDescription());
  test::expectGoldenListing(listing(tree), VQ_BRANDOL_TREE_GOLDEN, "VQ_WRITE_BRANDOL_TREE");
  expectMapsAgree(tree);
  test::expectUnitsFollowTheDescription(VQ_BRANDOL_TREE_GOLDEN, brandolDescription(), test::blockUnitGroups());
}

TEST(BrandolTree, UnitCountsShapeTheTree) {
  using Change = std::function<void(SelfDescriptionBuilder&)>;
  struct Case {
    const char* name;
    Change change;
    std::vector<std::pair<const char*, std::uint32_t>> present;  // path below /DEV2001, address
    std::vector<const char*> absent;
    const char* first;  // the node listed first
  };
  const Case cases[] = {
      {"two scopes share one stream unit",
       [](SelfDescriptionBuilder& d) { d.withCount("SCOPE", 2); },
       {{"/SCOPES/0/STREAM/RATE", 0x4E08}, {"/SCOPES/0/STREAM/SAMPLE", 0xCC00}, {"/SCOPES/1/TRIGDELAY", 0x438C}},
       {"/SCOPES/1/STREAM/RATE", "/SCOPES/1/STREAM/ENABLES/0", "/SCOPES/1/STREAM/SAMPLE"},
       "/STATS/PHYSICAL/TEMPERATURES/0"},
      {"four boxcars, two with data",
       [](SelfDescriptionBuilder& d) { d.withCount("BOX", 4); },
       {{"/BOXCARS/3/WRAPAROUNDEVENTS", 0x2600 + 3 * 0x80 + 0x48}, {"/BOXCARS/1/SAMPLE", 0xC410}},
       {"/BOXCARS/2/SAMPLE", "/BOXCARS/3/SAMPLE", "/RAW/BOXCARS/0/OVERLAPEVENTS"},
       "/STATS/PHYSICAL/TEMPERATURES/0"},
      {"three aux converters",
       [](SelfDescriptionBuilder& d) { d.withCount("AUXADC", 3); },
       {{"/AUXINS/0/AVERAGING", 0x1100}, {"/AUXINS/1/AVERAGING", 0x1120}, {"/RAW/AUXINS/2/GAIN", 0x112C}},
       {"/AUXINS/2/AVERAGING", "/RAW/AUXINS/3/GAIN"},
       "/STATS/PHYSICAL/TEMPERATURES/0"},
      {"no system monitor",
       [](SelfDescriptionBuilder& d) { d.without("SYSMON"); },
       {{"/STATS/PHYSICAL/FPGA/TEMP", 0x4520}},
       {"/STATS/PHYSICAL/TEMPERATURES/0", "/STATS/PHYSICAL/FANSPEED", "/RAW/STATS/PHYSICAL/VOLTAGES/0"},
       "/OSCS/0/FREQ"},
      {"no demodulators",
       [](SelfDescriptionBuilder& d) { d.without("DEMOD"); },
       {{"/RAW/SAMPLES", 0xC000}},
       {"/DEMODS/0/ORDER", "/DEMODS/0/SAMPLE"},
       "/STATS/PHYSICAL/TEMPERATURES/0"},
      {"more demodulators than one digit can name",
       [](SelfDescriptionBuilder& d) { d.withCount("DEMOD", 12); },
       {{"/DEMODS/9/TRIGGER", 0x3500 + 9 * 0x40 + 0x3C}, {"/DEMODS/9/SAMPLE", 0xF0000009}},
       {"/DEMODS/:/TRIGGER", "/DEMODS/10/TRIGGER", "/DEMODS/:/SAMPLE"},
       "/STATS/PHYSICAL/TEMPERATURES/0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::LogRecorder log;
    // The input calibration table adds thousands of rows and nothing to these cases.
    SelfDescriptionBuilder description = brandolDescription().without("HFINCAL");
    c.change(description);
    const Tree tree = buildTree(description);
    expectMapsAgree(tree);
    for (const auto& p : c.present) {
      const auto found = tree.paths.find(std::string("/DEV2001") + p.first);
      ASSERT_NE(tree.paths.end(), found) << p.first;
      EXPECT_EQ(p.second, found->second) << p.first;
    }
    for (const char* path : c.absent) {
      EXPECT_EQ(0u, tree.paths.count(std::string("/DEV2001") + path)) << path;
    }
    std::uint32_t firstOrder = ~0u;
    std::string firstPath;
    for (const auto& entry : tree.nodes) {
      if (entry.second->listOrder() < firstOrder) {
        firstOrder = entry.second->listOrder();
        firstPath = entry.second->path();
      }
    }
    EXPECT_EQ(1u, firstOrder);
    EXPECT_EQ(std::string("/DEV2001") + c.first, firstPath);
  }
  test::LogRecorder log;
  buildTree(brandolDescription().withCount("DEMOD", 12));
  EXPECT_FALSE(
      log.startingWith(logging::warning, "Feature 'DEMOD' reports 12 units; only the first 10 get nodes.").empty());
}

TEST(BrandolTree, ServerRowsStartWithTheirValues) {
  const Tree tree = buildTree(brandolDescription(), INTERFACE_USB, "host-a");
  const auto text = [&](std::uint32_t address) {
    return dynamic_cast<Node<StringDeviceAll>&>(*tree.nodes.at(address)).current().value;
  };
  EXPECT_EQ("2001", text(0xF0001000));
  EXPECT_EQ("QMBLI", text(0xF0001004));
  EXPECT_EQ("host-a", text(0xF1000000));
  EXPECT_EQ("USB", text(0xF1000008));
  EXPECT_EQ(28400.0, tree.nodes.at(0xF0001008)->value());
  EXPECT_EQ(28900.0, tree.nodes.at(0xF000100C)->value());
  EXPECT_EQ(1.8e9, tree.nodes.at(0xF0006000)->value());
  EXPECT_EQ(0.0, tree.nodes.at(0xF0002100)->value());
  for (const auto& entry : tree.nodes) {
    EXPECT_FALSE(entry.second->hasValue()) << entry.second->path();
    if (entry.second->hasFlag(SERVER_SIDE) || entry.second->hasFlag(SAMPLE_READ)) {
      EXPECT_TRUE(entry.second->hasFlag(READ_ONLY)) << entry.second->path();
    }
  }
}

}  // namespace
}  // namespace norvex
