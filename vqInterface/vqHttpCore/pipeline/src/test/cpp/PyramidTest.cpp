// The pyramid over every (horizontal, value) pair it serves: its shape after
// known pushes, its level choice, capacities, dropped samples, and random
// ranges against a plain scan of the same samples.

#include "SamplePyramidDecimator.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using namespace norvex;

namespace {

template <typename P>
class Pyramid : public testing::Test {
public:
  using H = typename P::first_type;
  using V = typename P::second_type;
  using Decimator = SamplePyramidDecimator<H, V>;
  using StatsLevel = typename Decimator::StatsLevel;

  static const StatsLevel& stats(const Decimator& p, std::size_t k) {
    return static_cast<const StatsLevel&>(*p.levels()[k]);
  }
};

// (uint32, float): the 16-byte samples of the benchmark's longest wave.
using Pairs = testing::Types<std::pair<double, double>, std::pair<std::uint64_t, double>, std::pair<double, float>,
                             std::pair<std::uint32_t, float>>;
TYPED_TEST_SUITE(Pyramid, Pairs);

const double kNaN = std::nan("");

}  // namespace

TYPED_TEST(Pyramid, CarriesCompletedElementsUpwards) {
  using H = typename TestFixture::H;
  using V = typename TestFixture::V;
  typename TestFixture::Decimator p(6);
  for (int i = 0; i < 16; ++i) p.push_back(H(i), V(i));
  EXPECT_EQ(this->stats(p, 1).size(), 1u);
  EXPECT_EQ(this->stats(p, 1).back().count_i, 16u);
  ASSERT_EQ(this->stats(p, 2).size(), 1u);
  EXPECT_EQ(this->stats(p, 2).back().merged_i, 1);
  EXPECT_EQ(this->stats(p, 2).back().count_i, 16u);
  for (std::size_t k = 3; k < 6; ++k) EXPECT_TRUE(p.levels()[k]->empty());

  p.push_back(H(16), V(16));
  EXPECT_EQ(p.rawLevel().capacity(), 256u);
  EXPECT_EQ(this->stats(p, 1).size(), 2u);
  for (int i = 17; i < 256; ++i) p.push_back(H(i), V(i));
  ASSERT_EQ(this->stats(p, 3).size(), 1u);
  EXPECT_EQ(this->stats(p, 3).back().merged_i, 1);
  EXPECT_EQ(this->stats(p, 3).back().count_i, 256u);
  EXPECT_EQ(this->stats(p, 2).back().count_i, 256u);
  EXPECT_TRUE(this->stats(p, 2).back().isComplete());
}

// Growth moves a level into new storage; the open element there keeps its
// merged parts, so it still completes after 16 of them.
TYPED_TEST(Pyramid, GrowthKeepsOpenElementsWhole) {
  using H = typename TestFixture::H;
  using V = typename TestFixture::V;
  typename TestFixture::Decimator p(6);
  // Level 1 grows from 16 to 256 elements at its 17th element (sample 257).
  for (int i = 0; i < 16 * 16 + 10; ++i) p.push_back(H(i), V(1));
  EXPECT_EQ(this->stats(p, 1).capacity(), 256u);
  EXPECT_EQ(this->stats(p, 1).back().merged_i, 10);
  for (int i = 16 * 16 + 10; i < 16 * 17; ++i) p.push_back(H(i), V(1));
  EXPECT_EQ(this->stats(p, 1).back().count_i, 16u);
  EXPECT_TRUE(this->stats(p, 1).back().isComplete());
}

TYPED_TEST(Pyramid, EdgesComeFromFinerLevels) {
  using H = typename TestFixture::H;
  using V = typename TestFixture::V;
  typename TestFixture::Decimator p(6);
  for (int i = 0; i < 300; ++i) p.push_back(H(i), V(i));
  EXPECT_EQ(p.levels()[2]->getLastHorizontal(), H(287));
  EXPECT_EQ(p.max(H(0), H(1000), 2), 299);
  EXPECT_EQ(p.min(H(0), H(1000), 2), 0);
  EXPECT_EQ(p.count(H(0), H(1000), 2), 300u);
  EXPECT_DOUBLE_EQ(p.avg(H(0), H(1000), 2), 149.5);
  // A range past every complete coarse element, read at the top level.
  // Past the span of level 2 only the open level-1 element (288 to 299) answers.
  EXPECT_EQ(p.count(H(290), H(1000), 5), 12u);
  EXPECT_EQ(p.max(H(290), H(1000), 5), 299);

  for (std::size_t maxPoints : {1000u, 100u}) {
    WaveStatistics forward, backward;
    p.getStatistics(H(0), H(1000), maxPoints, forward);
    p.getStatistics(H(1000), H(0), maxPoints, backward);
    for (const WaveStatistics* s : {&forward, &backward}) {
      EXPECT_EQ(s->count_i, 300u);
      EXPECT_EQ(s->min_i, 0);
      EXPECT_EQ(s->max_i, 299);
      EXPECT_DOUBLE_EQ(s->avg_i, 149.5);
      EXPECT_NEAR(s->M2_i, 2249975, 1e-6);
    }
    EXPECT_FALSE(forward.reversed_i);
    EXPECT_TRUE(backward.reversed_i);
  }
}

