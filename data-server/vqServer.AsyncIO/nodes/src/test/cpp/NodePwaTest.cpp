// The periodic waveform analyser node: frames reassembled in any order, waves
// completed and published, missing frames, the gate, and the client wave.

#include "NodeKindsSupport.hpp"

#include "VQException.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace norvex {
namespace {

using nodetest::Bytes;
using nodetest::DeviceState;
using test::PwaEntry;
using test::PwaFrame;

constexpr double kPi = 3.141592653589793;

// Frame `index` of a wave of three frames of two bins each (six bins); bin
// i of the wave has count 2 and sums 2 * (i + 1) and -2 * (i + 1).
Bytes threeFrameWave(std::uint8_t sequence, std::uint8_t index, std::uint64_t stamp = 1000) {
  PwaFrame f;
  f.frameIndex = index;
  f.frameCount = 3;
  f.sequence = sequence;
  // This is the bin count of the whole wave, not of the frame. firstBin places the two bins
  // carried here, so the frame with index 2 fills bins 4 and 5.
  f.binCount = 6;
  f.firstBin = static_cast<std::uint16_t>(2 * index);
  f.timeStamp = stamp;
  f.modeFlags = 0x04;
  // The wave's sample count is end minus start minus correction: 1000 - 100 - 2 = 898, the number
  // the later tests expect.
  f.counterEnd = 1000;
  f.counterStart = 100;
  f.counterCorrection = 2;
  std::vector<PwaEntry> bins;
  for (int b = 0; b < 2; ++b) {
    // Counted from one, so that no bin has a zero sum: index 1 with b = 0 gives 3 and the entry
    // {2, 6, -6}, whose means are 3 and -3.
    const std::int64_t bin = 2 * index + b + 1;
    bins.push_back({2, 2 * bin, -2 * bin});
  }
  return test::pwaFrame(f, bins);
}

TEST(NodePwa, WavesAreReassembledAndPublished) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::uint8_t, std::uint8_t>> frames;  // {sequence, index}
    std::size_t published;
    std::uint8_t overflow;              // of the first published wave
    std::vector<std::uint32_t> counts;  // bin counts of the first published wave
    std::size_t missingWarnings;
  };
  // A gap shows when a frame 0 arrives while a wave is unfinished: that wave is published with
  // 0x80 in overflow, zero counts in the bins that never came, and one warning. In the last case
  // wave 1 is complete, and the single warning belongs to wave 2, which its own late frame 0
  // closes.
  const Case cases[] = {
      {"in order", {{1, 0}, {1, 1}, {1, 2}}, 1, 0, {2, 2, 2, 2, 2, 2}, 0},
      {"out of order 0, 2, 1", {{1, 0}, {1, 2}, {1, 1}}, 1, 0, {2, 2, 2, 2, 2, 2}, 0},
      {"frame 2 missing", {{1, 0}, {1, 1}, {2, 0}}, 1, 0x80, {2, 2, 2, 2, 0, 0}, 1},
      {"frame 1 before frame 0", {{1, 1}, {1, 0}}, 1, 0x80, {0, 0, 2, 2, 0, 0}, 1},
      {"frame 0 arriving last starts the wave again",
       {{1, 0}, {1, 1}, {1, 2}, {2, 2}, {2, 1}, {2, 0}},
       2,
       0,
       {2, 2, 2, 2, 2, 2},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceState device;
    test::LogRecorder logs;
    Node<PwaDeviceQMB> node("/DEV1/INPUTPWAS/0/WAVE", 1, 76);
    for (const auto& frame : c.frames) {
      const Bytes bytes = threeFrameWave(frame.first, frame.second);
      EXPECT_EQ(device.append(node, bytes), bytes.size());
    }
    // ASSERT rather than EXPECT, because the next line indexes the first sample and must not run
    // when nothing was published.
    ASSERT_EQ(node.samples().size(), c.published);
    const PwaDeviceQMB& wave = node.samples()[0];
    EXPECT_EQ(wave.overflow, c.overflow);
    std::vector<std::uint32_t> counts;
    for (const PwaBin& bin : wave.bins) counts.push_back(bin.countBin);
    EXPECT_EQ(counts, c.counts);
    // The published record has its frame counter back at zero, also when the wave was closed with
    // frames missing.
    EXPECT_EQ(wave.framesReceived, 0u);
    EXPECT_EQ(logs.startingWith(logging::warning, "Missing frames in PWA wave.").size(), c.missingWarnings);
    EXPECT_FALSE(node.hasValue());  // the current value is the wave under assembly
  }
}

