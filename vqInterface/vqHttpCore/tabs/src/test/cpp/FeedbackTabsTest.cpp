// The PID and PLL tabs: their conversions as tables, and the tabs on the
// real data server with the simulated instrument and the real advisor
// modules: the loop filter between bandwidth and time constant, transfers
// between device and advisor in both directions, the shared frequency axis
// of the two Bode plots, the advisor's responses drawn from its result tree,
// and settings round trips. Device values are read back by a second client.

#include "ControlMakers.hpp"
#include "DAQConnection.hpp"
#include "DAQNode.hpp"
#include "DAQSamples.hpp"
#include "FiguresFixture.hpp"
#include "HTMLObjectSelect.hpp"
#include "LogRecorder.hpp"
#include "ModuleTabFixture.hpp"
#include "PathSignalPair.hpp"
#include "ResponseChunk.hpp"
#include "SVGCursor.hpp"
#include "detail/HTMLTabPid.hpp"
#include "detail/HTMLTabPll.hpp"

#include <gtest/gtest.h>
#include <boost/property_tree/xml_parser.hpp>

#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <map>

namespace norvex {
namespace test {
namespace {

namespace pt = boost::property_tree;
using impl::HTMLTabPid;
using impl::HTMLTabPll;

constexpr double kTwoPi = 6.283185307179586;

TEST(FeedbackRules, PidTermsConvertBetweenGainAndTimeConstantForm) {
  using Terms = HTMLTabPid::Terms;
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    Terms device;
    bool tc;
    Terms shown;
  } cases[] = {
      {{2, 4, 6, 0}, false, {2, 4, 6, 0}},           // no D limit stays none
      {{2, 4, 6, 1}, false, {2, 4, 6, 1 / kTwoPi}},  // 1 s is 1/(2 pi) Hz
      {{2, 4, 6, 1e-3}, true, {2, 0.5, 3, 1e-3}},    // Ti = P / I, Td = D / P
      {{3, 0, 0, 0}, true, {3, inf, 0, 0}},          // no I: infinite Ti
  };
  for (const auto& c : cases) {
    const Terms shown = HTMLTabPid::shownFromDevice(c.device, c.tc);
    EXPECT_DOUBLE_EQ(shown.p, c.shown.p);
    EXPECT_DOUBLE_EQ(shown.i, c.shown.i) << c.device.i;
    EXPECT_DOUBLE_EQ(shown.d, c.shown.d);
    EXPECT_DOUBLE_EQ(shown.dLimit, c.shown.dLimit);
    if (std::isinf(shown.i)) continue;
    const Terms back = HTMLTabPid::deviceFromShown(shown, c.tc);
    EXPECT_DOUBLE_EQ(back.i, c.device.i) << "and back";
    EXPECT_DOUBLE_EQ(back.d, c.device.d);
    EXPECT_DOUBLE_EQ(back.dLimit, c.device.dLimit);
  }
}

TEST(FeedbackRules, AdvisorWavesFindTheirResultByTheRestOfThePath) {
  const struct {
    const char* path;
    const char* bode;
    const char* pid;
  } cases[] = {
      {"/module/t0/pllAdvisor/bode", "/bode", "/module/t0/pllAdvisor/bode"},
      {"/module/t0/pidAdvisor/step", "/module/t0/pidAdvisor/step", "/step"},
      {"/a/pllAdvisor/x/pllAdvisor/bode", "/x/pllAdvisor/bode", "/a/pllAdvisor/x/pllAdvisor/bode"},
      {"/bode", "/bode", "/bode"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(impl::SVGWaveBode::moduleNodeKey(c.path), c.bode) << c.path;
    EXPECT_EQ(impl::SVGWavePid::moduleNodeKey(c.path), c.pid) << c.path;
  }
}

template <typename Tab>
class FeedbackTab : public ModuleTabTest<Tab> {
protected:
  using Base = ModuleTabTest<Tab>;
  using Base::figure_i;
  using Base::s_i;
  using Base::server_s;

  static void SetUpTestSuite() { Base::startDeviceAndServerWith({}); }
  void SetUp() override {
    Base::SetUp();
    if (this->HasFatalFailure()) return;
    other_i = std::make_unique<DAQConnection>("127.0.0.1", server_s->port(), VQ_API_VERSION_5);
    other_i->connect();
  }
  void TearDown() override {
    if (figure_i) this->dropTab();
    s_i.reset();
  }
  // Made as the page makes it, with no poll: nothing of the device has
  // arrived yet.
  std::shared_ptr<Tab> makeTab(const std::string& id, std::size_t index = 0) {
    auto tab = std::make_shared<Tab>(id, "", "page", &s_i->context);
    tab->activateSubscriptions();
    tab->registerId();
    tab->setIndex(index);
    tab->init();
    tab->onChildrenConstructed();
    tab->setSize(1200, 600);
    tab->onResize(1, 10);
    s_i->update();
    return tab;
  }
  bool pollUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(20)) override {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      s_i->connection.poll(0.02, 20, s_i->pollTree, 0, 1);
      s_i->update();
    }
    return true;
  }
  // The device's value as another client reads it.
  double device(const std::string& path) { return other_i->getDouble(path); }
  // The device keeps single precision.
  bool near(double a, double b) { return std::fabs(a - b) <= 1e-6 * std::max(std::fabs(a), std::fabs(b)); }
  bool pollUntilDevice(const std::string& path, double value) {
    return pollUntil([&] { return near(device(path), value); });
  }
  // The device set from another client, as the tab sees a change made
  // elsewhere.
  void setDevice(const std::string& path, double value) {
    other_i->setDouble(path, value);
    other_i->sync();
    ASSERT_TRUE(pollUntil([&] {
      return near(device(path), value) && (!s_i->paths.isSubscribed(path) || near(s_i->paths.getDouble(path), value));
    })) << path;
  }
  std::string reply(HTMLObjectBase& object) {
    s_i->paths.addHandler("/local/webserver/revision", "string");
    ResponseBuilder builder(false);
    object.writeUpdate(builder.createResponseChunk(), builder);
    std::string text;
    for (const auto& chunk : builder.chunks()) text += chunk->str();
    return text;
  }

