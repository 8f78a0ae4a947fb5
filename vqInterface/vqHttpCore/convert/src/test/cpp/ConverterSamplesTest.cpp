// The sample windows of a pass, the signal selection and the density scaling.

#include "ConverterFixture.hpp"
#include "ConverterSamples.hpp"
#include "DensityNormalizer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace norvex {
namespace {

using Stamps = std::vector<std::uint64_t>;

// Each value repeats its time stamp, so a sample can be recognised by either one; stamps 10 and 20
// give the samples {10, 10.0} and {20, 20.0}.
std::vector<CoreDouble> samples(const Stamps& stamps) {
  std::vector<CoreDouble> s;
  for (std::uint64_t t : stamps) s.push_back({t, double(t)});
  return s;
}

// The time stamps a window holds, oldest chunk first.
Stamps stampsOf(const SampleRanges<CoreDouble>& window) {
  // A range is half-open, and its indices count from the start of its chunk, not from the start of
  // the window; end itself is never read.
  Stamps found;
  for (const auto& r : window.ranges) {
    for (std::size_t i = r.begin; i < r.end; ++i) found.push_back(r[i].timestamp);
  }
  return found;
}

TEST(SampleRanges, WindowsOverChunksWithOneNeighbourEachSide) {
  struct Case {
    const char* name;
    std::vector<Stamps> chunks;
    std::size_t chunkCount;
    std::uint64_t from, to, trimAfter;
    Stamps expected;
    std::uint64_t span;
    Stamps trimmed;
  };
  // A neighbour joins only where the chunk has a sample inside the window: 100 alone before [150,
  // 200] gives nothing, but with 160 inside it is kept. In the row with two chunks, 20 and 30 lie
  // inside [15, 35] and bring in 10 and 40; the span is 10 + 10 = 20, without the gap between the
  // chunks.
  const Case cases[] = {
      {"one sample before the window", {{100}}, 1, 150, 200, 0, {}, 0, {}},
      {"the one before joins the one inside", {{100, 160}}, 1, 150, 200, 150, {100, 160}, 60, {160}},
      {"all after the window", {{300, 400}}, 1, 150, 200, 0, {}, 0, {}},
      {"both neighbours", {{10, 20, 30, 40, 50}}, 1, 25, 35, 30, {20, 30, 40}, 30, {40}},
      {"two chunks, the older one ends inside", {{10, 20}, {30, 40}}, 2, 15, 35, 20, {10, 20, 30, 40}, 20, {30, 40}},
      {"only the newest chunk", {{10, 20}, {30, 40}}, 1, 15, 35, 0, {30, 40}, 10, {30, 40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<CoreDouble>> chunks;
    for (const Stamps& s : c.chunks) chunks.push_back(samples(s));
    auto node = test::makeNode<CoreDouble>(chunks);
    // The chunk count runs back from the newest chunk. With a count of 1 the sample at 20 stays
    // out, although it lies inside [15, 35].
    SampleRanges<CoreDouble> window(*node, c.chunkCount, c.from, c.to);
    EXPECT_EQ(stampsOf(window), c.expected);
    EXPECT_EQ(window.count, c.expected.size());
    EXPECT_EQ(window.span, c.span);
    // Trimming keeps only samples strictly newer than the given stamp: after 30, the samples 20,
    // 30 and 40 shrink to 40. The count has to follow.
    window.trimAfter(c.trimAfter);
    EXPECT_EQ(stampsOf(window), c.trimmed);
    EXPECT_EQ(window.count, c.trimmed.size());
  }
}

TEST(SampleRanges, ShotsOverlappingTheWindowAreNotWidened) {
  std::vector<vqScopeWave> shots(4);
  const std::uint64_t ends[] = {100, 200, 300, 400};
  for (std::size_t i = 0; i < 4; ++i) {
    // The time stamp marks the end of a shot and the trigger its start, so these shots cover [50,
    // 100], [150, 200], [250, 300] and [350, 400].
    shots[i].timestamp = ends[i];
    shots[i].triggertimestamp = ends[i] - 50;
    shots[i].samplesPerChannel = 10;
  }
  auto node = test::makeNode<vqScopeWave>({shots});
  // [180, 260] meets the shots [150, 200] and [250, 300].
  SampleRanges<vqScopeWave> window(*node, 1, 180, 260);
  ASSERT_EQ(window.ranges.size(), 1u);
  EXPECT_EQ(window.ranges[0].begin, 1u);
  EXPECT_EQ(window.ranges[0].end, 3u);
  // The count is in samples per channel, not in shots: 2 shots of 10 give 20.
  EXPECT_EQ(window.count, 20u);
  // The shot ending exactly at 200 counts as already seen and goes, which leaves one shot of 10
  // samples.
  window.trimAfter(200);
  EXPECT_EQ(window.ranges[0].begin, 2u);
  EXPECT_EQ(window.count, 10u);
}

TEST(SignalSelection, CachedDerivedValuesAndIllegalIndices) {
  vqDemodSample s;
  s.x = 3;
  s.y = 4;
  s.r = 7;  // kept: not computed again
  // Computing r from x = 3 and y = 4 would give 5, so 7 proves that the stored value is used.
  EXPECT_EQ(selectDemodSignal(s, 2), 7.0);
  EXPECT_DOUBLE_EQ(selectDemodSignal(s, 3), std::atan2(4.0, 3.0));
  EXPECT_DOUBLE_EQ(s.theta, std::atan2(4.0, 3.0));
  EXPECT_THROW(selectDemodSignal(s, 10), VQAPIException);

  vqPwaSample b;
  b.x = 3;
  b.y = 4;
  b.countbin = 9;
  // Here r is not set beforehand, so it is computed as 5 and written back into the bin.
  EXPECT_EQ(selectSignal(b, 2), 5.0);
  EXPECT_EQ(b.r, 5.0);
  EXPECT_EQ(selectSignal(b, 4), 9.0);
  EXPECT_THROW(selectSignal(b, 5), VQAPIException);

  // The distance is second minus first, with a sign. Subtracting the unsigned stamps directly, 3 -
  // 5, would wrap to a huge positive number.
  EXPECT_EQ(horizontalDistance<std::uint64_t>(5, 3), -2.0);
  EXPECT_EQ(horizontalDistance<float>(0.5f, 0.25f), -0.25);
}

TEST(DensityNormalizer, ConstantAndPerPointBandwidths) {
  const std::vector<double> bandwidth = {4, -1};
  // One entry is enough for index 0; index 1 lies past this list but still inside the bandwidth
  // list.
  const std::vector<double> filter = {0.5};
  struct Case {
    const char* name;
    bool density, compensate, power, hasConstant;
    std::size_t index;
    double expected;  // of the value 2, constant bandwidth 4
  };
  // With a constant bandwidth the value is squared for powers: 2² / 4 = 1. With per-point
  // bandwidths it is not: 2 / 4 = 0.5. Compensation divides by the filter first: 2 / 0.5 = 4. The
  // row at index 1 also shows that the short filter list does no harm while it is not in use.
  const Case cases[] = {
      {"constant, power density", true, false, true, true, 0, 1},
      {"per point, power density", true, false, true, false, 0, 0.5},
      {"per point, density", true, false, false, false, 0, 1},
      {"per point, negative bandwidth: unchanged", true, false, true, false, 1, 2},
      {"constant, compensated", false, true, false, true, 0, 4},
      {"per point ignores compensation and power", false, true, true, false, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DensityNormalizer n(&bandwidth, &filter, c.density, 4.0, c.compensate, c.power, true, c.hasConstant);
    EXPECT_DOUBLE_EQ(n(c.index, 2.0), c.expected);
  }
  const DensityNormalizer compensated(&bandwidth, &filter, false, 4.0, true, false, true, true);
  // Compensation with a constant bandwidth reads the filter, so index 1 must throw instead of
  // reading past its single entry.
  EXPECT_THROW(compensated(1, 2.0), std::out_of_range);
}

}  // namespace
}  // namespace norvex
