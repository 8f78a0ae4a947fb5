#pragma once
// The poll's side of a connection's queue of received messages: its own
// scan position, and the scope shots it is assembling. Data messages with
// reference 0 become events, one at a time and in arrival order; scope
// frames become an event only when their shot's block is complete. The
// reply waits scan the same queue with a position of their own, so a poll
// never takes a reply and a reply wait never takes an event.

#include "ScopeShots.hpp"
#include "SessionMessage.hpp"
#include "SessionQueueIndex.hpp"
#include "TimeTracker.hpp"
#include "vqAPI.h"

#include <cstdint>
#include <deque>
#include <memory>

namespace norvex {
namespace vqAPI_AsyncSocket {

class StreamEvents {
public:
  StreamEvents(std::deque<SessionRawSeqRD_t>& queue, std::shared_ptr<TimeTracker> timeTracker);

  // The next event of what the queue holds, into `event`; false when none.
  // Replies nobody waits for any more are marked handled on the way.
  bool take(VQEvent* event, VQAPIVersion_enum level);
  // A scope shot due without more frames (see ScopeShots::deliverDue).
  bool deliverDue(VQEvent* event) { return scopeShots_i.deliverDue(event); }
  // Whether a message the poll has not looked at yet is waiting.
  bool unseenWaiting();
  // Marks handled what arrived before the queue position `end`: a sync
  // drops the data received before its reply.
  void dropBefore(std::uint64_t end);
  // The scan position and the shots point into the received messages: they
  // go with them.
  void clear();
  void setContinuationTimeout(std::chrono::milliseconds timeout) { scopeShots_i.setContinuationTimeout(timeout); }

private:
  bool deliverData(SessionRawSeqRD_t& message, VQEvent* event, VQAPIVersion_enum level);

  std::deque<SessionRawSeqRD_t>& queue_i;
  SessionRawSeqRDQueueIndex index_i;
  ScopeShots scopeShots_i;
};

}  // namespace vqAPI_AsyncSocket
}  // namespace norvex
