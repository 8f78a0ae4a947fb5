#pragma once
// The device group the program scans, with the FPGA image it carries
// registered. The shipped program and its test build each link their own.

#include "DeviceGroup.hpp"
#include "ExceptionCarrier.hpp"

#include <memory>

namespace norvex {

// Null when no group can be set up (logged); the server then serves its own
// nodes only.
std::shared_ptr<DeviceGroup> makeKT7DeviceGroup(exception::ExceptionCarrier& carrier);

}  // namespace norvex
