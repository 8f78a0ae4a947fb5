// The processor of a numerical tile: pixel placement, the value text with
// its SI prefix, the label element, passes that continue or restart, and the
// histogram strip read back by independent PNG readers.

#include "DataProcessorWaveNumerical.hpp"
#include "PngReaders.hpp"
#include "RasterFixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>
#include <string>

namespace norvex {
namespace {

using test::plotAxis;

// Values along a first limit of 100 pixels over [0, 10] (unit "V"), time
// along a second of 200 pixels over [-10 s, 0] at 1 ms per tick.
struct Tile {
  DataProcessorWaveNumerical p{"w3i", "/dev0/demods/0/sample", 0};
  explicit Tile(const std::string& unit = "V", std::int32_t mapping = 0, double top = 10.0) {
    Limit values = plotAxis(mapping == 0 ? 0.0 : 1e-3, top, 100, 1.0, mapping);
    values.setUnit(unit);
    p.updateTransform(values, plotAxis(-10, 0, 200));
    p.setPhysScaling(1e-3, 1.0);
  }
};

std::string text(DataProcessorWaveNumerical& p) {
  std::ostringstream out;
  p.writeText(out);
  return out.str();
}

TEST(NumericalTileProcessor, PixelIndexRoundsHalfAwayAndClamps) {
  const double clamp = double(DataProcessorWaveNumerical::kPixelClamp);
  const struct {
    double position;
    std::int64_t pixel;
  } cases[] = {{2.5, 3},
               {-2.5, -3},
               {2.49, 2},
               {0.0, 0},
               {1e30, DataProcessorWaveNumerical::kPixelClamp},
               {-1e30, -DataProcessorWaveNumerical::kPixelClamp},
               {clamp, DataProcessorWaveNumerical::kPixelClamp},
               {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<std::int64_t>::min()}};
  for (const auto& c : cases) EXPECT_EQ(DataProcessorWaveNumerical::pixelIndex(c.position), c.pixel) << c.position;
}

// A unit a user typed stays text in the tile's value, escaped once; the
// table's references stay references.
TEST(NumericalTileProcessor, TheValueTextEscapesItsUnitOnce) {
  const struct {
    const char* unit;
    const char* shown;
  } cases[] = {{"<b>&", "&lt;b&gt;&amp;"}, {"V&#178;", "V&#178;"}, {"a&amp;b", "a&amp;amp;b"}};
  for (const auto& c : cases) {
    Tile tile(c.unit);
    const std::string shown = text(tile.p);
    EXPECT_NE(shown.find(c.shown), std::string::npos) << shown;
    EXPECT_EQ(shown.find('<'), std::string::npos) << shown;
  }
}

TEST(NumericalTileProcessor, ValueTextWithPrefixAndUnit) {
  const struct {
    const char* unit;
    std::int32_t mapping;
    double maxAbs;
    double last;
    const char* text;
  } cases[] = {
      {"V", 0, 0.05, 0.0123, "+12.30000&#8201;mV"}, {"V", 0, 1.5, -1.5, "-1.50000&#8201; V"},
      {"", 0, 20000, 15000, "+15.00000k"},          {"V^2", 0, 0.05, 0.0123, "+12.30000e-3&#8201;V^2"},
      {"V", 2, 0.05, 0.0123, "+0.01230&#8201; V"},  // no prefix under dB
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Tile t(c.unit, c.mapping);
    t.p.setData(0, false);
    t.p.addValue(1, c.maxAbs);
    t.p.addValue(2, c.last);
    EXPECT_EQ(text(t.p), c.text);
  }
}

TEST(NumericalTileProcessor, LabelElementCarriesTheValueOnlyAfterARestart) {
  Tile t;
  std::ostringstream before;
  t.p.writeOverlay(before, 65);
  // x: the value axis' screen end (20 + 100), y: above the strip's top, not
  // moved by the axes' horizontal offsets.
  EXPECT_EQ(before.str(), "<text id=\"w3itxt\" class=\"num-label\" x=\"120\" y=\"55\" text-anchor=\"end\"></text>\n");
  t.p.setData(0, false);
  t.p.addValue(1, 2.0);
  std::ostringstream after;
  t.p.writeOverlay(after, 65);
  EXPECT_NE(after.str().find(">+2.00000&#8201; V</text>"), std::string::npos) << after.str();
}

TEST(NumericalTileProcessor, RestartKeepsTheNewestValueAndThePixelRange) {
  Tile t;
  t.p.setData(0, false);
  t.p.addValue(1, 5.0);   // pixel 50
  t.p.addValue(2, 10.0);  // pixel 100 = the bin count: counted, in no bin
  EXPECT_EQ(t.p.histogram().getParameter("count"), 1.0);
  EXPECT_DOUBLE_EQ(t.p.histogram().getParameter("avg"), 7.5);
  ASSERT_TRUE(t.p.binRange().valid());
  EXPECT_EQ(t.p.binRange().min(), 50);
  EXPECT_EQ(t.p.binRange().max(), 100);
  t.p.setData(0, false);
  EXPECT_EQ(t.p.lastValue(), 10.0);
  EXPECT_EQ(t.p.maxAbsValue(), 0.0);
  EXPECT_EQ(t.p.binRange().max(), 100);
  EXPECT_EQ(t.p.histogram().getParameter("count"), 0.0);
  // A logarithmic axis places a value of 0 or below at its raw value.
  Tile log("V", 1);
  log.p.setData(0, false);
  log.p.addValue(1, -2.0);
  EXPECT_EQ(log.p.binRange().min(), DataProcessorWaveNumerical::pixelIndex(-2.0 * log.p.transformation().yScale_i +
                                                                           log.p.transformation().yOffset_i));
}

TEST(NumericalTileProcessor, PassesContinueUntilTheFigureJumpsAWholeWidth) {
  // 200 pixels over 10 s at 1 ms per tick: one 5-pixel step is 250 ticks;
  // width / 5 + 1 = 41 steps restart.
  const struct {
    const char* name;
    std::int64_t advance;  // ticks of the figure's time stamp between passes
    bool continues;
  } cases[] = {
      {"no advance", 0, true},
      {"40 steps", 40 * 250, true},
      {"41 steps", 41 * 250, false},
      {"backwards", -250, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Tile t;
    t.p.setCurrentTimestamp(100000);
    std::uint64_t from = 7;
    EXPECT_FALSE(t.p.tryContinue(from, 40, 5)) << "the first pass restarts";
    EXPECT_EQ(from, 7u);
    EXPECT_TRUE(t.p.continuing());
    t.p.addValue(99999, 1.0);
    t.p.setCurrentTimestamp(std::uint64_t(100000 + c.advance));
    EXPECT_EQ(t.p.tryContinue(from, 40, 5), c.continues);
    EXPECT_EQ(from, c.continues ? 99999u : 7u);
  }
}

TEST(NumericalTileProcessor, HistogramStripReadByIndependentReaders) {
  Tile t;
  t.p.setColour({0.0, 0.5, 1.0, 1.0});
  PNGInterface<true> image;
  image.setCurrentLayer("w3");
  t.p.drawHistogram(image);  // the colour table only: no restart yet
  const PNGColorMap& map = image.layers().at("w3");
  EXPECT_EQ(map.rgb[1][0], 0);
  EXPECT_EQ(map.rgb[1][1], 127);
  EXPECT_EQ(map.rgb[1][2], 254);
  EXPECT_EQ(map.alpha[1], 192);
  EXPECT_EQ(map.packed[255], 0xff0000ffu);
  EXPECT_EQ(map.packed[0], 0u);

  t.p.setData(0, false);
  for (int i = 0; i < 10; ++i) t.p.addValue(i, 2.0);  // bin 20, ten times
  t.p.addValue(10, 7.0);                              // bin 70, the mark
  t.p.drawHistogram(image);
  // Entries 10 · 0.2 = 2 and 0.2; M = 2: bin 20 gets 200, bin 70 is marked.
  ASSERT_EQ(t.p.histogramAverage().size(), 100u);
  EXPECT_FLOAT_EQ(t.p.histogramAverage()[20], 2.0f);
  EXPECT_EQ(t.p.histogram().getParameter("count"), 0.0) << "restarted for the next round";
  std::ostringstream uri;
  image.write(uri);
  test::TempDir dir;
  const test::DecodedPng png = test::readPng(dir, image.encoded());
  // One row along the value axis, which the page stretches to the strip's
  // height: bin i is the pixel i from the left.
  EXPECT_EQ(png.header.substr(0, 6), "100 1 ");
  ASSERT_EQ(png.pixels.size(), 100u * 8u);
  const auto rgba = [&](int column) { return png.pixels.substr(std::size_t(column) * 8, 8); };
  const auto expected = [&](int index) {
    char hex[9];
    std::snprintf(hex, sizeof hex, "%02x%02x%02x%02x", map.rgb[index][0], map.rgb[index][1], map.rgb[index][2],
                  map.alpha[index]);
    return std::string(hex);
  };
  EXPECT_EQ(rgba(20), expected(200));
  EXPECT_EQ(rgba(69), expected(255));
  EXPECT_EQ(rgba(70), expected(255));
  EXPECT_EQ(rgba(71), expected(255));
  EXPECT_EQ(rgba(50), "00000000");
  EXPECT_EQ(rgba(72), "00000000");

  // Averages below 1: M = 1, so 0.2 gives index 40. The newest value on
  // pixel 0 marks pixels 0 and 1 only; a value off the axis marks nothing.
  const struct {
    double last;
    int row0;
    int row1;
  } marks[] = {{0.0, 255, 255}, {20.0, 80, 0}};
  for (const auto& m : marks) {
    SCOPED_TRACE(m.last);
    Tile small;
    small.p.setData(0, false);
    small.p.addValue(1, 0.5);
    small.p.addValue(2, 0.0);
    small.p.addValue(3, 0.0);
    small.p.addValue(4, m.last);
    PNGInterface<true> strip;
    strip.setCurrentLayer("s");
    small.p.drawHistogram(strip);
    const auto& plane = strip.layers().at("s").plane;
    ASSERT_EQ(plane.size(), 100u);
    EXPECT_EQ(int(plane[0]), m.row0);
    EXPECT_EQ(int(plane[1]), m.row1);
    EXPECT_EQ(int(plane[2]), 0);
    EXPECT_EQ(int(plane[5]), 40);
  }
}

}  // namespace
}  // namespace norvex