  std::unique_ptr<DAQConnection> other_i;
};

// ---- The PLL tab

class PllTab : public FeedbackTab<HTMLTabPll> {
protected:
  const std::string m = "/module/pll10/pllAdvisor";
  const std::string local = "/local/pll1/0/";
};

TEST_F(PllTab, TheShownBandwidthFollowsTheDeviceFilterAndWritesBack) {
  setDevice("/dev0/plls/0/order", 4);
  setDevice("/dev0/plls/0/timeconstant", 1e-4);
  figure_i = makeTab("pll1");
  EXPECT_EQ(figure_i->modulePath(), m);
  ASSERT_TRUE(pollUntil([&] {
    return near(s_i->paths.getDouble(local + "bwtc"), 0.434979442046082 / (kTwoPi * 1e-4));
  })) << s_i->paths.getDouble(local + "bwtc");
  EXPECT_TRUE(near(device("/dev0/plls/0/timeconstant"), 1e-4)) << "the first value is only shown";
  EXPECT_EQ(s_i->paths.getInt(m + "/order"), 4) << "the advisor takes the device order";

  setDevice("/dev0/plls/0/order", 1);
  this->set(local + "bwtc", 1000.0);
  EXPECT_TRUE(pollUntilDevice("/dev0/plls/0/timeconstant", 1 / (kTwoPi * 1000))) << device("/dev0/plls/0/timeconstant");

  // An order without a filter keeps the shown bandwidth and the advisor's
  // order, and the poll goes on.
  const double shown = s_i->paths.getDouble(local + "bwtc");
  LogRecorder log;
  setDevice("/dev0/plls/0/order", 0);
  EXPECT_FALSE(log.startingWith(logging::warning, "PLL tab pll1: Illegal order for demodulator.").empty());
  EXPECT_NEAR(s_i->paths.getDouble(local + "bwtc"), shown, 1e-6 * shown);
  EXPECT_EQ(s_i->paths.getInt(m + "/order"), 1);
  setDevice("/dev0/plls/0/order", 1);
}

// A bandwidth typed before the device told its time constant is not the
// device's: it reaches no time constant, and the device's own is shown.
TEST_F(PllTab, ABandwidthBeforeTheDevicesTimeConstantWritesNothing) {
  setDevice("/dev0/plls/0/order", 1);
  setDevice("/dev0/plls/0/timeconstant", 1e-3);
  figure_i = makeTab("pll1");
  this->set(local + "bwtc", 5000.0);
  s_i->update();
  ASSERT_TRUE(pollUntil([&] { return near(s_i->paths.getDouble(local + "bwtc"), 1 / (kTwoPi * 1e-3)); }))
      << s_i->paths.getDouble(local + "bwtc");
  s_i->connection.sync();
  EXPECT_TRUE(near(device("/dev0/plls/0/timeconstant"), 1e-3)) << device("/dev0/plls/0/timeconstant");
  // From then on an edit is the user's.
  this->set(local + "bwtc", 500.0);
  EXPECT_TRUE(pollUntilDevice("/dev0/plls/0/timeconstant", 1 / (kTwoPi * 500))) << device("/dev0/plls/0/timeconstant");
}

TEST_F(PllTab, TransfersUseTheOrderBeingWrittenAndABadOrderChangesNothing) {
  setDevice("/dev0/plls/0/order", 4);
  figure_i = makeTab("pll1");
  this->set(m + "/demodbw", 100.0);
  this->set(m + "/order", std::int64_t(2));
  this->set(m + "/p", 1.5);
  this->set(local + "todevice", std::int64_t(1));
  s_i->update();
  EXPECT_EQ(s_i->paths.getInt(local + "todevice"), 0) << "the button is back";
  // 0.643594 / (2 pi 100): the order-2 factor, not the device's old order 4.
  ASSERT_TRUE(pollUntil([&] { return std::fabs(device("/dev0/plls/0/timeconstant") - 1.0243e-3) < 1e-7; }))
      << device("/dev0/plls/0/timeconstant");
  EXPECT_EQ(device("/dev0/plls/0/order"), 2);
  EXPECT_EQ(device("/dev0/plls/0/p"), 1.5);
  EXPECT_EQ(device("/dev0/plls/0/autocoeff"), 0);
  EXPECT_EQ(device("/dev0/plls/0/autobw"), 0);
  ASSERT_TRUE(pollUntil([&] { return near(s_i->paths.getDouble(local + "bwtc"), 100.0); }))
      << "the device's bandwidth is the advised one: " << s_i->paths.getDouble(local + "bwtc");

  // Back: time constant 1e-3 s at order 1 is 159.155 Hz.
  setDevice("/dev0/plls/0/order", 1);
  setDevice("/dev0/plls/0/timeconstant", 1e-3);
  this->set(local + "toadvisor", std::int64_t(1));
  s_i->update();
  EXPECT_TRUE(pollUntil([&] { return std::fabs(s_i->paths.getDouble(m + "/demodbw") - 159.155) < 1e-3; }))
      << s_i->paths.getDouble(m + "/demodbw");
  EXPECT_EQ(s_i->paths.getInt(m + "/order"), 1);
  EXPECT_EQ(s_i->paths.getInt(local + "toadvisor"), 0);

  // An advised order outside 1 to 8 is refused as it is set: the advisor
  // keeps its order and nothing reaches the device.
  EXPECT_EQ(failureOf([&] { this->set(m + "/order", std::int64_t(9)); }), "Illegal order for demodulator.");
  s_i->update();
  EXPECT_EQ(s_i->paths.getInt(m + "/order"), 1);
  s_i->connection.sync();
  EXPECT_EQ(device("/dev0/plls/0/p"), 1.5);
  EXPECT_EQ(device("/dev0/plls/0/order"), 1);
  EXPECT_NEAR(device("/dev0/plls/0/timeconstant"), 1e-3, 1e-9);
}

// An order the advisor has no filter for, typed into its field, is refused
// before the advisor computes with it: the field shows the order held, the
// advisor goes on answering and the session goes on.
TEST_F(PllTab, AnAdvisorOrderWithoutAFilterIsRefusedBeforeTheAdvisorTakesIt) {
  setDevice("/dev0/plls/0/order", 3);
  figure_i = makeTab("pll1");
  ASSERT_TRUE(pollUntil([&] { return s_i->paths.getInt(m + "/order") == 3; }));
  for (const char* typed : {"9", "0", "-1"}) {
    try {
      s_i->paths.set(m + "/order", std::string(typed));
      ADD_FAILURE() << typed << " was taken";
    } catch (const VQAPIException& e) {
      EXPECT_STREQ(e.what(), "Illegal order for demodulator.") << typed;
    }
  }
  s_i->paths.set(m + "/order", std::string("2"));
  this->set(m + "/p", 2.5);
  // A second, the advisor's thread would have failed with the order by now.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  ASSERT_TRUE(pollUntil([&] { return std::chrono::steady_clock::now() > until; }));
  EXPECT_EQ(s_i->paths.getInt(m + "/order"), 2);
  EXPECT_NO_THROW(exception::reportThreadException(s_i->carrier)) << "the advisor did not fail";
}

TEST_F(PllTab, BothBodePlotsShareOneFrequencyWindow) {
  figure_i = makeTab("pll1");
  impl::SVGPlotBode& amplitude = *figure_i->amplitudePlot();
  impl::SVGPlotBode& phase = *figure_i->phasePlot();
  EXPECT_EQ(amplitude.id(), "pll1pamp0");
  EXPECT_EQ(phase.id(), "pll1pphase0");
  EXPECT_EQ(amplitude.width(), 1200 - 306) << "the width the control panel leaves";
  EXPECT_EQ(amplitude.height(), 267);
  EXPECT_EQ(phase.height(), 322);
  EXPECT_EQ(amplitude.yLimit().screenLength(), 267 - 2);
  EXPECT_EQ(phase.yLimit().screenLength(), 322 - 56) << "room for the frequency labels";
  // Only the phase plot has the frequency buttons, only the amplitude plot
  // switches its vertical axis between linear and dB.
  const auto ids = [](const std::vector<std::shared_ptr<detail::SVGButtonBase>>& buttons) {
    std::string all;
    for (const auto& button : buttons) all += button->id() + " ";
    return all;
  };
  EXPECT_TRUE(amplitude.xButtons().empty());
  EXPECT_FALSE(phase.xButtons().empty());
  EXPECT_EQ(ids(amplitude.yButtons()),
            "pll1pamp0yb0 pll1pamp0yb1 pll1pamp0yd0 pll1pamp0yb2 pll1pamp0yd1 pll1pamp0yb3 pll1pamp0yb4 pll1pamp0yd2 "
            "pll1pamp0yb5 ");
  EXPECT_EQ(ids(phase.yButtons()).find("yb3"), std::string::npos);
  EXPECT_EQ(phase.controlPath(SVGPlotBase::kZoomInX), local + "zoominx") << "both plots' buttons set the tab's path";
  const auto spans = [&] {
    return std::make_pair(std::log10(amplitude.xLimit().pEnd() / amplitude.xLimit().pStart()),
                          std::log10(phase.xLimit().pEnd() / phase.xLimit().pStart()));
  };
  const auto sameWindow = [&] {
    EXPECT_DOUBLE_EQ(amplitude.xLimit().pStart(), phase.xLimit().pStart());
    EXPECT_DOUBLE_EQ(amplitude.xLimit().pEnd(), phase.xLimit().pEnd());
    EXPECT_EQ(amplitude.xLimit().scaling(), phase.xLimit().scaling());
  };
  const double full = spans().first;

  // A wheel turn on the amplitude plot halves the span of both.
  amplitude.zoomWheelX(10, 104 + 300);
  sameWindow();
  EXPECT_NEAR(spans().first, full / 2, 1e-9);
  EXPECT_EQ(phase.xLimit().scaling(), SCALING_MANUAL);
  s_i->update();
  EXPECT_EQ(s_i->paths.getInt(local + "scalingx"), 1);

  // A drag on the phase plot moves both windows, and its own vertical axis only.
  const double before = amplitude.xLimit().pStart();
  const double amplitudeY = amplitude.yLimit().pStart();
  phase.onPan(-50, 20, "pll1pphase0plotarea", 1, false);
  sameWindow();
  EXPECT_GT(amplitude.xLimit().pStart(), before);
  EXPECT_EQ(amplitude.yLimit().pStart(), amplitudeY);

  // A range of one pixel zooms nothing; the buttons act on both.
  const double span = spans().first;
  phase.onZoom("zoomrectx", 200, 1);
  EXPECT_NEAR(spans().first, span, 1e-12);
  this->set(local + "zoominx", std::int64_t(1));
  sameWindow();
  EXPECT_NEAR(spans().first, span / 2, 1e-9);
  this->set(local + "zoominx", std::int64_t(0));
  this->set(local + "zoomoutx", std::int64_t(1));
  EXPECT_NEAR(spans().first, span, 1e-9);

  // A reset shows the full range on both and lets the vertical axes follow.
  phase.onZoom("doubleclick", 0, 0);
  s_i->update();
  sameWindow();
  EXPECT_NEAR(spans().first, full, 1e-9);
  EXPECT_EQ(amplitude.yLimit().scaling(), SCALING_FOLLOW);
  EXPECT_EQ(phase.yLimit().scaling(), SCALING_FOLLOW);

  this->set(local + "mappingx", std::int64_t(0));
  EXPECT_EQ(amplitude.xLimit().mapping(), 0);
  EXPECT_EQ(phase.xLimit().mapping(), 0);
  EXPECT_EQ(s_i->paths.getInt("/local/pll1pphase0/mappingx"), 0);
}

// The page's scaling choice reaches both plots and their own parameters;
// every gesture on the axis, even a range too narrow to zoom or a wheel
// turn of 0, makes the axis the user's.
TEST_F(PllTab, TheScalingChoiceReachesBothPlotsAndEveryGestureMakesItManual) {
  figure_i = makeTab("pll1");
  impl::SVGPlotBode& amplitude = *figure_i->amplitudePlot();
  impl::SVGPlotBode& phase = *figure_i->phasePlot();
  for (const std::int64_t mode : {1, 0}) {
    this->set(local + "scalingx", mode);
    for (SVGPlotBase* plot : {static_cast<SVGPlotBase*>(&amplitude), static_cast<SVGPlotBase*>(&phase)}) {
      EXPECT_EQ(plot->xLimit().scaling(), mode) << plot->id();
      EXPECT_EQ(plot->parameter(SVGPlotBase::kScalingX)->get(), mode) << plot->id();
    }
  }
  const double span = amplitude.xLimit().pEnd() / amplitude.xLimit().pStart();
  const struct {
    const char* gesture;
    std::function<void()> make;
  } gestures[] = {
      {"a range of one pixel", [&] { phase.onZoom("zoomrectx", 200, 1); }},
      {"a wheel turn of 0", [&] { amplitude.zoomWheelX(0, 400); }},
  };
  for (const auto& g : gestures) {
    SCOPED_TRACE(g.gesture);
    this->set(local + "scalingx", std::int64_t(0));
    g.make();
    s_i->update();
    EXPECT_EQ(s_i->paths.getInt(local + "scalingx"), 1);
    EXPECT_EQ(phase.xLimit().scaling(), SCALING_MANUAL);
    EXPECT_NEAR(amplitude.xLimit().pEnd() / amplitude.xLimit().pStart(), span, 1e-9 * span) << "nothing zoomed";
  }
}

// A frequency cursor dragged on either plot stands on the same frequency on
// the other: both write the tab's cursor, not their own.
TEST_F(PllTab, BothBodePlotsShareTheirFrequencyCursors) {
  figure_i = makeTab("pll1");
  impl::SVGPlotBode& amplitude = *figure_i->amplitudePlot();
  impl::SVGPlotBode& phase = *figure_i->phasePlot();
  EXPECT_EQ(amplitude.vCursorPath(), "/local/pll1/cursor");
  EXPECT_EQ(phase.vCursorPath(), "/local/pll1/cursor");
  const struct {
    impl::SVGPlotBode* dragged;
    impl::SVGPlotBode* other;
    int cursor;
    std::int64_t dx;
  } drags[] = {{&amplitude, &phase, 0, 120}, {&phase, &amplitude, 1, 250}, {&phase, &amplitude, 0, -40}};
  for (const auto& d : drags) {
    SCOPED_TRACE(d.dragged->id() + " cursor " + std::to_string(d.cursor));
    // The cursor takes its value when it is drawn, the drag at the next drawing.
    reply(*d.dragged);
    s_i->update();
    const double before = d.dragged->vCursor(d.cursor)->valueParam()->get();
    d.dragged->vCursor(d.cursor)->dragTo(d.dx, 0, false);
    reply(*d.dragged);
    s_i->update();
    const double moved = s_i->paths.getDouble("/local/pll1/cursor/vert/" + std::to_string(d.cursor));
    EXPECT_NE(moved, before) << "the drag moved the cursor";
    EXPECT_DOUBLE_EQ(d.dragged->vCursor(d.cursor)->valueParam()->get(), moved);
    EXPECT_DOUBLE_EQ(d.other->vCursor(d.cursor)->valueParam()->get(), moved) << "the other plot follows";
  }
}

TEST_F(PllTab, TheAdvisorsResponseIsDrawnOnBothPlotsAndExported) {
  figure_i = makeTab("pll1");
  ASSERT_TRUE(pollUntil([&] { return figure_i->moduleAccessor()->results().count("/bode") != 0; }));
  for (const auto& plot : {figure_i->amplitudePlot(), figure_i->phasePlot()}) {
    ASSERT_EQ(plot->waves().size(), 1u);
    const std::string text = reply(*plot->waves().front());
    EXPECT_NE(text.find("<path"), std::string::npos) << plot->id() << ": " << text.substr(0, 300);
    // The advisor's response reaches below the shared window: both plots
    // keep the window.
    ASSERT_TRUE(pollUntil([&] {
      plot->waves().front()->invalidate();
      reply(*plot);
      return plot->waves().front()->dataRange().valid();
    }));
    ASSERT_LT(plot->waves().front()->dataRange().min(), 1.0);
    EXPECT_EQ(plot->xLimit().pMin(), 1.0) << plot->id();
    EXPECT_EQ(plot->xLimit().pMax(), 200000.0) << plot->id();
  }
  std::ostringstream data;
  std::string extension, name;
  figure_i->saveData(data, extension, name);
  EXPECT_EQ(extension, "txt");
  EXPECT_NE(data.str().find("% Module: Bode"), std::string::npos) << data.str().substr(0, 300);
  // One file: the amplitude's data, then the phase's.
  const auto columns = [](SVGPlotBase& plot) { return "), " + plot.yLimit().label() + " ("; };
  const std::string amplitudeColumns = columns(*figure_i->amplitudePlot());
  const std::string phaseColumns = columns(*figure_i->phasePlot());
  ASSERT_NE(amplitudeColumns, phaseColumns);
  const std::size_t amplitudeAt = data.str().find(amplitudeColumns);
  const std::size_t phaseAt = data.str().find(phaseColumns);
  ASSERT_NE(amplitudeAt, std::string::npos) << data.str().substr(0, 600);
  ASSERT_NE(phaseAt, std::string::npos) << data.str().substr(0, 600);
  EXPECT_LT(amplitudeAt, phaseAt);

  // An empty response node draws nothing but the wave's frame.
  figure_i->moduleAccessor()->results()["/bode"] = std::make_shared<vqData<vqAnyCluster>>(false);
  const std::string empty = reply(*figure_i->amplitudePlot()->waves().front());
  EXPECT_EQ(empty.find("<path"), std::string::npos) << empty;
}

TEST_F(PllTab, SwitchesDecideWhatIsReadOnly) {
  setDevice("/dev0/plls/0/autobw", 1);
  setDevice("/dev0/plls/0/autocoeff", 0);
  figure_i = makeTab("pll1");
  const auto readOnly = [&](const std::string& path) {
    const auto handler = s_i->paths.findHandler(path);
    return handler && handler->readOnlyUI();
  };
  const struct {
    bool manual;
    bool autoCoeff;
    bool p, advisorP, bandwidth, limits;
  } cases[] = {
      {false, false, true, true, true, false},
      {true, false, false, false, false, false},
      {true, true, true, false, true, true},  // the device sets bandwidth and coefficients itself
      {false, true, true, true, true, true},
  };
  // Each switch's controls, as one group each.
  const std::vector<std::string> devices = {"/dev0/plls/0/p", "/dev0/plls/0/i", "/dev0/plls/0/d",
                                            "/dev0/plls/0/dlimittimeconstant", "/dev0/plls/0/rate"};
  const std::vector<std::string> advisors = {
      m + "/p", m + "/i", m + "/d", m + "/rate", m + "/order", m + "/demodbw", "/dev0/plls/0/order"};
  const std::vector<std::string> limits = {"/dev0/plls/0/limitupper", "/dev0/plls/0/limitlower"};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.manual) + std::to_string(c.autoCoeff));
    setDevice("/dev0/plls/0/autocoeff", c.autoCoeff ? 1 : 0);
    this->set(local + "manualcoeff", std::int64_t(c.manual));
    for (const std::string& path : devices) EXPECT_EQ(readOnly(path), c.p) << path;
    for (const std::string& path : advisors) EXPECT_EQ(readOnly(path), c.advisorP) << path;
    EXPECT_EQ(readOnly(local + "bwtc"), c.bandwidth);
    for (const std::string& path : limits) EXPECT_EQ(readOnly(path), c.limits) << path;
  }

  setDevice("/dev0/plls/0/autocoeff", 0);
}

