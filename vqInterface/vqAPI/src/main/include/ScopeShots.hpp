#pragma once
// The scope shots a connection's poll is assembling, one frame tracker per
// scope path. Kept apart from the poll because a shot outlives the poll
// that saw its first frame: its later frames come with later polls, and a
// shot whose continuation never comes is handed out, as far as it got,
// once its time-out has passed.

#include "SessionMessage.hpp"
#include "SessionQueueIndex.hpp"
#include "TimeTracker.hpp"
#include "vqAPI.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>

namespace norvex {

namespace vqAPI {
struct DataMessage;
}

namespace vqAPI_AsyncSocket {

class ScopeFramesTracker;

constexpr std::int64_t SCOPE_TIMEOUT = 10000;  // milliseconds

class ScopeShots {
public:
  ScopeShots(std::deque<SessionRawSeqRD_t>& queue, std::shared_ptr<TimeTracker> timeTracker);
  ~ScopeShots();
  ScopeShots(const ScopeShots&) = delete;
  ScopeShots& operator=(const ScopeShots&) = delete;

  // Hands a scope message to the tracker of its path; true when that
  // completed a block into `event`.
  bool offer(SessionRawSeqRD_t& message, const vqAPI::DataMessage& data, VQEvent* event,
             SessionRawSeqRDQueueIndex& pollIndex, VQAPIVersion_enum level);
  // Delivers the first shot that is due without more frames: its
  // continuation timed out, or it was a single frame. True when one was.
  bool deliverDue(VQEvent* event);
  // The trackers point into the received messages: they go with them.
  void clear() { trackers_i.clear(); }
  void setContinuationTimeout(std::chrono::milliseconds timeout) { timeout_i = timeout; }

private:
  std::deque<SessionRawSeqRD_t>& queue_i;
  std::shared_ptr<TimeTracker> timeTracker_i;
  std::map<std::string, std::shared_ptr<ScopeFramesTracker>> trackers_i;
  std::chrono::milliseconds timeout_i{SCOPE_TIMEOUT};
};

}  // namespace vqAPI_AsyncSocket
}  // namespace norvex
