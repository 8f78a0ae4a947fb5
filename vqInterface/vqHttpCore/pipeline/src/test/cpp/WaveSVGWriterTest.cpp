#include "DataProcessorWaveSVG.hpp"
#include "PlotAxis.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace norvex {
namespace {

using test::plotAxis;

template <typename P>
std::string written(P& p) {
  std::ostringstream out;
  p.write(out);
  return out.str();
}

template <typename P>
std::string text(P& p) {
  std::ostringstream out;
  p.writeText(out);
  return out.str();
}

std::vector<std::string> attributes(const std::string& svg, const std::string& element, const std::string& name) {
  std::vector<std::string> found;
  const std::regex re("<" + element + " [^>]*" + name + "=\"([^\"]*)\"");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), re); it != std::sregex_iterator(); ++it)
    found.push_back((*it)[1]);
  return found;
}

std::size_t pointCount(const std::string& points) {
  return static_cast<std::size_t>(std::count(points.begin(), points.end(), ',') + 1) / 2;
}

TEST(WaveSVGWriterTest, AnEmptyColumnSplitsTheEnvelopeIntoOnePolygonPerRun) {
  // A plot 15 pixels wide has four 5-pixel columns of 100 samples each over
  // [0, 400); the third one gets no sample.
  DataProcessorWaveSVG p("w0i", "/p", 0);
  p.updateTransform(plotAxis(0, 400, 15), plotAxis(-1, 1, 100));
  p.resetData();
  for (int i = 0; i < 192; ++i) p.decimator().push_back(i, std::sin(i * 0.1));
  for (int i = 304; i < 400; ++i) p.decimator().push_back(i, std::sin(i * 0.1));
  const std::string svg = written(p);
  const auto points = attributes(svg, "polygon", "points");
  ASSERT_EQ(points.size(), 2u) << svg;
  EXPECT_EQ(pointCount(points[0]), 4u) << points[0];
  EXPECT_EQ(pointCount(points[1]), 2u) << points[1];
  EXPECT_EQ(attributes(svg, "polygon", "fill")[0], "#0000ff");
  EXPECT_EQ(attributes(svg, "polygon", "fill-opacity")[0], "0.5");
}

// On a value axis of decades ([0.1, 10], the value 1 at height 50) an
// envelope column that reaches down to 0 ends at the bottom edge, and one
// that holds only 0 lies along it; neither widens the wave's drawn range.
TEST(WaveSVGWriterTest, EnvelopeColumnsAnAxisOfDecadesCannotShowLieOnTheBottomEdge) {
  DataProcessorWaveSVG p("w0i", "/p", 0);
  // Four 5-pixel columns of 128 samples each over [0, 512): ones, ones and
  // zeros, zeros, ones. The samples sit between whole numbers, so that no
  // element of 16 lies on a column's edge.
  p.updateTransform(plotAxis(0, 512, 15), plotAxis(0.1, 10, 100, 1.0, 1));
  p.resetData();
  for (int i = 0; i < 512; ++i) {
    const bool zero = (i >= 128 && i < 256 && i % 2 == 0) || (i >= 256 && i < 384);
    p.decimator().push_back(i + 0.5, zero ? 0.0 : 1.0);
  }
  const std::string svg = written(p);
  const auto points = attributes(svg, "polygon", "points");
  ASSERT_EQ(points.size(), 1u) << svg;
  // x = 20 + 5 k; the outline one pixel above the maxima and below the
  // minima, the bottom edge at 120.
  EXPECT_EQ(points[0], "20,69,25,69,30,119,35,69,35,71,30,120,25,120,20,71");
  ASSERT_TRUE(p.screenRange().valid());
  EXPECT_EQ(p.screenRange().min(), 50);
  EXPECT_EQ(p.screenRange().max(), 50);
}

