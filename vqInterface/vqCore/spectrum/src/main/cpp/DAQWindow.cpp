/*
 * Computes the weights that taper a block of samples before its transform, and picks the window by
 * kind. Each w(i) is a sum of cosines over the length L that peaks at 1 where i = L/2.
 */
#include "DAQWindow.hpp"

#include "VQAPIException.hpp"

#include <cmath>

namespace norvex {

namespace {
constexpr double kTwoPi = 6.283185307179586;
constexpr double kFourPi = 12.566370614359172;
constexpr double kSixPi = 18.84955592153876;
}  // namespace

// Starts at 0.5 - 0.5 = 0, so the block's first sample has no weight.
double HannWindow::w(std::uint64_t i) const { return std::cos((static_cast<double>(i) * kTwoPi) / L) * (-0.5) + 0.5; }

// Starts at 0.54 - 0.46 = 0.08 rather than at 0.
double HammingWindow::w(std::uint64_t i) const {
  return std::cos((static_cast<double>(i) * kTwoPi) / L) * (-0.46) + 0.54;
}

double BlackmanHarrisWindow::w(std::uint64_t i) const {
  const double x = static_cast<double>(i);
  const double c1 = std::cos((kTwoPi * x) / L);
  const double c2 = std::cos((kFourPi * x) / L);
  const double c3 = std::cos((kSixPi * x) / L);
  return c1 * (-0.48829) + 0.35875 + c2 * 0.14128 + c3 * (-0.01168);
}

// An unknown kind throws, so callers never get a null window.
std::unique_ptr<FFTWindow> createFFTWindow(std::uint32_t kind, std::uint64_t n) {
  switch (kind) {
    case FFT_WINDOW_RECTANGULAR: return std::make_unique<RectangularWindow>();
    case FFT_WINDOW_HANN: return std::make_unique<HannWindow>(n);
    case FFT_WINDOW_HAMMING: return std::make_unique<HammingWindow>(n);
    case FFT_WINDOW_BLACKMAN_HARRIS: return std::make_unique<BlackmanHarrisWindow>(n);
    default: throw VQAPIException("Unknown FFT window function.");
  }
}

}  // namespace norvex
