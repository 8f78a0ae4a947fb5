// Point values, DC gain and Bode edge cases, the margins of the reference
// model and the bandwidth against closed forms. The Bode response and the
// margins of a table of models are checked against Octave by the oracle.

#include "TransferFn.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace norvex::control;

constexpr double kPi = 3.14159265358979323846;

TransferFn continuous(const vec_t& num, const vec_t& den, double delay = 0) {
  TFProperties p;
  p.delay = delay;
  return TransferFn(num, den, p);
}

TransferFn discrete(const vec_t& num, const vec_t& den, double sampleTime, double delay = 0) {
  TFProperties p;
  p.sampleTime = sampleTime;
  p.delay = delay;
  return TransferFn(num, den, p);
}

TEST(Response, PointValuesAndDegenerateAnswers) {
  EXPECT_EQ(evaluate_rational({0, 0}, {1, 2}, {3, 1}), complex_t(0, 0));
  EXPECT_EQ(evaluate_rational({1}, {0, 0}, {3, 1}), complex_t(Inf, 0));
  EXPECT_EQ(evaluate_rational({1, 0}, {1}, {2, 0}), complex_t(1, 0)) << "aligned at the first element";
  EXPECT_EQ(evalfr(discrete({1}, {1}, 0.1), {0, 0}), complex_t(Inf, 0));

  const double w = 2, tau = 0.1;
  const complex_t delayed = evalfr(continuous({1}, {1, 1}, tau), {0, w});
  EXPECT_NEAR(std::arg(delayed), -std::atan(w) - w * tau, 1e-15);

  EXPECT_EQ(dcgain(continuous({1}, {1, 0})), Inf);
  EXPECT_EQ(dcgain(continuous({1, 0}, {1, 1})), 0);
  EXPECT_EQ(dcgain(continuous({1, 0}, {1, 0})), 1);
  EXPECT_DOUBLE_EQ(dcgain(discrete({0.5}, {1, -0.5}, 0.01)), 1);
}

TEST(Response, BodeUnitsAndDefaultGrid) {
  const TransferFn h = continuous({1}, {1, 1});
  const Mp radians = bode(h, {1}, false);
  EXPECT_NEAR(radians.magnitude[0], std::sqrt(0.5), 1e-15);
  EXPECT_NEAR(radians.phase[0], -kPi / 4, 1e-15);
  const Mp hertz = bode(h, {1 / (2 * kPi)}, true);
  EXPECT_NEAR(hertz.magnitude[0], radians.magnitude[0], 1e-15);

  EXPECT_TRUE(bode(h, false).magnitude.empty());
  const Mp grid = bode(discrete({0.5}, {1, -0.5}, 0.01), false);
  ASSERT_EQ(grid.magnitude.size(), 512u);
  EXPECT_NEAR(grid.magnitude.back(), 0.5 / 1.5, 1e-12) << "the last point is the Nyquist frequency";

  const auto response = freqz(discrete({1, 0}, {1, 0}, 1), 4, false);
  ASSERT_EQ(response.second.size(), 4u);
  EXPECT_NEAR(response.second[3], 3 * kPi / 4, 1e-15);
  EXPECT_NEAR(response.first[2].imag(), 0, 1e-15) << "z/z is 1 at every angle";
  EXPECT_TRUE(freqz(h, 0, false).first.empty());
}

TEST(Margins, ThirdOrderLagFigures) {
  const Margins m = allmargin(continuous({2}, {1, 3, 3, 1}));
  ASSERT_EQ(m.gainMargin.size(), 1u);
  EXPECT_NEAR(m.gainMargin[0], 4, 1e-12);
  EXPECT_NEAR(m.gmFrequency[0], std::sqrt(3.0), 1e-12);
  ASSERT_EQ(m.phaseMargin.size(), 1u);
  EXPECT_NEAR(m.phaseMargin[0], 67.598, 1e-3);
  EXPECT_NEAR(m.pmFrequency[0], 0.766421, 1e-6);
  EXPECT_TRUE(m.stable);
}

