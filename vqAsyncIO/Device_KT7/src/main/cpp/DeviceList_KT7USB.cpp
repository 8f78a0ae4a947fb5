/*
 * Keeps the map of attached KT7 USB devices current by rebuilding it on each update() and swapping
 * it in at the end. Every matching device gets a fresh identifier, which is either filled by
 * identify() over the list's own interface or replaced by the stored one when somebody else holds
 * that. Devices that fail identification or are no longer listed are left out. Because update()
 * changes deviceIds_i only in the final swap, an exception on the way leaves the former map in
 * place.
 */
#include "DeviceList_KT7USB.hpp"

#include "DeviceID_KT7USB.hpp"
#include "KT7VendorRequests.hpp"
#include "USBFamilies.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"

#include <set>

namespace norvex {
namespace {

const char* const kHintNew = "Please disconnect the USB cable or powercycle the device ";
const char* const kHintKnown = "It will be restarted during the next update if possible ";

// Puts the control time-out back however the identification ends.
class ControlTimeout {
public:
  ControlTimeout(DeviceList_KT7USB::Interface& usb, std::uint64_t ms) : usb_i(usb), previous_i(usb.controlTimeout()) {
    // previous_i was read in the initialiser list, before this call overwrites the value.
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

// Members are initialised in declaration order, so api_i has to be declared before interface_i:
// after the move it would be copied from an empty pointer.
DeviceList_KT7USB::DeviceList_KT7USB(std::shared_ptr<LibUSBApi> api)
    : DeviceListBase(kInterfaces, kFamilies), api_i(api), interface_i(std::make_unique<Interface>(std::move(api))) {}

DeviceList_KT7USB::~DeviceList_KT7USB() {
  interface_i.reset();
  deviceIds_i.clear();
}

void DeviceList_KT7USB::update() {
  interface_i->enumerate();
  const USBDeviceList& devices = *interface_i->deviceList();
  std::vector<USBLocation> locations;
  for (std::int64_t index = 0; index < devices.numDevices_i; ++index) {
    libusb_device* device = devices.getDevice(index);
    libusb_device_descriptor descriptor{};
    // A device whose descriptor cannot be read counts as absent, so an entry it had drops out of
    // the map.
    if (api_i->getDeviceDescriptor(device, &descriptor) != LIBUSB_SUCCESS) continue;
    if (descriptor.idVendor != kUSBVendorId || descriptor.idProduct != USBKT7::productId) continue;
    locations.emplace_back(api_i->getBusNumber(device), api_i->getDeviceAddress(device));
  }

  // A location seen twice keeps the identifier made last.
  IdMap next;
  for (const USBLocation& location : locations) {
    auto id = std::make_shared<DeviceID_KT7USB>(location, api_i);
    next[id->getUID()] = std::move(id);
  }

  std::set<DeviceUID> removed;
  for (auto& entry : next) {
    auto& fresh = static_cast<DeviceID_KT7USB&>(*entry.second);
    const auto current = deviceIds_i.find(entry.first);
    if (current == deviceIds_i.end()) {
      VQLOG(debug) << "Device was just plugged in.";
      if (!identify(fresh, kHintNew)) removed.insert(entry.first);
      continue;
    }
    const std::shared_ptr<DeviceID>& stored = current->second;
    // stored is a reference, not a copy: the map's own share gives 1, and one outside holder makes
    // it 2.
    const long users = stored.use_count();
    if (users == 1) {
      VQLOG(debug) << "Device was removed or never used." << users;
      if (!identify(fresh, kHintKnown)) removed.insert(entry.first);
      continue;
    }
    // A worker holds the device: it keeps its identifier and is not touched.
    entry.second = stored;
    // A device dropped here lives on with its holder; if it is enumerated again at the next
    // update, it is handled as newly plugged in.
    if (!stored->isListed()) {
      VQLOG(warning) << "The device DEV" << stored->getSerial()
                     << " was marked invalid. Will remove it from the detected devices.";
      removed.insert(entry.first);
    }
  }
  // Erasing waits until here because removing the current element would break the range-based loop
  // above.
  for (const DeviceUID& uid : removed) next.erase(uid);

  if (next.size() != deviceIds_i.size()) logChange(next);
  deviceIds_i.swap(next);
}

bool DeviceList_KT7USB::identify(DeviceID_KT7USB& id, const char* hint) {
  try {
    interface_i->openDevice(id.location());
  } catch (const VQIOInternalException& e) {
    // Both failure paths and all devices share this counter: 0, 256 and 512 are logged, 1 to 255
    // pass silently.
    if (errorRepetition_i % 256 == 0) {
      VQLOG(error) << "Could not open the device " << "(Error repetition " << errorRepetition_i << "). " << e.what();
    }
    ++errorRepetition_i;
    // A device whose configuration could not be read is open all the same.
    interface_i->closeDevice();
    return false;
  }
  bool identified = true;
  try {
    // Leaving the try block restores the former time-out, also on an exception, before
    // closeDevice() runs below.
    ControlTimeout lowered(*interface_i, kIdentifyTimeoutMs);
    KT7VendorRequests requests(*interface_i);
    id.setIdentification(requests.readVersionInfo("The IOCTL for reading the version failed."));
  } catch (const VQIOException& e) {
    if (errorRepetition_i % 256 == 0) {
      VQLOG(error) << "Could not access control pipe of the device. The device will be disabled. " << hint
                   << "(Error repetition " << errorRepetition_i << "). " << e.what();
    }
    ++errorRepetition_i;
    identified = false;
  }
  interface_i->closeDevice();
  return identified;
}

void DeviceList_KT7USB::logChange(const IdMap& next) const {
  VQLOG(debug) << "Device list change ...";
  for (const auto& entry : deviceIds_i) static_cast<const DeviceID_KT7USB&>(*entry.second).logInfo();
  VQLOG(debug) << "... updated to ...";
  for (const auto& entry : next) static_cast<const DeviceID_KT7USB&>(*entry.second).logInfo();
}

}  // namespace norvex
