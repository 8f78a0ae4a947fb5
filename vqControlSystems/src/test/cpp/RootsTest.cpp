// The root finder's order of results and its refusals, and the zeros, poles
// and gain built on it. Accuracy on a wider set of polynomials is checked
// against NumPy by the oracle table.

#include "LogRecorder.hpp"
#include "TransferFn.hpp"
#include "rpoly.hpp"

#include <gtest/gtest.h>

#include <complex>
#include <string>
#include <vector>

namespace {

using namespace norvex::control;
using norvex::logging::error;
using norvex::logging::warning;

// One row of the ordering table. The coefficients run from the highest power down, so the degree
// handed to rpoly is one less than their number, and count is the value it must hand back. The
// zeros are compared slot by slot, so a mere change of order fails the test.
struct RpolyCase {
  const char* name;
  vec_t coefficients;
  int count;
  cvec_t zeros;  // in the order stored
};

const RpolyCase kRpolyCases[] = {
    {"direct quadratic", {1, -3, 2}, 2, {{1, 0}, {2, 0}}},
    {"origin", {1, 0, 0, 0}, 3, {{0, 0}, {0, 0}, {0, 0}}},
    {"constant", {4}, 0, {}},
    {"conjugate pair, positive first", {1, 0, 1}, 2, {{0, 1}, {0, -1}}},
    {"linear", {2, -3}, 1, {{1.5, 0}}},
    {"origin then pair", {1, 0, 4, 0}, 3, {{0, 0}, {0, 2}, {0, -2}}},
};

TEST(Rpoly, StoresZerosInTheirOrder) {
  for (const auto& c : kRpolyCases) {
    SCOPED_TRACE(c.name);
    int degree = static_cast<int>(c.coefficients.size()) - 1;
    // No row expects a zero at 99, so a slot still holding it was not written. Eight slots leave a
    // spare one after the longest row's three zeros, which the check after the loop needs.
    vec_t re(8, 99), im(8, 99);
    rpoly(c.coefficients.data(), &degree, re.data(), im.data());
    ASSERT_EQ(degree, c.count);
    for (std::size_t i = 0; i < c.zeros.size(); ++i) {
      EXPECT_NEAR(re[i], c.zeros[i].real(), 1e-14) << i;
      EXPECT_NEAR(im[i], c.zeros[i].imag(), 1e-14) << i;
    }
    EXPECT_EQ(re[c.zeros.size()], 99) << "an entry beyond the count was written";
  }
}

TEST(Rpoly, FindsDistinctMultipleAndScaledZeros) {
  // The zeros are listed with their multiplicity. In the last two rows a common factor of 1e-200
  // or 1e150 scales the coefficients without moving the zeros.
  const struct {
    vec_t coefficients;
    vec_t real;
  } cases[] = {
      {{1, -15, 85, -225, 274, -120}, {1, 2, 3, 4, 5}},
      {{1, 3, 3, 1}, {-1, -1, -1}},
      {{1, -4, 6, -4, 1}, {1, 1, 1, 1}},
      {{1e-200, -3e-200, 2e-200}, {1, 2}},
      {{1e150, -6e150, 11e150, -6e150}, {1, 2, 3}},
  };
  for (const auto& c : cases) {
    cvec_t found = roots(c.coefficients);
    ASSERT_EQ(found.size(), c.real.size());
    for (double expected : c.real) {
      // Takes the distance to the nearest zero found, so order does not matter here. The limit of
      // 1e-4 is wide because multiple zeros are sensitive: a relative error of 1e-16 in the
      // coefficients can move a fourfold zero by about its fourth root, 1e-4.
      double best = 1e300;
      for (const complex_t& z : found) best = std::min(best, std::abs(z - expected));
      EXPECT_LT(best, 1e-4) << expected;
    }
  }
}

TEST(Rpoly, RefusesWhatItCannotSolve) {
  norvex::test::LogRecorder log;
  // 102 coefficients mean degree 101, one above MAXDEGREE.
  vec_t coefficients(102, 1.0);
  vec_t re(102, 7), im(102, 7);

  int degree = 101;
  rpoly(coefficients.data(), &degree, re.data(), im.data());
  EXPECT_EQ(degree, -1);
  EXPECT_EQ(re[0], 7);
  EXPECT_EQ(log.count(error, "Polynom root finding terminated. The entered Degree is greater than MAXDEGREE."), 1u);
  EXPECT_TRUE(roots(coefficients).empty());

  coefficients[0] = 0;
  // The refused call left -1 here, so the degree has to be set again. With degree 3 only the first
  // four coefficients count, and the first of them is now zero.
  degree = 3;
  rpoly(coefficients.data(), &degree, re.data(), im.data());
  EXPECT_EQ(degree, 0);
  EXPECT_EQ(
      log.count(warning, "Polynom root finding terminated. The leading coefficient is zero. No further action taken."),
      1u);
}

TEST(Rpoly, NonFiniteCoefficientsEndInBoundedTime) {
  norvex::test::LogRecorder log;
  // The bad value sits in second place, so the leading coefficient stays 1 and the refusal of a
  // zero lead does not apply. How many zeros come back is left open; the call only has to return
  // with no more than four.
  for (double bad : {NaN, Inf}) {
    const vec_t coefficients = {1, bad, 2, 3, 4};
    int degree = 4;
    double re[4], im[4];
    rpoly(coefficients.data(), &degree, re, im);
    EXPECT_LE(degree, 4);
  }
}

TEST(Roots, TrimsAndReportsLeadingCoefficient) {
  EXPECT_TRUE(roots({0, 0, 5}).empty());
  EXPECT_TRUE(roots({7}).empty());
  EXPECT_TRUE(roots({}).empty());
  // Only leading zeros are trimmed: {0, 1, 0} is the polynomial x, whose trailing zero stands for
  // a root at the origin.
  ASSERT_EQ(roots({0, 1, 0}).size(), 1u);
  EXPECT_EQ(roots({0, 1, 0})[0], complex_t(0, 0));

  // The stale entry has the same count as the result, one, so it is the value -2 from 3x + 6 that
  // shows it was replaced.
  cvec_t r = {{9, 9}};
  EXPECT_EQ(getkr({0, 0, 3, 6}, r), 3);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_NEAR(r[0].real(), -2, 1e-15);

  r = {{9, 9}};
  EXPECT_TRUE(std::isnan(getkr({}, r)));
  EXPECT_EQ(r.size(), 1u) << "an empty polynomial leaves the roots alone";
}

TEST(Zpk, ZerosPolesAndGain) {
  // The constructor pads the numerator to {0, 2, 4}; the gain is still 2 / 1, taken from the first
  // nonzero coefficients.
  const ZeroPoleGain z = zpk(TransferFn({2, 4}, {1, 3, 2}, {}));
  ASSERT_EQ(z.zeros.size(), 1u);
  EXPECT_NEAR(z.zeros[0].real(), -2, 1e-14);
  ASSERT_EQ(z.poles.size(), 2u);
  EXPECT_NEAR(std::min(z.poles[0].real(), z.poles[1].real()), -2, 1e-14);
  EXPECT_NEAR(std::max(z.poles[0].real(), z.poles[1].real()), -1, 1e-14);
  EXPECT_EQ(z.gain, 2);

  // The denominator s + 1 has a root at -1, yet a numerator that is zero throughout yields no
  // poles either, and gain 0.
  TransferFn zeroNumerator;
  zeroNumerator.num = {0, 0};
  zeroNumerator.den = {1, 1};
  const ZeroPoleGain zero = zpk(zeroNumerator);
  EXPECT_TRUE(zero.zeros.empty());
  EXPECT_TRUE(zero.poles.empty());
  EXPECT_EQ(zero.gain, 0);

  const ZeroPoleGain empty = zpk(TransferFn());
  EXPECT_TRUE(std::isnan(empty.gain));
  EXPECT_TRUE(empty.zeros.empty() && empty.poles.empty());
}

}  // namespace
