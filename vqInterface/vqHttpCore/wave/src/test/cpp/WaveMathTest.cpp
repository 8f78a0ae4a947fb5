// The wave's math results: which statistics the processor computes follows
// the result paths that have listeners, publishing writes those paths and
// creates no other, units and plain-text units per result, the statistics'
// query by name, the clamping state for the legend, and the shared table
// of sources and results.

#include "MathNames.hpp"
#include "VQAPIException.hpp"
#include "WaveFixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace norvex {
namespace test {
namespace {

// Node path and signal name joined by a dot. The tests use it as the tail of result paths and as
// the key of a property.
const char* const kX = "/dev0/demods/0/sample.x";

// Listens on result paths, as the math panel's cells do.
class MathPanel : public HTMLObjectBase {
public:
  // The handle of a subscription is its position in `texts` or `numbers`, so the order of the
  // text() and number() calls fixes the indices the tests read.
  explicit MathPanel(SessionContext* context) : HTMLObjectBase("panel", "div", "", context) {}
  void text(const std::string& path) {
    texts.push_back(std::make_shared<LocalParameterString>(context_i, ""));
    subscribe(texts.back(), path);
  }
  void number(const std::string& path) {
    // Starts at -1.0, so a published 0 can be told from a path that was never written.
    numbers.push_back(std::make_shared<LocalParameterDouble>(context_i, -1.0));
    subscribe(numbers.back(), path, LocalCallback());
  }
  std::vector<std::shared_ptr<LocalParameterString>> texts;
  std::vector<std::shared_ptr<LocalParameterDouble>> numbers;
};

struct MathSession {
  MathSession() {
    plot = makeDataPlot(session, properties, {kX});
    wave = plot->wave(0);
    panel = std::make_shared<MathPanel>(&session.context);
  }
  // base("/math/wave") gives "/local/p1/math/wave/dev0/demods/0/sample.x"; a test appends
  // "/min/value" and the like.
  std::string base(const char* segment) const { return std::string("/local/p1") + segment + kX; }
  bool exists(const std::string& path) const { return session.paths.findHandler(path) != nullptr; }

