#pragma once
// Builders of the device record payloads that the node types decode, byte for
// byte as a device sends them (little-endian, unaligned fields), and a holder
// that pairs a payload with its decoded-record header. For node tests and for
// fake transports that stream these kinds.

#include "LittleEndian.hpp"
#include "Seq_t.hpp"

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace norvex {
namespace test {

using Bytes = std::vector<std::uint8_t>;

// A decoded device record over bytes it owns. Moving keeps data_i valid.
struct DeviceRecord {
  Bytes bytes;
  Seq_t seq;

  DeviceRecord(Bytes data, std::uint32_t address, std::uint64_t timeStamp) : bytes(std::move(data)) {
    seq.data_i = bytes.data();
    seq.length_i = bytes.size();
    seq.address_i = address;
    seq.timeStamp_i = timeStamp;
  }
  DeviceRecord(DeviceRecord&&) = default;
  DeviceRecord& operator=(DeviceRecord&&) = default;
  DeviceRecord(const DeviceRecord&) = delete;
  DeviceRecord& operator=(const DeviceRecord&) = delete;
};

inline void putF32(Bytes& out, float v) {
  std::uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  le::putU32(out, bits);
}

// --- Demodulator stream ------------------------------------------------------

// A 64-bit fixed-point word: value in bits 63-10 (given as the whole word's
// signed value, low bits ignored), flags in bits 9-0.
inline std::uint64_t fixedPointWord(std::int64_t value, std::uint16_t lowBits) {
  return (static_cast<std::uint64_t>(value) & ~std::uint64_t{0x3FF}) | (lowBits & 0x3FFu);
}

struct DemodBlock {
  std::int64_t x = 0;           // fixed-point X (bits 9-0 are ignored)
  std::uint16_t harmonic = 1;   // bits 9-0 of the X word
  std::int64_t y = 0;           // fixed-point Y
  std::uint64_t frequency = 0;  // 48-bit oscillator frequency in device units
  std::uint16_t phase = 0;      // 16-bit phase
};

struct DemodHead {
  std::uint64_t timeStamp = 0;
  std::uint16_t mask = 0;  // bit i: a block of demodulator i follows
  std::uint32_t trigger = 0;
  std::uint32_t dio = 0;
  std::int16_t aux0 = 0;
  std::int16_t aux1 = 0;
};

// One block per set mask bit, in ascending demodulator order.
inline Bytes demodRecord(const DemodHead& head, const std::vector<DemodBlock>& blocks) {
  Bytes out;
  le::putU64(out, head.timeStamp);
  le::putU16(out, head.mask);
  le::putU16(out, 0);
  le::putU32(out, head.trigger);
  le::putU32(out, head.dio);
  le::putU16(out, static_cast<std::uint16_t>(head.aux0));
  le::putU16(out, static_cast<std::uint16_t>(head.aux1));
  for (const DemodBlock& b : blocks) {
    le::putU64(out, fixedPointWord(b.x, b.harmonic));
    le::putU64(out, fixedPointWord(b.y, 0));
    le::putU64(out, (b.frequency << 16) | b.phase);
  }
  return out;
}

// Demodulator or aux-input scale factors: one float per word.
inline Bytes floatRecord(const std::vector<float>& values) {
  Bytes out;
  for (float v : values) putF32(out, v);
  return out;
}

// Oscillator frequency words.
inline Bytes wordRecord(const std::vector<std::uint64_t>& words) {
  Bytes out;
  for (std::uint64_t w : words) le::putU64(out, w);
  return out;
}

// --- Boxcar ------------------------------------------------------------------

struct BoxcarEntry {
  std::uint64_t timeStamp;
  std::int64_t raw;  // the value in device units is raw >> 16
};

inline Bytes boxcarRecord(const std::vector<BoxcarEntry>& entries) {
  Bytes out;
  for (const BoxcarEntry& e : entries) {
    le::putU64(out, e.timeStamp);
    le::putI64(out, e.raw);
  }
  return out;
}

struct BoxcarScale {
  float scale;
  std::int64_t offset;
};

inline Bytes boxcarScalingRecord(const std::vector<BoxcarScale>& units) {
  Bytes out;
  for (const BoxcarScale& u : units) {
    putF32(out, u.scale);
    le::putI64(out, u.offset);
    le::putU32(out, 0);
  }
  return out;
}

// --- Aux input, DIO, arithmetic unit -------------------------------------------

struct AuxInEntry {
  std::uint64_t timeStamp;
  std::int16_t count0;
  std::int16_t count1;
};

inline Bytes auxInRecord(const std::vector<AuxInEntry>& entries) {
  Bytes out;
  for (const AuxInEntry& e : entries) {
    le::putU64(out, e.timeStamp);
    le::putU16(out, static_cast<std::uint16_t>(e.count0));
    le::putU16(out, static_cast<std::uint16_t>(e.count1));
  }
  return out;
}

struct DioEntry {
  std::uint64_t timeStamp;
  std::uint32_t bits;
};

inline Bytes dioRecord(const std::vector<DioEntry>& entries) {
  Bytes out;
  for (const DioEntry& e : entries) {
    le::putU64(out, e.timeStamp);
    le::putU32(out, e.bits);
  }
  return out;
}

// Values are whole fixed-point words (see fixedPointWord; bit 8 marks invalid).
inline Bytes auRecord(std::uint64_t firstTimeStamp, std::uint32_t increment, float scale,
                      const std::vector<std::uint64_t>& words) {
  Bytes out;
  le::putU32(out, static_cast<std::uint32_t>(words.size()));
  le::putU64(out, firstTimeStamp);
  le::putU32(out, increment);
  putF32(out, scale);
  for (std::uint64_t w : words) le::putU64(out, w);
  return out;
}

// --- PID streams -------------------------------------------------------------

struct PidEntry {
  std::uint64_t timeStamp;
  std::int64_t value;
  std::int64_t error;
};

inline Bytes pidStreamRecord(const std::vector<PidEntry>& entries) {
  Bytes out;
  for (const PidEntry& e : entries) {
    le::putU64(out, e.timeStamp);
    le::putI64(out, e.value);
    le::putI64(out, e.error);
  }
  return out;
}

struct PidScale {
  float value;
  float error;
  std::uint64_t centre;
};

inline Bytes pidScalingRecord(const std::vector<PidScale>& units) {
  Bytes out;
  for (const PidScale& u : units) {
    putF32(out, u.value);
    putF32(out, u.error);
    le::putU64(out, u.centre);
  }
  return out;
}

// --- Scope -------------------------------------------------------------------

// A frame of the 52-byte header formats followed by `samples` payload bytes
// (a running pattern).
inline Bytes scopeFrame(std::uint32_t sequence, std::uint32_t totalFrames, std::uint32_t frameNumber,
                        std::uint64_t timeStamp, std::size_t samples) {
  Bytes out;
  le::putU32(out, sequence & 0xFFFFFF);
  le::putU32(out, totalFrames & 0xFFFFFF);
  le::putU32(out, frameNumber & 0xFFFFFF);
  out.resize(44, 0);
  le::putU64(out, timeStamp);
  for (std::size_t i = 0; i < samples; ++i) out.push_back(static_cast<std::uint8_t>(i * 7 + frameNumber));
  return out;
}

// The whole header of a second-family scope frame. With offsets (frame type
// 5) it is 76 bytes long and carries the two channel offsets; else 52.
struct ScopeFrameHead {
  std::uint32_t sequence = 0;     // shot number, 24 bits
  std::uint8_t rate = 0;          // 2^rate clock ticks between samples
  std::uint32_t totalFrames = 0;  // frames of the shot, 24 bits (0: not split)
  std::uint32_t frameNumber = 0;  // 24 bits
  // Bits 0-1 channels on (1, 2 or 3 for both), 2-3 trigger enable, 4-7 and
  // 8-11 the channels' inputs, 12-15 the trigger input.
  std::uint16_t control = 0;
  std::uint16_t segment = 0;
  std::uint16_t missedTriggers = 0;
  std::uint64_t triggerTimeStamp = 0;
  std::uint32_t length = 0;  // samples per channel of the shot
  float gain0 = 0.0F;        // volts of a full-scale sample
  float gain1 = 0.0F;
  std::int32_t preTrigger = 0;  // samples of the shot before its trigger sample
  std::uint32_t dataWords = 0;  // 32-bit words of samples behind the header
  std::uint64_t timeStamp = 0;  // of the shot's last sample
  bool withOffsets = false;
  double offset0 = 0.0;
  double offset1 = 0.0;
};

inline Bytes scopeFrame(const ScopeFrameHead& h, const Bytes& samples) {
  Bytes out;
  le::putU32(out, (h.sequence & 0xFFFFFF) | (std::uint32_t{h.rate} << 24));
  le::putU32(out, (h.totalFrames & 0xFFFFFF) | (std::uint32_t(h.control & 0xFF) << 24));
  le::putU32(out, (h.frameNumber & 0xFFFFFF) | (std::uint32_t(h.control >> 8) << 24));
  le::putU16(out, h.segment);
  le::putU16(out, h.missedTriggers);
  le::putU32(out, static_cast<std::uint32_t>(h.triggerTimeStamp));
  le::putU32(out, h.length);
  putF32(out, h.gain0);
  putF32(out, h.gain1);
  le::putU32(out, static_cast<std::uint32_t>(h.preTrigger));
  le::putU32(out, h.dataWords);
  le::putU32(out, static_cast<std::uint32_t>(h.triggerTimeStamp >> 32));
  le::putU64(out, h.timeStamp);
  if (h.withOffsets) {
    le::putF64(out, h.offset0);
    le::putF64(out, h.offset1);
    out.resize(76, 0);
  }
  out.insert(out.end(), samples.begin(), samples.end());
  return out;
}

// Signed 12-bit samples (-2048 to 2047), two in three bytes; an odd count is
// filled up with a zero.
inline void packScope12(const std::int16_t* samples, std::size_t count, Bytes& out) {
  for (std::size_t i = 0; i < count; i += 2) {
    const auto first = static_cast<std::uint16_t>(samples[i] * 16);
    const auto second = static_cast<std::uint16_t>(i + 1 < count ? samples[i + 1] * 16 : 0);
    out.push_back(static_cast<std::uint8_t>(first >> 4));
    out.push_back(static_cast<std::uint8_t>(((first >> 12) & 0x0F) | (second & 0xF0)));
    out.push_back(static_cast<std::uint8_t>(second >> 8));
  }
}

// --- Periodic waveform analyser ----------------------------------------------

struct PwaFrame {
  std::uint8_t frameIndex = 0;
  std::uint8_t frameCount = 1;
  std::uint8_t sequence = 0;
  std::uint8_t type = 0;  // 0: two sums per bin
  std::uint8_t modeFlags = 0;
  std::uint8_t oscSelect = 0;
  std::uint8_t inputSelect = 0;
  std::uint32_t phaseOffset = 0;
  std::uint16_t harmonic = 1;
  std::uint64_t counterEnd = 0;
  std::uint64_t counterStart = 0;
  std::uint8_t counterCorrection = 0;
  std::uint8_t overflowBits = 0;
  std::uint16_t binCount = 0;
  std::uint16_t firstBin = 0;
  std::uint64_t frequencyWord = 0;
  std::uint64_t timeStamp = 0;
  float valueScale = 1.0F;
};

struct PwaEntry {
  std::uint32_t count;
  std::int64_t sum1;
  std::int64_t sum2;  // not written for one-sum frames
};

inline Bytes pwaFrame(const PwaFrame& f, const std::vector<PwaEntry>& bins) {
  Bytes out;
  out.push_back(f.frameIndex);
  out.push_back(f.frameCount);
  out.push_back(f.sequence);
  out.push_back(f.type);
  out.push_back(f.modeFlags);
  out.push_back(f.oscSelect);
  out.push_back(f.inputSelect);
  out.push_back(0);
  le::putU32(out, f.phaseOffset);
  le::putU16(out, f.harmonic);
  le::putU16(out, 0);
  le::putU64(out, f.counterEnd);
  le::putU64(out, f.counterStart);
  out.push_back(f.counterCorrection);
  out.push_back(f.overflowBits);
  le::putU16(out, f.binCount);
  le::putU16(out, f.firstBin);
  le::putU16(out, static_cast<std::uint16_t>(bins.size()));
  le::putU64(out, f.frequencyWord);
  le::putU64(out, f.timeStamp);
  putF32(out, f.valueScale);
  le::putU32(out, 0);
  for (const PwaEntry& b : bins) {
    le::putU32(out, b.count);
    le::putI64(out, b.sum1);
    if (f.type == 0) le::putI64(out, b.sum2);
  }
  return out;
}

// --- Device information ------------------------------------------------------

inline Bytes macRecord(std::uint64_t address) {
  Bytes out;
  le::putU64(out, address);
  return out;
}

inline Bytes ip4Record(std::uint32_t address) {
  Bytes out;
  le::putU32(out, address);
  return out;
}

// The label filled up with NUL bytes to a multiple of 24.
inline Bytes presetLabelRecord(const std::string& label) {
  Bytes out(label.begin(), label.end());
  out.resize((label.size() + 23) / 24 * 24, 0);
  if (out.empty()) out.resize(24, 0);
  return out;
}

// Length word and text, padded to whole 32-bit words.
inline Bytes fwLogRecord(const std::string& text) {
  Bytes out;
  le::putU32(out, static_cast<std::uint32_t>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
  out.resize((out.size() + 3) / 4 * 4, 0);
  return out;
}

inline Bytes boardVersionRecord(std::uint8_t major, std::uint8_t minor, std::uint8_t letter) {
  return Bytes{letter, minor, major, 0};
}

}  // namespace test
}  // namespace norvex