TEST(WaveSVGWriterTest, AnEnvelopeCarriesItsTraceThroughTheMiddleOfEachRun) {
  // A flat stretch at 0.5, one alternating between 0.2 and 0.8, a gap and a
  // flat stretch at 0.1, on a vertical axis 100 pixels high ending at 120.
  DataProcessorWaveSVG p("w0i", "/p", 0);
  p.updateTransform(plotAxis(0, 400, 15), plotAxis(0, 1, 100));
  p.resetData();
  for (int i = 0; i < 100; ++i) p.decimator().push_back(i, 0.5);
  for (int i = 100; i < 200; ++i) p.decimator().push_back(i, i % 2 == 0 ? 0.2 : 0.8);
  for (int i = 300; i < 400; ++i) p.decimator().push_back(i, 0.1);
  const std::string svg = written(p);
  const auto bands = attributes(svg, "polygon", "points");
  ASSERT_EQ(bands.size(), 2u) << svg;
  const auto traces = attributes(svg, "path class=\"wave-line\"", "d");
  ASSERT_EQ(traces.size(), 1u) << svg;
  // The bands' outlines lie a pixel outside the column's least and greatest
  // value: 20,39 ... 20,101 is 0.2 .. 0.8, 25,39 ... 25,111 is 0.1 .. 0.8,
  // 35,109 ... 35,111 is 0.1 alone. The line runs through their middles and
  // starts anew after the gap.
  EXPECT_EQ(bands[0], "20,39,25,39,25,111,20,101");
  EXPECT_EQ(traces[0], " M20 70 L25 75 M35 110") << svg;
  EXPECT_NE(svg.find("stroke: #0000ff; stroke-opacity: 0.5;"), std::string::npos) << "the wave's own colour";
  EXPECT_LT(svg.find("<polygon"), svg.find("wave-line")) << "the line is drawn over its band";
}

TEST(WaveSVGWriterTest, OnlyATraceCrowdedOntoItsPixelsGetsABand) {
  // A plot 200 pixels wide: up to one sample per pixel column the trace is
  // its line alone, through every sample; beyond that the band and the line
  // through its middle.
  const struct {
    int samples;
    bool band;
  } cases[] = {{2, false}, {50, false}, {199, false}, {200, false}, {201, true}, {2000, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.samples);
    DataProcessorWaveSVG p("w0i", "/p", 0);
    p.updateTransform(plotAxis(0, 1, 200), plotAxis(-1, 1, 100));
    p.resetData();
    for (int i = 0; i < c.samples; ++i) p.decimator().push_back(double(i) / c.samples, std::sin(i * 0.7));
    const std::string svg = written(p);
    EXPECT_EQ(attributes(svg, "polygon", "points").size(), c.band ? 1u : 0u) << svg;
    const auto trace = attributes(svg, c.band ? "path class=\"wave-line\"" : "path class=\"wave\"", "d");
    ASSERT_EQ(trace.size(), 1u) << svg;
    if (!c.band) {
      EXPECT_EQ(std::count(trace[0].begin(), trace[0].end(), 'L'), c.samples - 1) << trace[0];
    }
  }
}

