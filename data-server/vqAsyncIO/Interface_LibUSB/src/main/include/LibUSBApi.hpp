#pragma once
// The libusb calls the USB layer makes, behind one interface. Production code
// uses systemLibUSB(), which forwards to libusb-1.0; tests hand a substitute
// that plays devices on a simulated bus. Every object of the USB layer keeps
// the interface it was built with, so one process can use both at once.
//
// The opaque libusb types (context, device, device handle) are only passed
// back to the same interface that produced them. Transfers are allocated and
// freed through the interface; their public fields are filled with
// libusb_fill_bulk_transfer and read after the completion callback ran.

#include <libusb.h>

#include <cstdint>
#include <memory>

namespace norvex {

class LibUSBApi {
public:
  virtual ~LibUSBApi() = default;

  virtual int init(libusb_context** context) = 0;
  virtual void exit(libusb_context* context) = 0;
  virtual void setDebug(libusb_context* context, int level) = 0;

  // Returns the number of devices or a negative error; the list ends with null.
  virtual std::int64_t getDeviceList(libusb_context* context, libusb_device*** list) = 0;
  virtual void freeDeviceList(libusb_device** list, int unrefDevices) = 0;
  virtual int getDeviceDescriptor(libusb_device* device, libusb_device_descriptor* descriptor) = 0;
  virtual std::uint8_t getBusNumber(libusb_device* device) = 0;
  virtual std::uint8_t getDeviceAddress(libusb_device* device) = 0;

  virtual int open(libusb_device* device, libusb_device_handle** handle) = 0;
  virtual void close(libusb_device_handle* handle) = 0;
  virtual int getActiveConfigDescriptor(libusb_device* device, libusb_config_descriptor** config) = 0;
  virtual void freeConfigDescriptor(libusb_config_descriptor* config) = 0;
  virtual int claimInterface(libusb_device_handle* handle, int interfaceNumber) = 0;
  virtual int releaseInterface(libusb_device_handle* handle, int interfaceNumber) = 0;

  // Synchronous control transfer: bytes transferred or a negative error.
  virtual int controlTransfer(libusb_device_handle* handle, std::uint8_t requestType, std::uint8_t request,
                              std::uint16_t value, std::uint16_t index, unsigned char* data, std::uint16_t length,
                              unsigned int timeoutMs) = 0;

  virtual libusb_transfer* allocTransfer(int isoPackets) = 0;
  virtual void freeTransfer(libusb_transfer* transfer) = 0;
  virtual int submitTransfer(libusb_transfer* transfer) = 0;
  virtual int cancelTransfer(libusb_transfer* transfer) = 0;
  // Runs the completion callbacks of finished transfers on the calling thread.
  virtual int handleEventsTimeout(libusb_context* context, timeval* timeout) = 0;
};

// The process's libusb-1.0.
std::shared_ptr<LibUSBApi> systemLibUSB();

}  // namespace norvex
