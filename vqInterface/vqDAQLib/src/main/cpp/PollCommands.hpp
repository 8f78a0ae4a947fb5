#pragma once
// The MATLAB extension's commands of what a poll returns.

#include "GatewayCall.hpp"

namespace norvex {
namespace matlab {
namespace impl {

// What a poll returns: subscriptions, the poll itself and values asked for
// as events.
const CommandTable& pollCommands();

}  // namespace impl
}  // namespace matlab
}  // namespace norvex
