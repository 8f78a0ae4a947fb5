#pragma once
// The value histogram of one wave: one bin per pixel of the value axis, with
// the count, average and spread the plot's math panel shows.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace norvex {

class Histogram {
public:
  // Empties the histogram and sizes it for the plot's value axis: `scale`
  // pixels per mapped unit, `offset` the negated mapped start of the axis,
  // `mapping` 0 linear, 1 log10, 2 dB (20 log10).
  void restart(std::size_t binCount, double scale, double offset, std::size_t mapping, double yPhysScaling);
  // Zeroes the bins (keeping their number) and the counters.
  void clear();
  // Counts a raw value, placed with the histogram's own mapping. Values a
  // logarithmic mapping cannot take are not counted at all.
  void add(double value);
  // Counts a value whose bin the caller worked out.
  void addToBin(std::int64_t bin, double physValue);

  std::size_t getBinCount() const { return bins_i.size(); }
  std::uint32_t getMaxCount() const;
  const std::vector<std::uint32_t>& bins() const { return bins_i; }
  // "count", "avg" or "std".
  double getParameter(const std::string& name) const;

private:
  void count(std::int64_t bin, double physValue);

  std::size_t count_i = 0;  // values that fell into a bin
  std::vector<std::uint32_t> bins_i;
  std::size_t n_i = 0;  // every value counted, in a bin or not
  double sum_i = 0.0;   // in physical units
  double offset_i = 0.0;
  std::size_t mapping_i = 0;
  double scale_i = 1.0;
  double pixelOffset_i = 0.0;
  double yPhysScaling_i = 1.0;
};

}  // namespace norvex
