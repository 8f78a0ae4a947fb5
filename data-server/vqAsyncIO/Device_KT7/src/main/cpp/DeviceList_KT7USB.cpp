#include "DeviceList_KT7USB.hpp"

#include "DeviceID_KT7USB.hpp"
#include "KT7VendorRequests.hpp"
#include "USBDeviceListUpdate.hpp"
#include "USBFamilies.hpp"
#include "VQLogger.hpp"

#include <vector>

namespace norvex {
namespace {

// Puts the control time-out back however the identification ends.
class ControlTimeout {
public:
  ControlTimeout(DeviceList_KT7USB::Interface& usb, std::uint64_t ms) : usb_i(usb), previous_i(usb.controlTimeout()) {
    usb_i.setControlTimeout(ms);
  }
  ~ControlTimeout() { usb_i.setControlTimeout(previous_i); }
  ControlTimeout(const ControlTimeout&) = delete;
  ControlTimeout& operator=(const ControlTimeout&) = delete;

private:
  DeviceList_KT7USB::Interface& usb_i;
  std::uint64_t previous_i;
};

}  // namespace

DeviceList_KT7USB::DeviceList_KT7USB(std::shared_ptr<LibUSBApi> api)
    : DeviceListBase(kInterfaces, kFamilies), api_i(api), interface_i(std::make_unique<Interface>(std::move(api))) {}

DeviceList_KT7USB::~DeviceList_KT7USB() {
  interface_i.reset();
  deviceIds_i.clear();
}

void DeviceList_KT7USB::update() {
  interface_i->enumerate();
  const std::vector<USBLocation> locations = findUSBLocations(*api_i, *interface_i->deviceList(), kUSBVendorId,
                                                              USBKT7::productId);
  IdMap next = mergeUSBDeviceIds(
      deviceIds_i, locations,
      [this](USBLocation location) { return std::make_shared<DeviceID_KT7USB>(location, api_i); },
      [this](DeviceID_KT7USB& fresh, const char* hint) { return identify(fresh, hint); },
      [](const DeviceID&, long users) {
        if (users == 1) VQLOG(debug) << "Device was removed or never used." << users;
      });
  if (next.size() != deviceIds_i.size()) {
    logUSBListChange(deviceIds_i, next, [](const DeviceID& id) { static_cast<const DeviceID_KT7USB&>(id).logInfo(); });
  }
  deviceIds_i.swap(next);
}

bool DeviceList_KT7USB::identify(DeviceID_KT7USB& id, const char* hint) {
  return identifyUSBDevice(*interface_i, id.location(), hint, errorRepetition_i, [&] {
    ControlTimeout lowered(*interface_i, kIdentifyTimeoutMs);
    KT7VendorRequests requests(*interface_i);
    id.setIdentification(requests.readVersionInfo("The IOCTL for reading the version failed."));
  });
}

}  // namespace norvex
