#pragma once
// The identifier of a PCIe device: its control-node path and the driver it
// was found through. createIO opens its transport.

#include "DeviceID.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace norvex {

class PCIeDriverApi;

class DeviceID_RWNPCIE : public DeviceID {
public:
  static constexpr std::uint16_t kInterfaceCode = 8;
  static constexpr std::uint16_t kFamilyCode = 4;

  // Must be owned by a shared pointer before createIO is called.
  DeviceID_RWNPCIE(const std::string& path, std::shared_ptr<PCIeDriverApi> driver);

  // The key id of a control-node path.
  static std::uint32_t computeId(const std::string& path);
  // The record before the device's feature list was read.
  static DeviceInfo defaultDeviceInfo();

  // Throws std::bad_weak_ptr when the identifier is not shared-owned.
  std::shared_ptr<IODeviceBase> createIO() override;
  std::uint16_t getFamily() const override { return kFamilyCode; }
  std::uint16_t getInterfaceType() const override { return std::uint16_t(getDeviceInfo().interfaceType); }
  // Debug line with the serial and the record version.
  void logInfo() const;

  const std::string& path() const noexcept { return path_i; }
  const std::shared_ptr<PCIeDriverApi>& driver() const noexcept { return driver_i; }

private:
  const std::string path_i;
  const std::shared_ptr<PCIeDriverApi> driver_i;
};

}  // namespace norvex
