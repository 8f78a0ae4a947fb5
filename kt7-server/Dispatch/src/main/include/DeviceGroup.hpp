#pragma once
// A group of devices of one family that the server scans once a second. The
// server holds a list of groups; each reports the device threads it found
// since the last call, which the server then starts and keeps as children.

#include "VQBase.hpp"

#include <memory>
#include <vector>

namespace norvex {

class DeviceGroup {
public:
  virtual ~DeviceGroup() = default;
  virtual void newDevices(std::vector<std::shared_ptr<VQBase>>& found) = 0;
  // Always program the FPGA of devices created from now on.
  virtual void setProgAlways(bool progAlways) = 0;
};

}  // namespace norvex
