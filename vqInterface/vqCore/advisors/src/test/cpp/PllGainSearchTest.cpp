// The PLL gain search: the fitted demodulator bandwidth and rate, the order
// correction, and that the advised loop reaches its target on the model.

#include "LogRecorder.hpp"
#include "PllGainSearch.hpp"
#include "PllModel.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace norvex::impl;

constexpr double kPi = 3.14159265358979323846;

TEST(PllGainSearch, FittedBandwidthAndRate) {
  const struct {
    double target;
    std::uint64_t order;
    double demodBw;
    std::uint64_t exponent;
  } cases[] = {
      {10000, 1, 17367.758484, 2},
      {20, 8, 1.02 * 2.306793 * 20, 7},
      {1e9, 1, 1.02 * (0.005325029 * 65439.58 * 65439.58 - 600.3738 * 65439.58 + 17290350.0), 0},
      {0, 3, 10.2, 7},
      {std::numeric_limits<double>::quiet_NaN(), 1,
       1.02 * (0.005325029 * 65439.58 * 65439.58 - 600.3738 * 65439.58 + 17290350.0), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_NEAR(fittedDemodBw(c.target, c.order), c.demodBw, 1e-6 * c.demodBw);
    EXPECT_EQ(loopRateExponent(fittedDemodBw(c.target, c.order)), c.exponent);
  }
  EXPECT_EQ(loopRateExponent(54931.640625), 0u);
  EXPECT_EQ(loopRateExponent(54931.64), 1u);

  PllGains gains;
  gains.targetBw = 10000;
  gains.order = 1;
  gains.kd = 7;
  advisePllGains(gains);
  EXPECT_NEAR(gains.demodBw, 17367.758484, 1e-6);
  EXPECT_EQ(gains.rateExponent, 2u);
  EXPECT_EQ(gains.rate, 3515625);
  EXPECT_EQ(gains.kd, 0);
}

TEST(PllGainSearch, IllegalOrderIsCorrected) {
  for (std::uint64_t order : {0u, 9u}) {
    norvex::test::LogRecorder log;
    PllGains gains;
    gains.targetBw = 1000;
    gains.order = order;
    advisePllGains(gains);
    EXPECT_EQ(gains.order, 1u);
    EXPECT_NEAR(gains.demodBw, fittedDemodBw(1000, 1), 1e-9);
    EXPECT_EQ(log.count(norvex::logging::warning, "Illegal demodulator order " + std::to_string(order) + "."), 1u);
  }
}

TEST(PllGainSearch, AdvisedLoopReachesItsTarget) {
  const struct {
    double target;
    std::uint64_t order;
  } cases[] = {{100, 4}, {1000, 1}, {1000, 4}, {5000, 8}, {10000, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.target) + " Hz, order " + std::to_string(c.order));
    PllGains gains;
    gains.targetBw = c.target;
    gains.order = c.order;
    advisePllGains(gains);
    ASSERT_GT(gains.kp, 0);
    ASSERT_GT(gains.ki, 0);
    const PllModel model(gains.kp, gains.ki, 0, gains.order, gains.demodBw, gains.rateExponent);
    const TransferFunctionChain open = {
        {model.nco_i, 1}, {model.delay_i, 1}, {model.demodSection_i, gains.order}, {model.controller_i, 1}};
    const double bandwidth = norvex::impl::bandwidth(open) / (2 * kPi);
    EXPECT_NEAR(bandwidth, c.target, 0.05 * c.target);
    const PllMargins margins = allmargin(open);
    EXPECT_GT(margins.phaseMargins[0], 60);
  }
}

TEST(PllGainSearch, NothingToSearchKeepsTheGains) {
  norvex::test::LogRecorder log;
  // A target far above the range: the plant's phase never falls through the
  // threshold on the coarse grid.
  PllGains gains;
  gains.targetBw = 1e9;
  gains.order = 8;
  gains.kp = 3;
  gains.ki = 4;
  advisePllGains(gains);
  EXPECT_EQ(gains.rate, 14062500 / std::ldexp(1.0, static_cast<int>(gains.rateExponent)));
  EXPECT_EQ(gains.kd, 0);
  EXPECT_EQ(gains.kp, 3);
  EXPECT_EQ(gains.ki, 4);
  EXPECT_TRUE(log.startingWith(norvex::logging::debug, "Kp search").empty());
}

}  // namespace