// The status word's lock bit of the tab's PLL, the label of the advisor's
// mode and the centre's zero button, as the device and the page give them.
TEST_F(PllTab, LockLabelAndCentreZeroFollowTheirValues) {
  figure_i = makeTab("pll1");
  tickType stamp = 1u << 30;
  const auto flags = [&](std::uint64_t word) {
    auto node = std::make_shared<vqData<CoreInteger>>(true);
    node->chunks().push_back(std::make_shared<vqDataChunk<CoreInteger>>());
    node->chunks().back()->timestamp = ++stamp;
    node->chunks().back()->samples.push_back(CoreInteger{stamp, static_cast<std::int64_t>(word)});
    s_i->pollTree["/dev0/status/flags/binary"] = node;
    s_i->update();
  };
  const struct {
    std::uint64_t word;
    bool locked;
  } locks[] = {{1u << 20, true}, {1u << 21, false}, {~(1ull << 20), false}, {(1u << 20) | 1u, true}, {0, false}};
  for (const auto& c : locks) {
    flags(c.word);
    EXPECT_EQ(s_i->paths.getInt(local + "locked"), c.locked ? 1 : 0) << std::hex << c.word;
  }

  const struct {
    std::int64_t mode;
    const char* label;
  } labels[] = {{1, "Q"}, {0, "Bandwidth (Hz)"}, {1, "Q"}, {2, "Q"}, {0, "Bandwidth (Hz)"}, {5, "Bandwidth (Hz)"}};
  for (const auto& c : labels) {
    this->set(m + "/mode", c.mode);
    EXPECT_EQ(s_i->paths.getString(local + "qbwlabel"), c.label) << "mode " << c.mode;
  }

  // Zero adds the shift of the PID of the same index (a value the device
  // computes) to the centre.
  setDevice("/dev0/plls/0/center", 100000.0);
  {
    auto node = std::make_shared<vqData<CoreDouble>>(true);
    node->chunks().push_back(std::make_shared<vqDataChunk<CoreDouble>>());
    node->chunks().back()->timestamp = ++stamp;
    node->chunks().back()->samples.push_back(CoreDouble{stamp, 250.0});
    s_i->pollTree["/dev0/pids/0/shift"] = node;
    s_i->update();
  }
  this->set(local + "zero", std::int64_t(1));
  EXPECT_TRUE(pollUntilDevice("/dev0/plls/0/center", 100250.0)) << device("/dev0/plls/0/center");
  this->set(local + "zero", std::int64_t(0));
  s_i->connection.sync();
  EXPECT_TRUE(near(device("/dev0/plls/0/center"), 100250.0)) << "releasing the button does nothing";
}

