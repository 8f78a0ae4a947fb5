// The boxcar tab: its window conversions, cursor copies, analyser rules and
// window bars as tables, and the tab on the real data server with the
// simulated instrument: the reference frequency taken from the device, the
// cursors copied into the gate nodes, the analyser run from the tab's
// buttons, and the display choices kept through a settings round trip.

#include "DAQNode.hpp"
#include "detail/HTMLTabBox.hpp"

#include "FiguresFixture.hpp"
#include "LogRecorder.hpp"
#include "PageFixture.hpp"
#include "ResponseChunk.hpp"
#include "UnitPanelFixture.hpp"
#include "VQException.hpp"

#include <gtest/gtest.h>
#include <boost/property_tree/ptree.hpp>

#include <cmath>

namespace norvex {
namespace test {
namespace {

using impl::HTMLTabBox;
using Gate = HTMLTabBox::Gate;
using Baseline = HTMLTabBox::Baseline;

// The tolerance is 1e-9 of the expected magnitude but never below 1e-9, so an expected zero still
// leaves room for rounding and a value such as 31e6 is not held to an absolute 1e-9.
void expectNear(double actual, double expected, const std::string& what) {
  EXPECT_NEAR(actual, expected, 1e-9 * std::max(1.0, std::fabs(expected))) << what;
}

// Each row gives the gate before and after one conversion. The form that the two modes name is the
// source, and the other forms are derived from it at the reference frequency. At 1 MHz a width of
// 36 degrees is a tenth of a period, 1e-7 s, and 180 samples at the 1.8e9 samples per second the
// table implies.
TEST(BoxWindows, TheGateFollowsItsEnteredForm) {
  // Start mode 0 reads the phase and 1 the time; width mode 0 reads the phase, 1 the time and 2
  // the samples. A start time is reduced only when it lies beyond one period: 1.5e-6 s at 1 MHz
  // becomes 5e-7 s and 180 degrees, exactly 1e-6 s stays at 360 degrees, and -2.5e-7 s stays
  // negative at -90.
  const struct {
    const char* what;
    double f;
    std::int64_t startMode, widthMode;
    Gate in, out;
  } cases[] = {
      {"width as phase", 1e6, 0, 0, {0, 0, 36, 0, 0}, {0, 0, 36, 1e-7, 180}},
      {"width as samples", 1e6, 0, 2, {0, 0, 0, 0, 1800}, {0, 0, 360, 1e-6, 1800}},
      {"width as time", 1e6, 0, 1, {90, 0, 0, 2e-7, 0}, {90, 2.5e-7, 72, 2e-7, 360}},
      {"start time past a period", 1e6, 1, 1, {0, 1.5e-6, 0, 0, 0}, {180, 5e-7, 0, 0, 0}},
      {"negative start keeps its sign", 1e6, 1, 1, {0, -2.5e-7, 0, 0, 0}, {-90, -2.5e-7, 0, 0, 0}},
      {"a whole period is not reduced", 1e6, 1, 1, {0, 1e-6, 0, 0, 0}, {360, 1e-6, 0, 0, 0}},
      {"no frequency converts nothing", 0, 0, 0, {10, 1, 36, 2, 3}, {10, 1, 36, 2, 3}},
      {"an unknown start mode leaves the start", 1e6, 7, 0, {10, 1, 36, 2, 3}, {10, 1, 36, 1e-7, 180}},
  };
  for (const auto& c : cases) {
    // The conversion writes into the gate it is given, so each row works on a copy of its input.
    Gate g = c.in;
    HTMLTabBox::convertGate(c.f, c.startMode, c.widthMode, g);
    expectNear(g.P, c.out.P, std::string(c.what) + ": P");
    expectNear(g.T, c.out.T, std::string(c.what) + ": T");
    expectNear(g.WP, c.out.WP, std::string(c.what) + ": WP");
    expectNear(g.WT, c.out.WT, std::string(c.what) + ": WT");
    expectNear(g.WS, c.out.WS, std::string(c.what) + ": WS");
  }
}

// Modes 0 and 1 enter the baseline's start as a phase or a time, and modes 2 and 3 enter its
// offset from the gate's start. At 1 kHz one degree lasts 1/360000 s, which is where the divisors
// come from.
TEST(BoxWindows, TheBaselineFollowsItsEnteredFormAndTheGate) {
  // An entered offset stays fixed while the start follows the gate: with 90 degrees entered, a
  // gate at 30 gives 120 and a gate at 40 gives 130. The gate's phase and time are separate
  // arguments and are not reconciled. The offset rows leave one of them at zero, so the derived
  // offset in that unit equals the start itself.
  const struct {
    const char* what;
    double f;
    std::int64_t mode;
    double P, T;
    Baseline in, out;
  } cases[] = {
      {"phase", 1e3, 0, 30, 30 / 360000.0, {200, 0, 0, 0}, {200, 200 / 360000.0, 170, 170 / 360000.0}},
      {"phase offset", 1e3, 2, 30, 0, {0, 0, 90, 0}, {120, 120 / 360000.0, 90, 120 / 360000.0}},
      {"phase offset after the gate moved", 1e3, 2, 40, 0, {120, 0, 90, 0}, {130, 130 / 360000.0, 90, 130 / 360000.0}},
      {"time past a period", 1e3, 1, 0, 0, {0, 1.25e-3, 0, 0}, {90, 2.5e-4, 90, 2.5e-4}},
      {"time offset", 1e3, 3, 0, 1e-4, {0, 0, 0, 1e-4}, {72, 2e-4, 72, 1e-4}},
      {"no frequency", 0, 0, 30, 0, {200, 1, 2, 3}, {200, 1, 2, 3}},
  };
  for (const auto& c : cases) {
    Baseline b = c.in;
    HTMLTabBox::convertBaseline(c.f, c.mode, c.P, c.T, b);
    expectNear(b.BP, c.out.BP, std::string(c.what) + ": BP");
    expectNear(b.BT, c.out.BT, std::string(c.what) + ": BT");
    expectNear(b.BPO, c.out.BPO, std::string(c.what) + ": BPO");
    expectNear(b.BTO, c.out.BTO, std::string(c.what) + ": BTO");
  }
}

// The lower cursor is the start and the distance between the cursors the width, whichever cursor
// is further left. A distance beyond a period is reduced, so 10 and 390 are 380 apart and give a
// width of 20. Two cursors on one spot give a width of zero.
TEST(BoxWindows, TheCursorsGiveTheEnteredForms) {
  const struct {
    const char* what;
    double x1, x2;
    bool timeAxis;
    double f;
    std::int64_t startMode, widthMode;
    Gate out;
  } cases[] = {
      {"phase axis, cursors either way", 100, 40, false, 0, 0, 0, {40, 0, 60, 0, 0}},
      {"more than a period wide", 10, 390, false, 0, 0, 0, {10, 0, 20, 0, 0}},
      {"both cursors together", 50, 50, false, 0, 0, 0, {50, 0, 0, 0, 0}},
      {"time axis into time and samples", 1e-7, 3e-7, true, 1e6, 1, 2, {0, 1e-7, 0, 0, 360}},
      {"time forms need a frequency", 10, 50, false, 0, 1, 1, {0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    // Starting from zeros shows that just the form each mode selects is written. In the time and
    // samples row the gate gets 1e-7 s and 2e-7 * 1.8e9 = 360 samples, while both phase forms stay
    // at zero.
    Gate g{0, 0, 0, 0, 0};
    HTMLTabBox::copyGateFromCursors(c.x1, c.x2, c.timeAxis, c.f, c.startMode, c.widthMode, g);
    expectNear(g.P, c.out.P, std::string(c.what) + ": P");
    expectNear(g.T, c.out.T, std::string(c.what) + ": T");
    expectNear(g.WP, c.out.WP, std::string(c.what) + ": WP");
    expectNear(g.WT, c.out.WT, std::string(c.what) + ": WT");
    expectNear(g.WS, c.out.WS, std::string(c.what) + ": WS");
  }
  // The cursors are 100 and 40 degrees in every row, and the lower one is the baseline's start.
  // With the gate at 30 the phase offset is 10, or 10/360000 s at 1 kHz. The time offset without a
  // frequency is left untouched, because degrees cannot be turned into seconds then.
  const struct {
    std::int64_t mode;
    double f, P;
    Baseline out;
  } baselines[] = {{0, 0, 0, {40, 0, 0, 0}},
                   {2, 0, 30, {0, 0, 10, 0}},
                   {3, 0, 30, {0, 0, 0, 0}},
                   {3, 1e3, 30, {0, 0, 0, 10 / 360000.0}},
                   {1, 1e3, 0, {0, 40 / 360000.0, 0, 0}}};
  for (const auto& c : baselines) {
    Baseline b{0, 0, 0, 0};
    HTMLTabBox::copyBaselineFromCursor(100, 40, false, c.f, c.mode, c.P, b);
    const std::string what = "baseline mode " + std::to_string(c.mode) + " f " + std::to_string(c.f);
    expectNear(b.BP, c.out.BP, what + ": BP");
    expectNear(b.BT, c.out.BT, what + ": BT");
    expectNear(b.BPO, c.out.BPO, what + ": BPO");
    expectNear(b.BTO, c.out.BTO, what + ": BTO");
  }
}

// These helpers are called directly on tables, with no tab or device, so a failure here points at
// the arithmetic and not at the wiring.
TEST(BoxAnalyser, SpectrumRangesHarmonicsAndInputRanges) {
  const struct {
    std::int64_t N, M;
    double F;
    std::uint64_t count;
    double highest;
  } ranges[] = {{1024, 32, 1e6, 31, 31e6}, {40, 20, 1e6, 19, 19e6}, {1024, 32, 1e8, 9, 9e8},
                {1024, 1, 1e6, 1, 1e6},    {2, 32, 1e6, 1, 31e6},   {0, 32, 1e6, 1, 31e6}};
  // The count is at least one and is bounded by the harmonics less one, by the bins and by
  // frequency: at 100 MHz it stops at 9, which is 900 MHz, instead of 31. Few bins cut the count
  // but not the highest frequency, so 2 bins with 32 harmonics of 1 MHz give one harmonic and
  // still 31 MHz.
  for (const auto& c : ranges) {
    const auto r = HTMLTabBox::harmonicsRange(c.N, c.M, c.F);
    EXPECT_EQ(r.first, c.count) << c.N << " bins, " << c.M << " harmonics, " << c.F << " Hz";
    expectNear(r.second, c.highest, "highest frequency");
  }
  const struct {
    double width;
    std::int64_t harmonic;
  } widths[] = {{100, 3}, {120, 3}, {360, 1}, {400, 1}, {0, 360000000000000}, {1e-13, 360000000000000}, {0.5, 720}};
  // The harmonic is the number of whole windows that fit in a period, at least one: 360 / 100 is
  // rounded down to 3, and a width of 400 still gives 1. Tiny widths are raised to 1e-12 degrees
  // first, so a width of zero gives 3.6e14 instead of a division by zero.
  for (const auto& c : widths) EXPECT_EQ(HTMLTabBox::harmonicOfWidth(c.width), c.harmonic) << c.width;

  const struct {
    std::uint64_t family;
    std::int64_t select;
    double range;
  } inputs[] = {{kFamilyQMB, 0, 0.3},  {kFamilyQMB, 1, 3.0}, {kFamilyWX, 2, 1.0},   {kFamilyQMB, 3, 1.0},
                {kFamilyQMB, 4, 10.0}, {kFamilyWX, 9, 10.0}, {kFamilyQMB, 10, 1.0}, {kFamilyKT7, 0, 0.0}};
  for (const auto& c : inputs) {
    // Selects 0 and 1 return the two ranges passed in, here 0.3 and 3.0, while the higher selects
    // in the table have fixed ranges. Those values pass through without arithmetic, so exact
    // comparison is enough.
    EXPECT_EQ(HTMLTabBox::inputRange(c.family, "T", c.select, 0.3, 3.0), c.range) << c.family << "/" << c.select;
  }
  // A device that the function does not recognise is reported by an exception and not by a range
  // of zero, which is a valid result in the table above.
  EXPECT_THROW(HTMLTabBox::inputRange(3, "XY9", 0, 1, 1), VQException);

  const struct {
    double vs, ve;
    bool time;
    double f, current, start, width;
  } windows[] = {{-30.4, 200.6, false, 0, 360, -30.4, 231},
                 {0, 720.2, false, 0, 360, 0, 360},
                 {10, 10.5, false, 0, 360, 10, 0.5},
                 {2.5e-4, 7.5e-4, true, 1e3, 360, 90, 180}};
  // The visible range becomes a start and a width in degrees, with the width capped at one period:
  // 0 to 720.2 gives 360. On a time axis the ends are converted first, so 2.5e-4 s to 7.5e-4 s at
  // 1 kHz becomes a start of 90 and a width of 180. A negative start is kept.
  for (const auto& c : windows) {
    const auto w = HTMLTabBox::windowOfRange(c.vs, c.ve, c.time, c.f, c.current);
    expectNear(w.first, c.start, "window start");
    expectNear(w.second, c.width, "window width");
  }
}

TEST(BoxMarkers, TheWindowsMoveAPeriodOnWhenTheyStartBeforeTheShift) {
  using M = impl::SVGMarkerBoxCar;
  const struct {
    std::int64_t transformation;
    double f, start, startTime, phaseWidth, size, shift;
    double from, to, edge;
  } cases[] = {
      {0, 0, 5, 0, 30, 0, 10, 365, 395, 0},
      {0, 0, 10, 0, 30, 0, 10, 10, 40, 0},
      {0, 1.8e6, 10, 0, 30, 0, 0, 10, 40, 0.36},
      {1, 1e6, 5, 2e-7, 0, 1e-7, 10, 1.2e-6, 1.3e-6, 1 / 1.8e9},
      {1, 1e6, 10, 2e-7, 0, 1e-7, 10, 2e-7, 3e-7, 1 / 1.8e9},
  };
  // The start is compared with the shift in degrees even when the span is in seconds. A start of 5
  // before a shift of 10 moves on by a period, to 365 or by 1/f to 1.2e-6 s, while a start equal
  // to the shift stays. The edge is one sample long: 1/1.8e9 s, or 360 * 1.8e6 / 1.8e9 = 0.36
  // degrees at 1.8 MHz.
  for (const auto& c : cases) {
    const M::Span s = M::span(c.transformation, c.f, c.start, c.startTime, c.phaseWidth, c.size, c.shift);
    expectNear(s.start, c.from, "start");
    expectNear(s.end, c.to, "end");
    expectNear(s.edge, c.edge, "edge");
  }
}

// The tab on a scripted device that reports no oscillator frequency: an
// entered width converts nothing until an oscillator with a frequency is
// chosen; a frequency of an oscillator the boxcar does not use changes
// nothing; with the width entered as a phase, a width the device reports
// wins over it.
TEST(BoxTabOnAScriptedDevice, TheReferenceOscillatorAndTheDevicesWidth) {
  // Two oscillators are declared so that one can report a frequency while the boxcar still uses
  // the other.
  DeviceSession d("QMBLI", {{"DEMODS", 4}, {"OSCS", 2}, {"SIGINS", 2}, {"BOXCARS", 1}, {"INPUTPWAS", 1}});
  auto tab = d.make<HTMLTabBox>("bx");
  const std::string unit = "/local/boxcars/0/";
  // The width mode gets an update of its own before the width is typed, so the 36 is taken as the
  // entered phase.
  d.s.paths.set(unit + "boxwidthmodesel", std::int64_t(0));
  d.s.update();
  d.s.paths.set(unit + "phasewindowwidth", 36.0);
  d.s.update();
  // The steps build on each other and must stay in this order. Choosing the 10 kHz oscillator
  // turns the waiting 36 degrees into 36 / 360 / 1e4 = 1e-5 s and 18000 samples. The device's
  // later 2e-5 s then replaces the entered width and gives 72 degrees and 36000 samples.
  const struct {
    const char* what;
    const char* node;  // reported by the device, or none
    double value;
    double f, WP, WT, WS;
  } steps[] = {
      // The device's width stays as the scripted device told it: 0.
      {"no frequency: nothing converted", nullptr, 0, 0, 36, 0, 1},
      {"an oscillator the boxcar does not use", "/dev0/oscs/1/freq", 1e4, 0, 36, 0, 1},
      {"choosing it converts the entered width", "/dev0/boxcars/0/oscselect", 1, 1e4, 36, 1e-5, 18000},
      {"the device's width wins", "/dev0/boxcars/0/windowsize", 2e-5, 1e4, 72, 2e-5, 36000},
  };
  for (const auto& step : steps) {
    if (step.node != nullptr) {
      // The table holds each value as a double, but the oscillator select is an integer node and
      // has to be reported as one.
      if (std::string(step.node).find("oscselect") != std::string::npos) {
        d.reportInts({{step.node, static_cast<std::int64_t>(step.value)}});
      } else {
        d.report({{step.node, step.value}});
      }
      d.s.update();
    }
    expectNear(tab->frequency(), step.f, std::string(step.what) + ": f");
    expectNear(tab->gate().WP, step.WP, std::string(step.what) + ": WP");
    expectNear(tab->gate().WT, step.WT, std::string(step.what) + ": WT");
    expectNear(tab->gate().WS, step.WS, std::string(step.what) + ": WS");
  }
  // The width was entered as a phase: only the conversion from it wrote the
  // device's width, not the device's own report.
  EXPECT_EQ(d.deviceSets("/dev0/boxcars/0/windowsize", 1), (std::vector<double>{1e-5}));
}

// Each wave of the analyser gives its read-outs; the input's range reaches
// the vertical axis with the first wave after the input select changed.
// The plot takes the tab's height less 10 px and its width less the
// control panel's.
TEST(BoxTabOnAScriptedDevice, EachWaveGivesTheReadOutsAndTheRangeAfterAnInputChange) {
  DeviceSession d("QMBLI", {{"DEMODS", 4}, {"OSCS", 2}, {"SIGINS", 2}, {"BOXCARS", 1}, {"INPUTPWAS", 1}});
  auto tab = d.make<HTMLTabBox>("bx");
  tab->setSize(1000, 400);
  tab->onResize(0, 0);
  // Of the 1000 px, 306 go to the control panel.
  EXPECT_EQ(tab->pwaPlot()->width(), 694);
  EXPECT_EQ(tab->pwaPlot()->height(), 390);

  // Puts one wave into the session's poll tree as if the device had sent it: a node with a single
  // chunk and a single sample. The stamp rises with each call, so no wave is as old as the one
  // before it.
  const auto wave = [&](double frequency, std::uint8_t commensurable, std::uint8_t overflow, std::size_t bins) {
    vqPwaWave w;
    w.frequency = frequency;
    w.commensurable = commensurable;
    w.overflow = overflow;
    w.bins.resize(bins);
    auto node = std::make_shared<vqData<vqPwaWave>>(true);
    node->chunks().push_back(std::make_shared<vqDataChunk<vqPwaWave>>());
    node->chunks().back()->timestamp = ++d.stamp;
    node->chunks().back()->samples.push_back(w);
    d.s.pollTree["/dev0/inputpwas/0/wave"] = node;
    d.s.update();
    d.s.update();
  };
  // Held by reference, so the checks in the loop see the limits as the latest wave left them.
  const Limit& y = tab->pwaPlot()->yLimit();
  // The steps share one tab. The second one reports no input select and must keep the 10 V of the
  // first, and the third shows that a new select does change the range. The commensurability lamp
  // is lit for 21 but not for 20 or 0, while the number itself is passed on unchanged.
  const struct {
    const char* what;
    std::int64_t inputSelect;  // reported before the wave, or -1: none
    double F;
    std::uint8_t commensurable, overflow;
    std::size_t bins;
    std::int64_t led;
    double range;
  } steps[] = {
      {"an input of 10 V", 5, 1e6, 21, 1, 512, 1, 10},
      {"the range stays without a change", -1, 2e6, 20, 0, 256, 0, 10},
      {"an input of 1 V", 2, 3e6, 0, 0, 128, 0, 1},
  };
  for (const auto& step : steps) {
    // The select has to be reported before the wave, because the wave is what carries the new
    // range to the axis.
    if (step.inputSelect >= 0) d.reportInts({{"/dev0/inputpwas/0/inputselect", step.inputSelect}});
    wave(step.F, step.commensurable, step.overflow, step.bins);
    EXPECT_DOUBLE_EQ(d.s.paths.getDouble("/local/bx/pwawavefrequency"), step.F) << step.what;
    EXPECT_EQ(d.s.paths.getInt("/local/bx/pwawavenofpoints"), static_cast<std::int64_t>(step.bins)) << step.what;
    EXPECT_EQ(d.s.paths.getInt("/local/bx/commensurability"), step.commensurable) << step.what;
    EXPECT_EQ(d.s.paths.getInt("/local/bx/commensurabilityled"), step.led) << step.what;
    EXPECT_EQ(d.s.paths.getInt("/local/bx/pwaoverflow"), step.overflow) << step.what;
    EXPECT_DOUBLE_EQ(y.pMin(), -step.range) << step.what;
    EXPECT_DOUBLE_EQ(y.pMax(), step.range) << step.what;
  }
}

// The instrument sends an analyser wave every 100 ms while it is enabled.
class BoxTab : public DeviceServerSuite<BoxTab> {
protected:
  // GoogleTest calls this once for the suite, so the tests share one server and one simulated
  // device. Settings written by one test can still be there in the next, which is why the tests
  // below first write the device nodes they depend on.
  static void SetUpTestSuite() {
    startSuite(VQ_SIMDEVICE_PATH, VQ_DATASERVER_PATH, "2000", {"--pwa-interval-ms", "100"});
  }
  void SetUp() override {
    DeviceServerSuite<BoxTab>::SetUp();
    // A fatal failure in the base class's set-up returns from that function alone, so it has to be
    // checked here before the server's port is used.
    if (HasFatalFailure()) return;
    s_i = session();
  }
  // Builds a connected session with the features of dev0 detected. The connection must be up
  // first, because the detection goes through it. Tests that need a second session call this
  // again.
  std::unique_ptr<PageSession> session() {
    auto s = std::make_unique<PageSession>(server_s->port(), VQ_API_VERSION_5, kTreeSignalProps);
    s->connection.connect();
    s->device.detectFeatures(s->connection, "dev0");
    return s;
  }
  // The view as the user opens it; `run` presses its Run button.
  std::shared_ptr<HTMLTabBox> open(const std::string& id, bool run = false) {
    // The tab gets the context of whatever session s_i holds at this moment, so a test that wants
    // it in another session swaps s_i before calling. Run is pressed after the first update, and
    // no update follows here: callers that pass true go on polling with until.
    auto tab = std::make_shared<HTMLTabBox>(id, "", "page", &s_i->context);
    tab->setIndex(0);
    tab->init();
    tab->activateSubscriptions();
    tab->onChildrenConstructed();
    s_i->update();
    if (run) s_i->paths.set("/local/" + id + "/run", std::int64_t(1));
    return tab;
  }
  bool until(const std::function<bool()>& done) { return updateUntil(*s_i, done); }
  // Both device readers ask through the connection instead of reading the session's own paths, so
  // a match shows that a value has travelled beyond the tab.
  double deviceDouble(const std::string& path) { return s_i->connection.getDouble(path); }
  std::int64_t deviceInt(const std::string& path) { return s_i->connection.getInt(path); }

  // Tabs are locals of the test bodies and are destroyed before this member, so the context they
  // were given outlives them.
  std::unique_ptr<PageSession> s_i;
};

TEST_F(BoxTab, TheCursorsAreCopiedIntoTheGateNodesAtTheReferenceFrequency) {
  s_i->connection.setDouble("/dev0/oscs/0/freq", 1e6);
  auto tab = open("box0");
  ASSERT_EQ(tab->oscillatorCount(), s_i->device.featureCount(FEATURE_OSCS));
  // Waits for the tab to take the frequency over from the device, since the conversions that
  // follow do nothing without one.
  ASSERT_TRUE(until([&] { return std::fabs(tab->frequency() - 1e6) < 1e-3; })) << tab->frequency();
  // Expected values use the frequency the tab holds instead of 1e6, so a small difference in the
  // device's figure does not count as an error.
  const double f = tab->frequency();

  // Start as phase, width as time (the tab's defaults).
  const std::string cursors = tab->pwaPlot()->vCursorPath();
  s_i->paths.set(cursors + "/vert/0", 100.0);
  s_i->paths.set(cursors + "/vert/1", 40.0);
  // The cursors are placed before the button is pressed.
  s_i->update();
  s_i->paths.set("/local/box0/copyfromboxcursors", std::int64_t(1));
  // The cursors at 100 and 40 degrees give a start of 40 and a width of 60, which the default time
  // form sends as 60 / (360 * f), about 1.67e-7 s. Both nodes must match in the same poll, because
  // they are separate writes.
  ASSERT_TRUE(until([&] {
    return std::fabs(deviceDouble("/dev0/boxcars/0/windowstart") - 40) < 1e-6 &&
           std::fabs(deviceDouble("/dev0/boxcars/0/windowsize") - 60 / (360 * f)) < 1e-13;
  })) << deviceDouble("/dev0/boxcars/0/windowstart")
      << " " << deviceDouble("/dev0/boxcars/0/windowsize") << " tab " << tab->gate().P << " " << tab->gate().WT
      << " cursors " << s_i->paths.getDouble(cursors + "/vert/0") << " "
      << s_i->paths.getInt("/local/box0/copyfromboxcursors");
  // The other forms follow the device's values (single precision there).
  ASSERT_TRUE(until([&] { return std::fabs(tab->gate().WS - 300) < 1e-3; })) << tab->gate().WS;
  // The wait above ended with the samples at 300, which is 1.67e-7 s * 1.8e9, and the remaining
  // forms are expected to be in place by then.
  EXPECT_NEAR(tab->gate().T, 40 / (360 * f), 1e-12);
  EXPECT_NEAR(tab->gate().WP, 60, 1e-5);
}

// The gate and the baseline entered through their fields in each form: the
// form the modes choose is shown, the others hidden, and the device takes
// the phase and time it holds.
TEST_F(BoxTab, TheWindowsTypedInEachFormReachTheDevice) {
  s_i->connection.setDouble("/dev0/oscs/0/freq", 1e6);
  // Ties the boxcar to the oscillator whose frequency was just set; with another one chosen the
  // wait below would not see 1 MHz.
  s_i->connection.setInt("/dev0/boxcars/0/oscselect", 0);
  auto tab = open("box5");
  ASSERT_TRUE(until([&] { return std::fabs(tab->frequency() - 1e6) < 1e-3; })) << tab->frequency();
  const auto hidden = [&](const std::string& path) { return s_i->paths.findHandler(path)->hiddenUI(); };
  // The device keeps single precision.
  const auto deviceNear = [&](const std::string& path, double value) {
    // The tolerance is relative, so one helper serves degrees in the hundreds and widths of 1e-7
    // s. An expected value of zero would have to match exactly.
    return until([&] { return std::fabs(deviceDouble(path) - value) <= 1e-6 * std::fabs(value); });
  };
  const std::string unit = "/local/boxcars/0/";
  // The start as a phase and the width as a time are entered in the device's own nodes. The other
  // forms have fields under /local and are converted before they reach the device.
  const std::string gateStart = "/dev0/boxcars/0/windowstart", gateWidth = "/dev0/boxcars/0/windowsize";

  // The rows run on one tab, so the last two keep the 36 degrees typed in the second and still
  // expect 1e-7 s. 1800 samples make 1e-6 s; a start of 1.5e-6 s is one and a half periods at 1
  // MHz and arrives as 180 degrees.
  const struct {
    std::int64_t startMode, widthMode;
    const char* typed;  // the field typed into
    double value;
    double start, width;  // the device's gate: degrees, seconds
  } gates[] = {
      {0, 2, "samplewindowwidth", 1800, 0, 1e-6},
      {0, 0, "phasewindowwidth", 36, 0, 1e-7},
      {1, 0, "timewindowstart", 1.5e-6, 180, 1e-7},  // past a period: reduced
      {1, 0, "timewindowstart", -2.5e-7, -90, 1e-7},
  };
  for (const auto& g : gates) {
    SCOPED_TRACE(std::string(g.typed) + " " + std::to_string(g.value));
    s_i->paths.set(unit + "boxstartmodesel", g.startMode);
    s_i->paths.set(unit + "boxwidthmodesel", g.widthMode);
    // The modes must take effect before anything is typed, both for the visibility checks and so
    // that the typed field is the one the conversion reads.
    s_i->update();
    EXPECT_EQ(hidden(gateStart), g.startMode != 0);
    EXPECT_EQ(hidden(unit + "timewindowstart"), g.startMode != 1);
    EXPECT_EQ(hidden(unit + "phasewindowwidth"), g.widthMode != 0);
    EXPECT_EQ(hidden(gateWidth), g.widthMode != 1);
    EXPECT_EQ(hidden(unit + "samplewindowwidth"), g.widthMode != 2);
    s_i->paths.set(unit + g.typed, g.value);
    s_i->update();
    EXPECT_TRUE(deviceNear(gateWidth, g.width)) << deviceDouble(gateWidth);
    // Rows with the start as a phase type nothing into it, so the device's start is checked just
    // for the time form.
    if (g.startMode == 1) {
      EXPECT_TRUE(deviceNear(gateStart, g.start)) << deviceDouble(gateStart);
    }
  }
  // The width was last 1e-7 s, and 1e-7 * 1.8e9 gives 180 samples although the samples field was
  // hidden.
  EXPECT_NEAR(s_i->paths.getDouble(unit + "samplewindowwidth"), 180, 1e-3) << "the samples follow the width";

  // The baseline: an offset from the gate's start follows the gate.
  s_i->paths.set(unit + "boxstartmodesel", std::int64_t(0));
  s_i->paths.set(gateStart, 30.0);
  s_i->paths.set("/local/box5/baseline/startmodesel", std::int64_t(2));
  s_i->update();
  const std::string baseline = "/dev0/boxcars/0/baseline/windowstart";
  const struct {
    const char* path;
    bool shown;
  } baselineFields[] = {{"/dev0/boxcars/0/baseline/windowstart", false},
                        {"/local/box5/baseline/timewindowstart", false},
                        {"/local/box5/baseline/phasewindowoffset", true},
                        {"/local/box5/baseline/timewindowoffset", false}};
  for (const auto& b : baselineFields) EXPECT_EQ(hidden(b.path), !b.shown) << b.path;
  s_i->paths.set("/local/box5/baseline/phasewindowoffset", 90.0);
  s_i->update();
  EXPECT_TRUE(deviceNear(baseline, 120)) << deviceDouble(baseline);
  // Nothing of the baseline is written here: moving the gate from 30 to 40 alone must carry the
  // baseline from 120 to 130, with the offset kept at 90.
  s_i->paths.set(gateStart, 40.0);
  s_i->update();
  EXPECT_TRUE(deviceNear(baseline, 130)) << deviceDouble(baseline);

  // The baseline from the left cursor, as a phase.
  s_i->paths.set("/local/box5/baseline/startmodesel", std::int64_t(0));
  const std::string cursors = tab->pwaPlot()->vCursorPath();
  s_i->paths.set(cursors + "/vert/0", 100.0);
  s_i->paths.set(cursors + "/vert/1", 60.0);
  // The cursors need an update of their own before the copy button is pressed, so that the copy
  // finds them in place. The lower one, at 60, becomes the baseline's start.
  s_i->update();
  s_i->paths.set("/local/box5/baseline/0/copyfromcursor", std::int64_t(1));
  s_i->update();
  EXPECT_TRUE(deviceNear(baseline, 60)) << deviceDouble(baseline);
  EXPECT_NEAR(s_i->paths.getDouble("/local/box5/baseline/phasewindowoffset"), 20, 1e-4) << "60 - 40";
}

// The gate and baseline bars over the analyser's wave, as the device and the
// tab's fields have the windows: the device's window start and size in
// phase and in time, a window starting before the input's shift a period
// later, and the baseline only while the device's baseline is enabled.
TEST_F(BoxTab, TheWindowBarsReadTheirWindowsFromTheDeviceAndTheTab) {
  // Frequency, oscillator, shift and baseline are set on the device first, because the expected
  // spans depend on all four and the device is shared by the suite.
  s_i->connection.setDouble("/dev0/oscs/0/freq", 1e6);
  s_i->connection.setInt("/dev0/boxcars/0/oscselect", 0);
  s_i->connection.setDouble("/dev0/inputpwas/0/shift", 0);
  s_i->connection.setInt("/dev0/boxcars/0/baseline/enable", 0);
  auto tab = open("box0");
  ASSERT_TRUE(until([&] { return std::fabs(tab->frequency() - 1e6) < 1e-3; })) << tab->frequency();
  const double f = tab->frequency();
  s_i->paths.addHandler("/local/webserver/revision", "string");
  const auto& gate = *tab->pwaPlot()->gateMarker();
  const auto& baseline = *tab->pwaPlot()->baselineMarker();
  // Drawing is what makes a marker read its window again. The text it writes goes into a builder
  // that is thrown away; the tests look at the marker's start and end afterwards.
  const auto draw = [&](HTMLObjectBase& marker) {
    ResponseBuilder builder(false);
    marker.writeUpdate(builder.createResponseChunk(), builder);
  };
  // Until the bar, drawn at each poll, spans [from, to].
  const auto spans = [&](const impl::SVGMarkerBoxCar& marker, double from, double to) {
    // The tolerance scales with the larger end of the span, so the same helper works for bars in
    // degrees and in seconds.
    const double tolerance = 1e-5 * std::max(std::fabs(from), std::fabs(to));
    return until([&] {
      draw(*tab->pwaPlot()->gateMarker());
      draw(*tab->pwaPlot()->baselineMarker());
      return std::fabs(marker.start() - from) <= tolerance && std::fabs(marker.end() - to) <= tolerance;
    });
  };

  s_i->paths.set("/dev0/boxcars/0/windowstart", 40.0);
  s_i->paths.set("/dev0/boxcars/0/windowsize", 60 / (360 * f));
  s_i->update();
  EXPECT_TRUE(spans(gate, 40, 100)) << gate.start() << " to " << gate.end();
  EXPECT_TRUE(gate.visible());
  EXPECT_FALSE(baseline.visible()) << "the device's baseline is off";

  s_i->paths.set("/dev0/inputpwas/0/shift", 50.0);
  // The shift has to be on the device before the size changes, so that the next span is judged
  // with both.
  ASSERT_TRUE(until([&] { return std::fabs(deviceDouble("/dev0/inputpwas/0/shift") - 50) < 1e-6; }));
  s_i->paths.set("/dev0/boxcars/0/windowsize", 90 / (360 * f));
  s_i->update();
  // The start of 40 now lies before the shift of 50, so the bar moves to 400 and, 90 degrees wide,
  // ends at 490.
  EXPECT_TRUE(spans(gate, 400, 490)) << gate.start() << " to " << gate.end();

  // In time: the start's time a period on, the device's size on from it.
  s_i->paths.set("/local/box0/pwatransformation", std::int64_t(1));
  s_i->update();
  // At 1 MHz this is 1.11e-7 s plus a period of 1e-6 s, and the bar ends 2.5e-7 s later.
  const double start = 40 / (360 * f) + 1 / f;
  EXPECT_TRUE(spans(gate, start, start + 90 / (360 * f))) << gate.start() << " to " << gate.end();

  s_i->paths.set("/local/box0/pwatransformation", std::int64_t(0));
  s_i->paths.set("/dev0/boxcars/0/baseline/enable", std::int64_t(1));
  s_i->paths.set("/dev0/boxcars/0/baseline/windowstart", 200.0);
  s_i->update();
  // The bar is as wide as the gate, 90 degrees from the window size set above. Its start of 200
  // lies past the shift and is not moved.
  EXPECT_TRUE(spans(baseline, 200, 290)) << baseline.start() << " to " << baseline.end();
  EXPECT_TRUE(baseline.visible());
  s_i->paths.set("/dev0/boxcars/0/baseline/enable", std::int64_t(0));
  s_i->update();
  EXPECT_TRUE(until([&] {
    draw(*tab->pwaPlot()->baselineMarker());
    return !baseline.visible();
  }));
  // Puts the shared device's shift back to zero for the tests that follow.
  s_i->connection.setDouble("/dev0/inputpwas/0/shift", 0);
}

// The period-overflow lamp lights with each new count of the device's events
// and goes out a second of session time after the last; the analyser's
// input interlock locks its input and oscillator.
TEST_F(BoxTab, TheOverflowLampAndTheInterlockFollowTheDevice) {
  auto tab = open("box6");
  // The injected reports take stamps that start at 2^40 and rise by one, so each is newer than the
  // one before.
  tickType stamp = tickType(1) << 40;
  // Places an integer report directly in the session's poll tree and lets the tab see it in the
  // same call, so the test decides exactly when a count arrives.
  const auto report = [&](const std::string& path, std::int64_t value) {
    auto node = std::make_shared<vqData<CoreInteger>>(true);
    node->chunks().push_back(std::make_shared<vqDataChunk<CoreInteger>>());
    node->chunks().back()->timestamp = ++stamp;
    node->chunks().back()->samples.push_back(CoreInteger{stamp, value});
    s_i->pollTree[path] = node;
    s_i->update();
  };
  const std::string lamp = "/local/boxcars/0/periodoverflowled";
  // The lamp depends on a changed count and on the session's clock. Lit at 1000000 µs, it still
  // shows at exactly 2000000 and is out one microsecond later. Reporting 5 again at 2100000 is no
  // new event; 6 at 3000000 is.
  const struct {
    const char* what;
    std::int64_t events;       // the device's count, or -1: unchanged
    std::int64_t sessionTime;  // µs
    bool lit;
  } steps[] = {
      {"new events light it", 5, 1000000, true},
      {"a second later it still shows", -1, 2000000, true},
      {"more than a second after them it goes out", -1, 2000001, false},
      {"the same count lights nothing", 5, 2100000, false},
      {"another count lights it again", 6, 3000000, true},
      {"and it goes out again", -1, 4500000, false},
  };
  for (const auto& step : steps) {
    // The clock is moved and processed before the count is reported, so that the lamp's second is
    // measured from this step's time.
    s_i->paths.set("/local/systemtime", step.sessionTime);
    s_i->update();
    if (step.events >= 0) report("/dev0/boxcars/0/periodoverflowevents", step.events);
    s_i->update();
    EXPECT_EQ(s_i->paths.getInt(lamp), step.lit ? 1 : 0) << step.what;
  }

  const auto readOnly = [&](const std::string& path) { return s_i->paths.findHandler(path)->readOnlyUI(); };
  // Locking is tested first and then releasing, so the fields must also become editable again.
  for (const std::int64_t locked : {1, 0}) {
    report("/dev0/inputpwas/0/inputinterlock", locked);
    EXPECT_EQ(readOnly("/dev0/inputpwas/0/inputselect"), locked == 1);
    EXPECT_EQ(readOnly("/dev0/inputpwas/0/oscselect"), locked == 1);
  }
}

TEST_F(BoxTab, TheRunButtonsDriveTheAnalyser) {
  // Run starts the analyser: enabled, continuous.
  auto tab = open("box1", true);
  // The write travels through the server, so the test polls for it; single is read once enable has
  // arrived.
  ASSERT_TRUE(until([&] { return deviceInt("/dev0/inputpwas/0/enable") == 1; }));
  EXPECT_TRUE(tab->running());
  EXPECT_EQ(deviceInt("/dev0/inputpwas/0/single"), 0);
  // The instrument's waves reach the read-outs.
  ASSERT_TRUE(until([&] { return s_i->paths.getDouble("/local/box1/pwawavefrequency") > 0; }));
  EXPECT_GT(s_i->paths.getInt("/local/box1/pwawavenofpoints"), 1);
  s_i->paths.set("/local/box1/single", std::int64_t(1));
  s_i->update();
  EXPECT_EQ(s_i->paths.getInt("/local/box1/run"), 0) << "single replaces run";
  ASSERT_TRUE(until([&] { return deviceInt("/dev0/inputpwas/0/single") == 1; }));
  // Single counts as running as well, although the run button has just gone back to 0.
  EXPECT_TRUE(tab->running());
  // Both buttons off: the analyser stops.
  s_i->paths.set("/local/box1/single", std::int64_t(0));
  s_i->update();
  EXPECT_FALSE(tab->running());
  ASSERT_TRUE(until([&] { return deviceInt("/dev0/inputpwas/0/enable") == 0; }));
}

TEST_F(BoxTab, EachDisplaySetsUpTheAxesAndTheAnalysedWindow) {
  auto tab = open("box3", true);
  auto& x = tab->pwaPlot()->xLimit();
  s_i->connection.setDouble("/dev0/inputpwas/0/shift", 30);
  s_i->paths.set("/local/box3/pwawidthphase", 120.0);
  ASSERT_TRUE(until([&] { return std::fabs(s_i->paths.getDouble("/dev0/inputpwas/0/shift") - 30) < 1e-6; }));
  // The typed width of 120 degrees fits three times into a period, so the device must receive
  // harmonic 3.
  ASSERT_TRUE(until([&] { return deviceInt("/dev0/inputpwas/0/harmonic") == 3; })) << "360 / 120";

  // Time: the window in seconds of the newest wave's period.
  ASSERT_TRUE(until([&] { return s_i->paths.getDouble("/local/box3/pwawavefrequency") > 0; }));
  // The time axis is scaled by the wave's own frequency and not by the reference oscillator: the
  // window from 30 to 150 degrees becomes 30/360 to 150/360 of that period.
  const double F = s_i->paths.getDouble("/local/box3/pwawavefrequency");
  s_i->paths.set("/local/box3/pwatransformation", std::int64_t(1));
  s_i->update();
  EXPECT_EQ(x.label(), "Time");
  EXPECT_EQ(s_i->paths.getString("/local/box3/pwastartlabel"), "Start Time (s)");
  EXPECT_NEAR(x.pMin(), 30 / 360.0 / F, 1e-12);
  EXPECT_NEAR(x.pMax(), 150 / 360.0 / F, 1e-12);
  EXPECT_NEAR(s_i->paths.getDouble("/local/box3/pwastarttime"), 30 / 360.0 / F, 1e-12);
  EXPECT_NEAR(s_i->paths.getDouble("/local/box3/pwawidthtime"), 120 / 360.0 / F, 1e-12);
  // Phase: the window from the shift over the width.
  s_i->paths.set("/local/box3/pwatransformation", std::int64_t(0));
  s_i->update();
  EXPECT_EQ(x.label(), "Phase");
  // Going back to phase must bring back the window of 30 to 30 + 120 = 150 degrees, unchanged by
  // the detour through seconds.
  EXPECT_NEAR(x.pMin(), 30, 1e-6);
  EXPECT_NEAR(x.pMax(), 150, 1e-6);
  // Spectrum: the whole period, a logarithmic vertical axis, the resolution
  // in place of the acquisition time.
  s_i->paths.set("/local/box3/pwatransformation", std::int64_t(2));
  s_i->update();
  EXPECT_EQ(x.label(), "Frequency");
  EXPECT_EQ(tab->pwaPlot()->yLimit().mapping(), 1);
  // Switching to the spectrum overwrites the 120 degrees typed earlier, since a whole period is
  // analysed there.
  EXPECT_EQ(s_i->paths.getDouble("/local/box3/pwawidthphase"), 360);
  EXPECT_EQ(s_i->paths.getString("/local/box3/pwaacqtimelabel"), "Resolution (Hz)");
  EXPECT_TRUE(tab->frequencyDomain());
}

TEST_F(BoxTab, TheVerticalRangeFollowsTheInputRangeUnlessTheInputHasNone) {
  auto tab = open("box4", true);
  const Limit& y = tab->pwaPlot()->yLimit();
  // A range comes with the next wave; a range of 0 (the input reports none)
  // leaves the axis as it was rather than collapse it onto one value.
  for (const double range : {0.5, 0.0}) {
    SCOPED_TRACE(range);
    s_i->connection.setDouble("/dev0/sigins/0/range", range);
    ASSERT_TRUE(until([&] { return s_i->paths.getDouble("/dev0/sigins/0/range") == range; }));
    // Clearing the read-out and waiting for it to fill again proves that a wave arrived after the
    // range had changed. Without this an earlier wave could satisfy the wait.
    s_i->paths.set("/local/box4/pwawavefrequency", 0.0);
    ASSERT_TRUE(until([&] { return s_i->paths.getDouble("/local/box4/pwawavefrequency") > 0; }));
    EXPECT_NEAR(y.pMin(), -0.5, 1e-6);
    EXPECT_NEAR(y.pMax(), 0.5, 1e-6);
  }
}

// With a unit converter on the session's device, each unit change shows the
// unit of the boxcar's value: that of a signal input in volts.
TEST_F(BoxTab, TheBoxcarValueShowsItsUnitAtEachUnitChange) {
  auto converting = std::make_unique<PageSession>(server_s->port(), VQ_API_VERSION_5, kTreeSignalProps);
  // The device is replaced before connecting and detecting, so that the features are detected on
  // the one that converts units.
  converting->device = Device(converting->context);
  converting->connection.connect();
  converting->device.detectFeatures(converting->connection, "dev0");
  // The helpers open and until work on s_i, so the converting session takes its place for the rest
  // of the test and is swapped out again at the end. The tab, declared after it, is destroyed
  // first.
  std::swap(s_i, converting);
  auto tab = open("box7");
  s_i->connection.setInt("/dev0/boxcars/0/inputselect", 0);
  s_i->paths.set("/local/unitchange", std::int64_t(1));
  EXPECT_TRUE(until([&] { return s_i->paths.getString("/local/boxcars/0/setunit") == "V"; }))
      << s_i->paths.getString("/local/boxcars/0/setunit");
  std::swap(s_i, converting);
}

TEST_F(BoxTab, TheRateModeShowsTheRateInputThatApplies) {
  auto tab = open("box4");
  // The recorders stand in for page elements: each is bound to one device node and keeps the show
  // and hide calls it gets in hooks, the newest last.
  auto limit = std::make_shared<Recorder>(&s_i->context, "double");
  auto rate = std::make_shared<Recorder>(&s_i->context, "double");
  // What the page's fields bound to the two device nodes see.
  limit->addPath("/dev0/boxcars/0/limitrate");
  rate->addPath("/dev0/boxcars/0/rate");
  limit->activateSubscriptions();
  rate->activateSubscriptions();
  const struct {
    std::int64_t mode;
    const char* limit;
    const char* rate;
  } modes[] = {{1, "hidden", "shown"}, {0, "shown", "hidden"}, {2, "hidden", "hidden"}};
  for (const auto& m : modes) {
    s_i->paths.set("/local/boxcars/0/ratemodesel", m.mode);
    s_i->update();
    // An empty list has no last element, so the test stops here before back() is called.
    ASSERT_FALSE(limit->hooks.empty());
    ASSERT_FALSE(rate->hooks.empty());
    EXPECT_EQ(limit->hooks.back(), m.limit) << "mode " << m.mode;
    EXPECT_EQ(rate->hooks.back(), m.rate) << "mode " << m.mode;
  }
}

TEST_F(BoxTab, TheDisplayChoicesSurviveASettingsRoundTrip) {
  auto tab = open("box2");
  // The choices are set away from what a fresh tab shows, so that finding them again in the other
  // session can be credited to the saved settings.
  s_i->paths.set("/local/box2/pwatransformation", std::int64_t(1));
  s_i->paths.set("/local/boxcars/0/boxstartmodesel", std::int64_t(1));
  s_i->paths.set("/local/boxcars/0/boxwidthmodesel", std::int64_t(2));
  s_i->paths.set("/local/boxcars/0/ratemodesel", std::int64_t(1));
  s_i->paths.set("/local/box2/showboxcarmarkers", std::int64_t(0));
  s_i->paths.set("/local/box2/signal", std::string("Y,X"));
  s_i->update();
  ASSERT_TRUE(tab->timeAxis());
  boost::property_tree::ptree saved;
  tab->saveSettings(saved);
  EXPECT_EQ(saved.get<std::string>("figureName"), "BOX");
  EXPECT_EQ(saved.get<std::string>("signal"), "Y,X");
  ASSERT_TRUE(saved.get_child_optional("plot"));

  // Another session restores them into a tab of its own.
  auto other = session();
  // With the sessions swapped, open builds the second tab in the new session while the first tab
  // and its session stay alive.
  std::swap(s_i, other);
  auto restored = open("box2");
  // The fresh tab is not on the time axis yet, which shows that loadSettings brings about the
  // change checked below.
  EXPECT_FALSE(restored->timeAxis());
  restored->loadSettings(saved, 3);
  s_i->update();
  EXPECT_TRUE(restored->timeAxis());
  EXPECT_EQ(restored->pwaPlot()->xLimit().label(), "Time");
  EXPECT_EQ(s_i->paths.getInt("/local/boxcars/0/boxstartmodesel"), 1);
  EXPECT_EQ(s_i->paths.getInt("/local/boxcars/0/boxwidthmodesel"), 2);
  EXPECT_EQ(s_i->paths.getInt("/local/boxcars/0/ratemodesel"), 1);
  EXPECT_EQ(s_i->paths.getInt("/local/box2/showboxcarmarkers"), 0);
  // The size is asserted before front() is used. Of the saved choice "Y,X" the plot shows one
  // wave, for Y.
  ASSERT_EQ(restored->pwaPlot()->waveList().size(), 1u);
  EXPECT_EQ(restored->pwaPlot()->waveList().front().signal, "Y");
  std::swap(s_i, other);
}

// A unit left stopped in single mode (by an earlier session): opening the
// view writes nothing, even once the device's first reports are in; Run
// then starts it continuously.
TEST_F(BoxTab, OpeningTheViewLeavesAStoppedAnalyserStoppedUntilRun) {
  const std::string unit = "/dev0/inputpwas/0/";
  s_i->connection.setInt(unit + "enable", 0);
  s_i->connection.setInt(unit + "single", 1);
  ASSERT_EQ(deviceInt(unit + "enable"), 0);
  ASSERT_EQ(deviceInt(unit + "single"), 1);
  // The tab is built by hand instead of with open, because open runs an update at once and here
  // the first update must wait until the device's reports are in.
  auto tab = std::make_shared<HTMLTabBox>("box3", "", "page", &s_i->context);
  tab->setIndex(0);
  tab->init();
  tab->activateSubscriptions();
  tab->onChildrenConstructed();
  // True once both nodes have data in the poll tree; a node that exists but is empty does not
  // count.
  const auto reported = [&] {
    for (const char* node : {"enable", "single"}) {
      const auto found = s_i->pollTree.find(unit + node);
      if (found == s_i->pollTree.end() || found->second->empty()) return false;
    }
    return true;
  };
  // The loop polls the connection alone, without updating the session, so the tab does not act on
  // one report before the other is there. It gives up after ten seconds. The name hides the
  // fixture's until, so the waits below call updateUntil directly.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!reported() && std::chrono::steady_clock::now() < until) s_i->connection.poll(0.05, 20, s_i->pollTree, 0, 1);
  ASSERT_TRUE(reported());
  // Several updates give the tab the chance to write something by mistake before the device is
  // read again.
  for (int pass = 0; pass < 5; ++pass) s_i->update();
  EXPECT_FALSE(tab->running());
  EXPECT_EQ(s_i->paths.getInt("/local/box3/run"), 0);
  EXPECT_EQ(deviceInt(unit + "enable"), 0);
  EXPECT_EQ(deviceInt(unit + "single"), 1);

  s_i->paths.set("/local/box3/run", std::int64_t(1));
  // Run must both enable the analyser and clear the single mode left on the device, so the two
  // nodes and the tab's own state are awaited together.
  const auto runs = [&] {
    return tab->running() && deviceInt(unit + "enable") == 1 && deviceInt(unit + "single") == 0;
  };
  ASSERT_TRUE(updateUntil(*s_i, runs)) << "running " << tab->running() << " enable " << deviceInt(unit + "enable")
                                       << " single " << deviceInt(unit + "single");
  ASSERT_TRUE(updateUntil(*s_i, [&] { return s_i->paths.getDouble("/local/box3/pwawavefrequency") > 0; }));
  // Leaves the shared analyser stopped and out of single mode.
  s_i->connection.setInt(unit + "enable", 0);
  s_i->connection.setInt(unit + "single", 0);
}

}  // namespace
}  // namespace test
}  // namespace norvex
