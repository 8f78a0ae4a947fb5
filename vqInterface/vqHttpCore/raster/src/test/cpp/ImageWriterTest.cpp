// The two writers of the raster image: run-length packets for a canvas, and
// PNG data URIs read back by pngcheck and by Python's zlib.

#include "ExternalReaders.hpp"
#include "PNGInterface.hpp"
#include "PngReaders.hpp"
#include "VQException.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace norvex {
namespace {

std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s += char(b);
  return s;
}

std::string word(std::uint32_t w) { return std::string(reinterpret_cast<const char*>(&w), 4); }

// A colour per index, all different (palettes repeat colours).
std::uint32_t colourOf(int index) { return 0x10203000u + std::uint32_t(index); }

// One layer of width n and height 1 holding the given indices left to right.
PNGInterface<true> strip(const std::vector<std::uint8_t>& indices) {
  PNGInterface<true> image;
  image.setSize(std::int64_t(indices.size()), 1);
  image.setCurrentLayer("wave");
  PNGColorMap& layer = image.getColorMap();
  layer.plane = indices;
  for (int i = 0; i < 256; ++i) layer.packed[i] = colourOf(i);
  return image;
}

std::string packetsOf(PNGInterface<true>& image) {
  std::ostringstream out;
  image.writeRaw(out);
  const std::string raw = out.str();
  EXPECT_EQ(raw.substr(0, 8), word(std::uint32_t(image.width())) + word(std::uint32_t(image.height())));
  return raw.substr(8);
}

std::vector<std::uint8_t> distinct(std::size_t n) {
  std::vector<std::uint8_t> v;
  for (std::size_t i = 0; i < n; ++i) v.push_back(std::uint8_t(1 + i % 255));
  return v;
}

TEST(RawCanvas, RunLengthPackets) {
  const auto c = [&](int index) { return word(colourOf(index)); };
  std::vector<std::uint8_t> different = distinct(256);
  different[255] = 0;  // 1 … 255 and then 0: 256 colours, pairwise different
  std::vector<std::uint8_t> more = different;
  more.push_back(7);
  std::string literal256 = bytes({0, 255});
  for (std::uint8_t i : different) literal256 += c(i);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> indices;
    std::string expected;
  };
  const Case cases[] = {
      {"one pixel", {9}, bytes({1}) + c(9)},
      {"A B C C C", {1, 2, 3, 3, 3}, bytes({0, 1}) + c(1) + c(2) + bytes({3}) + c(3)},
      {"255 equal", std::vector<std::uint8_t>(255, 4), bytes({255}) + c(4)},
      {"256 equal", std::vector<std::uint8_t>(256, 4), bytes({255}) + c(4) + bytes({1}) + c(4)},
      {"257 equal", std::vector<std::uint8_t>(257, 4), bytes({255}) + c(4) + bytes({2}) + c(4)},
      {"256 different", different, literal256},
      {"257 different", more, literal256 + bytes({1}) + c(7)},
      {"run then literal", {5, 5, 6, 7}, bytes({2}) + c(5) + bytes({0, 1}) + c(6) + c(7)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    PNGInterface<true> image = strip(k.indices);
    EXPECT_EQ(packetsOf(image), k.expected);
  }
}

TEST(RawCanvas, LayersCompositeFrontToBack) {
  // Two layers with one palette: different indices, one colour, one run.
  PNGInterface<true> image;
  image.setSize(2, 1);
  image.setCurrentLayer("a");
  image.getColorMap().plane = {200, 0};
  image.setCurrentLayer("b");
  image.getColorMap().plane = {0, 200};
  const PNGColorMap palette;
  EXPECT_EQ(packetsOf(image), bytes({2}) + word(palette.packed[200]));

  // Opaque layers: the front one wins; the top layer is in front even when
  // its name sorts last.
  image.setSize(1, 1);
  image.setCurrentLayer("a");
  image.getColorMap().setColorRange(0, 255, 0, 0, 255, 0);
  image.getColorMap().plane = {255};
  image.setCurrentLayer("z");
  image.getColorMap().setColorRange(0, 0, 255, 0, 0, 255);
  image.getColorMap().plane = {255};
  EXPECT_EQ(packetsOf(image), bytes({1}) + word(0xFF00FF00u));  // green of "a"
  image.setTopLayer("z");
  EXPECT_EQ(packetsOf(image), bytes({1}) + word(0xFFFF0000u));  // blue of "z"
}

// ---- PNG ---------------------------------------------------------------------------

using Decoded = test::DecodedPng;
using test::hexOf;