// The tab of the second PLL: its own advisor, the tab id and index run
// together, and the lock bit one above the first PLL's.
TEST_F(PllTab, TheSecondPllsTabHasItsOwnAdvisorAndLockBit) {
  ASSERT_GE(s_i->device.featureCount(FEATURE_PLLS), 2u);
  figure_i = makeTab("pll1", 1);
  EXPECT_EQ(figure_i->modulePath(), "/module/pll11/pllAdvisor");
  EXPECT_EQ(figure_i->amplitudePlot()->id(), "pll1pamp1");
  tickType stamp = 1u << 30;
  const struct {
    std::uint64_t word;
    bool locked;
  } locks[] = {{1u << 21, true}, {1u << 20, false}, {(1u << 21) | (1u << 20), true}, {0, false}};
  for (const auto& c : locks) {
    auto node = std::make_shared<vqData<CoreInteger>>(true);
    node->chunks().push_back(std::make_shared<vqDataChunk<CoreInteger>>());
    node->chunks().back()->timestamp = ++stamp;
    node->chunks().back()->samples.push_back(CoreInteger{stamp, static_cast<std::int64_t>(c.word)});
    s_i->pollTree["/dev0/status/flags/binary"] = node;
    s_i->update();
    EXPECT_EQ(s_i->paths.getInt("/local/pll1/1/locked"), c.locked ? 1 : 0) << std::hex << c.word;
  }
}

// The home button and the cursor mode of the shared frequency axis act on
// both plots.
TEST_F(PllTab, HomeAndCursorModeActOnBothPlots) {
  figure_i = makeTab("pll1");
  impl::SVGPlotBode& amplitude = *figure_i->amplitudePlot();
  impl::SVGPlotBode& phase = *figure_i->phasePlot();
  const double start = amplitude.xLimit().pStart(), end = amplitude.xLimit().pEnd();
  this->set(local + "zoominx", std::int64_t(1));
  this->set(local + "zoominx", std::int64_t(0));
  ASSERT_LT(amplitude.xLimit().pEnd(), end);
  this->set(local + "homex", std::int64_t(1));
  for (SVGPlotBase* plot : {static_cast<SVGPlotBase*>(&amplitude), static_cast<SVGPlotBase*>(&phase)}) {
    EXPECT_DOUBLE_EQ(plot->xLimit().pStart(), start) << plot->id();
    EXPECT_DOUBLE_EQ(plot->xLimit().pEnd(), end) << plot->id();
    EXPECT_EQ(plot->xLimit().scaling(), SCALING_MANUAL) << plot->id();
  }
  EXPECT_EQ(s_i->paths.getInt(local + "scalingx"), 1);

  for (const std::int64_t mode : {2, 0, 1}) {
    for (SVGPlotBase* plot : {static_cast<SVGPlotBase*>(&amplitude), static_cast<SVGPlotBase*>(&phase)}) {
      for (int k = 0; k < 2; ++k) {
        reply(*plot->vCursor(k));
        ASSERT_FALSE(plot->vCursor(k)->isChanged());
      }
    }
    this->set(local + "cursormodex", mode);
    for (SVGPlotBase* plot : {static_cast<SVGPlotBase*>(&amplitude), static_cast<SVGPlotBase*>(&phase)}) {
      for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(plot->vCursor(k)->mode(), mode) << plot->id() << " cursor " << k;
        EXPECT_TRUE(plot->vCursor(k)->isChanged()) << plot->id() << " cursor " << k << " is written again";
      }
    }
  }
}

TEST_F(PllTab, SettingsComeBack) {
  figure_i = makeTab("pll1");
  this->set(local + "manualcoeff", std::int64_t(1));
  figure_i->amplitudePlot()->yLimit().setMapping(0);
  figure_i->amplitudePlot()->parameter(SVGPlotBase::kMappingY)->set(0);
  pt::ptree saved;
  figure_i->saveSettings(saved);
  EXPECT_TRUE(saved.get<bool>("advancedMode"));
  EXPECT_EQ(saved.get<std::string>("figureName"), "Bode");
  ASSERT_TRUE(saved.get_child_optional("gainPlot"));
  ASSERT_TRUE(saved.get_child_optional("phasePlot"));

  this->set(local + "manualcoeff", std::int64_t(0));
  figure_i->amplitudePlot()->parameter(SVGPlotBase::kMappingY)->set(2);
  s_i->update();
  figure_i->loadSettings(saved, 3);
  s_i->update();
  EXPECT_EQ(s_i->paths.getInt(local + "manualcoeff"), 1);
  EXPECT_EQ(figure_i->amplitudePlot()->parameter(SVGPlotBase::kMappingY)->get(), 0);
  ASSERT_EQ(figure_i->phasePlot()->waveList().size(), 1u);
  EXPECT_EQ(figure_i->phasePlot()->waveList().front().toString(), m + "/bode.Theta");
}

