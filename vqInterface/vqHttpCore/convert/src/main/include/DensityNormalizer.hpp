#pragma once
// Turns the values of a spectrum or sweep grid into densities: divided by
// the square root of the bandwidth (by the bandwidth itself for powers),
// optionally after dividing by the filter's response and squaring.

#include <cstddef>
#include <vector>

namespace norvex {

class DensityNormalizer {
public:
  // bandwidth and filter are the grid's per-point entries (null when the
  // grid has none); they must outlive the normalizer.
  DensityNormalizer(const std::vector<double>* bandwidth, const std::vector<double>* filter, bool density,
                    double constantBandwidth, bool compensate, bool power, bool usePointBandwidth,
                    bool hasConstantBandwidth);

  // The value at grid index `index`; std::out_of_range past a list in use.
  double operator()(std::size_t index, double value) const;

private:
  const std::vector<double>& bandwidth_i;
  const std::vector<double>& filter_i;
  double constantBandwidth_i;
  bool scaleByBandwidth_i;
  bool compensate_i;
  bool power_i;
  bool hasConstantBandwidth_i;
};

}  // namespace norvex
