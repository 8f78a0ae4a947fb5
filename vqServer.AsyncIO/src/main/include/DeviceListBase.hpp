#pragma once
// Common base of the per-interface device lists; the device listener holds
// them by shared pointer and asks them for the devices they see.

namespace norvex {

class DeviceListBase {
public:
  DeviceListBase() = default;
  DeviceListBase(const DeviceListBase&) = delete;
  DeviceListBase& operator=(const DeviceListBase&) = delete;
  virtual ~DeviceListBase() = default;
};

}  // namespace norvex
