#include "DeviceID_QMBUSB.hpp"

#include "IOQMB_USB.hpp"
#include "QMBUSBVendorRecords.hpp"
#include "VQLogger.hpp"

namespace norvex {
namespace {

std::uint64_t combine(std::uint64_t seed, std::uint64_t value) {
  return seed ^ (value + 0x9E3779B9ULL + (seed << 6) + (seed >> 2));
}

}  // namespace

DeviceID_QMBUSB::DeviceID_QMBUSB(USBLocation location, std::shared_ptr<LibUSBApi> api)
    : DeviceID(DeviceUID{kInterfaceCode, kFamilyCode, computeId(location)}),
      location_i(location),
      api_i(std::move(api)) {
  setDeviceInfo(qmbusb::defaultDeviceInfo());
}

std::uint32_t DeviceID_QMBUSB::computeId(USBLocation location) {
  return std::uint32_t(combine(combine(0, location.first), location.second));
}

std::shared_ptr<IODeviceBase> DeviceID_QMBUSB::createIO() {
  return std::make_shared<IOQMB_USB>(std::weak_ptr<DeviceID>(shared_from_this()));
}

void DeviceID_QMBUSB::print() const {
  const DeviceInfo info = getDeviceInfo();
  VQLOG(debug) << "Device serial " << info.serial << ", version " << unsigned(info.version);
}

}  // namespace norvex
