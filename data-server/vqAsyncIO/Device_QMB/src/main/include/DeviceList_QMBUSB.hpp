#pragma once
// The device list of the USB interface for second-family devices. Each
// update enumerates the bus, reads the information record of every device no
// connection is using (open, vendor request, close), leaves devices in use
// alone, and replaces the list's entries in one step at the end.

#include "DeviceListBase.hpp"
#include "Interface_LibUSB.hpp"
#include "LibUSBApi.hpp"

#include <cstdint>
#include <map>
#include <memory>

namespace norvex {

class DeviceID_QMBUSB;

class DeviceList_QMBUSB : public DeviceListBase {
public:
  using Interface = Interface_LibUSB<USBQMB, USBQMB::productId>;

  static constexpr std::uint16_t kInterfaces = 1;
  static constexpr std::uint16_t kFamilies = 2;

  // Throws VQIOInternalException when libusb cannot be set up.
  explicit DeviceList_QMBUSB(std::shared_ptr<LibUSBApi> api = systemLibUSB());
  ~DeviceList_QMBUSB() override;

  void update() override;
  // The information record of the device open in the list's interface object.
  DeviceInfo getDeviceInfo() const;

private:
  using IdMap = std::map<DeviceUID, std::shared_ptr<DeviceID>>;

  // Opens the device, reads its record into `id`, closes it; false when
  // that failed (logged, counted).
  bool refresh(DeviceID_QMBUSB& id, const char* hint);

  std::shared_ptr<LibUSBApi> api_i;
  std::unique_ptr<Interface> interface_i;
  // Failed opens and information requests of all devices; only every 256th is logged.
  std::uint32_t errorRepetition_i = 0;
};

}  // namespace norvex
