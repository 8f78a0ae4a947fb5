#pragma once
// The session backend's whole state for one C API connection, as the
// exports and the older-server backend call it: the channel to the server
// (`SessionChannel`: transport, handshake, received-message queue, request
// references), the requests with a reply (`ConnectionRequests`), the
// subscriptions and poll (`ConnectionPoll`, with the poll's side of the
// queue) and the synchronisation (`ConnectionSync`). This class only joins
// them and passes each call on. Everything runs in the caller's thread.

#include "ConnectionPoll.hpp"
#include "ConnectionRequests.hpp"
#include "ConnectionSync.hpp"
#include "SessionChannel.hpp"
#include "vqAPI.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace norvex {
namespace vqAPI_AsyncSocket {

class ConnectionState {
public:
  using SetValueMode_enum = ConnectionRequests::SetValueMode_enum;
  static constexpr SetValueMode_enum SET_NORMAL = ConnectionRequests::SET_NORMAL;
  static constexpr SetValueMode_enum SET_SYNC = ConnectionRequests::SET_SYNC;
  static constexpr SetValueMode_enum SET_ASYNC = ConnectionRequests::SET_ASYNC;

  ConnectionState();
  ~ConnectionState();
  ConnectionState(const ConnectionState&) = delete;
  ConnectionState& operator=(const ConnectionState&) = delete;

  // --- Connection (SessionChannel) ---
  void connect(const char* host, std::uint16_t port, VQAPIVersion_enum level) { channel_i.connect(host, port, level); }
  void disconnect() { channel_i.disconnect(); }
  void cleanup() { disconnect(); }
  void checkConnected() const { channel_i.checkConnected(); }
  void getConnectionAPILevel(VQAPIVersion_enum* out) const { channel_i.getConnectionAPILevel(out); }
  std::uint16_t nextReference() { return channel_i.nextReference(); }
  void appendStringToMessage(const char* text) { channel_i.appendStringToMessage(text); }
  const SessionRawSeqRD_t& pollAndWaitForMsgRef(std::uint16_t reference, std::int64_t timeoutMs) {
    return channel_i.pollAndWaitForMsgRef(reference, timeoutMs);
  }
  void checkReplyType(const SessionRawSeqRD_t& message, std::uint16_t expected) const {
    channel_i.checkReplyType(message, expected);
  }
  std::function<void()> waker() const { return channel_i.waker(); }
  std::function<void()> closer() const { return channel_i.closer(); }
  std::function<bool()> endedCheck() const { return channel_i.endedCheck(); }
  bool endedReadingAhead() { return channel_i.endedReadingAhead(); }
  void holdUnansweredWrites(bool hold) { channel_i.holdUnansweredWrites(hold); }
  bool isOlderServer() const noexcept { return channel_i.isOlderServer(); }
  std::size_t queuedMessages() const noexcept { return channel_i.queuedMessages(); }
  std::uint16_t lastReference() const noexcept { return channel_i.lastReference(); }

  // --- Requests and replies (ConnectionRequests) ---
  void processSetNumericReply(std::uint16_t reference) { requests_i.processSetNumericReply(reference); }
  void setDoubleData(const char* path, const double* value, SetValueMode_enum mode) {
    requests_i.setDoubleData(path, value, mode);
  }
  void setIntegerData(const char* path, const std::int64_t* value, SetValueMode_enum mode) {
    requests_i.setIntegerData(path, value, mode);
  }
  void setBinaryData(const char* path, const unsigned char* bytes, const std::uint32_t* length,
                     std::uint32_t bufferSize, SetValueMode_enum mode) {
    requests_i.setBinaryData(path, bytes, length, bufferSize, mode);
  }
  void getDoubleIntegerData(const char* path, double* d, std::int64_t* i) {
    requests_i.getDoubleIntegerData(path, d, i);
  }
  void getNumber(const char* path, double& d, std::int64_t& i, bool& integer) {
    requests_i.getNumber(path, d, i, integer);
  }
  void getSample(const char* path, void* destination, std::size_t size, std::uint16_t valueType) {
    requests_i.getSample(path, destination, size, valueType);
  }
  void getValueB(const char* path, unsigned char* buffer, std::uint32_t* length, std::uint32_t size) {
    requests_i.getValueB(path, buffer, length, size);
  }
  void getValueAsPollData(const char* path) { requests_i.getValueAsPollData(path); }
  void asyncGetValueAsPollData(const char* path, std::uint32_t tag) { requests_i.asyncGetValueAsPollData(path, tag); }
  void listNodes(const char* path, char* buffer, int size, int flags) {
    requests_i.listNodes(path, buffer, size, flags);
  }
  void listNodesEx(const char* path, int flags, std::vector<std::string>& list) {
    requests_i.listNodesEx(path, flags, list);
  }
  void connectDevice(const char* serial, const char* deviceInterface, const char* parameters) {
    requests_i.connectDevice(serial, deviceInterface, parameters);
  }
  void disconnectDevice(const char* serial) { requests_i.disconnectDevice(serial); }
  void updateDevices() { requests_i.updateDevices(); }

  // --- Polling and subscriptions (ConnectionPoll) ---
  void subscribe(const char* path, bool on) { poll_i.subscribe(path, on); }
  void asyncSubscribe(const char* path, bool on, std::uint32_t tag) { poll_i.asyncSubscribe(path, on, tag); }
  void poll(VQEvent* event, std::int64_t timeoutMs) { poll_i.poll(event, timeoutMs); }
  void pollTaken(VQEvent* event) { poll_i.pollTaken(event); }
  bool waitForPollData(std::chrono::nanoseconds timeout) { return poll_i.waitForPollData(timeout); }
  // How long a scope shot waits for its next frames (SCOPE_TIMEOUT); tests
  // shorten it.
  void setScopeContinuationTimeout(std::chrono::milliseconds timeout) { poll_i.setContinuationTimeout(timeout); }

  // --- Synchronisation (ConnectionSync) ---
  void sync() { sync_i.sync(); }
  void echoDevice(const char* serial) { sync_i.echoDevice(serial); }
  void echoDevicesKT7(const std::vector<std::string>& devices) { sync_i.echoDevicesKT7(devices); }
  void waitResponseKT7(const std::vector<std::string>& devices, std::uint8_t value) {
    sync_i.waitResponseKT7(devices, value);
  }

private:
  // In this order: each part holds the ones before it.
  SessionChannel channel_i;
  ConnectionRequests requests_i;
  ConnectionPoll poll_i;
  ConnectionSync sync_i;
};

}  // namespace vqAPI_AsyncSocket
}  // namespace norvex
