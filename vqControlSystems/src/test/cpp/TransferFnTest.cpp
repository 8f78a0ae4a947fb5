// Normal form, interconnections and the Padé delay approximant, the latter
// against closed forms.

#include "ExpectMessage.hpp"
#include "TransferFn.hpp"
#include "VQException.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using namespace norvex::control;
using norvex::test::expectThrowsWith;

// The name is always "model", which lets the tests see whether an operation keeps or clears it.
TFProperties named(const std::string& in, const std::string& out, double sampleTime = 0, double delay = 0) {
  TFProperties p;
  p.sampleTime = sampleTime;
  p.delay = delay;
  p.inputName = in;
  p.outputName = out;
  p.name = "model";
  return p;
}

TEST(TransferFn, NormalForm) {
  // A leading position goes only when both polynomials are zero there: the first row loses one of
  // its two numerator zeros because the denominator's next entry is 1. A shorter polynomial is
  // padded in front, which keeps its value. NaN is not zero, so it holds its position.
  const struct {
    vec_t num, den, wantNum, wantDen;
  } cases[] = {
      {{0, 0, 1}, {0, 1, 2}, {0, 1}, {1, 2}}, {{1}, {1, 2, 3}, {0, 0, 1}, {1, 2, 3}}, {{0, 0}, {0, 0}, {}, {}},
      {{1, 0}, {1, 0}, {1, 0}, {1, 0}},  // trailing zeros stay
      {{NAN, 1}, {0, 1}, {NAN, 1}, {0, 1}},
  };
  for (const auto& c : cases) {
    const TransferFn h(c.num, c.den, {});
    ASSERT_EQ(h.num.size(), c.wantNum.size());
    ASSERT_EQ(h.den, c.wantDen);
    for (std::size_t i = 0; i < h.num.size(); ++i) {
      // NaN never equals itself, so a wanted NaN needs the second test.
      EXPECT_TRUE(h.num[i] == c.wantNum[i] || (std::isnan(h.num[i]) && std::isnan(c.wantNum[i])));
    }
  }
}

TEST(TransferFn, PolynomialHelpersAndGrids) {
  EXPECT_TRUE(allOf({}, 0));
  EXPECT_FALSE(allOf({0, NAN}, 0));
  vec_t p = {0, 0, 3, 0};
  // The 3 comes from the four entries before trimming; it is not the degree of the remaining 3x,
  // which is 1.
  EXPECT_EQ(polyTrim(p), 3u);
  EXPECT_EQ(p, (vec_t{3, 0}));
  vec_t a = {1, 2}, b = {3};
  // Pads at the end, unlike the constructor, so the constant 3 becomes 3x. The operands are thus
  // aligned at the first element.
  eqPolySize(a, b);
  EXPECT_EQ(b, (vec_t{3, 0}));
  EXPECT_EQ(conv(vec_t{1, 1}, vec_t{1, -1}), (vec_t{1, 0, -1}));
  EXPECT_TRUE(conv(vec_t{}, vec_t{1}).empty());
  // The same alignment at the first element applies: 2 * {1, 1} - {1, 0} = {1, 2}. Aligned by
  // powers, the sum would be {2, 1}.
  EXPECT_EQ(polyAdd(2, {1, 1}, -1, {1}), (vec_t{1, 2}));

  EXPECT_EQ(linspace(0, 1, 5), (vec_t{0, 0.25, 0.5, 0.75, 1}));
  EXPECT_EQ(logspace(0, 2, 3), (vec_t{1, 10, 100}));
  EXPECT_TRUE(linspace(0, 1, 0).empty());
  EXPECT_EQ(linspace(3, 5, 1), (vec_t{3}));
  // The bounds of logspace are exponents, so the single point is 10^1.
  EXPECT_EQ(logspace(1, 5, 1), (vec_t{10}));
}

