/*
 * Holds the numeric groundwork of the PID advisor: deciding whether a parameter changed, laying
 * out the frequency and time grids, searching for gains and choosing rates. The functions keep no
 * state of their own; searchPidGains alone writes to an argument, clearing the modelChanged flag
 * of the working parameters. PidAdvisorImpl calls realChanged when it takes over parameters,
 * searchPidGains and advisedPidRate while advising, and pidGrids once the closed-loop bandwidth is
 * known.
 */
#include "AdvisorSupport.hpp"

#include "NodePropertyTable.hpp"
#include "PidModel.hpp"
#include "PidOptimizer.hpp"
#include "Simplex.hpp"
#include "TransferFn.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace norvex {
namespace impl {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kLimit = 1e15;
constexpr double kLowLimit = 1e-15;
constexpr std::size_t kFrequencyPoints = 500;
constexpr std::size_t kTimePoints = 250;

}  // namespace

// The position in this table is the bit number in the PID mode: bit 0 is p, bit 1 i, bit 2 d and
// bit 3 the D limit. The search and the code that stores its result both rely on this order.
double PidAdvisorParams::*const kPidGainFields[4] = {&PidAdvisorParams::p, &PidAdvisorParams::i, &PidAdvisorParams::d,
                                                     &PidAdvisorParams::dLimitTimeConstant};

const PropertyValue& advisorProperty(const NodePropertyManager& general, const std::string& path,
                                     const std::string& property) {
  const SignalPath parts = splitSignalPath(path);
  // The qualified call switches off virtual dispatch. A plain call could land in
  // PidAdvisorImpl::getProperty, which calls this function again without end.
  if (!parts.hasSignal) return general.NodePropertyManager::getProperty(path, property);
  const NodeProps* set = findSignal(demodSignalProps(), parts.signal);
  return propertyOf(set != nullptr ? *set : defaultNodeProps(), property);
}

bool realChanged(double stored, double value) {
  if (std::isnan(stored) != std::isnan(value)) return true;
  constexpr double kMax = std::numeric_limits<double>::max();
  if ((std::fabs(stored) > kMax) != (std::fabs(value) > kMax)) return true;
  // Equal infinities are no change (their difference is not a number).
  if (std::isnan(value) || stored == value) return false;
  if (std::isinf(value)) return true;  // the other infinity
  // The tolerance is relative to the new value: 1 against 1 + 1e-13 is no change, while against a
  // new value of 0 the tolerance is 0 and every other stored value counts as changed.
  return !(std::fabs(stored - value) <= 1e-12 * std::fabs(value));
}

PidGrids pidGrids(const PidAdvisorParams& params, const DeviceParams& device, double bw, double delaySum,
                  double timeConstantSum) {
  double fLow = 0, fHigh = 0, tLow = 0, tHigh = 0;
  if (params.advancedMode != 0) {
    double a = params.freqStart < kLowLimit || std::isnan(params.freqStart) ? kLowLimit : params.freqStart;
    double b = params.freqStop < kLimit ? params.freqStop : kLimit;  // NaN too
    if (a > b) std::swap(a, b);
    fLow = a;
    // Equal limits would give a grid without width, so 1000 to 1000 becomes 1000 to 1100.
    fHigh = a == b ? b * 1.1 : b;
    double s = params.timeStart < kLimit ? params.timeStart : kLimit;
    if (s < 0) s = 0;
    double e = params.timeStop < kLimit ? params.timeStop : kLimit;
    if (!(e > 0)) e = 0;
    if (s > e) std::swap(s, e);
    tLow = s;
    // Two limits of zero stay zero here; PidAdvisorImpl::response() turns the empty step response
    // into an error.
    tHigh = s == e ? e * 1.1 : e;
  } else {
    const double fmax = device.maxFrequency;
    double t = 10;
    if (std::isnan(bw) || std::isinf(bw) || bw == 0) {
      fLow = 0.01;
      fHigh = fmax;
    } else {
      // The grid spans five decades and ends at the device's maximum frequency at the latest. A
      // bandwidth of 1000 on a 50 MHz device gives 1 to 100000, and t becomes about 0.16 ms.
      fHigh = 100 * std::min(bw, fmax / 100);
      fLow = fHigh / 100000;
      t = 1 / (kTwoPi * bw);
    }
    // A sum that is not a number counts as smaller than t.
    const double c = std::min(timeConstantSum > t ? timeConstantSum : t, 60.0);
    // Without delays the span is 20 time constants, so 0.16 ms gives about 3.2 ms. It does not
    // fall below 30 microseconds, and the time constant is capped at 60 s.
    tHigh = std::max(20 * (c + delaySum) + 2 * delaySum, 3e-5);
  }
  PidGrids grids;
  grids.frequency = control::logspace(std::log10(fLow), std::log10(fHigh), kFrequencyPoints);
  grids.time = control::linspace(tLow, tHigh, kTimePoints);
  return grids;
}

