#pragma once
// The scope frame stream as the data server sends it: a data message of value
// type 35 carries one or more frames of a scope shot behind a small packet
// header, each frame with a fixed header and packed samples.

#include <cstddef>
#include <cstdint>
#include <string>

namespace norvex {
namespace vqAPI_AsyncSocket {

// How a frame packs its samples.
enum ScopeFrameType_enum : std::uint32_t {
  SCOPE_FRAME_NONE = 0,
  SCOPE_FRAME_12BIT = 1,         // two 12-bit samples per 3 bytes
  SCOPE_FRAME_16BIT = 2,         // little-endian 16-bit samples
  SCOPE_FRAME_24BIT = 3,         // one 24-bit sample per 3 bytes
  SCOPE_FRAME_12BIT_OFFSET = 5,  // as type 1, header with channel offsets
};

constexpr std::size_t kScopeFrameHeader = 52;
constexpr std::size_t kScopeFrameHeaderOffset = 76;

inline std::size_t scopeHeaderSize(ScopeFrameType_enum type) noexcept {
  return type == SCOPE_FRAME_12BIT_OFFSET ? kScopeFrameHeaderOffset : kScopeFrameHeader;
}

// A parsed scope packet. Frame pointers point into the message body.
struct ScopePacket {
  std::uint32_t frameCount = 0;
  std::uint16_t frameByteSize = 0;
  ScopeFrameType_enum frameType = SCOPE_FRAME_NONE;
  double clockBase = 0.0;
  std::string path;
  const std::uint8_t* firstFrame = nullptr;
  const std::uint8_t* lastFrame = nullptr;

  // False when the body breaks the packet format: not value type 35, no
  // frame, or shorter than its path or its frames.
  static bool parse(const std::uint8_t* body, std::size_t length, ScopePacket& out);
};

// A decoded frame header.
struct ScopeFrame {
  ScopeFrame() = default;
  // frameDataBytes: bytes of sample data the frame carries behind its header.
  // A frame whose header announces more samples than that is invalid.
  ScopeFrame(const std::uint8_t* frame, ScopeFrameType_enum type, std::size_t frameDataBytes);

  std::string dump() const;
  bool checkSameShot(ScopeFrame other) const;

  bool valid = false;
  std::uint32_t sequence = 0;
  std::uint32_t rate = 0;
  std::uint32_t totalFrames = 0;
  std::uint32_t frameNumber = 0;
  std::uint32_t control = 0;
  std::uint32_t channelCount = 1;
  std::uint16_t segment = 0;
  std::uint16_t missedTriggers = 0;
  std::uint32_t length = 0;
  std::int32_t preTrigger = 0;
  std::uint32_t dataSizeInDWords = 0;
  std::uint64_t triggerTS = 0;
  std::uint64_t lastTS = 0;
  float gain0 = 0.0f;
  float gain1 = 0.0f;
  std::uint32_t dataSizeInSamples = 0;
  const std::uint8_t* data = nullptr;
  double offset0 = 0.0;
  double offset1 = 0.0;
};

// Bytes of sample data that dataSizeInSamples samples of the type occupy.
std::size_t scopeSampleBytes(ScopeFrameType_enum type, std::uint64_t samples) noexcept;

}  // namespace vqAPI_AsyncSocket
}  // namespace norvex
