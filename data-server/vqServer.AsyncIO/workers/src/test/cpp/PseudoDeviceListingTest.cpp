// Listing of the /VQ nodes and the path helpers behind listings and subscriptions.

#include "PseudoDeviceTestSupport.hpp"

#include "NodeListing.hpp"
#include "NodePaths.hpp"

#include <map>
#include <vector>

namespace norvex {
namespace pseudotest {
namespace {

TEST(PseudoDeviceListingTest, FlagsAndPatternsSelectTheEntries) {
  PseudoDeviceRig rig;
  auto& device = rig.build();

  struct Case {
    const char* pattern;
    std::uint32_t flags;
    const char* listing;
  };
  const Case cases[] = {
      {"/VQ", 0, "CONFIG\nABOUT\nCLOCKBASE\nDEVICES"},
      {"/vq", 3,
       "/VQ/CONFIG\n/VQ/CONFIG/PORT\n/VQ/CONFIG/OPEN\n/VQ/ABOUT\n/VQ/ABOUT/REVISION\n/VQ/ABOUT/VERSION\n"
       "/VQ/ABOUT/COPYRIGHT\n/VQ/ABOUT/FWREVISION\n/VQ/ABOUT/DATASERVER\n/VQ/CLOCKBASE\n/VQ/DEVICES\n"
       "/VQ/DEVICES/VISIBLE\n/VQ/DEVICES/CONNECTED\n/VQ/DEVICES/DISCOVER"},
      {"/VQ", 1,
       "CONFIG\nPORT\nOPEN\nABOUT\nREVISION\nVERSION\nCOPYRIGHT\nFWREVISION\nDATASERVER\nCLOCKBASE\nDEVICES\n"
       "VISIBLE\nCONNECTED\nDISCOVER"},
      {"", 0, "VQ"},
      {"/", 0, "VQ"},
      {"/", 2, "/VQ"},
      // Leaves only: without recursion the direct children that are nodes.
      {"/VQ", 4, "CLOCKBASE"},
      {"/VQ", 6, "/VQ/CLOCKBASE"},
      {"/VQ", 5,
       "PORT\nOPEN\nREVISION\nVERSION\nCOPYRIGHT\nFWREVISION\nDATASERVER\nCLOCKBASE\nVISIBLE\nCONNECTED\nDISCOVER"},
      {"/VQ", 7,
       "/VQ/CONFIG/PORT\n/VQ/CONFIG/OPEN\n/VQ/ABOUT/REVISION\n/VQ/ABOUT/VERSION\n/VQ/ABOUT/COPYRIGHT\n"
       "/VQ/ABOUT/FWREVISION\n/VQ/ABOUT/DATASERVER\n/VQ/CLOCKBASE\n/VQ/DEVICES/VISIBLE\n/VQ/DEVICES/CONNECTED\n"
       "/VQ/DEVICES/DISCOVER"},
      // Settings only: leaves, no read-only node, no node flagged 0x10.
      {"/VQ/CONFIG", 8, "PORT\nOPEN"},
      {"/VQ", 9, "PORT\nOPEN"},
      {"/VQ/ABOUT", 8, ""},
      {"/VQ/DEVICES", 8, ""},
      {"/VQ/*", 0, "PORT\nOPEN\nREVISION\nVERSION\nCOPYRIGHT\nFWREVISION\nDATASERVER\nVISIBLE\nCONNECTED\nDISCOVER"},
      {"/*/about", 0, "REVISION\nVERSION\nCOPYRIGHT\nFWREVISION\nDATASERVER"},
      {"/VQ/C*", 2, "/VQ/CONFIG/PORT\n/VQ/CONFIG/OPEN"},
      {"vq/config/", 2, "/VQ/CONFIG/PORT\n/VQ/CONFIG/OPEN"},
      {"/VQ/CONFIG/PORT", 0, ""},
      {"/VQ/CONF", 0, ""},
      {"/DEV1234", 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " flags " + std::to_string(c.flags));
    EXPECT_EQ(device.listNodes(c.pattern, c.flags), c.listing);
  }
  EXPECT_THROW(device.listNodes("/VQ/(", 0), boost::regex_error);
}

TEST(PseudoDeviceListingTest, BranchesTakeTheCreationNumberOfTheirFirstNode) {
  // Offered in address order: the branch B comes with its first node (5),
  // so the later TWO (9) stays behind C (6); ONE is listed under each parent.
  impl::NodeListing listing("/X", 1);
  listing.offer("/X/B/ONE", 0, 5);
  listing.offer("/X/A", 0, 2);
  listing.offer("/X/B/TWO", 0, 9);
  listing.offer("/X/C/ONE", 0, 6);
  EXPECT_EQ(listing.text(), "A\nB\nONE\nC\nONE\nTWO");
}

TEST(PseudoDeviceListingTest, ForEachAddressStopsAtTheElementBoundary) {
  const std::map<std::string, std::uint32_t> paths = {
      {"/A/DEV1", 1}, {"/A/DEV1/X", 2}, {"/A/DEV1/Y", 3}, {"/A/DEV10/X", 4}, {"/A/DEV1X", 5}, {"/A/DEV2/X", 6},
  };
  struct Case {
    const char* path;
    std::vector<std::uint32_t> addresses;
  };
  const Case cases[] = {
      {"/A/DEV1", {1}},  // an exact key: only itself
      {"/A/DEV1/X", {2}}, {"/A", {1, 2, 3, 4, 5, 6}}, {"/A/DEV10", {4}}, {"/A/DEV", {}}, {"/B", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::vector<std::uint32_t> seen;
    impl::forEachAddress(paths, c.path, [&seen](std::uint32_t address) { seen.push_back(address); });
    EXPECT_EQ(seen, c.addresses);
  }
  const std::map<std::string, std::uint32_t> branch = {{"/A/DEV1/X", 1}, {"/A/DEV10/X", 2}};
  std::vector<std::uint32_t> seen;
  impl::forEachAddress(branch, "/A/DEV1", [&seen](std::uint32_t address) { seen.push_back(address); });
  EXPECT_EQ(seen, std::vector<std::uint32_t>{1});
  EXPECT_THROW(impl::forEachAddress(branch, "/A/DEV1", std::function<void(std::uint32_t)>()), std::bad_function_call);
}

TEST(PseudoDeviceListingTest, PathPatternsMatchWholeElements) {
  struct Case {
    const char* pattern;
    const char* path;
    bool matches;
  };
  const Case cases[] = {
      {"/VQ/CONFIG/*", "/VQ/CONFIG/PORT", true},
      {"/VQ/CONFIG/*", "/VQ/CONFIG/PORT/DEEPER", true},
      {"/vq/*/port", "/VQ/CONFIG/PORT", true},
      {"/VQ/*/PORT", "/VQ/CONFIG/PORTX", false},
      {"/VQ/*/PORT", "/VQ/CONFIG/PORT/X", true},
      {"/VQ/*/PORT", "/VQ/PORT", false},
      {"/VQ/DEVICES/DEV1*", "/VQ/DEVICES/DEV10/CONNECT", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.path);
    EXPECT_EQ(boost::regex_match(std::string(c.path), impl::makePathRegex(c.pattern, true)), c.matches);
  }
  EXPECT_THROW(impl::makePathRegex("/VQ/[*", true), boost::regex_error);
}

}  // namespace
}  // namespace pseudotest
}  // namespace norvex