TEST(Margins, NoCrossoverAndInstability) {
  const Margins constant = allmargin(continuous({3}, {1}));
  EXPECT_TRUE(constant.gainMargin.empty() && constant.phaseMargin.empty());
  EXPECT_TRUE(constant.stable);
  const Margins decided = margin(continuous({3}, {1}));
  EXPECT_EQ(decided.gainMargin[0], Inf);
  EXPECT_TRUE(std::isnan(decided.gmFrequency[0]));
  EXPECT_EQ(decided.phaseMargin[0], Inf);
  EXPECT_TRUE(std::isnan(decided.pmFrequency[0]));

  // 20/(s+1)^3 crosses 0 dB beyond -180 degrees.
  const Margins unstable = margin(continuous({20}, {1, 3, 3, 1}));
  EXPECT_FALSE(unstable.stable);
  EXPECT_LT(unstable.phaseMargin[0], 0);
  EXPECT_NEAR(unstable.gainMargin[0], 0.4, 1e-12);
}

TEST(Margins, DelaysAreApproximatedAtTheirOrder) {
  // The gain crossover of 2/(s+1) at sqrt(3) does not move with the delay;
  // the phase there drops by w tau.
  const double tau = 0.5;
  const Margins m = margin(continuous({2}, {1, 1}, tau));
  EXPECT_NEAR(m.pmFrequency[0], std::sqrt(3.0), 1e-9);
  EXPECT_NEAR(m.phaseMargin[0], 180 - 60 - std::sqrt(3.0) * tau * 180 / kPi, 1e-9);
  // The phase crossover of the fourth-order approximant lies near the exact
  // solution of atan(w) + w tau = pi.
  ASSERT_FALSE(std::isnan(m.gmFrequency[0]));
  const double w = m.gmFrequency[0];
  EXPECT_NEAR(std::atan(w) + w * tau, kPi, 1e-3);

  // A discrete delay of 3 samples is exact: z^-3.
  const TransferFn withDelay = discrete({0.2, 0}, {1, -1.5, 0.6}, 0.01, 3);
  const TransferFn explicitDelay = discrete({0.2, 0}, {1, -1.5, 0.6, 0, 0, 0}, 0.01);
  const Margins a = margin(withDelay), b = margin(explicitDelay);
  EXPECT_NEAR(a.gainMargin[0], b.gainMargin[0], 1e-9);
  EXPECT_NEAR(a.phaseMargin[0], b.phaseMargin[0], 1e-9);
  EXPECT_NEAR(a.pmFrequency[0], b.pmFrequency[0], 1e-9);
}

TEST(Bandwidth, ClosedForms) {
  const double lift = std::pow(10.0, 0.3);  // 3 dB as a power ratio
  struct Case {
    TransferFn model;
    double radians;
  };
  const Case cases[] = {
      {continuous({1}, {1, 1}), std::sqrt(lift - 1)},
      {continuous({5}, {2, 1}), std::sqrt(lift - 1) / 2},
      {continuous({1}, {1, 2, 1}), std::sqrt(std::pow(10.0, 0.15) - 1)},
      // (1 - w^2)^2 + (w sqrt 2)^2 = 1 + w^4: the Butterworth edge.
      {continuous({1}, {1, std::sqrt(2.0), 1}), std::pow(lift - 1, 0.25)},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(bandwidth(c.model, false), c.radians, 1e-12 * c.radians);
    EXPECT_NEAR(bandwidth(c.model, true), c.radians / (2 * kPi), 1e-12 * c.radians);
  }
  EXPECT_TRUE(std::isnan(bandwidth(continuous({1}, {1, 0}), false)));
  EXPECT_EQ(bandwidth(continuous({1, 0}, {1, 1}), false), Inf);
  EXPECT_EQ(bandwidth(continuous({1}, {1}), false), Inf) << "a constant never drops";

  // A discrete low-pass with DC gain 1 is 3 dB down at its bandwidth.
  const double a = 0.5, t = 0.01;
  const TransferFn lowPass = discrete({1 - a}, {1, -a}, t);
  const double w = bandwidth(lowPass, false);
  const double magnitude = std::abs(evalfr(lowPass, std::exp(complex_t(0, w * t))));
  EXPECT_NEAR(magnitude, std::pow(10.0, -3.0 / 20), 1e-9);
}

}  // namespace
