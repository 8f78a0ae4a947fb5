// The sweeper tab on the real data server with the simulated instrument: its
// module and result paths under its own id, settings round trips at formats
// 2 and 3, run and single against the real sweeper, messages of the module
// in the tab's status with the tab still runnable, save folders, and the
// signal list held to the session's device.

#include "BuiltinModules.hpp"
#include "CmdParser.hpp"
#include "ConnectionDevice.hpp"
#include "ControlMakers.hpp"
#include "DAQBase.hpp"
#include "DAQSamples.hpp"
#include "DataServerProcess.hpp"
#include "DemodulatorFilter.hpp"
#include "FigureMakers.hpp"
#include "HTMLHistoryList.hpp"
#include "HTMLObjectDiv.hpp"
#include "HTMLObjectSelect.hpp"
#include "LogRecorder.hpp"
#include "MathNames.hpp"
#include "ModuleSeams.hpp"
#include "ModuleTabFixture.hpp"
#include "PageBuilder.hpp"
#include "PageFixture.hpp"
#include "ResponseChunk.hpp"
#include "detail/HTMLFigureSweep.hpp"
#include "detail/HTMLSignalGrouping.hpp"
#include "detail/SVGPlotSweep.hpp"
#include "detail/SweepChangedSettings.hpp"

#include <gtest/gtest.h>
#include <boost/filesystem.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <set>
#include <sstream>
#include <thread>

namespace norvex {
namespace test {
namespace {

namespace fs = boost::filesystem;
namespace pt = boost::property_tree;
using impl::HTMLFigureSweep;

class SweepTab : public ModuleTabTest<HTMLFigureSweep> {
protected:
  static void SetUpTestSuite() {
    startDeviceAndServerWith({"--resonance", "100000,10,0.5", "--tc-limits", "1e-6,100"});
  }
  void SetUp() override {
    ModuleTabTest::SetUp();
    if (HasFatalFailure()) return;
    dataRoot_i = fs::path(s_i->folder) / "data";
    fs::create_directories(dataRoot_i);
  }
  void TearDown() override {
    figure_i.reset();
    s_i.reset();
  }

  // The tab as the page builder makes it: its history list as a child of the
  // page description, then the children's hook.
  std::shared_ptr<HTMLFigureSweep> makeTab(const std::string& id) {
    auto tab = std::make_shared<HTMLFigureSweep>(id, "", "page", &s_i->context);
    tab->activateSubscriptions();
    tab->registerId();
    tab->init();
    tab->addChild(std::make_shared<detail::HTMLHistoryList>(id + "sweephistorylist", "double", id, &s_i->context));
    tab->addChild(std::make_shared<detail::HTMLPlotMath>(id + "plotmath", "none", id, &s_i->context));
    // The signal-grouping panel with the command paths the shipped page
    // gives it: select, delete, show or hide.
    auto groups = std::make_shared<detail::HTMLSignalGrouping>(id + "signalgroups", "string", id, &s_i->context);
    groups->init();
    for (const char* name : {"groupselect", "signaldelete", "signalactive"}) {
      groups->addPath("/local/" + id + "/" + name);
    }
    tab->addChild(groups);
    tab->callOnChildrenConstructed();
    tab->moduleAccessor()->daqModule()->setDataRoot(dataRoot_i.string());
    tab->setSize(1000, 800);
    tab->onResize(1, 10);
    s_i->update();
    return tab;
  }
  // Polls (the session's update reads the module) until `done`.
  bool pollUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) override {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      s_i->update();
    }
    return true;
  }
  std::string local(const std::string& name) { return s_i->paths.getString("/local/sweep1/" + name); }
  std::int64_t localInt(const std::string& name) { return s_i->paths.getInt("/local/sweep1/" + name); }
  // A short sweep across the resonance: five points, one sample each.
  void shortSweep() {
    set("/module/sweep1/sweep/start", 90000.0);
    set("/module/sweep1/sweep/stop", 110000.0);
    set("/module/sweep1/sweep/samplecount", std::int64_t(5));
    set("/module/sweep1/sweep/averaging/sample", std::int64_t(1));
    set("/module/sweep1/sweep/order", std::int64_t(4));
  }

