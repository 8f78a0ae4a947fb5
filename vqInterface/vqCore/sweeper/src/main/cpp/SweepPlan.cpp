/*
 * Works out where a sweep measures and how long it stays at each point. The ends are first limited
 * to what the node can reach, then a grid is laid between them, and planPoints gives each grid
 * point its bandwidth, time constant, settling time and averaging unit. applyScanOrder has to come
 * after planPoints, which reads the distance between neighbours from an ascending grid. BinaryScan
 * leaves the arrays alone and hands out indices from coarse to fine; it alone keeps state between
 * calls.
 */
#include "SweepPlan.hpp"

#include "DemodulatorFilter.hpp"

#include <boost/regex.hpp>

#include <algorithm>
#include <cmath>

namespace norvex {
namespace impl {

// The whole path must match, with exactly one digit or a * as oscillator: /dev12/oscs/0/freq does,
// /dev12/oscs/0/freq/x does not.
bool isOscillatorFrequency(const std::string& nodePath) {
  static const boost::regex oscillatorFrequency("/dev[0-9]+/oscs/[0-9\\*]/freq");
  return boost::regex_match(nodePath, oscillatorFrequency);
}

// Other nodes, and a clock base that is zero, negative or not finite, keep the default reach. A
// clock base of 60e6 gives 0 to 60e6 with a smallest positive value of about 2.13e-7.
SweepReach sweepReach(const std::string& nodePath, double clockBase) {
  SweepReach reach;
  if (isOscillatorFrequency(nodePath) && clockBase > 0 && std::isfinite(clockBase)) {
    reach.lowest = 0;
    reach.highest = clockBase;
    reach.smallestPositive = std::ldexp(clockBase, -48);
  }
  return reach;
}

namespace {
// NaN fails both comparisons and comes back unchanged; sweepEnds relies on this when it tests for
// NaN.
double within(double value, double lowest, double highest) {
  if (value < lowest) return lowest;
  if (value > highest) return highest;
  return value;
}
}  // namespace

SweepEnds sweepEnds(double start, double stop, bool startChanged, const SweepReach& reach, bool logarithmic) {
  const bool positive = logarithmic && reach.smallestPositive > 0;
  // A logarithmic sweep cannot start at 0, so its lower limit is the smallest positive value where
  // one is known.
  const double lowest = positive ? std::max(reach.lowest, reach.smallestPositive) : reach.lowest;
  SweepEnds ends{within(start, lowest, reach.highest), within(stop, lowest, reach.highest), false};
  if (ends.start < ends.stop || std::isnan(ends.start) || std::isnan(ends.stop)) return ends;
  ends.reordered = true;
  // The end the client changed stays where it is while the reach leaves
  // room beside it.
  if (startChanged) {
    ends.stop = ends.start + 0.01;
    // With a highest value of 100, a start of 150 is limited to 100, the stop of 100.01 does not
    // fit, and the ends become 99.99 and 100.
    if (ends.stop > reach.highest) ends = {reach.highest - 0.01, reach.highest, true};
  } else {
    ends.start = ends.stop - 0.01;
    if (ends.start < lowest) ends = {lowest, lowest + 0.01, true};
  }
  return ends;
}

// Needs a count of at least 2, as the step divides by count - 1; takeRange keeps the sample count
// there. From 1 to 1000 with 4 logarithmic points the exponents run 0, 1, 2, 3.
std::vector<double> sweepGrid(double start, double stop, std::uint64_t count, bool logarithmic) {
  std::vector<double> grid;
  grid.reserve(count);
  if (logarithmic) {
    // The floors keep log10 away from zero and negative ends, and as they differ, the grid still
    // rises when both apply.
    const double a = std::log10(std::max(start, 1e-15));
    const double b = std::log10(std::max(stop, 1e-12));
    const double step = (b - a) / static_cast<double>(count - 1);
    for (std::uint64_t i = 0; i < count; ++i) grid.push_back(std::pow(10.0, static_cast<double>(i) * step + a));
  } else {
    const double step = (stop - start) / static_cast<double>(count - 1);
    for (std::uint64_t i = 0; i < count; ++i) grid.push_back(static_cast<double>(i) * step + start);
  }
  return grid;
}

// Inverts the attenuation of a cascade of equal first order filters. 40 dB at order 4 gives 1 /
// sqrt(10 - 1), a third. No suppression, or NaN, gives a factor so large that it hardly limits the
// bandwidth. The order must not be 0.
double omegaFactor(double suppressionDb, std::int64_t order) {
  if (!(suppressionDb > 0)) return 1e9;
  return 1 / std::sqrt(std::pow(10.0, suppressionDb / (10.0 * static_cast<double>(order))) - 1);
}

Plan planPoints(const PlanInput& in) {
  const DemodulatorFilter filter(static_cast<std::uint64_t>(in.order));
  Plan plan;
  const std::size_t n = in.grid.size();
  for (std::size_t i = 0; i < n; ++i) {
    const double f = in.grid[i];
    double bw = in.bandwidth;
    bool sinc = in.sincAny;
    if (in.fastMode && in.bandwidthControl != BANDWIDTH_MANUAL) {
      const double omegaBw = filter.bw3dB2nebw(filter.factor3dB() * in.omegaFactor * f);
      if (in.bandwidthControl == BANDWIDTH_AUTO) {
        if (in.sincFilter && f < 50) {
          bw = std::min(50.0, f);
          sinc = true;
        } else {
          // The first point has no predecessor and looks ahead. The grid 100, 110, 130 gives half
          // steps of 5, 5 and 10.
          const double halfStep = n < 2 ? omegaBw
                                        : (i == 0 ? (in.grid[1] - in.grid[0]) / 2 : (in.grid[i] - in.grid[i - 1]) / 2);
          bw = std::min(omegaBw, halfStep);
        }
      } else if (in.bandwidthControl == BANDWIDTH_FIXED) {
        sinc = bw > omegaBw || in.sincAny;
      }
    }
    // The cap holds in all modes and must come before the time constant, which is derived from the
    // bandwidth.
    bw = std::min(in.maxBandwidth, bw);
    const double tc = filter.nebw2tc(bw);
    const double unit = in.anySubscribed ? std::max(sinc ? 1 / f : 0.0, tc) : 0.0;
    double settling = std::max({in.boxcarOnSwept ? 2 * in.sweptPeriods / f : 0.0, in.otherBoxcarTime, in.settlingTime});
    // The longest demand wins. Factor 5, time constant 0.01 and a sinc filter at 100 need 0.05 +
    // 0.02 = 0.07, so a settling time of 0.1 still decides.
    if (in.anySubscribed) settling = std::max(settling, in.settlingFactor * tc + (sinc ? 2 / f : 0.0));
    plan.bandwidths.push_back(bw);
    plan.timeConstants.push_back(tc);
    plan.settlingTimes.push_back(settling);
    plan.sincFlags.push_back(sinc ? 1 : 0);
    plan.averagingUnits.push_back(unit);
    plan.totalTime += in.averagingTc * unit + settling;
  }
  return plan;
}

namespace {
template <typename T>
void mirror(std::vector<T>& v) {
  // The length is fixed first because the vector grows in the loop: 1, 2, 3 becomes 1, 2, 3, 3, 2,
  // 1.
  const std::size_t n = v.size();
  v.reserve(2 * n);
  for (std::size_t k = 0; k < n; ++k) v.push_back(v[n - 1 - k]);
}
}  // namespace

// The grid and the plan's arrays must be reordered together, since one index stands for one point
// in all of them. Other scan values leave the order as it is.
void applyScanOrder(std::uint64_t scan, std::vector<double>& grid, Plan& plan) {
  if (scan == SCAN_BIDIRECTIONAL) {
    mirror(grid);
    mirror(plan.bandwidths);
    mirror(plan.timeConstants);
    mirror(plan.settlingTimes);
    mirror(plan.averagingUnits);
    mirror(plan.sincFlags);
    plan.totalTime *= 2;
  } else if (scan == SCAN_REVERSE) {
    std::reverse(grid.begin(), grid.end());
    std::reverse(plan.bandwidths.begin(), plan.bandwidths.end());
    std::reverse(plan.timeConstants.begin(), plan.timeConstants.end());
    std::reverse(plan.settlingTimes.begin(), plan.settlingTimes.end());
    std::reverse(plan.averagingUnits.begin(), plan.averagingUnits.end());
    std::reverse(plan.sincFlags.begin(), plan.sincFlags.end());
  }
}

// Returns the first all-ones number above count: 5 gives 7, and 7 gives 15. The second test ends
// the loop when no larger number exists.
std::uint64_t binaryStartMask(std::uint64_t count) {
  std::uint64_t mask = 0;
  while (mask <= count && mask != ~std::uint64_t(0)) mask = (mask << 1) | 1;
  return mask;
}

// Each pass visits the open indices whose low bits are all ones, then halves the mask. Five points
// starting at mask 7 come out as 3, 1, 0, 2, 4. When the pass with mask 0 is through, it returns
// false and leaves index untouched.
bool BinaryScan::next(std::uint64_t& index) {
  const std::uint64_t n = visited_i.size();
  for (;;) {
    if (index_i >= n) {
      if (mask_i == 0) return false;
      mask_i >>= 1;
      index_i = 0;
      if (n == 0) return false;
    }
    for (; index_i < n; ++index_i) {
      if ((index_i & mask_i) == mask_i && visited_i[index_i] == 0) {
        visited_i[index_i] = 1;
        index = index_i;
        return true;
      }
    }
  }
}

}  // namespace impl
}  // namespace norvex
