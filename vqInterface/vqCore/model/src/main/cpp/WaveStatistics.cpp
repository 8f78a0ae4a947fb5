#include "WaveStatistics.hpp"

#include "VQAPIException.hpp"

namespace norvex {

double WaveStatistics::getParameter(const std::string& name) const {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  const double n = double(count_i);
  if (name == "count") return n;
  if (name == "min") return count_i == 0 ? nan : min_i * scale_i;
  if (name == "max") return count_i == 0 ? nan : max_i * scale_i;
  if (name == "avg") return count_i == 0 ? nan : avg_i * scale_i;
  if (name == "std") return count_i <= 2 ? nan : std::sqrt(M2_i / (n - 1.0)) * scale_i;
  if (name == "int") return count_i == 0 ? nan : 0.5 * integral_i * scale_i;
  if (name == "vcursor/0") return getScaledValue(reversed_i ? 1 : 0);
  if (name == "vcursor/1") return getScaledValue(reversed_i ? 0 : 1);
  if (name == "vcursor/delta") return getParameter("vcursor/1") - getParameter("vcursor/0");
  if (name == "vcursor/ratio") {
    const double divisor = getParameter("vcursor/0");
    return divisor == 0.0 ? nan : getParameter("vcursor/1") / divisor;
  }
  if (name == "thd") return thd_i;
  VQ_THROW(VQAPIException("Illegal parameter name " + name + "."));
}

}  // namespace norvex
