// Periodic waveforms and sweep or spectrum clusters into a double processor:
// the whole visible data set each time, scaled into densities; and the
// kinds the SVG converter does not take.

#include "ConverterFixture.hpp"
#include "LogRecorder.hpp"
#include "ProcessInterface.hpp"
#include "VQAPIException.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace norvex {
namespace {

using test::makeNode;
using test::rawPoints;
using test::snapshot;
using Points = std::vector<std::pair<double, double>>;

constexpr double kPi = 3.14159265358979323846;

// The processor is handed the address of the parameters member and reads it during later
// conversions, so a Wave has to stay where it was built and must not be copied or moved.
struct Wave {
  DataProcessorWaveSVG p;
  test::MapParameters parameters;
  explicit Wave(std::int64_t index = 0) : p("w", "/dev0/sweeps/0", index) {
    p.updateTransform(test::plotAxis(0, 10), test::plotAxis(-1, 1));
    // This setting names the cluster entry to draw; it matches the key under which cluster()
    // stores its values.
    parameters.strings["variable"] = "value";
    p.setParameterSource(&parameters, "/dev0/sweeps/0.r");
  }
  // Each feed builds a new converter around one accept, as the server does, so whatever lasts from
  // one feed to the next lives in the processor.
  template <typename Node>
  void feed(const Node& node) {
    ConverterToWaveSVG converter(&p);
    node.accept(converter);
  }
};

// ---- Periodic waveforms ---------------------------------------------------------

// 1000 bins of one complex tone at harmonic 3 of the 512 points transformed.
vqPwaWave tone(double frequency) {
  vqPwaWave w;
  w.frequency = frequency;
  for (std::size_t i = 0; i < 1000; ++i) {
    vqPwaSample b;
    // The phase spreads one turn over all 1000 bins, while the tone below is laid out over 512
    // points. The two are independent: the phase gives the horizontal position, x and y the
    // content.
    b.binphase = 2 * kPi * double(i) / 1000;
    // The first 512 bins hold exactly three periods. A whole number of periods puts the entire
    // tone into harmonic 3; a fraction would leak into its neighbours and break the near-zero
    // check on the other harmonics.
    b.x = std::cos(2 * kPi * 3 * double(i) / 512);
    b.y = std::sin(2 * kPi * 3 * double(i) / 512);
    // The count equals the bin index, so a point drawn from the count tells which bin it came
    // from.
    b.countbin = std::uint32_t(i);
    w.bins.push_back(b);
  }
  return w;
}

TEST(PeriodicWaveConversion, HarmonicsUpToTheCountAndBelow900MHz) {
  struct Case {
    double frequency;
    std::int32_t harmonics;
    bool numberAxis;
    std::size_t points;
    double top;
  };
  // The second row is cut by frequency: 9 × 100 MHz is exactly 900 MHz and still allowed, so
  // harmonics 0 to 9 remain of the 20 asked for. Counts of 0 and 1 both give two points. The top
  // is the last harmonic times the horizontal scaling, for example 19 × 1 kHz = 19e3, or 1 × 1 on
  // the harmonic-number axis.
  const Case cases[] = {
      {1e3, 20, false, 20, 19e3},  // harmonics 0 to 19
      {1e8, 20, false, 10, 9e8},   // 0 to 9: none above 900 MHz
      {1e3, 0, true, 2, 1},        // 0 and 1, on the harmonic-number axis
      {1e3, 1, false, 2, 1e3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frequency);
    Wave w;
    w.p.setHarmonicsMode(true);
    w.p.setHarmonicCount(c.harmonics);
    w.p.setHarmonicNumberAxis(c.numberAxis);
    w.p.decimator().push_back(-1.0, 99.0);  // replaced, not kept
    w.feed(*makeNode<vqPwaWave>({{tone(c.frequency)}}));
    const auto points = rawPoints(w.p);
    ASSERT_EQ(points.size(), c.points);
    for (std::size_t k = 0; k < points.size(); ++k) {
      // Raw points are stored by harmonic number in either axis mode; only the scaling checked
      // below turns them into frequencies.
      EXPECT_EQ(points[k].first, double(k));
      // The tone's line is twice the transform length; the rest is rounding.
      EXPECT_NEAR(points[k].second, k == 3 ? 1024.0 : 0.0, 0.01) << k;
    }
    EXPECT_DOUBLE_EQ(w.p.physXScaling(), c.numberAxis ? 1.0 : c.frequency);
    // The factor is 1/512, the inverse of the transform length, so the raw line of 1024 is shown
    // as 2.
    EXPECT_DOUBLE_EQ(w.p.physYScaling(), 0.5 / 256);
    ASSERT_TRUE(w.p.horizontalRange().valid());
    EXPECT_EQ(w.p.horizontalRange().max(), c.top);
  }
}

TEST(PeriodicWaveConversion, PhaseWaveOfTheSelectedSignal) {
  vqPwaWave wave = tone(1e3);
  // Only x of bin 5 is spoiled. Index 0 reads x directly and index 2 derives r from it, while
  // index 4 reads the count and never sees the NaN.
  wave.bins[5].x = kNaN;
  auto node = makeNode<vqPwaWave>({{wave}});
  for (std::int64_t index : {0, 2, 4}) {
    SCOPED_TRACE(index);
    Wave w(index);
    // The time axis is switched on for the last index only, so both horizontal scalings are
    // covered in one loop.
    w.p.setTimeAxis(index == 4);
    w.feed(*node);
    const auto points = rawPoints(w.p);
    // NaN x leaves bin 5 out of x and r; the count has no NaN.
    ASSERT_EQ(points.size(), index == 4 ? 1000u : 999u);
    const vqPwaSample& b = node->chunks().back()->samples.back().bins[7];
    const double expected = index == 0 ? b.x : index == 2 ? std::hypot(b.x, b.y) : 7.0;
    // Bin 5 is missing for x and r, which moves bin 7 up to position 6; with the count every bin
    // keeps its place.
    const auto& at7 = points[index == 4 ? 7 : 6];
    EXPECT_EQ(at7.first, b.binphase);
    EXPECT_DOUBLE_EQ(at7.second, expected);
    // Dividing the phase by 2π f turns radians into seconds: a full turn at 1 kHz becomes 1 ms.
    // The stored positions stay in radians, and only the scaling and the horizontal range change.
    const double u = index == 4 ? 1 / (2 * kPi * 1e3) : 1.0;
    EXPECT_DOUBLE_EQ(w.p.physXScaling(), u);
    EXPECT_DOUBLE_EQ(w.p.horizontalRange().max(), wave.bins.back().binphase * u);
  }
  // r was kept in the node's bin.
  EXPECT_FALSE(std::isnan(node->chunks().back()->samples.back().bins[7].r));
}

// Two kinds of rejection are told apart: a wave with frequency zero or an overflow flag is skipped
// silently, while an illegal signal index throws. In both cases the point pushed beforehand must
// survive, so the checks have to come before the processor is restarted.
TEST(PeriodicWaveConversion, UnusableWavesAndIndicesLeaveTheWave) {
  vqPwaWave zero = tone(0);
  vqPwaWave overflow = tone(1e3);
  overflow.overflow = 0x80;
  for (const vqPwaWave& wave : {zero, overflow}) {
    Wave w;
    w.p.decimator().push_back(1.0, 2.0);
    const auto before = snapshot(w.p);
    w.feed(*makeNode<vqPwaWave>({{wave}}));
    EXPECT_TRUE(snapshot(w.p) == before);
  }
  // Indices 0 to 4 select a signal of a bin, so 5 is the first one past them.
  Wave w(5);
  w.p.decimator().push_back(1.0, 2.0);
  const auto before = snapshot(w.p);
  EXPECT_THROW(w.feed(*makeNode<vqPwaWave>({{tone(1e3)}})), VQAPIException);
  EXPECT_TRUE(snapshot(w.p) == before);
}

// ---- Clusters -------------------------------------------------------------------

vqAnyCluster cluster(std::vector<double> grid, std::vector<double> value) {
  vqAnyCluster c;
  c.elements["grid"] = std::move(grid);
  c.elements["value"] = std::move(value);
  // The size is read from the stored entry because the grid parameter has been moved from by now.
  // The bandwidth entry must be present even when no density is asked for, since a cluster without
  // one clears the wave; ones leave the values unchanged when divided.
  c.elements["bandwidth"] = std::vector<double>(c.elements["grid"].size(), 1.0);
  return c;
}

std::vector<double> range(double first, std::size_t n) {
  std::vector<double> v;
  for (std::size_t i = 0; i < n; ++i) v.push_back(first + double(i));
  return v;
}

TEST(ClusterConversion, VisibleGridPointsAndTheirNeighbours) {
  struct Case {
    const char* name;
    vqAnyCluster data;
    Points expected;
  };
  // In the first row the grid runs from 5 to 14 and the points stop at 11, the first one past the
  // view. With the whole grid beyond the view, its last two points remain. In the third row -5 and
  // 15 enclose [0, 10], so both are kept and 25 is not. In the last row a NaN in either the value
  // or the position drops that point alone.
  const Case cases[] = {
      // [0, 10] visible: up to the first point after it.
      {"inside", cluster(range(5, 10), range(0, 10)), {{5, 0}, {6, 1}, {7, 2}, {8, 3}, {9, 4}, {10, 5}, {11, 6}}},
      {"all beyond", cluster(range(20, 5), range(0, 5)), {{23, 3}, {24, 4}}},
      // A segment that crosses the whole view is drawn, not the grid's end.
      {"across", cluster({-5, 15, 25}, {1, 2, 3}), {{-5, 1}, {15, 2}}},
      {"NaN values and positions", cluster({8, 9, kNaN, 10}, {1, kNaN, 3, 4}), {{8, 1}, {10, 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Wave w;
    // A leftover from an earlier pass, which the restart has to remove because each cluster
    // replaces the whole wave.
    w.p.decimator().push_back(-100.0, 1.0);
    w.feed(*makeNode<vqAnyCluster>({{c.data}}));
    EXPECT_EQ(rawPoints(w.p), c.expected);
    // The settings must be looked up under the key given with the parameter source, not under the
    // processor's own path, which lacks the ".r".
    EXPECT_EQ(w.parameters.key(), "/dev0/sweeps/0.r");
  }
}

TEST(ClusterConversion, DensityScaling) {
  struct Case {
    const char* name;
    bool bw;
    bool pwr;
    bool compensate;
    bool resolution;
    double expected;  // of the value 2 at bandwidth 4, filter 0.5
  };
  const Case cases[] = {
      {"plain", false, false, false, false, 2},
      {"per-point density", true, false, false, false, 1},  // 2 / sqrt(4)
      {"per-point power density", true, true, false, false, 0.5},
      {"power without density", false, true, false, false, 2},             // no constant bandwidth: not squared
      {"constant density", true, false, false, true, 2 / std::sqrt(8.0)},  // nenbw 2 × resolution 4
      {"constant power density", true, true, false, true, 0.5},            // 2² / 8
      {"compensated power", false, true, true, true, 16},                  // (2 / 0.5)²
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vqAnyCluster data = cluster({1, 2, 3}, {2, 2, 2});
    data.elements["bandwidth"] = {4, 4, 0};  // no scaling at a bandwidth of 0
    data.elements["filter"] = {0.5, 0.5, 0.5};
    // The resolution entry brings in a constant bandwidth, here 2 × 4 = 8, which replaces the
    // per-point list. Squaring and filter compensation take effect only in this mode.
    if (c.resolution) {
      data.elements["resolution"] = {4};
      data.elements["nenbw"] = {2};
    }
    Wave w;
    // Density and power come from the wave's settings, whereas filter compensation is switched on
    // the processor itself.
    w.parameters.bools = {{"bw", c.bw}, {"pwr", c.pwr}};
    w.p.setFilterCompensation(c.compensate);
    w.feed(*makeNode<vqAnyCluster>({{data}}));
    const auto points = rawPoints(w.p);
    ASSERT_EQ(points.size(), 3u);
    EXPECT_DOUBLE_EQ(points[0].second, c.expected);
    // The third point has bandwidth 0 and keeps its value 2. With a constant bandwidth the
    // per-point list is not used, so that point is scaled like the others and this check does not
    // apply.
    if (!c.resolution) {
      EXPECT_DOUBLE_EQ(points[2].second, 2.0);
    }
    ASSERT_TRUE(w.p.valueRange().valid());
    // The range is built from the scaled values. For the per-point density the points are 1, 1 and
    // 2, so the unscaled third point sets the maximum.
    EXPECT_DOUBLE_EQ(w.p.valueRange().max(), std::max(c.expected, points[2].second));
  }
}

TEST(ClusterConversion, MissingEntriesClearShortOnesFailAndLeaveTheWave) {
  vqAnyCluster noBandwidth = cluster({1, 2}, {1, 2});
  noBandwidth.elements.erase("bandwidth");
  vqAnyCluster noFilter = cluster({1, 2}, {1, 2});
  for (const vqAnyCluster* data : {&noBandwidth, &noFilter}) {
    Wave w;
    // A filter is needed only under compensation, so it is switched on just for the cluster that
    // lacks one. The missing bandwidth clears the wave even with densities off.
    w.p.setFilterCompensation(data == &noFilter);
    w.p.decimator().push_back(1.0, 1.0);
    w.feed(*makeNode<vqAnyCluster>({{*data}}));
    EXPECT_TRUE(rawPoints(w.p).empty());
  }
  // An empty node or chunk clears the wave too.
  Wave cleared;
  cleared.p.decimator().push_back(1.0, 1.0);
  cleared.feed(*makeNode<vqAnyCluster>({{}}));
  EXPECT_TRUE(rawPoints(cleared.p).empty());

  struct Case {
    const char* name;
    const char* entry;
    bool bw;
    bool compensate;
  };
  // Each row switches on the one feature that reads the shortened entry; a short list that nobody
  // reads would not fail.
  const Case cases[] = {
      {"value", "value", false, false},
      {"bandwidth for densities", "bandwidth", true, false},
      {"filter for compensation", "filter", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vqAnyCluster data = cluster({1, 2, 3}, {1, 2, 3});
    data.elements["filter"] = {1, 1, 1};
    // Without a constant bandwidth the filter would never be read, and its short length would go
    // unnoticed.
    if (c.compensate) data.elements["resolution"] = {1};
    data.elements[c.entry] = {1, 1};
    Wave w;
    w.parameters.bools["bw"] = c.bw;
    w.p.setFilterCompensation(c.compensate);
    w.p.decimator().push_back(1.0, 5.0);
    // With a valid value range in place, the snapshot also catches a range that was reset before
    // the failure, not only lost points.
    w.p.valueRange().update(5.0, 5.0);
    const auto before = snapshot(w.p);
    try {
      w.feed(*makeNode<vqAnyCluster>({{data}}));
      // This records the failure without leaving the test, so the comparison with the snapshot
      // still runs.
      ADD_FAILURE() << "accepted";
    } catch (const VQException& e) {
      EXPECT_NE(std::string(e.what()).find("'" + std::string(c.entry) + "' holds 2 values for a grid of 3"),
                std::string::npos)
          << e.what();
    }
    EXPECT_TRUE(snapshot(w.p) == before);
  }
}

// The restart works on either kind of processor, but grid points go only into one with double
// positions. The old point at stamp 5 therefore disappears and nothing takes its place.
TEST(ClusterConversion, ATimeStampProcessorIsClearedButGetsNoPoints) {
  DataProcessorTimestampWaveSVG p("w", "/dev0/sweeps/0", 0);
  p.updateTransform(test::plotAxis(0, 10), test::plotAxis(-1, 1));
  p.decimator().push_back(5, 1.0);
  ConverterToWaveSVG converter(&p);
  converter.convertCluster(cluster({1, 2}, {1, 2}));
  EXPECT_TRUE(rawPoints(p).empty());
}

TEST(ClusterConversion, AGridNormalisedAgainstAReferenceSweepInTheWavesCalibMode) {
  // The reference, interpolated to the grid 1, 2, 3, reads 2, 3, 4.
  const vqAnyCluster reference = cluster({0, 4}, {1, 5});
  // Subtracting gives 2 - 2, 4 - 3 and 6 - 4; mode "1" divides instead and gives 2/2, 4/3 and 6/4.
  const struct Case {
    const char* calib;
    Points expected;
  } cases[] = {
      {nullptr, {{1, 0}, {2, 1}, {3, 2}}},  // no setting: subtract
      {"0", {{1, 0}, {2, 1}, {3, 2}}},
      {"1", {{1, 1}, {2, 4.0 / 3}, {3, 1.5}}},
      {"x", {{1, 0}, {2, 1}, {3, 2}}},  // not a number: the default
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.calib ? c.calib : "none");
    Wave w;
    if (c.calib) w.parameters.strings["calib"] = c.calib;
    auto chunk = std::make_shared<vqDataChunk<vqAnyCluster>>();
    // Only the last cluster may be drawn. If the nines were used, subtraction would start at 9 - 2
    // = 7.
    chunk->samples = {cluster({1, 2, 3}, {9, 9, 9}), cluster({1, 2, 3}, {2, 4, 6})};
    ConverterToWaveSVG converter(&w.p);
    converter.convertGrid(*chunk, reference);
    const auto points = rawPoints(w.p);
    ASSERT_EQ(points.size(), c.expected.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
      EXPECT_DOUBLE_EQ(points[i].first, c.expected[i].first);
      EXPECT_DOUBLE_EQ(points[i].second, c.expected[i].second);
    }
    // Normalising has to work on a copy, because the chunk belongs to the caller and converting it
    // again would otherwise apply the reference twice.
    EXPECT_EQ(chunk->samples.back().elements["value"], (std::vector<double>{2, 4, 6})) << "the result stays as it is";
    EXPECT_EQ(w.parameters.key(), "/dev0/sweeps/0.r");
    converter.convertGrid(vqDataChunk<vqAnyCluster>(), reference);
    EXPECT_TRUE(rawPoints(w.p).empty()) << "an empty chunk clears the wave";
  }
}

// ---- Kinds the converter does not take -------------------------------------------

TEST(OtherKinds, LeaveTheWaveAndAnEmptyNodeOnlyLogs) {
  // The recorder has to exist before the first feed, or the message counted at the end would be
  // missed.
  test::LogRecorder log;
  Wave w;
  w.p.decimator().push_back(1.0, 2.0);
  const auto before = snapshot(w.p);
  const std::vector<vqNodePtr> nodes = {
      std::make_shared<vqNodeNone>(),
      makeNode<std::string>({{"text"}}),
      makeNode<CoreInteger>({{{15000, 3}}}),
      makeNode<std::uint64_t>({{7}}),
      makeNode<vqAuxInSample>({{{15000, 1, 2}}}),
      makeNode<vqDioSample>({{{15000, 3}}}),
      makeNode<vqTreeChanged>({{{15000, 1, "/dev0"}}}),
      makeNode<vqWaveProperty>({{{}}}),
      makeNode<CoreAsyncReply>({{{}}}),
      // Streamed kinds need a time-stamp processor.
      makeNode<CoreDouble>({{{15000, 1.0}}}),
      makeNode<vqScopeWave>({{vqScopeWave()}}),
      // An empty node of a streamed kind.
      makeNode<CoreDouble>({}),
  };
  // All nodes go into the same wave, so a single snapshot afterwards shows whether one of them
  // cleared or changed it.
  for (const vqNodePtr& node : nodes) w.feed(*node);
  EXPECT_TRUE(snapshot(w.p) == before);
  // The message may appear once for the whole list; ignoring the unsupported kinds must not log it
  // as well.
  EXPECT_EQ(log.count(logging::error, "Warning: Returning EmptyNode. Value will be empty."), 1u);

  // Periodic waveforms need a double processor.
  DataProcessorTimestampWaveSVG stamps("w", "/dev0/pwas/0/wave", 0);
  stamps.updateTransform(test::plotAxis(0, 10), test::plotAxis(-1, 1));
  stamps.decimator().push_back(5, 1.0);
  ConverterToWaveSVG converter(&stamps);
  makeNode<vqPwaWave>({{tone(1e3)}})->accept(converter);
  EXPECT_EQ(rawPoints(stamps).size(), 1u);
}

}  // namespace
}  // namespace norvex
