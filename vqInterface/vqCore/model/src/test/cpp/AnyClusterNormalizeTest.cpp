// Normalising a result cluster against a reference interpolated to its own
// abscissa, in every mode.
#include "DAQNode.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace norvex {
namespace {

// Nothing here compares the lengths of the three arrays, so a test can hand normalize uneven data.
vqAnyCluster cluster(std::vector<double> grid, std::vector<double> x, std::vector<double> y) {
  vqAnyCluster c;
  c.elements["grid"] = std::move(grid);
  c.elements["x"] = std::move(x);
  c.elements["y"] = std::move(y);
  return c;
}

// ASSERT_EQ returns from this helper alone when sizes differ, which keeps the loop inside both
// arrays while the calling test goes on. NaN equals nothing, itself included, hence the separate
// branch.
void expectValues(const std::vector<double>& got, const std::vector<double>& expected, const char* what) {
  ASSERT_EQ(got.size(), expected.size()) << what;
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (std::isnan(expected[i])) {
      EXPECT_TRUE(std::isnan(got[i])) << what << " at " << i << ": " << got[i];
    } else {
      EXPECT_NEAR(got[i], expected[i], 1e-12) << what << " at " << i;
    }
  }
}

TEST(AnyClusterNormalize, EveryModeAgainstAnInterpolatedReference) {
  // Reference on grid 0, 2, 4: x = 0, 2, 4 and y = 2, 2, 2; measured at 0, 1, 3, 5.
  const vqAnyCluster reference = cluster({0, 2, 4}, {0, 2, 4}, {2, 2, 2});
  const std::vector<double> grid{0, 1, 3, 5};
  const double nan = std::nan("");
  using C = std::complex<double>;
  // Interpolated reference at 0, 1, 3, 5: x 0, 1, 3, NaN and y 2, 2, 2, NaN.
  struct Case {
    // For these inputs mode 0 subtracts the reference (3 - 1 = 2) and mode 1 divides by it (4 /
    // 3), giving NaN for a zero reference; mode 4 gives the difference, but NaN at a zero
    // reference. Modes 2 and 3 divide x + iy by the complex reference and store just the real part
    // in x or the imaginary part in y. Mode 5 changes nothing. Grid point 5 lies past the
    // reference's end and becomes NaN.
    std::int64_t mode;
    const char* yName;
    std::vector<double> x, y;
  } const cases[] = {
      {0, "x", {4, 2, 1, nan}, {1, 2, 3, 4}},
      {1, "x", {nan, 3, 4.0 / 3, nan}, {1, 2, 3, 4}},
      {4, "x", {nan, 2, 1, nan}, {1, 2, 3, 4}},
      {2, "x", {(C(4, 0) / C(0, 2)).real(), (C(3, 4) / C(1, 2)).real(), (C(4, 4) / C(3, 2)).real(), nan}, {0, 4, 4, 4}},
      {3, "y", {0, 3, 3, 1}, {(C(0, 0) / C(0, 2)).imag(), (C(3, 4) / C(1, 2)).imag(), (C(3, 4) / C(3, 2)).imag(), nan}},
      {5, "x", {4, 3, 4, 5}, {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    vqAnyCluster measured = cluster(grid, {4, 3, 4, 5}, {1, 2, 3, 4});
    if (c.mode == 2) measured.elements["y"] = {0, 4, 4, 4};
    if (c.mode == 3) {
      measured.elements["x"] = {0, 3, 3, 1};
      measured.elements["y"] = {0, 4, 4, 4};
    }
    measured.normalize(reference, "grid", c.yName, c.mode);
    SCOPED_TRACE(c.mode);
    expectValues(measured.elements["x"], c.x, "x");
    expectValues(measured.elements["y"], c.y, "y");
  }
}

TEST(AnyClusterNormalize, LeavesTheClusterAloneWhenSomethingIsMissingOrUneven) {
  const vqAnyCluster reference = cluster({0, 2}, {1, 1}, {1, 1});
  const vqAnyCluster before = cluster({0, 1}, {5, 6}, {7, 8});
  vqAnyCluster measured = before;
  // All four calls work on the same cluster, so the one comparison at the end covers them
  // together.
  measured.normalize(reference, "grid", "missing", 0);
  measured.normalize(reference, "nogrid", "x", 0);
  vqAnyCluster shortReference = reference;
  shortReference.elements["x"].pop_back();
  measured.normalize(shortReference, "grid", "x", 0);
  vqAnyCluster noY = reference;
  noY.elements.erase("y");
  // Mode 2 names only x but also needs the reference's y for the complex division.
  measured.normalize(noY, "grid", "x", 2);
  EXPECT_EQ(measured.elements, before.elements);
}

// The reference is 0 + 0i at grid 0 and interpolates to 1 + 1i at grid 1, where (6 + 8i) / (1 +
// 1i) = 7 + 1i stays finite. Outside the reference's range, by contrast, only the part being
// written turns NaN.
TEST(AnyClusterNormalize, AComplexReferenceOfZeroMarksBothParts) {
  const vqAnyCluster reference = cluster({0, 2}, {0, 2}, {0, 2});
  for (std::int64_t mode : {2, 3}) {
    vqAnyCluster measured = cluster({0, 1}, {5, 6}, {7, 8});
    measured.normalize(reference, "grid", mode == 2 ? "x" : "y", mode);
    EXPECT_TRUE(std::isnan(measured.elements["x"][0]) && std::isnan(measured.elements["y"][0])) << mode;
    EXPECT_FALSE(std::isnan(measured.elements[mode == 2 ? "x" : "y"][1])) << mode;
  }
}

}  // namespace
}  // namespace norvex
