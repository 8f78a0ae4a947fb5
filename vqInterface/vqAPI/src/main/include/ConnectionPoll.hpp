#pragma once
// Subscriptions and the poll of streamed data on the channel: the poll reads
// the transport and waits as the caller allows; which received messages
// become events, and when, is StreamEvents'.

#include "SessionChannel.hpp"
#include "StreamEvents.hpp"
#include "vqAPI.h"

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace norvex {
namespace vqAPI_AsyncSocket {

class ConnectionPoll {
public:
  // Lets go of its records whenever the channel drops its messages.
  explicit ConnectionPoll(SessionChannel& channel);
  ~ConnectionPoll();
  ConnectionPoll(const ConnectionPoll&) = delete;
  ConnectionPoll& operator=(const ConnectionPoll&) = delete;

  void subscribe(const char* path, bool on);
  void asyncSubscribe(const char* path, bool on, std::uint32_t tag);
  void poll(VQEvent* event, std::int64_t timeoutMs);
  // The next event of what earlier reads took in, or none; the socket is
  // left for the next wait or poll.
  void pollTaken(VQEvent* event);
  // Waits at most `timeout` until the next poll finds something to take: a
  // received message no poll has looked at yet, bytes on the socket, the end
  // of the connection, or a call of the channel's waker. True when one came.
  bool waitForPollData(std::chrono::nanoseconds timeout);
  // Data received before the queue position are no longer returned.
  void dropBefore(std::uint64_t position) { events_i.dropBefore(position); }
  void setContinuationTimeout(std::chrono::milliseconds timeout) { events_i.setContinuationTimeout(timeout); }

private:
  SessionChannel& channel_i;
  StreamEvents events_i;
};

}  // namespace vqAPI_AsyncSocket
}  // namespace norvex
