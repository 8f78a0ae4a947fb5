// The PLL loop model's elements and the toolkit's edge cases. Responses of
// a table of models are compared with scipy.signal.freqz by the oracle.

#include "DemodulatorFilter.hpp"
#include "PllModel.hpp"
#include "VQException.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace norvex::impl;
using complex = std::complex<double>;
using Vec = std::vector<double>;

constexpr double kPi = 3.14159265358979323846;

TEST(DemodulatorFilter, FactorsAndRefusedOrders) {
  const double factors[] = {1.0,
                            0.643594252905583,
                            0.509824528533959,
                            0.434979442046082,
                            0.385614256734674,
                            0.349945779099238,
                            0.322629065141088,
                            0.300845030979835};
  for (std::uint64_t order = 1; order <= 8; ++order) {
    const norvex::DemodulatorFilter filter(order);
    EXPECT_NEAR(filter.factor3dB(), factors[order - 1], 1e-14);
    EXPECT_NEAR(filter.tc2bw3dB(filter.bw3dB2tc(1234.5)), 1234.5, 1e-9);
  }
  for (std::uint64_t order : {0u, 9u}) {
    try {
      norvex::DemodulatorFilter filter(order);
      ADD_FAILURE() << order;
    } catch (const norvex::VQException& e) {
      EXPECT_EQ(std::string(e.what()), "Illegal order for demodulator.");
    }
  }
}

TEST(PllModel, ElementsAtBaseRate) {
  const PllModel model(1, 0, 0, 1, 1000, 0);
  const double t = 1 / 14062500.0;
  EXPECT_EQ(model.rate_i, 14062500);
  EXPECT_EQ(model.controller_i.num(), (Vec{1}));
  EXPECT_EQ(model.delay_i.num().size(), 28u) << "27 samples";
  EXPECT_EQ(model.delay_i.num().back(), 1);
  EXPECT_EQ(model.nco_i.num(), (Vec{2 * t, 0}));

  // Open loop 2T z^-27 (1 - a) / ((1 - z^-1)(1 - a z^-1)).
  const double tc = norvex::DemodulatorFilter(1).bw3dB2tc(1000);
  const double a = std::exp(-1 / (14062500 * tc));
  for (double f : {10.0, 1e3, 1e5}) {
    const complex zi = std::exp(complex(0, -2 * kPi * f * t));
    const complex expected = 2 * t * std::pow(zi, 27) * (1 - a) / ((1.0 - zi) * (1.0 - a * zi));
    const complex got = freqz(model.openLoop_i, f);
    // The expanded denominator loses digits near z = 1.
    EXPECT_LT(std::abs(got - expected), 1e-6 * std::abs(expected)) << f;
  }
}

TEST(PllModel, RateDelayAndControllerScaling) {
  const struct {
    std::uint64_t exponent;
    std::size_t delay;
  } cases[] = {{0, 27}, {1, 15}, {2, 9}, {3, 6}, {4, 4}, {5, 3}, {6, 3}, {7, 3}};
  for (const auto& c : cases) {
    const PllModel model(1, 1, 1, 2, 500, c.exponent);
    EXPECT_EQ(model.delay_i.num().size(), c.delay + 1) << c.exponent;
    EXPECT_EQ(model.rate_i, 14062500 / std::ldexp(1.0, static_cast<int>(c.exponent)));
  }
  // ki = 1 at e = 3 contributes 8 / (1 - z^-1).
  EXPECT_EQ(PllModel(0, 1, 0, 1, 500, 3).controller_i.num(), (Vec{8, -0.0}));
  EXPECT_EQ(PllModel(2, 0, 4, 1, 500, 2).controller_i.num(), (Vec{3, -1}));
  EXPECT_EQ(PllModel(2, 1, 4, 1, 500, 1).controller_i.num(), (Vec{6, -6, 2}));
  EXPECT_THROW(PllModel(1, 0, 0, 9, 500, 0), norvex::VQException);
}

TEST(PllToolkit, CoefficientListsAndGrids) {
  EXPECT_EQ(conv({1, 2}, {1, 3}), (Vec{1, 5, 6}));
  Vec c = {0, 0, 3, 0};
  EXPECT_EQ(polyTrim(c), 2);
  EXPECT_EQ(c, (Vec{3}));
  c = {0, 0, 3, 0};
  EXPECT_EQ(ipolyTrim(c), 2);
  EXPECT_EQ(c, (Vec{3}));
  c = {0, 0};
  EXPECT_EQ(polyTrim(c), -1);
  EXPECT_TRUE(c.empty());
  EXPECT_TRUE(linspace(0, 1, 0).empty());
  EXPECT_EQ(logspace(2, 3, 1), (Vec{100}));
  EXPECT_EQ(linspace(1, 2, 3), (Vec{1, 1.5, 2}));
}

