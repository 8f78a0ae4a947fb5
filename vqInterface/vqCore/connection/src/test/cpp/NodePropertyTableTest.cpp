// The shape of the property tables: pattern counts and walk order, signal
// list orders, the sets the sweeper's names read, and that no two patterns
// of one mapping match the same path (checked with a second regex engine).
#include "ModuleSignalProps.hpp"
#include "NodePropertyTable.hpp"
#include "PropertyValues.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

namespace norvex {
namespace {

using test::sameSet;

// The rows are expected to start with exactly this text. Only the part between the slashes is
// optional, so a path without a device starts with two slashes, as in "//demods/0/sample".
const std::string device = "/(dev[0-9]+)?/";

// Keeps the mapping's own iteration order, so comparing the result with an expected vector checks
// order and count as well as content.
template <class Mapping>
std::vector<std::string> patternsOf(const Mapping& mapping) {
  std::vector<std::string> patterns;
  for (const auto& row : mapping) patterns.push_back(row.first);
  return patterns;
}

std::vector<std::string> withDevice(const std::vector<std::string>& rests) {
  std::vector<std::string> patterns;
  for (const auto& rest : rests) patterns.push_back(device + rest);
  return patterns;
}

// Numbers run from 0 to count - 1: ("demods/", 8, "/sample") ends with "demods/7/sample". An empty
// tail gives paths that end in the number, as the amplitudes need.
std::vector<std::string> numberedRests(const std::string& head, int count, const std::string& tail) {
  std::vector<std::string> rests;
  for (int n = 0; n < count; ++n) rests.push_back(head + std::to_string(n) + tail);
  return rests;
}

// The two vectors must be different objects, because insert may not take a range from the vector
// it grows.
void append(std::vector<std::string>& to, const std::vector<std::string>& more) {
  to.insert(to.end(), more.begin(), more.end());
}

TEST(NodePropertyTable, NodeMappingHoldsTheSixtyFivePatternsInWalkOrder) {
  std::vector<std::string> rests;
  append(rests, numberedRests("aucarts/", 4, "/sample"));
  append(rests, numberedRests("aupolars/", 4, "/sample"));
  rests.push_back("auxins/[0-9]+/sample");
  append(rests, numberedRests("auxouts/", 4, "/value"));
  append(rests, {"boxcars/0/sample", "boxcars/0/value", "boxcars/1/sample", "boxcars/1/value"});
  append(rests, numberedRests("demods/", 8, "/sample"));
  append(rests, {"inputpwas/0/wave", "inputpwas/1/wave", "outputpwas/0/wave", "outputpwas/1/wave"});
  // The index is the outer loop, so the three kinds of pids/0 come before those of pids/1.
  // Swapping the loops gives the same patterns but fails the comparison, which is by order.
  for (int n = 0; n < 4; ++n)
    for (const char* kind : {"error", "shift", "value"})
      rests.push_back("pids/" + std::to_string(n) + "/stream/" + kind);
  append(rests, {"plls/0/timeconstant", "plls/1/timeconstant", "scopes/[0-9]+/stream/sample", "scopes/[0-9]+/wave"});
  // Each output adds its eight amplitudes and then its offset, 9 patterns, so 18 for both. The
  // whole expected list is in ascending string order; a new pattern goes in at its sorted place.
  for (int n = 0; n < 2; ++n) {
    append(rests, numberedRests("sigouts/" + std::to_string(n) + "/amplitudes/", 8, ""));
    rests.push_back("sigouts/" + std::to_string(n) + "/offset");
  }
  append(rests, {"stats/cmdstream/bandwidth", "stats/datastream/bandwidth"});
  // Checks the expected list itself before the mapping is compared with it: 4 + 4 + 1 + 4 + 4 + 8
  // + 4 + 12 + 4 + 18 + 2 = 65.
  ASSERT_EQ(rests.size(), 65u);
  EXPECT_EQ(patternsOf(globalNodePropsMapping()), withDevice(rests));
}

TEST(NodePropertyTable, SignalMappingsHoldTheirPatternsInWalkOrder) {
  // These mappings use one pattern with a free index per kind of node, where the node mapping
  // numbers most nodes singly: demods is one row here and eight there.
  EXPECT_EQ(patternsOf(globalNodeSigPropsMapping()),
            withDevice({"auxins/[0-9]+/sample", "demods/[0-9]+/sample", "inputpwas/[0-9]+/wave",
                        "outputpwas/[0-9]+/wave", "scopes/[0-9]+/stream/sample", "scopes/[0-9]+/wave"}));
  EXPECT_EQ(
      patternsOf(sweeperNodeSigPropsMapping()),
      withDevice({"aucarts/[0-9]+/sample", "aupolars/[0-9]+/sample", "boxcars/[0-9]+/sample", "demods/[0-9]+/sample",
                  "pids/[0-9]+/stream/error", "pids/[0-9]+/stream/shift", "pids/[0-9]+/stream/value"}));
}

// Concrete paths for a pattern: the device part left out or given, each
// free index one or two digits.
std::vector<std::string> probesOf(const std::string& pattern) {
  std::vector<std::string> probes;
  // Cutting by length is right only if the pattern starts with the device text, which the caller
  // asserts first.
  const std::string rest = pattern.substr(device.size());
  // Gives three devices times two indexes, six probes per pattern. A pattern without a free index
  // yields each of its paths twice, which does no harm.
  for (const std::string dev : {"", "dev0", "dev123"})
    for (const std::string index : {"0", "17"}) {
      std::string path = "/" + dev + "/" + rest;
      // 6 is the length of the text "[0-9]+". The inserted digits never contain that text, so the
      // loop ends. With dev123 and 17, "scopes/[0-9]+/wave" becomes "/dev123/scopes/17/wave".
      for (auto at = path.find("[0-9]+"); at != std::string::npos; at = path.find("[0-9]+")) path.replace(at, 6, index);
      probes.push_back(path);
    }
  return probes;
}

template <class Mapping>
void expectEachProbeMatchesOnlyItsOwnPattern(const Mapping& mapping) {
  // Each expression is compiled once up front, since every probe is tried against all of them: for
  // 65 patterns that is 65 * 6 * 65 = 25350 matches.
  std::vector<std::pair<std::string, std::regex>> independent;
  for (const auto& row : mapping) independent.emplace_back(row.first, std::regex(row.first));
  for (const auto& row : mapping) {
    ASSERT_EQ(row.first.compare(0, device.size(), device), 0) << row.first;
    for (const auto& probe : probesOf(row.first)) {
      std::vector<std::string> matching;
      // regex_match has to cover the whole path, so a pattern that fits only the beginning of a
      // probe does not count.
      for (const auto& other : independent)
        if (std::regex_match(probe, other.second)) matching.push_back(other.first);
      // Comparing the whole list catches three failures at once: no match, a wrong match and a
      // second match.
      EXPECT_EQ(matching, std::vector<std::string>{row.first}) << probe;
      // Both sides are iterators, so match must return the position of the row inside rows(), not
      // just an equal row.
      EXPECT_EQ(mapping.match(probe), mapping.rows().find(row.first)) << probe;
    }
  }
}

TEST(NodePropertyTable, NoTwoPatternsOfAMappingMatchOnePath) {
  // A failed ASSERT in the helper leaves only that call, so the other mappings are still checked.
  expectEachProbeMatchesOnlyItsOwnPattern(globalNodePropsMapping());
  expectEachProbeMatchesOnlyItsOwnPattern(globalNodeSigPropsMapping());
  expectEachProbeMatchesOnlyItsOwnPattern(sweeperNodeSigPropsMapping());
}

TEST(NodePropertyTable, PatternsWithOneIndexPerNodeCoverExactlyThoseNodes) {
  const auto& nodes = globalNodePropsMapping();
  // Probes the edges of the numbered ranges: demods end at 7, sigouts at 1, amplitudes at 7 and
  // auxouts at 3. The first number past each edge must find no row at all.
  EXPECT_NE(nodes.match("/dev0/demods/7/sample"), nodes.end());
  EXPECT_EQ(nodes.match("/dev0/demods/8/sample"), nodes.end());
  EXPECT_EQ(nodes.match("/dev0/sigouts/2/offset"), nodes.end());
  EXPECT_EQ(nodes.match("/dev0/sigouts/0/amplitudes/8"), nodes.end());
  EXPECT_EQ(nodes.match("/dev0/auxouts/4/value"), nodes.end());
}

std::vector<std::string> namesOf(const SignalProps& list) { return signalNames(list); }

// The position in this array is the quantity number, X = 0 to AuxIn2 = 6, and the position in the
// next one is the variant number. Both orders enter the expected names and indexes, so neither
// array can be rearranged alone.
const char* const quantities[] = {"X", "Y", "R", "Theta", "Freq", "AuxIn1", "AuxIn2"};
const char* const variants[] = {"",    "Rms",    "Pwr",    "BWN",    "RmsBWN",    "PwrBWN",
                                "Cal", "RmsCal", "PwrCal", "BWNCal", "RmsBWNCal", "PwrBWNCal"};
// The same as the variants without the empty first one, in the same order; the 11 names of a
// family list are these bare suffixes.
const std::vector<std::string> commonSuffixes = {"Rms",    "Pwr",    "BWN",    "RmsBWN",    "PwrBWN",   "Cal",
                                                 "RmsCal", "PwrCal", "BWNCal", "RmsBWNCal", "PwrBWNCal"};

TEST(NodePropertyTable, SweeperListsHoldTheirNamesInOrder) {
  std::vector<std::string> demod;
  // Variants are the outer loop, so all seven plain names come first, then XRms, YRms and so on.
  // That puts each name at 7 * variant + quantity, 12 * 7 = 84 in all.
  for (const char* variant : variants)
    for (const char* quantity : quantities) demod.push_back(std::string(quantity) + variant);
  ASSERT_EQ(demod.size(), 84u);
  const auto& mapping = sweeperNodeSigPropsMapping();
  const auto row = mapping.match("/dev123/demods/0/sample");
  ASSERT_NE(row, mapping.end());
  EXPECT_EQ(namesOf(row->second), demod);
  EXPECT_EQ(namesOf(sweeperDemodSignalProps()), demod);
  // One path for each of the six sweeper patterns other than demods.
  for (const char* node : {"/dev123/boxcars/1/sample", "/dev123/pids/2/stream/error", "/dev123/pids/2/stream/shift",
                           "/dev123/pids/2/stream/value", "/dev123/aucarts/0/sample", "/dev123/aupolars/3/sample"}) {
    const auto family = mapping.match(node);
    ASSERT_NE(family, mapping.end()) << node;
    EXPECT_EQ(namesOf(family->second), commonSuffixes) << node;
  }
}

TEST(NodePropertyTable, ZoomFFTListHoldsItsTwentyKindsInOrder) {
  EXPECT_EQ(namesOf(zoomFFTSignalProps()),
            (std::vector<std::string>{
                "zoomFFTXY",       "zoomFFTR",       "zoomFFTTheta",       "zoomFFTFreq",       "zoomFFTdf",
                "zoomFFTBWNXY",    "zoomFFTBWNR",    "zoomFFTBWNTheta",    "zoomFFTBWNFreq",    "zoomFFTBWNdf",
                "zoomFFTPwrXY",    "zoomFFTPwrR",    "zoomFFTPwrTheta",    "zoomFFTPwrFreq",    "zoomFFTPwrdf",
                "zoomFFTPwrBWNXY", "zoomFFTPwrBWNR", "zoomFFTPwrBWNTheta", "zoomFFTPwrBWNFreq", "zoomFFTPwrBWNdf"}));
  for (const auto& kind : zoomFFTSignalProps()) {
    // Four groups (plain, BWN, Pwr, PwrBWN) of five kinds make the twenty sets, and each must hold
    // 12 properties.
    EXPECT_EQ(kind.second.size(), 12u) << kind.first;
    EXPECT_EQ(boost::any_cast<std::string>(kind.second.at("display")),
              boost::any_cast<std::string>(kind.second.at("label")))
        << kind.first;
  }
}

// The cast needs a stored long: an int, or a set without an index, throws and so fails the test.
long indexOf(const NodeProps& set) { return boost::any_cast<long>(set.at("index")); }

// The 31 names of the sweeper's demodulator list that read another set, and
// the index of the set each reads; every other name reads its own set, whose
// index is 7 times the variant number plus the quantity number.
TEST(NodePropertyTable, SweeperDemodNamesReadFiftyThreeSets) {
  // FreqBWN, for example, stands at 7 * 3 + 4 = 25 but reads set 4, that of Freq; XBWNCal stands
  // at 63 and reads 42, that of XCal.
  const std::map<std::string, long> borrowed = {
      {"FreqBWN", 4},         {"AuxIn1BWN", 5},        {"AuxIn2BWN", 6},        {"FreqRmsBWN", 11},
      {"AuxIn1RmsBWN", 12},   {"AuxIn2RmsBWN", 13},    {"FreqPwrBWN", 18},      {"AuxIn1PwrBWN", 19},
      {"AuxIn2PwrBWN", 20},   {"ThetaPwrCal", 45},     {"XBWNCal", 42},         {"YBWNCal", 43},
      {"RBWNCal", 44},        {"ThetaBWNCal", 45},     {"FreqBWNCal", 46},      {"AuxIn1BWNCal", 47},
      {"AuxIn2BWNCal", 48},   {"XRmsBWNCal", 49},      {"YRmsBWNCal", 50},      {"RRmsBWNCal", 51},
      {"ThetaRmsBWNCal", 52}, {"FreqRmsBWNCal", 53},   {"AuxIn1RmsBWNCal", 54}, {"AuxIn2RmsBWNCal", 55},
      {"XPwrBWNCal", 56},     {"YPwrBWNCal", 57},      {"RPwrBWNCal", 58},      {"ThetaPwrBWNCal", 45},
      {"FreqPwrBWNCal", 60},  {"AuxIn1PwrBWNCal", 61}, {"AuxIn2PwrBWNCal", 62},
  };
  ASSERT_EQ(borrowed.size(), 31u);
  const SignalProps& list = sweeperDemodSignalProps();
  ASSERT_EQ(list.size(), 84u);
  std::map<long, const NodeProps*> byIndex;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto& name = list[i].first;
    const long index = indexOf(list[i].second);
    const auto b = borrowed.find(name);
    // A name that borrows nothing must carry its own list position as index: RRms is variant 1,
    // quantity 2, so 9.
    EXPECT_EQ(index, b != borrowed.end() ? b->second : static_cast<long>(i)) << name;
    // emplace keeps the first set seen under an index. A later name with that index must hold
    // equal content, so FreqBWN is compared with Freq.
    const auto seen = byIndex.emplace(index, &list[i].second);
    if (!seen.second) {
      EXPECT_TRUE(sameSet(*seen.first->second, list[i].second)) << name;
    }
    EXPECT_EQ(list[i].second.size(), 12u) << name;
  }
  // 84 names less the 31 that borrow leave 53 different indexes.
  EXPECT_EQ(byIndex.size(), 53u);
  // These ten are positions of borrowing names, so no set carries them. The other 21 are 63 to 83,
  // the three variants ending in BWNCal.
  for (long unused : {25, 26, 27, 32, 33, 34, 39, 40, 41, 59}) EXPECT_EQ(byIndex.count(unused), 0u) << unused;
}

// Six families of eight sets each; the three BWNCal names read the set
// without BWN.
TEST(NodePropertyTable, SweeperFamiliesHoldFortyEightSets) {
  std::size_t sets = 0;
  for (const auto& row : sweeperNodeSigPropsMapping()) {
    if (row.first.find("demods") != std::string::npos) continue;
    const SignalProps& list = row.second;
    // Stops the test on a short list, because positions up to 10 are read below.
    ASSERT_EQ(list.size(), 11u) << row.first;
    // By the family rules RmsBWN and PwrBWN differ from Rms and Pwr only in
    // name; all other sets of a family differ in content.
    for (std::size_t i = 0; i < 8; ++i)
      for (std::size_t j = 0; j < i; ++j) {
        // j runs below i, so the earlier name is always on the left: Rms before RmsBWN, Pwr before
        // PwrBWN. Of the 28 pairs only these two may be equal, and the comparison with twins fails
        // in either direction.
        const bool twins = (list[j].first == "Rms" && list[i].first == "RmsBWN") ||
                           (list[j].first == "Pwr" && list[i].first == "PwrBWN");
        EXPECT_EQ(sameSet(list[i].second, list[j].second), twins)
            << row.first << " " << list[j].first << " " << list[i].first;
      }
    // Positions 8, 9 and 10 are BWNCal, RmsBWNCal and PwrBWNCal.
    EXPECT_TRUE(sameSet(list[8].second, *findSignal(list, "Cal"))) << row.first;
    EXPECT_TRUE(sameSet(list[9].second, *findSignal(list, "RmsCal"))) << row.first;
    EXPECT_TRUE(sameSet(list[10].second, *findSignal(list, "PwrCal"))) << row.first;
    for (const auto& signal : list) {
      // Unlike in the demodulator list, the index is 0 throughout and cannot tell the sets of a
      // family apart.
      EXPECT_EQ(indexOf(signal.second), 0) << row.first << " " << signal.first;
      EXPECT_FALSE(boost::any_cast<bool>(signal.second.at("bw"))) << row.first << " " << signal.first;
      EXPECT_EQ(signal.second.count("signal"), 0u);
    }
    // Eight is added per row, so the final 48 confirms that six rows other than demods were
    // walked.
    sets += 8;
  }
  EXPECT_EQ(sets, 48u);
}

// Sets hold only the fourteen columns, each always with one type.
TEST(NodePropertyTable, EveryColumnHasOneTypeEverywhere) {
  // Pointers to type_info stay valid until the program ends. The check below compares the objects
  // and not the addresses, as one type may have several.
  const std::map<std::string, const std::type_info*> columns = {
      {"index", &typeid(long)},         {"variable", &typeid(std::string)}, {"bw", &typeid(bool)},
      {"pwr", &typeid(bool)},           {"display", &typeid(std::string)},  {"signal", &typeid(std::string)},
      {"group", &typeid(std::string)},  {"symbol", &typeid(std::string)},   {"label", &typeid(std::string)},
      {"unit", &typeid(std::string)},   {"pMin", &typeid(double)},          {"pMax", &typeid(double)},
      {"unitScaling", &typeid(double)}, {"calib", &typeid(long)},
  };
  // Only pointers are collected, so the sets must outlive this statement and the loops that
  // follow.
  std::vector<const NodeProps*> all = {&defaultNodeProps(), &pllAdvisorProps()};
  for (const auto& row : globalNodePropsMapping()) all.push_back(&row.second);
  for (const auto* mapping : {&globalNodeSigPropsMapping(), &sweeperNodeSigPropsMapping()})
    for (const auto& row : *mapping)
      for (const auto& signal : row.second) all.push_back(&signal.second);
  for (const auto& signal : zoomFFTSignalProps()) all.push_back(&signal.second);
  for (const NodeProps* set : all)
    for (const auto& property : *set) {
      const auto column = columns.find(property.first);
      // Has to stop the test, because the next line dereferences the column found.
      ASSERT_NE(column, columns.end()) << property.first;
      EXPECT_TRUE(property.second.type() == *column->second) << property.first;
    }
  // Fourteen is also the number of columns, so the default set has to fill all of them.
  EXPECT_EQ(defaultNodeProps().size(), 14u);
  EXPECT_EQ(pllAdvisorProps().size(), 12u);
}

TEST(NodePropertyTable, ZoomFFTSymbolTextsAreWrittenOut) {
  // The texts hold HTML entities (920 is capital theta, 960 is pi, 178 is a superscript two),
  // which must stay as entities and not become the characters.
  EXPECT_EQ(FFTofF(), "FFT(d&#920;/dt)/(2&#960;)");
  EXPECT_EQ(FFTofFpwr(), "FFT(d&#920;/dt)&#178;/(2&#960;)&#178;");
}

}  // namespace
}  // namespace norvex
