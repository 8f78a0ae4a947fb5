// Conversions, connections and their refusals; the step response with its
// time grids, refusals and interruption. The conversion of a table of models
// is compared with SciPy, and the step responses with Octave, by the oracle.

#include "LogRecorder.hpp"
#include "StateSpace.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace {

using namespace norvex::control;
using boost::numeric::ublas::bad_size;

// Fills the matrix row by row, entry (i, j) coming from values[i * c + j]. The caller must supply
// at least r * c values, as the length is not checked.
matrix_type rows(std::size_t r, std::size_t c, const vec_t& values) {
  matrix_type m(r, c);
  for (std::size_t i = 0; i < r; ++i) {
    for (std::size_t j = 0; j < c; ++j) m(i, j) = values[i * c + j];
  }
  return m;
}

// The sizes are asserted first because the loop would otherwise index outside the matrix. A failed
// ASSERT leaves only this helper, and the calling test goes on.
void expectMatrix(const matrix_type& got, std::size_t r, std::size_t c, const vec_t& values, const char* what) {
  ASSERT_EQ(got.size1(), r) << what;
  ASSERT_EQ(got.size2(), c) << what;
  for (std::size_t i = 0; i < r; ++i) {
    for (std::size_t j = 0; j < c; ++j) EXPECT_NEAR(got(i, j), values[i * c + j], 1e-14) << what << i << j;
  }
}

// The sampling time comes before the delay, so tf(num, den, 0.5, 0.25) is a discrete model with a
// delay of 0.25.
TransferFn tf(const vec_t& num, const vec_t& den, double sampleTime = 0, double delay = 0) {
  TFProperties p;
  p.sampleTime = sampleTime;
  p.delay = delay;
  return TransferFn(num, den, p);
}

TEST(StateSpace, ConversionCarriesTimeAndDelay) {
  const StateSpace lag(tf({1}, {1, 1}, 0.5, 0.25));
  expectMatrix(lag.d, 1, 1, {0}, "D");
  EXPECT_EQ(lag.properties.sampleTime, 0.5);
  EXPECT_EQ(lag.properties.delay, 0.25);
  ASSERT_EQ(lag.properties.names.size1(), 1u);
  EXPECT_EQ(lag.properties.names(0, 0), "");

  // Dividing by the leading 2 gives 1 / (s^2 + 3s + 2). The first row of A holds the negated
  // coefficients -3 and -2, and the 1 below it passes the first state on to the second, which is
  // the one C reads.
  const StateSpace second(tf({0, 0, 2}, {2, 6, 4}));
  expectMatrix(second.a, 2, 2, {-3, -2, 1, 0}, "A");
  expectMatrix(second.b, 2, 1, {1, 0}, "B");
  expectMatrix(second.c, 1, 2, {0, 1}, "C");

  // 3 / 2 needs no state, so A is empty, while B keeps its single input column with no rows.
  const StateSpace gain(tf({3}, {2}, 0.5, 0.25));
  expectMatrix(gain.d, 1, 1, {1.5}, "D");
  EXPECT_EQ(gain.a.size1(), 0u);
  EXPECT_EQ(gain.b.size1(), 0u);
  EXPECT_EQ(gain.b.size2(), 1u);
  EXPECT_EQ(gain.c.size2(), 0u);
  EXPECT_EQ(gain.properties.sampleTime, 0) << "a static gain keeps the default properties";

  const StateSpace plain;
  expectMatrix(plain.d, 1, 1, {1}, "default D");
  EXPECT_EQ(plain.a.size1() + plain.e.size1(), 0u);
}

