#pragma once
// RAII owners of what libusb hands out while a device is found and opened:
// one enumeration of the bus, one active configuration descriptor, one claim.

#include <libusb.h>

#include <cstdint>
#include <memory>

namespace norvex {

class LibUSBApi;
class Handle_LibUSB;

// One enumeration of a context's bus; frees the list and its device references.
class USBDeviceList {
public:
  USBDeviceList(std::shared_ptr<LibUSBApi> api, libusb_context* context);
  ~USBDeviceList();
  USBDeviceList(const USBDeviceList&) = delete;
  USBDeviceList& operator=(const USBDeviceList&) = delete;

  // Only indices below numDevices_i.
  libusb_device* getDevice(std::int64_t index) const noexcept { return devices_i[index]; }

  std::int64_t numDevices_i = 0;

private:
  std::shared_ptr<LibUSBApi> api_i;
  libusb_device** devices_i = nullptr;
};

// The active configuration of one device.
class USBDeviceConfigDescriptor {
public:
  USBDeviceConfigDescriptor(std::shared_ptr<LibUSBApi> api, libusb_device* device);
  ~USBDeviceConfigDescriptor();
  USBDeviceConfigDescriptor(const USBDeviceConfigDescriptor&) = delete;
  USBDeviceConfigDescriptor& operator=(const USBDeviceConfigDescriptor&) = delete;

  // The interface to claim: 0 when the configuration declares any.
  int getInterface() const;
  int numInterfaces() const noexcept { return config_i->bNumInterfaces; }

private:
  std::shared_ptr<LibUSBApi> api_i;
  libusb_config_descriptor* config_i = nullptr;
};

// A claimed interface; keeps the device open while it lives.
class USBDeviceInterface {
public:
  USBDeviceInterface(std::shared_ptr<Handle_LibUSB> handle, int interfaceNumber);
  ~USBDeviceInterface();
  USBDeviceInterface(const USBDeviceInterface&) = delete;
  USBDeviceInterface& operator=(const USBDeviceInterface&) = delete;

  int number() const noexcept { return interfaceNumber_i; }

private:
  std::shared_ptr<Handle_LibUSB> handle_i;
  int interfaceNumber_i;
};

}  // namespace norvex
