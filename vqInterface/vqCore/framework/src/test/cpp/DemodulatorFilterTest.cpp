// Demodulator filter conversions: the known figures, both directions of every
// conversion, the settling table against the step response of the cascade,
// and refused orders.
#include "DemodulatorFilter.hpp"
#include "VQAPIException.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace norvex {
namespace {

// Order 1 at 1 ms gives 1/(2 pi 0.001) = 159.15 Hz, and order 4 scales that by 0.435 to 69.23 Hz.
// Time constants of 0 and -1 both count as 1e-15 s. Settling times are limited at both ends: an
// inaccuracy of 1 or 5 gives the shortest time, while 1e-20, 0, a negative number and NaN give the
// longest.
TEST(DemodulatorFilterFigures, MatchTheKnownValues) {
  struct Case {
    const char* what;
    double got;
    double expected;
  } const cases[] = {
      {"tc2bw3dB order 1", DemodulatorFilter(1).tc2bw3dB(1e-3), 159.15494309189532},
      {"tc2bw3dB order 4", DemodulatorFilter(4).tc2bw3dB(1e-3), 69.22912834498857},
      {"tc2nebw order 4", DemodulatorFilter(4).tc2nebw(1e-3), 78.12499999999997},
      {"tc2bw3dB of 0", DemodulatorFilter(1).tc2bw3dB(0), 159154943091895.34},
      {"tc2bw3dB of -1", DemodulatorFilter(1).tc2bw3dB(-1), 159154943091895.34},
      {"bw3dB2nebw order 1", DemodulatorFilter(1).bw3dB2nebw(1), 1.570796326794897},
      {"bw3dB2nebw order 4", DemodulatorFilter(4).bw3dB2nebw(1), 1.1284989695476264},
      {"inaccuracy2tc 1e-3 order 1", DemodulatorFilter(1).inaccuracy2tc(1e-3), 6.907755278982137},
      {"inaccuracy2tc 1e-3 order 2", DemodulatorFilter(2).inaccuracy2tc(1e-3), 9.21040550531414},
      {"inaccuracy2tc 1e-3 order 4", DemodulatorFilter(4).inaccuracy2tc(1e-3), 13.00407451671118},
      {"inaccuracy2tc 1e-3 order 8", DemodulatorFilter(8).inaccuracy2tc(1e-3), 19.5279063998045},
      {"inaccuracy2tc 1e-2 order 8", DemodulatorFilter(8).inaccuracy2tc(1e-2), 15.918604266536333},
      {"inaccuracy2tc 0.5 order 4", DemodulatorFilter(4).inaccuracy2tc(0.5), 3.633964402510272},
      {"inaccuracy2tc 1 order 2", DemodulatorFilter(2).inaccuracy2tc(1), 1.358},
      {"inaccuracy2tc 5 order 2", DemodulatorFilter(2).inaccuracy2tc(5), 1.358},
      {"inaccuracy2tc 1e-20 order 8", DemodulatorFilter(8).inaccuracy2tc(1e-20), 48.85},
      {"inaccuracy2tc 0 order 8", DemodulatorFilter(8).inaccuracy2tc(0), 48.85},
      {"inaccuracy2tc -1 order 8", DemodulatorFilter(8).inaccuracy2tc(-1), 48.85},
      {"inaccuracy2tc NaN order 8", DemodulatorFilter(8).inaccuracy2tc(std::nan("")), 48.85},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(c.got, c.expected, std::fabs(c.expected) * 1e-14) << c.what;
  }
  // NaN needs a check of its own, since EXPECT_NEAR fails on it; unlike 0 or -1 it is passed
  // through.
  EXPECT_TRUE(std::isnan(DemodulatorFilter(3).tc2bw3dB(std::nan(""))));
}

TEST(DemodulatorFilterFigures, EveryConversionReturnsItsStartForEveryOrder) {
  for (std::uint64_t order = 1; order <= 8; ++order) {
    const DemodulatorFilter filter(order);
    // The values lie far above the 1e-15 s floor, below which a time constant would not come back.
    for (double x : {1e-6, 1e-3, 0.1, 7.0, 1e4}) {
      EXPECT_NEAR(filter.bw3dB2tc(filter.tc2bw3dB(x)), x, x * 1e-14) << order;
      EXPECT_NEAR(filter.nebw2tc(filter.tc2nebw(x)), x, x * 1e-14) << order;
      // NEBW reached directly and by way of the 3 dB bandwidth must agree.
      EXPECT_NEAR(filter.tc2nebw(x), filter.bw3dB2nebw(filter.tc2bw3dB(x)), filter.tc2nebw(x) * 1e-14) << order;
    }
    EXPECT_NEAR(filter.factor3dB(), std::sqrt(std::pow(2.0, 1.0 / double(order)) - 1), 1e-15);
  }
}

// The settling time x of an n-stage cascade at level L solves
// e^-x * sum_{k<n} x^k/k! = e^-L; the table may differ from it by rounding.
double settlingRoot(int order, double level) {
  // Each term comes from the one before, x^k/k! = x^(k-1)/(k-1)! * x/k, which avoids factorials.
  // For order 1 the loop does not run and e^-x remains.
  auto remaining = [order](double x) {
    double term = 1, sum = 1;
    for (int k = 1; k < order; ++k) {
      term *= x / k;
      sum += term;
    }
    return std::exp(-x) * sum;
  };
  // The remaining error falls steadily from 1 at x = 0, so halving the interval finds the single
  // root. The upper bound must exceed the largest root wanted, about 48.85 for order 8 at level
  // 30.
  double low = 0, high = 200;
  // Far more halvings than a double can resolve; the later ones no longer change the result.
  for (int i = 0; i < 200; ++i) {
    const double mid = (low + high) / 2;
    (remaining(mid) > std::exp(-level) ? low : high) = mid;
  }
  return low;
}

TEST(DemodulatorFilterFigures, SettlingTableFollowsTheStepResponseOfTheCascade) {
  // The outer levels are the ends of the table: order 2 at 0.5 gives the 1.358, and order 8 at 30
  // the 48.85, that out-of-range inputs are limited to.
  const double levels[] = {0.5, 1, 2, 4, 8, 16, 20, 30};
  for (int order = 1; order <= 8; ++order) {
    const DemodulatorFilter filter(static_cast<std::uint64_t>(order));
    for (double level : levels) {
      // A level is the negative natural logarithm of the inaccuracy, so level 0.5 asks for a
      // remaining error of about 0.607.
      const double table = filter.inaccuracy2tc(std::exp(-level));
      EXPECT_NEAR(table, settlingRoot(order, level), settlingRoot(order, level) * 0.01)
          << "order " << order << " level " << level;
    }
  }
}

TEST(DemodulatorFilterFigures, RefusesOrdersOutsideOneToEight) {
  // 0 and 9 are the nearest refused neighbours of the range; the maximum is what -1 turns into
  // when converted to unsigned.
  for (std::uint64_t order : {std::uint64_t(0), std::uint64_t(9), std::numeric_limits<std::uint64_t>::max()}) {
    try {
      DemodulatorFilter filter(order);
      ADD_FAILURE() << order;
    } catch (const VQAPIException& e) {
      EXPECT_EQ(std::string(e.what()), "Illegal order for demodulator.");
      EXPECT_EQ(e.errorClass(), 0x8000u);
    }
  }
}

}  // namespace
}  // namespace norvex