// Writes the image, checks the URI, and has pngcheck and Python read it.
Decoded writeAndRead(PNGInterface<true>& image) {
  std::ostringstream out;
  image.write(out);
  const std::string uri = out.str();
  const std::string prefix = "data:image/png;base64,";
  EXPECT_EQ(uri.substr(0, prefix.size()), prefix);
  test::TempDir dir;
  const Decoded decoded = test::readPng(dir, image.encoded());
  test::writeFile(dir.file("uri.txt"), uri.substr(prefix.size()));
  std::string output;
  // The URI's base64 is the file.
  EXPECT_EQ(test::run(std::string(test::kPython) + " -c \"import base64,sys; sys.exit(base64.b64decode(open('" +
                          dir.file("uri.txt") + "').read()) != open('" + dir.file("image.png") + "','rb').read())\"",
                      output),
            0)
      << output;
  return decoded;
}

TEST(PNGWriter, IndependentReadersSeeTheCompositedPixels) {
  PNGInterface<true> image;
  image.setSize(7, 5);
  image.setCurrentLayer("wave");
  image.line(0, 0, 6, 4, 200);
  image.line(3, 0, 3, 4, 60);
  image.setCurrentLayer("grid");
  image.getColorMap().setColorRange(150, 150, 150, 150, 150, 150);
  image.line(0, 2, 6, 2, 90);
  image.setTopLayer("wave");
  const Decoded d = writeAndRead(image);
  EXPECT_EQ(d.header, "7 5 50000 Title,Author,Description,Creation Time,Software");
  ASSERT_EQ(image.pixels().size(), 35u);
  EXPECT_EQ(d.pixels, hexOf(image.pixels()));

  // The top left pixel is (0, 4) with y up, untouched and transparent; the
  // bottom left one is on the wave only.
  EXPECT_EQ(image.pixels()[0], 0u);
  EXPECT_EQ(image.pixels()[4 * 7], PNGColorMap().packed[200]);

  // The canvas form holds the same pixels, column by column.
  const std::string packets = packetsOf(image);
  std::vector<std::uint32_t> columns;
  const auto wordAt = [&](std::size_t at) {
    std::uint32_t w = 0;
    packets.copy(reinterpret_cast<char*>(&w), 4, at);
    return w;
  };
  for (std::size_t at = 0; at < packets.size();) {
    const std::size_t n = std::uint8_t(packets[at]);
    if (n != 0) {
      columns.insert(columns.end(), n, wordAt(at + 1));
      at += 5;
      continue;
    }
    const std::size_t m = std::size_t(std::uint8_t(packets[at + 1])) + 1;
    for (std::size_t k = 0; k < m; ++k) columns.push_back(wordAt(at + 2 + 4 * k));
    at += 2 + 4 * m;
  }
  ASSERT_EQ(columns.size(), 35u);
  for (std::size_t x = 0; x < 7; ++x) {
    for (std::size_t y = 0; y < 5; ++y) EXPECT_EQ(columns[x * 5 + y], image.pixels()[y * 7 + x]) << x << "," << y;
  }
}

TEST(PNGWriter, OnePixelWithoutLayersAndTheGammaFloor) {
  PNGInterface<true> image;
  image.setSize(0, 0);
  image.setGamma(0.05);
  const Decoded d = writeAndRead(image);
  EXPECT_EQ(d.header.substr(0, 12), "1 1 50000 Ti");
  EXPECT_EQ(d.pixels, "00000000");
  EXPECT_EQ(image.gamma(), 0.5);
  image.setGamma(0.1);
  EXPECT_EQ(writeAndRead(image).header.substr(0, 10), "1 1 10000 ");
}

TEST(PNGWriter, ALibpngErrorThrowsAndTheNextWriteSucceeds) {
  PNGInterface<true> image;
  // Wider than libpng takes by default.
  image.setSize(1000001, 1);
  std::ostringstream out;
  try {
    image.write(out);
    ADD_FAILURE() << "written";
  } catch (const VQException& e) {
    EXPECT_NE(std::string(e.what()).find("PNG image of 1000001 x 1 pixels: Invalid IHDR data"), std::string::npos)
        << e.what();
  }
  EXPECT_TRUE(out.str().empty());
  EXPECT_TRUE(image.encoded().empty());
  image.setSize(3, 2);
  image.setCurrentLayer("wave");
  image.line(0, 0, 2, 1, 255);
  const Decoded d = writeAndRead(image);
  EXPECT_EQ(d.pixels, hexOf(image.pixels()));
}

}  // namespace
}  // namespace norvex
