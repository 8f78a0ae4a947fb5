#pragma once
// Builds scope frames and packets as the data server streams them, with the
// samples packed per frame type.

#include "LittleEndian.hpp"
#include "ScopeFrame.hpp"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace norvex {
namespace test {

using vqAPI_AsyncSocket::ScopeFrameType_enum;

struct FrameSpec {
  std::uint32_t sequence = 1;
  std::uint32_t rate = 0;
  std::uint32_t totalFrames = 1;
  std::uint32_t frameNumber = 0;
  std::uint32_t control = 0x0011;  // channel 1, its input 1
  std::uint16_t segment = 0;
  std::uint64_t triggerTS = 0;
  std::uint32_t length = 0;
  float gain0 = 1.0f;
  float gain1 = 1.0f;
  std::int32_t preTrigger = 0;
  std::uint64_t lastTS = 0;
  double offset0 = 0.0;
  double offset1 = 0.0;
  // Raw values: 12 bits for types 1 and 5, 16 bits for type 2, 24 bits for type 3.
  std::vector<std::int32_t> samples;
};

inline void putF32(std::vector<std::uint8_t>& out, float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  le::putU32(out, bits);
}

// Sample data of a frame and its size in 32-bit words (sample counts: a
// multiple of 8 for types 1 and 5, of 2 for type 2, of 4 for type 3).
inline std::vector<std::uint8_t> packSamples(ScopeFrameType_enum type, const std::vector<std::int32_t>& samples) {
  std::vector<std::uint8_t> data;
  switch (type) {
    case vqAPI_AsyncSocket::SCOPE_FRAME_12BIT:
    case vqAPI_AsyncSocket::SCOPE_FRAME_12BIT_OFFSET:
      for (std::size_t i = 0; i + 1 < samples.size(); i += 2) {
        const auto v0 = static_cast<std::uint32_t>(samples[i]) & 0xFFF;
        const auto v1 = static_cast<std::uint32_t>(samples[i + 1]) & 0xFFF;
        data.push_back(static_cast<std::uint8_t>(v0 & 0xFF));
        data.push_back(static_cast<std::uint8_t>(((v0 >> 8) & 0xF) | ((v1 & 0xF) << 4)));
        data.push_back(static_cast<std::uint8_t>(v1 >> 4));
      }
      break;
    case vqAPI_AsyncSocket::SCOPE_FRAME_16BIT:
      for (std::int32_t v : samples) le::putU16(data, static_cast<std::uint16_t>(v));
      break;
    case vqAPI_AsyncSocket::SCOPE_FRAME_24BIT:
      for (std::int32_t v : samples) {
        const auto u = static_cast<std::uint32_t>(v);
        data.push_back(static_cast<std::uint8_t>(u));
        data.push_back(static_cast<std::uint8_t>(u >> 8));
        data.push_back(static_cast<std::uint8_t>(u >> 16));
      }
      break;
    default: break;
  }
  return data;
}

// What the client makes of a raw value.
inline std::int32_t decodedSample(ScopeFrameType_enum type, std::int32_t raw) {
  switch (type) {
    case vqAPI_AsyncSocket::SCOPE_FRAME_16BIT: return static_cast<std::int16_t>(raw);
    case vqAPI_AsyncSocket::SCOPE_FRAME_24BIT:
      return static_cast<std::int32_t>((static_cast<std::uint32_t>(raw) & 0xFFFFFF) << 8);
    default:
      return static_cast<std::int16_t>(static_cast<std::uint16_t>((static_cast<std::uint32_t>(raw) & 0xFFF) << 4));
  }
}

inline std::vector<std::uint8_t> buildFrame(ScopeFrameType_enum type, const FrameSpec& spec, std::size_t frameBytes) {
  const std::vector<std::uint8_t> data = packSamples(type, spec.samples);
  std::vector<std::uint8_t> frame;
  le::putU32(frame, (spec.sequence & 0xFFFFFF) | (spec.rate << 24));
  le::putU32(frame, (spec.totalFrames & 0xFFFFFF) | ((spec.control & 0xFF) << 24));
  le::putU32(frame, (spec.frameNumber & 0xFFFFFF) | (((spec.control >> 8) & 0xFF) << 24));
  le::putU16(frame, spec.segment);
  le::putU16(frame, 0);
  le::putU32(frame, static_cast<std::uint32_t>(spec.triggerTS));
  le::putU32(frame, spec.length);
  putF32(frame, spec.gain0);
  putF32(frame, spec.gain1);
  le::putI32(frame, spec.preTrigger);
  le::putU32(frame, static_cast<std::uint32_t>(data.size() / 4));
  le::putU32(frame, static_cast<std::uint32_t>(spec.triggerTS >> 32));
  le::putU64(frame, spec.lastTS);
  if (type == vqAPI_AsyncSocket::SCOPE_FRAME_12BIT_OFFSET) {
    le::putF64(frame, spec.offset0);
    le::putF64(frame, spec.offset1);
    le::putU64(frame, 0);
  }
  frame.insert(frame.end(), data.begin(), data.end());
  frame.resize(frameBytes, 0);
  return frame;
}

// A data body of value type 35 in the current form.
inline std::vector<std::uint8_t> scopePacket(const std::string& path, ScopeFrameType_enum type, double clockBase,
                                             std::uint16_t frameBytes, const std::vector<FrameSpec>& frames) {
  std::vector<std::uint8_t> body;
  le::putU16(body, 35);
  le::putU32(body, static_cast<std::uint32_t>(frames.size()));
  le::putU16(body, static_cast<std::uint16_t>(path.size()));
  body.insert(body.end(), path.begin(), path.end());
  le::putU16(body, static_cast<std::uint16_t>(type));
  le::putF64(body, clockBase);
  le::putU16(body, frameBytes);
  for (const FrameSpec& spec : frames) {
    const auto frame = buildFrame(type, spec, frameBytes);
    body.insert(body.end(), frame.begin(), frame.end());
  }
  return body;
}

// The same in the older form, where the format word is the frame size.
inline std::vector<std::uint8_t> olderScopePacket(const std::string& path, ScopeFrameType_enum type,
                                                  std::uint16_t frameBytes, const std::vector<FrameSpec>& frames) {
  std::vector<std::uint8_t> body;
  le::putU16(body, 35);
  le::putU32(body, static_cast<std::uint32_t>(frames.size()));
  le::putU16(body, static_cast<std::uint16_t>(path.size()));
  body.insert(body.end(), path.begin(), path.end());
  le::putU16(body, frameBytes);
  for (const FrameSpec& spec : frames) {
    const auto frame = buildFrame(type, spec, frameBytes);
    body.insert(body.end(), frame.begin(), frame.end());
  }
  return body;
}

}  // namespace test
}  // namespace norvex