TEST(PllToolkit, RationalValuesInsideOnAndOutsideTheCircle) {
  for (double r : {0.5, 1.0, 2.0}) {
    const complex z = std::polar(r, 0.7);
    EXPECT_LT(std::abs(evaluate_rational({0, 1}, {1}, z) - 1.0 / z), 1e-15) << r;
    const complex expected = 1.0 / (1.0 - 0.5 / z);
    EXPECT_LT(std::abs(evaluate_rational({1}, {1, -0.5}, z) - expected), 1e-15) << r;
    EXPECT_LT(std::abs(evaluate_rational({1, 0, 0}, {1, -0.5, 0}, z) - expected), 1e-15) << r;
  }
  EXPECT_EQ(evaluate_rational({0, 0}, {1}, {0.5, 0}), complex(0, 0));
}

TEST(PllToolkit, ChainsClosedLoopsAndPreconditions) {
  const PllModel model(1, 0, 0, 3, 2000, 2);
  const TransferFunctionChain chain = {{model.demodSection_i, 3}};
  Vec g, q;
  freqzChain(chain, Vec{100, 5000}, g, q);
  for (std::size_t i = 0; i < 2; ++i) {
    const complex h = freqz(model.demodSection_i, i == 0 ? 100.0 : 5000.0);
    EXPECT_NEAR(g[i], std::pow(std::abs(h), 3), 1e-15);
    EXPECT_NEAR(q[i], 3 * std::arg(h), 1e-15);
  }

  double gain = 1, phase = 0;
  closedLoop(gain, phase);
  EXPECT_DOUBLE_EQ(gain, 0.5);
  EXPECT_EQ(phase, 0);

  Vec shortPhase = {0};
  Vec twoGains = {1, 2};
  EXPECT_THROW(closedLoop(twoGains, shortPhase), norvex::VQException);
  const TransferFunction unequal({1, 2}, {1}, 1e-3);
  EXPECT_THROW(freqz(unequal, Vec{1}), norvex::VQException);
  EXPECT_THROW(gainCrossOver(unequal, 0.5), norvex::VQException);
}

TEST(PllToolkit, CrossoverSearchResolutionAndLimits) {
  const double t = 1 / 14062500.0;
  // Never below the level: each pass ends at its upper end.
  const TransferFunction flat({1}, {1}, t);
  EXPECT_NEAR(gainCrossOver(flat, 0.5), 1000001.11111, 1e-6);
  // Already below at the first point.
  const TransferFunction low({0.1}, {1}, t);
  EXPECT_EQ(gainCrossOver(low, 0.5), 1e-4);

  // A first-order low-pass: the -3 dB point to within the search's 1e-4 Hz.
  const double a = 0.999;
  const TransferFunction lowPass({1 - a, 0}, {1, -a}, t);
  const double f = bandwidth(lowPass) / (2 * kPi);
  const double magnitude = std::abs(freqz(lowPass, f));
  const double before = std::abs(freqz(lowPass, f - 1e-4));
  EXPECT_LT(magnitude, 0.7079457843841379);
  EXPECT_GE(before, 0.7079457843841379 * (1 - 1e-9));

  // A scan whose step cannot advance ends at its upper end.
  EXPECT_EQ(gainCrossOver(Vec{1}, Vec{1}, 0.5, 1e17, 2e17, 1, 1e-6), 2e17);
  EXPECT_EQ(gainCrossOver(Vec{1}, Vec{1}, 0.5, 5, 1, 1, 1e-6), 1);
}

TEST(PllToolkit, MarginOfALoopIsOneValue) {
  const PllModel model(500, 0, 0, 2, 20000, 2);
  const TransferFunctionChain open = {
      {model.nco_i, 1}, {model.delay_i, 1}, {model.demodSection_i, 2}, {model.controller_i, 1}};
  const PllMargins margins = allmargin(open);
  ASSERT_EQ(margins.phaseMargins.size(), 1u);
  ASSERT_EQ(margins.frequencies.size(), 1u);
  EXPECT_TRUE(margins.stable);
  EXPECT_GE(margins.phaseMargins[0], -180);
  EXPECT_LT(margins.phaseMargins[0], 180);
  // The open-loop phase at the reported frequency gives the margin.
  double g = 0, q = 0;
  freqzChain(open, margins.frequencies[0], g, q);
  EXPECT_NEAR(std::remainder(margins.phaseMargins[0] - (q * 180 / kPi + 180), 360), 0, 1e-9);
}

}  // namespace