TYPED_TEST(Pyramid, ChoosesLevelByPointBudget) {
  using H = typename TestFixture::H;
  using V = typename TestFixture::V;
  typename TestFixture::Decimator p(6);
  for (int i = 0; i < 20000; ++i) p.push_back(H(i), V(0));
  struct Case {
    int end;
    std::size_t maxPoints, level;
  };
  const Case cases[] = {{900, 1000, 0},   {1000, 1000, 0}, {16015, 1000, 1}, {16016, 1000, 2},
                        {20000, 1000, 2}, {20000, 100, 2}, {20000, 4, 3},    {20000, 1, 4}};
  for (const Case& c : cases) EXPECT_EQ(p.levelFor(H(0), H(c.end), c.maxPoints), c.level) << c.end;
  // Beyond the top level the top level answers.
  typename TestFixture::Decimator small(3);
  for (int i = 0; i < 20000; ++i) small.push_back(H(i), V(0));
  EXPECT_EQ(small.levelFor(H(0), H(20000), 4), 2u);
}

TYPED_TEST(Pyramid, SizeAndRangeValues) {
  using H = typename TestFixture::H;
  using V = typename TestFixture::V;
  typename TestFixture::Decimator p(6);
  p.push_back(H(10), V(1));
  p.push_back(H(20), V(2));
  p.push_back(H(30), V(3));
  EXPECT_EQ(p.size(H(10), H(30)), 2u);
  EXPECT_EQ(p.size(H(30), H(10)), 2u);
  EXPECT_EQ(p.size(H(20), H(20)), 0u);
  struct Case {
    int a, b;
    double first, last;
  };
  const Case cases[] = {{15, 30, 2, 3}, {30, 15, 3, 2}, {21, 29, kNaN, kNaN}, {20, 20, 2, 2}};
  for (const Case& c : cases) {
    const auto r = p.rawLevel().getRangeValues(H(c.a), H(c.b));
    if (std::isnan(c.first)) {
      EXPECT_TRUE(std::isnan(r.first) && std::isnan(r.second));
    } else {
      EXPECT_EQ(r.first, c.first);
      EXPECT_EQ(r.second, c.last);
    }
  }
}

TYPED_TEST(Pyramid, ShrinksCapacityButNeverToNothing) {
  using H = typename TestFixture::H;
  using V = typename TestFixture::V;
  struct Case {
    int samples;
    std::size_t level0, level1, level2;
  };
  // Levels 0, 1 and 2 at 65536, 4096 and 16 after 4097 samples; an empty
  // level 0 is left alone, a nearly empty one keeps 16.
  const Case cases[] = {
      {4097, 8194, 513, 33}, {10000, 20000, 1251, 79}, {1000, 2000, 126, 16}, {0, 65536, 4096, 16}, {3, 16, 4096, 16}};
  for (const Case& c : cases) {
    typename TestFixture::Decimator p(6);
    for (int i = 0; i < 4097; ++i) p.push_back(H(i), V(i));
    ASSERT_EQ(p.rawLevel().capacity(), 65536u);
    p.clear();
    for (int i = 0; i < c.samples; ++i) p.push_back(H(i), V(i));
    p.shrinkCapacity();
    EXPECT_EQ(p.rawLevel().capacity(), c.level0) << c.samples;
    EXPECT_EQ(p.levels()[1]->capacity(), c.level1) << c.samples;
    EXPECT_EQ(p.levels()[2]->capacity(), c.level2) << c.samples;
    // The pyramid goes on taking samples whatever was shrunk.
    for (int i = c.samples; i < c.samples + 40; ++i) p.push_back(H(i), V(i));
    EXPECT_EQ(p.size(H(0), H(100000)), std::size_t(c.samples + 40));
    EXPECT_EQ(p.count(H(0), H(100000), 1), std::size_t(c.samples + 40));
  }
  typename TestFixture::Decimator p(6);
  for (int i = 0; i < 20000; ++i) p.push_back(H(i), V(i));
  p.shrinkCapacity();  // 4 x 20000 is above 65536: nothing to give back
  EXPECT_EQ(p.rawLevel().capacity(), 65536u);
}

