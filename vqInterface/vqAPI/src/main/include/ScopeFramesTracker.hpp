#pragma once
// Reassembly of scope shots from the frames of one scope path. The poll hands
// every scope message of the path to checkScopeSeq, which checks it against
// the shot in progress and says whether to wait for more, deliver the block
// collected so far, or drop the message. decodeScope then unpacks the
// block's messages, still in the receive queue, straight into the event,
// with zeros in place of padding and missing frames.

#include "ScopeFrame.hpp"
#include "SessionMessage.hpp"
#include "SessionQueueIndex.hpp"
#include "TimeTracker.hpp"
#include "vqAPI.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

namespace norvex {
namespace vqAPI_AsyncSocket {

enum TrackingAction_enum { TRACK_WAIT = 0, TRACK_DELIVER = 1, TRACK_DROP = 2 };

struct ShotState {
  // Starts a shot with frame; false when the frame cannot start one.
  bool newShot(const ScopeFrame& frame, const ScopePacket& packet, VQAPIVersion_enum level);

  ScopeFrame firstShotFrame;
  std::uint16_t frameByteSize = 0;
  std::size_t frameDataSize = 0;
  ScopeFrameType_enum frameType = SCOPE_FRAME_NONE;
  std::uint64_t samplesInShot = 0;
  std::int32_t lastFrameNumber = -1;
  std::uint64_t lastFrameTS = 0;
  std::uint64_t leadingPadding = 0;
  std::uint32_t initialSkip = 0;
  std::uint32_t trimmedSamples = 0;
  double clockBase = 0.0;
  std::string path;
  std::uint32_t blockCapacity = 0;
};

struct BlockState {
  bool clean = true;
  std::uint32_t blockNumber = 0;
  std::uint32_t samplesDecoded = 0;
  std::uint32_t pendingSamples = 0;
  std::uint32_t skipCounter = 0;
};

class ScopeFramesTracker {
public:
  enum TrackingState_enum { NEW_SHOT = 0, LEADING_PADDING = 1, CONTINUITY = 2, COLLECTING = 3, END_OF_SHOT = 4 };

  ScopeFramesTracker(std::deque<SessionRawSeqRD_t>& queue, const std::shared_ptr<TimeTracker>& timeTracker,
                     std::string path, VQAPIVersion_enum level, std::chrono::milliseconds continuationTimeout);

  // The message must hold a packet that ScopePacket::parse accepts.
  TrackingAction_enum checkScopeSeq(const SessionRawSeqRD_t& message, SessionRawSeqRDQueueIndex& pollIndex);
  bool decodeScope(VQEvent* event);
  void decodePacket(std::int16_t* out16, std::int32_t* out32, const ScopePacket& packet);

  IntervalTimer& continuationTimer() noexcept { return continuationTimer_i; }
  // A shot of at most one frame whose block awaits decoding.
  bool singleFramePending() const noexcept {
    return shotState_i.firstShotFrame.totalFrames <= 1 && blockState_i.pendingSamples > 0;
  }
  void resetTracking() noexcept { trackingState_i = NEW_SHOT; }
  int trackingState() const noexcept { return trackingState_i; }

private:
  // Each state step either answers the poll or, empty, passes on to the
  // state it has stored.
  using Step = std::optional<TrackingAction_enum>;
  TrackingAction_enum runStates(const ScopePacket& packet, const ScopeFrame& first,
                                SessionRawSeqRDQueueIndex& pollIndex);
  Step startShot(const ScopePacket& packet, const ScopeFrame& first);
  Step leadingPadding(SessionRawSeqRDQueueIndex& pollIndex);
  Step continuity(const ScopeFrame& first, SessionRawSeqRDQueueIndex& pollIndex);
  Step collecting(const ScopePacket& packet, const ScopeFrame& first, SessionRawSeqRDQueueIndex& pollIndex);
  Step endOfShot(SessionRawSeqRDQueueIndex& pollIndex);
  // Moves the poll back onto the message just examined and delivers.
  TrackingAction_enum deliverBefore(SessionRawSeqRDQueueIndex& pollIndex);
  void decodeFrame(const ScopeFrame& frame, std::int16_t* out16, std::int32_t* out32);
  void fillMissing(std::uint64_t samples, std::int16_t* out16, std::int32_t* out32);
  void addSamples(std::uint64_t count);
  void finishBlock();
  void writeV1Record(VQEvent* event, std::uint8_t* data);
  void writeScopeWave(VQEvent* event, std::uint8_t* data);
  std::size_t recordHeaderSize() const noexcept;

  std::deque<SessionRawSeqRD_t>& queue_i;
  std::shared_ptr<TimeTracker> timeTracker_i;
  std::string path_i;
  VQAPIVersion_enum apiLevel_i;
  std::chrono::milliseconds continuationTimeout_i;
  int trackingState_i = NEW_SHOT;
  IntervalTimer continuationTimer_i;
  SessionRawSeqRDQueueIndex resumeIndex_i;
  SessionRawSeqRDQueueIndex decodeIndex_i;
  TimedLogger timedLogger_i;
  bool continuity_i = false;
  ShotState shotState_i;
  BlockState blockState_i;
};

}  // namespace vqAPI_AsyncSocket
}  // namespace norvex
