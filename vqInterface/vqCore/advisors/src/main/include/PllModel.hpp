#pragma once
// Discrete-time model of an instrument's phase-locked loop and the small
// frequency-response toolkit the PLL advisor works with. Coefficients are in
// ascending powers of z^-1 and frequencies in Hz; this is not the
// descending-powers, rad/s convention of the general control maths.

#include <complex>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace norvex {
namespace impl {

using cvector = std::vector<std::complex<double>>;

class TransferFunction {
public:
  TransferFunction() = default;
  TransferFunction(std::vector<double> num, std::vector<double> den, double samplePeriod)
      : num_i(std::move(num)), den_i(std::move(den)), samplePeriod_i(samplePeriod) {}

  const std::vector<double>& num() const { return num_i; }
  const std::vector<double>& den() const { return den_i; }
  double samplePeriod() const { return samplePeriod_i; }

private:
  std::vector<double> num_i;
  std::vector<double> den_i;
  double samplePeriod_i = 0;
};

// Series connection; each element taken as often as its multiplicity.
using TransferFunctionChain = std::vector<std::pair<TransferFunction, std::uint64_t>>;

struct PllMargins {
  bool stable = false;
  std::vector<double> phaseMargins;  // degrees
  std::vector<double> frequencies;   // Hz
};

// Oscillator, loop delay, demodulator filter and PID controller at the loop
// rate 14062500 / 2^rateExponent. An order outside 1 to 8 throws.
class PllModel {
public:
  PllModel(double kp, double ki, double kd, std::uint64_t order, double demodBw, std::uint64_t rateExponent);

  double kp_i;
  double ki_i;
  double kd_i;
  std::uint64_t order_i;
  double demodBw_i;
  std::uint64_t rateExponent_i;
  double rate_i;
  TransferFunction delay_i;
  TransferFunction demodSection_i;
  TransferFunction demodFilter_i;
  TransferFunction controller_i;
  TransferFunction nco_i;
  TransferFunction openLoop_i;
  TransferFunction closedLoop_i;
};

constexpr double kBaseLoopRate = 14062500;

std::vector<double> conv(const std::vector<double>& a, const std::vector<double>& b);
// n = 0 gives an empty grid, n = 1 the single point a (10^a).
std::vector<double> linspace(double a, double b, std::size_t n);
std::vector<double> logspace(double a, double b, std::size_t n);
std::vector<double> gain(const cvector& v);
std::vector<double> gainDB(const cvector& v);
std::vector<double> phase(const cvector& v);
std::vector<double> phaseDeg(const cvector& v);
// Strip zeros at both ends. polyTrim returns the former index of the last
// nonzero coefficient (-1 when none); ipolyTrim reverses first and returns
// the number of leading zeros the list had.
std::int64_t polyTrim(std::vector<double>& c);
std::int64_t ipolyTrim(std::vector<double>& c);
std::complex<double> evaluate_rational(std::vector<double> num, std::vector<double> den, const std::complex<double>& z);

// Numerator and denominator must be of equal length; otherwise these throw.
cvector freqz(const TransferFunction& tf, const std::vector<double>& grid);
std::complex<double> freqz(const TransferFunction& tf, double f);
void freqzChain(const TransferFunctionChain& chain, const std::vector<double>& grid, std::vector<double>& gain,
                std::vector<double>& phase);
void freqzChain(const TransferFunctionChain& chain, double f, double& gain, double& phase);
// Open-loop gain and phase to those of the loop closed with unity feedback.
void closedLoop(double& gain, double& phase);
void closedLoop(std::vector<double>& gain, std::vector<double>& phase);

// First frequency of the scan at which the magnitude falls below level.
double gainCrossOver(const std::vector<double>& num, const std::vector<double>& den, double level, double fLow,
                     double fHigh, double step, double omega);
double gainCrossOver(const TransferFunction& tf, double level);
double gainCrossOver(const TransferFunctionChain& chain, double level, double fLow, double fHigh, double step);
double gainCrossOver(const TransferFunctionChain& chain, double level);
// -3 dB frequency in rad/s; the chain form of the chain's closed loop.
double bandwidth(const TransferFunction& tf);
double bandwidth(const TransferFunctionChain& chain);
PllMargins allmargin(const TransferFunctionChain& chain);

}  // namespace impl
}  // namespace norvex
