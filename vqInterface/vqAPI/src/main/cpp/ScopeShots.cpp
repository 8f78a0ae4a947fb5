/*
 * Hands a scope message to the tracker of its path and fills the event once a block can go out.
 * offer takes new messages and shares the queue's flags with the trackers: kSeqScope marks a
 * message for decoding, kSeqHandled marks it as done. deliverDue covers blocks that no further
 * message completes, so it has to be called as well.
 */
#include "ScopeShots.hpp"

#include "DataMessage.hpp"
#include "LogText.hpp"
#include "ScopeFramesTracker.hpp"
#include "VQAPIExceptions.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"

#include <utility>

namespace norvex {
namespace vqAPI_AsyncSocket {

ScopeShots::ScopeShots(std::deque<SessionRawSeqRD_t>& queue, std::shared_ptr<TimeTracker> timeTracker)
    : queue_i(queue), timeTracker_i(std::move(timeTracker)) {}

ScopeShots::~ScopeShots() = default;

bool ScopeShots::offer(SessionRawSeqRD_t& message, const vqAPI::DataMessage& data, VQEvent* event,
                       SessionRawSeqRDQueueIndex& pollIndex, VQAPIVersion_enum level) {
  ScopePacket packet;
  if (!ScopePacket::parse(message.start_i, message.length_i, packet)) {
    message.flags_i |= kSeqHandled;
    VQLOG(warning) << "Scope packet of " << escapeForLog(data.pathText()) << " is shorter than its frames.";
    VQ_THROW(VQCommandException());
  }
  auto found = trackers_i.find(packet.path);
  if (found == trackers_i.end()) {
    // level counts only when the tracker of a path is created; later calls do not change it.
    auto tracker = std::make_shared<ScopeFramesTracker>(queue_i, timeTracker_i, packet.path, level, timeout_i);
    found = trackers_i.emplace(packet.path, std::move(tracker)).first;
  }
  ScopeFramesTracker& tracker = *found->second;
  // Set before the check, because decodeScope may run within this call and passes over messages
  // without it.
  message.flags_i |= kSeqScope;
  switch (tracker.checkScopeSeq(message, pollIndex)) {
    case TRACK_DELIVER: tracker.continuationTimer().clear(); return tracker.decodeScope(event);
    case TRACK_DROP: message.flags_i |= kSeqHandled; return false;
    // The message stays unhandled, so that a later decodeScope can still read it.
    case TRACK_WAIT: return false;
  }
  return false;
}

bool ScopeShots::deliverDue(VQEvent* event) {
  for (auto& entry : trackers_i) {
    ScopeFramesTracker& tracker = *entry.second;
    const bool expired = tracker.continuationTimer().hasExpired();
    if (!expired && !tracker.singleFramePending()) continue;
    if (expired) {
      VQLOG(error) << "Scope continuation was not received within timeout (10s), returning pending samples.";
    }
    tracker.continuationTimer().clear();
    const bool delivered = tracker.decodeScope(event);
    tracker.resetTracking();
    // One event takes one block; trackers further on get their turn in a later call.
    if (delivered) return true;
  }
  return false;
}

}  // namespace vqAPI_AsyncSocket
}  // namespace norvex
