// The downhill simplex on Rosenbrock's valley and on the cases that decide
// when it stops, what it returns and what it evaluates.

#include "LogRecorder.hpp"
#include "Simplex.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

namespace {

using Vec = std::vector<double>;
using norvex::Simplex;

constexpr double kTolerance = 2.220446049250313e-8;
constexpr std::uint64_t kLimit = 100000;
const char* const kLimitWarning = "Iteration limit achieves, result may not be optimal.";

// Counts its calls through a shared counter: the search copies the cost.
struct Counted {
  double (*f)(const Vec&);
  int* calls;
  double operator()(const Vec& x) {
    ++*calls;
    return f(x);
  }
};

double rosenbrock(const Vec& x) { return 100 * std::pow(x[1] - x[0] * x[0], 2) + std::pow(1 - x[0], 2); }

double bowl(const Vec& x) {
  double sum = 0;
  for (std::size_t i = 0; i < x.size(); ++i)
    sum += (x[i] - 1.0 - static_cast<double>(i)) * (x[i] - 1.0 - static_cast<double>(i));
  return sum;
}

TEST(Simplex, FindsTheMinimumOfRosenbrocksValley) {
  norvex::test::LogRecorder log;
  int calls = 0;
  const Vec found = Simplex<double>(Counted{rosenbrock, &calls}, Vec{-1.2, 1.0}, kTolerance, {}, kLimit);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_NEAR(found[0], 1, 1e-3);
  EXPECT_NEAR(found[1], 1, 2e-3);
  EXPECT_LT(rosenbrock(found), 1e-6);
  EXPECT_LT(calls, 20000);
  EXPECT_EQ(log.count(norvex::logging::warning, kLimitWarning), 0u);

  // A four-dimensional bowl from a start with no zero coordinate.
  const Vec bowlMin = Simplex<double>(bowl, Vec{3, 3, 3, 3}, kTolerance, {}, kLimit);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(bowlMin[i], 1.0 + static_cast<double>(i), 1e-3);
}

TEST(Simplex, ZeroCoordinateStaysAndGivenSimplexIsUsed) {
  const Vec stuck = Simplex<double>(bowl, Vec{0, 5}, kTolerance, {}, 200);
  EXPECT_EQ(stuck[0], 0) << "a zero start coordinate gets no step";
  EXPECT_LT(bowl(stuck), bowl(Vec{0, 5}));

  const std::vector<Vec> start = {{0, 0}, {1, 0}, {0, 1}};
  const Vec found = Simplex<double>(bowl, Vec{0, 0}, kTolerance, start, kLimit);
  EXPECT_NEAR(found[0], 1, 1e-3);
  EXPECT_NEAR(found[1], 2, 1e-3);

  EXPECT_THROW(Simplex<double>(bowl, Vec{0, 0}, kTolerance, std::vector<Vec>{{0, 0}}, kLimit), norvex::VQException);
}

TEST(Simplex, LimitsAndEmptyStart) {
  norvex::test::LogRecorder log;
  int calls = 0;
  const Vec none = Simplex<double>(Counted{bowl, &calls}, Vec{2, 3}, kTolerance, {}, 0);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(none, (Vec{2.1, 3})) << "vertex 0: the start stepped in its first coordinate";
  EXPECT_EQ(log.count(norvex::logging::warning, kLimitWarning), 1u);

  calls = 0;
  const Vec limited = Simplex<double>(Counted{rosenbrock, &calls}, Vec{-1.2, 1}, kTolerance, {}, 3);
  EXPECT_GE(calls, 3 * 4);
  EXPECT_LE(calls, 3 * 5);
  EXPECT_EQ(log.count(norvex::logging::warning, kLimitWarning), 2u);
  EXPECT_EQ(limited.size(), 2u);

  calls = 0;
  EXPECT_TRUE(Simplex<double>(Counted{bowl, &calls}, Vec{}, kTolerance, {}, kLimit).empty());
  EXPECT_EQ(calls, 0) << "an empty start is returned at once";

  // Steps below the tolerance: one ranking of the start simplex, then stop.
  calls = 0;
  Simplex<double>(Counted{bowl, &calls}, Vec{1e-9, 1e-9}, kTolerance, {}, kLimit);
  EXPECT_EQ(calls, 3);
}

TEST(Simplex, CostFailuresAndNaNs) {
  auto throwing = [](const Vec&) -> double { throw std::runtime_error("interrupted"); };
  EXPECT_THROW(Simplex<double>(throwing, Vec{1, 2}, kTolerance, {}, kLimit), std::runtime_error);

  // Every cost NaN: nothing moves, so the next iteration sees no movement.
  int calls = 0;
  auto nan = [&calls](const Vec&) {
    ++calls;
    return std::numeric_limits<double>::quiet_NaN();
  };
  const Vec found = Simplex<double>(nan, Vec{1, 2}, kTolerance, {}, kLimit);
  EXPECT_EQ(found, (Vec{1.05, 2}));
  EXPECT_EQ(calls, 3 + 1 + 3) << "one iteration with its reflection, then the stop";
}

}  // namespace
