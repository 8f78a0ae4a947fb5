#pragma once
// Cost function of the PID advice: how far the simulated closed-loop step
// response of the loop model with candidate gains lies from the step
// response of a low-pass with the target bandwidth.

#include "PidAdvisorRecords.hpp"
#include "StateSpace.hpp"

#include <cstdint>
#include <vector>

namespace norvex {
namespace impl {

class Optimizer {
public:
  // interrupt: raised by any parameter change; the simulations throw
  // control::VQInterruptException once they see it.
  Optimizer(const DeviceParams& deviceParams, const PidAdvisorParams& params, const control::InterruptFlag& interrupt);

  // The candidate holds one value per set bit of mode (1 p, 2 i, 4 d, 8 the
  // derivative limit), in that order. Returns the mean absolute deviation.
  double operator()(const std::vector<double>& candidate);

  double start() const { return start_i; }
  double stop() const { return stop_i; }
  const control::TimeSeries& reference() const { return reference_i; }

private:
  DeviceParams deviceParams_i;
  PidAdvisorParams params_i;
  const control::InterruptFlag* interrupt_i;
  double start_i = 0;
  double stop_i = 60;
  std::uint64_t points_i = 250;
  control::TimeSeries reference_i;
  double deadTime_i = 0;
};

}  // namespace impl
}  // namespace norvex