  // `session` and `properties` stand before `plot` because the plot keeps a pointer to the
  // session's context and a reference to the table; members are destroyed in reverse order, so
  // both outlive it.
  PageSession session;
  PropertyTable properties;
  std::shared_ptr<DataPlot> plot;
  std::shared_ptr<TestDataWave> wave;
  std::shared_ptr<MathPanel> panel;
};

TEST(WaveMath, TheListenedResultPathsChooseWhatTheProcessorComputes) {
  struct Case {
    std::vector<std::string> listened;  // segment|key, each with "/value"
    bool histogramActive;
    const char* expected;  // hist wave peaks area tracking : peak count
  };
  // Peaks count from 0 and the peak count is the highest listened index plus one: height/2 gives
  // 3, pos/0 with height/4 gives 5, and no peak path leaves it at 1. A cursor area path switches
  // tracking on as well, hence "00011". An active histogram needs no listener.
  const Case cases[] = {
      {{}, false, "00000:1"},
      {{"/math/peak|height/2"}, false, "00100:3"},
      {{"/math/peak|pos/0", "/math/peak|height/4"}, false, "00100:5"},
      {{"/math/cursorarea|std"}, false, "00011:1"},
      {{"/math/tracking|vcursor/ratio"}, false, "00001:1"},
      {{"/math/wave|count"}, false, "01000:1"},
      {{"/math/hist|avg"}, false, "10000:1"},
      {{}, true, "10000:1"},
      {{"/math/peak|height/2/unit"}, false, "00000:1"},  // only "/value" paths count
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    // A new session per case, so that listeners of one case cannot switch on statistics in the
    // next.
    MathSession s;
    for (const std::string& entry : c.listened) {
      const auto bar = entry.find('|');
      const std::string key = entry.substr(bar + 1);
      const std::string leaf = key.find("/unit") != std::string::npos ? "" : "/value";
      // "/math/peak|height/2" becomes base("/math/peak") + "/height/2/value", while a key that
      // holds "/unit" is listened to as it stands.
      s.panel->text(s.base(entry.substr(0, bar).c_str()) + "/" + key + leaf);
    }
    if (c.histogramActive) s.wave->setActive(true);
    // Must follow the subscriptions: this call turns the present listeners into the processor's
    // parameters read below.
    s.wave->updateNodePaths();
    const DataProcessorParameters& p = s.wave->processor()->parameters();
    // "01"[flag] picks the character '0' or '1'. The empty std::string in front makes each + join
    // text; without it the characters would be added as integers.
    const std::string got = std::string() + "01"[p.histogramEnabled_i] + "01"[p.statisticsEnabled_i] +
                            "01"[p.peaksEnabled_i] + "01"[p.cursorAreaEnabled_i] + "01"[p.trackingEnabled_i] + ":" +
                            std::to_string(p.peakCount_i);
    EXPECT_EQ(got, c.expected);
  }
}

TEST(WaveMath, PublishingWritesOnlyListenedPaths) {
  MathSession s;
  const std::string wave = s.base("/math/wave");
  s.panel->text(wave + "/min/value");
  s.panel->text(wave + "/max/rawunit");
  s.panel->number(wave + "/count");
  s.wave->updateNodePaths();
  ASSERT_TRUE(s.wave->processor()->parameters().statisticsEnabled_i);
  s.wave->limit().setUnit("V");
  s.wave->publishMathStatistics();
  // Brings the published values to the panel's parameters, so it has to run before they are read.
  s.session.update();

  EXPECT_NE(s.panel->texts[0]->get().find("NaN"), std::string::npos) << "no samples: nothing computed";
  EXPECT_EQ(s.panel->texts[1]->get(), "V");
  EXPECT_EQ(s.panel->numbers[0]->get(), 0.0) << "the count as a number on its own path";
  // The siblings of listened leaves count too: "/min/value" has a listener, yet "/min/unit" and
  // "/min/rawvalue" must not appear.
  for (const char* path : {"/min/unit", "/min/rawvalue", "/max/value", "/avg/value", "/count/value", "/thd/value"}) {
    EXPECT_FALSE(s.exists(wave + path)) << path;
  }
  // The sources other than the wave have no listener here, so none of their results may exist
  // under any leaf, nor as the bare path "".
  for (const MathSource source : {kMathCursorLoc, kMathCursorArea, kMathTracking, kMathPeak, kMathHistogram}) {
    const std::string base = s.base(mathSourcePath(source).c_str());
    for (const MathResultInfo& row : mathResults(source)) {
      for (const char* leaf : {"", "/value", "/unit", "/rawvalue", "/rawunit"}) {
        EXPECT_FALSE(s.exists(base + "/" + row.key + leaf)) << base << "/" << row.key << leaf;
      }
    }
  }
}

TEST(WaveMath, EachResultTakesItsUnit) {
  struct Case {
    const char* key;
    const char* waveUnit;
    const char* unit;
    const char* rawUnit;
  };
  // With "s" on the x axis, "int" joins wave and axis unit, "V" and "s", by a thin space for
  // display and a plain one in the raw unit. An "#Invalid!" unit passes through unchanged. Deltas
  // between vertical cursors and peak positions take the axis unit, ratios and "thd" none. HTML
  // entities turn into UTF-8 for display and plain ASCII in the raw unit.
  const Case cases[] = {
      {"int", "V", "V\xE2\x80\x89s", "V s"},
      {"int", "#Invalid!", "#Invalid!", "#Invalid!"},
      {"vert/delta", "V", "s", "s"},
      {"pos/1", "V", "s", "s"},
      {"horiz/ratio", "V", "", ""},
      {"vcursor/ratio", "V", "", ""},
      {"thd", "V", "", ""},
      {"min", "m&#178;", "m\xC2\xB2", "m^2"},
      {"max", "&#956;m", "\xCE\xBCm", "um"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.waveUnit);
    MathSession s;
    s.plot->xLimit().setUnit("s");
    s.wave->limit().setUnit(c.waveUnit);
    const std::string base = s.base("/math/wave");
    s.panel->text(base + "/" + c.key + "/rawunit");
    s.panel->text(base + "/" + c.key + "/rawvalue");
    s.panel->text(base + "/" + c.key + "/unit");
    // All keys go through the wave's base path, also those of cursors and peaks, so here the key
    // and not the source in the path selects the unit.
    s.wave->publishStatistic(base, c.key, 1.5);
    s.session.update();
    EXPECT_EQ(s.panel->texts[0]->get(), c.rawUnit);
    EXPECT_NE(s.panel->texts[1]->get().find("1.5"), std::string::npos) << s.panel->texts[1]->get();
    EXPECT_NE(s.panel->texts[2]->get().find(c.unit), std::string::npos) << s.panel->texts[2]->get();
    EXPECT_FALSE(s.exists(base + "/" + c.key + "/value"));
  }
}

// The math panel's cursor rows follow the plot's cursor paths, each in the
// unit of its axis; the prefixed-units switch publishes them again with SI
// prefixes; the panel's update trigger names the wave's node.
TEST(WaveMath, CursorRowsPrefixesAndTheNodeAliasFollowTheirTriggers) {
  MathSession s;
  s.plot->xLimit().setUnit("s");
  s.wave->limit().setUnit("V");
  s.properties.set("/dev0/demods/0/sample", "display", "Demod 1");
  s.properties.set(kX, "display", "X");
  const std::string cursors = s.base("/math/cursorloc");
  const std::string alias = std::string("/local/p1") + kX + "/nodealias";
  // The order sets the indices used below: 0 and 1 vertical cursor value and unit, 2 and 3
  // horizontal cursor value and unit, 4 raw value, 5 alias.
  for (const std::string& path : {cursors + "/vert/0/value", cursors + "/vert/0/unit", cursors + "/horiz/1/value",
                                  cursors + "/horiz/1/unit", cursors + "/vert/0/rawvalue", alias}) {
    s.panel->text(path);
  }
  const auto shown = [&](std::size_t i) { return s.panel->texts.at(i)->get(); };
  // std::stod stops at the first character that is not part of the number, so text after the value
  // does no harm; text without a number throws and fails the test.
  const auto number = [&](std::size_t i) { return std::stod(shown(i)); };

  s.session.paths.set("/local/p1/cursor/vert/0", 0.002);
  s.session.paths.set("/local/p1/cursor/horiz/1", 0.05);
  s.session.update();
  s.session.update();
  EXPECT_DOUBLE_EQ(number(0), 0.002) << shown(0);
  EXPECT_EQ(shown(1), "\xE2\x80\x89s") << "a vertical cursor reads on the horizontal axis";
  EXPECT_DOUBLE_EQ(number(2), 0.05) << shown(2);
  EXPECT_EQ(shown(3), "\xE2\x80\x89V") << "a horizontal cursor reads in the wave's unit";
  EXPECT_EQ(shown(5), "") << "no alias before the panel asks";

  // With prefixes on, 0.002 s reads as 2.0 ms and 0.05 V as 50 mV. The switch lies under the tab's
  // root, "tab1", not under the plot's "p1".
  s.session.paths.set("/local/tab1/pmath/siunits", std::int64_t(1));
  s.session.update();
  s.session.update();
  EXPECT_DOUBLE_EQ(number(0), 2.0) << shown(0);
  EXPECT_EQ(shown(1), "\xE2\x80\x89ms");
  EXPECT_DOUBLE_EQ(number(4), 0.002) << "the raw value keeps no prefix: " << shown(4);
  EXPECT_DOUBLE_EQ(number(2), 50.0) << shown(2);
  EXPECT_EQ(shown(3), "\xE2\x80\x89mV");

  // The alias joins the display names of node and signal set above, "Demod 1" and "X", with a
  // space.
  s.session.paths.set("/local/tab1/math/update", std::int64_t(1));
  s.session.update();
  s.session.update();
  EXPECT_EQ(shown(5), "Demod 1 X");
}

TEST(WaveMath, StatisticsByName) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  WaveStatistics none;
  WaveStatistics two;
  two.count_i = 2;
  two.M2_i = 2.0;
  WaveStatistics three;
  three.count_i = 3;
  three.M2_i = 8.0;
  three.avg_i = 1.0;
  three.integral_i = 4.0;
  three.scale_i = 2.0;
  three.values_i = {0.0, 3.0};
  // Copied once `three` is filled, so the two differ in the flag alone.
  WaveStatistics reversed = three;
  reversed.reversed_i = true;
  struct Case {
    const WaveStatistics* statistics;
    const char* name;
    double value;
  };
  // For `three` the deviation is sqrt(M2 / (count - 1)) * scale = sqrt(8 / 2) * 2 = 4; two samples
  // still give NaN. Average and cursor values are scaled (1 * 2, 3 * 2), the integral is not. The
  // ratio is second over first cursor: a zero divisor gives NaN, while `reversed` swaps the
  // cursors and gets 0 / 6 = 0.
  const Case cases[] = {
      {&none, "min", nan},
      {&none, "int", nan},
      {&none, "count", 0.0},
      {&two, "std", nan},
      {&three, "std", 4.0},
      {&three, "avg", 2.0},
      {&three, "int", 4.0},
      {&three, "vcursor/0", 0.0},
      {&three, "vcursor/1", 6.0},
      {&three, "vcursor/ratio", nan},
      {&three, "vcursor/delta", 6.0},
      {&reversed, "vcursor/0", 6.0},
      {&reversed, "vcursor/ratio", 0.0},
      {&none, "vcursor/1", nan},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double got = c.statistics->getParameter(c.name);
    // NaN compares unequal even to itself, so it needs its own branch.
    if (std::isnan(c.value)) {
      EXPECT_TRUE(std::isnan(got)) << got;
    } else {
      EXPECT_DOUBLE_EQ(got, c.value);
    }
  }
  // An unknown name throws even when there are no samples, where known names give NaN or a zero
  // count.
  EXPECT_THROW(none.getParameter("median"), VQAPIException);
}

TEST(WaveMath, TheSharedTableNumbersSourcesAndOperations) {
  EXPECT_EQ(mathSourceLabel(kMathWave), "Wave");
  EXPECT_EQ(mathSourcePath(kMathHistogram), "/math/hist");
  EXPECT_EQ(mathResults(kMathWave).at(5).key, "count");
  EXPECT_EQ(mathResults(kMathHistogram).at(0).key, "count");
  // Peak rows list the five positions first and then the five levels, so peak 5 has rows 4 and 9.
  EXPECT_EQ(mathResults(kMathPeak).at(4).description, "Peak 5 position");
  EXPECT_EQ(mathResults(kMathPeak).at(9).label, "Level 5");
  // Compares addresses: both names must lead to one table, not to equal copies.
  EXPECT_EQ(&peakParameters, &mathResultTable(kMathPeak));
  // A number without a source yields empty results instead of throwing.
  EXPECT_EQ(mathSourceLabel(6), "");
  EXPECT_EQ(mathSourcePath(6), "");
  EXPECT_TRUE(mathResults(6).empty());
}

}  // namespace
}  // namespace test
}  // namespace norvex
