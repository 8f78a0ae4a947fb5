#include "NodeDeviceModel.hpp"

#include "VQException.hpp"

#include <algorithm>
#include <iterator>

namespace norvex {

std::size_t NodeDeviceModel::extractIndexFromAddress(std::uint32_t address, const NodeDeviceModel& model,
                                                     std::vector<std::uint32_t>& addresses, Feature_enum feature,
                                                     const std::string& message) {
  if (addresses.empty()) {
    const std::uint32_t count = model.getFeatureCount(feature);
    for (std::uint32_t unit = 0; unit < count; ++unit) {
      addresses.push_back(model.getFeatureAddress(feature, unit));
    }
  }
  const auto found = std::find(addresses.begin(), addresses.end(), address & ~std::uint32_t{3});
  if (found == addresses.end()) {
    VQ_THROW(VQIOInternalException(message));
  }
  return static_cast<std::size_t>(std::distance(addresses.begin(), found));
}

}  // namespace norvex
