// The reads give the little-endian value of the bytes at any alignment, and
// what the writes put down reads back.

#include "LittleEndian.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace norvex {
namespace {

// The reference the library's reads are compared with. It uses shifts alone, so its result does
// not depend on the byte order or alignment rules of the machine.
template <class Unsigned>
Unsigned byteWise(const std::uint8_t* p) {
  Unsigned value = 0;
  // Starts at the highest byte: for the two bytes 07 88 the value goes 0x88, then 0x8807. The test
  // before the decrement lets index 0 take part and ends the loop without a wrapped index in use.
  for (std::size_t i = sizeof(Unsigned); i-- > 0;) value = static_cast<Unsigned>((value << 8) | p[i]);
  return value;
}

TEST(LittleEndian, ReadsTheLowestByteFirstAtEveryOffset) {
  std::array<std::uint8_t, 24> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t(0x81 + 37 * i);
  for (std::size_t at = 0; at + 8 <= bytes.size(); ++at) {
    SCOPED_TRACE(at);
    const std::uint8_t* p = bytes.data() + at;
    EXPECT_EQ(le::getU16(p), byteWise<std::uint16_t>(p));
    EXPECT_EQ(le::getU32(p), byteWise<std::uint32_t>(p));
    EXPECT_EQ(le::getU64(p), byteWise<std::uint64_t>(p));
  }
  // The last byte has its top bit set, so the signed read below must come out negative.
  const std::uint8_t wire[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x88};
  EXPECT_EQ(le::getU64(wire), 0x8807060504030201ull) << "the first byte is the lowest";
  EXPECT_EQ(le::getU16(wire + 6), 0x8807u);
  EXPECT_EQ(le::getI64(wire), static_cast<std::int64_t>(0x8807060504030201ull));
}

TEST(LittleEndian, WritesReadBack) {
  std::vector<std::uint8_t> out;
  le::putU16(out, 0xBEEF);
  le::putI32(out, -123456);
  le::putI64(out, -9876543210LL);
  le::putF64(out, -2.5e-300);
  ASSERT_EQ(out.size(), 2u + 4 + 8 + 8);
  // Looks at the stored byte itself, since a writer and a reader that both had the order reversed
  // would still agree with each other.
  EXPECT_EQ(out[0], 0xEF);
  EXPECT_EQ(le::getU16(out.data()), 0xBEEF);
  // The offsets 2, 6 and 14 are the running sums of the sizes 2, 4 and 8: the values lie back to
  // back without padding.
  EXPECT_EQ(le::getI32(out.data() + 2), -123456);
  EXPECT_EQ(le::getI64(out.data() + 6), -9876543210LL);
  EXPECT_EQ(le::getF64(out.data() + 14), -2.5e-300);
}

}  // namespace
}  // namespace norvex