TEST(TransferFn, ProductNamesDelaysAndSamplingTimes) {
  const TransferFn a({1}, {1, 1}, named("ain", "aout", 0, 0.1));
  const TransferFn b({2}, {1, 2}, named("bin", "bout", 0, 0.2));
  // The signal passes b first and then a, so the input name comes from b and the output name from
  // a, while the delays add up. The numerators enter as {0, 1} and {0, 2}, and the leading zeros
  // of their product stay because the denominator starts with 1.
  const TransferFn ab = mult(a, b);
  EXPECT_EQ(ab.num, (vec_t{0, 0, 2}));
  EXPECT_EQ(ab.den, (vec_t{1, 3, 2}));
  EXPECT_EQ(ab.properties.inputName, "bin");
  EXPECT_EQ(ab.properties.outputName, "aout");
  EXPECT_EQ(ab.properties.name, "");
  EXPECT_DOUBLE_EQ(ab.properties.delay, 0.3);

  // The names and the delay of 5 passed in here are discarded by the constructor.
  const TransferFnPade factor({-1, 2}, {1, 2}, named("x", "y", 0, 5));
  EXPECT_TRUE(factor.isPade());
  EXPECT_EQ(factor.properties.inputName, "pade");
  EXPECT_EQ(factor.properties.delay, 0);
  // Copying into the base class slices off the override, so a copied factor no longer counts as a
  // Padé factor. A product can recognise it only through a reference or pointer to the original
  // object.
  EXPECT_FALSE(TransferFn(factor).isPade());
  // On either side the factor leaves both names to the other operand.
  for (const TransferFn& product : {mult(a, factor), mult(factor, a)}) {
    EXPECT_EQ(product.properties.inputName, "ain");
    EXPECT_EQ(product.properties.outputName, "aout");
  }

  const TransferFn discrete({1}, {1, -0.5}, named("", "", 1e-3));
  expectThrowsWith([&] { mult(a, discrete); }, "Sampling times must agree.");
  try {
    mult(a, discrete);
  } catch (const norvex::VQException& e) {
    EXPECT_EQ(e.errorClass(), 0x8000u);
  }
  const TransferFn undefined({1}, {1, -0.5}, named("", "", NAN));
  // NaN differs from itself, so even a model multiplied by itself is refused; pow meets the same
  // refusal below.
  expectThrowsWith([&] { mult(undefined, undefined); }, "Sampling times must agree.");
  TransferFn square = undefined;
  expectThrowsWith([&] { square.pow(2); }, "Sampling times must agree.");
}

TEST(TransferFn, FeedbackAndSingularLoops) {
  const TransferFn one({1}, {1}, {});
  const TransferFn closed = feedback(one, one);
  EXPECT_EQ(closed.num, (vec_t{1}));
  EXPECT_EQ(closed.den, (vec_t{2}));
  // Positive feedback makes the denominator 1 - 1 = 0 at every power, which leaves nothing to
  // divide by.
  expectThrowsWith([&] { feedback(one, one, +1); },
                   "Feedback interconnection has infinite gain at all frequencies due to singular algebraic loops.");

  // 1/(s+1) closed through 3: 1/(s+4), names of the forward path.
  const TransferFn plant({1}, {1, 1}, named("u", "y", 0, 0.25));
  // The gain 3 adds to the denominator, s + 1 + 3, and the forward path's delay is carried over
  // unchanged.
  const TransferFn loop = feedback(plant, 3.0);
  EXPECT_EQ(loop.num, (vec_t{0, 1}));
  EXPECT_EQ(loop.den, (vec_t{1, 4}));
  EXPECT_EQ(loop.properties.inputName, "u");
  EXPECT_EQ(loop.properties.delay, 0.25);
}

TEST(TransferFn, PowerInvertAndKernel) {
  TransferFn h({1}, {1, 1}, named("u", "y", 0, 0.1));
  TransferFn zeroth = h;
  // The zeroth power is the constant 1 without delay. It keeps the input and output names but
  // loses the model name.
  zeroth.pow(0);
  EXPECT_EQ(zeroth.num, (vec_t{1}));
  EXPECT_EQ(zeroth.den, (vec_t{1}));
  EXPECT_EQ(zeroth.properties.delay, 0);
  EXPECT_EQ(zeroth.properties.inputName, "u");
  EXPECT_EQ(zeroth.properties.name, "");

  h.pow(3);
  // Three factors of s + 1 multiply out to these coefficients, and the delay grows to 3 * 0.1.
  EXPECT_EQ(h.den, (vec_t{1, 3, 3, 1}));
  EXPECT_DOUBLE_EQ(h.properties.delay, 0.3);
  EXPECT_EQ(h.properties.outputName, "y");

  // H(1/z) of (z + 2)/(z - 0.5) is (1 + 2z)/(1 - 0.5z), both times z.
  const TransferFn inv = invert(TransferFn({1, 2}, {1, -0.5}, named("", "", 1)));
  EXPECT_EQ(inv.num, (vec_t{2, 1, 0}));
  EXPECT_EQ(inv.den, (vec_t{-0.5, 1, 0}));
  EXPECT_TRUE(invert(TransferFn()).num.empty());
}