TYPED_TEST(Pyramid, DropsAndCountsNonFiniteSamples) {
  using H = typename TestFixture::H;
  using V = typename TestFixture::V;
  typename TestFixture::Decimator p(6);
  const double inf = INFINITY;
  p.push_back(H(1), V(1));
  p.push_back(H(2), V(kNaN));
  p.push_back(H(3), V(inf));
  p.push_back(H(4), V(-inf));
  if constexpr (std::is_floating_point_v<typename TestFixture::H>) {
    p.push_back(H(kNaN), V(5));
    p.push_back(H(inf), V(5));
  }
  p.push_back(H(5), V(3));
  const std::uint64_t dropped = std::is_floating_point_v<typename TestFixture::H> ? 5 : 3;
  EXPECT_EQ(p.droppedSamples(), dropped);
  WaveStatistics s;
  p.getStatistics(H(0), H(10), 1000, s);
  EXPECT_EQ(s.count_i, 2u);
  EXPECT_EQ(s.avg_i, 2);
  EXPECT_EQ(p.avg(H(0), H(10), 1), 2);
}

// Random ranges at every level against a scan of the same samples. Ranges on
// the coarse level's element boundaries are answered exactly; any other range
// lies between the exact samples and those of the coarse elements it touches.
TYPED_TEST(Pyramid, RandomRangesMatchAScan) {
  using H = typename TestFixture::H;
  using V = typename TestFixture::V;
  std::mt19937_64 random(49);
  std::uniform_real_distribution<double> value(-100, 100);
  const std::size_t n = 70000;  // reaches level 4
  typename TestFixture::Decimator p(6);
  std::vector<double> values(n);
  auto x = [](std::size_t i) { return H(1000 + 3 * i); };
  for (std::size_t i = 0; i < n; ++i) {
    values[i] = double(V(value(random)));
    p.push_back(x(i), V(values[i]));
  }
  // Samples [i0, i1) scanned.
  auto scan = [&](std::size_t i0, std::size_t i1) {
    RangeSummary s;
    for (std::size_t i = i0; i < i1; ++i) {
      RangeSummary one;
      one.count_i = 1;
      one.avg_i = one.min_i = one.max_i = values[i];
      one.M2_i = 0;
      s.combine(one);
    }
    return s;
  };
  auto bound = [&](std::size_t i) { return i < n ? x(i) : x(n); };
  std::uniform_int_distribution<std::size_t> index(0, n);
  for (std::size_t level = 0; level < 6; ++level) {
    const std::size_t grain = std::size_t(1) << (4 * std::min<std::size_t>(level, 4));
    for (int round = 0; round < 40; ++round) {
      std::size_t i0 = index(random), i1 = index(random);
      if (i0 > i1) std::swap(i0, i1);
      // Element boundaries of the level.
      const std::size_t a0 = i0 / grain * grain, a1 = std::min(n, (i1 + grain - 1) / grain * grain);
      const RangeSummary exact = scan(a0, a1);
      const RangeSummary got = p.refined(bound(a0), bound(a1), level);
      ASSERT_EQ(got.count_i, exact.count_i) << level << " " << a0 << " " << a1;
      if (exact.count_i == 0) continue;
      EXPECT_EQ(got.min_i, exact.min_i);
      EXPECT_EQ(got.max_i, exact.max_i);
      EXPECT_NEAR(got.avg_i, exact.avg_i, 1e-9);
      EXPECT_NEAR(got.M2_i, exact.M2_i, 1e-9 * exact.M2_i + 1e-6);

      // Unaligned: between the exact range and the touched elements.
      if (i0 == i1) continue;
      const RangeSummary inner = scan(i0, i1);
      const RangeSummary loose = p.refined(bound(i0), bound(i1), level);
      EXPECT_GE(loose.count_i, inner.count_i);
      EXPECT_LE(loose.count_i, exact.count_i);
      EXPECT_LE(loose.min_i, inner.min_i);
      EXPECT_GE(loose.min_i, exact.min_i);
      EXPECT_GE(loose.max_i, inner.max_i);
      EXPECT_LE(loose.max_i, exact.max_i);
    }
  }
  // With a budget that reads level 0 the statistics are those of the scan.
  for (int round = 0; round < 20; ++round) {
    std::size_t i0 = index(random), i1 = index(random);
    if (i0 > i1) std::swap(i0, i1);
    WaveStatistics s;
    p.getStatistics(bound(i1), bound(i0), n, s);
    const RangeSummary exact = scan(i0, i1);
    EXPECT_EQ(s.count_i, exact.count_i);
    if (exact.count_i == 0) continue;
    EXPECT_EQ(s.min_i, exact.min_i);
    EXPECT_EQ(s.max_i, exact.max_i);
    EXPECT_NEAR(s.avg_i, exact.avg_i, 1e-9);
  }

  // Old data dropped from every level: ranges after the cut still add up.
  const std::size_t cut = 30001;
  p.eraseBefore(x(cut));
  EXPECT_EQ(p.size(x(0), x(n)), n - cut);
  for (std::size_t level = 0; level < 6; ++level) {
    const std::size_t grain = std::size_t(1) << (4 * std::min<std::size_t>(level, 4));
    std::uniform_int_distribution<std::size_t> after((cut + grain - 1) / grain, n / grain + 1);
    for (int round = 0; round < 20; ++round) {
      std::size_t a0 = after(random) * grain, a1 = after(random) * grain;
      if (a0 > a1) std::swap(a0, a1);
      a1 = std::min(a1, n);
      const RangeSummary exact = scan(std::min(a0, a1), a1);
      const RangeSummary got = p.refined(bound(std::min(a0, a1)), bound(a1), level);
      ASSERT_EQ(got.count_i, exact.count_i) << level << " " << a0 << " " << a1;
      if (exact.count_i == 0) continue;
      EXPECT_EQ(got.min_i, exact.min_i);
      EXPECT_EQ(got.max_i, exact.max_i);
      EXPECT_NEAR(got.avg_i, exact.avg_i, 1e-9);
    }
  }
}