// The result holds only the gains selected by the mode, in ascending bit order, so the caller
// needs the same mode to assign them.
std::vector<double> searchPidGains(const DeviceParams& device, PidAdvisorParams& working,
                                   const control::InterruptFlag& interrupt) {
  PidAdvisorParams& w = working;
  // The optimiser's own copy, with the initial guess and the start values.
  PidAdvisorParams start = w;
  if (w.modelChanged || ((w.mode & 1) && w.p == 0) || ((w.mode & 2) && w.i == 0) || ((w.mode & 4) && w.d == 0)) {
    PidAdvisorParams unit = start;
    unit.p = 1;
    unit.i = unit.d = unit.dLimitTimeConstant = 0;
    const control::TransferFn g0 = PidModel(device, unit).openPathTf();
    const double g = control::bode(g0, {w.targetBw}, true).magnitude.at(0);
    const double sign = control::zpk(g0).gain < 0 ? -1 : 1;
    if (g != 0 && w.targetBw != 0) {
      // With P = 1 the loop has gain g at the target bandwidth, so 0.6 / g brings it to 0.6 there,
      // with the sign of the path. For g = 2 and a target of 1000, p is 0.3, i is 600 and d about
      // 9.4e-6.
      const double p0 = sign * 0.6 / g;
      start.p = p0;
      if (start.mode & 2) start.i = 2 * p0 * w.targetBw;
      if (start.mode & 4) start.d = 0.03125 * p0 / w.targetBw;
    }
    w.modelChanged = false;
  }
  if ((start.mode & 8) && start.dLimitTimeConstant == 0) start.dLimitTimeConstant = 1e-4;
  std::vector<double> vector;
  for (int bit = 0; bit < 4; ++bit) {
    if (start.mode & (1 << bit)) vector.push_back(start.*kPidGainFields[bit]);
  }
  const Optimizer optimizer(device, start, interrupt);
  return Simplex(optimizer, vector, kPidSearchTolerance, {}, kPidSearchIterations);
}

double advisedPidRate(double bw) {
  constexpr double kBase = 14062500;
  // Finds the largest halving of the base rate that still leaves 10000 times the bandwidth. A
  // bandwidth of 100 gives 14.06, log2 of it 3.8, so the rate is 14062500 / 8 = 1757812.5. A NaN
  // bandwidth fails both comparisons and keeps the full base rate.
  const double exponent = std::floor(std::log(kBase / (bw * 10000)) / std::log(2.0));
  double n = 0;
  if (exponent > 7) {
    n = 7;
  } else if (exponent > 0) {
    n = exponent;
  }
  return kBase / std::pow(2.0, n);
}

std::uint64_t pllRateExponent(double rate) {
  const double exponent = std::floor(std::log(1.8e9 / rate * 0.0078125) / std::log(2.0) + 0.5);
  // Checked before the cast, since converting a double that does not fit the integer type is
  // undefined. A rate of 0 gives infinity and so returns 0, not the upper limit of 7.
  if (!(exponent >= 0) || exponent > 2147483647.0) return 0;  // negative, NaN or out of range
  return exponent > 7 ? 7 : static_cast<std::uint64_t>(exponent);
}

}  // namespace impl
}  // namespace norvex