TEST(Pade, CoefficientsInClosedForm) {
  // The first-order form is (2/T - s) / (2/T + s), and 2 / 0.001 = 2000.
  const auto first = pade(0.001, 1);
  EXPECT_EQ(first.first, (vec_t{-1, 2000}));
  EXPECT_EQ(first.second, (vec_t{1, 2000}));
  const double t = 0.5;
  const auto second = pade(t, 2);
  // The numerator is the denominator with s replaced by -s, so only the odd power changes sign.
  // For T = 0.5 the terms are 12 and 48.
  const vec_t wantNum = {1, -6 / t, 12 / (t * t)};
  const vec_t wantDen = {1, 6 / t, 12 / (t * t)};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(second.first[i], wantNum[i], 1e-12 * std::fabs(wantNum[i]));
    EXPECT_NEAR(second.second[i], wantDen[i], 1e-12 * std::fabs(wantDen[i]));
  }
  // A zero delay at any order and order zero for any delay both give the factor 1/1.
  EXPECT_EQ(pade(0, 5).first, (vec_t{1}));
  EXPECT_EQ(pade(0.3, 0).second, (vec_t{1}));
}

TEST(Pade, ApproximatesTheDelayAndPicksItsOrder) {
  EXPECT_EQ(padeOrder(0), 0u);
  // Even a tiny delay gets order 4; the order then grows with the delay until it stops at 10,
  // which also covers infinity.
  EXPECT_EQ(padeOrder(2e-6), 4u);
  EXPECT_EQ(padeOrder(0.5), 4u);
  EXPECT_EQ(padeOrder(6), 9u);
  EXPECT_EQ(padeOrder(7), 10u);
  EXPECT_EQ(padeOrder(INFINITY), 10u);

  // An all-pass whose phase follows -w T while w T is small against the order.
  const double delay = 0.5;
  const TransferFn model({1}, {1, 1}, named("u", "y", 0, delay));
  const TransferFn approx = pade(model);
  // The delay now lives in the rational factor, so leaving it in the properties would count it
  // twice. The model name survives here, though a plain product clears it.
  EXPECT_EQ(approx.properties.delay, 0);
  EXPECT_EQ(approx.properties.inputName, "u");
  EXPECT_EQ(approx.properties.name, "model");
  EXPECT_EQ(approx.den.size(), 6u) << "first order times a fourth-order factor";
  for (double w : {0.1, 1.0, 4.0}) {
    const complex_t exact = complex_t(1, 0) / complex_t(1, w) * std::exp(complex_t(0, -w * delay));
    const complex_t got = evaluate_rational(approx.num, approx.den, complex_t(0, w));
    // The factor has magnitude 1 on the imaginary axis, so the magnitude agrees closely at each
    // frequency and the error lies in the phase. That error grows with w T, which reaches 4 * 0.5
    // = 2 in the last case, hence its looser limit.
    EXPECT_NEAR(std::abs(got), std::abs(exact), 1e-12) << w;
    EXPECT_LT(std::abs(got - exact), w < 2 ? 1e-8 : 1e-4) << w;
  }

  // Discrete: a delay of 2.7 samples becomes z^-2.
  const TransferFn discrete = pade(TransferFn({0.5}, {1, -0.5}, named("", "", 0.01, 2.7)));
  // The fraction of a sample is dropped. Two trailing zeros multiply the denominator by z^2, and
  // the numerator is padded in front to the same length.
  EXPECT_EQ(discrete.num, (vec_t{0, 0, 0, 0.5}));
  EXPECT_EQ(discrete.den, (vec_t{1, -0.5, 0, 0}));
  EXPECT_EQ(discrete.properties.delay, 0);
}

}  // namespace
