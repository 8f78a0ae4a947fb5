// The envelope: little-endian header layout and the path-bearing types.

#include "SessionMessage.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

namespace norvex {
namespace {

TEST(SessionMessageTest, HeaderIsLittleEndianWithZeroReserved) {
  std::uint8_t bytes[kSessionHeaderSize];
  // Filling with 0xEE first proves that writeHeader sets the reserved bytes itself; on a zeroed
  // array, leaving them out would go unnoticed.
  std::fill(std::begin(bytes), std::end(bytes), 0xEE);
  writeHeader(bytes, 0x1234, 0xA1B2C3D4, 0xBEEF);
  // Type sits at offset 0, length at 4 and reference at 8, low byte first, so 0xA1B2C3D4 becomes
  // D4 C3 B2 A1.
  const std::uint8_t expected[kSessionHeaderSize] = {0x34, 0x12, 0, 0, 0xD4, 0xC3, 0xB2, 0xA1, 0xEF, 0xBE, 0, 0};
  EXPECT_TRUE(std::equal(std::begin(bytes), std::end(bytes), std::begin(expected)));

  const SessionMessageHeader header = readHeader(bytes);
  EXPECT_EQ(header.type_i, 0x1234);
  EXPECT_EQ(header.length_i, 0xA1B2C3D4u);
  EXPECT_EQ(header.reference_i, 0xBEEF);
}

TEST(SessionMessageTest, ReadHeaderKeepsReceivedReservedFields) {
  // Nonzero reserved bytes are handed on as received, neither refused nor zeroed: 01 80 at offset
  // 2 reads as 0x8001.
  const std::uint8_t bytes[kSessionHeaderSize] = {2, 0, 0x01, 0x80, 14, 0, 0, 0, 5, 0, 0xFF, 0x7F};
  const SessionMessageHeader header = readHeader(bytes);
  EXPECT_EQ(header.type_i, 2);
  EXPECT_EQ(header.reserved1_i, 0x8001);
  EXPECT_EQ(header.length_i, 14u);
  EXPECT_EQ(header.reference_i, 5);
  EXPECT_EQ(header.reserved2_i, 0x7FFF);
}

TEST(SessionMessageTest, PathBearingTypes) {
  // The two lists together cover 0 to 27 once each; 1000 and 0xFFFF pin that higher types count as
  // path-bearing too.
  const std::uint16_t withPath[] = {0, 2, 4, 5, 7, 8, 9, 11, 13, 17, 18, 19, 20, 21, 26, 27, 1000, 0xFFFF};
  const std::uint16_t withoutPath[] = {1, 3, 6, 10, 12, 14, 15, 16, 22, 23, 24, 25};
  for (std::uint16_t type : withPath) EXPECT_TRUE(isPathBearing(type)) << type;
  for (std::uint16_t type : withoutPath) EXPECT_FALSE(isPathBearing(type)) << type;
}

}  // namespace
}  // namespace norvex
