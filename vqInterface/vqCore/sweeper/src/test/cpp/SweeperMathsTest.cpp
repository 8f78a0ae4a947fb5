// The sweeper's arithmetic apart from any device: grids, scan orders, the
// binary scan, the per-point plan, the statistics and the result record.
#include "DemodulatorFilter.hpp"
#include "SweepPlan.hpp"
#include "SweepStatistics.hpp"
#include "VQException.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

namespace norvex {
namespace impl {
namespace {

// Feeds small hand-computed cases to the sweep functions and compares exactly where the result is
// a clean double, with a relative tolerance elsewhere. The cases follow a sweep's path: the ends
// are limited, the grid is laid out, grid and per-point plan are reordered together, and then each
// point's events are gathered. An event statistics object takes events through process, writes one
// index of a result record through assign, and is emptied by resetPoint before the next point.
// Hand-built events live in a byte vector owned by the test, so an event is valid only until that
// vector is refilled.
TEST(SweepGrid, LinearAndLogarithmicGrids) {
  struct Case {
    double start, stop;
    std::uint64_t count;
    bool log;
    std::vector<double> expected;
  } const cases[] = {
      {1000, 2000, 2, false, {1000, 2000}},
      {0, 1, 5, false, {0, 0.25, 0.5, 0.75, 1}},
      {10, 1000, 3, true, {10, 100, 1000}},
      // A start of 0 is taken as 1e-15 before the logarithm.
      {0, 1e-12, 2, true, {1e-15, 1e-12}},
  };
  for (const Case& c : cases) {
    const auto grid = sweepGrid(c.start, c.stop, c.count, c.log);
    ASSERT_EQ(grid.size(), c.expected.size());
    // The tolerance scales with the expected value because the grids reach down to 1e-15, where a
    // fixed tolerance would accept anything. An expected 0 leaves no tolerance, so that point must
    // be exactly 0.
    for (std::size_t i = 0; i < grid.size(); ++i) EXPECT_NEAR(grid[i], c.expected[i], 1e-9 * std::fabs(c.expected[i]));
  }
}

TEST(SweepReach, EndsStayWhereTheSweptNodeCanGo) {
  const double clock = 1.8e9;
  const SweepReach oscillator = sweepReach("/dev0/oscs/0/freq", clock);
  EXPECT_EQ(oscillator.lowest, 0);
  EXPECT_EQ(oscillator.highest, clock);
  // The divisor is 2^48, so at 1.8e9 one step is about 6.4e-6. Dividing by a power of two only
  // changes the exponent, which is why an exact comparison holds.
  EXPECT_EQ(oscillator.smallestPositive, clock / 281474976710656.0) << "one step of the frequency word";
  EXPECT_EQ(sweepReach("/dev12/oscs/3/freq", 60e6).highest, 60e6);
  const SweepReach unbounded = sweepReach("/dev0/sigouts/0/offset", clock);
  EXPECT_TRUE(std::isinf(unbounded.lowest) && std::isinf(unbounded.highest));
  EXPECT_EQ(sweepReach("/dev0/oscs/0/freq", 0).highest, unbounded.highest) << "a clock not told yet limits nothing";

  const double step = oscillator.smallestPositive;
  struct Case {
    double start, stop;
    // startChanged decides which end is kept when stop does not lie above start. For 2000 and
    // 1000, true keeps the start and gives 2000 to 2000.01, while false keeps the stop and gives
    // 999.99 to 1000. If the moved end would leave the reach, the pair shifts inward: a stop of -5
    // is limited to 0, and the ends become 0 and 0.01.
    bool startChanged, log;
    SweepReach reach;
    double wantStart, wantStop;
    bool reordered;
  } const cases[] = {
      {-5, 1e6, true, false, oscillator, 0, 1e6, false},
      {1000, 1e12, false, false, oscillator, 1000, clock, false},
      {-5, 1e12, true, false, oscillator, 0, clock, false},
      // A logarithmic grid starts at the smallest frequency the word holds.
      {-5, 1e6, true, true, oscillator, step, 1e6, false},
      {0, 1e6, true, true, oscillator, step, 1e6, false},
      // Start beyond the top: the two ends share the top's last 0.01.
      {1e12, 1e6, true, false, oscillator, clock - 0.01, clock, true},
      {1000, -5, false, false, oscillator, 0, 0.01, true},
      {2000, 1000, true, false, oscillator, 2000, 2000.01, true},
      {2000, 1000, false, false, oscillator, 999.99, 1000, true},
      // A node of no known reach takes what it is given.
      {-5, 1e12, true, false, unbounded, -5, 1e12, false},
      {-5, 1e12, true, true, unbounded, -5, 1e12, false},
  };
  for (const Case& c : cases) {
    const SweepEnds ends = sweepEnds(c.start, c.stop, c.startChanged, c.reach, c.log);
    EXPECT_DOUBLE_EQ(ends.start, c.wantStart) << c.start << " " << c.stop;
    EXPECT_DOUBLE_EQ(ends.stop, c.wantStop) << c.start << " " << c.stop;
    EXPECT_EQ(ends.reordered, c.reordered) << c.start << " " << c.stop;
  }
  // A NaN start passes through unchanged and does not keep the stop from being limited, here from
  // 1e12 to the clock.
  const SweepEnds nan = sweepEnds(std::nan(""), 1e12, true, oscillator, false);
  EXPECT_TRUE(std::isnan(nan.start));
  EXPECT_EQ(nan.stop, clock);
}

// Drains a freshly reset scan until next returns false, keeping the indices in the order they were
// handed out. The loop relies on the scan ending by itself.
std::vector<std::uint64_t> binaryOrder(std::uint64_t n) {
  BinaryScan scan;
  scan.reset(n);
  std::vector<std::uint64_t> order;
  std::uint64_t index = 0;
  while (scan.next(index)) order.push_back(index);
  return order;
}

TEST(SweepScan, BinaryScanRefinesACoarseCurveAndVisitsEveryPointOnce) {
  // The mask is the smallest run of one bits strictly above the count: 100 gives 127, but 127
  // itself already needs 255.
  EXPECT_EQ(binaryStartMask(100), 127u);
  EXPECT_EQ(binaryStartMask(127), 255u);
  EXPECT_EQ(binaryStartMask(2), 3u);
  EXPECT_EQ(binaryOrder(2), (std::vector<std::uint64_t>{1, 0}));
  const auto order = binaryOrder(100);
  ASSERT_EQ(order.size(), 100u);
  // Half the mask 127 is 63, the first index. Each further pass halves the spacing and starts
  // lower: 31 and 95, then 15, 47 and 79, then 7 to 87 in steps of 16. Indices beyond the count,
  // such as 111 and 103, are skipped.
  const std::vector<std::uint64_t> head = {63, 31, 95, 15, 47, 79, 7, 23, 39, 55, 71, 87};
  EXPECT_EQ(std::vector<std::uint64_t>(order.begin(), order.begin() + head.size()), head);
  // The last pass takes the even indices in ascending order.
  for (std::size_t k = 0; k < 50; ++k) EXPECT_EQ(order[50 + k], 2 * k);
  // The size check alone would pass if one index came twice and another were missing, so the
  // visits are counted per index.
  std::vector<int> seen(100, 0);
  for (auto i : order) ++seen[i];
  for (int s : seen) EXPECT_EQ(s, 1);
  EXPECT_TRUE(binaryOrder(0).empty());
}

TEST(SweepScan, BidirectionalAppendsTheDescendingRunAndReverseReverses) {
  // Code 2 appends the mirrored run and code 3 reverses; 0 and 7 must leave the grid in its order.
  for (std::uint64_t code : {0u, 2u, 3u, 7u}) {
    std::vector<double> grid = {1, 2, 3};
    Plan plan;
    // Every per-point vector has the grid's length, and its entries must move with their grid
    // point, or a point would be measured with another point's bandwidth or settling time.
    plan.bandwidths = {10, 20, 30};
    plan.timeConstants = plan.settlingTimes = plan.averagingUnits = {1, 2, 3};
    plan.sincFlags = {0, 1, 0};
    plan.totalTime = 5;
    applyScanOrder(code, grid, plan);
    SCOPED_TRACE(code);
    if (code == 2) {
      // The turning point 3 appears twice, giving six points rather than five, so the run back has
      // as many points as the run out.
      EXPECT_EQ(grid, (std::vector<double>{1, 2, 3, 3, 2, 1}));
      EXPECT_EQ(plan.bandwidths, (std::vector<double>{10, 20, 30, 30, 20, 10}));
      EXPECT_EQ(plan.sincFlags, (std::vector<std::uint8_t>{0, 1, 0, 0, 1, 0}));
      // Each point is now visited twice, so the estimate doubles from 5 to 10. A plain reversal
      // visits the same points once and keeps it.
      EXPECT_EQ(plan.totalTime, 10);
    } else if (code == 3) {
      EXPECT_EQ(grid, (std::vector<double>{3, 2, 1}));
      EXPECT_EQ(plan.settlingTimes, (std::vector<double>{3, 2, 1}));
      EXPECT_EQ(plan.totalTime, 5);
    } else {
      EXPECT_EQ(grid, (std::vector<double>{1, 2, 3}));
    }
  }
}

TEST(SweepPlan, AutoBandwidthTakesTheSmallerOfSuppressionAndHalfStepAndTheSincBelow50Hz) {
  PlanInput in;
  in.grid = {10, 30, 1000, 3000};
  in.fastMode = true;
  in.bandwidthControl = BANDWIDTH_AUTO;
  in.order = 4;
  in.sincFilter = true;
  in.maxBandwidth = 1e6;
  // A suppression of 40 dB is a power ratio of 10^4. Four equal stages share it as 10 each, which
  // puts the corner at 1 / sqrt(10 - 1), a third of the frequency.
  in.omegaFactor = omegaFactor(40, 4);
  in.anySubscribed = true;
  // This is a count of time constants, the number an order 4 filter needs to settle within 1 %.
  // Multiplied by a point's time constant it gives that point's settling time.
  in.settlingFactor = DemodulatorFilter(4).inaccuracy2tc(0.01);
  in.averagingTc = 5;
  const Plan plan = planPoints(in);
  const DemodulatorFilter filter(4);
  // Below 50 Hz: bandwidth f with the sinc filter, which adds 1/f to the
  // averaging and 2/f to the settling.
  for (int i : {0, 1}) {
    const double f = in.grid[i];
    EXPECT_EQ(plan.bandwidths[i], f);
    EXPECT_EQ(plan.sincFlags[i], 1);
    // An averaging unit is never shorter than one period of the signal here. At 10 Hz the period
    // of 0.1 s outweighs the filter's time constant of about 0.008 s.
    EXPECT_DOUBLE_EQ(plan.averagingUnits[i], std::max(1 / f, filter.nebw2tc(f)));
    EXPECT_DOUBLE_EQ(plan.settlingTimes[i], in.settlingFactor * filter.nebw2tc(f) + 2 / f);
  }
  // 40 dB at order 4: a corner of f / sqrt(10 - 1).
  EXPECT_NEAR(in.omegaFactor, 1 / 3.0, 1e-12);
  // The corner at a third of 3000 is first turned into the 3 dB bandwidth of the whole filter and
  // then into its noise bandwidth, the unit the plan uses. The competing limit is half the
  // distance to the previous point, 1000 Hz.
  const double omegaBw3000 = filter.bw3dB2nebw(filter.factor3dB() * in.omegaFactor * 3000);
  EXPECT_DOUBLE_EQ(plan.bandwidths[3], std::min(omegaBw3000, (3000.0 - 1000.0) / 2));
  EXPECT_EQ(plan.sincFlags[3], 0);
  double total = 0;
  // The 5 repeats averagingTc: a point costs that many averaging units plus its settling time.
  for (std::size_t i = 0; i < in.grid.size(); ++i) total += 5 * plan.averagingUnits[i] + plan.settlingTimes[i];
  EXPECT_DOUBLE_EQ(plan.totalTime, total);

  // The order's cap and the minimum settling time.
  in.maxBandwidth = 5;
  in.settlingTime = 100;
  const Plan capped = planPoints(in);
  for (std::size_t i = 0; i < in.grid.size(); ++i) {
    // At 10 Hz the automatic choice was 10, so the cap of 5 takes effect there even with the sinc
    // filter on.
    EXPECT_LE(capped.bandwidths[i], 5);
    EXPECT_GE(capped.settlingTimes[i], 100);
  }
  // Without suppression the formula would divide by sqrt(1 - 1). The large fixed factor leaves the
  // bandwidth to the other limits.
  EXPECT_EQ(omegaFactor(0, 4), 1e9);
}

// Lays an event header and its samples one after the other in storage and returns a pointer into
// it. A second call with the same storage overwrites or moves the first event, so each event must
// be processed before the next is built.
VQEvent* demodEvent(std::vector<unsigned char>& storage, const std::vector<VQDemodSample>& samples) {
  storage.assign(sizeof(VQEvent) + samples.size() * sizeof(VQDemodSample), 0);
  auto* event = reinterpret_cast<VQEvent*>(storage.data());
  event->valueType = VQ_VALUE_TYPE_DEMOD_SAMPLE;
  event->count = static_cast<std::uint32_t>(samples.size());
  // The value pointer must be set before the copy, since the copy writes through the same pointer
  // under its sample type.
  event->value.untyped = storage.data() + sizeof(VQEvent);
  std::copy(samples.begin(), samples.end(), event->value.demodSample);
  return event;
}

VQDemodSample sample(std::uint64_t ts, double x, double y) {
  VQDemodSample s{};
  s.timeStamp = ts;
  s.x = x;
  s.y = y;
  s.frequency = 1000;
  return s;
}

TEST(SweepStatistics, WelfordFiguresAndNaNWithoutEnoughValues) {
  struct Case {
    std::vector<double> values;
    // The deviation divides by n - 1: for 1 to 4 the squared deviations sum to 5, giving sqrt(5 /
    // 3), and a single value has none. Power is the mean square, 30 / 4 = 7.5. The values near 1e9
    // have squares near 1e18, where doubles lie 128 apart, so a deviation taken from a plain sum
    // of squares would lose the spread of 1.
    double mean, stddev, power;
  } const cases[] = {
      {{1, 2, 3, 4}, 2.5, std::sqrt(5.0 / 3.0), 7.5},
      {{-2}, -2, kNaN, 4},
      {{}, kNaN, kNaN, kNaN},
      {{1e9 + 1, 1e9 + 2, 1e9 + 3}, 1e9 + 2, 1, (3e18 + 12e9 + 14) / 3},
  };
  // NaN compares unequal even to itself, so an expected NaN is tested separately. The second
  // argument is the expected value and sets the scale of the tolerance.
  auto same = [](double a, double b) {
    return std::isnan(b) ? std::isnan(a) : std::fabs(a - b) <= 1e-9 * std::fabs(b);
  };
  for (const Case& c : cases) {
    Statistics s;
    for (double v : c.values) s.add(v);
    EXPECT_TRUE(same(s.average(), c.mean)) << s.average();
    EXPECT_TRUE(same(s.stddev(), c.stddev)) << s.stddev();
    EXPECT_TRUE(same(s.power(), c.power)) << s.power();
  }
}

// The elements must exist before a point is assigned, because assigning to an unknown name throws.
vqAnyCluster demodRecord(std::size_t points) {
  vqAnyCluster record;
  for (const auto& name : resultElementNames(VQ_VALUE_TYPE_DEMOD_SAMPLE)) record.addElement(name, points);
  return record;
}

TEST(SweepStatistics, DemodulatorSamplesCountOnlyAfterTheStartAndUpToTheLimit) {
  std::vector<unsigned char> storage;
  EventStatistics<vqDemodSample> stats(0, false);
  const VQEvent* early = demodEvent(storage, {sample(5, 1, 0), sample(10, 1, 0)});
  // The second sample carries exactly the start time 10 and is still refused, so the comparison is
  // strict.
  stats.process(*early, 10, 100);
  EXPECT_EQ(stats.count(), 0u);
  EXPECT_EQ(stats.lastSampleTimestamp, 0u) << "nothing accepted, nothing changed";

  const VQEvent* five = demodEvent(
      storage, {sample(11, 3, 4), sample(12, 3, 4), sample(13, 3, 4), sample(14, 9, 9), sample(15, 9, 9)});
  // The limit counts accepted samples, so 14 and 15 are left out. Their values of 9 would shift
  // the means, and the last timestamp stays at 13.
  stats.process(*five, 10, 3);
  EXPECT_EQ(stats.count(), 3u);
  EXPECT_EQ(stats.lastSampleTimestamp, 13u);
  vqAnyCluster record = demodRecord(2);
  stats.assign(record, 1);
  EXPECT_EQ(record.elements["r"][1], 5);
  EXPECT_EQ(record.elements["x"][1], 3);
  EXPECT_EQ(record.elements["xpwr"][1], 9);
  EXPECT_EQ(record.elements["xstddev"][1], 0);
  EXPECT_EQ(record.elements["frequency"][1], 1000);
  EXPECT_TRUE(std::isnan(record.elements["x"][0]));
  EXPECT_EQ(record.timeStamp, 13u);

  // A limit of 0 accepts nothing: every figure of the point is NaN.
  stats.resetPoint();
  stats.process(*five, 0, 0);
  vqAnyCluster empty = demodRecord(1);
  stats.assign(empty, 0);
  for (const char* name : {"x", "ystddev", "rpwr", "phase", "auxin1"})
    EXPECT_TRUE(std::isnan(empty.elements[name][0])) << name;
}

TEST(SweepStatistics, PhaseJumpsAreUnwrappedWithinAPointAndAcrossPoints) {
  std::vector<unsigned char> storage;
  for (bool unwrap : {true, false}) {
    EventStatistics<vqDemodSample> stats(0, unwrap);
    const VQEvent* event = demodEvent(storage, {sample(1, std::cos(3.0), std::sin(3.0))});
    stats.process(*event, 0, 100);
    const VQEvent* next = demodEvent(storage, {sample(2, std::cos(-3.0), std::sin(-3.0))});
    // Clears only the phase figures, so the mean below is that of the second sample alone. The
    // previous phase survives, and unwrapping still has something to compare with.
    stats.statistics[4].reset();
    stats.process(*next, 0, 100);
    // From 3.0 to -3.0 is a jump of -6, more than half a turn, so a full turn is added and the
    // phase becomes about 3.283.
    EXPECT_NEAR(stats.statistics[4].mean, unwrap ? -3.0 + 2 * M_PI : -3.0, 1e-12) << unwrap;
  }
  vqAnyCluster record;
  record.addElement("phase", 4);
  // The NaN stays in place without breaking the chain: -2.9 is still raised by the turn found
  // before the gap.
  record.elements["phase"] = {3.0, -3.0, kNaN, -2.9};
  record.phaseUnwrap("phase");
  EXPECT_DOUBLE_EQ(record.elements["phase"][0], 3.0);
  EXPECT_NEAR(record.elements["phase"][1], -3.0 + 2 * M_PI, 1e-12);
  EXPECT_TRUE(std::isnan(record.elements["phase"][2]));
  EXPECT_NEAR(record.elements["phase"][3], -2.9 + 2 * M_PI, 1e-12);
  EXPECT_THROW(record.phaseUnwrap("Phase"), VQException);
}

TEST(SweepStatistics, BareDoublesCountOnlyWhenTheirLentTimeIsAfterTheStart) {
  std::vector<unsigned char> storage(sizeof(VQEvent) + 3 * sizeof(double));
  auto* event = reinterpret_cast<VQEvent*>(storage.data());
  event->valueType = VQ_VALUE_TYPE_DOUBLE_DATA;
  event->count = 3;
  event->value.untyped = storage.data() + sizeof(VQEvent);
  const double values[] = {1, 2, 3};
  std::copy(values, values + 3, event->value.doubleData);
  auto stats = makeEventStatistics(VQ_VALUE_TYPE_DOUBLE_DATA, "/dev0/x", false);
  stats->process(*event, 100, 10);
  EXPECT_EQ(stats->count(), 0u);
  // These doubles carry no time of their own, so the caller lends one by setting this field before
  // process. At 101 it lies after the start of 100, and all three values count.
  stats->lastSampleTimestamp = 101;
  stats->process(*event, 100, 10);
  EXPECT_EQ(stats->count(), 3u);
  vqAnyCluster record;
  for (const auto& name : resultElementNames(VQ_VALUE_TYPE_DOUBLE_DATA)) record.addElement(name, 1);
  stats->assign(record, 0);
  EXPECT_EQ(record.elements["value"][0], 2);
  EXPECT_EQ(record.elements["stddev"][0], 1);
  EXPECT_EQ(record.timeStamp, 101u);
}

TEST(SweepStatistics, KindsAndTheirElements) {
  struct Case {
    std::uint32_t type;
    // Kinds that do not measure yield only two result elements, against five for plain numbers and
    // 28 for demodulator samples.
    bool measures, timestamped;
    std::size_t elements;
  } const cases[] = {
      {VQ_VALUE_TYPE_DOUBLE_DATA, true, false, 5},    {VQ_VALUE_TYPE_DOUBLE_DATA_TS, true, true, 5},
      {VQ_VALUE_TYPE_INTEGER_DATA_TS, true, true, 5}, {VQ_VALUE_TYPE_DEMOD_SAMPLE, true, true, 28},
      {VQ_VALUE_TYPE_AUXIN_SAMPLE, false, true, 2},   {VQ_VALUE_TYPE_DIO_SAMPLE, false, true, 2},
      {VQ_VALUE_TYPE_SCOPE_WAVE_V1, false, false, 2}, {VQ_VALUE_TYPE_SCOPE_WAVE_EXT, false, true, 2},
      {VQ_VALUE_TYPE_BYTE_ARRAY, false, false, 2},    {VQ_VALUE_TYPE_PWA_WAVE, false, true, 2},
      {VQ_VALUE_TYPE_TREE_CHANGE_TS, false, true, 2}, {VQ_VALUE_TYPE_ASYNC_REPLY, false, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    auto stats = makeEventStatistics(c.type, "/dev2/demods/3/sample", true);
    EXPECT_EQ(stats->measures(), c.measures);
    EXPECT_EQ(stats->timestamped, c.timestamped);
    EXPECT_EQ(resultElementNames(c.type).size(), c.elements);
    // The path names demodulator 3 for every kind, but only demodulator samples take the index
    // from it.
    EXPECT_EQ(stats->demodIndex, c.type == VQ_VALUE_TYPE_DEMOD_SAMPLE ? 3u : 0u);
  }
  EXPECT_THROW(makeEventStatistics(9, "/dev0/x", false), VQException);
  // A path that ends before the index gives 1, while an index that is not a number throws.
  EXPECT_EQ(demodIndexOfPath("/dev2/demods"), 1u);
  EXPECT_THROW(demodIndexOfPath("/dev2/demods/x/sample"), VQException);
}

TEST(AnyCluster, ElementsAreAddedOnceAndAssignedInPlace) {
  vqAnyCluster record;
  EXPECT_EQ(record.timeStamp, 0u);
  // Two failures are kept apart: an unknown element name throws VQException, and an index beyond
  // an existing element throws std::out_of_range.
  EXPECT_THROW(record.assign("grid", 1, 0), VQException);
  record.addElement("grid", 5);
  record.assign("grid", 1.5, 4);
  EXPECT_EQ(record.elements["grid"][4], 1.5);
  EXPECT_TRUE(std::isnan(record.elements["grid"][0]));
  EXPECT_THROW(record.assign("grid", 1, 5), std::out_of_range);
  record.addElement("grid", 2);
  EXPECT_EQ(record.elements["grid"].size(), 5u) << "an existing element stays";
  EXPECT_EQ(record.elements["grid"][4], 1.5);
  // Names are case-sensitive, so this is a second element. With length 0 it exists but has no
  // valid index, hence the range error rather than the unknown-name one.
  record.addElement("Grid", 0);
  EXPECT_THROW(record.assign("Grid", 1, 0), std::out_of_range);
  vqAnyCluster copy = record;
  copy.assign("grid", 7, 0);
  EXPECT_TRUE(std::isnan(record.elements["grid"][0])) << "copies are deep";
}

}  // namespace
}  // namespace impl
}  // namespace norvex
