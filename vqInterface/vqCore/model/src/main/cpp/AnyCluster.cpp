// Filling a result record element by element, as the modules do.
#include "DAQNode.hpp"

#include "VQException.hpp"

#include <boost/math/constants/constants.hpp>

#include <stdexcept>

namespace norvex {

namespace {
// The reference points into the cluster, so callers change it in place. An unknown name throws,
// where operator[] would add an empty element.
std::vector<double>& element(vqAnyCluster& cluster, const std::string& name) {
  const auto found = cluster.elements.find(name);
  if (found == cluster.elements.end()) VQ_THROW(VQException("Key not found."));
  return found->second;
}
}  // namespace

// The index must lie inside the element: at() throws std::out_of_range beyond it, and nothing
// grows.
void vqAnyCluster::assign(const std::string& name, double value, std::uint64_t index) {
  element(*this, name).at(index) = value;
}

void vqAnyCluster::phaseUnwrap(const std::string& name) {
  constexpr double pi = boost::math::constants::pi<double>();
  double correction = 0;
  double reference = 0;
  for (double& value : element(*this, name)) {
    if (std::isnan(value)) continue;
    // Steps are taken between raw values, as `value` is overwritten: 3.0 then -3.0 is a step of
    // -6.0, so 2 pi is added and about 3.283 stored.
    const double raw = value;
    if (raw - reference < -pi) correction += 2 * pi;
    if (raw - reference > pi) correction -= 2 * pi;
    value = raw + correction;
    reference = raw;
  }
}

}  // namespace norvex
