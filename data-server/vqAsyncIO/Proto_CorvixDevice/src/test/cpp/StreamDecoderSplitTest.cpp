// Where the buffers are cut must not matter: a device stream decodes to the
// same records and statistics in 1-byte buffers as in 8192-byte buffers.

#include "LogRecorder.hpp"
#include "StreamDecoderHarness.hpp"

#include <gtest/gtest.h>

#include <numeric>

namespace norvex {
namespace test {
namespace {

std::vector<std::uint8_t> bytesFrom(std::size_t n, std::uint8_t seed) {
  std::vector<std::uint8_t> v(n);
  std::iota(v.begin(), v.end(), seed);
  return v;
}

// Many packages of mixed shapes: several blocks, empty blocks, a read reply,
// a block larger than a read buffer, a skipped UDP package and junk between
// packages.
std::vector<std::uint8_t> mixedStream() {
  StreamBuilder s;
  std::uint64_t ts = 1000;
  for (std::uint16_t count = 0; count < 40; ++count, ts += 500) {
    switch (count % 5) {
      case 0: s.package(count, ts, {{0xC000, bytesFrom(64, std::uint8_t(count))}, {0x1004, bytesFrom(8, 3)}}); break;
      case 1: s.package(count, ts, {{0x2000, {}}, {0x2004, bytesFrom(4, 9)}, {0x2008, {}}}); break;
      case 2: s.package(count, ts, {{0x4001, bytesFrom(12, 1), 9, 0x1}}); break;
      case 3:
        s.raw({0x47, 0x47, 0x5A, 0x00, 0x11, 0x47});
        s.package(count, ts, {{0x0, bytesFrom(12000, 5)}});
        break;
      case 4:
        s.package(count, ts, {{0x8000, bytesFrom(40, 2)}}, 0x1);
        s.package(std::uint16_t(count + 100), ts, {{0x8000, bytesFrom(40, 2)}}, 0x3);
        break;
    }
  }
  return s.bytes();
}

TEST(StreamDecoderSplit, OneByteBuffersDecodeLike8192ByteBuffers) {
  LogRecorder quiet;
  const auto stream = mixedStream();
  const DecodeResult large = decodeInChunksOf(stream, 8192);
  const DecodeResult single = decodeInChunksOf(stream, 1);

  EXPECT_EQ(large.failure, "");
  // Per round of five counts: 2 + 3 + 1 + 1 TCP records and 1 UDP record.
  ASSERT_EQ(large.records.size(), 8u * 8);
  EXPECT_TRUE(large.records == single.records);
  // Everything but the 6 junk bytes per round is accounted, skipped payloads included.
  EXPECT_EQ(large.tcp.bytesReceived + large.udp.bytesReceived, stream.size() - 8 * 6);
  EXPECT_EQ(large.tcp.packetsReceived, 8u * 4);
  EXPECT_EQ(large.udp.packetsReceived, 8u * 2);
  // TCP counts skip the UDP package's count once per round after the first.
  EXPECT_EQ(large.tcp.packetsLost, 7u);
  for (const DecodeResult* r : {&single}) {
    EXPECT_EQ(r->failure, "");
    EXPECT_EQ(r->tcp.bytesReceived, large.tcp.bytesReceived);
    EXPECT_EQ(r->udp.bytesReceived, large.udp.bytesReceived);
    EXPECT_EQ(r->tcp.packetsReceived, large.tcp.packetsReceived);
    EXPECT_EQ(r->udp.packetsReceived, large.udp.packetsReceived);
    EXPECT_EQ(r->tcp.packetsLost, large.tcp.packetsLost);
    EXPECT_EQ(r->udp.packetsLost, large.udp.packetsLost);
  }
}

}  // namespace
}  // namespace test
}  // namespace norvex
