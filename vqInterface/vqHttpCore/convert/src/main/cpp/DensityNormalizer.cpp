/*
 * Scales one value by its filter response and bandwidth, along one of two paths fixed at
 * construction: with a constant bandwidth it compensates, squares and divides in that order,
 * otherwise it can only divide by the bandwidth of the point.
 */
#include "DensityNormalizer.hpp"

#include <cmath>

namespace norvex {

namespace {
const std::vector<double> kNone;
}

DensityNormalizer::DensityNormalizer(const std::vector<double>* bandwidth, const std::vector<double>* filter,
                                     bool density, double constantBandwidth, bool compensate, bool power,
                                     bool usePointBandwidth, bool hasConstantBandwidth)
    : bandwidth_i(usePointBandwidth && bandwidth ? *bandwidth : kNone),
      filter_i(compensate && filter ? *filter : kNone),
      constantBandwidth_i(constantBandwidth),
      scaleByBandwidth_i(density && (usePointBandwidth || hasConstantBandwidth)),
      compensate_i(compensate),
      power_i(power),
      hasConstantBandwidth_i(hasConstantBandwidth) {}

double DensityNormalizer::operator()(std::size_t index, double v) const {
  if (hasConstantBandwidth_i) {
    if (compensate_i) {
      const double f = filter_i.at(index);
      if (f > 0) v /= f;
    }
    if (power_i) v *= v;
    // Bandwidth divides power, so an amplitude is divided by its root: for value 6 and bandwidth
    // 4, power gives 36 / 4 = 9 and amplitude 6 / 2 = 3, whose square is 9 again.
    if (scaleByBandwidth_i) v = power_i ? v / constantBandwidth_i : v / std::sqrt(constantBandwidth_i);
    return v;
  }
  // Without a constant bandwidth the value is neither compensated nor squared.
  if (!scaleByBandwidth_i) return v;
  const double w = bandwidth_i.at(index);
  if (!(w > 0)) return v;
  return power_i ? v / w : v / std::sqrt(w);
}

}  // namespace norvex