// Every column of an envelope, read at whatever level the budget picks,
// together spans the range's samples and no more than the coarse elements it
// touches.
TYPED_TEST(Pyramid, DecimatedEnvelopeSpansTheRange) {
  using H = typename TestFixture::H;
  using V = typename TestFixture::V;
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> value(-1, 1);
  const std::size_t n = 300000;
  typename TestFixture::Decimator p(6);
  std::vector<double> values(n);
  for (std::size_t i = 0; i < n; ++i) {
    values[i] = double(V(value(random)));
    p.push_back(H(10 * i), V(values[i]));
  }
  std::uniform_int_distribution<std::size_t> index(0, n - 1);
  for (int round = 0; round < 30; ++round) {
    std::size_t i0 = index(random), i1 = index(random);
    if (i0 > i1) std::swap(i0, i1);
    if (i1 - i0 < 2000) continue;
    std::vector<DecimatedColumn> columns(800);
    p.getDecimated(H(10 * i0), H(10 * i1), 8 * 800, false, columns);
    double lo = INFINITY, hi = -INFINITY;
    for (const DecimatedColumn& c : columns)
      if (c.count_i != 0) lo = std::min(lo, c.min_i), hi = std::max(hi, c.max_i);
    const auto inner = std::minmax_element(values.begin() + i0, values.begin() + i1);
    const std::size_t g = 4096;  // the coarsest grain 6400 points over this range can pick
    const auto outer = std::minmax_element(values.begin() + i0 / g * g,
                                           values.begin() + std::min(n, (i1 + g - 1) / g * g));
    EXPECT_LE(lo, *inner.first);
    EXPECT_GE(hi, *inner.second);
    EXPECT_GE(lo, *outer.first);
    EXPECT_LE(hi, *outer.second);
  }
  std::vector<DecimatedColumn> none;
  p.getDecimated(H(0), H(100), 10, false, none);  // no columns: nothing to divide by
}

// Fewer horizontal units than columns, read at a coarse level: for time
// stamps the column width would be 0 ticks.
TYPED_TEST(Pyramid, NarrowRangeAtACoarseLevel) {
  using H = typename TestFixture::H;
  using V = typename TestFixture::V;
  typename TestFixture::Decimator p(6);
  // Level 2 holds one element (0 to 255); the samples 256 to 269 are only in
  // level 1's open element.
  for (int i = 0; i < 270; ++i) p.push_back(H(i), V(i));
  ASSERT_EQ(p.levelFor(H(0), H(270), 1), 2u);
  std::vector<DecimatedColumn> columns(800);
  p.getDecimated(H(0), H(270), 1, false, columns);
  double lo = INFINITY, hi = -INFINITY;
  for (const DecimatedColumn& c : columns)
    if (c.count_i != 0) lo = std::min(lo, c.min_i), hi = std::max(hi, c.max_i);
  EXPECT_EQ(columns[0].count_i, 1u);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 269);  // filled in from level 1 into a column near the end
  EXPECT_EQ(columns[799].count_i, 0u);
}
