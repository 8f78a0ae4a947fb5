#pragma once
// Conversions of a demodulator's low-pass (a cascade of `order` identical
// first-order sections sharing one time constant): time constant, 3 dB
// bandwidth, noise-equivalent bandwidth (NEBW), and the settling time for a
// remaining error of the step response.
#include <cstdint>

namespace norvex {

class DemodulatorFilter {
public:
  // Orders 1 to 8; any other throws VQAPIException "Illegal order for
  // demodulator.".
  explicit DemodulatorFilter(std::uint64_t order);

  // sqrt(2^(1/order) - 1): the section bandwidth over the whole filter's.
  double factor3dB() const;
  double factorNEBW() const;
  // 3 dB bandwidth in Hz for a time constant in s, and back.
  double tc2bw3dB(double timeConstant) const;
  double bw3dB2tc(double bandwidth) const;
  // NEBW in Hz for a time constant in s, and back.
  double tc2nebw(double timeConstant) const;
  double nebw2tc(double nebw) const;
  double bw3dB2nebw(double bandwidth) const;
  // Settling time in time constants until the step response is within
  // `inaccuracy` (a fraction of the step) of its final value.
  double inaccuracy2tc(double inaccuracy) const;

private:
  std::uint64_t order_i;
};

}  // namespace norvex