  fs::path dataRoot_i;
};

// What a sweep left changed, in words and units, from the values before and
// after it; a value the device reads back in single precision is no change.
TEST(SweepLeftChanged, NamesEachChangedSettingWithItsValueBeforeTheSweep) {
  using Values = std::vector<std::pair<std::string, double>>;
  const Values before{{"/dev0/oscs/0/freq", 0},
                      {"/dev0/demods/0/order", 3},
                      {"/dev0/demods/0/timeconstant", 0.01},
                      {"/dev0/demods/1/timeconstant", 0.001},
                      {"/dev0/demods/0/sinc", 0}};
  const struct Case {
    const char* name;
    Values after;
    std::string text;
  } cases[] = {
      {"all changed but one",
       {{"/dev0/oscs/0/freq", 100e3},
        {"/dev0/demods/0/order", 4},
        {"/dev0/demods/0/timeconstant", 5.74e-4},
        {"/dev0/demods/1/timeconstant", static_cast<double>(0.001f)},
        {"/dev0/demods/0/sinc", 1}},
       "The sweep left these settings changed: oscillator 1 frequency is 100 kHz (was 0 Hz), demodulator 1 "
       "filter order is 4 (was 3), demodulator 1 time constant is 574 \u00b5s (was 10 ms), demodulator 1 sinc "
       "filter is 1 (was 0)."},
      {"none changed", before, ""},
      // A setting that could not be read again is not reported.
      {"read again only in part",
       {{"/dev0/demods/0/order", 1}},
       "The sweep left these settings changed: demodulator 1 filter order is 1 (was 3)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(impl::SweepChangedSettings::text(before, c.after), c.text);
  }
}

TEST_F(SweepTab, ItsModuleResultsAndPlotsLiveUnderItsOwnId) {
  figure_i = makeTab("sweep1");
  EXPECT_EQ(figure_i->modulePath(), "/module/sweep1/sweep");
  EXPECT_EQ(s_i->modules.modules().count("/module/sweep1/sweep"), 1u);
  ASSERT_EQ(figure_i->plots().size(), 3u);
  EXPECT_EQ(figure_i->plots()[2]->id(), "sweep1p2");
  EXPECT_EQ(local("signalselect"), "/module/sweep1/sweep/dev0/demods/0/sample.R");
  EXPECT_EQ(local("treegridnode"), "/dev0/oscs/0/freq");
  EXPECT_EQ(s_i->paths.getString("/module/sweep1/sweep/gridnode"), "oscs/0/freq");
  EXPECT_TRUE(s_i->paths.isSubscribed("/module/sweep1/sweep/dev0/demods/0/sample"));
  ASSERT_EQ(figure_i->plots()[0]->waveList().size(), 1u);
  EXPECT_EQ(figure_i->plots()[0]->waveList()[0].toString(), "/module/sweep1/sweep/dev0/demods/0/sample.R");
  EXPECT_EQ(figure_i->plots()[2]->waveList()[0].signal, "Theta");
  ASSERT_TRUE(figure_i->plotMath());
  EXPECT_EQ(figure_i->plotMath()->tabId(), "sweep1") << "the panel is bound to the tab";

  // The layout of the single and the dual view (W 1000, H 800).
  const auto size = [&](std::size_t i) {
    return std::to_string(figure_i->plots()[i]->width()) + "x" + std::to_string(figure_i->plots()[i]->height());
  };
  EXPECT_EQ(size(0), "694x800");
  EXPECT_EQ(size(1), "694x372");
  EXPECT_EQ(size(2), "694x427");

  // The horizontal buttons of every plot set the figure's path.
  for (const auto& plot : figure_i->plots()) {
    SCOPED_TRACE(plot->id());
    for (const auto& [which, leaf] : {std::pair(SVGPlotBase::kZoomInX, "zoominx"),
                                      {SVGPlotBase::kZoomOutX, "zoomoutx"},
                                      {SVGPlotBase::kHomeX, "homex"},
                                      {SVGPlotBase::kScalingX, "scalingx"},
                                      {SVGPlotBase::kMappingX, "mappingx"},
                                      {SVGPlotBase::kCursorModeX, "cursormodex"}}) {
      EXPECT_EQ(plot->controlPath(which), std::string("/local/sweep1/") + leaf);
    }
    EXPECT_EQ(plot->controlPath(SVGPlotBase::kZoomInY), "/local/" + plot->id() + "/zoominy") << "its own vertical ones";
  }
  set("/local/sweep1/dualplot", std::int64_t(1));
  EXPECT_TRUE(figure_i->plots()[0]->hidden());
  EXPECT_FALSE(figure_i->plots()[1]->hidden());
  const double before = figure_i->plots()[0]->xLimit().pEnd();
  set("/local/sweep1/zoominx", std::int64_t(1));
  EXPECT_EQ(localInt("scalingx"), 1);
  EXPECT_LT(figure_i->plots()[1]->xLimit().pEnd(), before);
  EXPECT_EQ(figure_i->plots()[1]->xLimit().pEnd(), figure_i->plots()[2]->xLimit().pEnd());
  EXPECT_EQ(figure_i->plots()[0]->xLimit().pEnd(), before) << "the hidden single plot keeps its range";

  expectSecondTabRefused("/module/sweep1/sweep");
}

// A fresh tab gives its module the view's defaults (those the first
// application preset and the sweep parameter's axis leave alone; the others
// as the page shows them), and listens to the results of every demodulator,
// PID stream and boxcar of the device.
TEST_F(SweepTab, AFreshTabGivesItsModuleTheDefaultsAndListensToEveryUnit) {
  figure_i = makeTab("sweep1");
  const std::pair<const char*, double> defaults[] = {
      {"scan", 0},        {"samplecount", 100},      {"loopcount", 1},         {"settling/inaccuracy", 0.0001},
      {"bandwidth", 0},   {"maxbandwidth", 1250000}, {"omegasuppression", 40}, {"bandwidthcontrol", 2},
      {"phaseunwrap", 0}, {"sincfilter", 0},
  };
  const char* const shown[] = {"start", "stop", "xmapping", "averaging/sample", "averaging/tc", "order"};
  const auto page = [&](const std::string& name) { return s_i->paths.getDouble("/module/sweep1/sweep/" + name); };
  const auto held = [&] {
    for (const auto& [name, value] : defaults) {
      if (moduleValue(name) != value) return false;
    }
    for (const char* name : shown) {
      if (moduleValue(name) != page(name)) return false;
    }
    return true;
  };
  pollUntil(held, std::chrono::seconds(20));
  for (const auto& [name, value] : defaults) EXPECT_EQ(moduleValue(name), value) << name;
  for (const char* name : shown) EXPECT_EQ(moduleValue(name), page(name)) << name;

  const std::string m = "/module/sweep1/sweep/dev0/";
  std::vector<std::string> results;
  for (std::size_t n = 0; n < s_i->device.featureCount(FEATURE_DEMODS); ++n) {
    results.push_back(m + "demods/" + std::to_string(n) + "/sample");
  }
  for (std::size_t n = 0; n < s_i->device.featureCount(FEATURE_PIDS); ++n) {
    for (const char* leaf : {"error", "shift", "value"}) {
      results.push_back(m + "pids/" + std::to_string(n) + "/stream/" + leaf);
    }
  }
  for (std::size_t n = 0; n < s_i->device.featureCount(FEATURE_BOXCARS); ++n) {
    results.push_back(m + "boxcars/" + std::to_string(n) + "/sample");
  }
  ASSERT_GT(s_i->device.featureCount(FEATURE_PIDS), 0u) << "the simulated device has PIDs";
  for (const std::string& path : results) EXPECT_TRUE(s_i->paths.isSubscribed(path)) << path;
  EXPECT_FALSE(
      s_i->paths.isSubscribed(m + "demods/" + std::to_string(s_i->device.featureCount(FEATURE_DEMODS)) + "/sample"));
}

// The horizontal gestures of any plot act on the plots shown, together; a
// double click gives every plot, shown or not, its vertical auto-scaling.
TEST_F(SweepTab, APlotsGesturesActOnTheShownPlotsTogether) {
  figure_i = makeTab("sweep1");
  const auto& plots = figure_i->plots();
  const auto span = [&](std::size_t i) { return plots[i]->xLimit().pEnd() - plots[i]->xLimit().pStart(); };
  set("/local/sweep1/dualplot", std::int64_t(1));
  const double single = span(0);
  const double dual = span(1);
  figure_i->plotZoomWheelX(10, static_cast<double>(plots[1]->xLimit().screenOffset() + 200));
  s_i->update();
  EXPECT_NEAR(span(1), dual / 2, 1e-9 * dual);
  EXPECT_NEAR(span(2), span(1), 1e-9 * dual);
  EXPECT_EQ(span(0), single) << "the hidden single plot keeps its range";
  EXPECT_EQ(localInt("scalingx"), SCALING_MANUAL);
  for (std::size_t i : {1u, 2u}) EXPECT_EQ(plots[i]->parameter(SVGPlotBase::kScalingX)->get(), SCALING_MANUAL) << i;

  // A rectangle of one pixel zooms nothing, and still leaves the range manual.
  set("/local/sweep1/scalingx", std::int64_t(SCALING_AUTO));
  const double before = span(1);
  figure_i->plotZoomRectX(plots[1]->xLimit().screenOffset() + 100, 1);
  s_i->update();
  EXPECT_EQ(span(1), before);
  EXPECT_EQ(localInt("scalingx"), SCALING_MANUAL);

  for (const auto& plot : plots) plot->yLimit().setAutoScaling(SCALING_MANUAL);
  figure_i->plotDoubleClick();
  s_i->update();
  EXPECT_EQ(localInt("scalingx"), SCALING_AUTO);
  for (const auto& plot : plots) {
    EXPECT_EQ(plot->yLimit().scaling(), SCALING_FOLLOW) << plot->id();
    EXPECT_EQ(plot->parameter(SVGPlotBase::kScalingY)->get(), SCALING_FOLLOW) << plot->id();
  }

  // Run mode: a continuous run clears the save request; nothing to sweep,
  // nothing started.
  set("/local/sweep1/save", std::int64_t(0));
  set("/local/sweep1/signalselect", std::string());
  set("/local/sweep1/run", std::int64_t(1));
  EXPECT_EQ(moduleValue("endless"), 1);
  EXPECT_EQ(localInt("save"), 0);
  EXPECT_FALSE(figure_i->running()) << "an empty selection starts nothing";
}

// Who sets the demodulators' bandwidth during a sweep, as the mode chooses
// it: the module (0), the fixed value (1) or nobody (2); the value shown in
// the unit the page asks for.
TEST_F(SweepTab, TheBandwidthModeDecidesWhoSetsTheBandwidth) {
  figure_i = makeTab("sweep1");
  const std::string m = "/module/sweep1/sweep/";
  const auto readOnly = [&](const std::string& path) { return s_i->paths.findHandler(path)->readOnlyUI(); };
  // The range of this session's swept node's axis (no rules: 0 to 1) goes
  // to the module as the tab starts; the module, on its own thread, may
  // move its start below such a stop after the set of the start. The
  // cases start once the module holds this range.
  set(m + "stop", 1e6);
  set(m + "start", 1000.0);
  ASSERT_TRUE(pollUntil(
      [&] {
        return moduleValue("start") == 1000.0 && moduleValue("stop") == 1e6 &&
               s_i->paths.getDouble(m + "start") == 1000.0;
      },
      std::chrono::seconds(10)))
      << moduleValue("start") << " to " << moduleValue("stop");
  set(m + "bandwidth", 0.0);
  const struct {
    const char* what;
    const char* gridnode;  // set before the mode; null: kept
    std::int64_t mode;
    std::int64_t modeAfter;
    double bandwidth;  // the module's afterwards
    std::int64_t control;
    bool bandwidthReadOnly;
  } cases[] = {
      {"fixed without a value takes a tenth of the start", nullptr, 1, 1, 100.0, 1, false},
      {"automatic keeps the value to come back to", nullptr, 0, 0, 100.0, 2, true},
      {"fixed comes back to it", nullptr, 1, 1, 100.0, 1, false},
      {"manual leaves the device alone", nullptr, 2, 2, 100.0, 0, true},
      {"a sweep of another node cannot be automatic", "/dev0/demods/0/phaseshift", 0, 1, 100.0, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.gridnode != nullptr) set("/local/sweep1/treegridnode", std::string(c.gridnode));
    set("/local/sweep1/bandwidthmode", c.mode);
    // The module takes the values on its own thread.
    pollUntil([&] { return s_i->paths.getInt(m + "bandwidthcontrol") == c.control; }, std::chrono::seconds(5));
    EXPECT_EQ(localInt("bandwidthmode"), c.modeAfter);
    EXPECT_EQ(s_i->paths.getDouble(m + "bandwidth"), c.bandwidth);
    EXPECT_EQ(s_i->paths.getInt(m + "bandwidthcontrol"), c.control);
    EXPECT_EQ(readOnly("/local/sweep1/bandwidth"), c.bandwidthReadOnly);
    EXPECT_EQ(readOnly(m + "order"), c.mode == 2);
  }
  // A frequency sweep again, in automatic control; a bandwidth of 0 from
  // the module means automatic.
  set("/local/sweep1/treegridnode", std::string("/dev0/oscs/0/freq"));
  set("/local/sweep1/bandwidthmode", std::int64_t(1));
  set(m + "bandwidth", 0.0);
  s_i->update();
  EXPECT_EQ(localInt("bandwidthmode"), 0);
  // Another node than a frequency, swept in automatic control, leaves the
  // device's bandwidth alone.
  set("/local/sweep1/treegridnode", std::string("/dev0/demods/0/phaseshift"));
  s_i->update();
  EXPECT_EQ(localInt("bandwidthmode"), 2);
}

TEST_F(SweepTab, TheBandwidthShowsInTheChosenFormAndGoesBack) {
  figure_i = makeTab("sweep1");
  const std::string m = "/module/sweep1/sweep/";
  set(m + "order", std::int64_t(4));
  set("/local/sweep1/bandwidthmode", std::int64_t(1));
  set(m + "bandwidth", 100.0);
  const DemodulatorFilter filter(4);
  const struct {
    std::int64_t tcbw;
    double shown;
    const char* unit;
  } cases[] = {{1, 100.0, "Hz"}, {0, filter.nebw2tc(100.0), "s"}, {2, filter.tc2bw3dB(filter.nebw2tc(100.0)), "Hz"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tcbw);
    set("/local/sweep1/tcbw", c.tcbw);
    EXPECT_NEAR(s_i->paths.getDouble("/local/sweep1/bandwidth"), c.shown, 1e-12 * c.shown);
    EXPECT_EQ(local("tcbwunit"), c.unit);
  }
  // A time constant typed in is the module's bandwidth of that filter.
  set("/local/sweep1/tcbw", std::int64_t(0));
  set("/local/sweep1/bandwidth", 1e-3);
  // The module takes the value on its own thread.
  EXPECT_TRUE(pollUntil([&] { return std::fabs(s_i->paths.getDouble(m + "bandwidth") - filter.tc2nebw(1e-3)) < 1e-9; }))
      << s_i->paths.getDouble(m + "bandwidth");
}

// The zoomed range of the plot shown becomes the next sweep's range, once
// per press.
TEST_F(SweepTab, CopyRangeTakesTheShownRangeIntoTheSweep) {
  figure_i = makeTab("sweep1");
  const std::string m = "/module/sweep1/sweep/";
  set(m + "start", 1000.0);
  set(m + "stop", 101000.0);
  for (const bool dual : {false, true}) {
    SCOPED_TRACE(dual);
    set("/local/sweep1/dualplot", std::int64_t(dual));
    set("/local/sweep1/zoominx", std::int64_t(1));
    set("/local/sweep1/zoominx", std::int64_t(0));
    const Limit& shown = figure_i->plots()[dual ? 1 : 0]->xLimit();
    const double start = shown.pStart(), end = shown.pEnd();
    ASSERT_LT(end, s_i->paths.getDouble(m + "stop"));
    set("/local/sweep1/copyrange", std::int64_t(1));
    EXPECT_EQ(localInt("copyrange"), 0) << "the button is back";
    // The module takes the range on its own thread.
    EXPECT_TRUE(pollUntil([&] {
      return s_i->paths.getDouble(m + "start") == start && s_i->paths.getDouble(m + "stop") == end;
    })) << s_i->paths.getDouble(m + "start")
        << " " << s_i->paths.getDouble(m + "stop") << " shown " << start << " " << end;
  }
}

// The sweep selected in the history list becomes the reference of every
// shown wave while the reference is switched on.
TEST_F(SweepTab, TheSelectedRecordedSweepBecomesTheReference) {
  figure_i = makeTab("sweep1");
  shortSweep();
  set("/local/sweep1/single", std::int64_t(1));
  const auto history = std::dynamic_pointer_cast<detail::HTMLHistoryList>(s_i->ids.get("sweep1sweephistorylist"));
  ASSERT_TRUE(history);
  ASSERT_TRUE(pollUntil([&] { return !figure_i->running() && !history->entries().empty(); }))
      << "progress " << localInt("progress");
  const auto entry = history->entries().back();
  const auto select = [&](bool selected) {
    set("/local/sweep1/sweep/historylist", std::string("{\"action\":\"selectRow\",\"value\":\"") +
                                               (selected ? "1" : "0") + "\",\"rows\":[\"" + entry->id + "\"]}");
  };
  const auto referenced = [&] {
    std::size_t waves = 0;
    for (const auto& plot : figure_i->plots()) {
      for (const auto& wave : plot->waves()) {
        const auto* sweep = dynamic_cast<impl::SVGWaveSweep*>(wave.get());
        if (sweep != nullptr && !sweep->reference().elements.empty()) ++waves;
      }
    }
    return waves;
  };
  select(true);
  ASSERT_TRUE(entry->selected);
  set("/local/sweep1/referencewave", std::int64_t(1));
  EXPECT_EQ(local("refname"), entry->name);
  EXPECT_EQ(referenced(), 0u) << "not before the reference is switched on";
  set("/local/sweep1/enableref", std::int64_t(1));
  EXPECT_GT(referenced(), 0u);
  set("/local/sweep1/enableref", std::int64_t(0));
  EXPECT_EQ(referenced(), 0u);
  // The reference sweep renamed in the list: the box shows its new name.
  set("/local/sweep1/sweep/historylist",
      std::string("{\"action\":\"changeName\",\"value\":\"before the fix\",\"rows\":[\"") + entry->id + "\"]}");
  EXPECT_EQ(entry->name, "before the fix");
  EXPECT_EQ(local("refname"), "before the fix");
  // With nothing selected, the next press takes the reference away.
  select(false);
  set("/local/sweep1/referencewave", std::int64_t(0));
  EXPECT_EQ(local("refname"), "");
  set("/local/sweep1/enableref", std::int64_t(1));
  EXPECT_EQ(referenced(), 0u);
}

// Each application preset in each precision sets the sweep's parameters
// and its help text; the basic filter mode shows the presets, the advanced
// one the parameters.
TEST_F(SweepTab, ApplicationPresetsSetTheSweepInEitherPrecision) {
  figure_i = makeTab("sweep1");
  const std::string m = "/module/sweep1/sweep/";
  struct Preset {
    std::int64_t rms, normalize;
    double settling, inaccuracy[2], samples[2], tc[2], maxBandwidth[2], omega[2];
    std::int64_t order, sinc;
    const char* helpStart;
  };
  const Preset presets[] = {
      {0, 0, 0, {1e-4, 0.01}, {1, 1}, {0, 0}, {1250000, 1250000}, {40, 40}, 4, 0, "Only one data sample"},
      {0, 0, 0, {1e-4, 0.01}, {1000, 100}, {15, 5}, {1250000, 1250000}, {40, 40}, 4, 0, "Multiple data samples are"},
      {1, 1, 0, {1e-7, 1e-4}, {1000, 100}, {50, 15}, {1250000, 1250000}, {40, 40}, 4, 0, "Multiple data samples"},
      {0, 0, 0.01, {1e-4, 0.01}, {1000, 100}, {15, 5}, {100, 1000}, {40, 40}, 8, 0, "Narrow band frequency"},
      {0, 0, 0, {1e-4, 0.01}, {1000, 100}, {15, 5}, {1250000, 1250000}, {100, 80}, 8, 0, "Optimized parameters for 3"},
      {0, 0, 0.01, {1e-4, 0.01}, {1000, 100}, {0, 0}, {100, 1000}, {40, 40}, 8, 1, "Optimized parameters for low"},
  };
  set("/local/sweep1/filtermode", std::int64_t(0));
  for (const std::int64_t precision : {1, 0}) {
    set("/local/sweep1/precision", precision);
    const int v = precision == 1 ? 0 : 1;
    for (std::int64_t code = 5; code >= 0; --code) {
      const Preset& e = presets[code];
      SCOPED_TRACE("application " + std::to_string(code) + " precision " + std::to_string(precision));
      // A bandwidth the user fixed before: every preset gives it back to
      // the module, and the page shows that at once.
      set("/local/sweep1/bandwidthmode", std::int64_t(1));
      set(m + "bandwidth", 50.0);
      ASSERT_TRUE(pollUntil([&] { return moduleValue("bandwidth") == 50.0; }, std::chrono::seconds(10)))
          << "module " << moduleValue("bandwidth") << ", page " << s_i->paths.getDouble(m + "bandwidth") << ", mode "
          << localInt("bandwidthmode");
      s_i->update();
      set("/local/sweep1/application", code);
      EXPECT_EQ(s_i->paths.getDouble(m + "bandwidth"), 0.0);
      EXPECT_EQ(s_i->paths.getDouble("/local/sweep1/bandwidth"), 0.0);
      EXPECT_EQ(localInt("rms"), e.rms);
      EXPECT_EQ(localInt("normalize"), e.normalize);
      EXPECT_EQ(localInt("bandwidthmode"), 0);
      EXPECT_EQ(local("applicationinfo").rfind(e.helpStart, 0), 0u) << local("applicationinfo");
      // The module takes its values on its own thread.
      const auto d = [&](const char* name) { return s_i->paths.getDouble(m + name); };
      EXPECT_TRUE(pollUntil(
          [&] {
            return d("bandwidth") == 0.0 && moduleValue("bandwidth") == 0.0 && d("settling/time") == e.settling &&
                   d("settling/inaccuracy") == e.inaccuracy[v] && d("averaging/sample") == e.samples[v] &&
                   d("averaging/tc") == e.tc[v] && d("maxbandwidth") == e.maxBandwidth[v] &&
                   d("omegasuppression") == e.omega[v] && s_i->paths.getInt(m + "order") == e.order &&
                   s_i->paths.getInt(m + "sincfilter") == e.sinc;
          },
          std::chrono::seconds(10)))
          << d("settling/time") << " " << d("settling/inaccuracy") << " " << d("averaging/sample") << " "
          << d("averaging/tc") << " " << d("maxbandwidth") << " " << d("omegasuppression") << " "
          << s_i->paths.getInt(m + "order") << " " << s_i->paths.getInt(m + "sincfilter");
    }
  }
  // An unknown code changes nothing.
  const std::string help = local("applicationinfo");
  set(m + "averaging/sample", std::int64_t(7));
  ASSERT_TRUE(pollUntil([&] { return s_i->paths.getInt(m + "averaging/sample") == 7; }, std::chrono::seconds(10)));
  set("/local/sweep1/application", std::int64_t(6));
  s_i->update();
  EXPECT_EQ(local("applicationinfo"), help);
  EXPECT_EQ(s_i->paths.getInt(m + "averaging/sample"), 7);
  const auto hidden = [&](const char* name) {
    return s_i->paths.findHandler("/local/sweep1/" + std::string(name))->hiddenUI();
  };
  for (const std::int64_t mode : {1, 0}) {
    set("/local/sweep1/filtermode", mode);
    EXPECT_EQ(hidden("advancetable"), mode == 0) << mode;
    EXPECT_EQ(hidden("aplicationtable"), mode != 0) << mode;
  }
}

// Saved with one tab and loaded into its successor of the same id: format 3
// takes the signal list from the single plot's waves, format 2 keeps the
// list it has.
// A linear sweep's points are evenly spaced on a linear axis: the plots'
// horizontal axis follows the sweep's mapping both ways.
TEST_F(SweepTab, TheHorizontalAxisFollowsTheSweepsMapping) {
  figure_i = makeTab("sweep1");
  for (const bool logarithmic : {false, true, false}) {
    SCOPED_TRACE(logarithmic);
    set("/module/sweep1/sweep/xmapping", std::int64_t(logarithmic));
    s_i->update();
    EXPECT_EQ(localInt("mappingx"), logarithmic ? 1 : 0);
    for (const auto& plot : figure_i->plots()) EXPECT_EQ(plot->xLimit().mapping(), logarithmic ? 1 : 0);
  }
}

// The frequency axis spans the sweep's range and no more: the sweep's own
// points, which a linear axis would take in with a margin either side,
// leave it at start and stop.
TEST_F(SweepTab, TheSweepsPointsLeaveTheAxisAtStartAndStop) {
  figure_i = makeTab("sweep1");
  shortSweep();
  set("/module/sweep1/sweep/xmapping", std::int64_t(0));
  set("/local/sweep1/single", std::int64_t(1));
  ASSERT_TRUE(figure_i->running()) << figure_i->status();
  ASSERT_TRUE(pollUntil([&] { return !figure_i->running(); })) << "progress " << localInt("progress");
  auto& plot = *figure_i->plots().at(0);
  ASSERT_TRUE(pollUntil([&] {
    (void)reply();
    return !plot.waves().empty() && plot.waves().front()->dataRange().valid() &&
           plot.waves().front()->dataRange().max() >= 110000.0;
  })) << "no sweep drawn";
  (void)reply();
  EXPECT_EQ(plot.xLimit().mapping(), 0);
  EXPECT_DOUBLE_EQ(plot.xLimit().pMin(), 90000.0);
  EXPECT_DOUBLE_EQ(plot.xLimit().pMax(), 110000.0);
  EXPECT_DOUBLE_EQ(plot.xLimit().pStart(), 90000.0);
  EXPECT_DOUBLE_EQ(plot.xLimit().pEnd(), 110000.0);
}

TEST_F(SweepTab, SettingsRoundTripsAtFormatsTwoAndThree) {
  for (const int format : {2, 3}) {
    SCOPED_TRACE(format);
    figure_i = makeTab("sweep1");
    set("/module/sweep1/sweep/start", 2000.0);
    set("/module/sweep1/sweep/stop", 50000.0);
    set("/module/sweep1/sweep/samplecount", std::int64_t(33));
    set("/local/sweep1/tcbw", std::int64_t(0));
    set("/local/sweep1/rms", std::int64_t(1));
    set("/local/sweep1/filtermode", std::int64_t(1));
    set("/local/sweep1/signalselect", std::string("/module/sweep1/sweep/dev0/demods/0/sample.X,"
                                                  "/module/sweep1/sweep/dev0/demods/1/sample.R"));
    ASSERT_EQ(figure_i->plots()[0]->waveList().size(), 2u);
    EXPECT_EQ(figure_i->plots()[0]->waveList()[1].signal, "RRms");
    pt::ptree saved;
    figure_i->saveSettings(saved);
    EXPECT_EQ(saved.get<std::string>("figureName"), "Sweep");
    EXPECT_EQ(saved.get<double>("stop"), 50000.0);
    EXPECT_EQ(saved.get<int>("tcBwSelect"), 0);
    EXPECT_TRUE(saved.get_child_optional("dualPhasePlot"));
    EXPECT_TRUE(saved.get_child_optional("prefixedUnits")) << "the plot-math panel's keys";
    EXPECT_TRUE(saved.get_child_optional("historyLength")) << "the history list's keys";

    dropTab();
    figure_i = makeTab("sweep1");
    set("/local/sweep1/signalselect", std::string("/module/sweep1/sweep/dev0/demods/0/sample.R"));
    figure_i->loadSettings(saved, format);
    s_i->update();
    EXPECT_EQ(s_i->paths.getDouble("/module/sweep1/sweep/start"), 2000.0);
    EXPECT_EQ(s_i->paths.getDouble("/module/sweep1/sweep/stop"), 50000.0);
    EXPECT_EQ(s_i->paths.getInt("/module/sweep1/sweep/samplecount"), 33);
    EXPECT_EQ(localInt("tcbw"), 0);
    EXPECT_EQ(local("tcbwunit"), "s");
    EXPECT_EQ(localInt("rms"), 1);
    EXPECT_EQ(localInt("run"), 0);
    EXPECT_EQ(figure_i->plots()[0]->xLimit().pMax(), 50000.0);
    EXPECT_EQ(local("signalselect"), format == 3 ? "/module/sweep1/sweep/dev0/demods/0/sample.X,"
                                                   "/module/sweep1/sweep/dev0/demods/1/sample.R"
                                                 : "/module/sweep1/sweep/dev0/demods/0/sample.R");
    dropTab();
  }

  // An old file: its settling count that is no number converts as 15.
  LogRecorder log;
  figure_i = makeTab("sweep1");
  pt::ptree old;
  old.put("settlingTc", "many");
  figure_i->loadSettings(old, 1);
  s_i->update();
  EXPECT_DOUBLE_EQ(s_i->paths.getDouble("/module/sweep1/sweep/settling/inaccuracy"), 1e-4);
  EXPECT_EQ(log.startingWith(logging::warning, "Setting file prior 14.08. Will convert settling tc value").size(), 1u);
  EXPECT_EQ(localInt("tcbw"), 1) << "a missing selection is the bandwidth";
}

// A settings file holds a fixed bandwidth given for the order it holds: a
// load puts both on the module as saved, whatever order the module had
// before, whenever its thread takes the loaded values, and also from a file
// that keeps no bandwidth the user chose apart from the module's.
TEST_F(SweepTab, ALoadedFixedBandwidthIsTheOneTheFileHolds) {
  for (const bool userSelected : {true, false}) {
    SCOPED_TRACE(userSelected ? "the file keeps the user's bandwidth" : "a file without it");
    const std::string id = userSelected ? "sweep1" : "sweep2";
    figure_i = makeTab(id);
    const std::string m = "/module/" + id + "/sweep/";
    const std::string l = "/local/" + id + "/";
    const std::shared_ptr<DAQBase> module = figure_i->moduleAccessor()->daqModule();
    // The advanced filter settings, where the user gives the bandwidth.
    set(l + "filtermode", std::int64_t(1));
    const auto held = [&](const std::string& name) {
      DAQNodeTree tree;
      module->get("sweep/" + name, tree);
      return tree.empty() ? -1.0 : tree.begin()->second->toDouble();
    };
    // The order first, then the bandwidth: each taken as given.
    const auto fixed = [&](std::int64_t order, double bandwidth) {
      set(l + "bandwidthmode", std::int64_t(1));
      set(m + "order", order);
      set(m + "bandwidth", bandwidth);
      ASSERT_TRUE(pollUntil([&] { return held("order") == order && held("bandwidth") == bandwidth; },
                            std::chrono::seconds(10)));
    };
    fixed(8, 30.0);
    pt::ptree saved;
    figure_i->saveSettings(saved);
    ASSERT_EQ(saved.get<double>("bandwidth"), 30.0);
    ASSERT_EQ(saved.get<std::int64_t>("filterOrder"), 8);
    if (!userSelected) saved.erase("userSelectedBandwidth");
    fixed(4, 50.0);

    figure_i->loadSettings(saved, 3);
    // The module's thread takes what the load set before the page's next
    // update runs the handlers of what it loaded.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!(held("order") == 8 && held("bandwidth") == 30.0) && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(held("order"), 8);
    EXPECT_EQ(held("bandwidth"), 30.0) << "the module's step took the loaded bandwidth as given";
    // The handlers of what was loaded, then the module's next reads.
    for (int i = 0; i < 3; ++i) s_i->update();
    ASSERT_TRUE(pollUntil(
        [&] { return held("bandwidthcontrol") == 1 && s_i->paths.getDouble(m + "bandwidth") == held("bandwidth"); },
        std::chrono::seconds(10)));
    EXPECT_EQ(held("order"), 8);
    EXPECT_EQ(held("bandwidth"), 30.0) << "the module's bandwidth";
    EXPECT_EQ(s_i->paths.getDouble(m + "bandwidth"), 30.0) << "what the page shows";
    dropTab();
  }
}

// The end of a sweep names every setting its module changed, as the module
// itself lists what it wrote: also a data rate too low to sweep, which the
// module raises, beside the filter order it sets.
TEST_F(SweepTab, TheEndNamesEverySettingTheModuleChanged) {
  s_i->connection.syncSetInt("/dev0/demods/0/order", 1);
  s_i->connection.syncSetDouble("/dev0/oscs/0/freq", 100000.0);
  const double usual = s_i->connection.getDouble("/dev0/demods/0/rate");
  // The shared device gets its rate back, whatever this test finds.
  struct RateBack {
    DAQConnection& connection;
    double rate;
    ~RateBack() { connection.syncSetDouble("/dev0/demods/0/rate", rate); }
  } rateBack{s_i->connection, usual};
  s_i->connection.syncSetDouble("/dev0/demods/0/rate", 0.005);
  const double slow = s_i->connection.getDouble("/dev0/demods/0/rate");
  figure_i = makeTab("sweep1");
  shortSweep();
  set("/local/sweep1/single", std::int64_t(1));
  ASSERT_TRUE(figure_i->running()) << figure_i->status();
  ASSERT_TRUE(pollUntil([&] { return !figure_i->running(); })) << "progress " << localInt("progress");
  const double rate = s_i->connection.getDouble("/dev0/demods/0/rate");
  ASSERT_GT(rate, 1.0) << "the module raised the rate";
  char expected[96];
  std::snprintf(expected, sizeof expected, "demodulator 1 data rate is %.6g (was %.6g)", rate, slow);
  EXPECT_NE(figure_i->status().find(expected), std::string::npos) << figure_i->status();
  EXPECT_NE(figure_i->status().find("demodulator 1 filter order is 4 (was 1)"), std::string::npos)
      << figure_i->status();
}

TEST_F(SweepTab, SingleAndRunAgainstTheRealSweeper) {
  // The suite's device is shared and its sweeps leave the order and the
  // frequency changed: the device starts this sweep from the filter order
  // and a frequency other than the sweep's last point, whatever ran before.
  s_i->connection.syncSetInt("/dev0/demods/0/order", 1);
  s_i->connection.syncSetDouble("/dev0/oscs/0/freq", 100000.0);
  figure_i = makeTab("sweep1");
  shortSweep();
  set("/local/sweep1/single", std::int64_t(1));
  ASSERT_TRUE(figure_i->running()) << figure_i->status();
  ASSERT_TRUE(pollUntil([&] { return !figure_i->running(); })) << "progress " << localInt("progress");
  EXPECT_EQ(localInt("progress"), 100);
  EXPECT_EQ(localInt("single"), 0);
  // The end says what the sweep left changed on the device: its filter
  // order, as the device holds it now, and the order before.
  const auto order = static_cast<std::int64_t>(s_i->connection.getDouble("/dev0/demods/0/order"));
  EXPECT_EQ(figure_i->status().rfind("The sweep left these settings changed: oscillator 1 frequency is ", 0), 0u)
      << figure_i->status();
  EXPECT_NE(figure_i->status().find("demodulator 1 filter order is " + std::to_string(order) + " (was 1)"),
            std::string::npos)
      << figure_i->status();
  // The module's last results arrive with the read after its end.
  const auto lastGrid = [&]() -> std::vector<double> {
    const auto& results = figure_i->moduleAccessor()->results();
    const auto found = results.find("/dev0/demods/0/sample");
    if (found == results.end()) return {};
    const auto sweeps = std::dynamic_pointer_cast<vqData<vqAnyCluster>>(found->second);
    if (!sweeps || sweeps->empty() || sweeps->chunks().back()->samples.empty()) return {};
    const auto& elements = sweeps->chunks().back()->samples.back().elements;
    return elements.count("grid") != 0 ? elements.at("grid") : std::vector<double>();
  };
  ASSERT_TRUE(
      pollUntil([&] { return lastGrid().size() == 5 && std::isfinite(lastGrid().back()); }, std::chrono::seconds(10)));
  const std::vector<double> grid = lastGrid();
  ASSERT_EQ(grid.size(), 5u);
  EXPECT_DOUBLE_EQ(grid.front(), 90000.0) << "the tab's range reached the module";
  EXPECT_DOUBLE_EQ(grid.back(), 110000.0);
  // The resonance of the simulated instrument lies at 100 kHz: the middle
  // point is the highest.
  const auto& results = figure_i->moduleAccessor()->results();
  const auto& r = std::dynamic_pointer_cast<vqData<vqAnyCluster>>(results.at("/dev0/demods/0/sample"))
                      ->chunks()
                      .back()
                      ->samples.back()
                      .elements.at("r");
  EXPECT_EQ(std::max_element(r.begin(), r.end()) - r.begin(), 2);

  // The tab's write holds the sweep as a drawn wave of the single plot.
  // The page root's path that the buttons' icons carry.
  s_i->paths.addHandler("/local/webserver/revision", "string");
  // A cell of the math panel asks for the highest peak of the sweep.
  ASSERT_FALSE(figure_i->plots().at(0)->waves().empty());
  const auto& sweepWave = figure_i->plots().at(0)->waves().front();
  auto peakCell = std::make_shared<LocalParameterString>(&s_i->context, "");
  peakCell->subscribe(peakCell, "/local/sweep1p0/math/peak" + sweepWave->pair().toString() + "/height/0/value",
                      LocalCallback());
  sweepWave->updateNodePaths();
  ResponseBuilder builder(false);
  figure_i->writeUpdate(builder.createResponseChunk(), builder);
  std::string reply;
  for (const auto& chunk : builder.chunks()) reply += chunk->str();
  EXPECT_NE(reply.find("<data childid=\"sweep1\" type=\"replace\">"), std::string::npos);
  EXPECT_NE(reply.find("<div id=\"sweep1p2\"></div>"), std::string::npos) << "a place for every plot";
  const std::size_t wave = reply.find("<g id=\"sweep1p0w");
  ASSERT_NE(wave, std::string::npos) << (std::ofstream("/tmp/sweep_tab_reply.txt") << reply, "reply kept");
  const std::size_t d = reply.find(" d=\"", reply.find("<path class=\"wave\"", wave));
  ASSERT_NE(d, std::string::npos);
  // Five points across the logarithmic axis; the highest one (smallest y)
  // is the middle grid point, the one next to the resonance at 100 kHz.
  std::istringstream points(reply.substr(d + 4, reply.find('"', d + 4) - d - 4));
  std::vector<std::pair<long, long>> xy;
  for (std::string step; points >> step;) {
    long y = 0;
    points >> y;
    xy.emplace_back(std::stol(step.substr(1)), y);
  }
  ASSERT_EQ(xy.size(), 5u);
  const auto top = std::min_element(xy.begin(), xy.end(), [](auto a, auto b) { return a.second < b.second; });
  EXPECT_EQ(top->first, (xy.front().first + xy.back().first) / 2);
  // The peak's marker sits on that point, within the wave's own group.
  const std::size_t marker = reply.find("<path class=\"marker-peak\"", wave);
  ASSERT_NE(marker, std::string::npos) << "the newest sweep carries its peak marker";
  const std::size_t at = reply.find(" d=\"M ", marker);
  std::istringstream tip(reply.substr(at + 6));
  long tipX = 0;
  long tipY = 0;
  tip >> tipX >> tipY;
  EXPECT_EQ(tipX, top->first);
  EXPECT_EQ(tipY, top->second);

  // The saved data holds every point of the sweep, the one on the axis's
  // right edge too.
  std::ostringstream saved;
  std::string extension;
  std::string name;
  figure_i->saveData(saved, extension, name);
  std::istringstream lines(saved.str());
  std::vector<double> frequencies;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line[0] != '%') frequencies.push_back(std::stod(line));
  }
  ASSERT_EQ(frequencies.size(), 5u) << saved.str();
  EXPECT_DOUBLE_EQ(frequencies.front(), 90000.0);
  EXPECT_DOUBLE_EQ(frequencies.back(), 110000.0);