TEST(NodePwa, CompletionOfAWave) {
  DeviceState device;
  Node<PwaDeviceQMB> node("/DEV1/INPUTPWAS/0/WAVE", 1, 76);
  for (std::uint8_t index : {0, 1, 2}) device.append(node, threeFrameWave(1, index));
  ASSERT_EQ(node.samples().size(), 1u);
  const PwaDeviceQMB& wave = node.samples()[0];
  EXPECT_EQ(wave.header.counterStart, 898u);  // the sample count
  ASSERT_EQ(wave.bins.size(), 6u);
  // Sum 6 over count 2. The sums are replaced by their means once the wave is complete.
  EXPECT_EQ(wave.bins[2].x, 3.0);  // mean of the sum
  EXPECT_EQ(wave.bins[2].y, -3.0);
  // Bin 3 of six lies three steps of 2 pi / 6 from the start, which is pi.
  EXPECT_DOUBLE_EQ(wave.bins[3].binPhase, kPi);  // mode bit: 2 pi / bins

  struct Case {
    const char* name;
    std::uint8_t modeFlags;
    std::uint16_t harmonic;
    std::uint32_t phaseOffset;
    std::vector<std::uint32_t> counts;
    std::vector<double> phases;
    // Harmonic 2 doubles the frequency when the mode bit is set. In the phase offset case the bit
    // is clear, and the factor stays 1 for the same harmonic.
    double frequencyFactor;  // of the oscillator frequency
    // The expected numbers fit the smallest non-zero count over the largest, scaled to 255 and
    // truncated: 5 / 10 * 255 = 127.5 gives 127, and {4, 0, 4, 4} gives 255. It is 0 with the mode
    // bit clear and when no bin has a count.
    std::uint8_t commensurable;
  };
  // With the mode bit, four bins span a full turn in steps of pi / 2, even for harmonic 2. Without
  // it, harmonic 2 goes with a step of pi / 4, and the offset puts the first bin at pi / 2.
  const Case cases[] = {
      {"mode bit", 0x04, 2, 0, {10, 10, 5, 10}, {0, kPi / 2, kPi, 3 * kPi / 2}, 2.0, 127},
      {"phase offset", 0x00, 2, 1u << 23, {1, 1, 1, 1}, {kPi / 2, 3 * kPi / 4, kPi, 5 * kPi / 4}, 1.0, 0},
      {"a zero count", 0x04, 1, 0, {4, 0, 4, 4}, {0, kPi / 2, kPi, 3 * kPi / 2}, 1.0, 255},
      {"all zero", 0x04, 1, 0, {0, 0, 0, 0}, {0, kPi / 2, kPi, 3 * kPi / 2}, 1.0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Node<PwaDeviceQMB> one("/DEV1/INPUTPWAS/0/WAVE", 1, 76);
    // The frame index, frame count and first bin keep their defaults, with which this single frame
    // is a complete wave and is published by the one append.
    PwaFrame f;
    f.binCount = 4;
    f.modeFlags = c.modeFlags;
    f.harmonic = c.harmonic;
    f.phaseOffset = c.phaseOffset;
    f.frequencyWord = 156375;
    f.overflowBits = 0x3;
    f.type = 1;  // one sum per bin
    std::vector<PwaEntry> bins;
    for (std::uint32_t count : c.counts) bins.push_back({count, 8, 0});
    device.append(one, test::pwaFrame(f, bins));
    ASSERT_EQ(one.samples().size(), 1u);
    const PwaDeviceQMB& w = one.samples()[0];
    for (std::size_t i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(w.bins[i].binPhase, c.phases[i]) << i;
    EXPECT_DOUBLE_EQ(w.frequency, c.frequencyFactor * 1.000000082740371);
    EXPECT_EQ(w.commensurable, c.commensurable);
    // The device's own overflow bits pass through. 0x80 is not added, because no frame is missing.
    EXPECT_EQ(w.overflow, 0x3);
    EXPECT_EQ(w.bins[0].y, 0.0);
  }
}

TEST(NodePwa, BadFramesAndTheGate) {
  struct Case {
    const char* name;
    Bytes bytes;
    const char* error;
  };
  // Three entries from bin 4 on would reach bin 6, but a wave of six bins ends at bin 5.
  PwaFrame wide;
  wide.binCount = 6;
  wide.firstBin = 4;
  PwaFrame oneSum;
  oneSum.binCount = 3;
  oneSum.type = 1;
  Bytes tooLong = test::pwaFrame(oneSum, {{1, 1, 0}, {1, 1, 0}, {1, 1, 0}});
  // After the 64-byte header this leaves a payload of 60 bytes, which is not the size of three
  // one-sum bins.
  tooLong.resize(64 + 60, 0);
  const Case cases[] = {
      {"shorter than the header", Bytes(63, 0), "PWA data frame is shorter than the header."},
      {"bins beyond the wave", test::pwaFrame(wide, {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}), "PWA data out of bound."},
      {"payload of the wrong size", tooLong, "PWA data length mismatch."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceState device;
    Node<PwaDeviceQMB> node("/DEV1/INPUTPWAS/0/WAVE", 1, 76);
    // Caught by hand instead of with EXPECT_THROW, so that the message can be compared as well as
    // the type.
    try {
      device.append(node, c.bytes);
      ADD_FAILURE() << "the frame was taken";
    } catch (const VQIOInternalException& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
    // A refused frame publishes nothing and is not counted as received.
    EXPECT_TRUE(node.isEmpty());
    EXPECT_EQ(node.current().framesReceived, 0u);
  }

  // After a published wave, a stray continuation frame finds no bins.
  DeviceState device;
  Node<PwaDeviceQMB> node("/DEV1/INPUTPWAS/0/WAVE", 1, 76);
  for (std::uint8_t index : {0, 1, 2}) device.append(node, threeFrameWave(0, index));
  // The sequence number is that of the wave just published, so the frame does not open a new wave,
  // as {1, 1} does on a new node in the first test.
  EXPECT_THROW(device.append(node, threeFrameWave(0, 1)), VQIOInternalException);

  // The gate discards the wave under assembly.
  device.gates.armAll(500);
  // The gate holds up to and including its stamp: 400 and 500 are dropped, while 501 passes and
  // disarms it.
  device.append(node, threeFrameWave(5, 0, 400));
  device.append(node, threeFrameWave(5, 1, 500));
  EXPECT_TRUE(node.current().bins.empty());
  device.append(node, threeFrameWave(6, 0, 501));
  // The first frame sizes the whole wave, so six bins exist although only two have arrived.
  EXPECT_EQ(node.current().bins.size(), 6u);
  EXPECT_FALSE(device.gates.gates_i[GATE_PWA].armed_i);
  EXPECT_TRUE(std::isnan(node.value()));
}

struct ClientWave {
  std::uint64_t timeStamp, sampleCount;
  std::uint32_t inputSelect, oscSelect, harmonic, bins;
  double frequency;
  std::uint8_t type, mode, overflow, commensurable;
  std::vector<PwaBin> binRecords;
};

// Each read moves the reader on, so the statements follow the order of the bytes and must not be
// rearranged. After the head come 48 fixed bytes, then 32 bytes per bin.
ClientWave readWave(const std::vector<std::uint8_t>& body) {
  nodetest::BodyReader in(body);
  const nodetest::BodyHead head = nodetest::readHead(in);
  EXPECT_EQ(head.valueType, 8);
  EXPECT_EQ(head.count, 1u);
  ClientWave w{};
  w.timeStamp = in.u64();
  w.sampleCount = in.u64();
  w.inputSelect = in.u32();
  w.oscSelect = in.u32();
  w.harmonic = in.u32();
  w.bins = in.u32();
  w.frequency = in.f64();
  w.type = static_cast<std::uint8_t>(in.unsignedOf(1));
  w.mode = static_cast<std::uint8_t>(in.unsignedOf(1));
  w.overflow = static_cast<std::uint8_t>(in.unsignedOf(1));
  w.commensurable = static_cast<std::uint8_t>(in.unsignedOf(1));
  // A zero word after the four single bytes brings the fixed part to 48 bytes, a multiple of
  // eight.
  EXPECT_EQ(in.u32(), 0u);
  for (std::uint32_t i = 0; i < w.bins; ++i) {
    PwaBin bin;
    bin.binPhase = in.f64();
    bin.x = in.f64();
    bin.y = in.f64();
    bin.countBin = in.u32();
    EXPECT_EQ(in.u32(), 0u);
    w.binRecords.push_back(bin);
  }
  EXPECT_EQ(in.remaining(), 0u);
  return w;
}

TEST(NodePwa, ClientWavesOnePerBodyEvenWhenLarge) {
  DeviceState device;
  Node<PwaDeviceQMB> node("/DEV1/INPUTPWAS/0/WAVE", 1, 76);
  for (std::uint8_t sequence : {1, 2}) {
    for (std::uint8_t index : {0, 1, 2}) device.append(node, threeFrameWave(sequence, index, 1000 + sequence));
  }
  ASSERT_EQ(node.samples().size(), 2u);
  // A wave larger than the body limit goes alone and does not hold back the
  // next one.
  const nodetest::Visit first = nodetest::visitNode(node, 64);
  const ClientWave wave = readWave(first.body);
  EXPECT_EQ(first.lastTimestamp, 1001u);
  EXPECT_EQ(wave.timeStamp, 1001u);
  EXPECT_EQ(wave.sampleCount, 898u);
  EXPECT_EQ(wave.harmonic, 1u);
  EXPECT_EQ(wave.bins, 6u);
  // The client gets 1 here, not the raw flags value 0x04 that the frames carried.
  EXPECT_EQ(wave.mode, 1);
  ASSERT_EQ(wave.binRecords.size(), 6u);
  EXPECT_EQ(wave.binRecords[5].x, 6.0);
  EXPECT_EQ(wave.binRecords[5].countBin, 2u);
  EXPECT_EQ(readWave(nodetest::visitNode(node, 64).body).timeStamp, 1002u);
  EXPECT_TRUE(node.allSent());
  EXPECT_TRUE(nodetest::visitNode(node).body.empty());

  // A get sends the wave under assembly.
  device.append(node, threeFrameWave(3, 0, 1003));
  // The third argument makes this a get. All six bins are sent, although only the first frame of
  // the wave has arrived.
  const ClientWave assembling = readWave(nodetest::visitNode(node, 65536, true).body);
  EXPECT_EQ(assembling.timeStamp, 1003u);
  EXPECT_EQ(assembling.bins, 6u);
}

}  // namespace
}  // namespace norvex
