// The MD5 digest against the RFC 1321 test suite and, around the padding
// boundaries and for split input, against digests from an independent tool.

#include "MD5.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace norvex {
namespace {

// Digest of the whole text in a single call, as hex text. The length comes from the string, so the
// terminating null is not hashed.
std::string hexOf(const std::string& text) { return MD5::toHex(MD5::digest(text.data(), text.size())); }

TEST(MD5Test, Rfc1321TestSuite) {
  struct Case {
    const char* input;
    const char* digest;
  };
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hexOf(c.input), c.digest) << '"' << c.input << '"';
  }
}

// MD5 appends one marker byte and an eight-byte length, then fills up to a multiple of 64. 55
// bytes just fit one block (55 + 1 + 8 = 64) while 56 need a second; 119 and 120 repeat that step
// one block later.
TEST(MD5Test, LengthsAroundThePaddingBoundaries) {
  struct Case {
    std::size_t length;  // of a run of 'x'
    const char* digest;
  };
  const Case cases[] = {
      {55, "04364420e25c512fd958a70738aa8f72"},  {56, "668a72d5ba17f08e62dabcafad6db14b"},
      {63, "7dc2ca208106a2f703567bdff99d8981"},  {64, "c1bb4f81d892b2d57947682aeb252456"},
      {65, "1bc932052302d074bdec39795fe00cf6"},  {119, "ab347a5f68c8a443cfcddc633f12c24f"},
      {120, "fb98667f98096de92620b64f46e1c5b5"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hexOf(std::string(c.length, 'x')), c.digest) << c.length << " bytes";
  }
}

TEST(MD5Test, SplitInputGivesTheSameDigestAndFinishStartsOver) {
  std::vector<std::uint8_t> data(100000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 3);
  const std::string expected = "59f08777fcd1aa2b8e0c8f892cfaae09";
  // The single call is checked first, so a failure further down points to the handling of pieces
  // rather than to the expected digest.
  EXPECT_EQ(MD5::toHex(MD5::digest(data.data(), data.size())), expected);

  MD5 md5;
  // The sizes meet the 64-byte block in different ways: 1 + 63 fills one exactly, 64 is a whole
  // one, 65 leaves one byte over, 0 must change nothing, and 127 completes that leftover to two
  // blocks. 1000 then leaves 40 bytes, so the 16384 start in the middle of a block.
  const std::size_t pieces[] = {1, 63, 64, 65, 0, 127, 1000, 16384};
  // The same object serves both rounds, so the second digest is right only if finish() put the
  // state back to its start.
  for (int round = 0; round < 2; ++round) {
    std::size_t offset = 0;
    for (std::size_t i = 0; offset < data.size(); ++i) {
      // The sizes are used in turn and the last piece is cut to what remains. The empty piece does
      // not move the offset, but i still advances, so the loop goes on.
      const std::size_t take = std::min(pieces[i % (sizeof pieces / sizeof pieces[0])], data.size() - offset);
      md5.update(data.data() + offset, take);
      offset += take;
    }
    EXPECT_EQ(MD5::toHex(md5.finish()), expected) << "round " << round;
  }
}

}  // namespace
}  // namespace norvex