  // Endless: runs until both are cleared.
  set("/local/sweep1/run", std::int64_t(1));
  EXPECT_TRUE(figure_i->running());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  s_i->update();
  EXPECT_TRUE(figure_i->running()) << "an endless sweep does not end by itself";
  set("/local/sweep1/run", std::int64_t(0));
  EXPECT_FALSE(figure_i->running());

  // Single while running keeps only single.
  set("/local/sweep1/run", std::int64_t(1));
  set("/local/sweep1/single", std::int64_t(1));
  EXPECT_EQ(localInt("run"), 0);
  EXPECT_TRUE(figure_i->running());
  ASSERT_TRUE(pollUntil([&] { return !figure_i->running(); }));
}

// Each result of a running sweep redraws the shown plots; the hidden ones of
// the other view write nothing until they are shown, and then whole.
TEST_F(SweepTab, OnlyTheShownPlotsWriteTheSweepsResults) {
  figure_i = makeTab("sweep1");
  shortSweep();
  const auto carries = [](const std::string& text, const std::string& plot) {
    return text.find("childid=\"" + plot) != std::string::npos || text.find("id=\"" + plot) != std::string::npos;
  };
  // The page's first reply holds every plot, the hidden ones marked so.
  const std::string first = reply();
  for (const char* plot : {"sweep1p0", "sweep1p1", "sweep1p2"}) EXPECT_TRUE(carries(first, plot)) << plot;
  set("/local/sweep1/run", std::int64_t(1));
  ASSERT_TRUE(figure_i->running()) << figure_i->status();
  struct View {
    std::int64_t dual;
    std::vector<std::string> shown;
    std::vector<std::string> hidden;
  };
  const View views[] = {{0, {"sweep1p0"}, {"sweep1p1", "sweep1p2"}},
                        {1, {"sweep1p1", "sweep1p2"}, {"sweep1p0"}},
                        {0, {"sweep1p0"}, {"sweep1p1", "sweep1p2"}}};
  for (const View& view : views) {
    SCOPED_TRACE("dual " + std::to_string(view.dual));
    if (localInt("dualplot") != view.dual) {
      set("/local/sweep1/dualplot", view.dual);
      // The change writes each plot whole: the shown ones with their waves,
      // the hidden ones with the property that hides them.
      const std::string changed = reply();
      for (const std::string& plot : view.shown) {
        EXPECT_NE(changed.find("<g id=\"" + plot + "w"), std::string::npos) << plot << " drawn";
      }
      for (const std::string& plot : view.hidden) {
        EXPECT_NE(changed.find("<data childid=\"" + plot + "\" type=\"attribute\">{\"hidden\": \"hidden\"}"),
                  std::string::npos)
            << plot << " hidden";
      }
    }
    // Polls while the sweep goes on, until each shown plot has redrawn a
    // result: a hidden one writes nothing meanwhile.
    std::vector<std::string> redrawn;
    const bool all = pollUntil([&] {
      const std::string text = reply();
      for (const std::string& plot : view.hidden) {
        EXPECT_FALSE(carries(text, plot)) << plot << " written while hidden";
      }
      for (const std::string& plot : view.shown) {
        if (carries(text, plot + "w") && std::find(redrawn.begin(), redrawn.end(), plot) == redrawn.end()) {
          redrawn.push_back(plot);
        }
      }
      return redrawn.size() == view.shown.size() && !HasFailure();
    });
    EXPECT_TRUE(all) << redrawn.size() << " of the shown plots redrawn";
  }
  set("/local/sweep1/run", std::int64_t(0));
}

