#pragma once
// What the two loop advisors share: their property lookup and the small
// calculations behind their grids and rates, kept free of the module so that
// they can be checked on their own.

#include "NodePropertyManager.hpp"
#include "PidAdvisorRecords.hpp"
#include "StateSpace.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace norvex {
namespace impl {

// A dotted path ("node.R") answers from the demodulator signal of that name
// (case-sensitive), else from the defaults; an undotted one from `general`.
const PropertyValue& advisorProperty(const NodePropertyManager& general, const std::string& path,
                                     const std::string& property);

// A real counts as changed unless |stored - value| <= 1e-12 |value| with
// matching NaN-ness and infinity-ness.
bool realChanged(double stored, double value);

// The Bode and step grids of a PID response (Hz and seconds): 500 and 250
// points from the display limits in advanced mode, else from the closed-loop
// bandwidth `bw` (Hz), the loop delays and the model's time constants.
struct PidGrids {
  std::vector<double> frequency;
  std::vector<double> time;
};
PidGrids pidGrids(const PidAdvisorParams& params, const DeviceParams& device, double bw, double delaySum,
                  double timeConstantSum);

// Both gain searches (on the model and on the instrument).
constexpr double kPidSearchTolerance = 2.220446049250313e-8;
constexpr std::uint64_t kPidSearchIterations = 100000;
// The fields of the bits of pid/mode in candidate order: p, i, d, derivative
// limit.
extern double PidAdvisorParams::*const kPidGainFields[4];

// The model-based gain search of the PID advice: an initial guess when the
// model changed (clearing `working.modelChanged`) or a selected gain is 0,
// then the simplex over the optimiser. Returns one value per set bit of
// `working.mode` (p, i, d, derivative limit); throws
// control::VQInterruptException once `interrupt` is raised.
std::vector<double> searchPidGains(const DeviceParams& device, PidAdvisorParams& working,
                                   const control::InterruptFlag& interrupt);

// The PID rate advised for a closed-loop bandwidth (Hz): 14062500 / 2^n with
// n = floor(log2(1406.25 / bw)) limited to 0..7.
double advisedPidRate(double bw);

// The PLL rate exponent for a loop rate (Hz), rounded in powers of two below
// 14062500 and limited to 0..7; a rate that is not a positive number gives 0.
std::uint64_t pllRateExponent(double rate);

}  // namespace impl
}  // namespace norvex
