/*
 * Reads the bytes of a scope message into a packet description and, from there, into single
 * frames. parse checks the message's lengths and leaves pointers to the first and last frame,
 * which are usable only as long as the message bytes are. Callers step through the frames by
 * frameByteSize and build a ScopeFrame from the bytes; its constructor takes the header apart and
 * sets valid. checkSameShot then compares a later frame with the first one of a shot.
 */
#include "ScopeFrame.hpp"

#include "LittleEndian.hpp"
#include "VQLogger.hpp"

#include <cstring>
#include <sstream>

namespace norvex {
namespace vqAPI_AsyncSocket {

namespace {

constexpr std::uint16_t kScopeValueType = 35;
// Below this the format word is the frame type, the current form; from it on
// it is the frame size of the older form.
constexpr std::uint16_t kOlderFormSize = 6;

float getF32(const std::uint8_t* in) noexcept {
  const std::uint32_t bits = le::getU32(in);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// A dword has 32 bits, so 3 of them hold 8 samples of 12 bits, 6 of 16 or 4 of 24. The 64-bit
// product cannot overflow, and a remainder too short for a sample is dropped.
std::uint32_t samplesInFrame(ScopeFrameType_enum type, std::uint32_t dwords) noexcept {
  const std::uint64_t d = dwords;
  switch (type) {
    case SCOPE_FRAME_12BIT:
    case SCOPE_FRAME_12BIT_OFFSET: return static_cast<std::uint32_t>(d * 8 / 3);
    case SCOPE_FRAME_16BIT: return static_cast<std::uint32_t>(d * 2);
    case SCOPE_FRAME_24BIT: return static_cast<std::uint32_t>(d * 4 / 3);
    default: return 0;
  }
}

bool knownType(ScopeFrameType_enum type) noexcept {
  return type == SCOPE_FRAME_12BIT || type == SCOPE_FRAME_16BIT || type == SCOPE_FRAME_24BIT ||
         type == SCOPE_FRAME_12BIT_OFFSET;
}

}  // namespace

// 12-bit samples come in pairs of three bytes, so an odd count rounds up to a whole pair: 3
// samples need 6 bytes.
std::size_t scopeSampleBytes(ScopeFrameType_enum type, std::uint64_t samples) noexcept {
  switch (type) {
    case SCOPE_FRAME_12BIT:
    case SCOPE_FRAME_12BIT_OFFSET: return static_cast<std::size_t>((samples + 1) / 2 * 3);
    case SCOPE_FRAME_16BIT: return static_cast<std::size_t>(samples * 2);
    case SCOPE_FRAME_24BIT: return static_cast<std::size_t>(samples * 3);
    default: return 0;
  }
}

// Lengths are checked before the bytes they cover are read. On false, out may be partly filled and
// must not be used.
bool ScopePacket::parse(const std::uint8_t* body, std::size_t length, ScopePacket& out) {
  if (body == nullptr || length < 8 || le::getU16(body) != kScopeValueType) return false;
  out.frameCount = le::getU32(body + 2);
  const std::size_t pathLength = le::getU16(body + 6);
  if (out.frameCount == 0 || length < 10 + pathLength) return false;
  out.path.assign(reinterpret_cast<const char*>(body + 8), pathLength);
  const std::uint16_t format = le::getU16(body + 8 + pathLength);

  std::size_t first = 0;
  if (format < kOlderFormSize) {
    if (length < 20 + pathLength) return false;
    out.frameType = static_cast<ScopeFrameType_enum>(format);
    out.clockBase = le::getF64(body + 10 + pathLength);
    out.frameByteSize = le::getU16(body + 18 + pathLength);
    first = 20 + pathLength;
  } else {
    // The older form names no type, so the type is derived from the frame size, and the clock is
    // fixed per type. A size that fits neither rule still parses, as SCOPE_FRAME_NONE, and
    // checkScopeSeq turns it away.
    out.frameByteSize = format;
    first = 10 + pathLength;
    if (format >= kScopeFrameHeader && (format - kScopeFrameHeader) % 64 == 0) {
      out.frameType = SCOPE_FRAME_12BIT;
      out.clockBase = 1.8e9;
    } else if (format % 4 == 0) {
      out.frameType = SCOPE_FRAME_16BIT;
      out.clockBase = 60e6;
    } else {
      out.frameType = SCOPE_FRAME_NONE;
      out.clockBase = 0.0;
    }
  }
  // The product needs 64 bits; the subtraction cannot wrap because both forms have checked length
  // against first.
  const std::uint64_t frames = std::uint64_t{out.frameCount} * out.frameByteSize;
  if (frames > length - first) return false;
  out.firstFrame = body + first;
  out.lastFrame = out.firstFrame + std::uint64_t{out.frameCount - 1} * out.frameByteSize;
  return true;
}

// Reads the header without a length check, so the caller must make sure that the frame is at least
// scopeHeaderSize(type) bytes long, as checkScopeSeq does.
ScopeFrame::ScopeFrame(const std::uint8_t* frame, ScopeFrameType_enum type, std::size_t frameDataBytes) {
  const std::uint32_t word0 = le::getU32(frame);
  const std::uint32_t word1 = le::getU32(frame + 4);
  const std::uint32_t word2 = le::getU32(frame + 8);
  // The top byte of these three words holds another field: a word0 of 0x03000010 is sequence 16
  // with rate 3.
  sequence = word0 & 0xFFFFFF;
  rate = word0 >> 24;
  totalFrames = word1 & 0xFFFFFF;
  frameNumber = word2 & 0xFFFFFF;
  control = (word1 >> 24) | ((word2 >> 24) << 8);
  channelCount = (control & 3) == 3 ? 2 : 1;
  segment = le::getU16(frame + 12);
  missedTriggers = le::getU16(frame + 14);
  length = le::getU32(frame + 20);
  gain0 = getF32(frame + 24);
  gain1 = getF32(frame + 28);
  preTrigger = le::getI32(frame + 32);
  dataSizeInDWords = le::getU32(frame + 36);
  triggerTS = le::getU32(frame + 16) | (std::uint64_t{le::getU32(frame + 40)} << 32);
  lastTS = le::getU64(frame + 44);
  dataSizeInSamples = samplesInFrame(type, dataSizeInDWords);
  data = frame + scopeHeaderSize(type);
  if (type == SCOPE_FRAME_12BIT_OFFSET) {
    offset0 = le::getF64(frame + 52);
    offset1 = le::getF64(frame + 60);
  }
  // A frame must carry the samples its header announces.
  valid = knownType(type) && dataSizeInSamples > 0 && scopeSampleBytes(type, dataSizeInSamples) <= frameDataBytes;
}

std::string ScopeFrame::dump() const {
  std::ostringstream out;
  out << "[sequence=" << sequence << ", totalFrames=" << totalFrames << ", frameNumber=" << frameNumber
      << ", control=" << control << ", channelCount=" << channelCount << ", segment=" << segment
      << ", missedTriggers=" << missedTriggers << ", rate=" << rate << ", length=" << length
      << ", preTrigger=" << preTrigger << ", dataSizeInDWords=" << dataSizeInDWords << ", triggerTS=" << triggerTS
      << ", lastTS=" << lastTS << ", gain0=" << gain0 << ", gain1=" << gain1
      << ", dataSizeInSamples=" << dataSizeInSamples << "]";
  return out.str();
}

bool ScopeFrame::checkSameShot(ScopeFrame other) const {
  if (!other.valid) {
    VQLOG(warning) << "Invalid frame will be ignored.";
    return false;
  }
  if (other.sequence != sequence) {
    VQLOG(warning) << "Detected scope frame from another scope shot (current " << sequence << ", got " << other.sequence
                   << "). Frame will be ignored.";
    return false;
  }
  if (other.totalFrames != totalFrames) {
    VQLOG(warning) << "Detected scope frame with not matching total frames count. Frame will be ignored.";
    return false;
  }
  // Frames of a longer shot must agree on the time of its last sample. With totalFrames 0 or 1 the
  // time may differ from frame to frame, so it is not compared.
  if (totalFrames >= 2 && other.lastTS != lastTS) {
    VQLOG(warning) << "Detected scope frame within the shot with not matching timestamp. Frame will be ignored.";
    return false;
  }
  return true;
}

}  // namespace vqAPI_AsyncSocket
}  // namespace norvex
