// The one-load reads give what the byte-wise reads give, at any alignment.

#include "LittleEndianLoad.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace norvex {
namespace {

TEST(LittleEndianLoad, ReadsAsTheByteWiseReadsAtEveryOffset) {
  std::array<std::uint8_t, 24> bytes{};
  // The step of 37 is odd, so the 24 bytes (0x81, 0xA6, 0xCB, ...) all differ and a swapped or
  // shifted byte shows in the value.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t(0x81 + 37 * i);
  // Offsets run from 0 to 16, so each remainder modulo 8 occurs and the widest read still ends
  // inside the array.
  for (std::size_t at = 0; at + 8 <= bytes.size(); ++at) {
    SCOPED_TRACE(at);
    const std::uint8_t* p = bytes.data() + at;
    EXPECT_EQ(le::load<std::uint16_t>(p), le::getU16(p));
    EXPECT_EQ(le::load<std::uint32_t>(p), le::getU32(p));
    EXPECT_EQ(le::load<std::uint64_t>(p), le::getU64(p));
  }
  const std::uint8_t wire[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
  EXPECT_EQ(le::load<std::uint64_t>(wire), 0x0807060504030201ull) << "the first byte is the lowest";
  EXPECT_EQ(le::load<std::uint16_t>(wire + 6), 0x0807u);
}

}  // namespace
}  // namespace norvex
