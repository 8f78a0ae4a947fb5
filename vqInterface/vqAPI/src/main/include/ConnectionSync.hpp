#pragma once
// Synchronisation: after it, everything sent before has been carried out and
// data received before is no longer returned by poll. The data server has a
// request for it; with the older server each device echoes a register write
// back through its raw read node.

#include "ConnectionPoll.hpp"
#include "ConnectionRequests.hpp"
#include "SessionChannel.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace norvex {
namespace vqAPI_AsyncSocket {

class ConnectionSync {
public:
  ConnectionSync(SessionChannel& channel, ConnectionRequests& requests, ConnectionPoll& poll)
      : channel_i(channel), requests_i(requests), poll_i(poll) {}

  void sync();
  void echoDevice(const char* serial);
  void echoDevicesKT7(const std::vector<std::string>& devices);
  void waitResponseKT7(const std::vector<std::string>& devices, std::uint8_t value);

private:
  SessionChannel& channel_i;
  ConnectionRequests& requests_i;
  ConnectionPoll& poll_i;
};

}  // namespace vqAPI_AsyncSocket
}  // namespace norvex
