#pragma once
// Tags and stream parameters of the second family's network buffers.

#include "TCPIPSessionRaw.hpp"  // HardwareTCPIP

#include <chrono>
#include <cstddef>

namespace norvex {

class HandleTCPIP;
class HandleUDP;

struct ProtocolQMB {};
struct HardwareUDP {};

// The handle each hardware tag reads through.
template <class Hardware>
struct HandleOf;
template <>
struct HandleOf<HardwareTCPIP> {
  using type = HandleTCPIP;
};
template <>
struct HandleOf<HardwareUDP> {
  using type = HandleUDP;
};

// The TCP stream of a device: any part of the byte stream per receive.
struct TCPQMB {
  using Hardware = HardwareTCPIP;
  static constexpr std::size_t kBuffers = 32;
  static constexpr std::size_t kPollLimit = 2;
  static constexpr std::chrono::microseconds kTimeout{10000000};
  static constexpr const char* kName = "TCP";
};

// The UDP stream of a device: one datagram per receive.
struct UDPQMB {
  using Hardware = HardwareUDP;
  static constexpr std::size_t kBuffers = 512;
  static constexpr std::size_t kPollLimit = 64;
  static constexpr std::chrono::microseconds kTimeout{15000000};
  static constexpr const char* kName = "UDP";
};

// How long a blocking wait for one transfer lasts: the deadline after which
// the stall is logged, then the grace after which the connection is given up.
struct TransferDeadlines {
  std::chrono::steady_clock::duration deadline = std::chrono::seconds(10);
  std::chrono::steady_clock::duration grace = std::chrono::seconds(5);
};

}  // namespace norvex
