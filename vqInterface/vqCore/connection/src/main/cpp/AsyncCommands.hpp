#pragma once
// The command words of the replies to a connection's tagged requests, as the
// connection tracks them (AsyncRequest::command_i).

#include <cstdint>

namespace norvex {
namespace asynccommand {

constexpr std::uint16_t subscribe = 4;
constexpr std::uint16_t getAsEvent = 6;

}  // namespace asynccommand
}  // namespace norvex