TEST_F(SweepTab, ModuleMessagesReachTheStatusAndTheTabStaysRunnable) {
  figure_i = makeTab("sweep1");
  shortSweep();
  // A negative settling time is refused where it is set; the sweep keeps its
  // own and still runs.
  EXPECT_THROW(set("/module/sweep1/sweep/settling/time", -1.0), VQException);

  // A filter order the sweep cannot take, whether its thread or the start
  // finds it first.
  set("/module/sweep1/sweep/order", std::int64_t(9));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  s_i->update();
  set("/local/sweep1/single", std::int64_t(1));
  EXPECT_EQ(figure_i->status(), "Illegal order for demodulator.");
  EXPECT_FALSE(figure_i->running());
  EXPECT_FALSE(figure_i->moduleAccessor()->stopped()) << "the module's thread goes on";
  set("/module/sweep1/sweep/order", std::int64_t(4));

  set("/local/sweep1/tcbw", std::int64_t(7));
  EXPECT_EQ(figure_i->status(), "Illegal tc/bw conversion setting.");
  set("/local/sweep1/tcbw", std::int64_t(1));

  set("/module/sweep1/sweep/settling/time", 0.0);
  // A start that no transfer can put before the stop (the module moves the
  // stop after a finite one by itself), on a node of no known reach (an
  // oscillator's frequency takes the top of its word instead): an infinity,
  // refused as it is set.
  set("/module/sweep1/sweep/gridnode", std::string("sigouts/0/offset"));
  try {
    set("/module/sweep1/sweep/start", std::numeric_limits<double>::infinity());
    ADD_FAILURE() << "an infinite start was taken";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("The module parameter start takes a finite number, not inf."),
              std::string::npos)
        << e.what();
  }
  EXPECT_FALSE(figure_i->running());
  set("/module/sweep1/sweep/gridnode", std::string("oscs/0/freq"));
  set("/module/sweep1/sweep/start", 90000.0);
  set("/module/sweep1/sweep/stop", 110000.0);
  set("/local/sweep1/single", std::int64_t(1));
  EXPECT_TRUE(figure_i->running()) << "runnable again: " << figure_i->status();
  EXPECT_EQ(figure_i->status(), "") << "a new start clears the message";
  ASSERT_TRUE(pollUntil([&] { return !figure_i->running(); }));

  // A save folder outside the data root is refused and nothing is written;
  // one inside it takes the result.
  set("/module/sweep1/sweep/savepath", std::string("/tmp"));
  set("/local/sweep1/filename", std::string("tabsave"));
  set("/local/sweep1/save", std::int64_t(1));
  EXPECT_NE(figure_i->status().find("outside the data folder"), std::string::npos) << figure_i->status();
  EXPECT_EQ(localInt("save"), 0);
  EXPECT_FALSE(fs::exists("/tmp/session0/tabsave_000"));
  set("/module/sweep1/sweep/savepath", (dataRoot_i / "sweeps").string());
  // A file name that is not one plain name cannot climb out of the folder.
  set("/local/sweep1/filename", std::string("../../escape"));
  set("/local/sweep1/save", std::int64_t(1));
  EXPECT_NE(figure_i->status().find("is not a plain file name"), std::string::npos) << figure_i->status();
  EXPECT_FALSE(fs::exists(dataRoot_i / "sweeps"));
  EXPECT_FALSE(fs::exists(dataRoot_i.parent_path() / "escape"));
  set("/local/sweep1/filename", std::string("tabsave"));
  set("/local/sweep1/save", std::int64_t(1));
  EXPECT_EQ(figure_i->status(), "");
  std::size_t files = 0;
  for (fs::recursive_directory_iterator it(dataRoot_i / "sweeps"), end; it != end; ++it) {
    if (fs::is_regular_file(it->status())) ++files;
  }
  EXPECT_GT(files, 0u) << "the save wrote under the data folder";
}

