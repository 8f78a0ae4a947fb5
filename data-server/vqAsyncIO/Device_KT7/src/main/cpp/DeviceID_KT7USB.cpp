#include "DeviceID_KT7USB.hpp"

#include "IOKT7_USB.hpp"
#include "VQLogger.hpp"

namespace norvex {

DeviceID_KT7USB::DeviceID_KT7USB(USBLocation location, std::shared_ptr<LibUSBApi> api)
    : DeviceID(DeviceUID{kInterfaceCode, kFamilyCode, computeId(location)}),
      busAddress_i(static_cast<std::uint16_t>(location.first | (location.second << 8))),
      api_i(std::move(api)) {}

std::uint32_t DeviceID_KT7USB::computeId(USBLocation location) {
  const std::uint32_t s = std::uint32_t(location.first) + 0x9E3779B9u;
  return s ^ (std::uint32_t(location.second) + 0x9E3779B9u + (s << 6) + (s >> 2));
}

std::shared_ptr<IODeviceBase> DeviceID_KT7USB::createIO() { return std::make_shared<IOKT7_USB>(shared_from_this()); }

void DeviceID_KT7USB::logInfo() const {
  const VersionInfoKT7 info = identification();
  VQLOG(debug) << "Device P/N " << info.partNumber << ", S/N " << info.serial;
}

void DeviceID_KT7USB::setIdentification(const VersionInfoKT7& info) {
  {
    std::lock_guard<std::mutex> lock(mutex_i);
    identification_i = info;
  }
  // The lists' common questions (serial, availability) read the information record.
  DeviceInfo record = getDeviceInfo();
  record.serial = info.serial;
  record.interfaceType = kInterfaceCode;
  setDeviceInfo(record);
}

}  // namespace norvex
