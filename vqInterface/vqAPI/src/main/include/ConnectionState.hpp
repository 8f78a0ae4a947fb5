#pragma once
// The session backend's whole state for one C API connection: the session
// transport, the queue of received messages shared by the reply waits and
// the poll, the request reference counter, and the poll's side of that
// queue (StreamEvents). Everything runs in the caller's thread; the
// transport is driven by polling.

#include "SessionMessage.hpp"
#include "SessionQueueIndex.hpp"
#include "StreamEvents.hpp"
#include "TimeTracker.hpp"
#include "vqAPI.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace norvex {

class IOSessionRaw;

namespace vqAPI_AsyncSocket {

constexpr std::int64_t DEFAULT_TIMEOUT = 5;  // seconds
constexpr std::int64_t LONG_TIMEOUT = 20;    // seconds
constexpr const char* PROTO_SWITCH_BIN = "proto bin\n";
constexpr const char* PROTO_SWITCH_BIN_REV = "proto bin r28929\n";
constexpr const char* PROTO_SWITCH_BIN_V4_REV = "proto bin v4 r28929\n";

class ConnectionState {
public:
  enum SetValueMode_enum { SET_NORMAL = 0, SET_SYNC = 1, SET_ASYNC = 2 };

  ConnectionState();
  ~ConnectionState();
  ConnectionState(const ConnectionState&) = delete;
  ConnectionState& operator=(const ConnectionState&) = delete;

  // --- Connection (ConnectionState.cpp) ---
  void connect(const char* host, std::uint16_t port, VQAPIVersion_enum level);
  void disconnect();
  void cleanup() { disconnect(); }
  void checkConnected() const;
  void getConnectionAPILevel(VQAPIVersion_enum* out) const;
  std::uint16_t nextReference();

  // --- Requests and replies (ConnectionRequests.cpp) ---
  void appendStringToMessage(const char* text);
  // The first unhandled message with the reference, marked handled. The
  // reference stays valid until the next wait or poll.
  const SessionRawSeqRD_t& pollAndWaitForMsgRef(std::uint16_t reference, std::int64_t timeoutMs);
  void checkReplyType(const SessionRawSeqRD_t& message, std::uint16_t expected) const;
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

  // --- Polling and subscriptions (ConnectionPoll.cpp) ---
  void subscribe(const char* path, bool on);
  void asyncSubscribe(const char* path, bool on, std::uint32_t tag);
  void poll(VQEvent* event, std::int64_t timeoutMs);
  // The next event of what earlier reads took in, or none; the socket is
  // left for the next wait or poll.
  void pollTaken(VQEvent* event);
  // Waits at most `timeout` until the next poll finds something to take: a
  // received message no poll has looked at yet, bytes on the socket, the end
  // of the connection, or a call of waker(). True when one of them came.
  bool waitForPollData(std::chrono::nanoseconds timeout);
  // Ends the current or the next waitForPollData early; any thread may call
  // it, also after the connection has gone. Nothing while not connected.
  std::function<void()> waker() const;
  // Shuts the connection down from any thread (see IOSessionRaw::closer):
  // a wait for a reply ends as a lost connection. Nothing while not
  // connected.
  std::function<void()> closer() const;
  // While held, requests that await no reply (reference 0) stay queued and
  // go out together: with the next request that awaits one, or at the
  // release.
  void holdUnansweredWrites(bool hold);

  // --- Synchronisation (ConnectionSync.cpp) ---
  void sync();
  void echoDevice(const char* serial);
  void echoDevicesKT7(const std::vector<std::string>& devices);
  void waitResponseKT7(const std::vector<std::string>& devices, std::uint8_t value);

  bool isOlderServer() const noexcept { return kt7Server_i; }
  // Received messages still held in the queue (taken, dropped or waiting).
  std::size_t queuedMessages() const noexcept { return queue_i.size(); }
  std::uint16_t lastReference() const noexcept { return reference_i; }
  // How long a scope shot waits for its next frames (SCOPE_TIMEOUT); tests
  // shorten it.
  void setScopeContinuationTimeout(std::chrono::milliseconds timeout) {
    streamEvents_i.setContinuationTimeout(timeout);
  }

private:
  // Sends the request built in message_i; flushes at once unless it awaits
  // no reply while such requests are held.
  void send(std::uint16_t type, std::uint16_t reference);
  void beginRequest(const char* path);
  // Waits for the get reply (type 6, count 1) and returns the data message
  // that follows it.
  const SessionRawSeqRD_t& getSingleValue(std::uint16_t reference);
  // Polls the transport; true when messages arrived.
  bool pollSession();
  // Waits for bytes on the session at most timeout, instead of sleeping
  // blindly: a reply that arrives meanwhile is taken at once.
  void waitForData(std::chrono::nanoseconds timeout);
  void waitRound(const IntervalTimer& timer);

  VQAPIVersion_enum apiLevel_i = VQ_API_VERSION_1;
  std::shared_ptr<IOSessionRaw> session_i;
  std::deque<SessionRawSeqRD_t> queue_i;
  SessionRawSeqRDQueueIndex replyQueueIndex_i;
  std::vector<std::uint8_t> message_i;
  std::uint16_t reference_i = 0;
  std::shared_ptr<TimeTracker> timeTracker_i;
  StreamEvents streamEvents_i;
  bool kt7Server_i = false;
  bool holdUnanswered_i = false;
};

}  // namespace vqAPI_AsyncSocket
}  // namespace norvex
