/*
 * Scores PID gains by how closely the simulated closed-loop step response follows a reference
 * response. The constructor derives the time window and the reference from the model's delays,
 * time constants and target bandwidth, none of which depend on the gains, so both hold for every
 * candidate. Each call then puts the candidate's gains into the stored parameters, rebuilds the
 * model, closes the loop and returns the mean absolute deviation, where lower is better.
 */
#include "PidOptimizer.hpp"

#include "DemodulatorFilter.hpp"
#include "PidModel.hpp"
#include "VQLogger.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace norvex {
namespace impl {

using control::TransferFn;

// Only the address of the interrupt flag is kept, so the flag must outlive the optimizer.
Optimizer::Optimizer(const DeviceParams& deviceParams, const PidAdvisorParams& params,
                     const control::InterruptFlag& interrupt)
    : deviceParams_i(deviceParams), params_i(params), interrupt_i(&interrupt) {
  const PidModel model(deviceParams_i, params_i);
  deadTime_i = model.openPathTf().properties.delay + model.feedbackPathTf().properties.delay;

  // Order and time constant of the reference low-pass.
  const double target = params_i.targetBw;
  const double sum = model.sumTimeConstants_i;
  std::int64_t k = 1;
  double tau = sum;
  // With an infinite or zero target there is no bandwidth to fit, and the reference stays first
  // order with the summed time constants.
  if (!(target > DBL_MAX) && target != 0) {
    const std::int64_t m = model.dominantOrder_i;
    const std::int64_t integrators = model.integratorCount_i;
    const double dominantBw = DemodulatorFilter(static_cast<std::uint64_t>(m)).tc2bw3dB(model.dominantTimeConstant_i);
    VQLOG(status) << "Target BW: " << target << ", dominant: " << dominantBw << ", order: " << m;
    // With m = 4, one integrator and a dominant bandwidth of 1000, a target of 2000 gives order 2
    // and a target of 3000 gives order 5.
    k = target < 2.1 * dominantBw ? integrators + 1 : integrators + m;
    VQLOG(status) << "Using PID fit with dominant order " << k << ".";
    tau = DemodulatorFilter(static_cast<std::uint64_t>(std::min<std::int64_t>(k, 8))).bw3dB2tc(target);
  }

  start_i = 2 * deadTime_i;
  // std::max keeps tau when either is NaN.
  const double span = std::max(tau, sum);
  const double stop = 2 * deadTime_i + 20 * (span + deadTime_i);
  stop_i = std::isnan(stop) ? 3e-5 : std::max(stop, 3e-5);
  VQLOG(status) << "Start: " << start_i * 1e6 << "us, stop: " << stop_i * 1e6 << "us.";

  if (tau > 0 && start_i >= deadTime_i) {
    TransferFn lowPass({1}, {tau, 1}, {});
    lowPass.pow(k < 0 ? 0u : static_cast<unsigned>(k));
    // The low-pass has no delay of its own, so its time axis is shifted back by the dead time to
    // line up with the delayed loop.
    reference_i = control::integrateStateSpace(control::StateSpace(lowPass), start_i - deadTime_i, stop_i - deadTime_i,
                                               points_i, 0, *interrupt_i);
    if (model.integratorCount_i == 1) {
      // Integrating plants are asked to settle a little above the step.
      const double count = static_cast<double>(reference_i.size());
      for (std::size_t i = 0; i < reference_i.size(); ++i) {
        // The excess fades linearly: with 100 samples the factor is 1.01 at the first, 1.005 at i
        // = 50 and 1.0001 at the last.
        reference_i[i].second *= 1 + 0.01 * (count - static_cast<double>(i)) / count;
      }
    }
  } else {
    // A flat reference of 1, also used when tau is NaN; the last of its points_i + 2 samples falls
    // on stop_i.
    const double dt = (stop_i - start_i) / static_cast<double>(points_i + 1);
    for (std::uint64_t i = 0; i < points_i + 2; ++i) {
      reference_i.emplace_back(start_i + static_cast<double>(i) * dt, 1.0);
    }
  }
}

double Optimizer::operator()(const std::vector<double>& candidate) {
  double* const fields[] = {&params_i.p, &params_i.i, &params_i.d, &params_i.dLimitTimeConstant};
  std::size_t next = 0;
  for (int bit = 0; bit < 4; ++bit) {
    // The candidate holds only the gains selected in mode, in bit order: mode 5 reads {P, D}. The
    // others keep their values, and a candidate that is too short makes at() throw.
    if (params_i.mode & (1 << bit)) *fields[bit] = candidate.at(next++);
  }

  const PidModel model(deviceParams_i, params_i);
  const TransferFn open = model.openPathTf();
  const TransferFn back = model.feedbackPathTf();
  const TransferFn openPade = control::pade(open);
  const TransferFn backPade = control::pade(back);
  // The rational delay only where the dead time matters against the loop's
  // time constants and the target bandwidth.
  const double d = 100 * deadTime_i;
  // A dead time of 1 us makes d 1e-4: a sum of 2e-4 skips the Pade form, while a sum of 5e-5 with
  // a target of 20000 needs it.
  const bool exact = d == 0 || model.sumTimeConstants_i > d || 1 / d > params_i.targetBw;
  const TransferFn closed = exact ? control::feedback(open, back) : control::feedback(openPade, backPade);

  const control::TimeSeries response = control::integrateStateSpace(control::StateSpace(closed), start_i, stop_i,
                                                                    points_i, 0, *interrupt_i);
  // Both series normally have the same length; never read past the shorter.
  const std::size_t n = std::min(response.size(), reference_i.size());
  if (n == 0) return control::NaN;
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += std::fabs(reference_i[i].second - response[i].second);
  return sum / static_cast<double>(n);
}

}  // namespace impl
}  // namespace norvex
