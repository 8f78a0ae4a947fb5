#pragma once
// The steps of a USB device list's update that both families share: find the
// family's devices in the enumeration, identify one device (open, read,
// close) and merge the fresh identifiers with the stored ones. The lists keep
// their own identifier types, identification and log texts; the templates
// only ask an identifier for getUID, getSerial and isListed.

#include "InterfaceLibUSBCore.hpp"
#include "USBDeviceList.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"

#include <cstdint>
#include <set>
#include <type_traits>
#include <utility>
#include <vector>

namespace norvex {

class LibUSBApi;

// Added to the log when a device cannot be identified.
constexpr const char* kUSBHintNew = "Please disconnect the USB cable or powercycle the device ";
constexpr const char* kUSBHintKnown = "It will be restarted during the next update if possible ";

// The locations of the enumerated devices with these ids, in enumeration
// order; a device whose descriptor cannot be read is passed over.
std::vector<USBLocation> findUSBLocations(LibUSBApi& api, const USBDeviceList& devices, std::uint16_t vendorId,
                                          std::uint16_t productId);

// Opens the device at `location` on `usb`, runs `read` and closes the device
// however that ends. False when the open (VQIOInternalException) or the read
// (VQIOException) failed; every failure is counted, every 256th logged.
template <class Interface, class Counter, class Read>
bool identifyUSBDevice(Interface& usb, USBLocation location, const char* hint, Counter& repetition, Read read) {
  // Also after a failed open: a device whose configuration could not be read is open.
  struct Closing {
    Interface& usb;
    ~Closing() { usb.closeDevice(); }
  } closing{usb};
  try {
    usb.openDevice(location);
  } catch (const VQIOInternalException& e) {
    if (repetition % 256 == 0) {
      VQLOG(error) << "Could not open the device "
                   << "(Error repetition " << repetition << "). " << e.what();
    }
    ++repetition;
    return false;
  }
  try {
    read();
  } catch (const VQIOException& e) {
    if (repetition % 256 == 0) {
      VQLOG(error) << "Could not access control pipe of the device. The device will be disabled. " << hint
                   << "(Error repetition " << repetition << "). " << e.what();
    }
    ++repetition;
    return false;
  }
  return true;
}

// The list's next entries. `make(location)` builds a fresh identifier (a
// shared_ptr to the family's type); of a key seen twice the one made last
// stays. A key the list does not hold yet is identified with kUSBHintNew. For
// a stored key `logStored(stored, users)` runs first; a stored identifier only
// the list holds (use count 1) gives way to the fresh one, identified with
// kUSBHintKnown; one somebody else holds is kept untouched, and dropped once
// it is no longer listed. Keys `identify(fresh, hint)` fails on are dropped.
template <class IdMap, class Make, class Identify, class LogStored>
IdMap mergeUSBDeviceIds(const IdMap& stored, const std::vector<USBLocation>& locations, Make make, Identify identify,
                        LogStored logStored) {
  using Fresh = typename std::invoke_result_t<Make&, USBLocation>::element_type;
  IdMap next;
  for (const USBLocation& location : locations) {
    auto id = make(location);
    next[id->getUID()] = std::move(id);
  }

  std::set<typename IdMap::key_type> removed;
  for (auto& entry : next) {
    auto& fresh = static_cast<Fresh&>(*entry.second);
    const auto current = stored.find(entry.first);
    if (current == stored.end()) {
      VQLOG(debug) << "Device was just plugged in.";
      if (!identify(fresh, kUSBHintNew)) removed.insert(entry.first);
      continue;
    }
    const auto& kept = current->second;
    const long users = kept.use_count();
    logStored(*kept, users);
    if (users == 1) {
      if (!identify(fresh, kUSBHintKnown)) removed.insert(entry.first);
      continue;
    }
    // A worker or a session holds the device: it keeps its identifier and is not touched.
    entry.second = kept;
    if (!kept->isListed()) {
      VQLOG(warning) << "The device DEV" << kept->getSerial()
                     << " was marked invalid. Will remove it from the detected devices.";
      removed.insert(entry.first);
    }
  }
  for (const auto& key : removed) next.erase(key);
  return next;
}

// Logs both states of a list, one `logId(id)` line per identifier.
template <class IdMap, class LogId>
void logUSBListChange(const IdMap& before, const IdMap& after, LogId logId) {
  VQLOG(debug) << "Device list change ...";
  for (const auto& entry : before) logId(*entry.second);
  VQLOG(debug) << "... updated to ...";
  for (const auto& entry : after) logId(*entry.second);
}

}  // namespace norvex
