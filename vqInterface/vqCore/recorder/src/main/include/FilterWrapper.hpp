#pragma once
// The low-pass a level trigger passes its input through: a second-order
// Butterworth designed from the bandwidth setting and the sample interval the
// time stamps show. It restarts whenever the interval or the bandwidth
// changes, says when its output has settled, and counts samples for a
// decimated trace of its output. A bandwidth of 0 passes the input through.

#include <cstdint>

namespace norvex {

// Bilinear-transform second-order Butterworth low-pass with prewarped cutoff
// (unity gain at DC); K is tan of the cutoff as a fraction of pi / 2 times
// the Nyquist frequency.
class Filter2ndOrderButterworthLpIIR {
public:
  void design(double K) {
    const double c = 1.0 / K;
    const double D = 1.0 + kSqrt2 * c + c * c;
    b0 = 1.0 / D;
    b1 = 2.0 / D;
    b2 = b0;
    a0 = 1.0;
    a1 = 2.0 * (1.0 - c * c) / D;
    a2 = (1.0 - kSqrt2 * c + c * c) / D;
  }
  // Starts again from the present input: histories and output become x.
  void restartFrom(double x) {
    x2 = x1;
    y2 = y1;
    x1 = x;
    y1 = x;
  }
  void passThrough(double x) { restartFrom(x); }
  void step(double x) { advance(x, next(x)); }
  // The output for input x, and taking that step: a caller may look at the
  // output before it decides to take the step.
  double next(double x) const { return b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2; }
  void advance(double x, double y) {
    x2 = x1;
    y2 = y1;
    x1 = x;
    y1 = y;
  }
  double output() const { return y1; }

  double b0 = 0, b1 = 0, b2 = 0;
  double a0 = 0, a1 = 0, a2 = 0;
  double x1 = 0, x2 = 0;
  double y1 = 0, y2 = 0;

private:
  static constexpr double kSqrt2 = 1.4142135623730951;
};

// The design for a sample interval: K, settling samples and decimation;
// `designed` false when E is 0 (the coefficients then stay). Logs the clamp
// of a bandwidth too close to the Nyquist frequency.
struct FilterDesign {
  bool designed = false;
  double K = 0;
  std::uint64_t settleSamples = 0;
  std::uint64_t decimation = 1;
};
FilterDesign designLowPass(std::uint64_t interval, double bandwidth, double timeBase, std::uint64_t settleSamples);

template <class Filter>
class FilterWrapper {
public:
  FilterWrapper(double timeBase, const double& bandwidth) : timeBase(timeBase), bandwidth(bandwidth) {}

  // Feeds one sample; true when output() is valid for it. Inline: it runs
  // once per polled sample of a level trigger.
  __attribute__((always_inline)) bool apply(double x, std::uint64_t t) { return apply(x, t, bandwidth); }
  // The same with the bandwidth setting read by the caller, who takes it
  // once per batch of samples (settings change only between batches).
  __attribute__((always_inline)) bool apply(double x, std::uint64_t t, double bw) {
    if (++decimationCounter >= decimation) decimationCounter = 0;
    if (bw <= 0) {
      sampleCount = 0;
      filter.passThrough(x);
      return true;
    }
    if (bw != lastBandwidth) {
      sampleCount = 0;
      lastBandwidth = bw;
    }
    const std::uint64_t interval = t - lastTime;
    lastTime = t;
    if (interval != lastInterval) {
      lastInterval = interval;
      sampleCount = 0;
      return false;
    }
    if (sampleCount == designAt) {
      // Values in and out only, so that a wrapper held in registers stays
      // there.
      const FilterDesign d = designLowPass(interval, bw, timeBase, settleSamples);
      settleSamples = d.settleSamples;
      decimation = d.decimation;
      if (d.designed) filter.design(d.K);
      validAfter = settleSamples > 5 ? settleSamples : 5;
      if (validAfter < designAt) validAfter = designAt;
      filter.restartFrom(x);
      ++sampleCount;
      return false;
    }
    bool valid = true;
    if (sampleCount <= validAfter) {
      ++sampleCount;
      valid = false;
    }
    filter.step(x);
    return valid;
  }
  double output() const { return filter.output(); }
  std::uint64_t decimationCounterValue() const { return decimationCounter; }
  // Takes over another wrapper's state (not its bandwidth setting): a caller
  // may run a batch of samples through a local copy, whose state the
  // compiler can keep in registers, and store it back afterwards.
  void copyStateFrom(const FilterWrapper& other) {
    timeBase = other.timeBase;
    designAt = other.designAt;
    validAfter = other.validAfter;
    sampleCount = other.sampleCount;
    lastTime = other.lastTime;
    lastInterval = other.lastInterval;
    lastBandwidth = other.lastBandwidth;
    decimation = other.decimation;
    decimationCounter = other.decimationCounter;
    settleSamples = other.settleSamples;
    filter = other.filter;
  }

  double timeBase;
  std::uint64_t designAt = 3;
  std::uint64_t validAfter = 3;
  std::uint64_t sampleCount = 0;
  std::uint64_t lastTime = 0;
  std::uint64_t lastInterval = 1;
  double lastBandwidth = 0;
  std::uint64_t decimation = 1;
  std::uint64_t decimationCounter = 0;
  std::uint64_t settleSamples = 0;
  Filter filter;
  const double& bandwidth;
};

extern template class FilterWrapper<Filter2ndOrderButterworthLpIIR>;

}  // namespace norvex