TEST_F(PllTab, TheShippedPageMakesTheTab) {
  const auto owner = loadShippedPage("pll.html", "pll1");
  const auto tab = std::dynamic_pointer_cast<HTMLTabPll>(s_i->ids.get("pll1"));
  ASSERT_TRUE(tab);
  EXPECT_EQ(tab->modulePath(), m);
  EXPECT_TRUE(s_i->paths.isSubscribed(m + "/demodbw"));
  EXPECT_TRUE(s_i->paths.isSubscribed(local + "bwtc"));
  for (const char* field : {"pll1stable", "pll1toadvisor", "pll1todevice"}) EXPECT_TRUE(s_i->ids.has(field)) << field;
  installPageObjectMakers(controlObjectMakers());
}

// ---- The PID tab

class PidTab : public FeedbackTab<HTMLTabPid> {
protected:
  const std::string m = "/module/pid10/pidAdvisor";
  const std::string local = "/local/pids/0/";
};

TEST_F(PidTab, TimeConstantFormReachesTheDeviceAsGainsAndZeroTiFallsBack) {
  setDevice("/dev0/pids/0/p", 1.0);
  setDevice("/dev0/pids/0/i", 1.0);
  figure_i = makeTab("pid1");
  EXPECT_EQ(figure_i->modulePath(), m);
  ASSERT_TRUE(pollUntil([&] { return s_i->paths.getDouble(local + "i") == 1.0; })) << "the device's gains are shown";
  this->set(local + "tc", std::int64_t(1));
  this->set(local + "p", 2.0);
  this->set(local + "i", 0.5);   // Ti
  this->set(local + "d", 0.25);  // Td
  ASSERT_TRUE(this->pollUntilDevice("/dev0/pids/0/i", 4.0)) << device("/dev0/pids/0/i");
  EXPECT_EQ(device("/dev0/pids/0/p"), 2.0);
  EXPECT_EQ(device("/dev0/pids/0/d"), 0.5);
  EXPECT_EQ(s_i->paths.getString(local + "dlimittimeconstantlabel"), "D Limit TC ");

  // Ti or P of zero cannot be a time constant: the form falls back to gains,
  // the device keeps its values.
  for (const char* term : {"i", "p"}) {
    SCOPED_TRACE(term);
    this->set(local + "tc", std::int64_t(1));
    LogRecorder log;
    this->set(local + term, 0.0);
    s_i->update();
    EXPECT_EQ(log.startingWith(logging::warning, "TC of kI cannot be zero. Will force non-TC mode.").size(), 1u);
    EXPECT_EQ(s_i->paths.getInt(local + "tc"), 0);
    s_i->connection.sync();
    EXPECT_EQ(device("/dev0/pids/0/i"), 4.0);
    EXPECT_EQ(device("/dev0/pids/0/p"), 2.0);
    EXPECT_EQ(s_i->paths.getDouble(local + "i"), 4.0) << "the gains are shown again";
  }
}

TEST_F(PidTab, TransfersCopyTheDevicesGainsBothWays) {
  const double rate = device("/dev0/pids/0/rate");
  ASSERT_GT(rate, 0.0);
  figure_i = makeTab("pid1");
  this->set(m + "/pid/p", 3.0);
  this->set(m + "/pid/i", 30.0);
  this->set(m + "/pid/d", 0.003);
  this->set(m + "/pid/dlimittimeconstant", 0.0);
  this->set("/local/pid1/0/todevice", std::int64_t(1));
  ASSERT_TRUE(this->pollUntilDevice("/dev0/pids/0/i", 30.0)) << device("/dev0/pids/0/i");
  EXPECT_EQ(device("/dev0/pids/0/p"), 3.0);
  EXPECT_NEAR(device("/dev0/pids/0/d"), 0.003, 1e-9) << "as the device keeps it";
  EXPECT_EQ(device("/dev0/pids/0/dlimittimeconstant"), 0.0);
  // The advisor has advised no rate yet: the controller keeps its own.
  EXPECT_EQ(device("/dev0/pids/0/rate"), rate);
  s_i->update();
  EXPECT_EQ(s_i->paths.getInt("/local/pid1/0/todevice"), 0) << "one press, one transfer";
  // A rate the advisor holds goes with the gains.
  this->set(m + "/pid/rate", 1757812.5);
  this->set("/local/pid1/0/todevice", std::int64_t(1));
  EXPECT_TRUE(this->pollUntilDevice("/dev0/pids/0/rate", 1757812.5)) << device("/dev0/pids/0/rate");
  s_i->update();

  setDevice("/dev0/pids/0/p", 5.0);
  this->set("/local/pid1/0/toadvisor", std::int64_t(1));
  EXPECT_TRUE(pollUntil([&] { return s_i->paths.getDouble(m + "/pid/p") == 5.0; }))
      << s_i->paths.getDouble(m + "/pid/p");
  EXPECT_EQ(s_i->paths.getDouble(m + "/pid/i"), 30.0);
}

TEST_F(PidTab, TheShownSignalPicksResponseAxesAndRange) {
  figure_i = makeTab("pid1");
  impl::SVGPlotPid& plot = *figure_i->plot();
  EXPECT_EQ(plot.xLimit().mapping(), 1);
  EXPECT_EQ(plot.yLimit().mapping(), 2);
  EXPECT_EQ(plot.xLimit().pStart(), 0.01);
  EXPECT_EQ(plot.xLimit().pEnd(), 10000.0);
  ASSERT_EQ(plot.waveList().size(), 1u);
  EXPECT_EQ(plot.waveList().front().toString(), m + "/bode.R");

  this->set("/local/pid1/0/pidAdvisor/shownsignal", std::int64_t(3));
  EXPECT_EQ(plot.waveList().front().toString(), m + "/step.X");
  EXPECT_EQ(plot.xLimit().mapping(), 0);
  EXPECT_EQ(plot.yLimit().mapping(), 0);
  EXPECT_EQ(plot.xLimit().pStart(), 0.0);
  EXPECT_EQ(plot.xLimit().pEnd(), 60.0);
  EXPECT_EQ(plot.xLimit().label(), "Time");
  EXPECT_EQ(s_i->paths.getString("/local/pid1/0/pidAdvisor/xunit"), "s");

  // The step response is drawn from the advisor's result.
  ASSERT_TRUE(pollUntil([&] { return figure_i->moduleAccessor()->results().count("/step") != 0; }));
  ASSERT_EQ(plot.waves().size(), 1u);
  EXPECT_NE(reply(*plot.waves().front()).find("<path"), std::string::npos);
  // Its own points, once the advisor has them, leave the time axis at the
  // advisor's range, where a linear axis would take them in with a margin
  // either side.
  ASSERT_TRUE(pollUntil([&] {
    plot.waves().front()->invalidate();
    reply(plot);
    return plot.waves().front()->dataRange().valid();
  })) << "the step response is never drawn";
  const double start = s_i->paths.getDouble(m + "/display/timestart");
  const double stop = s_i->paths.getDouble(m + "/display/timestop");
  ASSERT_LT(start, stop);
  EXPECT_EQ(plot.xLimit().pMin(), start);
  EXPECT_EQ(plot.xLimit().pMax(), stop);
  EXPECT_EQ(plot.xLimit().pStart(), start);
  EXPECT_EQ(plot.xLimit().pEnd(), stop);

  LogRecorder log;
  this->set("/local/pid1/0/pidAdvisor/shownsignal", std::int64_t(7));
  EXPECT_EQ(log.startingWith(logging::error, "Selected option is not defined!").size(), 1u);
  EXPECT_EQ(plot.waveList().front().path, m);
  EXPECT_EQ(plot.xLimit().mapping(), 0);
}

