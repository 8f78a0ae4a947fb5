#pragma once
// The statistics of one wave over a range: what the decimation pyramid merges
// into and the plot's math panel reads. Plain data, filled by the wave
// processors; resetting keeps the vertical scale the owner chose.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace norvex {

struct WaveStatistics {
  double avg_i = 0.0;
  double M2_i = 0.0;  // sum of squared deviations from avg_i
  double min_i = 0.0;
  double max_i = 0.0;
  double integral_i = std::numeric_limits<double>::quiet_NaN();
  std::uint64_t count_i = 0;
  std::vector<double> values_i;  // the wave's values at the two vertical cursors
  bool reversed_i = false;       // the range came with its bounds swapped
  double thd_i = std::numeric_limits<double>::quiet_NaN();
  double scale_i = 1.0;

  void reset() {
    avg_i = M2_i = min_i = max_i = 0.0;
    integral_i = std::numeric_limits<double>::quiet_NaN();
    count_i = 0;
    values_i.clear();
    reversed_i = false;
    thd_i = std::numeric_limits<double>::quiet_NaN();
  }

  // The cursor value at `index` times the scale; NaN when there is none.
  double getScaledValue(std::size_t index) const {
    if (index >= values_i.size()) return std::numeric_limits<double>::quiet_NaN();
    return values_i[index] * scale_i;
  }

  // A statistic by the math panel's key ("count", "min", "max", "avg",
  // "std", "int", "thd", "vcursor/0", "vcursor/1", "vcursor/delta",
  // "vcursor/ratio"), scaled; NaN where it cannot be computed.
  // VQAPIException "Illegal parameter name <name>." for any other name.
  double getParameter(const std::string& name) const;
};

}  // namespace norvex
