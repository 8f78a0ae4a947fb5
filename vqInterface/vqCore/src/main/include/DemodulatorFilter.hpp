#pragma once
// Conversions between the time constant of a demodulator's low-pass (a
// cascade of `order` identical first-order sections) and its 3 dB bandwidth.

#include <cstdint>

namespace norvex {

class DemodulatorFilter {
 public:
  // Orders 1 to 8; any other throws "Illegal order for demodulator.".
  explicit DemodulatorFilter(std::uint64_t order);

  // sqrt(2^(1/order) - 1): the section bandwidth over the whole filter's.
  double factor3dB() const { return factor_i; }
  // 3 dB bandwidth in Hz of the whole filter for a section time constant.
  double tc2bw3dB(double timeConstant) const;
  // Time constant in seconds of one section for a whole-filter bandwidth.
  double bw3dB2tc(double bandwidth) const;

 private:
  double factor_i;
};

}  // namespace norvex
