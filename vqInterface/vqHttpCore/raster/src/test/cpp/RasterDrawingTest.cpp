// Palettes, layers and line drawing of the raster image.

#include "PNGInterface.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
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
  grey.setColorRange(150, 150, 150, 150, 150, 150);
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
  // The operands of one comparison may be evaluated in either order: the
  // layer is made first, then looked up.
  const PNGColorMap* made = &image.getColorMap();
  EXPECT_EQ(made, &image.layers().at("default"));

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

// The segment walked pixel by pixel from end to end, every pixel checked
// against the image: what line() draws, however it gets there.
std::vector<std::uint8_t> walked(std::int64_t width, std::int64_t height, std::int64_t x0, std::int64_t y0,
                                 std::int64_t x1, std::int64_t y1) {
  std::vector<std::uint8_t> plane(std::size_t(width * height), 0);
  const auto plot = [&](std::int64_t x, std::int64_t y) {
    if (x >= 0 && x < width && y >= 0 && y < height) ++plane[std::size_t(height * (x + 1) - y - 1)];
  };
  const std::int64_t ax = x1 > x0 ? x1 - x0 : x0 - x1;
  const std::int64_t ay = y1 > y0 ? y1 - y0 : y0 - y1;
  const std::int64_t sx = x1 >= x0 ? 1 : -1;
  const std::int64_t sy = y1 >= y0 ? 1 : -1;
  std::int64_t x = x0;
  std::int64_t y = y0;
  plot(x, y);
  if (ay < ax) {
    for (std::int64_t e = 2 * ay - ax; x != x1; e += 2 * ay) {
      if (e >= 0) {
        y += sy;
        e -= 2 * ax;
      }
      x += sx;
      plot(x, y);
    }
  } else {
    for (std::int64_t e = 2 * ax - ay; y != y1; e += 2 * ax) {
      if (e >= 0) {
        x += sx;
        e -= 2 * ay;
      }
      y += sy;
      plot(x, y);
    }
  }
  return plane;
}

TEST(RasterLine, ASegmentIsDrawnOnlyWhereItCrossesTheImageHoweverFarItsEnds) {
  const std::int64_t w = 40;
  const std::int64_t h = 30;
  // Segments in and around the image, ends up to 200 pixels off it, not
  // steep enough to become a column: pixel for pixel the full walk.
  std::uint64_t seed = 12345;
  const auto next = [&] {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return std::int64_t((seed >> 33) % 441) - 200;
  };
  int compared = 0;
  for (int i = 0; i < 3000; ++i) {
    const std::int64_t x0 = next(), y0 = next(), x1 = next(), y1 = next();
    if (x0 != x1 && std::abs(double(h - 1) * double(x1 - x0) / double(y1 - y0)) < 0.5) continue;
    PNGInterface<true> image;
    image.setSize(w, h);
    image.line(x0, y0, x1, y1, 1);
    ASSERT_EQ(image.getColorMap().plane, walked(w, h, x0, y0, x1, y1))
        << "(" << x0 << ", " << y0 << ") to (" << x1 << ", " << y1 << ")";
    ++compared;
  }
  EXPECT_GT(compared, 2000);

  // Ends a broken axis mapping puts at the screen clamp or the ends of the
  // integer range: drawn where the segment crosses the image, at once.
  const std::int64_t huge = 7378697629483821056LL;
  const std::int64_t most = std::numeric_limits<std::int64_t>::max();
  const std::int64_t least = std::numeric_limits<std::int64_t>::min();
  struct Case {
    const char* what;
    std::int64_t x0, y0, x1, y1;
    std::int64_t lit;     // pixels drawn
    std::int64_t px, py;  // one of them
  };
  const Case cases[] = {
      {"across the whole integer range at row 5", least, 5, most, 5, w, 17, 5},
      {"from the image to the clamp at row 7", 3, 7, huge, 7, w - 3, 3, 7},
      {"from the clamp back to the image", huge, 9, -huge, 9, w, 0, 9},
      {"the diagonal between both clamps", -huge, -huge, huge, huge, h, 29, 29},
      {"down a column beyond both ends", 12, huge, 12, -huge, h, 12, 0},
      {"a shallow climb from far left", -huge, 0, 39, 29, w, 39, 29},
      {"off the image on the right only", huge / 2, 3, huge, 20, 0, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PNGInterface<true> image;
    image.setSize(w, h);
    image.line(c.x0, c.y0, c.x1, c.y1, 1);
    std::int64_t lit = 0;
    for (const std::uint8_t b : image.getColorMap().plane) {
      ASSERT_LE(b, 1);
      lit += b;
    }
    EXPECT_EQ(lit, c.lit);
    if (c.px >= 0) {
      EXPECT_EQ(pixel(image, c.px, c.py), 1);
    }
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