TEST(StateSpace, SeriesAndFeedback) {
  // With the states ordered (x2, x1), the first row holds the pole -2 of the second system and the
  // coupling 1 from the output of the first. The input reaches only x1 and the output reads only
  // x2.
  const StateSpace product = mult(StateSpace(tf({1}, {1, 1})), StateSpace(tf({1}, {1, 2})));
  expectMatrix(product.a, 2, 2, {-2, 1, 0, -1}, "A");
  expectMatrix(product.b, 2, 1, {0, 1}, "B");
  expectMatrix(product.c, 1, 2, {1, 0}, "C");
  expectMatrix(product.d, 1, 1, {0}, "D");

  StateSpace unit = StateSpace(tf({1}, {1}));
  // The return path has no state, so one state remains: -1 - 1 * 1 = -2, which is 1/(s+2).
  const StateSpace closed = feedback(StateSpace(tf({1}, {1, 1})), unit);
  expectMatrix(closed.a, 1, 1, {-2}, "A");
  expectMatrix(closed.b, 1, 1, {1}, "B");
  expectMatrix(closed.c, 1, 1, {1}, "C");
  expectMatrix(closed.d, 1, 1, {0}, "D");

  // Biproper loop: (s+2)/(s+1) closed through 0.5 is 2(s+2)/(3s+4).
  const StateSpace biproper = feedback(StateSpace(tf({1, 2}, {1, 1})), StateSpace(tf({0.5}, {1})));
  // The direct terms 1 and 0.5 give the loop factor 1 + 0.5 = 1.5, hence D = 1 / 1.5 = 2/3. The
  // pole solves 3s + 4 = 0.
  expectMatrix(biproper.a, 1, 1, {-4.0 / 3}, "A");
  expectMatrix(biproper.d, 1, 1, {2.0 / 3}, "D");
  // B and C are checked only through the DC gain D - C B / A, because their product is fixed while
  // the scaling between them is free.
  const double dc = biproper.d(0, 0) - biproper.c(0, 0) * biproper.b(0, 0) / biproper.a(0, 0);
  EXPECT_NEAR(dc, 1.0, 1e-14) << "2 * 2 / 4";

  try {
    // Here 1 + 2 * (-0.5) = 0, so the algebraic loop has no inverse.
    feedback(StateSpace(tf({2}, {1})), StateSpace(tf({-0.5}, {1})));
    ADD_FAILURE() << "singular loop accepted";
  } catch (const norvex::VQException& e) {
    EXPECT_EQ(std::string(e.what()),
              "Matrix is not invertible. Therefore cannot compute aggregate state space for feedback connection.");
  }

  // Unlike the product of transfer functions, this one accepts a sampled and a continuous model
  // together and keeps the nonzero sampling time.
  const StateSpace sampled = mult(StateSpace(tf({1}, {1, 1}, 0.1)), StateSpace(tf({1}, {1, 1})));
  EXPECT_EQ(sampled.properties.sampleTime, 0.1);
}

TEST(StateSpace, ShapesAreCheckedInEveryBuild) {
  // The constructor of TransferFn strips 0/0 down to empty vectors, so the conversion gets no
  // coefficients at all.
  EXPECT_THROW(StateSpace(tf({0, 0}, {0, 0})), bad_size);
  // The four matrices fit one another; what sets this model apart is its second input.
  StateSpace wide;
  wide.a = rows(1, 1, {-1});
  wide.b = rows(1, 2, {1, 1});
  wide.c = rows(1, 1, {1});
  wide.d = rows(1, 2, {0, 0});
  const StateSpace lag(tf({1}, {1, 1}));
  EXPECT_THROW(mult(wide, lag), bad_size);
  EXPECT_THROW(feedback(wide, lag), bad_size);
  InterruptFlag interrupt{false};
  EXPECT_THROW(integrateStateSpace(wide, 0, 1, 4, 0, interrupt), bad_size);
  // C now has two columns for a single state, a mismatch inside the model itself.
  StateSpace broken = lag;
  broken.c = rows(1, 2, {1, 1});
  EXPECT_THROW(mult(lag, broken), bad_size);
}

TEST(Integration, FirstOrderOnBoundsAndGrids) {
  InterruptFlag interrupt{false};
  const StateSpace lag(tf({1}, {1, 1}));
  // n counts the interior points: 4 + 2 = 6 points from 0 to 5 are one second apart, so each index
  // equals its time.
  const TimeSeries bounded = integrateStateSpace(lag, 0, 5, 4, 0, interrupt);
  ASSERT_EQ(bounded.size(), 6u);
  for (std::size_t i = 0; i < bounded.size(); ++i) {
    EXPECT_DOUBLE_EQ(bounded[i].first, static_cast<double>(i));
    EXPECT_NEAR(bounded[i].second, 1 - std::exp(-bounded[i].first), 1e-3);
  }
  EXPECT_EQ(bounded[0].second, 0);

  const TimeSeries grid = integrateStateSpace(lag, {0, 1, 2}, 0, interrupt);
  ASSERT_EQ(grid.size(), 3u);
  EXPECT_EQ(grid[2].first, 2);
  EXPECT_NEAR(grid[2].second, 1 - std::exp(-2.0), 1e-3);

  // An end before the start integrates backwards, here in ten steps of -0.1. At t = -1 the closed
  // form gives 1 - e, about -1.718.
  const TimeSeries backwards = integrateStateSpace(lag, 0, -1, 9, 0, interrupt);
  ASSERT_EQ(backwards.size(), 11u);
  EXPECT_NEAR(backwards.back().first, -1, 1e-15);
  EXPECT_NEAR(backwards.back().second, 1 - std::exp(1.0), 1e-6);

  // C is 1 and D is 0 for this lag, so the first sample is the initial state itself.
  const TimeSeries start = integrateStateSpace(lag, 0, 1, 1, 0.5, interrupt);
  EXPECT_EQ(start[0].second, 0.5);
}

