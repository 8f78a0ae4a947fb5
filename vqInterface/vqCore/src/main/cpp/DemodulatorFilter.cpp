/*
 * Converts through one factor fixed at construction, so in both directions bandwidth times time
 * constant equals factor_i / (2 * pi).
 */
#include "DemodulatorFilter.hpp"

#include "VQException.hpp"

#include <algorithm>
#include <cmath>

namespace norvex {

namespace {
constexpr double kTwoPi = 6.283185307179586;
// Keeps the divisions finite: zero or negative input is treated as 1e-15.
constexpr double kFloor = 1e-15;
}  // namespace

DemodulatorFilter::DemodulatorFilter(std::uint64_t order) : factor_i(0) {
  if (order == 0 || order > 8) VQ_THROW(VQException("Illegal order for demodulator."));
  factor_i = std::sqrt(std::pow(2.0, 1.0 / static_cast<double>(order)) - 1);
}

double DemodulatorFilter::tc2bw3dB(double timeConstant) const {
  return factor_i / (kTwoPi * std::max(timeConstant, kFloor));
}

double DemodulatorFilter::bw3dB2tc(double bandwidth) const {
  return factor_i / (kTwoPi * std::max(bandwidth, kFloor));
}

}  // namespace norvex
