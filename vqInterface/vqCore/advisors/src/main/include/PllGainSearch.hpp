#pragma once
// Fits a phase-locked loop's demodulator bandwidth, loop rate and P and I
// gains (model units) to a target closed-loop bandwidth on the loop model.

#include <cstdint>

namespace norvex {
namespace impl {

// The advisor's working values that the search reads and writes.
struct PllGains {
  double targetBw = 0;      // Hz, read
  std::uint64_t order = 1;  // corrected to 1 when illegal
  double demodBw = 0;       // Hz, written
  double kp = 0;
  double ki = 0;
  double kd = 0;                   // always 0 afterwards
  std::uint64_t rateExponent = 0;  // written, 0 to 7
  double rate = 0;                 // Hz, written last
};

// The demodulator bandwidth fitted for a target bandwidth and filter order
// (any order outside 1 to 8 uses the first-order fit).
double fittedDemodBw(double targetBw, std::uint64_t order);
// Exponent of the highest loop rate 14062500 / 2^e at most 256 times the
// demodulator bandwidth, e limited to 7.
std::uint64_t loopRateExponent(double demodBw);

// Runs the whole search. Gains that no stage finds keep their values.
void advisePllGains(PllGains& gains);

}  // namespace impl
}  // namespace norvex
