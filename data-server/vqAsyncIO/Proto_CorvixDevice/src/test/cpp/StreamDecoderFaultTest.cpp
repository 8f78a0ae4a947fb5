// Faulty device streams: what the engine drops, what it keeps, and that it
// always finds the next good package, however the buffers are cut.

#include "LogRecorder.hpp"
#include "StreamDecoderHarness.hpp"
#include "VQException.hpp"

#include <gtest/gtest.h>

namespace norvex {
namespace test {
namespace {

using Bytes = std::vector<std::uint8_t>;
const Bytes kFour = {1, 2, 3, 4};

// A good package at address 0x7000 that every faulty stream ends with.
Bytes goodTail(std::uint16_t count = 50, std::uint64_t ts = 1000000) {
  return StreamBuilder().package(count, ts, {{0x7000, kFour}}).bytes();
}

std::vector<std::uint32_t> addresses(const DecodeResult& r) {
  std::vector<std::uint32_t> a;
  for (const auto& record : r.records) a.push_back(record.address);
  return a;
}

bool logged(const LogRecorder& logs, const std::string& part) {
  for (const auto& line : logs.lines()) {
    if (line.text.find(part) != std::string::npos) return true;
  }
  return false;
}

struct Case {
  const char* name;
  Bytes stream;
  std::vector<std::uint32_t> addresses;
  const char* failure;  // empty: none
  const char* log;      // part of a line that must be logged, empty: none
};

std::vector<Case> cases() {
  const Bytes tail = goodTail();
  auto with = [&](StreamBuilder b) {
    b.raw(tail);
    return b.bytes();
  };
  return {
      {"47 47 5A 00 00 synchronises",
       with(StreamBuilder().raw({0x11, 0x47}).package(1, 10, {{0x100, kFour}})),
       {0x100, 0x7000},
       "",
       ""},
      {"zero payload length",
       with(StreamBuilder().package(1, 10, {}, 0, 0)),
       {0x7000},
       "",
       "Illegal package length of 0 bytes"},
      {"payload length above 0x40000 bytes",
       with(StreamBuilder().package(1, 10, {}, 0, 0x10001)),
       {0x7000},
       "",
       "Illegal package length of 262148 bytes"},
      {"a false sync word inside a rejected header is searched again",
       // The bad header's bytes hold the start of the good package.
       [&] {
         Bytes b = {0x47, 0x5A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};  // sync, length 0
         b.insert(b.end(), tail.begin(), tail.end());
         return b;
       }(),
       {0x7000},
       "",
       "Illegal package length of 0 bytes"},
      {"zero-length block ahead of more blocks",
       with(StreamBuilder().package(1, 10, {{0x100, {}}, {0x104, kFour}, {0x108, {}}})),
       {0x100, 0x104, 0x108, 0x7000},
       "",
       ""},
      {"skipped UDP package whose payload looks like a package",
       with(StreamBuilder().package(1, 10, {{0x100, StreamBuilder().package(9, 20, {{0x666, kFour}}).bytes()}}, 0x3)),
       {0x7000},
       "",
       ""},
      {"time stamp back within the fragment limit",
       with(StreamBuilder().package(1, 5000, {{0x100, kFour}}).package(2, 4000, {{0x200, kFour}})),
       {0x100, 0x7000},
       "",
       "Found package timestamp within fragment assembly limit. This is likely due to fragment loss"},
      {"time stamp far back: a restarted device",
       StreamBuilder().package(1, 300000000000ULL, {{0x100, kFour}}).package(2, 1000, {{0x200, kFour}}).bytes(),
       {0x100, 0x200},
       "",
       ""},
      {"illegal address access",
       with(StreamBuilder().package(1, 10, {{0x1000, {0, 0, 0, 0, 5, 5, 5, 5}, 0, 0x8}})),
       {0x7000},
       "",
       "Detected access to illegal address space on FW. Block header: 8, 0x00001000."},
      {"block header outside the package",
       with(StreamBuilder().package(1, 10, {{0x100, {}}}, 0, 4).raw({9, 9, 9, 9})),
       {0x100, 0x7000},
       "",
       "Found block header outside package."},
      {"block data past the package end",
       with(StreamBuilder().package(1, 10, {{0x100, kFour}, {0x200, {1, 2, 3, 4, 5, 6, 7, 8}}}, 0, 7)),
       {0x100, 0x7000},
       "",
       "Package size 36 is larger than 28 specified in header."},
  };
}

TEST(StreamDecoderFaults, RecoverTheSameWayWhereverTheBuffersAreCut) {
  for (const Case& c : cases()) {
    for (std::size_t chunk : {std::size_t(1), std::size_t(5), std::size_t(8192)}) {
      LogRecorder logs;
      const DecodeResult r = decodeInChunksOf(c.stream, chunk);
      SCOPED_TRACE(std::string(c.name) + ", buffers of " + std::to_string(chunk));
      EXPECT_EQ(addresses(r), c.addresses);
      EXPECT_EQ(r.failure, c.failure);
      if (*c.log) {
        EXPECT_TRUE(logged(logs, c.log)) << c.log;
      }
    }
  }
}

// The largest payload the host takes is accepted whether its header arrives
// whole or in pieces.
TEST(StreamDecoderFaults, PayloadOfExactly0x40000BytesIsAccepted) {
  const Bytes stream = StreamBuilder().package(1, 10, {{0x100, Bytes(0x40000 - 12, 0xAB)}}).bytes();
  for (std::size_t chunk : {std::size_t(1), std::size_t(8192), stream.size()}) {
    const DecodeResult r = decodeInChunksOf(stream, chunk);
    ASSERT_EQ(r.records.size(), 1u) << chunk;
    EXPECT_EQ(r.records[0].data.size(), 0x40000u - 12);
  }
}

// A zero-length block whose header ends a buffer used to end the package;
// the next block, in the next buffer, must still be decoded.
TEST(StreamDecoderFaults, EmptyBlockAtBufferEndKeepsTheRestOfThePackage) {
  const Bytes stream = StreamBuilder().package(3, 10, {{0x100, {}}, {0x104, kFour}}).bytes();
  const std::size_t cut = 4 + 16 + 12;  // right after the empty block's header
  const DecodeResult r = decodeStream(stream, [&](std::size_t i) { return i == 0 ? cut : 8192; });
  EXPECT_EQ(addresses(r), (std::vector<std::uint32_t>{0x100, 0x104}));
  EXPECT_EQ(r.tcp.bytesReceived, stream.size());
}

// The payload of a skipped package that continues in the next buffer is
// skipped too, not searched for packages.
TEST(StreamDecoderFaults, SkippedPayloadSpanningBuffersIsNotDecoded) {
  const Bytes inner = StreamBuilder().package(7, 20, {{0x666, kFour}}).bytes();
  Bytes stream = StreamBuilder().package(1, 10, {{0x100, inner}}, 0x3).bytes();
  const std::size_t cut = 4 + 16 + 12 + 2;  // the inner package starts in the second buffer
  const DecodeResult r = decodeStream(stream, [&](std::size_t i) { return i == 0 ? cut : 8192; });
  EXPECT_TRUE(r.records.empty());
  EXPECT_EQ(r.udp.packetsReceived, 1u);
  EXPECT_EQ(r.udp.bytesReceived, stream.size());
}

// The package whose block overruns its end is counted as lost; the packages
// around it are decoded and their counters pass as they are.
TEST(StreamDecoderCounters, PackageWithOverrunningBlockCountsAsLost) {
  const Bytes stream = StreamBuilder()
                           .package(1, 10, {{0x100, kFour}})
                           .package(2, 20, {{0x200, {1, 2, 3, 4, 5, 6, 7, 8}}}, 0, 4)
                           .package(3, 30, {{0x300, kFour}})
                           .bytes();
  for (std::size_t chunk : {std::size_t(1), std::size_t(8192)}) {
    const DecodeResult r = decodeInChunksOf(stream, chunk);
    EXPECT_EQ(addresses(r), (std::vector<std::uint32_t>{0x100, 0x300})) << chunk;
    EXPECT_EQ(r.failure, "") << chunk;
    EXPECT_EQ(r.tcp.packetsReceived, 3u) << chunk;
    EXPECT_EQ(r.tcp.packetsLost, 1u) << chunk;
  }
}

TEST(StreamDecoderCounters, GapsCountAsLossRepeatsAreLoggedWrapsPass) {
  struct CounterCase {
    std::uint16_t first, second;
    std::uint64_t lost;
    bool repeatLogged;
  };
  const CounterCase counterCases[] = {{5, 9, 3, false}, {5, 5, 0, true}, {0xFFFF, 0, 0, false}, {10, 9, 0, false}};
  for (const auto& c : counterCases) {
    LogRecorder logs;
    const Bytes stream =
        StreamBuilder().package(c.first, 10, {{0x100, kFour}}).package(c.second, 20, {{0x100, kFour}}).bytes();
    const DecodeResult r = decodeInChunksOf(stream, 8192);
    EXPECT_EQ(r.records.size(), 2u);
    EXPECT_EQ(r.tcp.packetsLost, c.lost) << c.first << " -> " << c.second;
    EXPECT_EQ(logged(logs, "Illegal package counter (delta = 0): 5, packageLossCounter=0"), c.repeatLogged);
  }
}

// A TCP package stamped later than the UDP stream's position waits until the
// transport runs the engine again.
TEST(StreamDecoderCrossStream, PackageAheadOfTheOtherStreamWaits) {
  const Bytes stream = StreamBuilder().package(1, 200, {{0x100, kFour}}, 0, -1, /*orthogonal*/ 3).bytes();
  struct Buffer {
    Bytes bytes;
    std::size_t size, pos = 0;
    std::uint8_t* data() { return bytes.data(); }
    std::size_t blockSize() const { return size; }
    std::size_t position() const { return pos; }
    void setPosition(std::size_t p) { pos = p; }
    void rewind() { size = pos = 0; }
  } buffer{stream, stream.size()};
  StateEngineRD_QMB engine;
  engine.setOtherStream(100, 7);
  std::vector<Seq_t> out;
  engine.process(buffer, out, 0);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(buffer.position(), 20u);  // stopped after the package header
  engine.process(buffer, out, 0);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(buffer.blockSize(), 0u);
}

TEST(StreamDecoderStatistics, OnlyTheTwoStreamsExist) {
  StateEngineRD_QMB engine;
  try {
    engine.getStatistics(static_cast<IOProtoType_enum>(3));
    FAIL() << "no exception";
  } catch (const VQIOException& e) {
    EXPECT_STREQ(e.what(), "Illegal protocol for statistics.");
  }
}

}  // namespace
}  // namespace test
}  // namespace norvex
