// The fuzz property on a fixed set of random inputs, so that it is checked by
// every build, with or without libFuzzer.

#include "LogRecorder.hpp"
#include "SessionDecoderHarness.hpp"
#include "SessionMessage.hpp"

#include <gtest/gtest.h>

#include <random>

namespace norvex {
namespace test {
namespace {

// Input = cut selector followed by the stream, as checkDecoderOnInput reads it.
std::vector<std::uint8_t> withCuts(std::mt19937& random, const std::vector<std::uint8_t>& stream) {
  std::vector<std::uint8_t> input;
  const std::size_t cutCount = random() % 4;
  input.push_back(static_cast<std::uint8_t>(cutCount));
  for (std::size_t i = 0; i < 2 * cutCount; ++i) input.push_back(static_cast<std::uint8_t>(random()));
  input.insert(input.end(), stream.begin(), stream.end());
  return input;
}

std::vector<std::uint8_t> randomBytes(std::mt19937& random) {
  std::vector<std::uint8_t> bytes(random() % 300);
  for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random());
  return bytes;
}

// Mostly well-formed messages with a few damaged bytes: reaches the states
// that pure noise rarely gets past the header.
std::vector<std::uint8_t> damagedMessages(std::mt19937& random) {
  std::vector<std::uint8_t> stream;
  const int count = 1 + static_cast<int>(random() % 8);
  for (int i = 0; i < count; ++i) {
    TestMessage message;
    message.type = static_cast<std::uint16_t>(random() % 30);
    message.reference = static_cast<std::uint16_t>(random());
    message.bare = random() % 8 == 0;
    message.path.assign(random() % 3 == 0 ? 0 : random() % 20, 'a');
    if (!isPathBearing(message.type)) message.path.clear();
    message.data.resize(random() % 3 == 0 ? 0 : random() % 60, 0x42);
    appendMessage(stream, message);
  }
  const int damage = static_cast<int>(random() % 4);
  for (int i = 0; i < damage && !stream.empty(); ++i) {
    stream[random() % stream.size()] = static_cast<std::uint8_t>(random() % 32);
  }
  if (random() % 4 == 0 && !stream.empty()) stream.resize(random() % stream.size());
  return stream;
}

TEST(DecoderRandomInputTest, SplitAndWholeDecodeAgreeAndKeepTheContract) {
  LogRecorder silence;
  std::mt19937 random(20240611);
  for (int i = 0; i < 4000; ++i) {
    const std::vector<std::uint8_t> stream = i % 2 == 0 ? randomBytes(random) : damagedMessages(random);
    const std::vector<std::uint8_t> input = withCuts(random, stream);
    const std::string violation = checkDecoderOnInput(input.data(), input.size());
    silence.clear();
    ASSERT_EQ(violation, "") << "input " << i;
  }
}

}  // namespace
}  // namespace test
}  // namespace norvex
