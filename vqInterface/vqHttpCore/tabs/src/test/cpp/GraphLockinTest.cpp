// The graphical lock-in tab on devices of the three families served by a
// scripted data server: its columns by layout mode and page width, which
// block elements it shows, the input cases of the narrow and the wide
// display, the modulation block of a sideband demodulator, and the values
// it mirrors from the device.

#include "LogRecorder.hpp"
#include "PathSubscription.hpp"
#include "ResourceLock.hpp"
#include "UnitPanelFixture.hpp"
#include "detail/HTMLTabGraphLockin.hpp"

#include <gtest/gtest.h>
#include <boost/property_tree/xml_parser.hpp>

#include <set>
#include <sstream>

namespace norvex {
namespace test {
namespace {

using impl::HTMLTabGraphLockin;

const char* const kRule = R"(<rule data-vqconfig="glockin" backingClass="HTMLTabGraphLockin">
  <ui-block name="sigin">
    <display mode="narrow"><case value="0"><path>/local/$tab$/sigin/n0</path></case>
      <case value="2"><path>/local/$tab$/sigin/n2</path></case></display>
    <display mode="wide"><case value="0"><path>/local/$tab$/sigin/w0</path></case>
      <case value="2"><path>/local/$tab$/sigin/w2</path></case></display>
  </ui-block>
</rule>)";

struct GraphTab {
  GraphTab(const std::string& type, std::size_t demod) : d(type) {
    std::istringstream text(kRule);
    boost::property_tree::ptree tree;
    boost::property_tree::read_xml(text, tree, boost::property_tree::xml_parser::trim_whitespace);
    tab = std::make_shared<HTMLTabGraphLockin>("gl", "none", "root", &d.s.context,
                                               ConfigRule(tree.get_child("rule"), d.s.device));
    tab->setIndex(demod);
    tab->init();
    tab->activateSubscriptions();
    d.s.ids.add(tab);
    tab->onChildrenConstructed();
    d.s.update();
  }
  // Lays the tab out at `width` in layout `mode`.
  void layout(std::int64_t mode, std::int64_t width) {
    d.s.paths.set("/local/glockin/mode", mode);
    d.s.update();
    tab->setSize(width, 500);
    tab->onResize(0, 0);
    d.s.update();
  }
  bool hidden(const std::string& path) { return d.s.paths.findHandler(path)->hiddenUI(); }
  std::set<std::size_t> narrowed() const {
    std::set<std::size_t> columns;
    for (std::size_t i = 0; i < tab->narrowed().size(); ++i) {
      if (tab->narrowed()[i]) columns.insert(i);
    }
    return columns;
  }

