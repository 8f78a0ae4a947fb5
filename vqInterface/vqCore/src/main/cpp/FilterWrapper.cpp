/*
 * Feeds time-stamped samples through a recursive low-pass and tells the caller which outputs have
 * settled. apply() counts samples at an unchanged interval, designs the coefficients when the
 * count reaches designAt, and withholds validity until it passes validAfter; a new interval or
 * bandwidth starts the count again. The bandwidth is held by reference, so a changed setting is
 * seen at the next sample.
 */
#include "FilterWrapper.hpp"

#include "VQLogger.hpp"

#include <algorithm>
#include <cmath>

namespace norvex {

void Filter2ndOrderButterworthLpIIR::design(double K) {
  const double c = 1.0 / K;
  const double D = 1.0 + std::sqrt(2.0) * c + c * c;
  b0 = 1.0 / D;
  b1 = 2.0 / D;
  b2 = b0;
  a0 = 1.0;
  a1 = 2.0 * (1.0 - c * c) / D;
  a2 = (1.0 - std::sqrt(2.0) * c + c * c) / D;
}

void Filter2ndOrderButterworthLpIIR::restartFrom(double x) {
  x2 = x1;
  y2 = y1;
  x1 = x;
  y1 = x;
}

void Filter2ndOrderButterworthLpIIR::passThrough(double x) { restartFrom(x); }

void Filter2ndOrderButterworthLpIIR::step(double x) {
  const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
  x2 = x1;
  y2 = y1;
  x1 = x;
  y1 = y;
}

template <class Filter>
bool FilterWrapper<Filter>::design(std::uint64_t interval) {
  const double E = static_cast<double>(interval) * 2.0 * bandwidth * timeBase;
  double K = 0;
  if (E >= 0.8) {
    VQLOG(warning) << "Bandwidth should be smaller than the 0.8 * Nyquist frequency to avoid instabilities. Will "
                      "clamp the value.";
    // This is tan(0.8 * pi / 2), what the branch below would give at E = 0.8.
    K = 3.0776835371752527;
    settleSamples = 1;
    decimation = 1;
  } else if (E > 0) {
    settleSamples = static_cast<std::uint64_t>(1.0 / E);
    K = std::tan(E * M_PI / 2.0);
    // E = 0.01 makes the counter wrap every 25 samples; above 0.25 the floor is 0.
    decimation = static_cast<std::uint64_t>(std::floor(0.25 / E));
    if (decimation == 0) decimation = 1;
  } else {
    decimation = 1;
    return false;
  }
  filter.design(K);
  return true;
}

template <class Filter>
bool FilterWrapper<Filter>::apply(double x, std::uint64_t t) {
  if (++decimationCounter >= decimation) decimationCounter = 0;
  if (bandwidth <= 0) {
    sampleCount = 0;
    filter.passThrough(x);
    return true;
  }
  if (bandwidth != lastBandwidth) {
    sampleCount = 0;
    lastBandwidth = bandwidth;
  }
  const std::uint64_t interval = t - lastTime;
  lastTime = t;
  if (interval != lastInterval) {
    lastInterval = interval;
    sampleCount = 0;
    return false;
  }
  if (sampleCount == designAt) {
    design(interval);
    validAfter = std::max({settleSamples, std::uint64_t{5}, designAt});
    filter.restartFrom(x);
    ++sampleCount;
    return false;
  }
  bool valid = true;
  // At E = 0.01 validAfter is 100: the count stands at 4 after the design, so 97 more samples are
  // filtered but reported invalid.
  if (sampleCount <= validAfter) {
    ++sampleCount;
    valid = false;
  }
  filter.step(x);
  return valid;
}

template class FilterWrapper<Filter2ndOrderButterworthLpIIR>;

}  // namespace norvex