// The browser sends the selection as text: entries of another device or of
// another tab's module are neither shown nor subscribed.
TEST_F(SweepTab, OnlySignalsOfTheSessionsDeviceAreShownAndSubscribed) {
  figure_i = makeTab("sweep1");
  shortSweep();
  LogRecorder log;
  set("/local/sweep1/signalselect", std::string("/module/sweep1/sweep/dev9/demods/0/sample.R,"
                                                "/module/other/sweep/dev0/demods/0/sample.R"));
  EXPECT_TRUE(figure_i->plots()[0]->waveList().empty());
  EXPECT_FALSE(log.startingWith(logging::warning, "The sweeper tab sweep1 ignores the signal").empty())
      << "the dropped entries are reported";
  set("/local/sweep1/single", std::int64_t(1));
  EXPECT_FALSE(figure_i->running()) << "nothing to measure";

  set("/local/sweep1/signalselect", std::string("/module/sweep1/sweep/dev9/demods/0/sample.R,"
                                                "/module/sweep1/sweep/dev0/demods/0/sample.X"));
  ASSERT_EQ(figure_i->plots()[0]->waveList().size(), 1u);
  EXPECT_EQ(figure_i->plots()[0]->waveList()[0].path, "/module/sweep1/sweep/dev0/demods/0/sample");

  // The signal list's own operations, with the display suffixes.
  set("/local/sweep1/rms", std::int64_t(1));
  set("/local/sweep1/normalize", std::int64_t(1));
  EXPECT_EQ(figure_i->plots()[0]->waveList()[0].signal, "XRmsBWN");
  EXPECT_EQ(figure_i->plots()[2]->waveList()[0].signal, "YRmsBWN");
  set("/local/sweep1/channeltoadd", std::string("3"));
  set("/local/sweep1/signaltoadd", std::string("/dev0/demods/_channel_/sample.R"));
  set("/local/sweep1/signaladd", std::int64_t(1));
  EXPECT_NE(local("signalselect").find("/module/sweep1/sweep/dev0/demods/3/sample.R"), std::string::npos);
  set("/local/sweep1/signaldelete", std::string("/module/sweep1/sweep/dev0/demods/3/sample.RRmsBWN"));
  EXPECT_EQ(local("signalselect").find("demods/3"), std::string::npos);
  EXPECT_EQ(impl::SweepSignalList::stripSignalSuffix("RmsPwr"), "");
  EXPECT_EQ(impl::SweepSignalList::stripSignalSuffix("CalX"), "X");
}

