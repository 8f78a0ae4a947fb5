#include "DeviceListBase.hpp"

#include "VQException.hpp"

namespace norvex {

std::shared_ptr<DeviceID> DeviceListBase::getDeviceId(const DeviceUID& uid) const {
  const auto it = deviceIds_i.lower_bound(uid);
  if (it == deviceIds_i.end() || uid < it->first || !it->second) {
    VQ_THROW(VQIOException("DeviceUID not known."));
  }
  return it->second;
}

std::vector<DeviceUID> DeviceListBase::getDeviceUIDs() const {
  std::vector<DeviceUID> uids;
  uids.reserve(deviceIds_i.size());
  for (const auto& entry : deviceIds_i) uids.push_back(entry.first);
  return uids;
}

}  // namespace norvex
