// The software-trigger tab on the real data server with the simulated
// instrument, whose auxiliary input 0 is a square wave of ±0.5 V at 20 Hz:
// module and result paths under its own id, the markers on the wave of the
// trigger signal, level and hysteresis between the module's units and the
// units shown, the trigger type's bandwidth filter, settings round trips at
// formats 2 and 3, and run and single against the real recorder, whose
// windows hold the edge at the trigger level.

#include "CmdParser.hpp"
#include "ControlMakers.hpp"
#include "DAQBase.hpp"
#include "DAQNode.hpp"
#include "DAQSamples.hpp"
#include "HTMLHistoryList.hpp"
#include "HTMLObjectSelect.hpp"
#include "LogRecorder.hpp"
#include "ModuleTabFixture.hpp"
#include "PNGCanvas.hpp"
#include "PageFixture.hpp"
#include "PlotFixture.hpp"
#include "ResponseChunk.hpp"
#include "detail/HTMLFigureTrigger.hpp"
#include "detail/HTMLSignalGrouping.hpp"
#include "detail/ModuleTabPlots.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

namespace norvex {
namespace test {
namespace {

namespace pt = boost::property_tree;
using impl::HTMLFigureTrigger;
using impl::SVGPlotTrigger;

constexpr double kRadToDeg = 57.29577951308232;
const std::string kModule = "/module/trig1/trigger";
const std::string kRWave = kModule + "/dev0/demods/0/sample.R";
const std::string kAuxWave = kModule + "/dev0/demods/0/sample.AuxIn1";

TEST(TriggerRules, SourcesTypesAndEdges) {
  const struct {
    std::int64_t source;
    const char* signal;
  } sources[] = {{0, "X"},      {1, "Y"},      {2, "R"}, {3, "Theta"}, {4, "Freq"}, {5, ""},
                 {6, "AuxIn1"}, {7, "AuxIn2"}, {8, ""},  {9, ""},      {-1, ""}};
  for (const auto& c : sources) EXPECT_EQ(SVGPlotTrigger::sourceSignal(c.source), c.signal) << c.source;
  using K = SVGPlotTrigger::MarkerKind;
  const K kinds[] = {K::kNone, K::kLevel, K::kNone,     K::kLevel, K::kTracking,
                     K::kNone, K::kNone,  K::kTracking, K::kNone};
  for (std::int64_t type = 0; type < 9; ++type) EXPECT_EQ(SVGPlotTrigger::markerKind(type), kinds[type]) << type;
  EXPECT_EQ(SVGPlotTrigger::markerKind(-1), K::kNone);

  const struct {
    std::int64_t edge;
    double lower, upper;
  } edges[] = {{1, 0.9, 1.0}, {2, 1.0, 1.1}, {3, 0.9, 1.1}, {0, 1.0, 1.0}, {4, 1.0, 1.0}};
  for (const auto& c : edges) {
    const auto band = impl::hysteresisBand(c.edge, 1.0, 0.1);
    EXPECT_DOUBLE_EQ(band.lower, c.lower) << c.edge;
    EXPECT_DOUBLE_EQ(band.upper, c.upper) << c.edge;
  }
  EXPECT_EQ(impl::SVGWaveTrigger::moduleNodeKey(kRWave), "/dev0/demods/0/sample.R");
  EXPECT_EQ(impl::SVGWaveTrigger::moduleNodeKey("/dev0/demods/0/sample"), "/dev0/demods/0/sample");
}

class TriggerTab : public ModuleTabTest<HTMLFigureTrigger> {
protected:
  static void SetUpTestSuite() { startDeviceAndServerWith({"--enable", "1", "--aux0", "square:0.5:20:0.5"}); }
  void TearDown() override {
    if (figure_i) dropTab();
    s_i.reset();
  }

