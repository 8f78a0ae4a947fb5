#pragma once
// The MATLAB extension's commands of the modules (sweeps, recordings, the
// zoom FFT, the advisors, device settings).

#include "GatewayCall.hpp"

namespace norvex {
namespace matlab {
namespace impl {

// The modules: made, run, read and saved by handle; "set" and "get" take a
// module's handle ("get" a node's path too).
const CommandTable& moduleCommands();

}  // namespace impl
}  // namespace matlab
}  // namespace norvex