// Each response with its node, signal, axes and the range controls that
// apply to it; the other range's controls are hidden.
TEST_F(PidTab, EachResponseHasItsAxesAndItsRangeControls) {
  figure_i = makeTab("pid1");
  impl::SVGPlotPid& plot = *figure_i->plot();
  const auto hidden = [&](const char* field) { return s_i->paths.findHandler(m + field)->hiddenUI(); };
  const struct {
    std::int64_t shown;
    const char* wave;
    std::int32_t xMapping, yMapping;
    bool frequency;
  } rows[] = {
      {1, "/bode.Theta", 1, 0, true},
      {2, "/impulse.R", 0, 0, false},
      {0, "/bode.R", 1, 2, true},
      {3, "/step.X", 0, 0, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.shown);
    this->set("/local/pid1/0/pidAdvisor/shownsignal", r.shown);
    ASSERT_EQ(plot.waveList().size(), 1u);
    EXPECT_EQ(plot.waveList().front().toString(), m + r.wave);
    EXPECT_EQ(plot.xLimit().mapping(), r.xMapping);
    EXPECT_EQ(plot.yLimit().mapping(), r.yMapping);
    EXPECT_EQ(plot.parameter(SVGPlotBase::kMappingX)->get(), r.xMapping);
    EXPECT_EQ(plot.parameter(SVGPlotBase::kMappingY)->get(), r.yMapping);
    EXPECT_EQ(plot.xLimit().label(), r.frequency ? "Frequency" : "Time");
    EXPECT_EQ(plot.xLimit().pEnd(), r.frequency ? 10000.0 : 60.0);
    EXPECT_EQ(s_i->paths.getString("/local/pid1/0/pidAdvisor/xunit"), r.frequency ? "Hz" : "s");
    EXPECT_EQ(hidden("/display/freqstart"), !r.frequency);
    EXPECT_EQ(hidden("/display/freqstop"), !r.frequency);
    EXPECT_EQ(hidden("/display/timestart"), r.frequency);
    EXPECT_EQ(hidden("/display/timestop"), r.frequency);
  }
}

TEST_F(PidTab, TheFrequencyCursorsStartApartWithinTheShownRange) {
  figure_i = makeTab("pid1");
  impl::SVGPlotPid& plot = *figure_i->plot();
  const std::string x1 = plot.vCursorPath() + "/vert/0", x2 = plot.vCursorPath() + "/vert/1";
  // Where a cursor stands on the logarithmic axis from 10^first to 10^last:
  // 0 at its left end, 1 at its right.
  const auto along = [&](const std::string& cursor, double first, double last) {
    return (std::log10(s_i->paths.getDouble(cursor)) - first) / (last - first);
  };
  // Shown before the advisor chose its range, then as the advisor shows
  // 1 mHz to 100 Hz.
  const struct { double start, stop; } ranges[] = {{0.01, 10000.0}, {0.001, 100.0}};
  for (const auto& r : ranges) {
    SCOPED_TRACE(r.start);
    this->set(m + "/display/freqstart", r.start);
    this->set(m + "/display/freqstop", r.stop);
    ASSERT_EQ(plot.xLimit().pStart(), r.start);
    reply(plot);
    s_i->update();
    EXPECT_NEAR(along(x1, std::log10(r.start), std::log10(r.stop)), 1.0 / 3, 1e-3);
    EXPECT_NEAR(along(x2, std::log10(r.start), std::log10(r.stop)), 2.0 / 3, 1e-3);
  }
  // A cursor the user placed stays where it is.
  this->set(x1, 0.5);
  reply(plot);
  this->set(m + "/display/freqstart", 0.01);
  reply(plot);
  s_i->update();
  EXPECT_EQ(s_i->paths.getDouble(x1), 0.5);
  EXPECT_NEAR(along(x2, -2, 2), 2.0 / 3, 1e-3);
}

TEST_F(PidTab, TheLegendNamesTheResponseTheAdvisorModels) {
  figure_i = makeTab("pid1");
  impl::SVGPlotPid& plot = *figure_i->plot();
  const struct {
    std::int64_t shown;
    const char* label;
  } cases[] = {{0, "PID model R"}, {1, "PID model Phase"}, {3, "PID model X"}};
  for (const auto& c : cases) {
    this->set("/local/pid1/0/pidAdvisor/shownsignal", c.shown);
    ASSERT_EQ(plot.waves().size(), 1u);
    EXPECT_EQ(getSignalLabel(plot.waves().front()->getPropertyManager(), plot.waveList().front()), c.label);
  }
}

TEST_F(PidTab, TheShippedPageMakesTheTab) {
  const auto owner = loadShippedPage("pid.html", "pid1");
  const auto tab = std::dynamic_pointer_cast<HTMLTabPid>(s_i->ids.get("pid1"));
  ASSERT_TRUE(tab);
  EXPECT_EQ(tab->modulePath(), m);
  EXPECT_TRUE(s_i->paths.isSubscribed(m + "/dut/source"));
  EXPECT_TRUE(s_i->paths.isSubscribed("/local/pid1/0/pidAdvisor/p"));
  for (const char* field : {"pid1tfoutput", "pid1toadvisor", "pid1todevice"}) EXPECT_TRUE(s_i->ids.has(field)) << field;
  installPageObjectMakers(controlObjectMakers());
}

TEST_F(PidTab, ChannelSelectsFollowTheSignalsOrSayWhyNot) {
  {
    LogRecorder log;
    figure_i = makeTab("pid1");
    ASSERT_TRUE(pollUntil([&] {
      return !log.startingWith(logging::warning,
                               "Caught exception in "
                               "HTMLTabPid::updateOutputChannelOptions ")
                  .empty();
    })) << "no select of that id on the page";
  }
  this->dropTab();
  applyDeviceEntry(*s_i, R"(<device>
    <range data-vqconfig="pid-inputsignal-channel-select"><option feature="demods">0</option>
      <option feature="auxins">1</option></range></device>)");
  const auto select = registeredSelect(*s_i, "pid1pid0inputchannel", "/dev0/pids/0/inputchannel");
  const auto count = [&] { return select->options().size(); };
  setDevice("/dev0/pids/0/input", 0);
  figure_i = makeTab("pid1");
  ASSERT_TRUE(pollUntil([&] { return count() == s_i->device.featureCount(FEATURE_FULLDEMODS); })) << count();
  setDevice("/dev0/pids/0/input", 1);
  ASSERT_TRUE(pollUntil([&] { return count() == s_i->device.featureCount(FEATURE_AUXINS) + 1; })) << count();

  LogRecorder log;
  setDevice("/dev0/pids/0/input", 2);
  EXPECT_TRUE(pollUntil([&] {
    return !log.startingWith(logging::warning,
                             "PID tab pid1: No entry '2' in select option table 'pid-inputsignal-channel-select'")
                .empty();
  }));
  EXPECT_EQ(count(), s_i->device.featureCount(FEATURE_AUXINS) + 1) << "the select keeps its options";
  setDevice("/dev0/pids/0/input", 0);
}

// The shipped page and configuration: the tab finds both channel selects and
// fills each with the units its signal reads or drives.
TEST_F(PidTab, TheShippedPageOffersTheChannelsOfEachSignal) {
  LogRecorder log;
  const auto owner = loadShippedPage("pid.html", "pid1");
  std::ifstream shipped(std::string(VQ_RESOURCE_SOURCE) + "/vqHttpConfig.xml");
  pt::ptree config;
  pt::read_xml(shipped, config, pt::xml_parser::trim_whitespace);
  for (const auto& entry : config.get_child("config")) {
    if (entry.first == "device") s_i->config.applyDeviceEntry(entry.second, s_i->device);
  }
  const auto select = [&](const char* id) {
    const std::string name = std::string("pid1pid0") + id;
    return s_i->ids.has(name) ? std::dynamic_pointer_cast<HTMLObjectSelect>(s_i->ids.get(name)) : nullptr;
  };
  const auto input = select("inputchannel");
  const auto output = select("outputchannel");
  ASSERT_TRUE(input && output) << "the page has both channel selects";
  EXPECT_TRUE(s_i->paths.isSubscribed("/dev0/pids/0/inputchannel"));
  EXPECT_TRUE(s_i->paths.isSubscribed("/dev0/pids/0/outputchannel"));
  const auto& device = s_i->device;
  const struct {
    const char* signal;
    std::int64_t value;
    const std::shared_ptr<HTMLObjectSelect>& channels;
    std::size_t count;
  } cases[] = {
      {"input", 1, input, device.featureCount(FEATURE_FULLDEMODS)},
      {"input", 6, input, device.featureCount(FEATURE_AUCARTS)},
      {"input", 3, input, device.featureCount(FEATURE_FULLDEMODS)},
      {"output", 2, output, device.featureCount(FEATURE_OSCS)},
      {"output", 5, output, device.featureCount(FEATURE_AUXOUTS)},
      {"output", 3, output, device.featureCount(FEATURE_FULLDEMODS)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.signal) + " " + std::to_string(c.value));
    ASSERT_GT(c.count, 0u);
    setDevice(std::string("/dev0/pids/0/") + c.signal, double(c.value));
    EXPECT_TRUE(pollUntil([&] { return c.channels->options().size() == c.count; })) << c.channels->options().size();
  }
  setDevice("/dev0/pids/0/input", 0);
  setDevice("/dev0/pids/0/output", 0);
  EXPECT_TRUE(log.startingWith(logging::warning, "Caught exception in HTMLTabPid::").empty());
  EXPECT_TRUE(log.startingWith(logging::warning, "PID tab pid1").empty());
  installPageObjectMakers(controlObjectMakers());
}

