#pragma once
// The key of one device in a device list, and the interface and family codes
// that keys, lists and masks carry.

#include <cstdint>
#include <tuple>

namespace norvex {

// Interface codes; single values in a key, bit sets in lists and masks.
enum Interface_enum : std::uint16_t {
  INTERFACE_USB = 1,
  INTERFACE_1GBE = 2,
  INTERFACE_10GBE = 4,
  INTERFACE_PCIE = 8,
};

// Device family codes, likewise.
enum Family_enum : std::uint16_t {
  FAMILY_KT7 = 1,
  FAMILY_QMB = 2,
  FAMILY_PCIE = 4,
};

struct DeviceUID {
  std::uint16_t interfaceType = 0;
  std::uint16_t family = 0;
  // Chosen by the list from the device's bus position or device path.
  std::uint32_t id = 0;
};

inline bool operator==(const DeviceUID& a, const DeviceUID& b) {
  return a.interfaceType == b.interfaceType && a.family == b.family && a.id == b.id;
}
inline bool operator!=(const DeviceUID& a, const DeviceUID& b) { return !(a == b); }
// Interface type, then family, then id.
inline bool operator<(const DeviceUID& a, const DeviceUID& b) {
  return std::tie(a.interfaceType, a.family, a.id) < std::tie(b.interfaceType, b.family, b.id);
}

}  // namespace norvex
