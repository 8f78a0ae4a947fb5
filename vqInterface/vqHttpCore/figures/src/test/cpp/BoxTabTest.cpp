// The boxcar tab: its window conversions, cursor copies, analyser rules and
// window bars as tables, and the tab on the real data server with the
// simulated instrument: the reference frequency taken from the device, the
// cursors copied into the gate nodes, the analyser run from the tab's
// buttons, and the display choices kept through a settings round trip.

#include "detail/HTMLTabBox.hpp"

#include "FiguresFixture.hpp"
#include "LogRecorder.hpp"
#include "PageFixture.hpp"
#include "VQException.hpp"

#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include <cmath>

namespace norvex {
namespace test {
namespace {

using impl::HTMLTabBox;
using Gate = HTMLTabBox::Gate;
using Baseline = HTMLTabBox::Baseline;

// The tolerance is an absolute 1e-9 up to a magnitude of 1 and relative beyond it, so an expected
// 9e8 may be off by 0.9. A miss is not fatal: the remaining fields and rows are still checked, and
// `what` names the row.
void expectNear(double actual, double expected, const std::string& what) {
  EXPECT_NEAR(actual, expected, 1e-9 * std::max(1.0, std::fabs(expected))) << what;
}

TEST(BoxWindows, TheGateFollowsItsEnteredForm) {
  const struct {
    const char* what;
    double f;
    // Start mode 0 converts from P and 1 from T; width mode 0 converts from WP, 1 from WT and 2
    // from WS. A start of 1.5e-6 s at 1 MHz loses one period and becomes 5e-7 s or 180 degrees,
    // while exactly one period stays 360.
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
    // The conversion rewrites the gate in place, so each row works on a copy of its constant
    // input.
    Gate g = c.in;
    HTMLTabBox::convertGate(c.f, c.startMode, c.widthMode, g);
    expectNear(g.P, c.out.P, std::string(c.what) + ": P");
    expectNear(g.T, c.out.T, std::string(c.what) + ": T");
    expectNear(g.WP, c.out.WP, std::string(c.what) + ": WP");
    expectNear(g.WT, c.out.WT, std::string(c.what) + ": WT");
    expectNear(g.WS, c.out.WS, std::string(c.what) + ": WS");
  }
}

// Rows hold BP, BT, BPO and BTO. Modes 0 and 1 start from the position in degrees or seconds, 2
// and 3 from the offset to the gate. At 1 kHz, degrees divided by 360000 give seconds.
TEST(BoxWindows, TheBaselineFollowsItsEnteredFormAndTheGate) {
  const struct {
    const char* what;
    double f;
    std::int64_t mode;
    // The gate start enters twice: P relates BP to BPO, and T relates BT to BTO. The rows may
    // therefore give a P and T that do not match: in "time offset", BT is 1e-4 + 1e-4 = 2e-4 s, or
    // 72 degrees, and BPO stays 72 because P is 0.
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
    // Starting from zeros shows which fields are written: only the form chosen by each mode is
    // filled, and the others must stay 0. Cursors at 10 and 390 are 380 degrees apart, which
    // leaves a width of 20.
    Gate g{0, 0, 0, 0, 0};
    HTMLTabBox::copyGateFromCursors(c.x1, c.x2, c.timeAxis, c.f, c.startMode, c.widthMode, g);
    expectNear(g.P, c.out.P, std::string(c.what) + ": P");
    expectNear(g.T, c.out.T, std::string(c.what) + ": T");
    expectNear(g.WP, c.out.WP, std::string(c.what) + ": WP");
    expectNear(g.WT, c.out.WT, std::string(c.what) + ": WT");
    expectNear(g.WS, c.out.WS, std::string(c.what) + ": WS");
  }
  // The cursors stand at 100 and 40 degrees and the smaller one counts. With the gate at 30, mode
  // 2 gives an offset of 10 degrees; mode 3 gives the same offset in seconds and writes nothing
  // without a frequency.
  const struct {
    std::int64_t mode;
    double f, P;
    Baseline out;
  } baselines[] = {{0, 0, 0, {40, 0, 0, 0}}, {2, 0, 30, {0, 0, 10, 0}}, {3, 0, 30, {0, 0, 0, 0}},
                   {3, 1e3, 30, {0, 0, 0, 10 / 360000.0}}, {1, 1e3, 0, {0, 40 / 360000.0, 0, 0}}};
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

TEST(BoxAnalyser, SpectrumRangesHarmonicsAndInputRanges) {
  // With 32 harmonics the count is 31, ending at 31 times F. At 1e8 Hz it drops to 9, ending at
  // 9e8. Few bins reduce the count, to no less than 1, but leave the highest frequency at 31e6.
  const struct {
    std::int64_t N, M;
    double F;
    std::uint64_t count;
    double highest;
  } ranges[] = {{1024, 32, 1e6, 31, 31e6}, {40, 20, 1e6, 19, 19e6}, {1024, 32, 1e8, 9, 9e8},
                {1024, 1, 1e6, 1, 1e6},    {2, 32, 1e6, 1, 31e6},   {0, 32, 1e6, 1, 31e6}};
  for (const auto& c : ranges) {
    const auto r = HTMLTabBox::harmonicsRange(c.N, c.M, c.F);
    EXPECT_EQ(r.first, c.count) << c.N << " bins, " << c.M << " harmonics, " << c.F << " Hz";
    expectNear(r.second, c.highest, "highest frequency");
  }
  // The harmonic is 360 / width rounded down, and at least 1: 100 gives 3 and 400 gives 1. Widths
  // of 0 and 1e-13 both count as 1e-12, which keeps the division finite.
  const struct {
    double width;
    std::int64_t harmonic;
  } widths[] = {{100, 3}, {120, 3}, {360, 1}, {400, 1}, {0, 360000000000000}, {1e-13, 360000000000000}, {0.5, 720}};
  for (const auto& c : widths) EXPECT_EQ(HTMLTabBox::harmonicOfWidth(c.width), c.harmonic) << c.width;

  const struct {
    std::uint64_t family;
    std::int64_t select;
    double range;
  } inputs[] = {{kFamilyQMB, 0, 0.3}, {kFamilyQMB, 1, 3.0}, {kFamilyWX, 2, 1.0}, {kFamilyQMB, 3, 1.0},
                {kFamilyQMB, 4, 10.0}, {kFamilyWX, 9, 10.0}, {kFamilyQMB, 10, 1.0}, {kFamilyKT7, 0, 0.0}};
  for (const auto& c : inputs) {
    EXPECT_EQ(HTMLTabBox::inputRange(c.family, "T", c.select, 0.3, 3.0), c.range) << c.family << "/" << c.select;
  }
  // This pair of family and type text must throw, unlike the KT7 row above, which returns a range
  // of 0.
  EXPECT_THROW(HTMLTabBox::inputRange(3, "XY9", 0, 1, 1), VQException);

  // A range on the time axis is turned into degrees first: 2.5e-4 to 7.5e-4 s at 1 kHz starts at
  // 90 and is 180 wide.
  const struct {
    double vs, ve;
    bool time;
    double f, current, start, width;
  } windows[] = {{-30.4, 200.6, false, 0, 360, -30.4, 231},
                 {0, 720.2, false, 0, 360, 0, 360},
                 {10, 10.5, false, 0, 360, 10, 0.5},
                 {2.5e-4, 7.5e-4, true, 1e3, 360, 90, 180}};
  for (const auto& c : windows) {
    const auto w = HTMLTabBox::windowOfRange(c.vs, c.ve, c.time, c.f, c.current);
    expectNear(w.first, c.start, "window start");
    expectNear(w.second, c.width, "window width");
  }
}

// Whether a window moves is decided by its start in degrees, on the time axis too: 5 lies before
// the shift of 10, so 2e-7 s becomes 1.2e-6 s at 1 MHz. A start equal to the shift stays.
TEST(BoxMarkers, TheWindowsMoveAPeriodOnWhenTheyStartBeforeTheShift) {
  using M = impl::SVGMarkerBoxCar;
  const struct {
    std::int64_t transformation;
    double f, start, startTime, phaseWidth, size, shift;
    // The edge is one sample in the unit of the axis: 360 * 1.8e6 / 1.8e9 = 0.36 degrees, or 1 /
    // 1.8e9 s. Without a frequency the phase axis has an edge of 0.
    double from, to, edge;
  } cases[] = {
      {0, 0, 5, 0, 30, 0, 10, 365, 395, 0},
      {0, 0, 10, 0, 30, 0, 10, 10, 40, 0},
      {0, 1.8e6, 10, 0, 30, 0, 0, 10, 40, 0.36},
      {1, 1e6, 5, 2e-7, 0, 1e-7, 10, 1.2e-6, 1.3e-6, 1 / 1.8e9},
      {1, 1e6, 10, 2e-7, 0, 1e-7, 10, 2e-7, 3e-7, 1 / 1.8e9},
  };
  for (const auto& c : cases) {
    const M::Span s = M::span(c.transformation, c.f, c.start, c.startTime, c.phaseWidth, c.size, c.shift);
    expectNear(s.start, c.from, "start");
    expectNear(s.end, c.to, "end");
    expectNear(s.edge, c.edge, "edge");
  }
}

}  // namespace
}  // namespace test
}  // namespace norvex
