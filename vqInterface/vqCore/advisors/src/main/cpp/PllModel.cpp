/*
 * Builds the discrete transfer functions of the loop from gains, filter order, bandwidth and rate
 * exponent. Oscillator, delay, filter and controller are made first, then multiplied into the open
 * loop, from which the closed loop follows. Coefficients run from the highest power of z down, and
 * numerator and denominator have equal length throughout, which the closed-loop sum and the
 * evaluation by freqz() rely on.
 */
#include "PllModel.hpp"

#include "DemodulatorFilter.hpp"

#include <cmath>

namespace norvex {
namespace impl {

namespace {

// Removes positions where both lists are zero, at the end and then at the
// start.
void trimCommonZeros(std::vector<double>& num, std::vector<double>& den) {
  // A common zero at the end is a common factor z. Removing from both lists together keeps their
  // lengths equal.
  while (!num.empty() && !den.empty() && num.back() == 0.0 && den.back() == 0.0) {
    num.pop_back();
    den.pop_back();
  }
  std::size_t first = 0;
  while (first < num.size() && first < den.size() && num[first] == 0.0 && den[first] == 0.0) ++first;
  num.erase(num.begin(), num.begin() + static_cast<std::ptrdiff_t>(first));
  den.erase(den.begin(), den.begin() + static_cast<std::ptrdiff_t>(first));
}

TransferFunction controller(double kp, double ki, double kd, double divider, double period) {
  // NaN counts as nonzero.
  const bool integral = !(ki == 0);
  // At a rate divided by 4, ki counts four times and kd a quarter per loop sample. Each case has
  // its own form, since a zero ki in the integral form would leave 0 / 0 at z = 1.
  const bool derivative = !(kd == 0);
  if (integral && derivative) {
    return {{ki * divider + kp + kd / divider, -2 * kd / divider - kp, kd / divider}, {1, -1, 0}, period};
  }
  if (integral) return {{ki * divider + kp, -kp}, {1, -1}, period};
  if (derivative) return {{kd / divider + kp, -kd / divider}, {1, 0}, period};
  return {{kp}, {1}, period};
}

}  // namespace

PllModel::PllModel(double kp, double ki, double kd, std::uint64_t order, double demodBw, std::uint64_t rateExponent)
    : kp_i(kp), ki_i(ki), kd_i(kd), order_i(order), demodBw_i(demodBw), rateExponent_i(rateExponent) {
  const double divider = std::ldexp(1.0, static_cast<int>(rateExponent));
  rate_i = kBaseLoopRate / divider;
  const double period = 1 / rate_i;

  // 25 samples at the base rate in whole loop samples, plus two.
  const std::size_t n = static_cast<std::size_t>(std::ceil(25 / divider)) + 2;
  // A pure delay 1 / z^n: divider 1 gives n = 27, divider 4 gives 7 + 2 = 9.
  std::vector<double> delayNum(n + 1, 0.0), delayDen(n + 1, 0.0);
  delayNum[n] = 1;
  delayDen[0] = 1;
  delay_i = TransferFunction(delayNum, delayDen, period);

  const double tc = DemodulatorFilter(order).bw3dB2tc(demodBw);
  // One low-pass section b0 z / (z - a); b0 = 1 - a gives it a gain of 1 at zero frequency, so
  // cascading sections does not change the loop gain there.
  const double a = std::exp(-1 / (rate_i * tc));
  const double b0 = 1 - a;
  demodSection_i = TransferFunction({b0, 0}, {1, -(1 - b0)}, period);

  std::vector<double> filterNum = {1}, filterDen = {1};
  for (std::uint64_t i = 0; i < order; ++i) {
    filterNum = conv(filterNum, demodSection_i.num());
    filterDen = conv(filterDen, demodSection_i.den());
  }
  demodFilter_i = TransferFunction(filterNum, filterDen, period);
  controller_i = controller(kp, ki, kd, divider, period);
  nco_i = TransferFunction({2 / rate_i, 0}, {1, -1}, period);

  std::vector<double> openNum = conv(conv(nco_i.num(), delay_i.num()), conv(demodFilter_i.num(), controller_i.num()));
  std::vector<double> openDen = conv(conv(nco_i.den(), delay_i.den()), conv(demodFilter_i.den(), controller_i.den()));
  trimCommonZeros(openNum, openDen);
  openLoop_i = TransferFunction(openNum, openDen, period);

  std::vector<double> closedDen = openDen;
  // N / D closes to N / (D + N). Adding index by index is valid only because both lists have the
  // same length, so equal indices mean equal powers.
  for (std::size_t i = 0; i < closedDen.size() && i < openNum.size(); ++i) closedDen[i] += openNum[i];
  std::vector<double> closedNum = openNum;
  trimCommonZeros(closedNum, closedDen);
  closedLoop_i = TransferFunction(closedNum, closedDen, period);
}

}  // namespace impl
}  // namespace norvex
