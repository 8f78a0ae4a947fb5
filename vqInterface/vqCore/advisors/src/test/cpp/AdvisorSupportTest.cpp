// The loop advisors' grids, rates, change test, property lookup and result
// clusters, without a server.
#include "AdvisorSupport.hpp"
#include "ModuleParam.hpp"
#include "NodePropertyTable.hpp"

#include <gtest/gtest.h>

#include <boost/any.hpp>

#include <cmath>
#include <limits>

namespace norvex {
namespace impl {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::nan("");

// Each row feeds pidGrids a display range or a loop bandwidth and checks only the ends and sizes
// of the two grids: 500 frequencies and 250 times. The display limits count when `advanced` is 1.
// Otherwise the bandwidth sets the range: 1 kHz gives 1000 / 1000 = 1 Hz up to 100 * 1000 = 100
// kHz, and 20 / (2 pi * 1000), about 3.2 ms.
TEST(AdvisorGrids, FollowTheBandwidthOrTheDisplayLimits) {
  struct Case {
    const char* what;
    double advanced, freqStart, freqStop, timeStart, timeStop;
    double bw, delay, sumTc;
    // Expected first and last points of the frequency and time grids.
    double fLow, fHigh, tLow, tHigh;
  };
  const double fmax = 6e8;
  // Without a usable bandwidth, the span takes 20 times the summed time constants, held between 10
  // and 60: a sum of 2 counts as 10, 100 as 60, and NaN as 10. Display ends are limited first,
  // then ordered, then spread by 10 % if equal: 5 to -1 becomes 0 to 5, and 100 to 100 becomes 100
  // to 110. NaN takes the upper limit, so the "limits" row ends up with two equal times of 1e15
  // and a stop of 1.1e15.
  const Case cases[] = {
      {"bandwidth 1 kHz", 0, 0, 0, 0, 0, 1000, 0, 0, 1, 100000, 0, 20 / (6.283185307179586 * 1000)},
      {"bandwidth above fmax / 100", 0, 0, 0, 0, 0, 1e8, 0, 0, fmax / 1e5, fmax, 0, 3e-5},
      {"no bandwidth", 0, 0, 0, 0, 0, kNaN, 1e-3, 2, 0.01, fmax, 0, 20 * (10 + 1e-3) + 2e-3},
      {"zero bandwidth, long sum", 0, 0, 0, 0, 0, 0, 0, 100, 0.01, fmax, 0, 20 * 60},
      {"NaN sum counts as shorter", 0, 0, 0, 0, 0, 0, 0, kNaN, 0.01, fmax, 0, 200},
      {"reversed display", 1, 10000, 100, 0, 1, 0, 0, 0, 100, 10000, 0, 1},
      {"equal display ends", 1, 100, 100, 0, 1, 0, 0, 0, 100, 110, 0, 1},
      {"negative stop", 1, 1, 10, 5, -1, 0, 0, 0, 1, 10, 0, 5},
      {"limits", 1, 0, kNaN, kNaN, 2e15, 0, 0, 0, 1e-15, 1e15, 1e15, 1.1e15},
      {"zero span stays zero", 1, 1, 10, 0, 0, 0, 0, 0, 1, 10, 0, 0},
  };
  // No type is set, so the rows that expect fmax rely on the initial maxFrequency being 6e8.
  DeviceParams device;
  for (const Case& c : cases) {
    PidAdvisorParams params;
    params.advancedMode = c.advanced;
    params.freqStart = c.freqStart;
    params.freqStop = c.freqStop;
    params.timeStart = c.timeStart;
    params.timeStop = c.timeStop;
    const PidGrids grids = pidGrids(params, device, c.bw, c.delay, c.sumTc);
    ASSERT_EQ(grids.frequency.size(), 500u) << c.what;
    ASSERT_EQ(grids.time.size(), 250u) << c.what;
    EXPECT_NEAR(grids.frequency.front(), c.fLow, c.fLow * 1e-12) << c.what;
    EXPECT_NEAR(grids.frequency.back(), c.fHigh, c.fHigh * 1e-12) << c.what;
    EXPECT_DOUBLE_EQ(grids.time.front(), c.tLow) << c.what;
    // The tolerance is relative, so for the zero span it is 0 and the last time must be exactly 0.
    EXPECT_NEAR(grids.time.back(), c.tHigh, c.tHigh * 1e-12) << c.what;
  }
}

// The rates are 14062500 halved 0 to 7 times. Each is exact in binary, so plain equality holds. A
// PID bandwidth that is NaN or negative gets the fastest rate, but zero gets the slowest.
TEST(AdvisorRates, PidRateFromBandwidthAndPllRateQuantised) {
  const std::pair<double, double> pid[] = {{1000, 14062500},  {1e9, 14062500},    {700, 7031250},
                                           {100, 1757812.5},  {10, 109863.28125}, {0.001, 109863.28125},
                                           {0, 109863.28125}, {kNaN, 14062500},   {-5, 14062500}};
  for (const auto& c : pid) EXPECT_EQ(advisedPidRate(c.first), c.second) << c.first;
  // The second number is how often 14062500 is halved. The rows fit log2(14062500 / rate) rounded
  // to nearest: 1e6 gives 3.81, so 4, and 5e6 gives 1.49, so 1. The result stops at 7 for slow
  // rates, while zero, negative, NaN and infinite rates give 0.
  const std::pair<double, std::uint64_t> pll[] = {{1e6, 4}, {0, 0},   {-1, 0},       {kNaN, 0},
                                                  {100, 7}, {5e6, 1}, {14062500, 0}, {kInf, 0}};
  for (const auto& c : pll) EXPECT_EQ(pllRateExponent(c.first), c.second) << c.first;
}

TEST(AdvisorChangeTest, RelativeToleranceNaNAndInfinity) {
  struct Case {
    double stored, value;
    bool changed;
  };
  // The tolerance scales with the values: at 10000 a step of 1e-9 is no change, 1e-4 is one.
  // Around zero nothing is left of it, so even 1e-300 counts. NaN against NaN and equal infinities
  // need care, because NaN != NaN is true and inf - inf is NaN; a plain comparison would report
  // them wrongly.
  const Case cases[] = {{10000, 10000.000000001, false},
                        {10000, 10000.0001, true},
                        {kNaN, kNaN, false},
                        {kNaN, 1, true},
                        {1, kNaN, true},
                        {kInf, kInf, false},
                        {kInf, -kInf, true},
                        {kInf, 1e308, true},
                        {0, 0, false},
                        {0, 1e-300, true}};
  for (const Case& c : cases) EXPECT_EQ(realChanged(c.stored, c.value), c.changed) << c.stored << " " << c.value;
}

TEST(AdvisorProperties, DottedPathsAnswerFromTheDemodulatorSignals) {
  NodePropertyManager general;
  const NodeProps* r = findSignal(demodSignalProps(), "R");
  ASSERT_NE(r, nullptr);
  ASSERT_FALSE(r->empty());
  // The name comes from the table itself, so the test doesn't depend on which properties the
  // signal has. The checks below compare addresses, which shows the table that answered and not
  // merely an equal value.
  const std::string name = r->begin()->first;
  // The exact name selects the signal; another case or an empty name falls
  // back to the defaults; no dot asks the general table.
  EXPECT_EQ(&advisorProperty(general, "/dev0/demods/0/sample.R", name), &r->begin()->second);
  // Only the part between the first two dots names the signal.
  EXPECT_EQ(&advisorProperty(general, "x.R.y", name), &r->begin()->second);
  const auto defaults = defaultNodeProps().find(name);
  const PropertyValue& expected = defaults == defaultNodeProps().end() ? emptyProp() : defaults->second;
  EXPECT_EQ(&advisorProperty(general, "x.r", name), &expected);
  EXPECT_EQ(&advisorProperty(general, "x.", name), &expected);
  // A known signal without the property answers empty.
  EXPECT_TRUE(advisorProperty(general, "x.R", "no such property").empty());
  EXPECT_EQ(&advisorProperty(general, "/dev0/demods/0/sample", name),
            &general.getProperty("/dev0/demods/0/sample", name));
}

TEST(ClusterParameter, CopiesOutMarksEveryWriteAndIgnoresNumbers) {
  vqAnyCluster cluster;
  // A second add under the same name is dropped, not merged or overwritten.
  cluster.addElement("grid", {1, 2});
  cluster.addElement("grid", {3});
  EXPECT_EQ(cluster.elements.at("grid"), (std::vector<double>{1, 2})) << "the first vector stays";

  ModuleParamAny param("bode");
  // A parameter never set still delivers one sample, an empty cluster at time 0, so readers can
  // take the first sample without a check.
  const auto empty = std::dynamic_pointer_cast<vqData<vqAnyCluster>>(param.get());
  ASSERT_TRUE(empty);
  ASSERT_EQ(empty->latestChunk().samples.size(), 1u);
  EXPECT_TRUE(empty->latestChunk().samples[0].elements.empty());
  EXPECT_EQ(empty->latestChunk().samples[0].timeStamp, 0u);

  param.countRead();
  EXPECT_FALSE(param.changed());
  param.setValue(cluster);
  EXPECT_TRUE(param.changed());
  const vqNodePtr out = param.get();
  // Clears the mark left by setValue; otherwise the check after the two numeric sets could not
  // tell whether they had marked a change.
  param.countRead();
  param.set(5.0);
  param.set(std::int64_t(5));
  EXPECT_FALSE(param.changed()) << "numbers do nothing";
  param.setValue(cluster);
  EXPECT_TRUE(param.changed()) << "an equal cluster still counts";
  // `out` was taken before this write, so it must still hold "grid" and not "r". That holds only
  // if a write leaves the data of earlier nodes alone.
  vqAnyCluster other;
  other.addElement("r", {9});
  param.setValue(other);
  const auto delivered = std::dynamic_pointer_cast<vqData<vqAnyCluster>>(out);
  EXPECT_EQ(delivered->latestChunk().samples[0].elements.count("grid"), 1u) << "a node handed out never changes";
  EXPECT_EQ(delivered->latestChunk().samples[0].elements.count("r"), 0u);
}

}  // namespace
}  // namespace impl
}  // namespace norvex