  // A set whose handlers set further paths: those are published by the
  // next updates, as the page's next polls would.
  template <typename T>
  void settle(const std::string& path, T value) {
    set(path, value);
    s_i->update();
    s_i->update();
  }
  // A trigger on the square of aux input 1 through 0 V, a 10 ms window
  // around each event.
  void aimAtTheAuxSquare() {
    set(kModule + "/0/source", std::int64_t(6));
    set("/local/trig1/level", 0.0);
    set(kModule + "/0/delay", -0.005);
    set(kModule + "/0/duration", 0.01);
  }
  // The tab on the aux square, Single pressed for two windows.
  void startSingleOfTwoWindows() {
    figure_i = makeTab("trig1", "trig1swtrighistorylist");
    set("/local/trig1/signalselect", kAuxWave);
    aimAtTheAuxSquare();
    set(kModule + "/0/edge", std::int64_t(1));
    set(kModule + "/0/count", std::int64_t(2));
    set("/local/trig1/single", std::int64_t(1));
  }
  // The same, once both windows are recorded.
  void recordTwoWindows() {
    startSingleOfTwoWindows();
    ASSERT_TRUE(pollUntil([&] { return !figure_i->running(); })) << "progress " << localInt("progress");
  }
  std::int64_t localInt(const std::string& name) { return s_i->paths.getInt("/local/trig1/" + name); }
  double localDouble(const std::string& name) { return s_i->paths.getDouble("/local/trig1/" + name); }
  bool readOnly(const std::string& path) {
    const auto handler = s_i->paths.findHandler(path);
    return handler && handler->readOnlyUI();
  }
  // The ids of the markers drawn for the wave of `signal`: the level bar,
  // which lies over the plot's event area with the cursors so that it takes
  // a drag, then those in the wave's own drawing, in child order.
  std::vector<std::string> markersOn(const std::string& signal) {
    std::vector<std::string> ids;
    const auto& plot = *figure_i->plot();
    for (const auto& child : plot.clipGroup()->children()) {
      if (std::dynamic_pointer_cast<impl::SVGMarkerSWTrigLevel>(child) && plot.markerWave().toString() == signal) {
        ids.push_back(child->id());
      }
    }
    for (const auto& wave : plot.waves()) {
      if (wave->pair().toString() != signal) continue;
      for (const auto& child : wave->children()) {
        if (std::dynamic_pointer_cast<detail::SVGMarkerBase>(child)) ids.push_back(child->id());
      }
    }
    return ids;
  }
};

TEST_F(TriggerTab, ItsModuleResultsAndMarkersLiveUnderItsOwnId) {
  figure_i = makeTab("trig1", "trig1swtrighistorylist");
  EXPECT_EQ(figure_i->modulePath(), kModule);
  EXPECT_EQ(s_i->modules.modules().count(kModule), 1u);
  EXPECT_EQ(moduleValue("0/type"), 1) << "the tab's defaults reached the module";
  EXPECT_DOUBLE_EQ(moduleValue("0/level"), 0.1);
  EXPECT_DOUBLE_EQ(moduleValue("0/delay"), -0.001);
  EXPECT_FALSE(figure_i->moduleAccessor()->stopped());
  const std::size_t demods = s_i->device.featureCount(FEATURE_FULLDEMODS);
  ASSERT_GT(demods, 1u);
  for (std::size_t i = 0; i < demods; ++i) {
    EXPECT_TRUE(s_i->paths.isSubscribed(kModule + "/dev0/demods/" + std::to_string(i) + "/sample")) << i;
  }
  ASSERT_EQ(figure_i->plot()->waveList().size(), 1u);
  EXPECT_EQ(figure_i->plot()->waveList()[0].toString(), kRWave);
  EXPECT_DOUBLE_EQ(figure_i->plot()->xLimit().pMin(), -0.001) << "the window sets the time axis";
  EXPECT_DOUBLE_EQ(figure_i->plot()->xLimit().pMax(), 0.009);
  // A full write of the plot is its frame alone; its visibility is not resent.
  {
    const std::string id = figure_i->plot()->id();
    s_i->paths.addHandler("/local/webserver/revision", "string");
    std::vector<std::string> elements;
    for (const Fragment& f : fragments(fullWrite(*figure_i->plot()))) {
      if (f.id == id) elements.push_back(f.type);
    }
    EXPECT_EQ(elements, std::vector<std::string>({"svg"}));
  }

  // Type 1 on R: the level bar and the stripe without level lines; a
  // tracking type: the stripe alone, with them; a digital type: none.
  EXPECT_EQ(markersOn(kRWave), (std::vector<std::string>{"trig1p0m", "trig1p0ml"}));
  EXPECT_FALSE(figure_i->plot()->trackingMarker()->withLevel());
  set(kModule + "/0/type", std::int64_t(4));
  EXPECT_EQ(markersOn(kRWave), std::vector<std::string>{"trig1p0ml"});
  EXPECT_TRUE(figure_i->plot()->trackingMarker()->withLevel());
  set(kModule + "/0/type", std::int64_t(2));
  EXPECT_EQ(markersOn(kRWave), std::vector<std::string>());
  EXPECT_FALSE(figure_i->plot()->levelMarker());

  // The markers move with the source, to a wave only when it is shown.
  set(kModule + "/0/type", std::int64_t(3));
  set("/local/trig1/signalselect", kRWave + "," + kAuxWave);
  set(kModule + "/0/source", std::int64_t(6));
  EXPECT_EQ(markersOn(kRWave), std::vector<std::string>());
  EXPECT_EQ(markersOn(kAuxWave), (std::vector<std::string>{"trig1p0m", "trig1p0ml"}));
  EXPECT_EQ(figure_i->plot()->markerWave().toString(), kAuxWave);

  // A source without a signal: the message in the status, markers kept.
  set(kModule + "/0/source", std::int64_t(5));
  EXPECT_EQ(figure_i->status(), "Illegal source for demodulator trigger.");
  EXPECT_EQ(markersOn(kAuxWave), (std::vector<std::string>{"trig1p0m", "trig1p0ml"}));
  EXPECT_EQ(failureOf([&] { figure_i->plot()->updateTriggerMarker(""); }), "Illegal source for demodulator trigger.");
  EXPECT_TRUE(figure_i->plot()->levelMarker()) << "nothing changed before the failure";

  // The level bar with its drag line; the stripe, its filter off, as its
  // two empty groups.
  const std::string text = reply();
  EXPECT_NE(text.find("<data childid=\"trig1\" type=\"replace\">"), std::string::npos);
  EXPECT_NE(text.find("<div id=\"trig1p0\"></div>"), std::string::npos);
  EXPECT_NE(text.find("id=\"trig1p0mly\""), std::string::npos) << "the level bar is drawn";
  const std::string group = "<g id=\"trig1p0mlga\">";
  const std::size_t inner = text.find(group);
  ASSERT_NE(inner, std::string::npos);
  EXPECT_NE(text.find("<g id=\"trig1p0mlg\">"), std::string::npos);
  const std::string inside = text.substr(inner + group.size(), text.find("</g>", inner) - inner - group.size());
  EXPECT_EQ(inside.find('<'), std::string::npos) << "nothing drawn with the filter off: " << inside;

  // The markers follow the trigger path to the wave of another demodulator.
  const std::string r1Wave = kModule + "/dev0/demods/1/sample.R";
  set("/local/trig1/signalselect", kRWave + "," + r1Wave);
  set(kModule + "/0/source", std::int64_t(2));
  EXPECT_EQ(markersOn(kRWave), (std::vector<std::string>{"trig1p0m", "trig1p0ml"}));
  set(kModule + "/0/path", std::string("demods/1/sample"));
  EXPECT_EQ(markersOn(kRWave), std::vector<std::string>());
  EXPECT_EQ(markersOn(r1Wave), (std::vector<std::string>{"trig1p0m", "trig1p0ml"}));
  EXPECT_EQ(figure_i->plot()->markerWave().toString(), r1Wave);
  set(kModule + "/0/path", std::string("demods/0/sample"));

  // Entries of another device or another tab's module are not shown.
  set("/local/trig1/signalselect", std::string(kModule +
                                               "/dev9/demods/0/sample.R,/module/other/trigger/dev0/"
                                               "demods/0/sample.R," +
                                               kRWave));
  ASSERT_EQ(figure_i->plot()->waveList().size(), 1u);
  EXPECT_EQ(figure_i->plot()->waveList()[0].toString(), kRWave);

  // The markers go with the wave they mark, also while the source is one
  // they cannot follow: once it left, none is drawn.
  ASSERT_EQ(markersOn(kRWave), (std::vector<std::string>{"trig1p0m", "trig1p0ml"}));
  set(kModule + "/0/source", std::int64_t(5));
  set("/local/trig1/signalselect", r1Wave);
  EXPECT_FALSE(figure_i->plot()->levelMarker());
  EXPECT_EQ(reply().find("id=\"trig1p0mly\""), std::string::npos);
  expectSecondTabRefused(kModule);
}

// The phase is shown in degrees: the unit table's scaling for Theta.
TEST_F(TriggerTab, LevelAndHysteresisTravelBetweenModuleAndDisplayUnits) {
  figure_i = makeTab("trig1", "trig1swtrighistorylist");
  const struct {
    const char* path;
    double value;
    double shownLevel;
    double moduleLevel;
    const char* why;
  } steps[] = {
      {"/local/trig1/level", 0.05, 0.05, 0.05, "R is in V: entered as shown"},
      {"/module/trig1/trigger/0/level", 0.2, 0.2, 0.2, "the module's value shown"},
      {"/module/trig1/trigger/0/source", 3, 0.2, 0.2, "a source change alone keeps the display"},
      {"/local/unitchange", 1, 0.2, 0.2, "the scaling came with the source: no new unit, nothing recomputed"},
      {"/local/trig1/level", 45.0, 45.0, 45.0 / kRadToDeg, "degrees entered, radians sent"},
      {"/module/trig1/trigger/0/level", 0.5, 0.5 * kRadToDeg, 0.5, "radians from the module, degrees shown"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.why);
    if (std::string(step.path).find("source") != std::string::npos || std::string(step.path) == "/local/unitchange") {
      set(step.path, static_cast<std::int64_t>(step.value));
    } else {
      set(step.path, step.value);
    }
    EXPECT_NEAR(localDouble("level"), step.shownLevel, 1e-9);
    EXPECT_NEAR(moduleValue("0/level"), step.moduleLevel, 1e-9);
  }
  EXPECT_DOUBLE_EQ(figure_i->inputScaling(), kRadToDeg);
  EXPECT_EQ(s_i->paths.getString("/local/trig1/sourcelabel"), "deg");
  set("/local/trig1/hysteresis", 1.0);
  EXPECT_NEAR(moduleValue("0/hysteresis"), 1.0 / kRadToDeg, 1e-12);
  EXPECT_NEAR(localDouble("hysteresis"), 1.0, 1e-12) << "the module's echo leaves the entry as it was";

  // The level bar draws the module's values on the axis with its factor.
  set("/module/trig1/trigger/0/source", std::int64_t(2));
  set("/module/trig1/trigger/0/level", 0.002);
  set("/module/trig1/trigger/0/hysteresis", 0.001);
  set("/module/trig1/trigger/0/edge", std::int64_t(3));
  auto& limit = figure_i->plot()->waves().at(0)->limit();
  limit.setUnit("mV", 1000.0);
  (void)reply();
  const auto bar = figure_i->plot()->levelMarker();
  ASSERT_TRUE(bar);
  EXPECT_DOUBLE_EQ(bar->level(), 2.0);
  EXPECT_DOUBLE_EQ(bar->lower(), 1.0);
  EXPECT_DOUBLE_EQ(bar->upper(), 3.0);
}

TEST_F(TriggerTab, TrackingTypesSwitchTheBandwidthFilterAndKeepTheUsersBandwidth) {
  figure_i = makeTab("trig1", "trig1swtrighistorylist");
  const std::string bandwidth = kModule + "/0/bandwidth";
  settle(kModule + "/0/type", std::int64_t(4));
  EXPECT_EQ(localInt("bwenable"), 1);
  EXPECT_DOUBLE_EQ(moduleValue("0/bandwidth"), 10.0) << "no bandwidth chosen yet: 10";
  set(bandwidth, 25.0);
  settle(kModule + "/0/type", std::int64_t(1));
  EXPECT_EQ(localInt("bwenable"), 0);
  EXPECT_DOUBLE_EQ(moduleValue("0/bandwidth"), 0.0);
  EXPECT_TRUE(readOnly(bandwidth));
  pt::ptree saved;
  figure_i->saveSettings(saved);
  EXPECT_DOUBLE_EQ(saved.get<double>("bandwidth"), 25.0) << "the user's value, not the module's 0";
  EXPECT_DOUBLE_EQ(saved.get<double>("userSelectedBandwidth"), 25.0);
  settle("/local/trig1/bwenable", std::int64_t(1));
  EXPECT_DOUBLE_EQ(moduleValue("0/bandwidth"), 25.0);
  EXPECT_FALSE(readOnly(bandwidth));
  settle(kModule + "/0/type", std::int64_t(7));
  EXPECT_DOUBLE_EQ(moduleValue("0/bandwidth"), 25.0) << "a remembered bandwidth comes back";
}

TEST_F(TriggerTab, SettingsRoundTripsAtFormatsTwoAndThree) {
  for (const int format : {2, 3}) {
    SCOPED_TRACE(format);
    figure_i = makeTab("trig1", "trig1swtrighistorylist");
    set(kModule + "/0/path", std::string("demods/1/sample"));
    set(kModule + "/0/source", std::int64_t(6));
    set(kModule + "/0/type", std::int64_t(3));
    set(kModule + "/0/edge", std::int64_t(2));
    set(kModule + "/0/count", std::int64_t(4));
    set(kModule + "/0/delay", -0.002);
    set(kModule + "/0/duration", 0.05);
    set(kModule + "/0/holdoff/time", 0.5);
    set("/local/trig1/level", 0.25);
    set("/local/trig1/signalselect", kRWave + "," + kAuxWave);
    pt::ptree saved;
    figure_i->saveSettings(saved);
    EXPECT_EQ(saved.get<std::string>("figureName"), "Trigger");
    EXPECT_EQ(saved.get<std::string>("triggerPath"), "demods/1/sample");
    EXPECT_DOUBLE_EQ(saved.get<double>("level"), 0.25);
    EXPECT_TRUE(saved.get_child_optional("plot"));
    dropTab();
    // The closed tab's path handlers go with the update after its module.
    s_i->update();

    figure_i = makeTab("trig1", "trig1swtrighistorylist");
    set("/local/trig1/single", std::int64_t(1));
    ASSERT_TRUE(figure_i->running()) << figure_i->status();
    // A device's serial in the stored path is dropped, in any case.
    saved.put("triggerPath", "/DEV7/demods/1/sample");
    figure_i->loadSettings(saved, format);
    s_i->update();
    EXPECT_FALSE(figure_i->running()) << "a load stops the recording";
    EXPECT_EQ(localInt("single"), 0);
    EXPECT_EQ(s_i->paths.getString(kModule + "/0/path"), "demods/1/sample");
    EXPECT_EQ(moduleValue("0/source"), 6);
    EXPECT_EQ(moduleValue("0/type"), 3);
    EXPECT_EQ(moduleValue("0/edge"), 2);
    EXPECT_EQ(moduleValue("0/count"), 4);
    EXPECT_DOUBLE_EQ(moduleValue("0/delay"), -0.002);
    EXPECT_DOUBLE_EQ(moduleValue("0/duration"), 0.05);
    EXPECT_DOUBLE_EQ(moduleValue("0/holdoff/time"), 0.5);
    EXPECT_DOUBLE_EQ(localDouble("level"), 0.25);
    EXPECT_DOUBLE_EQ(moduleValue("0/level"), 0.25);
    const std::string selection = s_i->paths.getString("/local/trig1/signalselect");
    if (format == 2) {
      EXPECT_EQ(selection, kRWave) << "format 2 keeps the tab's own list";
    } else {
      EXPECT_EQ(selection, kRWave + "," + kAuxWave) << "format 3 takes the plot's waves, in its order";
    }
    dropTab();
    s_i->update();
  }
  // A file without a level leaves the shown and the module's level alone.
  figure_i = makeTab("trig1", "trig1swtrighistorylist");
  set("/local/trig1/level", 0.3);
  pt::ptree bare;
  bare.put("edge", "rising");
  figure_i->loadSettings(bare, 3);
  s_i->update();
  EXPECT_DOUBLE_EQ(localDouble("level"), 0.3);
  EXPECT_DOUBLE_EQ(moduleValue("0/level"), 0.3);
  EXPECT_EQ(moduleValue("0/edge"), 1) << "an unreadable value keeps the current one";
}

// The newest window's samples around its trigger: the last one before and
// the first one at or after the trigger time stamp.
std::pair<double, double> aroundTrigger(const vqDataChunk<vqDemodSample>& window) {
  double before = std::nan("");
  for (const vqDemodSample& s : window.samples) {
    if (s.timestamp < window.trigger) {
      before = s.auxin0;
      continue;
    }
    return {before, s.auxin0};
  }
  return {before, std::nan("")};
}

TEST_F(TriggerTab, SingleAndRunRecordWindowsWhoseEdgeLiesAtTheLevel) {
  startSingleOfTwoWindows();
  ASSERT_TRUE(figure_i->running()) << figure_i->status();
  EXPECT_EQ(moduleValue("endless"), 0);
  EXPECT_TRUE(readOnly(kModule + "/0/count") == false) << "the count is editable for single";
  ASSERT_TRUE(pollUntil([&] { return !figure_i->running(); })) << "progress " << localInt("progress");
  EXPECT_EQ(localInt("progress"), 100);
  EXPECT_EQ(localInt("single"), 0);
  EXPECT_EQ(figure_i->status(), "");

  const auto& results = figure_i->moduleAccessor()->results();
  const auto found = results.find("/dev0/demods/0/sample");
  ASSERT_NE(found, results.end());
  const auto windows = std::dynamic_pointer_cast<vqData<vqDemodSample>>(found->second);
  ASSERT_TRUE(windows);
  ASSERT_EQ(windows->size(), 2u) << "one window per event";
  for (const auto& window : windows->chunks()) {
    const auto [before, after] = aroundTrigger(*window);
    EXPECT_LT(before, 0.0) << "below the level before the rising edge";
    EXPECT_GT(after, 0.0) << "above it from the trigger on";
  }
  const std::string text = reply();
  EXPECT_NE(text.find("polyline"), std::string::npos) << "the wave draws the windows";

  // A save folder outside the data root is refused and nothing is written;
  // one inside it takes the windows.
  const boost::filesystem::path root = boost::filesystem::path(s_i->folder) / "data";
  boost::filesystem::create_directories(root);
  figure_i->moduleAccessor()->daqModule()->setDataRoot(root.string());
  set(kModule + "/savepath", std::string("/tmp"));
  set("/local/trig1/save", std::int64_t(1));
  EXPECT_NE(figure_i->status().find("outside the data folder"), std::string::npos) << figure_i->status();
  EXPECT_EQ(localInt("save"), 0);
  set(kModule + "/savepath", (root / "windows").string());
  set("/local/trig1/save", std::int64_t(1));
  EXPECT_EQ(figure_i->status(), "");
  std::size_t files = 0;
  for (boost::filesystem::recursive_directory_iterator it(root / "windows"), end; it != end; ++it) {
    if (boost::filesystem::is_regular_file(it->status())) ++files;
  }
  EXPECT_GT(files, 0u) << "the save wrote under the data folder";

  // Endless: runs until both buttons are clear; the count is fixed then.
  set("/local/trig1/run", std::int64_t(1));
  EXPECT_TRUE(figure_i->running());
  EXPECT_EQ(moduleValue("endless"), 1);
  EXPECT_TRUE(readOnly(kModule + "/0/count"));
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  s_i->update();
  EXPECT_TRUE(figure_i->running()) << "an endless recording does not end by itself";
  // A new trigger node while recording starts over with an empty history,
  // which the polls show once the module has taken the change at its next
  // step (no poll waits for that).
  set(kModule + "/0/path", std::string("demods/0/sample"));
  EXPECT_TRUE(figure_i->running());
  ASSERT_TRUE(
      pollUntil([&] { return figure_i->historyList() == nullptr || figure_i->historyList()->entries().empty(); }));
  set("/local/trig1/single", std::int64_t(1));
  EXPECT_EQ(localInt("run"), 0);
  EXPECT_EQ(moduleValue("endless"), 0);
  set("/local/trig1/single", std::int64_t(0));
  EXPECT_FALSE(figure_i->running());
  EXPECT_FALSE(readOnly(kModule + "/0/count"));
}

// The recorded shots come into the tab's history list; a new trigger type,
// or a new trigger node while stopped, empties it, and later polls do not
// bring the shots back.
TEST_F(TriggerTab, TheHistoryListTakesTheShotsAndANewTypeOrNodeEmptiesIt) {
  figure_i = makeTab("trig1", "trig1swtrighistorylist");
  const std::shared_ptr<detail::HTMLHistoryList> list = figure_i->historyList();
  ASSERT_TRUE(list);
  set("/local/trig1/signalselect", kAuxWave);
  aimAtTheAuxSquare();
  set(kModule + "/0/count", std::int64_t(1));
  const struct {
    const char* name;
    std::string path;
    std::function<void()> change;
  } changes[] = {
      // Type 3 does not fire on the square: the edge trigger comes back after.
      {"trigger type", kModule + "/0/type", [&] { settle(kModule + "/0/type", std::int64_t(3)); }},
      {"trigger node", kModule + "/0/path", [&] { settle(kModule + "/0/path", std::string("demods/0/sample")); }},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.name);
    set("/local/trig1/single", std::int64_t(1));
    ASSERT_TRUE(pollUntil([&] { return !figure_i->running(); })) << "progress " << localInt("progress");
    ASSERT_TRUE(pollUntil([&] { return !list->entries().empty(); })) << "the shot is listed";
    c.change();
    EXPECT_TRUE(list->entries().empty());
    // The module still holds the shots: its history, published again as
    // later steps do, brings none of them back.
    list->onUpdateHistory(kModule + "/history");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    (void)pollUntil([&] { return std::chrono::steady_clock::now() > until; });
    EXPECT_TRUE(list->entries().empty());
    settle(kModule + "/0/type", std::int64_t(1));
  }
}

// The defaults (a rising edge of R through 0.1 V) meet no event on a device
// whose R stays at 0: the tab says what it waits for, follows a changed
// setting, and drops the text at the first event or when stopped.
TEST_F(TriggerTab, ARunWithoutEventsSaysWhatItWaitsFor) {
  figure_i = makeTab("trig1", "trig1swtrighistorylist");
  set("/local/trig1/single", std::int64_t(1));
  ASSERT_TRUE(figure_i->running()) << figure_i->status();
  const std::string rising = "Waiting for an event: R has not risen through the level 0.1 V yet.";
  EXPECT_EQ(figure_i->status(), rising);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  s_i->update();
  EXPECT_TRUE(figure_i->running());
  EXPECT_EQ(figure_i->status(), rising) << "R stays below the level";
  settle(kModule + "/0/edge", std::int64_t(3));
  EXPECT_EQ(figure_i->status(), "Waiting for an event: R has not risen or fallen through the level 0.1 V yet.");
  settle("/local/trig1/level", 0.25);
  EXPECT_EQ(figure_i->status(), "Waiting for an event: R has not risen or fallen through the level 0.25 V yet.");
  settle(kModule + "/0/type", std::int64_t(3));
  EXPECT_EQ(figure_i->status(),
            "Waiting for an event: no pulse of R through the level 0.25 V has fitted the pulse limits yet.");
  settle("/local/trig1/single", std::int64_t(0));
  EXPECT_FALSE(figure_i->running());
  EXPECT_EQ(figure_i->status(), "") << "a stopped run waits for nothing";

  // The square on aux input 1 crosses 0 V: the text goes with the first event.
  set(kModule + "/0/type", std::int64_t(1));
  aimAtTheAuxSquare();
  set("/local/trig1/single", std::int64_t(1));
  ASSERT_TRUE(figure_i->running()) << figure_i->status();
  EXPECT_EQ(figure_i->status().rfind("Waiting for an event: Aux input 1 has not risen or fallen", 0), 0u)
      << figure_i->status();
  ASSERT_TRUE(pollUntil([&] { return !figure_i->running(); })) << "progress " << localInt("progress");
  EXPECT_EQ(figure_i->status(), "");
}

// A tracking trigger: the stripe draws the module's filtered trigger signal
// as a dashed line with the threshold curve and its band around it.
TEST_F(TriggerTab, TheTrackingStripeDrawsTheFilteredSignalWithItsThreshold) {
  figure_i = makeTab("trig1");
  set("/local/trig1/signalselect", kAuxWave);
  set(kModule + "/0/source", std::int64_t(6));
  settle(kModule + "/0/type", std::int64_t(4));
  set(kModule + "/0/edge", std::int64_t(3));
  set("/local/trig1/level", 0.2);
  set("/local/trig1/hysteresis", 0.05);
  ASSERT_EQ(markersOn(kAuxWave), std::vector<std::string>{"trig1p0ml"});
  set("/local/trig1/single", std::int64_t(1));
  ASSERT_TRUE(figure_i->running()) << figure_i->status();
  ASSERT_TRUE(pollUntil([&] { return !figure_i->running(); })) << "progress " << localInt("progress");
  const std::string text = reply();
  const std::size_t inner = text.find("<g id=\"trig1p0mlga\">");
  ASSERT_NE(inner, std::string::npos);
  const std::string stripe = text.substr(inner, text.find("</g>", inner) - inner);
  EXPECT_NE(stripe.find("stroke-dasharray=\"5,5\""), std::string::npos) << "the filtered signal: " << stripe;
  EXPECT_NE(stripe.find("fill-opacity:0.12"), std::string::npos) << "the band on both sides";
  EXPECT_NE(stripe.find("opacity=\"0.25\""), std::string::npos) << "the threshold curve";
}

// A redraw sends what changed of the traces: nothing for the same windows,
// the path data alone when a window's samples change inside the range.
TEST_F(TriggerTab, RedrawsSendOnlyTheTracesDataThatChanged) {
  recordTwoWindows();
  if (HasFatalFailure()) return;
  HTMLObjectBase& wave = *figure_i->plot()->waves().at(0);
  const std::string first = reply();
  ASSERT_NE(tagOf(first, wave.id() + "t0").find("class=\"wave\""), std::string::npos) << first;
  // The second write follows the range the first one found.
  (void)reply();
  const auto waveFragments = [&] {
    std::vector<Fragment> found;
    for (const Fragment& f : fragments(reply())) {
      if (f.id.rfind(wave.id(), 0) == 0) found.push_back(f);
    }
    return found;
  };
  wave.invalidate();
  EXPECT_TRUE(waveFragments().empty()) << "a redraw of the same windows";

  // One sample of the newest window halfway between the square's levels.
  const auto windows = std::dynamic_pointer_cast<vqData<vqDemodSample>>(
      figure_i->moduleAccessor()->results().at("/dev0/demods/0/sample"));
  ASSERT_TRUE(windows && !windows->empty());
  auto& samples = windows->chunks().back()->samples;
  ASSERT_GT(samples.size(), 10u);
  const auto [low, high] = std::minmax_element(samples.begin(), samples.end(),
                                               [](const auto& a, const auto& b) { return a.auxin0 < b.auxin0; });
  ASSERT_LT(low->auxin0, high->auxin0);
  samples[samples.size() / 2].auxin0 = (low->auxin0 + high->auxin0) / 2;
  wave.invalidate();
  const std::vector<Fragment> sent = waveFragments();
  ASSERT_FALSE(sent.empty());
  for (const Fragment& f : sent) EXPECT_EQ(f.type, "attribute") << f.id << " " << f.content.substr(0, 200);
}

TEST_F(TriggerTab, TheNewestWindowCarriesItsTrackingMarkersAndSideHistogram) {
  recordTwoWindows();
  if (HasFatalFailure()) return;
  auto& plot = *figure_i->plot();
  HTMLObjectBase& wave = *plot.waves().at(0);
  const auto count = countOfClass;
  const auto redraw = [&] {
    wave.invalidate();
    return reply();
  };
  const auto histogramWidth = [&] {
    const auto canvas = plot.getPNGRenderer(plot.waves().at(0)->pair());
    return canvas ? canvas->getPNG(PNG_CANVAS_HISTOGRAM, wave.id(), true).width() : std::int64_t(0);
  };
  std::string text = redraw();
  EXPECT_EQ(count(text, "marker-tracking"), 0u) << text;

  // What the plot math panel asks of the wave: the values where the cursors
  // cross the newest window, and the side histogram.
  set("/local/trig1p0/cursor/vert/0", plot.xLimit().pStart() + 0.25 * (plot.xLimit().pEnd() - plot.xLimit().pStart()));
  set("/local/trig1p0/cursor/vert/1", plot.xLimit().pStart() + 0.75 * (plot.xLimit().pEnd() - plot.xLimit().pStart()));
  WaveSettings settings;
  settings.trackingEnabled_i = true;
  settings.histogramEnabled_i = true;
  plot.setWaveSettings(settings);
  text = redraw();
  EXPECT_EQ(count(text, "marker-tracking"), 2u) << text;
  EXPECT_GT(histogramWidth(), 1) << "the side histogram is drawn";

  settings = WaveSettings();
  plot.setWaveSettings(settings);
  text = redraw();
  EXPECT_EQ(count(text, "marker-tracking"), 0u) << text;
  EXPECT_EQ(histogramWidth(), 1);
}

// The page we ship, walked with the shipped table of backing classes.
TEST_F(TriggerTab, TheShippedPageMakesTheTab) {
  const auto owner = loadShippedPage("trigger.html", "trig1");
  const auto tab = std::dynamic_pointer_cast<HTMLFigureTrigger>(s_i->ids.get("trig1"));
  ASSERT_TRUE(tab);
  EXPECT_TRUE(tab->historyList()) << "the page's history list is the tab's";
  ASSERT_TRUE(tab->plot()->signalGrouping()) << "the page's grouping panel is the plot's";
  EXPECT_EQ(tab->plot()->signalGrouping()->signalGroups(), tab->plot()->signalGroups()) << "the plot's groups";
  EXPECT_TRUE(s_i->paths.isSubscribed("/local/trig1/status"));
  EXPECT_TRUE(s_i->paths.isSubscribed("/local/trig1/sourcelabel"));

  // The channel select offers the unit's channels; the add button adds the
  // chosen one's signal to the shown ones.
  const auto select = std::dynamic_pointer_cast<HTMLObjectSelect>(s_i->ids.get("trig1channelselect"));
  ASSERT_TRUE(select);
  set("/local/trig1/channeltoadd", std::string("1"));
  set("/local/trig1/signaltoadd", std::string("/dev0/demods/_channel_/sample.Y"));
  EXPECT_EQ(select->options().size(), s_i->device.featureCount(FEATURE_DEMODS));
  set("/local/trig1/signaladd", std::int64_t(1));
  EXPECT_EQ(s_i->paths.getString("/local/trig1/signalselect"),
            kModule + "/dev0/demods/0/sample.R," + kModule + "/dev0/demods/1/sample.Y");
  set("/local/trig1/channeltoadd", std::string("x1"));
  set("/local/trig1/signaltoadd", std::string("/dev0/demods/_channel_/sample.X"));
  EXPECT_EQ(tab->status(), "Channel to add 'x1' is not a channel number.");
  installPageObjectMakers(controlObjectMakers());
}

// The shown signals edited through the page's paths: an added signal comes
// once, a hidden one stays in the list, a deleted one leaves it and the plot.
TEST_F(TriggerTab, TheSignalListIsEditedThroughItsPaths) {
  const auto owner = loadShippedPage("trigger.html", "trig1");
  const auto tab = std::dynamic_pointer_cast<HTMLFigureTrigger>(s_i->ids.get("trig1"));
  ASSERT_TRUE(tab);
  const std::string yWave = kModule + "/dev0/demods/1/sample.Y";
  const auto shown = [&] {
    std::string list;
    for (const auto& pair : tab->plot()->waveList()) list += pair.toString() + (pair.active ? "" : " hidden") + ";";
    return list;
  };
  set("/local/trig1/channeltoadd", std::string("1"));
  set("/local/trig1/signaltoadd", std::string("/dev0/demods/_channel_/sample.Y"));
  for (int press = 0; press < 2; ++press) {
    set("/local/trig1/signaladd", std::int64_t(0));
    set("/local/trig1/signaladd", std::int64_t(1));
    EXPECT_EQ(s_i->paths.getString("/local/trig1/signalselect"), kRWave + "," + yWave) << "press " << press;
  }
  EXPECT_EQ(shown(), kRWave + ";" + yWave + ";");
  const struct {
    const char* command;
    const char* plot;
  } actives[] = {{",false", " hidden;"}, {",true", ";"}, {"", ";"}};
  for (const auto& c : actives) {
    set("/local/trig1/signalactive", yWave + c.command);
    EXPECT_EQ(shown(), kRWave + ";" + yWave + c.plot) << c.command;
    set("/local/trig1/signalactive", std::string());
  }
  set("/local/trig1/signaldelete", kRWave);
  EXPECT_EQ(s_i->paths.getString("/local/trig1/signalselect"), yWave);
  EXPECT_EQ(shown(), yWave + ";");
  set("/local/trig1/signaldelete", kAuxWave);
  EXPECT_EQ(s_i->paths.getString("/local/trig1/signalselect"), yWave) << "a signal not shown deletes nothing";
  installPageObjectMakers(controlObjectMakers());
}

// The page's group panel: a group removed takes its signals off the shown
// ones, the last group too, and a signal added afterwards shows again.
TEST_F(TriggerTab, ARemovedGroupTakesItsSignalsOffTheShownOnes) {
  const auto owner = loadShippedPage("trigger.html", "trig1");
  const auto tab = std::dynamic_pointer_cast<HTMLFigureTrigger>(s_i->ids.get("trig1"));
  ASSERT_TRUE(tab);
  const auto panel = tab->plot()->signalGrouping();
  ASSERT_TRUE(panel);
  const std::string yWave = kModule + "/dev0/demods/1/sample.Y";
  set("/local/trig1/signalselect", kRWave + "," + yWave + "," + kAuxWave);
  const auto command = [&](const std::string& format, const std::string& data) {
    panel->action(CmdParser("action=command&id=" + panel->id() + "&format=" + format + "&data=" + data));
    s_i->update();
  };
  const auto shown = [&] {
    std::string list;
    for (const auto& pair : tab->plot()->waveList()) list += pair.toString() + ";";
    return list;
  };
  const auto groupOf = [&](const std::string& signal) {
    for (const auto& group : *panel->signalGroups())
      if (group.hasSignal(signal)) return group.getName();
    return std::string();
  };
  ASSERT_FALSE(groupOf(kAuxWave).empty());
  command("newgroup", kAuxWave + "," + groupOf(kAuxWave));
  const std::string auxGroup = groupOf(kAuxWave);
  command("deletegroup", auxGroup);
  EXPECT_EQ(s_i->paths.getString("/local/trig1/signalselect"), kRWave + "," + yWave);
  EXPECT_EQ(shown(), kRWave + ";" + yWave + ";");
  EXPECT_TRUE(groupOf(kAuxWave).empty());
  // Every group gone: nothing shown; a signal added shows again.
  while (!panel->signalGroups()->empty()) command("deletegroup", panel->signalGroups()->front().getName());
  EXPECT_EQ(s_i->paths.getString("/local/trig1/signalselect"), "");
  EXPECT_EQ(shown(), "");
  set("/local/trig1/signalselect", yWave);
  EXPECT_EQ(shown(), yWave + ";");
  EXPECT_FALSE(groupOf(yWave).empty());
  installPageObjectMakers(controlObjectMakers());
}

}  // namespace
}  // namespace test
}  // namespace norvex
