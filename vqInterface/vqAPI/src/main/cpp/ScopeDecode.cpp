// Decoding of a collected scope block into an event: the block's messages are
// unpacked straight from the receive queue into the event's data area.

#include "DataMessage.hpp"
#include "LittleEndian.hpp"
#include "ScopeFramesTracker.hpp"
#include "VQLogger.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace norvex {
namespace vqAPI_AsyncSocket {

namespace {

// The remainder keeps the shift below 64, the range in which shifting a 64-bit value is defined;
// rate 3 gives 8, and rate 64 gives 1 again.
std::uint64_t power2(std::uint32_t rate) noexcept { return std::uint64_t{1} << (rate % 64); }

// Channel selection of a frame's control bits 0-1.
std::uint32_t selection(const ScopeFrame& frame) noexcept { return frame.control & 3; }
bool channel1On(const ScopeFrame& frame) noexcept { return selection(frame) != 2; }
bool channel2On(const ScopeFrame& frame) noexcept { return selection(frame) >= 2; }

}  // namespace

// On entry samplesDecoded counts only zeros, from padding or gaps. The queued packets are decoded
// behind them, the shot's length is applied, and a header for the API level is written in front.
// Returns false when the block ends up empty or level 1 cannot take it. checkScopeSeq must have
// run earlier, since shotState_i and resumeIndex_i are set there.
bool ScopeFramesTracker::decodeScope(VQEvent* event) {
  std::uint8_t* data = vqAPI::eventData(event);
  event->value.untyped = data;
  std::uint8_t* samples = data + recordHeaderSize();
  const bool wide = shotState_i.frameType == SCOPE_FRAME_24BIT && apiLevel_i != VQ_API_VERSION_1;
  auto* out16 = reinterpret_cast<std::int16_t*>(samples);
  auto* out32 = wide ? reinterpret_cast<std::int32_t*>(samples) : nullptr;
  // Padding and fill counted so far are zeros.
  std::memset(samples, 0, std::size_t{blockState_i.samplesDecoded} * (wide ? 4 : 2));

  decodeIndex_i.update(queue_i);
  resumeIndex_i.update(queue_i);
  const std::uint64_t end = std::min<std::uint64_t>(resumeIndex_i.position, queue_i.size());
  for (std::uint64_t i = decodeIndex_i.position; i < end; ++i) {
    SessionRawSeqRD_t& message = queue_i[i];
    if ((message.flags_i & kSeqHandled) != 0 || (message.flags_i & kSeqScope) == 0) continue;
    ScopePacket packet;
    // The trackers share the queue, so a packet of another path is left unmarked for the tracker
    // it belongs to.
    if (!ScopePacket::parse(message.start_i, message.length_i, packet) || packet.path != shotState_i.path) continue;
    // The mark is set before decoding, so a packet that decodePacket refuses is not read again
    // either.
    message.flags_i |= kSeqHandled;
    decodePacket(out16, out32, packet);
  }
  decodeIndex_i = resumeIndex_i;

  const ScopeFrame& shotFrame = shotState_i.firstShotFrame;
  const std::uint32_t channels = shotFrame.channelCount;
  // samplesInShot counts per channel, samplesDecoded over all channels. With length 1000, two
  // channels, 900 samples so far and a block of 240, the sum is 1020; the excess of 20 per channel
  // cuts 40 samples, so the block keeps 200 and samplesInShot ends at 1000.
  shotState_i.samplesInShot += blockState_i.samplesDecoded / channels;
  if (shotFrame.totalFrames > 1 && shotState_i.samplesInShot > shotFrame.length) {
    const std::uint64_t excess = (shotState_i.samplesInShot - shotFrame.length) * channels;
    const std::uint32_t cut = static_cast<std::uint32_t>(std::min<std::uint64_t>(excess, blockState_i.samplesDecoded));
    blockState_i.samplesDecoded -= cut;
    shotState_i.trimmedSamples = cut;
    shotState_i.samplesInShot = shotFrame.length;
  }
  if (blockState_i.samplesDecoded == 0) {
    blockState_i.pendingSamples = 0;
    return false;
  }

  std::memcpy(event->path, shotState_i.path.data(), shotState_i.path.size());
  event->path[shotState_i.path.size()] = '\0';
  if (apiLevel_i == VQ_API_VERSION_1) {
    // Level 1 takes block 0 of a shot and nothing after it. finishBlock still counts the discarded
    // block, so blockNumber stays above 0 until startShot resets it.
    if (blockState_i.blockNumber > 0) {
      VQLOG(warning) << "API v1 doesn't support block transfer, not fitting scope data discarded.";
      finishBlock();
      return false;
    }
    writeV1Record(event, data);
  } else {
    writeScopeWave(event, data);
  }
  // Must follow the writers, which still read samplesDecoded, clean and blockNumber.
  finishBlock();
  return true;
}

void ScopeFramesTracker::writeV1Record(VQEvent* event, std::uint8_t* data) {
  const ScopeFrame& shotFrame = shotState_i.firstShotFrame;
  bool clean = blockState_i.clean;
  // The shot is short when frames are outstanding and its length is not reached: with 10 frames
  // announced, last frame 6 and too few samples, 7 < 10 marks the record through bwLimit.
  // lastFrameNumber can be -1, hence the signed 64-bit comparison.
  const bool incomplete = shotFrame.totalFrames > 1 &&
                          std::int64_t{shotState_i.lastFrameNumber} + 1 < std::int64_t{shotFrame.totalFrames} &&
                          shotState_i.samplesInShot < shotFrame.length;
  if (incomplete) clean = false;

  std::uint32_t count = blockState_i.samplesDecoded;
  if (shotFrame.channelCount == 2) {
    // Level 1 carries one channel: channel 1 stays.
    auto* out16 = reinterpret_cast<std::int16_t*>(data + VQ_SCOPE_WAVE_V1_HEADER_SIZE);
    // Copying forward in place works because the source index 2 * i is never below i: A0 B0 A1 B1
    // becomes A0 A1.
    for (std::uint32_t i = 0; i < count / 2; ++i) out16[i] = out16[2 * std::size_t(i)];
    count /= 2;
  }
  VQScopeWaveV1 head{};
  head.dt = std::ldexp(1.0, static_cast<int>(shotFrame.rate)) / shotState_i.clockBase;
  head.scopeChannel = selection(shotFrame) == 2 ? 1 : 0;
  head.triggerChannel = shotFrame.control >> 12;
  head.bwLimit = clean ? 0 : 0xFFFF;
  head.sampleCount = count;
  std::memcpy(data, &head, VQ_SCOPE_WAVE_V1_HEADER_SIZE);
  event->valueType = VQ_VALUE_TYPE_SCOPE_WAVE_V1;
  event->count = 1;
}

void ScopeFramesTracker::writeScopeWave(VQEvent* event, std::uint8_t* data) {
  const ShotState& shot = shotState_i;
  const ScopeFrame& shotFrame = shot.firstShotFrame;
  const bool singleFrame = shotFrame.totalFrames <= 1;
  const bool lastFrameSeen = std::int64_t{shot.lastFrameNumber} + 1 >= std::int64_t{shotFrame.totalFrames};
  const bool incomplete = !singleFrame && !lastFrameSeen && shot.samplesInShot < shotFrame.length;
  const bool wide = shot.frameType == SCOPE_FRAME_24BIT;

  VQScopeWaveEx head{};
  if (singleFrame) {
    head.timeStamp = shot.lastFrameTS;
  } else {
    // Back from the shot's last sample to the last sample of this block.
    const std::uint64_t framesAfter = static_cast<std::uint64_t>(std::int64_t{shotFrame.totalFrames} -
                                                                 shot.lastFrameNumber - 1);
    // Both terms count over all channels, and the division turns them into time steps. Three
    // frames of 100 samples behind the block and 40 trimmed samples make 340, or 170 steps with
    // two channels.
    const std::uint64_t samplesAfter =
        (std::uint64_t{shotFrame.dataSizeInSamples} * framesAfter + shot.trimmedSamples) / shotFrame.channelCount;
    head.timeStamp = shotFrame.lastTS - (samplesAfter - 1) * power2(shotFrame.rate);
  }
  head.triggerTimeStamp = shotFrame.triggerTS;
  head.dt = std::ldexp(1.0, static_cast<int>(shotFrame.rate)) / shot.clockBase;
  // decodeFrame aligns samples to the top bits of their target, so full scale is 2^31 or 2^15
  // whatever the sample width. A 16-bit sample of 16384 with gain 2 scales to 1.0.
  const double divisor = wide ? 2147483648.0 : 32768.0;
  if (channel1On(shotFrame)) {
    head.channelEnable[0] = 1;
    head.channelInput[0] = static_cast<std::uint8_t>((shotFrame.control >> 4) & 0xF);
    head.channelScaling[0] = static_cast<float>(shotFrame.gain0 / divisor);
  }
  if (channel2On(shotFrame)) {
    head.channelEnable[1] = 1;
    head.channelInput[1] = static_cast<std::uint8_t>((shotFrame.control >> 8) & 0xF);
    head.channelScaling[1] = static_cast<float>(shotFrame.gain1 / divisor);
  }
  head.triggerEnable = static_cast<std::uint8_t>((shotFrame.control >> 2) & 3);
  head.triggerInput = static_cast<std::uint8_t>((shotFrame.control >> 12) & 0xF);
  head.sequenceNumber = shotFrame.sequence;
  head.segmentNumber = shotFrame.segment;
  head.blockNumber = blockState_i.blockNumber;
  head.totalSamples = shotFrame.length;
  // For longer shots, 0 is given to one that fits a single record and 1 to one spread over
  // several. The first block of those is recognised by being incomplete, later ones by their
  // number; without the number, a complete final block would be given 0.
  head.dataTransferMode = singleFrame ? 3 : ((blockState_i.blockNumber > 0 || incomplete) ? 1 : 0);
  head.blockMarker = (singleFrame || lastFrameSeen || shot.samplesInShot >= shotFrame.length) ? 1 : 0;
  head.flags = blockState_i.clean ? 0 : 1;
  head.sampleFormat = wide ? 5 : 4;
  head.sampleCount = shotFrame.channelCount == 2 ? blockState_i.samplesDecoded / 2 : blockState_i.samplesDecoded;

  // The header size must agree with levelHeaderSize for the level, because the samples were placed
  // behind that many bytes before the header is written.
  std::size_t headSize = VQ_SCOPE_WAVE_HEADER_SIZE;
  event->valueType = VQ_VALUE_TYPE_SCOPE_WAVE;
  if (apiLevel_i == VQ_API_VERSION_5) {
    if (shot.frameType == SCOPE_FRAME_12BIT_OFFSET) {
      if (channel1On(shotFrame)) head.channelOffset[0] = shotFrame.offset0;
      if (channel2On(shotFrame)) head.channelOffset[1] = shotFrame.offset1;
    }
    headSize = VQ_SCOPE_WAVE_EX_HEADER_SIZE;
    event->valueType = VQ_VALUE_TYPE_SCOPE_WAVE_EXT;
  }
  std::memcpy(data, &head, headSize);
  event->count = 1;
}

void ScopeFramesTracker::decodePacket(std::int16_t* out16, std::int32_t* out32, const ScopePacket& packet) {
  ShotState& shot = shotState_i;
  const ScopeFrame& shotFrame = shot.firstShotFrame;
  const std::uint32_t frames = packet.frameCount;
  if (packet.frameByteSize != shot.frameByteSize) {
    VQLOG(warning) << "Non-matching frame size detected during scope block decoding. " << frames
                   << " frames will be ignored.";
    return;
  }
  // The packet is refused as a whole and judged by its full frames, skipped samples included: with
  // 900 of 1000 samples used, 2 frames of 60 give 1020 and neither is decoded.
  if (std::uint64_t{frames} * shotFrame.dataSizeInSamples + blockState_i.samplesDecoded > shot.blockCapacity) {
    VQLOG(warning) << "Packet is not fitting to the block. " << frames << " frames will be ignored.";
    return;
  }
  const bool multiFrame = shotFrame.totalFrames > 1;
  for (std::uint32_t i = 0; i < frames; ++i) {
    const ScopeFrame frame(packet.firstFrame + std::uint64_t{i} * packet.frameByteSize, shot.frameType,
                           shot.frameDataSize);
    if (!shotFrame.checkSameShot(frame)) continue;
    if (multiFrame && frame.frameNumber > shotFrame.totalFrames) {
      VQLOG(warning) << "Detected scope frame counter overflow. Frame will be ignored.";
      continue;
    }
    // Frame numbers have 24 bits; after 16777215 the next one expected is 0, and -1 + 1 gives
    // that.
    if (shot.lastFrameNumber == 0xFFFFFF) shot.lastFrameNumber = -1;
    const std::int64_t expected = std::int64_t{shot.lastFrameNumber} + 1;
    if (multiFrame && std::int64_t{frame.frameNumber} > expected) {
      // Frames of the shot are missing: zeros take their place, so that the
      // frames behind the gap keep their data and their position.
      fillMissing(static_cast<std::uint64_t>(std::int64_t{frame.frameNumber} - expected) * shotFrame.dataSizeInSamples,
                  out16, out32);
    } else if (std::int64_t{frame.frameNumber} != expected) {
      // A repeated or late frame lands here, such as frame 7 when 8 is expected, and with
      // totalFrames 0 or 1 a jump ahead does as well. continuity_i limits the log to the first of
      // a run of such frames.
      if (continuity_i) {
        timedLogger_i.log("continuity", logging::warning)
            << "Detected scope frame counter continuity violation. Frames will be ignored.";
      }
      continuity_i = false;
      continue;
    }
    continuity_i = true;
    shot.lastFrameNumber = static_cast<std::int32_t>(frame.frameNumber);
    if (!multiFrame) shot.lastFrameTS = frame.lastTS;
    decodeFrame(frame, out16, out32);
  }
}

// A gap first uses up samples that would have been skipped anyway: with skipCounter 150, a gap of
// 200 leaves 50 zeros to write. A gap that is skipped completely leaves the block clean. decoded
// must not exceed blockCapacity on entry, as their difference is unsigned.
void ScopeFramesTracker::fillMissing(std::uint64_t samples, std::int16_t* out16, std::int32_t* out32) {
  const std::uint64_t absorbed = std::min<std::uint64_t>(blockState_i.skipCounter, samples);
  blockState_i.skipCounter -= static_cast<std::uint32_t>(absorbed);
  samples -= absorbed;
  std::uint32_t& decoded = blockState_i.samplesDecoded;
  const std::uint32_t zeros = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(samples, shotState_i.blockCapacity - decoded));
  if (out32 != nullptr) {
    std::fill(out32 + decoded, out32 + decoded + zeros, 0);
  } else {
    std::fill(out16 + decoded, out16 + decoded + zeros, 0);
  }
  decoded += zeros;
  if (samples > 0) blockState_i.clean = false;
}

