#pragma once
// The session backend's requests with a reply: sets and their confirmations,
// gets of one value, node lists and the device requests, each written on
// the channel and answered there before the call returns (an asynchronous
// one returns once written).

#include "SessionChannel.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace norvex {
namespace vqAPI_AsyncSocket {

class ConnectionRequests {
public:
  enum SetValueMode_enum { SET_NORMAL = 0, SET_SYNC = 1, SET_ASYNC = 2 };

  explicit ConnectionRequests(SessionChannel& channel) : channel_i(channel) {}

  void processSetNumericReply(std::uint16_t reference);
  void setDoubleData(const char* path, const double* value, SetValueMode_enum mode);
  void setIntegerData(const char* path, const std::int64_t* value, SetValueMode_enum mode);
  void setBinaryData(const char* path, const unsigned char* bytes, const std::uint32_t* length,
                     std::uint32_t bufferSize, SetValueMode_enum mode);
  void getDoubleIntegerData(const char* path, double* d, std::int64_t* i);
  // The number in the node's own type (see vqAPI::getNumber).
  void getNumber(const char* path, double& d, std::int64_t& i, bool& integer);
  void getSample(const char* path, void* destination, std::size_t size, std::uint16_t valueType);
  void getValueB(const char* path, unsigned char* buffer, std::uint32_t* length, std::uint32_t size);
  void getValueAsPollData(const char* path);
  void asyncGetValueAsPollData(const char* path, std::uint32_t tag);
  void listNodes(const char* path, char* buffer, int size, int flags);
  void listNodesEx(const char* path, int flags, std::vector<std::string>& list);
  void connectDevice(const char* serial, const char* deviceInterface, const char* parameters);
  void disconnectDevice(const char* serial);
  void updateDevices();

private:
  // Waits for the get reply (type 6, count 1) and returns the data message
  // that follows it.
  const SessionRawSeqRD_t& getSingleValue(std::uint16_t reference);

  SessionChannel& channel_i;
};

}  // namespace vqAPI_AsyncSocket
}  // namespace norvex
