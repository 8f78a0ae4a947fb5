/*
 * Counts values into a row of bins and derives an average and a spread from them. restart must set
 * the geometry first: it folds scale, offset and physical scaling into scale_i and pixelOffset_i,
 * so add needs one multiplication and one addition to find a bin. add and addToBin both end in
 * count, where each value feeds the average but only those inside the row reach a bin.
 * getParameter reads these tallies and inverts the bin mapping for the spread.
 */
#include "Histogram.hpp"

#include "VQAPIException.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

namespace norvex {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::int64_t kNoBin = -1;

// Half away from zero; NaN and positions beyond 64 bits land in no bin.
std::int64_t roundToBin(double position) {
  // The test is negated so that NaN fails it too; casting such a position to an integer would be
  // undefined.
  if (!(std::fabs(position) < 9.2e18)) return kNoBin;
  // 2.5 gives 3 and -0.4 gives 0, so bin 0 also takes positions down to just above -0.5.
  return static_cast<std::int64_t>(position >= 0 ? position + 0.5 : position - 0.5);
}

}  // namespace

void Histogram::restart(std::size_t binCount, double scale, double offset, std::size_t mapping, double yPhysScaling) {
  count_i = 0;
  bins_i.assign(binCount, 0);
  n_i = 0;
  sum_i = 0.0;
  mapping_i = mapping;
  offset_i = offset;
  yPhysScaling_i = yPhysScaling;
  if (mapping == 1 || mapping == 2) {
    assert(yPhysScaling_i > 0 && "yPhysScaling_i > 0");
    const double factor = mapping == 1 ? 1.0 : 20.0;
    scale_i = scale;
    // The log of a product is a sum, so the physical scaling moves into the offset and add takes
    // the log of the raw value.
    pixelOffset_i = (factor * std::log10(yPhysScaling) + offset) * scale;
  } else {
    scale_i = yPhysScaling * scale;
    pixelOffset_i = offset * scale;
  }
}

void Histogram::clear() {
  std::fill(bins_i.begin(), bins_i.end(), 0);
  count_i = 0;
  n_i = 0;
  sum_i = 0.0;
}

void Histogram::add(double value) {
  double mapped = value;
  if (mapping_i == 1 || mapping_i == 2) {
    // Values without a logarithm, NaN included, leave before count and touch neither the bins nor
    // the average.
    if (!(value > 0)) return;
    mapped = (mapping_i == 1 ? 1.0 : 20.0) * std::log10(value);
  }
  count(roundToBin(mapped * scale_i + pixelOffset_i), value * yPhysScaling_i);
}

void Histogram::addToBin(std::int64_t bin, double physValue) { count(bin, physValue); }

void Histogram::count(std::int64_t bin, double physValue) {
  ++n_i;
  sum_i += physValue;
  if (bin >= 0 && static_cast<std::uint64_t>(bin) < bins_i.size()) {
    ++bins_i[static_cast<std::size_t>(bin)];
    ++count_i;
  }
}

std::uint32_t Histogram::getMaxCount() const {
  return bins_i.empty() ? 0 : *std::max_element(bins_i.begin(), bins_i.end());
}

double Histogram::getParameter(const std::string& name) const {
  if (name == "count") return static_cast<double>(count_i);
  const double average = n_i == 0 ? kNaN : sum_i / static_cast<double>(n_i);
  if (name == "avg") return average;
  if (name == "std") {
    // Only a linear histogram that holds nearly every value describes the
    // spread; a few values outside the bins would bias it.
    const bool meaningful = count_i > 100 && scale_i != 0.0 &&
                            static_cast<double>(count_i) > 0.999 * static_cast<double>(n_i) && mapping_i == 0;
    if (!meaningful) return kNaN;
    double s = 0.0;
    for (std::size_t b = 0; b < bins_i.size(); ++b) {
      if (bins_i[b] == 0) continue;
      // Turns the bin back into a physical value: with scale 2, offset 10 and physical scaling 1,
      // pixelOffset_i is 20 and bin 24 stands for 2.
      const double d = (static_cast<double>(b) - pixelOffset_i) / scale_i * yPhysScaling_i - average;
      s += bins_i[b] * d * d;
    }
    return std::sqrt(s / static_cast<double>(count_i - 1));
  }
  VQ_THROW(VQAPIException("Illegal parameter name " + name + "."));
}

}  // namespace norvex