  DeviceSession d;
  std::shared_ptr<HTMLTabGraphLockin> tab;
};

TEST(GraphLockinTab, ColumnsByModeAndWidth) {
  const struct Case {
    const char* type;
    std::int64_t mode;
    std::int64_t width;
    std::int64_t total;
    std::set<std::size_t> narrowed;
  } cases[] = {
      {"QMBLI", 1, 300, 1211, {}},        {"WXLI", 1, 300, 1301, {}},         {"KT7LI", 1, 300, 1176, {}},
      {"QMBLI", 2, 5000, 930, {0, 6, 7}}, {"KT7LI", 2, 5000, 930, {0, 6, 7}}, {"QMBLI", 0, 1211, 1211, {}},
      {"QMBLI", 0, 1200, 1156, {7}},      {"QMBLI", 0, 1100, 1060, {6, 7}},   {"QMBLI", 0, 1000, 930, {0, 6, 7}},
      {"WXLI", 0, 1300, 1246, {7}},       {"WXLI", 0, 1200, 1060, {6, 7}},    {"KT7LI", 0, 1150, 1121, {7}},
      {"KT7LI", 0, 1100, 1060, {6, 7}},
  };
  for (const Case& c : cases) {
    GraphTab g(c.type, 0);
    g.layout(c.mode, c.width);
    const std::string name = std::string(c.type) + " mode " + std::to_string(c.mode) + " width " +
                             std::to_string(c.width);
    EXPECT_EQ(g.d.s.paths.getInt("/local/gl/totalwidth"), c.total) << name;
    EXPECT_EQ(g.narrowed(), c.narrowed) << name;
    const bool boxes = c.narrowed.count(6) != 0;
    const bool reference = c.narrowed.count(0) != 0;
    EXPECT_EQ(g.hidden("/local/gl/block/sigout/box"), !boxes) << name;
    EXPECT_EQ(g.hidden("/local/gl/block/sigout/diagram"), boxes) << name;
    EXPECT_EQ(g.hidden("/local/gl/block/aux/box"), !boxes) << name;
    EXPECT_EQ(g.hidden("/local/gl/block/aux/diagram"), boxes) << name;
    EXPECT_EQ(g.hidden("/local/gl/block/ref/box"), !reference) << name;
    EXPECT_EQ(g.hidden("/local/gl/block/ref/diagram"), reference) << name;
    for (std::size_t column = 0; column < g.tab->columns().size(); ++column) {
      const auto& widths = g.tab->columns()[column];
      EXPECT_EQ(g.d.s.paths.getInt("/local/gl/col/" + std::to_string(column) + "/width"),
                c.narrowed.count(column) ? widths.narrow : widths.wide)
          << name << " column " << column;
    }
  }
  // An unknown mode narrows nothing and says so at each column.
  GraphTab g("QMBLI", 0);
  g.layout(7, 300);
  LogRecorder log;
  g.tab->onResize(0, 0);
  EXPECT_TRUE(g.narrowed().empty());
  EXPECT_EQ(log.startingWith(logging::warning, "Undefined mode in checkAdjustColWidth on HTMLTabGraphLockin").size(),
            3u);
}

// The layout choice alone, with the window as it is: the tab lays itself
// out again at once.
TEST(GraphLockinTab, ALayoutChoiceTakesEffectWithoutAResize) {
  GraphTab g("QMBLI", 0);
  g.layout(0, 1200);
  const struct {
    std::int64_t mode;
    std::int64_t total;
    std::set<std::size_t> narrowed;
  } steps[] = {{2, 930, {0, 6, 7}}, {1, 1211, {}}, {0, 1156, {7}}};
  for (const auto& step : steps) {
    g.d.s.paths.set("/local/glockin/mode", step.mode);
    g.d.s.update();
    EXPECT_EQ(g.d.s.paths.getInt("/local/gl/totalwidth"), step.total) << "mode " << step.mode;
    EXPECT_EQ(g.narrowed(), step.narrowed) << "mode " << step.mode;
    EXPECT_EQ(g.hidden("/local/gl/block/sigout/box"), step.narrowed.count(6) == 0) << "mode " << step.mode;
    EXPECT_EQ(g.hidden("/local/gl/block/ref/box"), step.narrowed.count(0) == 0) << "mode " << step.mode;
  }
}

TEST(GraphLockinTab, InputCaseOfTheDisplayInUse) {
  GraphTab g("QMBLI", 0);
  const auto shown = [&] {
    std::vector<std::string> found;
    for (const char* element : {"n0", "n2", "w0", "w2"}) {
      if (!g.hidden(std::string("/local/gl/sigin/") + element)) found.push_back(element);
    }
    return found;
  };
  g.d.reportInts({{"/dev0/demods/0/adcselect", 2}});
  g.layout(2, 5000);
  EXPECT_EQ(shown(), std::vector<std::string>{"n2"});
  g.layout(1, 5000);
  EXPECT_EQ(shown(), std::vector<std::string>{"w2"});
  g.d.reportInts({{"/dev0/demods/0/adcselect", 0}});
  EXPECT_EQ(shown(), std::vector<std::string>{"w0"});
  // No case for the input: every case element hidden.
  g.d.reportInts({{"/dev0/demods/0/adcselect", 1}});
  EXPECT_TRUE(shown().empty());
}

TEST(GraphLockinTab, ModulationBlockOfTheSidebandDemodulators) {
  // Modulator 1 of this family works with demodulators 0 (carrier), 1 and 2.
  const struct Case {
    std::size_t demod;
    std::int64_t sideband0;
    std::int64_t sideband1;
    bool show;
    bool add;
    bool subtract;
  } cases[] = {
      {1, 1, 0, true, true, false}, {1, 2, 0, true, false, true},   {1, 0, 2, false, false, false},
      {2, 0, 1, true, true, false}, {2, 1, 0, false, false, false}, {0, 1, 1, false, false, false},
  };
  for (const Case& c : cases) {
    GraphTab g("QMBLI", c.demod);
    g.d.reportInts({{"/dev0/mods/0/sidebands/0/mode", c.sideband0},
                    {"/dev0/mods/0/sidebands/1/mode", c.sideband1},
                    {"/dev0/mods/0/enable", 1}});
    const std::string name = "demodulator " + std::to_string(c.demod) + " modes " + std::to_string(c.sideband0) + "," +
                             std::to_string(c.sideband1);
    EXPECT_EQ(!g.hidden("/local/gl/mods/show"), c.show) << name;
    if (c.show) {
      EXPECT_EQ(!g.hidden("/local/gl/mods/add"), c.add) << name;
      EXPECT_EQ(!g.hidden("/local/gl/mods/sub"), c.subtract) << name;
    }
    g.d.reportInts({{"/dev0/mods/0/enable", 0}});
    EXPECT_TRUE(g.hidden("/local/gl/mods/show")) << name << ", disabled";
  }
  // The carrier: its harmonic times its oscillator, enabled or not.
  GraphTab g("QMBLI", 1);
  g.d.report({{"/dev0/oscs/1/freq", 1000.5}});
  g.d.reportInts({{"/dev0/mods/0/carrier/oscselect", 1}, {"/dev0/demods/0/harmonic", 3}});
  EXPECT_DOUBLE_EQ(g.d.s.paths.getDouble("/local/gl/mods/carrierfreq"), 3001.5);
}

TEST(GraphLockinTab, OscillatorAndOutputsMirrored) {
  GraphTab g("WXLI", 1);
  const auto element = std::make_shared<Recorder>(&g.d.s.context, "double");
  element->addPath("/local/gl/1/oscfreq");
  element->activateSubscriptions();
  g.d.reportInts({{"/dev0/demods/1/oscselect", 2}});
  g.d.report({{"/dev0/oscs/2/freq", 250.0}});
  EXPECT_DOUBLE_EQ(g.d.s.paths.getDouble("/local/gl/1/oscfreq"), 250.0);
  // A frequency typed into the tab goes to the oscillator.
  g.d.s.paths.set("/local/gl/1/oscfreq", 300.0);
  g.d.s.update();
  EXPECT_EQ(g.d.deviceSets("/dev0/oscs/2/freq", 1), (std::vector<double>{300.0}));

  const struct Case {
    const char* usage;
    std::int64_t word;
    bool readOnly;
  } cases[] = {{"/local/oscs/2/oscusage", kUsageModulator, false},
               {"/local/oscs/2/oscusage", kUsagePLL, true},
               {"/local/oscs/2/oscusage", 0, false},
               {"/local/oscs/2/oscusage", kUsageExtRef, true},
               {"/local/oscs/1/oscusage", kUsagePID, true}};  // another oscillator: no change
  for (const Case& c : cases) {
    g.d.s.paths.set(c.usage, c.word);
    // The usage reaches the tab's own word, which marks the field, at the
    // pass after.
    g.d.s.update();
    g.d.s.update();
    EXPECT_EQ(g.d.s.paths.findHandler("/local/gl/1/oscfreq")->readOnlyUI(), c.readOnly) << c.usage << " " << c.word;
  }

  // Choosing another oscillator shows its frequency and its usage: here a
  // PID holds oscillator 1, while nothing uses oscillator 2.
  g.d.s.paths.set("/local/oscs/2/oscusage", std::int64_t(0));
  g.d.s.update();
  g.d.s.update();
  ASSERT_FALSE(g.d.s.paths.findHandler("/local/gl/1/oscfreq")->readOnlyUI());
  g.d.report({{"/dev0/oscs/1/freq", 125.0}});
  EXPECT_DOUBLE_EQ(g.d.s.paths.getDouble("/local/gl/1/oscfreq"), 300.0) << "another oscillator's frequency";
  g.d.reportInts({{"/dev0/demods/1/oscselect", 1}});
  g.d.s.update();
  EXPECT_DOUBLE_EQ(g.d.s.paths.getDouble("/local/gl/1/oscfreq"), 125.0);
  EXPECT_EQ(g.d.s.paths.getInt("/local/oscs/1/goscusage"), kUsagePID);
  EXPECT_TRUE(g.d.s.paths.findHandler("/local/gl/1/oscfreq")->readOnlyUI());

  // Differential outputs: the switch shows diff and on together; the page
  // cannot set it.
  g.d.reportInts({{"/dev0/sigouts/0/diff", 1}, {"/dev0/sigouts/0/on", 0}});
  g.d.s.paths.set("/local/gl/0/diffswitch", std::int64_t(1));
  g.d.s.update();
  EXPECT_EQ(g.d.s.paths.getInt("/local/gl/0/diffswitch"), 0);
  g.d.reportInts({{"/dev0/sigouts/0/on", 1}});
  EXPECT_EQ(g.d.s.paths.getInt("/local/gl/0/diffswitch"), 1);
  // The add indicator follows the output's add setting.
  g.d.reportInts({{"/dev0/sigouts/1/add", 1}});
  EXPECT_FALSE(g.hidden("/local/gl/sigouts/1/add"));
  g.d.reportInts({{"/dev0/sigouts/1/add", 0}});
  EXPECT_TRUE(g.hidden("/local/gl/sigouts/1/add"));
  // The second family has no add setting at all.
  GraphTab qmb("QMBLI", 0);
  EXPECT_FALSE(qmb.d.s.paths.findHandler("/dev0/sigouts/0/add"));
}

}  // namespace
}  // namespace test
}  // namespace norvex
