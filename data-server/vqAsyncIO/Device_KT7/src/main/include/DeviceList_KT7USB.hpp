#pragma once
// The device list of the USB interface for first-family devices. Each update
// enumerates the bus, identifies every device that is new or that nobody
// uses (open, vendor requests, close), keeps the identifier of a device in
// use, and replaces the list's entries in one step at the end.

#include "DeviceListBase.hpp"
#include "Interface_LibUSB.hpp"
#include "LibUSBApi.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace norvex {

class DeviceID_KT7USB;

// The list's interface object; identification lowers its control time-out.
class KT7ListInterface : public Interface_LibUSB<USBKT7, USBKT7::productId> {
public:
  using Interface_LibUSB::Interface_LibUSB;
  void setControlTimeout(std::uint64_t milliseconds) noexcept { controlTimeout_i = milliseconds; }
};

class DeviceList_KT7USB : public DeviceListBase {
public:
  using Interface = KT7ListInterface;

  static constexpr std::uint16_t kInterfaces = 1;
  static constexpr std::uint16_t kFamilies = 1;
  // Control time-out while a device is identified.
  static constexpr std::uint64_t kIdentifyTimeoutMs = 500;

  // Throws VQIOInternalException when libusb cannot be set up.
  explicit DeviceList_KT7USB(std::shared_ptr<LibUSBApi> api = systemLibUSB());
  ~DeviceList_KT7USB() override;

  // An enumeration failure leaves as VQIOInternalException, the entries unchanged.
  void update() override;

  std::uint64_t errorRepetition() const noexcept { return errorRepetition_i; }

private:
  using IdMap = std::map<DeviceUID, std::shared_ptr<DeviceID>>;

  // Opens the device, reads its identification into `id`, closes it; false
  // when that failed (logged every 256th time, counted).
  bool identify(DeviceID_KT7USB& id, const char* hint);

  std::shared_ptr<LibUSBApi> api_i;
  std::unique_ptr<Interface> interface_i;
  std::uint64_t errorRepetition_i = 0;
};

}  // namespace norvex
