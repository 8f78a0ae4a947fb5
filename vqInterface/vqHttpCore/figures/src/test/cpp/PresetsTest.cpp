// The selection-set split, and the presets panel on the real data server
// with the simulated device: a default naming no preset, the manual entry,
// a hand edit switching to "man", a preset equal to the selection sending
// no echo, the "enabled-demods" filter following the device's enables, the
// missing group, and the activity lookup of streamed paths.

#include "FiguresFixture.hpp"
#include "HTMLPresetsWithTree.hpp"
#include "LogRecorder.hpp"
#include "SelectionSet.hpp"
#include "UnitPanelFixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

namespace norvex {
namespace test {
namespace {

TEST(SelectionSet, SplitsIntoDistinctSortedEntries) {
  struct Case {
    const char* text;
    std::set<std::string> expected;
  };
  const Case cases[] = {
      {"", {}},
      {"b", {"b"}},
      {"b,a,b", {"a", "b"}},
      {"a,,b", {"", "a", "b"}},
      {",a", {"", "a"}},
      {"a,", {"", "a"}},
      {"/dev1/demods/1/sample.Y,/dev1/demods/1/sample.X", {"/dev1/demods/1/sample.X", "/dev1/demods/1/sample.Y"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(
        detail::tokenizeToSetIfAny(c.text, boost::algorithm::is_any_of(","), boost::algorithm::token_compress_off),
        c.expected)
        << '"' << c.text << '"';
  }
  // With compression adjacent separators give no empty entry.
  EXPECT_EQ(detail::tokenizeToSetIfAny("a,,b", boost::algorithm::is_any_of(","), boost::algorithm::token_compress_on),
            (std::set<std::string>{"a", "b"}));
}

const char* const kPresetGroup = R"(<device>
  <preset-group name="plotter" default="no-such-preset">
    <preset value="x01" label="X of 0 and 1">
      <signal><path>/$device$/demods/0/sample.X</path></signal><signal><path>/$device$/demods/1/sample.X</path></signal>
    </preset>
    <preset value="same" label="The same">
      <signal><path>/$device$/demods/0/sample.X</path></signal><signal><path>/$device$/demods/1/sample.X</path></signal>
    </preset>
    <preset value="en" label="Enabled only" filter="enabled-demods">
      <signal><path>/$device$/demods/0/sample.X</path></signal><signal><path>/$device$/demods/1/sample.X</path></signal>
    </preset>
    <preset value="man" label="Manual"/>
  </preset-group>
</device>)";

const char* const kPresetPath = "/local/tab/preset";
const char* const kSelectPath = "/local/tab/signalselect";
const char* const kChangedPath = "/local/tab/presetchanged";
const std::string kBoth = "/dev0/demods/0/sample.X,/dev0/demods/1/sample.X";

class Presets : public DeviceFigures {};

TEST_F(Presets, PresetsAndTheTreeSelectionFollowEachOther) {
  auto s = session();
  applyDeviceEntry(*s, kPresetGroup);
  auto select = registeredSelect(*s, "tabpreset", kPresetPath);
  auto changed = std::make_shared<Recorder>(&s->context, "bool");
  changed->addPath(kChangedPath);
  auto panel = std::make_shared<HTMLPresetsWithTree>(s->context, "plotter", kPresetPath, kSelectPath, kChangedPath,
                                                     "tabpreset");
  panel->init();
  changed->activateSubscriptions();
  const auto settle = [&] {
    for (int i = 0; i < 4; ++i) s->update();
  };
  const auto preset = [&] { return s->paths.getString(kPresetPath); };
  const auto selection = [&] { return s->paths.getString(kSelectPath); };
  settle();

  // The default names no preset: the first one is chosen and applied, and
  // the echo of its selection leaves the preset alone.
  ASSERT_EQ(select->options().size(), 4u);
  EXPECT_EQ(select->options()[0]->getValue(), "x01");
  EXPECT_EQ(select->options()[0]->getLabel(), "X of 0 and 1");
  EXPECT_EQ(preset(), "x01");
  EXPECT_EQ(selection(), kBoth);
  ASSERT_TRUE(panel->currentPreset());
  EXPECT_EQ(panel->currentPreset()->getValue(), "x01");
  EXPECT_FALSE(changed->calls.empty()) << "the selection change raised the flag";

  // The manual entry leaves the selection as it is.
  s->paths.set(kPresetPath, std::string("man"));
  settle();
  EXPECT_EQ(selection(), kBoth);
  EXPECT_EQ(preset(), "man");

  // A preset whose paths equal the selection writes nothing, so no echo
  // comes: the next hand edit of the tree switches to "man" at once.
  s->paths.set(kPresetPath, std::string("same"));
  settle();
  EXPECT_EQ(preset(), "same");
  changed->calls.clear();
  s->paths.set(kSelectPath, std::string("/dev0/demods/0/sample.X"));
  settle();
  EXPECT_EQ(preset(), "man");
  EXPECT_FALSE(changed->calls.empty());

  // A preset after a hand edit replaces the selection and stays chosen.
  s->paths.set(kPresetPath, std::string("x01"));
  settle();
  EXPECT_EQ(selection(), kBoth);
  EXPECT_EQ(preset(), "x01");
}

TEST_F(Presets, EnabledDemodulatorsFilterFollowsTheDevice) {
  auto s = session();
  applyDeviceEntry(*s, kPresetGroup);
  auto select = registeredSelect(*s, "tabpreset", kPresetPath);
  s->connection.setInt("/dev0/demods/0/enable", 1);
  s->connection.setInt("/dev0/demods/1/enable", 0);
  auto panel = std::make_shared<HTMLPresetsWithTree>(s->context, "plotter", kPresetPath, kSelectPath, kChangedPath,
                                                     "tabpreset");
  panel->init();

  // Before any enable state arrived every unit counts as enabled; only
  // the patterns of streamed signals match (boxcars 0 and 1 only).
  {
    LogRecorder log;
    struct Case {
      const char* path;
      bool expected;
    };
    const Case cases[] = {
        {"/dev0/demods/3/sample", true},  {"/dev0/auxins/0/sample", false},    {"/dev0/boxcars/2/sample", false},
        {"/dev0/boxcars/1/sample", true}, {"/dev0/pids/1/stream/value", true}, {"/dev0/demods/3/sample.X", false},
        {"/demods/3/sample", false},
    };
    for (const Case& c : cases) EXPECT_EQ(panel->matchStreamPath(c.path), c.expected) << c.path;
    const auto texts = log.texts();
    EXPECT_EQ(
        std::count_if(texts.begin(), texts.end(), [](const std::string& t) { return t.find("Caught exception") == 0; }),
        1)
        << "only the path without a device element is logged";
  }

  s->paths.set(kPresetPath, std::string("en"));
  const auto selection = [&] { return s->paths.getString(kSelectPath); };
  EXPECT_TRUE(updateUntil(*s, [&] { return selection() == "/dev0/demods/0/sample.X"; })) << selection();
  EXPECT_FALSE(panel->matchStreamPath("/dev0/demods/1/sample"));
  EXPECT_TRUE(panel->matchStreamPath("/dev0/demods/0/sample"));

  // Enabling demodulator 1 brings its signal back without a user action.
  s->paths.set("/dev0/demods/1/enable", std::int64_t(1));
  EXPECT_TRUE(updateUntil(*s, [&] { return selection() == kBoth; })) << selection();
  EXPECT_EQ(s->paths.getString(kPresetPath), "en");
  s->connection.setInt("/dev0/demods/0/enable", 0);
  s->connection.setInt("/dev0/demods/1/enable", 0);
}

// The panel on a scripted device of `type`, with no preset group: the
// filter stays "all", so every unit's enable only raises the flag.
struct UnitPresets {
  explicit UnitPresets(const std::string& type)
      : d(type, {{"DEMODS", 3}, {"PIDS", 2}, {"BOXCARS", 2}, {"AUCARTS", 2}, {"AUPOLARS", 2}}) {
    d.select("tabpreset", kPresetPath);
    changed = std::make_shared<Recorder>(&d.s.context, "bool");
    changed->addPath(kChangedPath);
    panel = std::make_shared<HTMLPresetsWithTree>(d.s.context, "none", kPresetPath, kSelectPath, kChangedPath,
                                                  "tabpreset");
  }
  void start() {
    panel->init();
    changed->activateSubscriptions();
    d.s.update();
  }
  DeviceSession d;
  std::shared_ptr<Recorder> changed;
  std::shared_ptr<HTMLPresetsWithTree> panel;
};

// A unit switched off raises the preset-changed flag only when the tree
// holds one of its own signals, and the figure then shows its stream as
// inactive.
TEST(PresetUnits, ASwitchedOffUnitRaisesTheFlagWhenOneOfItsSignalsIsSelected) {
  struct Case {
    const char* selection;
    const char* enable;  // switched on, then off
    bool raised;
    const char* stream;  // inactive afterwards
  };
  const Case cases[] = {
      {"/dev0/boxcars/1/sample", "/dev0/boxcars/1/enable", true, "/dev0/boxcars/1/sample"},
      {"/dev0/boxcars/1/sample", "/dev0/boxcars/0/enable", false, "/dev0/boxcars/0/sample"},
      {"/dev0/demods/0/sample.X,/dev0/pids/1/stream/value", "/dev0/pids/1/enable", true, "/dev0/pids/1/stream/value"},
      {"/dev0/aucarts/1/sample", "/dev0/aucarts/1/enable", true, "/dev0/aucarts/1/sample"},
      {"/dev0/aucarts/1/sample", "/dev0/aupolars/1/enable", false, "/dev0/aupolars/1/sample"},
      {"/dev0/aupolars/0/sample,,/dev0/demods/0/sample.R", "/dev0/aupolars/0/enable", true, "/dev0/aupolars/0/sample"},
      {"/dev0/demods/2/sample.X", "/dev0/demods/2/enable", true, "/dev0/demods/2/sample"},
      {"/dev0/demods/2/sample.X", "/dev0/demods/1/enable", false, "/dev0/demods/1/sample"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.enable) + " with " + c.selection);
    UnitPresets u("QMBLI");
    u.start();
    u.d.s.paths.set(kSelectPath, std::string(c.selection));
    u.d.reportInts({{c.enable, 1}});
    EXPECT_TRUE(u.panel->matchStreamPath(c.stream));
    // The flag the selection itself raised is published in the next pass.
    u.d.s.update();
    u.changed->calls.clear();
    u.d.reportInts({{c.enable, 0}});
    EXPECT_EQ(!u.changed->calls.empty(), c.raised);
    EXPECT_FALSE(u.panel->matchStreamPath(c.stream));
  }
}

// The first family reports no enable: a demodulator of rate 0 is off.
TEST(PresetUnits, FirstFamilyDemodulatorsAreActiveByTheirRate) {
  UnitPresets u("KT7LI");
  u.start();
  EXPECT_FALSE(u.d.s.paths.findHandler("/dev0/demods/2/enable"));
  const struct Case {
    double rate;
    bool active;
  } cases[] = {{1000.0, true}, {0.0, false}, {1e-3, true}};
  for (const Case& c : cases) {
    u.d.report({{"/dev0/demods/2/rate", c.rate}});
    EXPECT_EQ(u.panel->matchStreamPath("/dev0/demods/2/sample"), c.active) << c.rate;
    EXPECT_TRUE(u.panel->matchStreamPath("/dev0/demods/1/sample"));
  }
}

TEST_F(Presets, MissingGroupOrSelectControl) {
  auto s = session();
  auto select = registeredSelect(*s, "tabpreset", kPresetPath);
  LogRecorder log;
  auto panel = std::make_shared<HTMLPresetsWithTree>(s->context, "nothing", kPresetPath, kSelectPath, kChangedPath,
                                                     "tabpreset");
  panel->init();
  const auto texts = log.texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Preset 'nothing' not found."), texts.end());
  EXPECT_TRUE(select->options().empty());
  EXPECT_FALSE(panel->currentPreset());

  auto plain = std::make_shared<HTMLObjectBase>("tabplain", "string", "root", &s->context);
  plain->registerId();
  EXPECT_EQ(failureOf([&] {
              std::make_shared<HTMLPresetsWithTree>(s->context, "plotter", kPresetPath, kSelectPath, kChangedPath,
                                                    "tabplain");
            }),
            "Preset select control with id 'tabplain' is not found.");
  EXPECT_EQ(failureOf([&] {
              std::make_shared<HTMLPresetsWithTree>(s->context, "plotter", kPresetPath, kSelectPath, kChangedPath,
                                                    "absent");
            }),
            "Object with id 'absent' is not found.");
}

}  // namespace
}  // namespace test
}  // namespace norvex
