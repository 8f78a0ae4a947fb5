// Palettes, layers and line drawing of the raster image.

#include "PNGInterface.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace norvex {
namespace {

TEST(RasterPalette, SinglePrecisionGradientAndTransparentZero) {
  struct Case {
    int index;
    std::uint8_t r, g, b, a;
  };
  // The default palette, blue to red.
  const Case cases[] = {{0, 0, 0, 0, 0},       {1, 0, 0, 254, 192},     {2, 1, 0, 253, 192},  {64, 63, 0, 191, 208},
                        {65, 65, 0, 189, 208}, {128, 128, 0, 126, 224}, {255, 255, 0, 0, 255}};
  const PNGColorMap layer;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(layer.rgb[c.index][0], c.r);
    EXPECT_EQ(layer.rgb[c.index][1], c.g);
    EXPECT_EQ(layer.rgb[c.index][2], c.b);
    EXPECT_EQ(layer.alpha[c.index], c.a);
    EXPECT_EQ(layer.packed[c.index], std::uint32_t(c.r) | c.g << 8 | c.b << 16 | std::uint32_t(c.a) << 24);
  }
  PNGColorMap grey;
  grey.setGradient(150, 150, 150, 150, 150, 150);
  EXPECT_EQ(grey.packed[0], 0u);
  EXPECT_EQ(grey.packed[100], 150u | 150u << 8 | 150u << 16 | 217u << 24);
  PNGColorMap green;
  green.setGradient(0, 255, 0);
  EXPECT_EQ(green.packed[255], 255u | 255u << 24);
}

// Pixel (x, y), y up, of the current layer.
std::uint8_t pixel(PNGInterface<true>& image, std::int64_t x, std::int64_t y) {
  return image.getColorMap().plane[std::size_t(image.height() * (x + 1) - y - 1)];
}

std::vector<std::uint8_t> column(PNGInterface<true>& image, std::int64_t x) {
  std::vector<std::uint8_t> c;
  for (std::int64_t y = 0; y < image.height(); ++y) c.push_back(pixel(image, x, y));
  return c;
}

TEST(RasterLine, SegmentsAreClippedSaturatedAndSteepOnesBecomeColumns) {
  PNGInterface<true> image;
  image.setSize(20, 100);
  EXPECT_EQ(&image.getColorMap(), &image.layers().at("default"));

  image.line(3, 5, 3, 5, 10);
  EXPECT_EQ(pixel(image, 3, 5), 10);
  for (int k = 0; k < 25; ++k) image.line(3, 5, 3, 5, 10);
  EXPECT_EQ(pixel(image, 3, 5), 255);

  // Below the image, beside it: nothing.
  image.setCurrentLayer("clip");
  image.line(0, -10, 5, -1, 7);
  image.line(-3, 4, -3, 9, 7);
  image.line(20, 0, 20, 5, 7);
  for (std::uint8_t b : image.getColorMap().plane) ASSERT_EQ(b, 0);
  // Half below: drawn from y = 0 on.
  image.line(0, -10, 5, 3, 7);
  EXPECT_EQ(pixel(image, 5, 3), 7);
  EXPECT_EQ(pixel(image, 4, 0), 7);
  EXPECT_EQ(column(image, 0), std::vector<std::uint8_t>(100, 0));

  // |99 / 500| < 0.5: the whole of column 10.
  image.setCurrentLayer("steep");
  image.line(10, 0, 11, 500, 3);
  EXPECT_EQ(column(image, 10), std::vector<std::uint8_t>(100, 3));
  EXPECT_EQ(column(image, 11), std::vector<std::uint8_t>(100, 0));

  // Bresenham, mostly horizontal: one pixel per column.
  image.setCurrentLayer("slope");
  image.line(0, 0, 4, 2, 1);
  const std::int64_t rows[] = {0, 1, 1, 2, 2};  // the error starts at 0: a step at once
  for (std::int64_t x = 0; x < 5; ++x) {
    EXPECT_EQ(pixel(image, x, rows[x]), 1) << x;
  }
}

TEST(RasterLine, TheEndPointRuleLeavesOutTheStartOfAVerticalRun) {
  struct Case {
    std::int32_t mode;
    std::int64_t y0, y1;
    std::int64_t first, last;  // drawn rows
  };
  const Case cases[] = {
      {0, 2, 6, 2, 6}, {1, 2, 6, 3, 6}, {1, 6, 2, 2, 6}, {-1, 6, 2, 2, 5}, {-1, 2, 6, 2, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    PNGInterface<true> image;
    image.setSize(4, 10);
    image.setLineMode(c.mode);
    image.line(1, c.y0, 1, c.y1, 1);
    for (std::int64_t y = 0; y < 10; ++y) EXPECT_EQ(pixel(image, 1, y), y >= c.first && y <= c.last ? 1 : 0) << y;
  }
}

TEST(RasterLayers, NewLayersAndResizesAreZeroFilledAndNeverBelowOnePixel) {
  PNGInterface<true> image;
  image.setCurrentLayer("a");
  image.getColorMap();
  image.setSize(0, -5);
  EXPECT_EQ(image.width(), 1);
  EXPECT_EQ(image.height(), 1);
  image.setSize(3, 2);
  image.line(0, 0, 2, 0, 9);
  image.setCurrentLayer("b");
  EXPECT_EQ(image.getColorMap().plane, std::vector<std::uint8_t>(6, 0));
  image.setSize(2, 2);
  EXPECT_EQ(image.layers().at("a").plane, std::vector<std::uint8_t>(4, 0));
}

}  // namespace
}  // namespace norvex

#include "PNGCanvas.hpp"
#include "VQException.hpp"

namespace norvex {
namespace {

TEST(PNGCanvas, LayersOfTheTwoImages) {
  PNGCanvas canvas;
  canvas.setTopLayer("front");
  PNGInterface<true>& wave = canvas.getPNG(PNG_CANVAS_WAVE, "g0", true);
  wave.setSize(4, 3);
  EXPECT_EQ(wave.currentLayer(), "g0");
  EXPECT_EQ(wave.topLayer(), "front");
  EXPECT_TRUE(canvas.flag(PNG_CANVAS_WAVE));
  EXPECT_EQ(wave.layers().at("g0").packed[255], PNGColorMap().packed[255]);

  PNGInterface<true>& histogram = canvas.getPNG(PNG_CANVAS_HISTOGRAM, "g0", false);
  EXPECT_NE(&histogram, &wave);
  EXPECT_EQ(histogram.layers().at("g0").packed[255], 150u | 150u << 8 | 150u << 16 | 255u << 24);
  // An existing layer keeps the palette it was given.
  histogram.getColorMap().setGradient(0, 0, 0);
  canvas.getPNG(PNG_CANVAS_HISTOGRAM, "g0", false);
  EXPECT_EQ(histogram.layers().at("g0").packed[255], 255u | 255u << 24);

  EXPECT_THROW(canvas.getPNG(PNGCanvasType_enum(2), "g0", false), VQException);
}

}  // namespace
}  // namespace norvex
