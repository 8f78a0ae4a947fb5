#pragma once
// Who a client is, for the places and bounds it may hold: its address, with
// every loopback address as one client (a program on this computer picks any
// of 127.0.0.0/8 as it likes), an IPv6 address as its /64 (a host picks its
// addresses in the /64 its network is given) and an IPv4 address seen
// through IPv6 as the IPv4 address it is.

#include <string>

namespace http {
namespace server {

std::string client_of(const std::string& address);

}  // namespace server
}  // namespace http
