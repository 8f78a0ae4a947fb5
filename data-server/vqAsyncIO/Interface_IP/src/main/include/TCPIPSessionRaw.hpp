#pragma once
// The transport a raw session runs on: session protocol over TCP/IP.

#include "HandleTCPIP.hpp"
#include "ReadBuffer_TCPIP.hpp"
#include "WriteBuffer_TCPIP.hpp"

namespace norvex {

struct ProtocolSessionRaw {};
struct HardwareTCPIP {};

struct TCPIPSessionRaw {
  using Handle = HandleTCPIP;
  using ReadBuffer = ReadBuffer_TCPIP<ProtocolSessionRaw, HardwareTCPIP>;
  using WriteBuffer = WriteBuffer_TCPIP<ProtocolSessionRaw, HardwareTCPIP>;
};

}  // namespace norvex
