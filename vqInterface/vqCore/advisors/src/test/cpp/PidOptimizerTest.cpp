// The model-based PID cost: its window and reference, and that the simplex
// over it finds gains whose step response follows the reference.

#include "LogRecorder.hpp"
#include "PidModel.hpp"
#include "PidOptimizer.hpp"
#include "Simplex.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace {

using namespace norvex::impl;

PidAdvisorParams lowPassLoop() {
  PidAdvisorParams p;
  p.input = 0;
  p.order = 4;
  p.timeConstant = 1e-5;
  p.dutSource = 1;  // first-order low-pass
  p.dutBw = 1000;
  p.targetBw = 2000;
  p.p = 1;
  p.i = 1000;
  p.mode = 3;
  return p;
}

DeviceParams qmb() {
  DeviceParams d;
  d.setDeviceType("QMBLI");
  return d;
}

TEST(Optimizer, WindowAndReference) {
  norvex::test::LogRecorder log;
  norvex::control::InterruptFlag interrupt{false};
  const DeviceParams d = qmb();
  PidAdvisorParams p = lowPassLoop();
  const Optimizer optimizer(d, p, interrupt);
  const PidModel model(d, p);
  const double dead = model.openPathTf().properties.delay + model.feedbackPathTf().properties.delay;
  EXPECT_DOUBLE_EQ(optimizer.start(), 2 * dead);
  EXPECT_GT(optimizer.stop(), optimizer.start());
  ASSERT_EQ(optimizer.reference().size(), 252u);
  EXPECT_NEAR(optimizer.reference().back().second, 1, 1e-3) << "a low-pass reference settles at 1";
  EXPECT_EQ(log.startingWith(norvex::logging::status, "Target BW: ").size(), 1u);
  EXPECT_EQ(log.count(norvex::logging::status, "Using PID fit with dominant order 1."), 1u);

  // No target: order 1 on the summed time constants, only the window line.
  log.clear();
  p.targetBw = 0;
  const Optimizer untargeted(d, p, interrupt);
  EXPECT_TRUE(log.startingWith(norvex::logging::status, "Target BW: ").empty());
  EXPECT_EQ(log.startingWith(norvex::logging::status, "Start: ").size(), 1u);

  // An integrating plant asks for up to 1 % more than the settled step.
  p.dutSource = 5;
  const Optimizer integrating(d, p, interrupt);
  const auto& reference = integrating.reference();
  const std::size_t late = reference.size() * 9 / 10;
  const double weight = 1 + 0.01 * static_cast<double>(reference.size() - late) / static_cast<double>(reference.size());
  EXPECT_NEAR(reference[late].second, weight, 1e-4);
}

TEST(Optimizer, SimplexLowersTheCost) {
  norvex::control::InterruptFlag interrupt{false};
  const DeviceParams d = qmb();
  const PidAdvisorParams p = lowPassLoop();
  Optimizer cost(d, p, interrupt);
  const std::vector<double> start = {p.p, p.i};
  const double before = cost(start);
  const std::vector<double> best = norvex::Simplex<double>(cost, start, 2.220446049250313e-8, {}, 300);
  ASSERT_EQ(best.size(), 2u);
  const double after = cost(best);
  EXPECT_LT(after, 0.5 * before);
  EXPECT_LT(after, 0.05) << "the step response follows the reference closely";
}

TEST(Optimizer, CandidateLayoutAndInterrupt) {
  norvex::control::InterruptFlag interrupt{false};
  PidAdvisorParams p = lowPassLoop();
  p.mode = 1 | 4;  // p and d
  Optimizer cost(qmb(), p, interrupt);
  EXPECT_THROW(cost({1.0}), std::out_of_range);
  EXPECT_NO_THROW(cost({1.0, 1e-6, 99.0})) << "surplus values are ignored";

  interrupt = true;
  EXPECT_THROW(cost({1.0, 1e-6}), norvex::control::VQInterruptException);
  EXPECT_THROW(Optimizer(qmb(), p, interrupt), norvex::control::VQInterruptException);
}

}  // namespace
