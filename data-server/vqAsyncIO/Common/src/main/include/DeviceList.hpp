#pragma once
// The front over the per-interface device lists: holds any number of lists
// in the order they were added and answers questions about one device by its
// key, so that the caller never needs to know which list holds the device.
//
// No lock of its own: the owner runs discover and update on one thread and
// takes its update lock around update and around reads from other threads.

#include "DeviceID.hpp"
#include "DeviceUID.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace norvex {

class DeviceListBase;

namespace impl {
class DeviceListImpl;
}

class DeviceList {
public:
  DeviceList();

  // Appends the lists in the given order; they are shared with the caller.
  void addDeviceLists(const std::vector<std::shared_ptr<DeviceListBase>>& lists);

  // discover or update of every list selected by both masks, in list order.
  // The first failing list's exception leaves at once.
  void discover(std::uint64_t interfaceMask, std::uint64_t familyMask);
  void update(std::uint64_t interfaceMask, std::uint64_t familyMask);
  void update();

  // The keys of all lists, list after list, each list's keys in key order.
  std::vector<DeviceUID> getDeviceUIDs() const;

  // Per-key answers. Each looks the key up anew and throws VQIOException
  // "Invalid DeviceUID." when no list holds it any more.
  std::shared_ptr<DeviceID> getDeviceId(const DeviceUID& uid) const;
  std::uint32_t getSerial(const DeviceUID& uid) const;
  // "DEV" followed by the decimal serial number.
  std::string getSerialString(const DeviceUID& uid) const;
  DeviceInfo getDeviceInfo(const DeviceUID& uid) const;
  // Nobody holds the device (its active field is 0).
  bool isAvailable(const DeviceUID& uid) const;
  // The host that uses the device.
  std::string getOwner(const DeviceUID& uid) const;

  // These only read the key.
  static std::uint16_t getInterface(const DeviceUID& uid) { return uid.interfaceType; }
  static std::uint16_t getFamily(const DeviceUID& uid) { return uid.family; }

private:
  std::shared_ptr<impl::DeviceListImpl> impl_i;
};

// "DEV" followed by the decimal serial number.
std::string deviceName(std::uint32_t serial);

}  // namespace norvex