// The advisor's own copy of the terms, in gains or time constants as the
// device's copy, and the switch to time constants, which needs P and I of
// both copies. The module takes a value on its own thread: each is polled
// for until the module and the copy agree.
TEST_F(PidTab, TheAdvisorsCopyConvertsAsTheDevicesAndGuardsTheTimeConstantForm) {
  setDevice("/dev0/pids/0/p", 2.0);
  setDevice("/dev0/pids/0/i", 4.0);
  figure_i = makeTab("pid1");
  const std::string shown = "/local/pid1/0/pidAdvisor/";
  const auto tcReadOnly = [&] { return s_i->paths.findHandler(local + "tc")->readOnlyUI(); };
  const auto holds = [&](const std::map<std::string, double>& values) {
    return pollUntil([&] {
      for (const auto& v : values) {
        if (std::fabs(s_i->paths.getDouble(v.first) - v.second) > 1e-12 * std::fabs(v.second)) return false;
      }
      return true;
    });
  };
  // The advisor starts with P and I of 0: no time constants yet.
  EXPECT_TRUE(tcReadOnly());
  // The device's copy as the device reports it: the advisor's copy below
  // shows at once, without waiting for it.
  ASSERT_TRUE(holds({{"/dev0/pids/0/p", 2.0}, {"/dev0/pids/0/i", 4.0}}));
  this->set(shown + "p", 2.0);
  this->set(shown + "i", 8.0);
  this->set(shown + "d", 0.5);
  this->set(shown + "dlimittimeconstant", 1 / kTwoPi);  // a bandwidth of 1/(2 pi) Hz is 1 s
  // What was typed shows at once, before the module has read anything new.
  EXPECT_DOUBLE_EQ(s_i->paths.getDouble(shown + "dlimittimeconstant"), 1 / kTwoPi);
  EXPECT_DOUBLE_EQ(s_i->paths.getDouble(m + "/pid/dlimittimeconstant"), 1.0);
  EXPECT_TRUE(holds({{m + "/pid/p", 2.0},
                     {m + "/pid/i", 8.0},
                     {m + "/pid/d", 0.5},
                     {m + "/pid/dlimittimeconstant", 1.0},
                     {shown + "dlimittimeconstant", 1 / kTwoPi}}))
      << s_i->paths.getDouble(m + "/pid/dlimittimeconstant");
  EXPECT_FALSE(tcReadOnly()) << "both copies have P and I";

  // In time constants the advisor's copy shows Ti = P / I and Td = D / P;
  // the module keeps its gains until the copy is edited.
  this->set(local + "tc", std::int64_t(1));
  EXPECT_TRUE(
      holds({{shown + "i", 0.25}, {shown + "d", 0.25}, {shown + "dlimittimeconstant", 1.0}, {m + "/pid/i", 8.0}}))
      << s_i->paths.getDouble(shown + "i");
  this->set(shown + "i", 0.5);  // Ti
  EXPECT_TRUE(holds({{m + "/pid/i", 4.0}, {m + "/pid/d", 0.5}}))
      << "Td 0.25 s at P 2: " << s_i->paths.getDouble(m + "/pid/i");

  // P of 0 in the advisor's copy: back to gains for both copies, the module
  // keeps its P.
  LogRecorder log;
  this->set(shown + "p", 0.0);
  s_i->update();
  EXPECT_EQ(log.startingWith(logging::warning, "TC of kI cannot be zero. Will force non-TC mode.").size(), 1u);
  EXPECT_EQ(s_i->paths.getInt(local + "tc"), 0);
  EXPECT_TRUE(holds({{m + "/pid/p", 2.0}, {shown + "p", 2.0}, {local + "i", 4.0}})) << "the gains are shown again";

  // An I of 0 in the advisor locks the switch while in gains.
  this->set(m + "/pid/i", 0.0);
  EXPECT_TRUE(pollUntil([&] { return tcReadOnly(); }));
  this->set(m + "/pid/i", 4.0);
  EXPECT_TRUE(pollUntil([&] { return !tcReadOnly(); }));
}

// The D term's time Td (the D shown in time constants, D / P in gains) is
// never negative in either copy: a D typed that would make it so is taken
// as 0, shown, and reaches the device or the advisor as 0; a D of P's sign,
// or any D without a P, is taken as typed, and a P typed moves no D, nor
// does a D set elsewhere.
TEST_F(PidTab, TheDTermsTimeIsNeverNegativeInEitherCopy) {
  setDevice("/dev0/pids/0/p", 2.0);
  setDevice("/dev0/pids/0/i", 4.0);
  setDevice("/dev0/pids/0/d", 0.5);
  figure_i = makeTab("pid1");
  const std::string advisor = "/local/pid1/0/pidAdvisor/";
  // The device's copy as the device reports it, before anything is typed.
  ASSERT_TRUE(pollUntil([&] { return s_i->paths.getDouble(local + "d") == 0.5; }));
  this->set(advisor + "p", 2.0);
  this->set(advisor + "i", 8.0);
  s_i->update();
  struct Case {
    bool tc;
    double p, typed, taken;
  };
  // Without P last: the time-constant form needs one.
  const Case cases[] = {{false, 2.0, -5.0, 0.0}, {false, 2.0, 0.5, 0.5},  {false, -2.0, -5.0, -5.0},
                        {false, -2.0, 0.5, 0.0}, {true, 2.0, -5.0, 0.0},  {true, 2.0, 0.25, 0.25},
                        {true, -2.0, -5.0, 0.0}, {false, 0.0, -5.0, -5.0}};
  const struct {
    std::string shown, far;
    bool onDevice;
  } copies[] = {{local, "/dev0/pids/0/d", true}, {advisor, m + "/pid/d", false}};
  for (const auto& copy : copies) {
    for (const Case& c : cases) {
      this->set(local + "tc", std::int64_t(c.tc ? 1 : 0));
      this->set(copy.shown + "p", c.p);
      s_i->update();
      this->set(copy.shown + "d", c.typed);
      // The far side holds D as a gain: Td * P in time constants.
      const double far = c.tc ? c.taken * c.p : c.taken;
      const auto farValue = [&] { return copy.onDevice ? device(copy.far) : s_i->paths.getDouble(copy.far); };
      EXPECT_TRUE(pollUntil([&] {
        return std::fabs(s_i->paths.getDouble(copy.shown + "d") - c.taken) < 1e-9 && std::fabs(farValue() - far) < 1e-6;
      })) << copy.shown
          << " tc " << c.tc << " P " << c.p << " D " << c.typed << ": shown " << s_i->paths.getDouble(copy.shown + "d")
          << ", " << copy.far << " " << farValue();
    }
    // A P of the other sign typed leaves D: it is no entry of D.
    this->set(local + "tc", std::int64_t(0));
    this->set(copy.shown + "p", 2.0);
    this->set(copy.shown + "d", 0.5);
    s_i->update();
    this->set(copy.shown + "p", -2.0);
    EXPECT_TRUE(pollUntil([&] { return s_i->paths.getDouble(copy.far.substr(0, copy.far.size() - 1) + "p") == -2.0; }))
        << copy.far;
    EXPECT_EQ(s_i->paths.getDouble(copy.shown + "d"), 0.5) << copy.shown;
    this->set(copy.shown + "p", 2.0);
    s_i->update();
    // A D set elsewhere (another client, the advisor) is shown as it is,
    // not moved: it is no entry here.
    if (copy.onDevice) {
      setDevice(copy.far, -5.0);
    } else {
      this->set(copy.far, -5.0);
    }
    EXPECT_TRUE(pollUntil([&] { return s_i->paths.getDouble(copy.shown + "d") == -5.0; })) << copy.shown;
    for (int k = 0; k < 5; ++k) s_i->update();
    EXPECT_EQ(copy.onDevice ? device(copy.far) : s_i->paths.getDouble(copy.far), -5.0) << copy.far;
    EXPECT_EQ(s_i->paths.getDouble(copy.shown + "d"), -5.0) << copy.shown;
  }
}

