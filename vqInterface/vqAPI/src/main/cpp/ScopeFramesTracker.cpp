// Tracking of scope shots: which messages belong to the block being collected.

#include "ScopeFramesTracker.hpp"

#include "VQLogger.hpp"

#include <algorithm>
#include <limits>

namespace norvex {
namespace vqAPI_AsyncSocket {

namespace {

constexpr std::uint64_t kFrameCounterRange = 0x1000000;  // frame numbers count modulo 2^24

// The test runs before the addition, since an unsigned sum would wrap to a small number without
// notice.
std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) noexcept {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::uint64_t saturatingMultiply(std::uint64_t a, std::uint64_t b) noexcept {
  if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) return std::numeric_limits<std::uint64_t>::max();
  return a * b;
}

std::size_t levelHeaderSize(VQAPIVersion_enum level) noexcept {
  switch (level) {
    case VQ_API_VERSION_1: return VQ_SCOPE_WAVE_V1_HEADER_SIZE;
    case VQ_API_VERSION_4: return VQ_SCOPE_WAVE_HEADER_SIZE;
    default: return VQ_SCOPE_WAVE_EX_HEADER_SIZE;
  }
}

}  // namespace

// Sets up the state of a shot from its first frame. The fields are overwritten even when the
// trigger test then fails, so after false the caller must stay in NEW_SHOT and try the next
// packet.
bool ShotState::newShot(const ScopeFrame& frame, const ScopePacket& packet, VQAPIVersion_enum level) {
  if (!frame.valid) return false;
  const bool hadShot = firstShotFrame.valid;
  const std::uint32_t previousSequence = firstShotFrame.sequence;
  firstShotFrame = frame;
  frameByteSize = packet.frameByteSize;
  frameType = packet.frameType;
  frameDataSize = frameByteSize - scopeHeaderSize(frameType);
  samplesInShot = 0;
  // With totalFrames 0 or 1 and an unchanged sequence the frame count goes on; otherwise it starts
  // at -1, so that frame 0 is expected next.
  if (frame.totalFrames > 1 || !hadShot || previousSequence != frame.sequence) lastFrameNumber = -1;

  if (frame.lastTS < frame.triggerTS) {
    VQLOG(warning) << "Trigger position is beyond the scope shot last sample! Considering frame as invalid.";
    return false;
  }

  // g: samples from the trigger to the end of the shot; h: samples per
  // channel that the frames carry.
  std::uint64_t g = 0;
  if (frame.totalFrames >= 2) {
    const unsigned shift = frame.rate % 64;
    const std::uint64_t half = shift == 0 ? 0 : std::uint64_t{1} << (shift - 1);
    // Half a step is added so that the shift rounds to the nearest sample: at rate 2, a distance
    // of 41 ticks gives (41 + 2) >> 2 = 10, and adding 1 makes g 11.
    g = saturatingAdd((frame.lastTS + half - frame.triggerTS) >> shift, 1);
  }
  const std::uint64_t channels = frame.channelCount;
  const std::uint64_t h = std::uint64_t{frame.dataSizeInSamples} * frame.totalFrames / channels;
  if (h < frame.length) {
    VQLOG(warning) << "Requested scope shot length exceeds the number of actually returned samples! Scope shot will "
                      "be padded with 0.";
  }

  // t = g + preTrigger as sign and magnitude, so that neither part overflows.
  bool negative = false;
  std::uint64_t t = 0;
  if (frame.preTrigger >= 0) {
    t = saturatingAdd(g, static_cast<std::uint64_t>(frame.preTrigger));
  } else {
    // Widened before the sign change, as the smallest 32-bit value has no positive counterpart.
    const std::uint64_t before = static_cast<std::uint64_t>(-static_cast<std::int64_t>(frame.preTrigger));
    negative = g < before;
    t = negative ? before - g : g - before;
  }
  // For h = 5000 and g = 3000, a preTrigger of 1000 gives t = 4000, and the first 1000 samples per
  // channel are skipped. A preTrigger of 2500 gives t = 5500, 500 more than the frames carry, so
  // the shot starts with 500 zeros per channel, at most its whole length.
  if (!negative && h < t) {
    const std::uint64_t n = saturatingMultiply(t - h, channels);
    VQLOG(warning) << "(pre-)trigger position precedes the first returned sample by " << n
                   << " samples! LastTS=" << frame.lastTS << ", trigTS=" << frame.triggerTS
                   << ". Scope shot will be padded with 0.";
    leadingPadding = std::min(n, channels * frame.length);
    initialSkip = 0;
  } else {
    const std::uint64_t skip = saturatingMultiply(negative ? saturatingAdd(h, t) : h - t, channels);
    leadingPadding = 0;
    initialSkip = static_cast<std::uint32_t>(std::min<std::uint64_t>(skip, std::numeric_limits<std::uint32_t>::max()));
  }

  trimmedSamples = 0;
  clockBase = packet.clockBase;
  const std::size_t sampleSize = frameType == SCOPE_FRAME_24BIT ? 4 : 2;
  // Counts samples over all channels, not per channel.
  blockCapacity = static_cast<std::uint32_t>((VQ_EVENT_DATA_SIZE - levelHeaderSize(level)) / sampleSize);
  return true;
}

ScopeFramesTracker::ScopeFramesTracker(std::deque<SessionRawSeqRD_t>& queue,
                                       const std::shared_ptr<TimeTracker>& timeTracker, std::string path,
                                       VQAPIVersion_enum level, std::chrono::milliseconds continuationTimeout)
    : queue_i(queue),
      timeTracker_i(timeTracker),
      path_i(std::move(path)),
      apiLevel_i(level),
      continuationTimeout_i(continuationTimeout),
      timedLogger_i(timeTracker, std::chrono::microseconds(5000000)) {}

std::size_t ScopeFramesTracker::recordHeaderSize() const noexcept { return levelHeaderSize(apiLevel_i); }

// Judges one message and says whether it is dropped, kept for later or leads to a delivery;
// nothing is decoded here. The size tests come before the first ScopeFrame is built, as its
// constructor reads a whole header unchecked.
TrackingAction_enum ScopeFramesTracker::checkScopeSeq(const SessionRawSeqRD_t& message,
                                                      SessionRawSeqRDQueueIndex& pollIndex) {
  ScopePacket packet;
  if (!ScopePacket::parse(message.start_i, message.length_i, packet)) {
    VQLOG(warning) << "Malformed scope packet will be ignored.";
    return TRACK_DROP;
  }
  const std::uint32_t frames = packet.frameCount;
  const std::size_t headerSize = scopeHeaderSize(packet.frameType);
  if (packet.frameByteSize < headerSize) {
    VQLOG(warning) << "Too short scope frame. " << frames << " frames will be ignored.";
    return TRACK_DROP;
  }
  if (packet.frameByteSize == headerSize) {
    VQLOG(warning) << "Detected empty scope frame. " << frames << " frames will be ignored.";
    return TRACK_DROP;
  }
  if (packet.frameType == SCOPE_FRAME_NONE) {
    VQLOG(warning) << "Illegal length of scope frame. " << frames << " frames will be ignored.";
    return TRACK_DROP;
  }
  const ScopeFrame first(packet.firstFrame, packet.frameType, packet.frameByteSize - headerSize);
  if (trackingState_i < NEW_SHOT || trackingState_i > END_OF_SHOT) {
    VQLOG(error) << "Scope decoding is in unknown state. Attempt to recover, some scope data may be dropped.";
    trackingState_i = NEW_SHOT;
  }
  // Only a shot in progress compares later packets by their first frame.
  if (!first.valid && trackingState_i != NEW_SHOT) {
    VQLOG(warning) << "Detected invalid scope frame. " << frames << " frames will be ignored.";
    return TRACK_DROP;
  }
  return runStates(packet, first, pollIndex);
}

// A step that returns no action has changed the state, and the same packet is looked at again in
// the new one. The first packet of a shot without padding runs through NEW_SHOT, CONTINUITY and
// COLLECTING in one call before an action comes out.
TrackingAction_enum ScopeFramesTracker::runStates(const ScopePacket& packet, const ScopeFrame& first,
                                                  SessionRawSeqRDQueueIndex& pollIndex) {
  for (;;) {
    Step step;
    switch (trackingState_i) {
      case NEW_SHOT: step = startShot(packet, first); break;
      case LEADING_PADDING: step = leadingPadding(pollIndex); break;
      case CONTINUITY: step = continuity(first, pollIndex); break;
      case COLLECTING: step = collecting(packet, first, pollIndex); break;
      default: step = endOfShot(pollIndex); break;
    }
    if (step) return *step;
  }
}

ScopeFramesTracker::Step ScopeFramesTracker::startShot(const ScopePacket& packet, const ScopeFrame& first) {
  if (!shotState_i.newShot(first, packet, apiLevel_i)) {
    VQLOG(warning) << "Detected invalid scope frame. " << packet.frameCount << " frames will be ignored.";
    return TRACK_DROP;
  }
  shotState_i.path = packet.path;
  // The reset starts the block numbers at 0 again and must come before skipCounter is set.
  blockState_i = BlockState();
  blockState_i.skipCounter = shotState_i.initialSkip;
  trackingState_i = shotState_i.leadingPadding > 0 ? LEADING_PADDING : CONTINUITY;
  return std::nullopt;
}

ScopeFramesTracker::Step ScopeFramesTracker::leadingPadding(SessionRawSeqRDQueueIndex& pollIndex) {
  const std::uint32_t capacity = shotState_i.blockCapacity;
  blockState_i.clean = false;
  // With a capacity of 1000 and 2500 zeros to write, two blocks of 1000 go out and the third
  // starts with 500, followed by frames. Only the count is set here; decodeScope clears the bytes.
  if (shotState_i.leadingPadding > capacity) {
    shotState_i.leadingPadding -= capacity;
    blockState_i.samplesDecoded = capacity;
    return deliverBefore(pollIndex);
  }
  blockState_i.samplesDecoded = static_cast<std::uint32_t>(shotState_i.leadingPadding);
  shotState_i.leadingPadding = 0;
  trackingState_i = CONTINUITY;
  return std::nullopt;
}

ScopeFramesTracker::Step ScopeFramesTracker::continuity(const ScopeFrame& first, SessionRawSeqRDQueueIndex& pollIndex) {
  ShotState& shot = shotState_i;
  if (shot.firstShotFrame.totalFrames <= 1) {
    // Such a sequence may begin at any frame number, so the first one seen is made the expected
    // one.
    shot.lastFrameNumber = static_cast<std::int32_t>(first.frameNumber) - 1;
    trackingState_i = COLLECTING;
    return std::nullopt;
  }
  const std::int64_t expected = std::int64_t{shot.lastFrameNumber} + 1;
  if (std::int64_t{first.frameNumber} > expected) {
    // Frames are missing: zeros take their place, as far as the block holds them.
    const std::uint64_t frameSamples = first.dataSizeInSamples;
    // With last frame 3, this frame 10, 100 samples per frame and skipCounter 150, 600 missing
    // samples shrink to 450. The odd 50 go in first, so that whole frames are left; if 1 of those
    // 4 fits, 3 remain and lastFrameNumber becomes 6. The next poll then finds a gap of 3.
    const std::uint64_t missingFrames = first.frameNumber - static_cast<std::uint64_t>(expected);
    std::uint64_t missing = missingFrames * frameSamples;
    const std::uint64_t absorbed = std::min<std::uint64_t>(blockState_i.skipCounter, missing);
    blockState_i.skipCounter -= static_cast<std::uint32_t>(absorbed);
    missing -= absorbed;
    addSamples(missing % frameSamples);
    const std::uint64_t wholeFrames = missing / frameSamples;
    const std::uint64_t room = (shot.blockCapacity - blockState_i.samplesDecoded) / frameSamples;
    const std::uint64_t fitted = std::min(room, wholeFrames);
    addSamples(fitted * frameSamples);
    const std::uint64_t remaining = wholeFrames - fitted;
    // The subtraction further down must leave lastFrameNumber at 0 or more. Where it would not,
    // the rest of the gap is given up and collecting goes on as if this frame were the expected
    // one.
    if (remaining >= first.frameNumber) {
      VQLOG(error) << "remainingMissingFrames " << remaining << " exceeds packet first frame number "
                   << first.frameNumber << ", forcing to 0. Diagnostic info: filling " << missingFrames
                   << " missing frames, filled " << blockState_i.samplesDecoded << " samples in block "
                   << blockState_i.blockNumber << ", of max " << shot.blockCapacity << ", last decoded frame "
                   << shot.lastFrameNumber << ", first shot frame " << shot.firstShotFrame.dump()
                   << ", first packet frame " << first.dump();
      shot.lastFrameNumber = static_cast<std::int32_t>(first.frameNumber) - 1;
      trackingState_i = COLLECTING;
      return std::nullopt;
    }
    shot.lastFrameNumber = static_cast<std::int32_t>(first.frameNumber - remaining - 1);
    // The rest of the gap goes into the next block.
    if (remaining > 0) return deliverBefore(pollIndex);
  }
  trackingState_i = COLLECTING;
  return std::nullopt;
}

ScopeFramesTracker::Step ScopeFramesTracker::collecting(const ScopePacket& packet, const ScopeFrame& first,
                                                        SessionRawSeqRDQueueIndex& pollIndex) {
  ShotState& shot = shotState_i;
  const ScopeFrame& shotFrame = shot.firstShotFrame;
  // The packet belongs to another shot: the block goes out without it, and it is looked at again
  // in END_OF_SHOT.
  if (first.sequence != shotFrame.sequence) {
    trackingState_i = END_OF_SHOT;
    return deliverBefore(pollIndex);
  }
  if (packet.frameType != shot.frameType) {
    VQLOG(warning) << "Encoding type do not match between frames in one scope shot. " << packet.frameCount
                   << " frames will be ignored.";
    return TRACK_DROP;
  }
  const ScopeFrame last(packet.lastFrame, packet.frameType, packet.frameByteSize - scopeHeaderSize(packet.frameType));
  const bool multiFrame = shotFrame.totalFrames > 1;
  // lastFrameNumber does not move while packets wait, so this covers the frames of earlier waiting
  // packets too: after frame 9, packets ending at 14 and 19 give 5 and then 10. That is why
  // pendingSamples is assigned and not added to.
  std::int64_t frames = std::int64_t{last.frameNumber} - shot.lastFrameNumber;
  if (!multiFrame) {
    // Brings a difference across the wrap back into range: from 16777213 to 2 is -16777211, which
    // becomes 5.
    frames = ((frames % std::int64_t{kFrameCounterRange}) + std::int64_t{kFrameCounterRange}) %
             std::int64_t{kFrameCounterRange};
  } else if (frames < 0) {
    frames = 0;
  }
  std::uint64_t samples = static_cast<std::uint64_t>(frames) * shotFrame.dataSizeInSamples;
  if (multiFrame) {
    const std::uint64_t left = shot.samplesInShot < shotFrame.length
                                   ? (shotFrame.length - shot.samplesInShot) * shotFrame.channelCount
                                   : 0;
    samples = std::min(samples, left);
  }
  if (blockState_i.samplesDecoded + samples > shot.blockCapacity) {
    if (blockState_i.samplesDecoded == 0 && blockState_i.pendingSamples == 0) {
      // Not even an empty block holds it: delivering would not move on.
      VQLOG(warning) << "Packet is not fitting to the block. " << packet.frameCount << " frames will be ignored.";
      return TRACK_DROP;
    }
    // CONTINUITY comes next, so that a gap ahead of this packet is counted into the new block.
    trackingState_i = CONTINUITY;
    return deliverBefore(pollIndex);
  }
  blockState_i.pendingSamples = static_cast<std::uint32_t>(samples);
  // The shot's last frame is in. Unlike in deliverBefore, resumeIndex_i is not stepped back, so
  // this packet is still part of the block.
  if (multiFrame && std::uint64_t{last.frameNumber} + 1 >= shotFrame.totalFrames) {
    trackingState_i = END_OF_SHOT;
    resumeIndex_i = pollIndex;
    return TRACK_DELIVER;
  }
  // A further waiting packet restarts the timer; deliverDue hands out the block once it runs out.
  continuationTimer_i = timeTracker_i->startIntervalTimer(continuationTimeout_i);
  resumeIndex_i = pollIndex;
  return TRACK_WAIT;
}

// With length 5000, 4200 samples there and two channels, 1600 zeros are owed. At a capacity of
// 1000 the first pass delivers 1000, decodeScope raises samplesInShot to 4700, and the same
// packet, polled again, brings the last 600. After that NEW_SHOT takes the packet itself.
ScopeFramesTracker::Step ScopeFramesTracker::endOfShot(SessionRawSeqRDQueueIndex& pollIndex) {
  const ScopeFrame& shotFrame = shotState_i.firstShotFrame;
  if (shotState_i.samplesInShot < shotFrame.length) {
    // The shot ended short: zeros up to its length.
    blockState_i.skipCounter = 0;
    blockState_i.clean = false;
    const std::uint64_t rest = std::uint64_t{shotFrame.channelCount} * (shotFrame.length - shotState_i.samplesInShot);
    blockState_i.samplesDecoded = static_cast<std::uint32_t>(std::min<std::uint64_t>(shotState_i.blockCapacity, rest));
    return deliverBefore(pollIndex);
  }
  trackingState_i = NEW_SHOT;
  return std::nullopt;
}

// pollIndex stands one past the message at hand. Stepping back leaves that message out of the
// block, since decodeScope stops before resumeIndex_i, and lets it be polled again.
TrackingAction_enum ScopeFramesTracker::deliverBefore(SessionRawSeqRDQueueIndex& pollIndex) {
  if (pollIndex.position > 0) --pollIndex.position;
  resumeIndex_i = pollIndex;
  return TRACK_DELIVER;
}

// Counts zeros without writing them, and drops what exceeds the capacity. A count of 0 has to
// return early, or a block without a gap would lose its clean mark.
void ScopeFramesTracker::addSamples(std::uint64_t count) {
  if (count == 0) return;
  const std::uint64_t total = std::uint64_t{blockState_i.samplesDecoded} + count;
  blockState_i.samplesDecoded = static_cast<std::uint32_t>(std::min<std::uint64_t>(total, shotState_i.blockCapacity));
  blockState_i.clean = false;
}

// skipCounter is kept, as a skip can run on into the next block of the shot.
void ScopeFramesTracker::finishBlock() {
  blockState_i.clean = true;
  ++blockState_i.blockNumber;
  blockState_i.samplesDecoded = 0;
  blockState_i.pendingSamples = 0;
}

}  // namespace vqAPI_AsyncSocket
}  // namespace norvex
