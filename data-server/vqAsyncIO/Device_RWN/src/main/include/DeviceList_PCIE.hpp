#pragma once
// The device list of PCIe devices. Each update looks for the driver's control
// node, reads the feature list of a device that is new or that nobody uses
// (through a short-lived transport), leaves devices in use alone, and
// replaces the entries in one step at the end.

#include "DeviceListBase.hpp"
#include "PCIeDriverApi.hpp"

#include <memory>

namespace norvex {

class DeviceList_PCIE : public DeviceListBase {
public:
  static constexpr std::uint16_t kInterfaces = 8;
  static constexpr std::uint16_t kFamilies = 4;

  explicit DeviceList_PCIE(std::shared_ptr<PCIeDriverApi> driver = systemPCIeDriver());

  void update() override;
  // Reads and parses the feature list of the device behind `id`. Throws the
  // I/O family when the device cannot be read or its list is malformed.
  static DeviceInfo getDeviceInfo(const std::shared_ptr<DeviceID>& id);

private:
  std::shared_ptr<PCIeDriverApi> driver_i;
};

}  // namespace norvex
