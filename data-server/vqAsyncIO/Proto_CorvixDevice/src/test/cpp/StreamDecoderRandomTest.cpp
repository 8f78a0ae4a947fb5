// Deterministic random streams: valid packages with faults mixed in (flipped
// bytes, junk, cut packages, bad lengths). Every cut of a stream must decode
// alike; the sanitizers watch the record pointers.

#include "LogRecorder.hpp"
#include "StreamDecoderHarness.hpp"

#include <gtest/gtest.h>

#include <random>

namespace norvex {
namespace test {
namespace {

std::vector<std::uint8_t> randomStream(std::mt19937& rng) {
  auto pick = [&](std::uint32_t n) { return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(rng); };
  StreamBuilder s;
  std::uint64_t ts = 1;
  for (std::uint16_t count = 0; count < 30; ++count) {
    std::vector<StreamBuilder::Block> blocks;
    for (std::uint32_t b = pick(4); b > 0; --b) {
      std::vector<std::uint8_t> data(4 * pick(40));
      for (auto& byte : data) byte = std::uint8_t(pick(4) == 0 ? 0x47 : pick(256));
      blocks.push_back({0x1000 + 4 * pick(64), data, std::uint16_t(pick(3)), std::uint16_t(pick(8) == 0 ? 8 : 0)});
    }
    ts += pick(5) == 0 ? std::uint64_t(-std::int64_t(pick(1000))) : pick(1000);
    const long lengthOverride = pick(10) == 0 ? long(pick(0x20000)) : -1;
    s.package(std::uint16_t(count + pick(2)), ts, blocks, pick(6) == 0 ? 0x1 + 2 * pick(2) : 0, lengthOverride);
    if (pick(4) == 0) s.raw({0x47, 0x5A, std::uint8_t(pick(2)), 0x47});
  }
  std::vector<std::uint8_t> bytes = s.bytes();
  for (std::uint32_t flips = pick(6); flips > 0 && !bytes.empty(); --flips)
    bytes[pick(std::uint32_t(bytes.size()))] ^= std::uint8_t(1 + pick(255));
  return bytes;
}

TEST(StreamDecoderRandom, EveryCutOfAFaultyStreamDecodesAlike) {
  LogRecorder quiet;
  std::mt19937 rng(20240517);
  for (int round = 0; round < 150; ++round) {
    const std::vector<std::uint8_t> stream = randomStream(rng);
    const std::string violation = checkDecoderOnInput(stream.data(), stream.size());
    ASSERT_EQ(violation, "") << "round " << round;
  }
}

}  // namespace
}  // namespace test
}  // namespace norvex