// Outside the advanced mode the display range is read-only and the transfer
// function is the plain one (input and output 1); the DUT's gain unit.
TEST_F(PidTab, TheAdvancedModeFreesTheRangeAndTheTransferFunction) {
  // The session's device with its unit calculator, as a page's session has it.
  s_i->device = Device(s_i->context);
  s_i->device.detectFeatures(s_i->connection, "dev0");
  figure_i = makeTab("pid1");
  const auto readOnly = [&](const std::string& path) { return s_i->paths.findHandler(path)->readOnlyUI(); };
  const char* const range[] = {"/display/freqstart", "/display/freqstop", "/display/timestart", "/display/timestop"};
  for (const bool advanced : {true, false, true}) {
    SCOPED_TRACE(advanced);
    if (advanced) {
      this->set(m + "/advancedmode", std::int64_t(1));
      this->set(m + "/tf/input", std::int64_t(3));
      this->set(m + "/tf/output", std::int64_t(2));
    } else {
      this->set(m + "/advancedmode", std::int64_t(0));
    }
    for (const char* field : range) EXPECT_EQ(readOnly(m + field), !advanced) << field;
    EXPECT_EQ(readOnly(m + "/tf/input"), !advanced);
    EXPECT_EQ(readOnly(m + "/tf/output"), !advanced);
    // The module takes a value on its own thread.
    EXPECT_TRUE(pollUntil([&] {
      return s_i->paths.getInt(m + "/tf/input") == (advanced ? 3 : 1) &&
             s_i->paths.getInt(m + "/tf/output") == (advanced ? 2 : 1);
    })) << s_i->paths.getInt(m + "/tf/input")
        << " " << s_i->paths.getInt(m + "/tf/output");
  }

  // A DUT whose source gives its gain in Hz per volt says so whatever the
  // controller's signals; back to another source it leaves that unit.
  this->set(m + "/dut/source", std::int64_t(5));
  EXPECT_TRUE(pollUntil([&] { return s_i->paths.getString(local + "gainunit") == "Hz/V"; }));
  this->set(m + "/dut/source", std::int64_t(0));
  EXPECT_TRUE(pollUntil([&] { return s_i->paths.getString(local + "gainunit").empty(); }))
      << "the simulated DUT's gain has no unit: " << s_i->paths.getString(local + "gainunit");
}

// The device's terms as the tab shows them, gains or time constants: the
// switch re-derives the copy and writes nothing; Ti of a zero I is endless
// and keeps the time-constant form; a D limit of 0 is no limit either way.
TEST_F(PidTab, TheDevicesTermsShowInEitherForm) {
  setDevice("/dev0/pids/0/p", 2.0);
  setDevice("/dev0/pids/0/i", 4.0);
  setDevice("/dev0/pids/0/d", 0.5);
  setDevice("/dev0/pids/0/dlimittimeconstant", 1.0);
  figure_i = makeTab("pid1");
  const struct {
    std::int64_t tc;
    double p, i, d, dLimit;
    const char* label;
  } forms[] = {
      {0, 2.0, 4.0, 0.5, 1 / kTwoPi, "D Limit BW 3\u2009dB "},
      {1, 2.0, 0.5, 0.25, 1.0, "D Limit TC "},
      {0, 2.0, 4.0, 0.5, 1 / kTwoPi, "D Limit BW 3\u2009dB "},
  };
  for (const auto& c : forms) {
    SCOPED_TRACE(c.tc);
    this->set(local + "tc", c.tc);
    ASSERT_TRUE(pollUntil([&] { return near(s_i->paths.getDouble(local + "i"), c.i); }))
        << s_i->paths.getDouble(local + "i");
    EXPECT_TRUE(near(s_i->paths.getDouble(local + "p"), c.p));
    EXPECT_TRUE(near(s_i->paths.getDouble(local + "d"), c.d)) << s_i->paths.getDouble(local + "d");
    EXPECT_TRUE(near(s_i->paths.getDouble(local + "dlimittimeconstant"), c.dLimit))
        << s_i->paths.getDouble(local + "dlimittimeconstant");
    EXPECT_EQ(s_i->paths.getString(local + "dlimittimeconstantlabel"), c.label);
    s_i->connection.sync();
    EXPECT_EQ(device("/dev0/pids/0/i"), 4.0) << "the switch writes nothing";
    EXPECT_EQ(device("/dev0/pids/0/d"), 0.5);
  }

  this->set(local + "tc", std::int64_t(1));
  setDevice("/dev0/pids/0/i", 0.0);
  EXPECT_TRUE(pollUntil([&] { return std::isinf(s_i->paths.getDouble(local + "i")); }))
      << s_i->paths.getDouble(local + "i");
  EXPECT_EQ(s_i->paths.getInt(local + "tc"), 1);

  // Gains: a D limit of 0 Hz is a time constant of 0, 1/(2 pi) Hz is 1 s.
  this->set(local + "tc", std::int64_t(0));
  this->set(local + "i", 4.0);
  for (const double limit : {0.0, 1 / kTwoPi}) {
    this->set(local + "dlimittimeconstant", limit);
    EXPECT_TRUE(this->pollUntilDevice("/dev0/pids/0/dlimittimeconstant", limit == 0 ? 0.0 : 1.0))
        << limit << ": " << device("/dev0/pids/0/dlimittimeconstant");
  }
}

// The unit texts of the terms follow the form the page shows: the integral
// and the D limit in seconds as time constants.
TEST_F(PidTab, TheUnitTextsFollowTheForm) {
  s_i->device = Device(s_i->context);
  s_i->device.detectFeatures(s_i->connection, "dev0");
  setDevice("/dev0/pids/0/input", 0);
  setDevice("/dev0/pids/0/output", 0);
  // The page's switch, which the unit rules ask whether the form is shown.
  const auto tcSwitch = registeredSelect(*s_i, "pid1tc", local + "tc");
  s_i->paths.set(local + "tc", std::int64_t(0));
  figure_i = makeTab("pid1");
  const struct {
    std::int64_t tc;
    const char *i, *d, *dLimit;
  } forms[] = {{0, "1/s", "s", "Hz"}, {1, "s", "s", "s"}, {0, "1/s", "s", "Hz"}};
  for (const auto& c : forms) {
    SCOPED_TRACE(c.tc);
    this->set(local + "tc", c.tc);
    EXPECT_EQ(s_i->paths.getString(local + "punit"), "V/V");
    EXPECT_EQ(s_i->paths.getString(local + "iunit"), c.i);
    EXPECT_EQ(s_i->paths.getString(local + "dunit"), c.d);
    EXPECT_EQ(s_i->paths.getString(local + "dlimittimeconstantunit"), c.dLimit);
    EXPECT_EQ(s_i->paths.getString(local + "setunit"), "V");
    EXPECT_EQ(s_i->paths.getString(local + "outputunit"), "V");
  }
}

TEST_F(PidTab, SettingsComeBack) {
  setDevice("/dev0/pids/0/p", 1.0);
  setDevice("/dev0/pids/0/i", 1.0);
  figure_i = makeTab("pid1");
  ASSERT_TRUE(pollUntil([&] { return s_i->paths.getDouble(local + "i") == 1.0; }));
  this->set(local + "tc", std::int64_t(1));
  pt::ptree saved;
  figure_i->saveSettings(saved);
  EXPECT_TRUE(saved.get<bool>("pidTc"));
  ASSERT_TRUE(saved.get_child_optional("plot"));
  this->set(local + "tc", std::int64_t(0));
  figure_i->loadSettings(saved, 3);
  s_i->update();
  EXPECT_EQ(s_i->paths.getInt(local + "tc"), 1);
  pt::ptree without;
  figure_i->loadSettings(without, 3);
  s_i->update();
  EXPECT_EQ(s_i->paths.getInt(local + "tc"), 1) << "kept when the key is absent";
}

}  // namespace
}  // namespace test
}  // namespace norvex
