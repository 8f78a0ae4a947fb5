/*
 * Derives a low-pass design from sample spacing and bandwidth, and instantiates the Butterworth
 * filter wrapper.
 */
#include "FilterWrapper.hpp"

#include "VQLogger.hpp"

#include <cmath>

namespace norvex {

FilterDesign designLowPass(std::uint64_t interval, double bandwidth, double timeBase, std::uint64_t settleSamples) {
  const double E = static_cast<double>(interval) * 2.0 * bandwidth * timeBase;
  FilterDesign d;
  d.settleSamples = settleSamples;
  if (E >= 0.8) {
    VQLOG(warning) << "Bandwidth should be smaller than the 0.8 * Nyquist frequency to avoid instabilities. Will "
                      "clamp the value.";
    d.designed = true;
    // tan(0.8 * pi / 2), the formula below held at E = 0.8.
    d.K = 3.0776835371752527;
    d.settleSamples = 1;
    d.decimation = 1;
  } else if (E > 0) {
    d.designed = true;
    d.settleSamples = static_cast<std::uint64_t>(1.0 / E);
    d.K = std::tan(E * M_PI / 2.0);
    d.decimation = static_cast<std::uint64_t>(std::floor(0.25 / E));
    // E = 0.01 gives 25; E above 0.25 floors to 0, hence the minimum of 1.
    if (d.decimation == 0) d.decimation = 1;
  }
  // For E zero, negative or NaN, only settleSamples has been set, to the caller's value.
  return d;
}

template class FilterWrapper<Filter2ndOrderButterworthLpIIR>;

}  // namespace norvex