TEST(Integration, StepResponseEndsAtTheDcGain) {
  InterruptFlag interrupt{false};
  const struct { vec_t num, den; } cases[] = {{{1, 2}, {1, 1}}, {{2, 3, 1}, {1, 3, 2}}, {{-1, 4}, {1, 2}}, {{3}, {2}}};
  for (const auto& c : cases) {
    const TransferFn h = tf(c.num, c.den);
    // The slowest pole in the table is at -1, so by t = 20 the transient has shrunk to about e^-20
    // = 2e-9, well under the tolerance.
    const TimeSeries y = integrateStateSpace(StateSpace(h), 0, 20, 248, 0, interrupt);
    ASSERT_EQ(y.size(), 250u);
    EXPECT_NEAR(y.back().second, dcgain(h), 1e-6);
    EXPECT_NEAR(y.front().second, StateSpace(h).d(0, 0), 1e-15) << "the direct term acts at once";
  }
  // (s + 2)/(s + 1): 2 - e^-t.
  const TimeSeries y = integrateStateSpace(StateSpace(tf({1, 2}, {1, 1})), 0, 5, 49, 0, interrupt);
  // The response starts at the direct term 1 and rises to the DC gain 2.
  for (const auto& point : y) EXPECT_NEAR(point.second, 2 - std::exp(-point.first), 1e-5);
}

TEST(Integration, RefusesGridsWithoutExtent) {
  norvex::test::LogRecorder log;
  InterruptFlag interrupt{false};
  const StateSpace lag(tf({1}, {1, 1}));
  const std::string tooFew = "At least two time points needed to integrate state space..";
  EXPECT_TRUE(integrateStateSpace(lag, {}, 0, interrupt).empty());
  EXPECT_TRUE(integrateStateSpace(lag, {1}, 0, interrupt).empty());
  EXPECT_TRUE(integrateStateSpace(lag, 2, 2, 10, 0, interrupt).empty());
  EXPECT_TRUE(integrateStateSpace(lag, 0, INFINITY, 10, 0, interrupt).empty());
  EXPECT_TRUE(integrateStateSpace(lag, NAN, 1, 10, 0, interrupt).empty());
  // The five calls above, from the empty grid to the NaN bound, each log this same warning once.
  EXPECT_EQ(log.count(norvex::logging::warning, tooFew), 5u);

  EXPECT_TRUE(integrateStateSpace(lag, {0, 2, 1}, 0, interrupt).empty());
  EXPECT_TRUE(integrateStateSpace(lag, {0, NAN, 1}, 0, interrupt).empty());
  // Equal neighbours still count as monotonic, and each repeated time gets its own point.
  EXPECT_EQ(integrateStateSpace(lag, {3, 3, 3}, 0, interrupt).size(), 3u);
}

TEST(Integration, InterruptStopsTheRun) {
  const StateSpace lag(tf({1}, {1, 1}));
  // The flag is set before the run begins, so a grid with any extent must throw.
  InterruptFlag interrupt{true};
  try {
    integrateStateSpace(lag, 0, 1, 10, 0, interrupt);
    ADD_FAILURE() << "not interrupted";
  } catch (const VQInterruptException& e) {
    EXPECT_EQ(std::string(e.what()), "VQInterruptException");
    EXPECT_EQ(e.errorClass(), 0x8000u);
  }
  EXPECT_EQ(integrateStateSpace(lag, {1, 1}, 0, interrupt).size(), 2u) << "no step, no check";

  // Set from another thread during a long run.
  InterruptFlag flag{false};
  // Holds the thread back until the main thread is about to integrate, so the 20 ms are not used
  // up while the thread starts.
  std::atomic<bool> started{false};
  std::thread setter([&] {
    while (!started) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    flag = true;
  });
  started = true;
  // The grid has a hundred million and two points, far more work than fits in 20 ms, so the flag
  // rises while the call is still running.
  EXPECT_THROW(integrateStateSpace(lag, 0, 1e6, 100000000, 0, flag), VQInterruptException);
  // The thread uses flag and started by reference, so it must end before they go out of scope.
  // Destroying a joinable std::thread would also terminate the program.
  setter.join();
}

}  // namespace
