// The production side of the libusb seam: every call goes straight to libusb-1.0.

#include "LibUSBApi.hpp"

namespace norvex {
namespace {

// Has no state of its own: contexts, handles and transfers come in with each call, so one instance
// can serve all users. Results are passed on unchanged and the caller has to check them.
class LibUSBSystem final : public LibUSBApi {
public:
  int init(libusb_context** context) override { return libusb_init(context); }
  void exit(libusb_context* context) override { libusb_exit(context); }
  // libusb_set_debug is deprecated; the log-level option is the same setting.
  void setDebug(libusb_context* context, int level) override {
    // The result is dropped, so a level that cannot be set goes unnoticed by the caller.
    libusb_set_option(context, LIBUSB_OPTION_LOG_LEVEL, level);
  }

  // Returns the number of devices, or a negative libusb error code.
  std::int64_t getDeviceList(libusb_context* context, libusb_device*** list) override {
    return libusb_get_device_list(context, list);
  }
  // A non-zero unrefDevices also drops the list's reference to each device; one that is not open
  // or otherwise referenced is then destroyed.
  void freeDeviceList(libusb_device** list, int unrefDevices) override { libusb_free_device_list(list, unrefDevices); }
  int getDeviceDescriptor(libusb_device* device, libusb_device_descriptor* descriptor) override {
    return libusb_get_device_descriptor(device, descriptor);
  }
  std::uint8_t getBusNumber(libusb_device* device) override { return libusb_get_bus_number(device); }
  std::uint8_t getDeviceAddress(libusb_device* device) override { return libusb_get_device_address(device); }

  int open(libusb_device* device, libusb_device_handle** handle) override { return libusb_open(device, handle); }
  void close(libusb_device_handle* handle) override { libusb_close(handle); }
  int getActiveConfigDescriptor(libusb_device* device, libusb_config_descriptor** config) override {
    return libusb_get_active_config_descriptor(device, config);
  }
  void freeConfigDescriptor(libusb_config_descriptor* config) override { libusb_free_config_descriptor(config); }
  int claimInterface(libusb_device_handle* handle, int interfaceNumber) override {
    return libusb_claim_interface(handle, interfaceNumber);
  }
  int releaseInterface(libusb_device_handle* handle, int interfaceNumber) override {
    return libusb_release_interface(handle, interfaceNumber);
  }

  // Blocks until the request ends or timeoutMs has passed; 0 means no limit. Returns the bytes
  // transferred or a negative error code.
  int controlTransfer(libusb_device_handle* handle, std::uint8_t requestType, std::uint8_t request, std::uint16_t value,
                      std::uint16_t index, unsigned char* data, std::uint16_t length, unsigned int timeoutMs) override {
    return libusb_control_transfer(handle, requestType, request, value, index, data, length, timeoutMs);
  }

  // Bulk transfers pass 0 packets. Returns null when the allocation fails.
  libusb_transfer* allocTransfer(int isoPackets) override { return libusb_alloc_transfer(isoPackets); }
  void freeTransfer(libusb_transfer* transfer) override { libusb_free_transfer(transfer); }
  int submitTransfer(libusb_transfer* transfer) override { return libusb_submit_transfer(transfer); }
  // Only requests the cancel: the transfer is still in use until its callback has run, so events
  // must be handled after this.
  int cancelTransfer(libusb_transfer* transfer) override { return libusb_cancel_transfer(transfer); }
  // Also returns success when the time ran out without an event, so a waiting caller has to test
  // its own flag.
  int handleEventsTimeout(libusb_context* context, timeval* timeout) override {
    return libusb_handle_events_timeout(context, timeout);
  }
};

}  // namespace

// Built at the first call, which C++ makes thread-safe for a local static; later calls share the
// same object.
std::shared_ptr<LibUSBApi> systemLibUSB() {
  static const std::shared_ptr<LibUSBApi> api = std::make_shared<LibUSBSystem>();
  return api;
}

}  // namespace norvex
