#pragma once
// The scope node: buffers the device's scope frames whole, as raw bytes, and
// keeps shots whole (it starts at the first frame of a shot, and an
// unsubscribe in the middle of a shot takes effect at its end).
//
// Device scope frame (little-endian): bytes 0-3 bits 0-23 sequence (shot
// number); 4-7 bits 0-23 total frames of the shot (0: not split); 8-11 bits
// 0-23 frame number within the shot; 44-51 u64 time stamp of the frame. A
// record of 52 bytes or less has no valid header.

#include "NodeTemplate.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace norvex {

// Format of a device's scope frames, chosen by the device model.
enum ScopeFrameType_enum : std::uint32_t {
  SCOPE_FRAME_NONE = 0,
  SCOPE_FRAME_12BIT = 1,
  SCOPE_FRAME_16BIT = 2,
  SCOPE_FRAME_24BIT = 3,
  SCOPE_FRAME_12BIT_EXTENDED = 5,
};

constexpr std::size_t kScopeFrameHeaderBytes = 52;
constexpr std::size_t kScopeFrameMaxBytes = 9000;

struct ScopeDeviceAll {
  static constexpr const char* kTypeName = "ScopeDeviceAll";
  static constexpr std::size_t kSampleWords = 0;

  struct FrameHeader {
    bool valid_i = false;  // the record is longer than the header, so the fields were read from it
    std::uint32_t sequence_i = 0;
    std::uint32_t totalFrames_i = 0;
    std::uint32_t frameNumber_i = 0;
    std::uint64_t timeStamp_i = 0;

    // The header of a device record (all zero and not valid when too short).
    static FrameHeader read(const std::uint8_t* data, std::size_t length) noexcept;
    // The frame is the last of its shot: a frame count and the last number.
    bool endsShot() const noexcept { return totalFrames_i != 0 && frameNumber_i >= totalFrames_i - 1; }
  };

  ScopeDeviceAll() = default;
  // Copies header, type, clock base and length bytes (at most 9000).
  ScopeDeviceAll(const FrameHeader& header, ScopeFrameType_enum frameType, double clockBase, const unsigned char* data,
                 std::size_t length);

  std::uint16_t length_i = 0;
  FrameHeader header_i;
  ScopeFrameType_enum frameType_i = SCOPE_FRAME_NONE;
  double clockBase_i = 0.0;
  std::array<std::uint8_t, kScopeFrameMaxBytes> data_i{};
};

inline std::uint64_t sampleTime(const ScopeDeviceAll& frame) noexcept { return frame.header_i.timeStamp_i; }

template <>
void Node<ScopeDeviceAll>::set(double value, std::uint64_t timeStamp);
template <>
void Node<ScopeDeviceAll>::set(const std::string& value, std::uint64_t timeStamp);
template <>
void Node<ScopeDeviceAll>::updateTimeStamp(std::uint64_t timeStamp);
template <>
double Node<ScopeDeviceAll>::value() const;
template <>
void Node<ScopeDeviceAll>::serializeAll(std::vector<std::uint8_t>& bytes, const GlobalState& state) const;
template <>
void Node<ScopeDeviceAll>::serializeCurrent(std::vector<std::uint8_t>& bytes, const GlobalState& state) const;
template <>
std::shared_ptr<NodeBase> Node<ScopeDeviceAll>::moveValue();
template <>
std::size_t Node<ScopeDeviceAll>::append(const Seq_t& record, GlobalState& state, TimeStampGatingState& gates);
template <>
void Node<ScopeDeviceAll>::markUnsubscribed();
template <>
void Node<ScopeDeviceAll>::clearUnsubscribed();
template <>
ScopeDeviceAll* Node<ScopeDeviceAll>::stampedTarget(std::uint64_t timeStamp);

extern template class Node<ScopeDeviceAll>;

}  // namespace norvex