TEST(WaveSVGWriterTest, StepsBarsAndLinePaths) {
  struct Case {
    const char* name;
    std::int32_t style;
    bool spectrum;
    double y0, y1;  // vertical axis
    double v0, v1;  // values at columns 10 and 20
    const char* d;
    std::int32_t yMapping = 0;
  };
  // x axis at offset 20, one pixel per unit; y axis 100 pixels high ending at 120.
  const Case cases[] = {
      {"steps with risers", 2, false, 0, 1, 0.2, 0.6, "M 30 100 m -5 0 l 10 0 l 0 -40 l 10 0"},
      {"steps without risers", 3, false, 0, 1, 0.2, 0.6, "M 30 100 m -5 0 l 10 0 m 0 -40 l 10 0"},
      // The zero line at height 50: a point at height 80 rises 30 pixels from it.
      {"bars", 1, false, -1, 1, 0.6, 0.6, "M 30 40 m -2 30 v -30 h 5 v 30 m 5 0 v -30 h 5 v 30 z"},
      {"spectrum", 0, true, -1, 1, 0.6, 0.6, "M 30 40 m -2 30 v -30 h 5 v 30 m 5 0 v -30 h 5 v 30 z"},
      // On decades the bars rise from the plot's height below its bottom
      // edge (the clip region cuts them): the value 1 at height 50.
      {"bars on decades", 1, false, 0.1, 10, 1, 1, "M 30 70 m -2 170 v -170 h 5 v 170 m 5 0 v -170 h 5 v 170 z", 1},
      {"line", 0, false, 0, 1, 0.2, 0.6, " M30 100 L40 60"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DataProcessorWaveSVG p("w0i", "/p", 0);
    DataProcessorParameters settings;
    settings.spectrum_i = c.spectrum;
    p.setParameters(settings);
    p.setDrawStyle(c.style);
    p.updateTransform(plotAxis(0, 100, 100), plotAxis(c.y0, c.y1, 100, 1.0, c.yMapping));
    p.resetData();
    p.decimator().push_back(10, c.v0);
    p.decimator().push_back(20, c.v1);
    const std::string svg = written(p);
    const auto d = attributes(svg, "path class=\"wave\"", "d");
    ASSERT_EQ(d.size(), 1u) << svg;
    EXPECT_EQ(d[0], c.d);
  }
}

TEST(WaveSVGWriterTest, LineMarksItsLastPointUntilComplete) {
  DataProcessorWaveSVG p("w0i", "/p", 0);
  p.updateTransform(plotAxis(0, 100, 100), plotAxis(0, 1, 100));
  p.resetData();
  for (int i = 0; i < 3; ++i) p.decimator().push_back(10 * i, 0.5);
  EXPECT_NE(written(p).find("<path stroke=\"#0000ff\" stroke-width=\"1pt\" fill=\"none\" d=\"M 40 70 m 0 -4"),
            std::string::npos);
  p.setCompleteCount(3);
  EXPECT_EQ(written(p).find("<path stroke="), std::string::npos);

  // Under a logarithmic axis a value of 0 breaks the line instead of failing.
  p.updateTransform(plotAxis(0, 100, 100), plotAxis(0.01, 10, 100, 1.0, 1));
  p.resetData();
  for (double v : {1.0, 2.0, 0.0, 3.0}) p.decimator().push_back(10 * v + 5, v);
  const auto d = attributes(written(p), "path class=\"wave\"", "d");
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(std::count(d[0].begin(), d[0].end(), 'M'), 2) << d[0];
  EXPECT_EQ(std::count(d[0].begin(), d[0].end(), 'L'), 1) << d[0];
}

TEST(WaveSVGWriterTest, TextExportWritesTheDelimiterAsText) {
  DataProcessorWaveSVG p("w0i", "/p", 0);
  p.updateTransform(plotAxis(0, 10, 100), plotAxis(0, 4, 100));
  p.resetData();
  p.decimator().push_back(1, 2);
  p.decimator().push_back(20, 3);  // outside the visible range
  EXPECT_EQ(text(p), "1.000000000000; 2.000000000000\r\n");
  DataProcessorParameters settings;
  settings.delimiter_i = "%s%n";
  p.setParameters(settings);
  EXPECT_EQ(text(p), "1.000000000000%s%n 2.000000000000\r\n");
}

TEST(WaveSVGWriterTest, TimeStampsCountFromTheOrigin) {
  DataProcessorTimestampWaveSVG p("w0i", "/p", 0);
  p.setTimeOrigin(1000);
  // The visible -0.5 .. 10.7 ticks become the time stamps 1000 .. 1010.
  p.updateTransform(plotAxis(-0.5, 10.7, 100), plotAxis(0, 40, 100, 2.0));
  p.resetData();
  for (std::uint64_t ts = 995; ts <= 1015; ++ts) p.decimator().push_back(ts, static_cast<double>(ts - 990));
  const std::string export1 = text(p);
  EXPECT_EQ(export1.substr(0, export1.find('\r')), "0.000000000000; 20.000000000000");
  // Every visible sample: time stamp 1010 (tick 10) lies inside the view.
  EXPECT_EQ(export1.substr(export1.rfind('\n', export1.size() - 2) + 1), "10.000000000000; 40.000000000000\r\n");
  EXPECT_EQ(std::count(export1.begin(), export1.end(), '\n'), 11);

  // A sample one tick before the origin lies left of the plot.
  p.updateTransform(plotAxis(0, 10, 100), plotAxis(0, 40, 100));
  p.resetData();
  for (std::uint64_t ts = 999; ts <= 1005; ++ts) p.decimator().push_back(ts, 1.0);
  written(p);
  ASSERT_EQ(p.points().size(), 7u);
  EXPECT_EQ(p.points()[0].column_i, -10);
  EXPECT_TRUE(p.points()[0].move_i);

  // A view reaching back before time stamp 0 still shows what it covers.
  p.setTimeOrigin(5);
  p.updateTransform(plotAxis(-100, 10, 100), plotAxis(0, 40, 100));
  p.resetData();
  for (std::uint64_t ts = 0; ts <= 20; ++ts) p.decimator().push_back(ts, 1.0);
  const std::string early = text(p);
  EXPECT_EQ(std::count(early.begin(), early.end(), '\n'), 16);  // time stamps 0 .. 15, the view's right edge
  p.setTimeOrigin(1000);

  // Physical time from the origin: ticks of a millisecond.
  p.updateTransform(plotAxis(0, 10, 100, 1e-3), plotAxis(0, 40, 100));
  p.resetData();
  p.decimator().push_back(1500, 2);
  EXPECT_EQ(text(p), "0.500000000000; 2.000000000000\r\n");
}

TEST(WaveSVGWriterTest, PeaksAreTheHighestMaximaAtTheirPositions) {
  // Bumps of height 3, 2 and 1 at samples 2000, 5000 and 8000 of 10000.
  auto wave = [](int i) {
    double v = 0;
    for (auto [at, height] : {std::pair{2000, 3.0}, {5000, 2.0}, {8000, 1.0}}) {
      const double d = (i - at) / 40.0;
      v += height * std::exp(-d * d);
    }
    return v;
  };
  DataProcessorWaveSVG plain("w0i", "/p", 0);
  DataProcessorTimestampWaveSVG stamped("w1i", "/p", 0);
  stamped.setTimeOrigin(100000);
  DataProcessorParameters settings;
  settings.peakCount_i = 2;
  settings.peaksEnabled_i = true;
  plain.setParameters(settings);
  stamped.setParameters(settings);
  plain.updateTransform(plotAxis(0, 9999, 800), plotAxis(0, 4, 100));
  stamped.updateTransform(plotAxis(0, 9.999, 800, 1e-3), plotAxis(0, 4, 100));
  plain.resetData();
  stamped.resetData();
  for (int i = 0; i < 10000; ++i) {
    plain.decimator().push_back(i, wave(i));
    stamped.decimator().push_back(100000 + static_cast<std::uint64_t>(i), wave(i));
  }
  plain.updatePeaks();
  stamped.updatePeaks();
  for (auto [filter, scale] : {std::pair{&plain.peakFilter(), 1.0}, {&stamped.peakFilter(), 1e-3}}) {
    ASSERT_EQ(filter->getPeakCount(), 2u);
    EXPECT_DOUBLE_EQ(filter->getPos(0), 2000 * scale);
    EXPECT_DOUBLE_EQ(filter->getHeight(0), wave(2000));
    EXPECT_DOUBLE_EQ(filter->getPos(1), 5000 * scale);
    EXPECT_DOUBLE_EQ(filter->getHeight(1), wave(5000));
  }
}

}  // namespace
}  // namespace norvex
