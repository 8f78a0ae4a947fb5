#pragma once
// The identifier of one first-family device on USB: its bus position, the
// identification the device list read from it, and the libusb the list found
// it with. createIO opens its transport.

#include "DeviceID.hpp"
#include "InterfaceLibUSBCore.hpp"
#include "KT7VendorRequests.hpp"

#include <cstdint>
#include <memory>
#include <mutex>

namespace norvex {

class LibUSBApi;

class DeviceID_KT7USB : public DeviceID {
public:
  static constexpr std::uint16_t kInterfaceCode = 1;
  static constexpr std::uint16_t kFamilyCode = 1;

  // Must be owned by a shared pointer before createIO is called.
  DeviceID_KT7USB(USBLocation location, std::shared_ptr<LibUSBApi> api);

  // The key id of a bus number and device address.
  static std::uint32_t computeId(USBLocation location);

  // Throws std::bad_weak_ptr when the identifier is not shared-owned.
  std::shared_ptr<IODeviceBase> createIO() override;
  void logInfo() const;
  std::uint16_t getFamily() const override { return kFamilyCode; }
  std::uint16_t getInterfaceType() const override { return kInterfaceCode; }
  std::uint32_t getSerial() const override { return identification().serial; }

  // Bus number in the low byte, device address in the high byte.
  std::uint16_t busAddress() const noexcept { return busAddress_i; }
  USBLocation location() const noexcept { return {std::uint8_t(busAddress_i & 0xFF), std::uint8_t(busAddress_i >> 8)}; }
  const std::shared_ptr<LibUSBApi>& api() const noexcept { return api_i; }

  // Read by the router's thread while the listener writes it.
  VersionInfoKT7 identification() const {
    std::lock_guard<std::mutex> lock(mutex_i);
    return identification_i;
  }
  void setIdentification(const VersionInfoKT7& info);

private:
  const std::uint16_t busAddress_i;
  const std::shared_ptr<LibUSBApi> api_i;
  mutable std::mutex mutex_i;
  VersionInfoKT7 identification_i;
};

}  // namespace norvex
