#pragma once
// The periodic waveform analyser node: reassembles the frames of one wave
// (in any order), completes the wave and buffers finished waves. Its current
// value is the wave under assembly.
//
// Device frame: a 64-byte header (see PwaFrameHeader::read for the byte
// positions) followed by frameBins entries, 20 bytes each for type 0 (u32
// count, i64 first sum, i64 second sum), else 12 bytes (u32 count, i64 sum).

#include "NodeTemplate.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace norvex {

constexpr std::size_t kPwaFrameHeaderBytes = 64;

struct PwaFrameHeader {
  std::uint8_t frameIndex = 0;         // byte 0: position of the frame in its wave
  std::uint8_t frameCount = 0;         // byte 1
  std::uint8_t sequence = 0;           // byte 2: wave number
  std::uint8_t type = 0;               // byte 3: 0 two sums per bin, else one
  std::uint8_t modeFlags = 0;          // byte 4: bit 2 is the mode bit
  std::uint8_t oscSelect = 0;          // byte 5
  std::uint8_t inputSelect = 0;        // byte 6
  std::uint32_t phaseOffset = 0;       // byte 8: units of 2 pi / 2^25
  std::uint16_t harmonic = 0;          // byte 12
  std::uint64_t counterEnd = 0;        // byte 16
  std::uint64_t counterStart = 0;      // byte 24; the sample count once the wave is complete
  std::uint8_t counterCorrection = 0;  // byte 32
  std::uint8_t overflowBits = 0;       // byte 33: bit 0 accumulator overflow, bit 1 counter at limit
  std::uint16_t binCount = 0;          // byte 34
  std::uint16_t firstBin = 0;          // byte 36
  std::uint16_t frameBins = 0;         // byte 38
  std::uint64_t frequencyWord = 0;     // byte 40
  std::uint64_t timeStamp = 0;         // byte 48
  float valueScale = 0.0F;             // byte 56

  // The header at the start of a frame of at least 64 bytes.
  static PwaFrameHeader read(const std::uint8_t* frame) noexcept;
  bool modeBit() const noexcept { return (modeFlags & 0x04) != 0; }
};

struct PwaBin {
  double binPhase = 0.0;
  double x = 0.0;
  double y = 0.0;
  std::uint32_t countBin = 0;
};

struct PwaDeviceQMB {
  static constexpr const char* kTypeName = "PwaDeviceQMB";
  static constexpr std::size_t kSampleWords = 0;
  static constexpr std::uint8_t kMissingFrames = 0x80;  // overflow bit 7

  std::uint64_t timeStamp = 0;
  PwaFrameHeader header;
  std::vector<PwaBin> bins;
  double frequency = 0.0;
  std::uint8_t overflow = 0;
  std::uint8_t commensurable = 0;
  std::uint32_t framesReceived = 0;
};

template <>
void Node<PwaDeviceQMB>::set(double value, std::uint64_t timeStamp);
template <>
void Node<PwaDeviceQMB>::set(const std::string& value, std::uint64_t timeStamp);
template <>
double Node<PwaDeviceQMB>::value() const;
template <>
void Node<PwaDeviceQMB>::serializeAll(std::vector<std::uint8_t>& bytes, const GlobalState& state) const;
template <>
void Node<PwaDeviceQMB>::serializeCurrent(std::vector<std::uint8_t>& bytes, const GlobalState& state) const;
template <>
std::shared_ptr<NodeBase> Node<PwaDeviceQMB>::moveValue();
template <>
std::size_t Node<PwaDeviceQMB>::append(const Seq_t& record, GlobalState& state, TimeStampGatingState& gates);

extern template class Node<PwaDeviceQMB>;

}  // namespace norvex
