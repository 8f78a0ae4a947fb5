// Wire layout of the host's packages and of the header fields.

#include "HostPackageQMB.hpp"
#include "VQException.hpp"

#include <gtest/gtest.h>

namespace norvex {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(HostPackage, OneBlockPackagesOfWritesAndReads) {
  struct Case {
    const char* name;
    std::uint32_t address, readWords;
    Bytes data;
    std::uint16_t count, id;
    Bytes expected;
  };
  // The package length covers block header and data: the write has 12 + 8 = 20 bytes, or 5 words,
  // while the read has only its header, or 3 words. The read's block length is the 4 words
  // requested, and its address 0x2000 becomes 0x2003.
  const Case cases[] = {
      {"write of 8 bytes",
       0x1000,
       0,
       {1, 2, 3, 4, 5, 6, 7, 8},
       2,
       7,
       {0x47, 0x5A, 0, 0, 5, 0, 0, 0, 0,    0,    0, 0, 0, 0, 0, 0, 2, 0, 0, 0,  // sync, header: 5 words, count 2
        7,    0,    0, 0, 2, 0, 0, 0, 0x02, 0x10, 0, 0,                          // block: id 7, flags 0, 2 words
        1,    2,    3, 4, 5, 6, 7, 8}},
      {"read of 4 words", 0x2000, 4, {}, 0x1FFFF & 0xFFFF, 0, {0x47, 0x5A, 0, 0, 3, 0,    0,    0,    0, 0, 0,
                                                               0,    0,    0, 0, 0, 0xFF, 0xFF, 0,    0, 0, 0,
                                                               0,    0,    4, 0, 0, 0,    0x03, 0x20, 0, 0}},
  };
  for (const Case& c : cases) {
    Bytes out;
    qmb::appendHostPackage(out, c.count, c.id, c.address, c.readWords, c.data.data(), c.data.size());
    EXPECT_EQ(out, c.expected) << c.name;
  }
}

TEST(HostPackage, WriteOfPartialWordIsRefused) {
  Bytes out;
  const Bytes three = {1, 2, 3};
  EXPECT_THROW(qmb::appendHostPackage(out, 0, 0, 0x1000, 0, three.data(), three.size()), VQIOException);
  // The size must be checked before anything is appended, or the caller's buffer would keep half a
  // package.
  EXPECT_TRUE(out.empty());
}

TEST(HostPackage, DiscoveryQueryBytes) {
  // 4 + 16 + 12 bytes make 32, and 0x32 is the 50 words requested. The address field is 1, without
  // the host bit that forHost would add.
  const Bytes expected = {0x47, 0x5A, 0, 0, 3, 0, 0, 0, 0,    0, 0, 0, 0, 0, 0, 0,
                          0,    0,    0, 0, 0, 0, 0, 0, 0x32, 0, 0, 0, 1, 0, 0, 0};
  EXPECT_EQ(qmb::discoveryQuery(), expected);
}

TEST(PackageHeader, FlagsVersionAndLengthFromTheFirstWord) {
  // The first word is 0x13000010: 0x10 words are 64 bytes, the flags are 3 and the version is 1.
  const PackageHeaderQMB h = PackageHeaderQMB::decode(
      Bytes{0x10, 0, 0, 0x13, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}.data());
  EXPECT_EQ(h.getLength(), 64u);
  EXPECT_EQ(h.flags(), 3u);
  EXPECT_EQ(h.version(), 1u);
  EXPECT_TRUE(h.skipsPayload());
  EXPECT_EQ(h.streamIndex(), 1u);
  // One byte too few here and one too many below, so both directions of the exact size check are
  // covered.
  EXPECT_THROW(PackageHeaderQMB(Bytes(15)), VQInternalException);
  EXPECT_THROW(BlockHeaderQMB(Bytes(13)), VQInternalException);
}

}  // namespace
}  // namespace norvex
