#pragma once
// The MATLAB extension's commands of the session with the data server: the
// command word alone, and those of the log, the devices and the number
// conversions.

#include "GatewayCall.hpp"

namespace norvex {
namespace matlab {
namespace impl {

// Commands that take nothing but the command word.
const CommandTable& bareCommands();

// The session with the data server and its devices: the log, device
// connects and programs, the syncs that drop what was received before them,
// the number conversions.
const CommandTable& sessionCommands();

}  // namespace impl
}  // namespace matlab
}  // namespace norvex
