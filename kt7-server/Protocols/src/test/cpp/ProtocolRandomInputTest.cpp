// The fuzz property on fixed random inputs, so every build checks it.

#include "ProtocolFuzzHarness.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace norvex {
namespace test {
namespace {

// Puts the stream behind the cut table the harness expects. The count is 0 to 3, so the harness's
// own n % 4 gives it back unchanged, and two random bytes follow for each cut.
std::vector<std::uint8_t> withCuts(std::mt19937& random, const std::string& stream) {
  std::vector<std::uint8_t> input;
  const std::size_t count = random() % 4;
  input.push_back(static_cast<std::uint8_t>(count));
  for (std::size_t i = 0; i < 2 * count; ++i) input.push_back(static_cast<std::uint8_t>(random()));
  input.insert(input.end(), stream.begin(), stream.end());
  return input;
}

// Pieces of the language with some noise between them.
std::string asciiText(std::mt19937& random) {
  // Words, separators and line ends are separate pieces, so the text mixes complete commands,
  // broken ones and lines left open at the end.
  static const char* const pieces[] = {"ls",  " ",      "/vq", "/config", "/open", " ?",    " 12",  "k",
                                       "(",   ")",      "+",   "-",       "/",     "1.5e3", "0x1F", "\"x\"",
                                       "cd ", "..",     "tr",  "subs ",   "*",     "#c",    "\n",   "\r\n",
                                       ";",   "proto ", "foo", "exit",    "help",  "_",     "G",    "\t"};
  std::string text;
  const int count = 1 + static_cast<int>(random() % 30);
  for (int i = 0; i < count; ++i) {
    if (random() % 10 == 0) {
      // About one piece in ten is an arbitrary byte, zero and line ends included.
      text += static_cast<char>(random());
    } else {
      text += pieces[random() % (sizeof pieces / sizeof pieces[0])];
    }
  }
  return text;
}

// Builds one to six messages, each a 12-byte header, a path with its 16-bit length, and up to 11
// further bytes.
std::string binaryStream(std::mt19937& random) {
  std::string stream;
  const int count = 1 + static_cast<int>(random() % 6);
  static const char* const paths[] = {"/vq/config/open", "/vq/*", "vq", "", "/vq/clockbase"};
  for (int i = 0; i < count; ++i) {
    static const std::uint16_t types[] = {2, 4, 5, 7, 8, 9, 11, 13, 17, 19, 26, 22, 0};
    const std::uint16_t type = types[random() % (sizeof types / sizeof types[0])];
    std::string body;
    // The 5 is the number of entries in paths and has to change with them.
    const std::string path = paths[random() % 5];
    // The low byte of the length, with the high byte 0 after it, so the paths must stay shorter
    // than 128 bytes to fit a plain char.
    body += static_cast<char>(path.size());
    body += '\0';
    body += path;
    const std::size_t extra = random() % 12;
    // Values 0 to 3 keep the fields read from these bytes small.
    for (std::size_t k = 0; k < extra; ++k) body += static_cast<char>(random() % 4);
    // The total counts the header as well: path "vq" with 3 extra bytes gives 12 + 2 + 2 + 3 = 19.
    std::uint32_t total = static_cast<std::uint32_t>(12 + body.size());
    // About one message in eight states a length from 0 to 39 whatever its real size, so the
    // reader may lose its place in the stream; the result must still not depend on the cuts.
    if (random() % 8 == 0) total = static_cast<std::uint32_t>(random() % 40);
    // Type in bytes 0 and 1, total in 2 to 5, both low byte first, then the message's index at 6
    // and zeros.
    const char header[12] = {static_cast<char>(type),
                             0,
                             static_cast<char>(total),
                             static_cast<char>(total >> 8),
                             static_cast<char>(total >> 16),
                             static_cast<char>(total >> 24),
                             static_cast<char>(i),
                             0,
                             0,
                             0,
                             0,
                             0};
    stream.append(header, 12);
    stream += body;
  }
  return stream;
}

TEST(ProtocolRandomInputTest, AsciiGivesTheSameWhereverItIsCut) {
  // A fixed seed gives the same 400 inputs on every run, so a failure can be repeated.
  std::mt19937 random(4242);
  for (int i = 0; i < 400; ++i) {
    const std::vector<std::uint8_t> input = withCuts(random, asciiText(random));
    const std::string violation = checkAsciiOnInput(input.data(), input.size());
    std::string shown;
    for (const std::uint8_t byte : input) {
      char text[8];
      // Printable bytes are shown as they are and others as hex, a line feed as \x0A, so the
      // message gives the failing input with its cut table in front.
      std::snprintf(text, sizeof text, byte >= 32 && byte < 127 ? "%c" : "\\x%02X", byte);
      shown += text;
    }
    ASSERT_EQ(violation, "") << shown;
  }
}

TEST(ProtocolRandomInputTest, BinaryGivesTheSameWhereverItIsCut) {
  std::mt19937 random(2424);
  for (int i = 0; i < 400; ++i) {
    // The stream is drawn before the cuts, since the argument is complete before withCuts starts.
    const std::vector<std::uint8_t> input = withCuts(random, binaryStream(random));
    ASSERT_EQ(checkBinaryOnInput(input.data(), input.size()), "");
  }
}

}  // namespace
}  // namespace test
}  // namespace norvex
