#include "DeviceList_QMBUSB.hpp"

#include "DeviceID_QMBUSB.hpp"
#include "QMBUSBVendorRecords.hpp"
#include "USBDeviceListUpdate.hpp"
#include "USBFamilies.hpp"
#include "VQLogger.hpp"

#include <vector>

namespace norvex {

DeviceList_QMBUSB::DeviceList_QMBUSB(std::shared_ptr<LibUSBApi> api)
    : DeviceListBase(kInterfaces, kFamilies), api_i(api), interface_i(std::make_unique<Interface>(std::move(api))) {}

DeviceList_QMBUSB::~DeviceList_QMBUSB() {
  interface_i.reset();
  deviceIds_i.clear();
}

DeviceInfo DeviceList_QMBUSB::getDeviceInfo() const {
  vendor_cmd_device_info_t record{};
  interface_i->transferIOCTL(true, vendor_cmd_device_info_t::kRequest, 0, 0, record);
  return qmbusb::decodeDeviceInfo(record);
}

void DeviceList_QMBUSB::update() {
  interface_i->enumerate();
  const std::vector<USBLocation> locations = findUSBLocations(*api_i, *interface_i->deviceList(), kUSBVendorId,
                                                              USBQMB::productId);
  IdMap next = mergeUSBDeviceIds(
      deviceIds_i, locations,
      [this](USBLocation location) { return std::make_shared<DeviceID_QMBUSB>(location, api_i); },
      [this](DeviceID_QMBUSB& fresh, const char* hint) { return refresh(fresh, hint); },
      [](const DeviceID& stored, long users) {
        if (users == 1) {
          VQLOG(debug) << "Device " << stored.getSerial() << " was removed or never used." << users;
          return;
        }
        // A worker or a session holds the device: it is neither opened nor asked.
        VQLOG(debug) << "Device " << stored.getSerial() << " is used (" << users << ") -> Do not access.";
      });
  if (next.size() != deviceIds_i.size()) {
    logUSBListChange(deviceIds_i, next, [](const DeviceID& id) { static_cast<const DeviceID_QMBUSB&>(id).print(); });
  }
  deviceIds_i.swap(next);
}

bool DeviceList_QMBUSB::refresh(DeviceID_QMBUSB& id, const char* hint) {
  return identifyUSBDevice(*interface_i, id.location(), hint, errorRepetition_i,
                           [&] { id.setDeviceInfo(getDeviceInfo()); });
}

}  // namespace norvex
