#pragma once
// Common base of the per-interface device lists. Each list keeps the
// identifiers of the devices its interface shows at present, keyed by
// DeviceUID. The list has no lock of its own: its owner (the device listener)
// runs discover and update on one thread and orders every other read.

#include "DeviceID.hpp"
#include "DeviceUID.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace norvex {

class DeviceListBase {
public:
  DeviceListBase(std::uint16_t interfaces, std::uint16_t families) : interfaces_i(interfaces), families_i(families) {}
  DeviceListBase(const DeviceListBase&) = delete;
  DeviceListBase& operator=(const DeviceListBase&) = delete;
  virtual ~DeviceListBase() = default;

  // A search that takes long runs here, into state of the list's own, and
  // leaves the entries alone: it runs outside the owner's update lock.
  virtual void discover() {}
  // Rebuilds the entries from what the interface shows now.
  virtual void update() = 0;
  // Throws VQIOException "DeviceUID not known." for a key the list does not hold.
  virtual std::shared_ptr<DeviceID> getDeviceId(const DeviceUID& uid) const;

  // The keys of the entries, in key order.
  std::vector<DeviceUID> getDeviceUIDs() const;
  std::uint16_t getInterfaces() const noexcept { return interfaces_i; }
  std::uint16_t getFamilies() const noexcept { return families_i; }

protected:
  std::map<DeviceUID, std::shared_ptr<DeviceID>> deviceIds_i;

private:
  const std::uint16_t interfaces_i;
  const std::uint16_t families_i;
};

}  // namespace norvex
