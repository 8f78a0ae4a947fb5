/*
 * Corrects one element of a cluster in place by a reference cluster's curve, interpolated at the
 * cluster's own x values. The elements are looked up first, and a missing name or unequal lengths
 * end the call with nothing changed. Modes 2 and 3 divide complex numbers built from two elements;
 * modes 0, 1 and 4 work on the one element alone.
 */
#include "DAQNode.hpp"

#include <complex>

namespace norvex {

namespace {
const std::vector<double>* find(const vqAnyCluster& cluster, const std::string& name) {
  const auto found = cluster.elements.find(name);
  return found == cluster.elements.end() ? nullptr : &found->second;
}
}  // namespace

void vqAnyCluster::normalize(const vqAnyCluster& reference, const std::string& xName, const std::string& yName,
                             std::int64_t mode) {
  const std::vector<double>* x = find(*this, xName);
  const std::vector<double>* rx = find(reference, xName);
  const std::vector<double>* ry = find(reference, yName);
  const auto yFound = elements.find(yName);
  if (!x || !rx || !ry || yFound == elements.end()) return;
  std::vector<double>& y = yFound->second;
  if (y.size() != x->size() || ry->size() != rx->size()) return;
  const double nan = kNaN;

  if (mode == 2 || mode == 3) {
    // In mode 2 yName is the real part and "y" the imaginary one; in mode 3 yName is the imaginary
    // part and "x" the real one.
    const char* otherName = mode == 2 ? "y" : "x";
    const auto otherFound = elements.find(otherName);
    const std::vector<double>* rOther = find(reference, otherName);
    if (otherFound == elements.end() || !rOther || y.empty()) return;
    std::vector<double>& other = otherFound->second;
    if (other.size() != x->size() || rOther->size() != rx->size()) return;
    for (std::size_t i = 0; i < y.size(); ++i) {
      const double a = interpolate(*rx, *ry, (*x)[i]);
      const double b = interpolate(*rx, *rOther, (*x)[i]);
      if (a == 0 && b == 0) {
        y[i] = nan;
        other[i] = nan;
      } else if (mode == 2) {
        y[i] = (std::complex<double>(y[i], other[i]) / std::complex<double>(a, b)).real();
      } else {
        y[i] = (std::complex<double>(other[i], y[i]) / std::complex<double>(b, a)).imag();
      }
    }
    return;
  }
  for (std::size_t i = 0; i < y.size(); ++i) {
    const double r = interpolate(*rx, *ry, (*x)[i]);
    switch (mode) {
      case 0: y[i] -= r; break;
      case 1: y[i] = r == 0 ? nan : y[i] / r; break;
      // Subtracts as mode 0 does, but gives NaN where the reference is zero.
      case 4: y[i] = r == 0 ? nan : y[i] - r; break;
      // An unknown mode returns at the first value, before anything is changed.
      default: return;
    }
  }
}

}  // namespace norvex
