#pragma once
// The identifier of one second-family device on USB: its bus location and
// the libusb the list found it with. createIO opens its USB transport.

#include "DeviceID.hpp"
#include "InterfaceLibUSBCore.hpp"

#include <cstdint>
#include <memory>

namespace norvex {

class LibUSBApi;

class DeviceID_QMBUSB : public DeviceID {
public:
  static constexpr std::uint16_t kInterfaceCode = 1;
  static constexpr std::uint16_t kFamilyCode = 2;

  // Must be owned by a shared pointer before createIO is called.
  DeviceID_QMBUSB(USBLocation location, std::shared_ptr<LibUSBApi> api);

  // The key id of a location: bus, then address, hash-combined from seed 0.
  static std::uint32_t computeId(USBLocation location);

  // Throws std::bad_weak_ptr when the identifier is not shared-owned.
  std::shared_ptr<IODeviceBase> createIO() override;
  std::uint16_t getFamily() const override { return kFamilyCode; }
  std::uint16_t getInterfaceType() const override { return std::uint16_t(getDeviceInfo().interfaceType); }
  // Debug line with the serial and the record version.
  void print() const;

  USBLocation location() const noexcept { return location_i; }
  const std::shared_ptr<LibUSBApi>& api() const noexcept { return api_i; }

private:
  const USBLocation location_i;
  const std::shared_ptr<LibUSBApi> api_i;
};

}  // namespace norvex