// A wave hidden by name hides its pair in the dual plots; the last signal
// removed while sweeping stops the sweep and locks run and single.
TEST_F(SweepTab, TheSignalListDecidesWhatIsShownAndWhetherItCanRun) {
  figure_i = makeTab("sweep1");
  shortSweep();
  const std::string entry = "/module/sweep1/sweep/dev0/demods/0/sample";
  set("/local/sweep1/signalselect", entry + ".X");
  const auto active = [&](std::size_t plot) { return figure_i->plots()[plot]->waveList().at(0).active; };
  set("/local/sweep1/signalactive", entry + ".X,false");
  EXPECT_FALSE(active(0));
  EXPECT_FALSE(active(1)) << "the dual plots' X";
  EXPECT_FALSE(active(2)) << "the dual plots' Y";
  set("/local/sweep1/signalactive", entry + ".X");
  EXPECT_FALSE(active(0)) << "a value without a state is ignored";
  set("/local/sweep1/signalactive", entry + ".X,true");
  EXPECT_TRUE(active(0) && active(1) && active(2));

  const auto readOnly = [&](const char* name) {
    return s_i->paths.findHandler(std::string("/local/sweep1/") + name)->readOnlyUI();
  };
  set("/local/sweep1/run", std::int64_t(1));
  ASSERT_TRUE(figure_i->running());
  EXPECT_FALSE(readOnly("run"));
  set("/local/sweep1/signalselect", std::string());
  EXPECT_FALSE(figure_i->running()) << "nothing left to sweep";
  EXPECT_TRUE(readOnly("run"));
  EXPECT_TRUE(readOnly("single"));
  set("/local/sweep1/signalselect", entry + ".R");
  EXPECT_FALSE(readOnly("run"));
}

