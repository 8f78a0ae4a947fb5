/*
 * Tracks the attached QMB USB devices: update() builds a new map from the enumeration, has
 * refresh() read the device information of new and idle devices, and swaps the map in. One
 * interface serves the whole list, so refresh() opens, asks and closes one device before the next
 * is handled. A device with holders outside the map keeps its stored identifier and is not opened.
 * logChange() has to run before the swap, because it takes deviceIds_i as the old state.
 */
#include "DeviceList_QMBUSB.hpp"

#include "DeviceID_QMBUSB.hpp"
#include "QMBUSBVendorRecords.hpp"
#include "USBFamilies.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"

#include <set>
#include <vector>

namespace norvex {
namespace {

const char* const kHintNew = "Please disconnect the USB cable or powercycle the device ";
const char* const kHintKnown = "It will be restarted during the next update if possible ";

// Closes the list's device whatever the refresh ends with.
struct CloseDevice {
  DeviceList_QMBUSB::Interface& usb;
  ~CloseDevice() { usb.closeDevice(); }
};

}  // namespace

DeviceList_QMBUSB::DeviceList_QMBUSB(std::shared_ptr<LibUSBApi> api)
    : DeviceListBase(kInterfaces, kFamilies), api_i(api), interface_i(std::make_unique<Interface>(std::move(api))) {}

DeviceList_QMBUSB::~DeviceList_QMBUSB() {
  interface_i.reset();
  deviceIds_i.clear();
}

// Asks whichever device interface_i has open, so openDevice() must have succeeded before; an
// exception from the transfer skips the decoding.
DeviceInfo DeviceList_QMBUSB::getDeviceInfo() const {
  vendor_cmd_device_info_t record;
  interface_i->transferIOCTL(true, vendor_cmd_device_info_t::kRequest, 0, 0, record);
  return qmbusb::decodeDeviceInfo(record);
}

void DeviceList_QMBUSB::update() {
  interface_i->enumerate();
  const USBDeviceList& devices = *interface_i->deviceList();
  // Locations are kept as values, so the steps after this loop need neither the device list nor
  // its libusb pointers.
  std::vector<USBLocation> locations;
  for (std::int64_t index = 0; index < devices.numDevices_i; ++index) {
    libusb_device* device = devices.getDevice(index);
    libusb_device_descriptor descriptor{};
    if (api_i->getDeviceDescriptor(device, &descriptor) != LIBUSB_SUCCESS) continue;
    if (descriptor.idVendor != kUSBVendorId || descriptor.idProduct != USBQMB::productId) continue;
    locations.emplace_back(api_i->getBusNumber(device), api_i->getDeviceAddress(device));
  }

  // A location seen twice keeps the identifier made last.
  IdMap next;
  for (const USBLocation& location : locations) {
    auto id = std::make_shared<DeviceID_QMBUSB>(location, api_i);
    // std::move is only a cast; the assignment itself empties the pointer, after getUID() has been
    // called on it.
    next[id->getUID()] = std::move(id);
  }

  std::set<DeviceUID> removed;
  for (auto& entry : next) {
    auto& fresh = static_cast<DeviceID_QMBUSB&>(*entry.second);
    const auto current = deviceIds_i.find(entry.first);
    if (current == deviceIds_i.end()) {
      VQLOG(debug) << "Device was just plugged in.";
      if (!refresh(fresh, kHintNew)) removed.insert(entry.first);
      continue;
    }
    const std::shared_ptr<DeviceID>& stored = current->second;
    const long users = stored.use_count();
    if (users == 1) {
      VQLOG(debug) << "Device " << stored->getSerial() << " was removed or never used." << users;
      // The fresh identifier takes the place of the stored one, so an idle device has its
      // information read again at each update.
      if (!refresh(fresh, kHintKnown)) removed.insert(entry.first);
      continue;
    }
    // A worker or a session holds the device: it is neither opened nor asked.
    VQLOG(debug) << "Device " << stored->getSerial() << " is used (" << users << ") -> Do not access.";
    // This drops the map's share of the new identifier, so fresh must not be used from here on.
    entry.second = stored;
    if (!stored->isListed()) {
      VQLOG(warning) << "The device DEV" << stored->getSerial()
                     << " was marked invalid. Will remove it from the detected devices.";
      removed.insert(entry.first);
    }
  }
  for (const DeviceUID& uid : removed) next.erase(uid);

  if (next.size() != deviceIds_i.size()) logChange(next);
  // next now holds the former entries and releases them on return; an identifier held elsewhere
  // lives on with its holder.
  deviceIds_i.swap(next);
}

bool DeviceList_QMBUSB::refresh(DeviceID_QMBUSB& id, const char* hint) {
  // Also after a failed open: a device whose configuration could not be read is open.
  CloseDevice closing{*interface_i};
  try {
    interface_i->openDevice(id.location());
  } catch (const VQIOInternalException& e) {
    if (errorRepetition_i % 256 == 0) {
      VQLOG(error) << "Could not open the device " << "(Error repetition " << errorRepetition_i << "). " << e.what();
    }
    ++errorRepetition_i;
    return false;
  }
  try {
    // The argument is evaluated first, so a failed read leaves the identifier without new
    // information.
    id.setDeviceInfo(getDeviceInfo());
  } catch (const VQIOException& e) {
    if (errorRepetition_i % 256 == 0) {
      VQLOG(error) << "Could not access control pipe of the device. The device will be disabled. " << hint
                   << "(Error repetition " << errorRepetition_i << "). " << e.what();
    }
    ++errorRepetition_i;
    return false;
  }
  return true;
}

void DeviceList_QMBUSB::logChange(const IdMap& next) const {
  VQLOG(debug) << "Device list change ...";
  // The unchecked cast relies on update() putting only DeviceID_QMBUSB objects into the map.
  for (const auto& entry : deviceIds_i) static_cast<const DeviceID_QMBUSB&>(*entry.second).print();
  VQLOG(debug) << "... updated to ...";
  for (const auto& entry : next) static_cast<const DeviceID_QMBUSB&>(*entry.second).print();
}

}  // namespace norvex
