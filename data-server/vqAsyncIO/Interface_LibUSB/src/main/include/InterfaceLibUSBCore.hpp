#pragma once
// What every USB interface object does whatever its family: own one libusb
// context, enumerate the bus, open one device by bus number and address, read
// its active configuration, claim its interface and run vendor control
// requests. Interface_LibUSB adds the family's bulk buffers.

#include "Handle_LibUSB.hpp"
#include "USBDeviceList.hpp"

#include <libusb.h>

#include <cstdint>
#include <memory>
#include <utility>

namespace norvex {

class LibUSBApi;

// Bus number first, device address second, as libusb reports them.
using USBLocation = std::pair<std::uint8_t, std::uint8_t>;

class InterfaceLibUSBCore {
public:
  static constexpr int kDebugLevel = 3;
  static constexpr std::uint64_t kDefaultTimeout = 2000;

  InterfaceLibUSBCore(const InterfaceLibUSBCore&) = delete;
  InterfaceLibUSBCore& operator=(const InterfaceLibUSBCore&) = delete;

  const std::shared_ptr<LibUSBApi>& api() const noexcept { return api_i; }
  libusb_context* context() const noexcept { return context_i.context; }
  const std::shared_ptr<Handle_LibUSB>& handle() const noexcept { return handle_i; }
  const std::shared_ptr<USBDeviceList>& deviceList() const noexcept { return deviceList_i; }
  // Enumerates the bus again; openDevice searches this enumeration from now on.
  void enumerate();

  std::uint64_t controlTimeout() const noexcept { return controlTimeout_i; }
  std::uint64_t readTimeout() const noexcept { return readTimeout_i; }

  // One vendor control request. Device-to-host (`in`): the reply must fill
  // all `length` bytes; the bytes are zeroed first so a failure leaves no
  // stale data. Host-to-device sends the bytes.
  void transferControl(bool in, std::uint8_t request, std::uint16_t value, std::uint16_t index, std::uint8_t* data,
                       std::uint16_t length);

protected:
  explicit InterfaceLibUSBCore(std::shared_ptr<LibUSBApi> api);
  ~InterfaceLibUSBCore();

  // Opens the device of the family at the location in the current enumeration.
  void openDeviceOf(std::uint16_t productId, USBLocation location);
  // Claims the configuration's interface on the open device.
  void claimDeviceInterface();
  void dropHandle() { handle_i = std::make_shared<Handle_LibUSB>(); }

  std::uint64_t controlTimeout_i = kDefaultTimeout;
  std::uint64_t readTimeout_i = kDefaultTimeout;

private:
  struct Context {
    std::shared_ptr<LibUSBApi> api;
    libusb_context* context = nullptr;
    explicit Context(std::shared_ptr<LibUSBApi> libusb);
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
  };

  // Declared in the order of creation; destroyed in reverse, the context last.
  std::shared_ptr<LibUSBApi> api_i;
  Context context_i;
  std::shared_ptr<Handle_LibUSB> handle_i;
  std::shared_ptr<USBDeviceList> deviceList_i;
  std::shared_ptr<USBDeviceConfigDescriptor> configDescriptor_i;
  std::shared_ptr<USBDeviceInterface> deviceInterface_i;
};

}  // namespace norvex
