// Signal groups in the plot settings: device and tab made neutral and put
// back, members of absent nodes left out, the names of old versions, values
// of the wrong type, bad trees that change nothing, hostile texts through a
// settings file, and the group's raster canvas.

#include "SignalGroup.hpp"

#include <gtest/gtest.h>
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <sstream>

namespace norvex {
namespace test {
namespace {

using boost::property_tree::ptree;

// The device name stands in the group's name and in both paths, and the tab in the second path
// only, so a save has to replace each of them where it occurs. One member is active and one is
// not, which lets the loads below show that the flag travels too.
SignalGroup amplitudeGroup() {
  SignalGroup g;
  g.type_i = "V";
  g.name_i = "Amplitude (V) dev123";
  g.persistent_i = true;
  PathSignalPair r("/dev123/demods/0/sample", "r");
  r.label = "Demod 1 R";
  PathSignalPair x("/module/tab7/sweep/dev123/demods/0/sample", "x");
  x.active = false;
  x.label = "Sweep X";
  g.signals_i = {r, x};
  g.limit_i.setPMin(-2);
  g.limit_i.setPMax(3);
  return g;
}

// Flattens the members into one text for comparison, in the order signals_i holds them:
// "path.signal=label", then "+" for active or "-" for inactive, then a space. The first member of
// amplitudeGroup() gives "/dev123/demods/0/sample.r=Demod 1 R+ ".
std::string members(const SignalGroup& g) {
  std::string out;
  for (const auto& m : g.signals_i) out += m.toString() + "=" + m.label + (m.active ? "+" : "-") + " ";
  return out;
}

TEST(SignalGroupSettings, RoundTripToAnotherDeviceAndTab) {
  ptree tree;
  amplitudeGroup().saveSettings(tree, "dev123", "tab7");
  EXPECT_EQ(tree.get<std::string>("name"), "Amplitude (V) ${dev}");
  EXPECT_EQ(tree.get<std::string>("type"), "V");
  EXPECT_EQ(tree.get<std::string>("persistent"), "true");
  std::vector<std::string> saved;
  // Key and name are joined so that one comparison fixes the child's key, its neutral path and the
  // order of the members.
  for (const auto& s : tree.get_child("signals")) saved.push_back(s.first + ":" + s.second.get<std::string>("name"));
  EXPECT_EQ(saved, (std::vector<std::string>{"signal:/${dev}/demods/0/sample.r",
                                             "signal:/module/${tab}/sweep/${dev}/demods/0/sample.x"}));

  struct Case {
    int version;
    std::vector<std::string> available;
    const char* name;
    const char* members;
  };
  // The same tree is loaded for another device and tab. In the first row both members stay
  // although only "/dev456/demods/0/sample" is listed: the sweep path below /module counts as
  // present through the node it ends in. In the second row only demods/1 exists, so both members
  // go while name, limits and persistence still load. The version 3 row shows that a name already
  // holding "(V)" gets no second one.
  const Case cases[] = {
      {4,
       {"/dev456/demods/0/sample"},
       "Amplitude (V) dev456",
       "/dev456/demods/0/sample.r=Demod 1 R+ /module/tab9/sweep/dev456/demods/0/sample.x=Sweep X- "},
      {4, {"/dev456/demods/1/sample"}, "Amplitude (V) dev456", ""},
      {3, {}, "Amplitude (V) dev456", ""},
  };
  for (const Case& c : cases) {
    SignalGroup loaded;
    loaded.loadSettings(tree, c.version, "dev456", "tab9", c.available);
    EXPECT_EQ(loaded.name_i, c.name);
    EXPECT_EQ(members(loaded), c.members);
    EXPECT_TRUE(loaded.persistent_i);
    EXPECT_EQ(loaded.limit_i.pMax(), 3);
    // Expected members and an active member go together here: the one row that keeps members keeps
    // the active r, and the inactive x alone would not set the flag.
    EXPECT_EQ(loaded.hasActive_i, *c.members != 0);
  }
}

TEST(SignalGroupSettings, OldNamesDefaultsAndDuplicates) {
  ptree tree;
  tree.put("type", "V");
  tree.put("name", "Amplitude");
  // Neither true nor false, so the load has to fall back to the default instead of throwing.
  tree.put("persistent", "maybe");
  ptree& signals = tree.add_child("signals", ptree());
  signals.add_child("signal", ptree()).put("name", "/dev1/demods/0/sample.r");
  ptree& second = signals.add_child("signal", ptree());
  second.put("name", "/dev1/demods/0/sample.r");
  second.put("alias", "second");
  // The key differs from "signal" on purpose: the member is expected in the result, so children
  // are read whatever their key is.
  ptree& third = signals.add_child("other", ptree());
  third.put("name", "/dev1/auxins/0/sample");
  // Again no bool. The "+" expected for this member shows that an unreadable flag means active.
  third.put("active", "yes");
  // An entry without a name gives no member and does not make the load fail.
  signals.add_child("signal", ptree()).put("alias", "no name");

  const std::vector<std::string> available = {"/dev1/demods/0/sample", "/dev1/auxins/0/sample"};
  // Versions up to 3 have the type added to the name, "Amplitude" with type "V" becoming
  // "Amplitude (V)"; from version 4 on the name is taken as it stands. The auxins entry is added
  // last but expected first, because members are ordered by path and not by their place in the
  // tree.
  for (int version : {0, 2, 3, 4}) {
    SignalGroup g;
    g.loadSettings(tree, version, "dev1", "tab", available);
    EXPECT_EQ(g.name_i, version <= 3 ? "Amplitude (V)" : "Amplitude") << version;
    EXPECT_FALSE(g.persistent_i) << "a persistent flag that is no bool counts as missing";
    EXPECT_EQ(members(g),
              "/dev1/auxins/0/sample=/dev1/auxins/0/sample+ "
              "/dev1/demods/0/sample.r=/dev1/demods/0/sample.r+ ")
        << "defaults: active, label path.signal; the first of two equal entries wins";
  }
}

TEST(SignalGroupSettings, InactiveMembersKeepTheCanvas) {
  ptree tree;
  amplitudeGroup().saveSettings(tree, "dev123", "tab7");
  SignalGroup g;
  Limit h, v;
  // The canvas has to exist before the first load, as getPNGState() only reports a canvas and
  // makes none. Otherwise the comparison after the load would have nothing to keep.
  const auto canvas = g.getPNGCanvas(&h, &v);
  // Only demods/1 is available and both saved members are on demods/0, so nothing active is loaded
  // and the canvas stays. The second load finds demods/0, brings back the active r and drops the
  // canvas.
  g.loadSettings(tree, 4, "dev1", "tab", {"/dev1/demods/1/sample"});
  EXPECT_FALSE(g.hasActive_i);
  EXPECT_EQ(g.getPNGState(), canvas);
  g.loadSettings(tree, 4, "dev1", "tab", {"/dev1/demods/0/sample"});
  EXPECT_TRUE(g.hasActive_i);
  EXPECT_FALSE(g.getPNGState()) << "an active member starts a fresh canvas";
}

// A tree that cannot be read leaves the group as it was.
TEST(SignalGroupSettings, BadTreesChangeNothing) {
  // Type and name are readable and differ from the group's own, so a load that assigned them
  // before it missed the signals would be seen below.
  ptree noSignals;
  noSignals.put("type", "A");
  noSignals.put("name", "Current");
  ptree badScaling;
  amplitudeGroup().saveSettings(badScaling, "dev1", "tab");
  // The type is changed as well as the scaling: were fields assigned while reading, the group
  // would show "A" by the time the scaling value is refused.
  badScaling.put("type", "A");
  badScaling.put("limit.autoScaling", 7);
  struct Case {
    const ptree* tree;
    const char* error;
  };
  for (const Case& c : {Case{&noSignals, "No such node (signals)"}, Case{&badScaling, "Illegal scaling value."}}) {
    SignalGroup g = amplitudeGroup();
    try {
      g.loadSettings(*c.tree, 4, "dev1", "tab", {"/dev1/demods/0/sample"});
      // Reached only when nothing was thrown. It records the failure without leaving the test, so
      // the checks of the group's state below still run.
      ADD_FAILURE() << "loaded " << c.error;
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
    EXPECT_EQ(g.type_i, "V");
    EXPECT_EQ(g.name_i, "Amplitude (V) dev123");
    EXPECT_EQ(members(g), members(amplitudeGroup()));
    EXPECT_EQ(g.limit_i.pMin(), -2);
  }
}

// Names and aliases from settings files travel as text through the file.
TEST(SignalGroupSettings, HostileTextsSurviveASettingsFile) {
  for (const std::string text : {"a<b", "a&b", "q\"'", "</svg>", "');x('", "${dev}${tab}", "]]>"}) {
    SignalGroup g = amplitudeGroup();
    g.name_i = text;
    // Saved for dev1 and loaded for dev9, the path becomes "/dev9/demods/0/sample", which is the
    // node listed as available. Without that match the member would be left out and its label
    // could not be checked.
    PathSignalPair m("/dev1/demods/0/sample", "r");
    m.label = text;
    g.signals_i = {m};
    ptree tree;
    g.saveSettings(tree, "dev1", "tab");
    std::stringstream file;
    boost::property_tree::write_xml(file, tree);
    ptree read;
    boost::property_tree::read_xml(file, read);
    SignalGroup loaded;
    loaded.loadSettings(read, 4, "dev9", "tab", {"/dev9/demods/0/sample"});
    // A placeholder typed by the user is put back like a saved one, but in a group's name only the
    // device counts: "${dev}${tab}" loads as "dev9${tab}". The label is expected unchanged, so no
    // placeholder is replaced there.
    const std::string expected = text == "${dev}${tab}" ? "dev9${tab}" : text;
    EXPECT_EQ(loaded.name_i, expected);
    // Fatal on purpose: the next line dereferences begin(), which an empty collection does not
    // allow.
    ASSERT_EQ(loaded.signals_i.size(), 1u) << text;
    EXPECT_EQ(loaded.signals_i.begin()->label, text);
  }
}

// The first getPNGCanvas() call makes the canvas and ties it to the addresses it was given, so
// those ranges must live as long as the canvas uses them. Later calls return the same canvas and
// ignore their range arguments, but still pass on the current activeWaveId_i as the top layer,
// here from "p1w0" to "p1w3".
TEST(SignalGroupSettings, CanvasMadeOnceForItsRanges) {
  SignalGroup g;
  EXPECT_FALSE(g.getPNGState());
  Limit h, v, other;
  g.activeWaveId_i = "p1w0";
  const auto canvas = g.getPNGCanvas(&h, &v);
  EXPECT_EQ(canvas->xLimit(), &h);
  EXPECT_EQ(canvas->topLayer(), "p1w0");
  g.activeWaveId_i = "p1w3";
  EXPECT_EQ(g.getPNGCanvas(&other, &other), canvas);
  EXPECT_EQ(canvas->xLimit(), &h) << "bound to the ranges it was made for";
  EXPECT_EQ(canvas->topLayer(), "p1w3");
  EXPECT_EQ(g.getPNGState(), canvas);
}

}  // namespace
}  // namespace test
}  // namespace norvex
