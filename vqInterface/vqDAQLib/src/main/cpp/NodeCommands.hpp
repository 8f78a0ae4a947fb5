#pragma once
// The MATLAB extension's commands of a device's nodes.

#include "GatewayCall.hpp"

namespace norvex {
namespace matlab {
namespace impl {

// The nodes of a device: their values read and set one at a time, their
// listing and time base.
const CommandTable& nodeCommands();

}  // namespace impl
}  // namespace matlab
}  // namespace norvex
