#include "DemodulatorFilter.hpp"

#include "VQAPIException.hpp"

#include <algorithm>
#include <cmath>

namespace norvex {

namespace {
constexpr double kPi = 3.141592653589793;
constexpr double kFloor = 1e-15;

constexpr double kFactor3dB[8] = {1,
                                  0.643594252905583,
                                  0.509824528533959,
                                  0.434979442046082,
                                  0.385614256734674,
                                  0.349945779099238,
                                  0.322629065141088,
                                  0.300845030979835};
constexpr double kFactorNEBW[8] = {1.570796326794897, 0.785398163397448, 0.589048622548086, 0.490873852123405,
                                   0.429512264413489, 0.386562922927733, 0.354349660176354, 0.329039104803442};

// Remaining-error levels L = -ln(inaccuracy), and per order the time in time
// constants after which the cascade's step response is within e^-L.
constexpr double kTcFirstOrder[8] = {0.5, 1, 2, 4, 8, 16, 20, 30};
constexpr double kSettlingFactors[8][8] = {
    {0.5, 1, 2, 4, 8, 16, 20, 30},
    {1.358, 2.147, 3.505, 5.937, 10.44, 19.0, 23.19, 33.5},
    {2.261, 3.259, 4.878, 7.631, 12.52, 21.54, 25.89, 36.58},
    {3.182, 4.352, 6.187, 9.208, 14.43, 23.85, 28.35, 39.31},
    {4.114, 5.434, 7.457, 10.71, 16.23, 26.02, 30.65, 41.7},
    {5.054, 6.509, 8.698, 12.17, 17.95, 28.08, 32.83, 44.34},
    {5.999, 7.576, 9.919, 13.58, 19.62, 30.05, 34.92, 46.77},
    {6.948, 8.639, 11.12, 14.97, 21.24, 31.97, 36.95, 48.85},
};

// Time constant from bandwidth and bandwidth from time constant alike.
double convert(double factor, double x) {
  const double clamped = x < kFloor ? kFloor : x;
  const double d = (clamped + clamped) * kPi;
  return factor / d;
}
}  // namespace

DemodulatorFilter::DemodulatorFilter(std::uint64_t order) : order_i(order) {
  if (order == 0 || order > 8) VQ_THROW(VQAPIException("Illegal order for demodulator."));
}

double DemodulatorFilter::factor3dB() const { return kFactor3dB[order_i - 1]; }
double DemodulatorFilter::factorNEBW() const { return kFactorNEBW[order_i - 1]; }
double DemodulatorFilter::tc2bw3dB(double timeConstant) const { return convert(factor3dB(), timeConstant); }
double DemodulatorFilter::bw3dB2tc(double bandwidth) const { return convert(factor3dB(), bandwidth); }
double DemodulatorFilter::tc2nebw(double timeConstant) const { return convert(factorNEBW(), timeConstant); }
double DemodulatorFilter::nebw2tc(double nebw) const { return convert(factorNEBW(), nebw); }

double DemodulatorFilter::bw3dB2nebw(double bandwidth) const {
  const double nebw = factorNEBW();
  return (nebw * bandwidth) / factor3dB();
}

double DemodulatorFilter::inaccuracy2tc(double inaccuracy) const {
  const double level = -std::log(inaccuracy < kFloor ? kFloor : inaccuracy);
  const double* const end = kTcFirstOrder + 8;
  // NaN compares false everywhere: upper_bound then gives the end.
  const std::size_t i = std::isnan(level)
                            ? 8
                            : static_cast<std::size_t>(std::upper_bound(kTcFirstOrder, end, level) - kTcFirstOrder);
  const double* row = kSettlingFactors[order_i - 1];
  if (i == 8) return row[7];
  if (i == 0) return row[0];
  const double h = (level - kTcFirstOrder[i]) / (kTcFirstOrder[i - 1] - kTcFirstOrder[i]);
  return row[i] + h * (row[i - 1] - row[i]);
}

}  // namespace norvex