// The single plot's signal groups reach the tab's grouping panel, and the
// panel's commands come back through the tab's signal-list paths.
TEST_F(SweepTab, TheSignalGroupsPanelShowsAndEditsTheSinglePlotsSignals) {
  figure_i = makeTab("sweep1");
  const auto& single = *figure_i->plots()[0];
  const auto panel = single.signalGrouping();
  ASSERT_TRUE(panel) << "the single plot found the panel";
  EXPECT_FALSE(figure_i->plots()[1]->signalGrouping()) << "only the single plot works with the panel";
  EXPECT_FALSE(figure_i->plots()[2]->signalGrouping());
  ASSERT_TRUE(panel->signalGroups()) << "the groups of the tab's first signal list were handed over";
  EXPECT_EQ(panel->signalGroups(), single.signalGroups()) << "one list, shared by plot and panel";

  const std::string x = "/module/sweep1/sweep/dev0/demods/0/sample.X";
  const std::string r = "/module/sweep1/sweep/dev0/demods/1/sample.R";
  set("/local/sweep1/signalselect", x + "," + r);
  const auto members = [&] {
    std::set<std::string> names;
    for (const auto& group : *panel->signalGroups()) {
      for (const auto& signal : group.signals_i) names.insert(signal.toString());
    }
    return names;
  };
  EXPECT_EQ(members(), (std::set<std::string>{x, r}));
  EXPECT_EQ(panel->signalGroups(), single.signalGroups());
  ResponseBuilder builder(false);
  panel->writeUpdate(builder.createResponseChunk(), builder);
  std::string reply;
  for (const auto& chunk : builder.chunks()) reply += chunk->str();
  EXPECT_NE(reply.find("<data childid=\"sweep1signalgroupsgrouptree\" type=\"tree\">"), std::string::npos) << reply;
  EXPECT_NE(reply.find(r), std::string::npos) << "the new signal is in the tree the panel sends";

  const auto command = [&](const std::string& format, const std::string& data) {
    panel->action(CmdParser("action=command&id=sweep1signalgroups&format=" + format + "&data=" + data));
    s_i->update();
  };
  // Selecting a signal in the tree selects it in every plot.
  command("select", x);
  EXPECT_EQ(local("groupselect"), x);
  EXPECT_EQ(s_i->paths.getString("/local/sweep1p0/selectedsignal"), x);
  // Removing the shown wave (it carries the display suffix) takes the
  // entry off the tab's list; the panel shows what is left.
  set("/local/sweep1/rms", std::int64_t(1));
  command("deletesignal", r + "Rms");
  EXPECT_EQ(local("signalselect"), x);
  ASSERT_EQ(single.waveList().size(), 1u);
  EXPECT_EQ(members(), std::set<std::string>{x + "Rms"});

  // A page without the panel is an error of the page.
  auto bare = std::make_shared<HTMLFigureSweep>("sweep2", "", "page", &s_i->context);
  bare->activateSubscriptions();
  bare->registerId();
  bare->init();
  try {
    bare->plots()[0]->onChildrenConstructed();
    ADD_FAILURE() << "a page without the panel was taken";
  } catch (const VQException& e) {
    EXPECT_NE(std::string(e.what()).find("Object with id 'sweep2signalgroups' is not found."), std::string::npos)
        << e.what();
  }
  bare->deactivateSubscriptions();
  bare->unregisterIds();
}

// Removing a group takes its signals off the tab's list: the last group
// too, a group made again under the name of one removed before, and a
// removal the page sends again from a tree it still showed (or a move into
// the group gone) changes nothing else.
TEST_F(SweepTab, ARemovedGroupTakesItsSignalsOffTheTabsList) {
  figure_i = makeTab("sweep1");
  const auto& single = *figure_i->plots()[0];
  const auto panel = single.signalGrouping();
  ASSERT_TRUE(panel);
  const std::string x = "/module/sweep1/sweep/dev0/demods/0/sample.X";
  const std::string y = "/module/sweep1/sweep/dev0/demods/0/sample.Y";
  const std::string r = "/module/sweep1/sweep/dev0/demods/1/sample.R";
  const auto command = [&](const std::string& format, const std::string& data) {
    panel->action(CmdParser("action=command&id=sweep1signalgroups&format=" + format + "&data=" + data));
    s_i->update();
  };
  // The panel's groups, "name:signal,signal;" each, and the plot's waves.
  const auto layout = [&] {
    std::string text;
    for (const auto& group : *panel->signalGroups()) {
      text += group.getName() + ":";
      for (const auto& signal : group.signals_i) text += signal.toString() + ",";
      text += ";";
    }
    return text;
  };
  const auto drawn = [&] {
    std::set<std::string> names;
    for (const auto& pair : single.waveList()) names.insert(pair.toString());
    return names;
  };
  set("/local/sweep1/signalselect", x + "," + y + "," + r);
  ASSERT_EQ(panel->signalGroups()->size(), 1u) << layout();
  const std::string shared = panel->signalGroups()->front().getName();

  // R in a group of its own, which goes with R.
  command("newgroup", r + "," + shared);
  ASSERT_EQ(panel->signalGroups()->size(), 2u) << layout();
  const std::string own = panel->signalGroups()->back().getName();
  command("deletegroup", own);
  EXPECT_EQ(local("signalselect"), x + "," + y);
  EXPECT_EQ(drawn(), (std::set<std::string>{x, y}));
  EXPECT_EQ(layout(), shared + ":" + x + "," + y + ",;");

  // The page sends the removal again, and a move into the removed group.
  LogRecorder log;
  command("deletegroup", own);
  command("signalmove", x + "," + shared + "," + own);
  EXPECT_EQ(local("signalselect"), x + "," + y);
  EXPECT_EQ(layout(), shared + ":" + x + "," + y + ",;");
  EXPECT_EQ(log.startingWith(logging::error, "HTMLSignalGrouping").size(), 2u);

  // R again, in a group made again under the same name, removed again.
  set("/local/sweep1/signalselect", x + "," + y + "," + r);
  command("newgroup", r + "," + shared);
  ASSERT_EQ(panel->signalGroups()->back().getName(), own) << layout();
  command("deletegroup", own);
  EXPECT_EQ(local("signalselect"), x + "," + y) << "the same removal once more";
  EXPECT_EQ(drawn(), (std::set<std::string>{x, y}));

  // The last group: nothing is left to sweep, and a signal added shows again.
  command("deletegroup", shared);
  EXPECT_EQ(local("signalselect"), "");
  EXPECT_TRUE(drawn().empty());
  EXPECT_EQ(layout(), "");
  set("/local/sweep1/signalselect", r);
  EXPECT_EQ(drawn(), std::set<std::string>{r});
  ASSERT_EQ(panel->signalGroups()->size(), 1u) << layout();
  EXPECT_EQ(panel->signalGroups()->front().signals_i.size(), 1u);
}

