// The .bit image parser: field order, part names, lengths and types.

#include "Bitstream.hpp"
#include "VQException.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvex {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes field(char key, const Bytes& content) {
  Bytes out{std::uint8_t(key)};
  if (key == 'e') {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(content.size() >> shift));
  } else {
    out.push_back(std::uint8_t(content.size() >> 8));
    out.push_back(std::uint8_t(content.size()));
  }
  out.insert(out.end(), content.begin(), content.end());
  return out;
}
Bytes text(const std::string& s) {
  Bytes out(s.begin(), s.end());
  out.push_back(0);
  return out;
}
Bytes join(const std::vector<Bytes>& parts) {
  Bytes out = {0x00, 0x09, 0x0F, 0xF0, 0x0F, 0xF0, 0x0F, 0xF0, 0x0F, 0xF0, 0x00, 0x00, 0x01};
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const Bytes kData = {0x01, 0x0F, 0xA5};

TEST(BitstreamTest, ParsesImagesAndRefusesBadOnes) {
  const Bytes a = field('a', text("top"));
  const Bytes b = field('b', text("3sd3400fg676"));
  const Bytes c = field('c', text("2026/01/01"));
  const Bytes d = field('d', text("12:00:00"));
  const Bytes e = field('e', kData);
  Bytes truncated = join({a, b, c, d, e});
  truncated.pop_back();
  struct Case {
    const char* what;
    Bytes image;
    std::uint32_t type;
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {"all fields in order", join({a, b, c, d, e}), 2, ""},
      {"fields in reverse order", join({e, d, c, b, a}), 2, ""},
      {"an empty design field", join({field('a', {}), b, e}), 2, ""},
      {"two part fields: the last counts", join({field('b', text("3sd3400")), field('b', text("3sd1800")), e}), 1, ""},
      {"a part of 16 bytes ending in zero", join({field('b', text("3sd3400abcdefgh")), e}), 2, ""},
      {"a part of 17 bytes", join({field('b', text("3sd3400abcdefghi")), e}), 2,
       "Illegal bitstream. Illegal part string detected. (too long)"},
      {"a smaller FPGA for the larger type", join({field('b', text("3sd1800")), e}), 2,
       "Illegal bitstream. FPGA type is invalid."},
      {"an early terminating zero", join({field('c', {'x', 0, 'y', 0}), b, e}), 2,
       "Illegal bitstream. Wrong position of terminating character."},
      {"no data", join({a, b, c, d}), 2, "Illegal bitstream. Partstring or image not found."},
      {"no part", join({a, e}), 2, "Illegal bitstream. Partstring or image not found."},
      {"an empty part", join({field('b', {}), e}), 2, "Illegal bitstream. FPGA type is invalid."},
      {"truncated data", truncated, 2, "Illegal bitstream. Illegal length value due to a bad file format."},
  };
  for (const Case& c : cases) {
    Bitstream bitstream;
    bitstream.fpgaType_i = c.type;
    try {
      bitstream.configure(c.image.data(), std::uint32_t(c.image.size()));
      EXPECT_EQ(c.error, "") << c.what;
      EXPECT_TRUE(bitstream.valid_i) << c.what;
      EXPECT_EQ(bitstream.data_i, (Bytes{0x80, 0xF0, 0xA5})) << c.what;
    } catch (const VQBitstreamException& error) {
      EXPECT_EQ(error.what(), c.error) << c.what;
      EXPECT_FALSE(bitstream.valid_i) << c.what;
    }
  }
}

TEST(BitstreamTest, FilesThatCannotBeReadFail) {
  Bitstream bitstream;
  bitstream.fpgaType_i = 2;
  EXPECT_THROW(bitstream.configureFromFile("/nonexistent/image.bit"), VQIOFileException);
  EXPECT_FALSE(bitstream.valid_i);
}

}  // namespace
}  // namespace norvex
