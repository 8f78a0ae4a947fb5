#pragma once
// The session backend's line to one server: the session transport and its
// handshake, the queue of received messages shared by the reply waits and
// the poll, the request being built and the request reference counter.
// Every request of the backend goes out and waits for its reply here.
// Everything runs in the caller's thread; the transport is driven by polling.

#include "SessionMessage.hpp"
#include "SessionQueueIndex.hpp"
#include "TimeTracker.hpp"
#include "vqAPI.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace norvex {

class IOSessionRaw;

namespace vqAPI_AsyncSocket {

constexpr std::int64_t DEFAULT_TIMEOUT = 5;  // seconds
constexpr std::int64_t LONG_TIMEOUT = 20;    // seconds
constexpr const char* PROTO_SWITCH_BIN = "proto bin\n";
constexpr const char* PROTO_SWITCH_BIN_REV = "proto bin r28929\n";
constexpr const char* PROTO_SWITCH_BIN_V4_REV = "proto bin v4 r28929\n";

class SessionChannel {
public:
  SessionChannel();
  ~SessionChannel();
  SessionChannel(const SessionChannel&) = delete;
  SessionChannel& operator=(const SessionChannel&) = delete;

  void connect(const char* host, std::uint16_t port, VQAPIVersion_enum level);
  void disconnect();
  // Called first by every disconnect: records that point into the received
  // messages must let go of them before the session's buffers go.
  void onDrop(std::function<void()> drop) { drop_i = std::move(drop); }
  void checkConnected() const;
  void getConnectionAPILevel(VQAPIVersion_enum* out) const;
  VQAPIVersion_enum apiLevel() const noexcept { return apiLevel_i; }
  bool isOlderServer() const noexcept { return kt7Server_i; }
  std::uint16_t nextReference();
  std::uint16_t lastReference() const noexcept { return reference_i; }

  // The request being built; send() writes and empties it.
  std::vector<std::uint8_t>& message() { return message_i; }
  void appendStringToMessage(const char* text);
  // Starts a request on a path: checks the connection, then the path.
  void beginRequest(const char* path);
  // Sends the request built in message(); flushes at once unless it awaits
  // no reply while such requests are held.
  void send(std::uint16_t type, std::uint16_t reference);
  // While held, requests that await no reply (reference 0) stay queued and
  // go out together: with the next request that awaits one, or at the
  // release.
  void holdUnansweredWrites(bool hold);
  // The first unhandled message with the reference, marked handled. The
  // reference stays valid until the next wait or poll.
  const SessionRawSeqRD_t& pollAndWaitForMsgRef(std::uint16_t reference, std::int64_t timeoutMs);
  void checkReplyType(const SessionRawSeqRD_t& message, std::uint16_t expected) const;

  // Polls the transport; true when messages arrived.
  bool pollSession();
  // Waits for bytes on the session at most timeout, instead of sleeping
  // blindly: a reply that arrives meanwhile is taken at once. True when
  // bytes came, the connection ended or the waker was called.
  bool waitForData(std::chrono::nanoseconds timeout);
  // One round of a wait that ends at the timer: at most 1 ms, so that the
  // caller looks at the queue again soon.
  void waitRound(const IntervalTimer& timer);
  // Ends the current or the next wait early; any thread may call it, also
  // after the connection has gone. Nothing while not connected.
  std::function<void()> waker() const;
  // Shuts the connection down from any thread (see IOSessionRaw::closer): a
  // wait for a reply ends as a lost connection. Nothing while not connected.
  std::function<void()> closer() const;
  // Whether the server ended the connection, from any thread, reading
  // nothing (see IOSessionRaw::endedCheck). False while not connected.
  std::function<bool()> endedCheck() const;
  // The same on the owner's thread, also where the server's close waits
  // behind data left unread: that data goes into the queue first, for the
  // next poll (see IOSessionRaw::endedReadingAhead). False while not
  // connected.
  bool endedReadingAhead();

  std::deque<SessionRawSeqRD_t>& queue() { return queue_i; }
  SessionRawSeqRDQueueIndex& replyIndex() { return replyQueueIndex_i; }
  const std::shared_ptr<TimeTracker>& timeTracker() const { return timeTracker_i; }
  // Received messages still held in the queue (taken, dropped or waiting).
  std::size_t queuedMessages() const noexcept { return queue_i.size(); }

private:
  VQAPIVersion_enum apiLevel_i = VQ_API_VERSION_1;
  std::shared_ptr<IOSessionRaw> session_i;
  std::deque<SessionRawSeqRD_t> queue_i;
  SessionRawSeqRDQueueIndex replyQueueIndex_i;
  std::vector<std::uint8_t> message_i;
  std::uint16_t reference_i = 0;
  std::shared_ptr<TimeTracker> timeTracker_i;
  std::function<void()> drop_i;
  bool kt7Server_i = false;
  bool holdUnanswered_i = false;
};

}  // namespace vqAPI_AsyncSocket
}  // namespace norvex
