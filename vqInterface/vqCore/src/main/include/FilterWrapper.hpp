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
  void design(double K);
  // Starts again from the present input: histories and output become x.
  void restartFrom(double x);
  void passThrough(double x);
  void step(double x);
  double output() const { return y1; }

  double b0 = 0, b1 = 0, b2 = 0;
  double a0 = 0, a1 = 0, a2 = 0;
  double x1 = 0, x2 = 0;
  double y1 = 0, y2 = 0;
};

template <class Filter>
class FilterWrapper {
public:
  FilterWrapper(double timeBase, const double& bandwidth) : timeBase(timeBase), bandwidth(bandwidth) {}

  // Feeds one sample; true when output() is valid for it.
  bool apply(double x, std::uint64_t t);
  double output() const { return filter.output(); }
  std::uint64_t decimationCounterValue() const { return decimationCounter; }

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

private:
  // Designs the coefficients for the interval; false when E is 0.
  bool design(std::uint64_t interval);
};

extern template class FilterWrapper<Filter2ndOrderButterworthLpIIR>;

}  // namespace norvex
