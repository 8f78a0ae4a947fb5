#pragma once
// Demodulator data types: the single-demodulator sample (its memory image is
// the client's 64-byte demodulator record), the whole demodulator record, the
// demodulator scale factors and the oscillator frequency.
//
// A demodulator stream record (little-endian): u64 time stamp, u16 present
// mask, 2 unused bytes, u32 trigger (low 10 bits kept), u32 DIO, i16 aux 0,
// i16 aux 1, then one 24-byte block per set mask bit in ascending order:
// X word (bits 63-10 X, bits 9-0 harmonic), Y word (bits 63-10 Y), oscillator
// word (bits 63-16 frequency, bits 15-0 phase).

#include "NodeTemplate.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace norvex {

// X and Y of a block: the word with bits 9-0 cleared, as a signed integer,
// times this factor and the demodulator's scale.
constexpr double kDemodFixedPointFactor = 3.14018491736755e-16;
constexpr std::size_t kDemodRecordHeaderBytes = 24;
constexpr std::size_t kDemodBlockBytes = 24;
constexpr std::size_t kDemodCount = 8;

struct SingleDemodDeviceQMB {
  static constexpr const char* kTypeName = "SingleDemodDeviceQMB";
  static constexpr std::size_t kSampleWords = 0;

  std::uint64_t timeStamp = 0;
  double x = 0.0;
  double y = 0.0;
  double frequency = 0.0;  // hertz
  double phase = 0.0;      // radians
  std::uint32_t dioBits = 0;
  std::uint32_t trigger = 0;
  double auxIn0 = 0.0;
  double auxIn1 = 0.0;
};

static_assert(sizeof(SingleDemodDeviceQMB) == 64, "the client's demodulator record has 64 bytes");
static_assert(offsetof(SingleDemodDeviceQMB, dioBits) == 40, "client record layout");
static_assert(offsetof(SingleDemodDeviceQMB, trigger) == 44, "client record layout");
static_assert(offsetof(SingleDemodDeviceQMB, auxIn1) == 56, "client record layout");

struct DemodNodeDeviceQMB {
  static constexpr const char* kTypeName = "DemodNodeDeviceQMB";
  static constexpr std::size_t kSampleWords = 0;

  std::uint64_t timeStamp = 0;
  std::uint16_t demodMask = 0;
  std::uint32_t dioBits = 0;
  std::uint32_t trigger = 0;
  double auxIn0 = 0.0;
  double auxIn1 = 0.0;
  double x[kDemodCount] = {};
  double y[kDemodCount] = {};
  double frequency[kDemodCount] = {};
  double phase[kDemodCount] = {};
};

struct scalingDemodDeviceQMB {
  static constexpr const char* kTypeName = "scalingDemodDeviceQMB";
  static constexpr std::size_t kSampleWords = 8;

  std::uint64_t timeStamp = 0;
  std::vector<float> values = std::vector<float>(kDemodCount, 0.0F);
};

struct FreqNodeDeviceQMB {
  static constexpr const char* kTypeName = "FreqNodeDeviceQMB";
  static constexpr std::size_t kSampleWords = 2;

  FreqNodeDeviceQMB() = default;
  FreqNodeDeviceQMB(std::uint64_t ts, double v) : timeStamp(ts), value(v) {}

  static double fromDouble(double v) noexcept { return v; }
  static double fromText(const std::string& text);  // boost::bad_lexical_cast
  static double toDouble(double v) noexcept { return v; }

  std::uint64_t timeStamp = 0;
  double value = 0.0;  // hertz
};

// Device frequency word of f hertz: rounded to the nearest word within 0 and
// the clock base; NaN raises VQIOInternalException.
std::uint64_t frequencyWord(double f, double clockBase, double frequencyScale);

// How a demodulator block's oscillator word turns into hertz and radians;
// fixed for a device model.
struct DemodScales {
  double timeBase;
  double phaseScale;
};
DemodScales demodScales(const GlobalState& state);

// Demodulator `channel` of a demodulator record, as the channel's sample node
// appends it; false, `sample` untouched, when the record does not carry the
// channel. A record too short for its head or the channel's block throws
// VQIOInternalException.
bool decodeDemodSample(const Seq_t& record, std::size_t channel, const GlobalState& state, const DemodScales& scales,
                       SingleDemodDeviceQMB& sample);

template <>
void Node<DemodNodeDeviceQMB>::set(double value, std::uint64_t timeStamp);
template <>
void Node<DemodNodeDeviceQMB>::set(const std::string& value, std::uint64_t timeStamp);
template <>
double Node<DemodNodeDeviceQMB>::value() const;
template <>
void Node<DemodNodeDeviceQMB>::serializeAll(std::vector<std::uint8_t>& bytes, const GlobalState& state) const;
template <>
void Node<DemodNodeDeviceQMB>::serializeCurrent(std::vector<std::uint8_t>& bytes, const GlobalState& state) const;
template <>
std::size_t Node<DemodNodeDeviceQMB>::append(const Seq_t& record, GlobalState& state, TimeStampGatingState& gates);

template <>
void Node<SingleDemodDeviceQMB>::set(double value, std::uint64_t timeStamp);
template <>
void Node<SingleDemodDeviceQMB>::set(const std::string& value, std::uint64_t timeStamp);
template <>
double Node<SingleDemodDeviceQMB>::value() const;
template <>
void Node<SingleDemodDeviceQMB>::serializeAll(std::vector<std::uint8_t>& bytes, const GlobalState& state) const;
template <>
void Node<SingleDemodDeviceQMB>::serializeCurrent(std::vector<std::uint8_t>& bytes, const GlobalState& state) const;
template <>
std::size_t Node<SingleDemodDeviceQMB>::append(const Seq_t& record, GlobalState& state, TimeStampGatingState& gates);
template <>
std::size_t Node<SingleDemodDeviceQMB>::append(const Seq_t& record, std::size_t channel, GlobalState& state,
                                               TimeStampGatingState& gates);

template <>
void Node<scalingDemodDeviceQMB>::set(double value, std::uint64_t timeStamp);
template <>
void Node<scalingDemodDeviceQMB>::set(const std::string& value, std::uint64_t timeStamp);
template <>
double Node<scalingDemodDeviceQMB>::value() const;
template <>
void Node<scalingDemodDeviceQMB>::serializeAll(std::vector<std::uint8_t>& bytes, const GlobalState& state) const;
template <>
void Node<scalingDemodDeviceQMB>::serializeCurrent(std::vector<std::uint8_t>& bytes, const GlobalState& state) const;
template <>
std::size_t Node<scalingDemodDeviceQMB>::append(const Seq_t& record, GlobalState& state, TimeStampGatingState& gates);

template <>
void Node<FreqNodeDeviceQMB>::serializeAll(std::vector<std::uint8_t>& bytes, const GlobalState& state) const;
template <>
void Node<FreqNodeDeviceQMB>::serializeCurrent(std::vector<std::uint8_t>& bytes, const GlobalState& state) const;
template <>
std::size_t Node<FreqNodeDeviceQMB>::append(const Seq_t& record, GlobalState& state, TimeStampGatingState& gates);

extern template class Node<DemodNodeDeviceQMB>;
extern template class Node<SingleDemodDeviceQMB>;
extern template class Node<scalingDemodDeviceQMB>;
extern template class Node<FreqNodeDeviceQMB>;

}  // namespace norvex
