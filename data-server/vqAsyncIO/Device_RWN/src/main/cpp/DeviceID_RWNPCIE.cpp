#include "DeviceID_RWNPCIE.hpp"

#include "IORWN_PCIE.hpp"
#include "VQLogger.hpp"

namespace norvex {

DeviceID_RWNPCIE::DeviceID_RWNPCIE(const std::string& path, std::shared_ptr<PCIeDriverApi> driver)
    : DeviceID(DeviceUID{kInterfaceCode, kFamilyCode, computeId(path)}), path_i(path), driver_i(std::move(driver)) {
  DeviceInfo info = defaultDeviceInfo();
  info.interfaceType = kInterfaceCode;
  setDeviceInfo(info);
}

std::uint32_t DeviceID_RWNPCIE::computeId(const std::string& path) {
  std::uint64_t h = 0;
  for (const char c : path) {
    // Characters are signed bytes widened to 64 bits.
    const auto value = std::uint64_t(std::int64_t(static_cast<signed char>(c)));
    h ^= value + 0x9E3779B9ULL + (h << 6) + (h >> 2);
  }
  return std::uint32_t(h);
}

DeviceInfo DeviceID_RWNPCIE::defaultDeviceInfo() {
  DeviceInfo info;
  info.deviceType = 2;
  info.interfaceType = 1;
  info.minServerVersion = 0xFFFFFFFF;
  info.featureListLength = 512;
  return info;
}

std::shared_ptr<IODeviceBase> DeviceID_RWNPCIE::createIO() {
  return std::make_shared<IORWN_PCIE>(std::weak_ptr<DeviceID>(shared_from_this()));
}

void DeviceID_RWNPCIE::logInfo() const {
  const DeviceInfo info = getDeviceInfo();
  VQLOG(debug) << "Device serial " << info.serial << ", version " << unsigned(info.version);
}

}  // namespace norvex