// The sweep's wave publishes the statistics the plot-math panel asks for:
// a row added for the shown signal gets the largest value of the sweep.
TEST_F(SweepTab, APlotMathRowShowsTheMaximumOfTheSweep) {
  figure_i = makeTab("sweep1");
  shortSweep();
  const std::string wave = "/module/sweep1/sweep/dev0/demods/0/sample.R";
  set("/local/sweep1p0/selectedsignal", wave);
  set("/local/sweep1/math/signalsel", std::int64_t(kMathWave));
  set("/local/sweep1/math/operationsel", std::int64_t(1));
  set("/local/sweep1/math/add", std::int64_t(1));
  ASSERT_EQ(figure_i->plotMath()->rows().size(), 1u);
  set("/local/sweep1/math/update", std::int64_t(1));

  set("/local/sweep1/single", std::int64_t(1));
  ASSERT_TRUE(pollUntil([&] { return !figure_i->running(); }));
  const std::string valuePath = "/local/sweep1p0/math/wave" + wave + "/max/value";
  std::vector<double> r;
  ASSERT_TRUE(pollUntil(
      [&] {
        const auto& results = figure_i->moduleAccessor()->results();
        const auto found = results.find("/dev0/demods/0/sample");
        if (found == results.end()) return false;
        const auto sweeps = std::dynamic_pointer_cast<vqData<vqAnyCluster>>(found->second);
        if (!sweeps || sweeps->empty() || sweeps->chunks().back()->samples.empty()) return false;
        const auto& elements = sweeps->chunks().back()->samples.back().elements;
        if (elements.count("r") == 0) return false;
        r = elements.at("r");
        return r.size() == 5 && std::all_of(r.begin(), r.end(), [](double v) { return std::isfinite(v); });
      },
      std::chrono::seconds(10)));
  s_i->paths.addHandler("/local/webserver/revision", "string");
  ResponseBuilder builder(false);
  figure_i->invalidate();
  figure_i->writeUpdate(builder.createResponseChunk(), builder);
  const std::string shown = s_i->paths.getString(valuePath);
  ASSERT_FALSE(shown.empty()) << "the wave published its maximum";
  EXPECT_NEAR(std::stod(shown), *std::max_element(r.begin(), r.end()), 1e-6 * *std::max_element(r.begin(), r.end()))
      << shown;
}

// The page we ship, walked with the shipped table of backing classes: the
// tab, its history list and its fields, and a sweep started from its
// fields' paths.
TEST_F(SweepTab, TheShippedPageMakesTheTab) {
  const auto owner = loadShippedPage("sweep.html", "sweep1");
  const auto tab = std::dynamic_pointer_cast<HTMLFigureSweep>(s_i->ids.get("sweep1"));
  ASSERT_TRUE(tab);
  EXPECT_TRUE(s_i->ids.has("sweep1sweephistorylist"));
  EXPECT_TRUE(s_i->paths.isSubscribed("/module/sweep1/sweep/history")) << "the tab found its history list";
  EXPECT_TRUE(s_i->paths.isSubscribed("/local/sweep1/status")) << "the page shows the status";
  ASSERT_TRUE(tab->plots()[0]->signalGrouping()) << "the page's grouping panel is the single plot's";
  EXPECT_EQ(tab->plots()[0]->signalGrouping()->boundPaths(),
            (std::vector<std::string>{"/local/sweep1/groupselect", "/local/sweep1/signaldelete",
                                      "/local/sweep1/signalactive", "/local/sweep1p0/selectedsignal"}));
  ASSERT_TRUE(tab->plotMath()) << "the page's plot-math panel is the tab's";
  EXPECT_EQ(tab->plotMath()->tabId(), "sweep1");
  tab->moduleAccessor()->daqModule()->setDataRoot(dataRoot_i.string());
  shortSweep();
  set("/local/sweep1/single", std::int64_t(1));
  ASSERT_TRUE(tab->running()) << tab->status();
  ASSERT_TRUE(pollUntil([&] { return !tab->running(); }));
  EXPECT_EQ(localInt("progress"), 100);
  ASSERT_TRUE(pollUntil(
      [&] {
        const auto list = std::dynamic_pointer_cast<detail::HTMLHistoryList>(s_i->ids.get("sweep1sweephistorylist"));
        return list && list->entries().size() == 1;
      },
      std::chrono::seconds(10)))
      << "the sweep is in the history";

  // The add-signal row: the signal list holds the sweep's signals, the
  // channel list the chosen unit's channels, and the button adds the chosen
  // signal of that channel.
  const auto signals = std::dynamic_pointer_cast<HTMLObjectSelect>(s_i->ids.get("sweep1signaltoadd"));
  const auto channels = std::dynamic_pointer_cast<HTMLObjectSelect>(s_i->ids.get("sweep1channelselect"));
  ASSERT_TRUE(signals && channels);
  EXPECT_TRUE(signals->findOption("/dev0/demods/_channel_/sample.Theta"));
  set("/local/sweep1/channeltoadd", std::string("1"));
  set("/local/sweep1/signaltoadd", std::string("/dev0/demods/_channel_/sample.Theta"));
  EXPECT_EQ(channels->options().size(), s_i->device.featureCount(FEATURE_DEMODS));
  set("/local/sweep1/signaladd", std::int64_t(1));
  EXPECT_NE(local("signalselect").find("/module/sweep1/sweep/dev0/demods/1/sample.Theta"), std::string::npos)
      << local("signalselect");
  installPageObjectMakers(controlObjectMakers());
}

// Start and Stop are values of the swept setting: the shipped page shows
// them in that setting's unit, whichever setting the user picks.
TEST_F(SweepTab, StartAndStopShowTheSweptSettingsUnit) {
  // The session with the shipped signal properties, which know the units.
  std::ifstream props(std::string(VQ_RESOURCE_SOURCE) + "/vqSignalProps.xml");
  s_i = std::make_unique<PageSession>(server_s->port(), VQ_API_VERSION_5,
                                      std::string(std::istreambuf_iterator<char>(props), {}));
  s_i->connection.connect();
  s_i->device.detectFeatures(s_i->connection, "dev0");
  const auto owner = loadShippedPage("sweep.html", "sweep1");
  const auto tab = std::dynamic_pointer_cast<HTMLFigureSweep>(s_i->ids.get("sweep1"));
  ASSERT_TRUE(tab);
  for (const char* id : {"sweep1startunit", "sweep1stopunit"}) {
    const auto unit = s_i->ids.get(id);
    ASSERT_TRUE(unit) << id;
    EXPECT_EQ(unit->paths(), std::vector<std::string>{"/local/sweep1/gridunit"}) << id;
  }
  const auto nodes = std::dynamic_pointer_cast<HTMLObjectSelect>(s_i->ids.get("sweep1gridnode"));
  ASSERT_TRUE(nodes);
  // Picking a setting also gives the sweep a range it can run; the
  // frequency, picked again, the sweep's own 1 kHz to 1 MHz, logarithmic.
  struct Case {
    const char* node;
    const char* unit;
    double start, stop;
    std::int64_t logarithmic;
  };
  const Case cases[] = {
      {"/dev0/demods/1/phaseshift", "deg", -180, 180, 0}, {"/dev0/sigouts/0/amplitudes/1", "V", 0, 1, 0},
      {"/dev0/sigouts/0/offset", "V", -1, 1, 0},          {"/dev0/auxouts/2/offset", "V", -1, 1, 0},
      {"/dev0/oscs/0/freq", "Hz", 1e3, 1e6, 1},
  };
  const std::string m = "/module/sweep1/sweep/";
  for (const Case& c : cases) {
    EXPECT_TRUE(nodes->findOption(c.node)) << c.node << ": the user can pick it";
    set("/local/sweep1/treegridnode", std::string(c.node));
    s_i->update();
    EXPECT_EQ(local("gridunit"), c.unit) << c.node;
    EXPECT_EQ(tab->plots()[0]->xLimit().unit(), c.unit) << c.node << ": as the axis reads";
    EXPECT_EQ(s_i->paths.getDouble(m + "start"), c.start) << c.node;
    EXPECT_EQ(s_i->paths.getDouble(m + "stop"), c.stop) << c.node;
    EXPECT_EQ(s_i->paths.getInt(m + "xmapping"), c.logarithmic) << c.node;
  }
  installPageObjectMakers(controlObjectMakers());
}

}  // namespace
}  // namespace test
}  // namespace norvex
