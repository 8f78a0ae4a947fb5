// The raster wave processors on synthetic data: envelope and point drawing,
// persistence, averaging, the side histogram, peaks, statistics and text,
// and the drawn image read back by independent PNG readers.

#include "DataProcessorWavePNG.hpp"
#include "DataProcessorWavePNGScope.hpp"
#include "ExternalReaders.hpp"
#include "PngReaders.hpp"
#include "RasterFixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace norvex {
namespace {

using test::litRows;
using test::pixel;
using test::plotAxis;

using Processor = DataProcessorWavePNG<double, double>;

// n samples at x = 0 … n − 1 alternating between 0.2 and 0.8, on a plot
// width × 100 pixels showing [0, n] × [0, 1].
void feedSquare(Processor& p, std::size_t n, std::int64_t width) {
  p.updateTransform(plotAxis(0, double(n), width), plotAxis(0, 1, 100));
  p.setData(n, false);
  for (std::size_t i = 0; i < n; ++i) p.decimator().push_back(double(i), i % 2 ? 0.8 : 0.2);
}

TEST(RasterWave, EnvelopeOrPointsWithTheirLineValue) {
  struct Case {
    std::size_t samples;
    std::int64_t width;
    bool decimated;
    int lineValue;
  };
  const Case cases[] = {
      {100, 400, false, 23},                          // 80 × 400 / 100, held at 23
      {12800, 400, false, 2},                         // the most samples drawn raw at this width
      {20000, 400, true, 20},                         // 1600 bins
      {100000, 400, true, 20}, {3000, 50, true, 20},  // 200 bins for 1600 samples allowed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.samples) + " samples, width " + std::to_string(c.width));
    Processor p("w0i", "/dev/scopes/0/wave", 0);
    feedSquare(p, c.samples, c.width);
    EXPECT_EQ(p.levelForPoints(32 * std::size_t(c.width), 0, double(c.samples)) != 0, c.decimated);
    // Steps of 16 until the range fits: 1700 samples, 106, 6 for 100 points.
    if (c.samples >= 1700) {
      EXPECT_EQ(p.levelForPoints(100, 0, 1699), 2u);
    }
    PNGInterface<true> image;
    image.setCurrentLayer("w0");
    p.renderWave(image);
    EXPECT_EQ(image.width(), c.width);
    EXPECT_EQ(image.height(), 100);
    EXPECT_EQ(image.lineValue(), c.lineValue);
    // Nothing lies outside 0.2 … 0.8 (rows 20 to 80); the envelope fills
    // every column from row 20 to 80, the line reaches both rows.
    std::int64_t lo = 100;
    std::int64_t hi = -1;
    for (std::int64_t x = 1; x + 1 < c.width; ++x) {
      const auto [l, h] = litRows(image, x);
      if (l < 0 && !c.decimated) continue;  // right of the last sample
      ASSERT_GE(l, 20) << "column " << x;
      lo = std::min(lo, l);
      hi = std::max(hi, h);
      if (c.decimated) {
        ASSERT_EQ(std::make_pair(l, h), std::make_pair(std::int64_t(20), std::int64_t(80))) << x;
      }
    }
    EXPECT_EQ(lo, 20);
    EXPECT_EQ(hi, 80);
    ASSERT_TRUE(p.screenRange().valid());
    EXPECT_EQ(p.screenRange().min(), 20);
    EXPECT_EQ(p.screenRange().max(), 80);
  }
}

TEST(RasterWave, LogarithmicHorizontalAxisDrawsBinsOnTheirDecades) {
  Processor p("w0i", "/p", 0);
  // [1, 10000] on 100 pixels, four decades of 25 pixels; 20000 samples.
  p.updateTransform(plotAxis(1, 10000, 100, 1.0, 1), plotAxis(0, 1, 100));
  p.setData(20000, false);
  for (int i = 0; i < 20000; ++i) p.decimator().push_back(1 + i * 0.5, i < 2 * 999 ? 0.3 : 0.7);  // x < 1000: 0.3
  PNGInterface<true> image;
  image.setCurrentLayer("w0");
  p.renderWave(image);
  EXPECT_EQ(image.lineValue(), 20);
  // Below 1000 (column 75) the wave lies at row 30, above it at row 70.
  EXPECT_EQ(litRows(image, 60), std::make_pair(std::int64_t(30), std::int64_t(30)));
  EXPECT_EQ(litRows(image, 90), std::make_pair(std::int64_t(70), std::int64_t(70)));
  EXPECT_EQ(p.screenRange().min(), 30);
  EXPECT_EQ(p.screenRange().max(), 70);
}

// A value axis of decades cannot show 0. The line through the raw samples
// breaks there; the envelope passes over the bins it cannot show and joins
// the next bin it can show to the last one it drew. A lone sample draws
// nothing. The value 1 lies at row 50 of [0.1, 10].
TEST(RasterWave, WhatAnAxisOfDecadesCannotShow) {
  struct Case {
    const char* what;
    std::size_t samples;             // over [0, samples − 1], 400 pixels
    std::size_t zerosFrom, zerosTo;  // the samples that are 0, the others 1
    std::vector<std::int64_t> lit;   // columns lit at row 50 alone
    std::vector<std::int64_t> dark;  // columns not lit at all
  };
  const Case cases[] = {
      {"raw samples: the line breaks", 5, 2, 3, {50, 350}, {150, 200, 250}},
      {"envelope: the gap is bridged", 20001, 8000, 12000, {50, 200, 350}, {}},
      {"a lone sample", 1, 0, 0, {}, {0, 1, 200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Processor p("w0i", "/p", 0);
    const double end = c.samples > 1 ? double(c.samples - 1) : 1.0;
    p.updateTransform(plotAxis(0, end, 400), plotAxis(0.1, 10, 100, 1.0, 1));
    p.setData(c.samples, false);
    for (std::size_t i = 0; i < c.samples; ++i) {
      p.decimator().push_back(double(i), i >= c.zerosFrom && i < c.zerosTo ? 0.0 : 1.0);
    }
    PNGInterface<true> image;
    image.setCurrentLayer("w0");
    p.renderWave(image);
    for (const std::int64_t x : c.lit) {
      EXPECT_EQ(litRows(image, x), std::make_pair(std::int64_t(50), std::int64_t(50))) << "column " << x;
    }
    for (const std::int64_t x : c.dark) {
      EXPECT_EQ(litRows(image, x).first, -1) << "column " << x;
    }
  }
}

TEST(RasterWave, AShotDrawnThroughAMappingNotMadeForItStaysWithinTheImage) {
  // What a scope wave may draw for a moment after a mode change: a
  // spectrum's bins on a time axis, a range left from a logarithmic axis,
  // values that are not finite. Each image is drawn at once and holds what
  // the segments leave inside it.
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    double xEnd;          // horizontal axis [0, xEnd], 400 pixels
    double yStart, yEnd;  // vertical axis, 100 pixels
    std::vector<std::pair<double, double>> points;
    std::int64_t lit;     // pixels drawn
    std::int64_t px, py;  // one of them
  };
  const Case cases[] = {
      {"bins 10 kHz apart on a 1 ms axis", 1e-3, 0, 1, {{0, 0.5}, {1e4, 0.5}, {2e4, 0.5}}, 400, 399, 50},
      {"the next bin at the screen clamp", 1e-15, 0, 1, {{0, 0.5}, {1, 0.5}, {2, 0.5}}, 400, 250, 50},
      {"both axes spanning nothing", 1e-20, 0, 1e-300, {{0, 0}, {1, 1}, {2, 2}}, 100, 99, 99},
      {"infinite values across a far segment", 1e-15, 0, 1, {{0, -kInf}, {1, kInf}, {2, 0.5}}, 0, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DataProcessorWavePNG<double, float> p("w0i", "/dev0/scopes/0/wave", 0);
    p.updateTransform(plotAxis(0, c.xEnd, 400), plotAxis(c.yStart, c.yEnd, 100));
    p.setData(c.points.size(), false);
    for (const auto& [x, v] : c.points) p.decimator().push_back(x, static_cast<float>(v));
    PNGInterface<true> image;
    image.setCurrentLayer("w0");
    p.renderWave(image);
    ASSERT_EQ(image.width(), 400);
    ASSERT_EQ(image.height(), 100);
    std::int64_t lit = 0;
    for (const std::uint8_t b : image.getColorMap().plane) lit += b != 0;
    EXPECT_EQ(lit, c.lit);
    if (c.px >= 0) {
      EXPECT_GT(pixel(image, c.px, c.py), 0);
    }
  }
}

TEST(RasterWave, AutomaticRangeOnlyWhenTheAxisFollowsTheData) {
  for (const std::int32_t scaling : {SCALING_AUTO, SCALING_MANUAL, SCALING_FOLLOW}) {
    SCOPED_TRACE(scaling);
    Processor p("w0i", "/p", 0);
    Limit y = plotAxis(0, 1, 100);
    y.setAutoScaling(scaling);
    p.updateTransform(plotAxis(0, 1000, 400), y);
    p.setData(1000, false);
    for (int i = 0; i < 1000; ++i) p.decimator().push_back(i, i == 500 ? 3.0 : (i % 2 ? 0.8 : 0.2));
    p.updateStatistics();
    EXPECT_EQ(p.valueRange().valid(), scaling == SCALING_FOLLOW);
    if (!p.valueRange().valid()) continue;
    EXPECT_EQ(p.valueRange().min(), 0.2);
    EXPECT_EQ(p.valueRange().max(), 3.0);
  }
}

TEST(RasterWave, PersistenceAddsDrawingsUntilTheSizeChanges) {
  for (const bool persistent : {false, true}) {
    SCOPED_TRACE(persistent ? "persistent" : "fresh");
    Processor p("w0i", "/p", 0);
    p.setAveraging(0, persistent, false, false);
    feedSquare(p, 20000, 400);
    PNGInterface<true> image;
    image.setCurrentLayer("w0");
    p.renderWave(image);
    const int once = pixel(image, 200, 50);
    ASSERT_GT(once, 0);
    p.renderWave(image);
    EXPECT_EQ(pixel(image, 200, 50), persistent ? std::min(255, 2 * once) : once);
    // Another plot width starts from an empty image.
    feedSquare(p, 20000, 300);
    p.renderWave(image);
    EXPECT_EQ(image.width(), 300);
    EXPECT_EQ(pixel(image, 150, 50), once);
  }
}

TEST(RasterWave, ClearRequestEmptiesEveryLayerOnceAtTheNextRender) {
  Processor p("w0i", "/p", 0);
  p.setAveraging(0, true, false, false);
  feedSquare(p, 20000, 400);
  PNGInterface<true> image;
  image.setCurrentLayer("w0");
  p.renderWave(image);
  const int once = pixel(image, 200, 50);
  p.renderWave(image);
  ASSERT_GT(pixel(image, 200, 50), once);
  p.setAveraging(0, true, false, true);
  p.setData(20000, false);
  for (std::size_t i = 0; i < 20000; ++i) p.decimator().push_back(double(i), i % 2 ? 0.8 : 0.2);
  EXPECT_TRUE(p.imageClearRequested());
  p.renderWave(image);
  EXPECT_FALSE(p.imageClearRequested());
  EXPECT_EQ(pixel(image, 200, 50), once);
}

TEST(RasterWave, AveragingSettingsAndTheirRestart) {
  struct Case {
    std::int64_t count;
    bool active;
    float alpha;
  };
  for (const Case& c :
       {Case{0, false, 1.0f}, Case{1, false, 1.0f}, Case{3, true, 0.5f}, Case{-5, false, 1.0f}, Case{7, true, 0.25f}}) {
    SCOPED_TRACE(c.count);
    DataProcessorWavePNG<double, float> p("w0i", "/p", 0);
    p.averager().step(0, 1.0f);
    p.setAveraging(c.count, false, false, false);
    EXPECT_EQ(p.averager().active(), c.active);
    EXPECT_EQ(p.averager().alpha(), c.alpha);
    EXPECT_TRUE(p.averager().values().empty());
  }

  Processor p("w0i", "/p", 0);
  p.updateTransform(plotAxis(0, 4, 400), plotAxis(0, 1, 100));
  p.setAveraging(3, false, false, false);
  p.setData(2, false);  // consumes the requests of construction
  for (std::size_t i = 0; i < 2; ++i) p.averager().step(i, 4.0);
  p.setData(2, false);
  EXPECT_EQ(p.averager().values().size(), 2u) << "same count, no request: the average goes on";
  EXPECT_EQ(p.averager().step(0, 8.0), 6.0);
  p.setData(3, false);
  EXPECT_TRUE(p.averager().values().empty()) << "another count restarts";
  p.averager().step(0, 4.0);
  p.setAveraging(3, false, true, false);
  p.setData(1, false);
  EXPECT_TRUE(p.averager().values().empty()) << "a reset request restarts";
}

TEST(RasterWave, HistogramBarsAveragedAndOff) {
  Processor p("w0i", "/p", 0);
  p.updateTransform(plotAxis(0, 100, 400), plotAxis(0, 1, 300));
  DataProcessorParameters parameters;
  parameters.histogramEnabled_i = true;
  p.setParameters(parameters);
  p.setAveraging(3, false, false, false);  // weight 0.5
  p.setData(100, false);
  for (int i = 0; i < 100; ++i) p.decimator().push_back(i, i < 60 ? 0.5 : 0.25);  // bins 150 and 75

  PNGInterface<true> image;
  image.setCurrentLayer("w0");
  p.renderHistogram(image);
  EXPECT_EQ(image.width(), 100);
  EXPECT_EQ(image.height(), 300);
  EXPECT_FLOAT_EQ(p.histogramAverage()[150], 30.0f);
  EXPECT_FLOAT_EQ(p.histogramAverage()[75], 20.0f);
  // The largest average reaches the right edge; the other is 2/3 of it.
  for (std::int64_t x = 0; x < 100; ++x) EXPECT_EQ(pixel(image, x, 150), 100) << x;
  // Bars of length 0 still light column 0; column 1 shows only the two.
  EXPECT_EQ(litRows(image, 0), std::make_pair(std::int64_t(0), std::int64_t(299)));
  EXPECT_EQ(litRows(image, 1), std::make_pair(std::int64_t(75), std::int64_t(150)));
  EXPECT_EQ(pixel(image, 1, 100), 0);
  EXPECT_EQ(pixel(image, 67, 75), 100);
  EXPECT_EQ(pixel(image, 68, 75), 0);
  p.renderHistogram(image);
  EXPECT_FLOAT_EQ(p.histogramAverage()[150], 45.0f);
  EXPECT_FLOAT_EQ(p.histogramMaximum(), 45.0f);

  parameters.histogramEnabled_i = false;
  p.setParameters(parameters);
  p.renderHistogram(image);
  EXPECT_EQ(image.width(), 1);
  EXPECT_EQ(image.height(), 1);
  EXPECT_EQ(pixel(image, 0, 0), 0);
}

// Three bumps of heights 1, 3 and 2 at x = 100, 300 and 500 (1000 samples:
// found on a coarser level and refined on the raw one).
template <typename P>
void feedBumps(P& p) {
  p.updateTransform(plotAxis(0, 1000, 400), plotAxis(0, 4, 100));
  p.setData(1000, false);
  for (int i = 0; i < 1000; ++i) {
    double v = 0;
    for (auto [centre, height] : {std::pair{100, 1.0}, {300, 3.0}, {500, 2.0}}) {
      v += height * std::exp(-double((i - centre) * (i - centre)) / 200.0);
    }
    p.decimator().push_back(i, v);
  }
}

TEST(RasterWave, HighestPeaksFirstScaledForScopeShots) {
  DataProcessorParameters parameters;
  parameters.peakCount_i = 2;
  Processor p("w0i", "/p", 0);
  p.setParameters(parameters);
  feedBumps(p);
  p.updatePeaks();
  ASSERT_EQ(p.peakFilter().getPeakCount(), 2u);
  EXPECT_EQ(p.peakFilter().getPos(0), 300);
  EXPECT_DOUBLE_EQ(p.peakFilter().getHeight(0), 3.0);
  EXPECT_EQ(p.peakFilter().getPos(1), 500);

  exception::ExceptionCarrier carrier;
  DataProcessorWavePNGScope scope("w1i", "/p", 0, carrier);
  scope.setParameters(parameters);
  scope.setPhysScaling(1.0, 0.5);
  feedBumps(scope);
  scope.updatePeaks();
  ASSERT_EQ(scope.peakFilter().getPeakCount(), 2u);
  EXPECT_EQ(scope.peakFilter().getPos(0), 300);
  EXPECT_NEAR(scope.peakFilter().getHeight(0), 1.5, 1e-6);
}

TEST(RasterWave, StatisticsCursorValuesAndText) {
  Processor p("w0i", "/p", 0);
  p.setPhysScaling(0.5, 2.0);
  // Physical [0, 4.5] shows the raw samples 0 … 9.
  p.updateTransform(plotAxis(0, 4.5, 400), plotAxis(0, 20, 100));
  p.setData(10, false);
  for (int i = 0; i < 10; ++i) p.decimator().push_back(i, i);

  // Cursor positions are taken as raw positions, not divided by 0.5.
  p.updateCursorStatistics(2, 4);
  const WaveStatistics& c = p.cursorStatistics();
  EXPECT_EQ(c.min_i, 2);
  EXPECT_EQ(c.scale_i, 2.0);
  ASSERT_EQ(c.values_i.size(), 2u);
  EXPECT_EQ(c.values_i[0], 4.0);
  EXPECT_EQ(c.values_i[1], 8.0);

  p.updateVisibleStatistics();
  EXPECT_EQ(p.statistics().count_i, 9u);  // [0, 9)
  EXPECT_EQ(p.statistics().scale_i, 2.0);

  DataProcessorParameters parameters;
  parameters.delimiter_i = "%s;";  // a user's text, never a format
  p.setParameters(parameters);
  std::ostringstream text;
  p.writeText(text);
  const std::string out = text.str();
  const std::string firstTwo = "0.000000000000%s; 0.000000000000\r\n0.500000000000%s; 2.000000000000\r\n";
  EXPECT_EQ(out.substr(0, firstTwo.size()), firstTwo);
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 9);  // [0, 9)
}

TEST(RasterWave, ImageReadByIndependentReaders) {
  Processor p("w0i", "/p", 0);
  feedSquare(p, 20000, 40);
  p.setColour({0.0, 1.0, 0.0, 1.0});
  PNGInterface<true> image;
  image.setCurrentLayer("w0");
  p.renderWave(image);
  std::ostringstream uri;
  image.write(uri);
  test::TempDir dir;
  const test::DecodedPng png = test::readPng(dir, image.encoded());
  EXPECT_EQ(png.header.substr(0, 7), "40 100 ");
  ASSERT_EQ(png.pixels.size(), 40u * 100u * 8u);
  // Row r from the top is y = 99 − r. Column 20: lit from y = 20 to 80 in
  // the wave's green palette, transparent elsewhere.
  const auto rgba = [&](std::int64_t x, std::int64_t y) {
    return png.pixels.substr(std::size_t(((99 - y) * 40 + x) * 8), 8);
  };
  const PNGColorMap& layer = image.layers().at("w0");
  const int v = pixel(image, 20, 50);
  char expected[9];
  std::snprintf(expected, sizeof expected, "%02x%02x%02x%02x", layer.rgb[v][0], layer.rgb[v][1], layer.rgb[v][2],
                layer.alpha[v]);
  EXPECT_EQ(rgba(20, 50), expected);
  EXPECT_GT(layer.rgb[v][1], layer.rgb[v][2]) << "green, not the default blue";
  EXPECT_EQ(rgba(20, 10), "00000000");
  EXPECT_EQ(rgba(20, 90), "00000000");
}

}  // namespace
}  // namespace norvex