void ScopeFramesTracker::decodeFrame(const ScopeFrame& frame, std::int16_t* out16, std::int32_t* out32) {
  const std::uint8_t* in = frame.data;
  const std::uint32_t count = frame.dataSizeInSamples;
  const std::uint32_t capacity = shotState_i.blockCapacity;
  std::uint32_t& decoded = blockState_i.samplesDecoded;
  const std::uint32_t skipped = std::min(blockState_i.skipCounter, count);
  blockState_i.skipCounter -= skipped;

  for (std::uint32_t k = skipped; k < count && decoded < capacity; ++k) {
    switch (shotState_i.frameType) {
      case SCOPE_FRAME_12BIT:
      case SCOPE_FRAME_12BIT_OFFSET: {
        // Two samples share three bytes. Bytes 34 12 AB (hex) give 0x2340 for the even sample and
        // 0xAB10 for the odd one: the 12 bits move to the top, so their sign lands in bit 15, and
        // the low four bits are zero.
        const std::uint8_t* group = in + std::size_t(k / 2) * 3;
        const unsigned value = (k % 2 == 0) ? (group[0] << 4) | ((group[1] & 0x0F) << 12)
                                            : (group[1] & 0xF0) | (group[2] << 8);
        out16[decoded] = static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
        break;
      }
      case SCOPE_FRAME_16BIT: out16[decoded] = static_cast<std::int16_t>(le::getU16(in + 2 * std::size_t(k))); break;
      case SCOPE_FRAME_24BIT: {
        const std::uint8_t* group = in + 3 * std::size_t(k);
        if (out32 != nullptr) {
          // Bytes 56 34 12 (hex) become 0x12345600, which puts the sign of the 24-bit value into
          // bit 31.
          const std::uint32_t value = (std::uint32_t{group[0]} << 8) | (std::uint32_t{group[1]} << 16) |
                                      (std::uint32_t{group[2]} << 24);
          out32[decoded] = static_cast<std::int32_t>(value);
        } else {
          // No 32-bit target at level 1: zeros, not the previous poll's bytes.
          out16[decoded] = 0;
          blockState_i.clean = false;
        }
        break;
      }
      default: return;
    }
    ++decoded;
  }
}

}  // namespace vqAPI_AsyncSocket
}  // namespace norvex
