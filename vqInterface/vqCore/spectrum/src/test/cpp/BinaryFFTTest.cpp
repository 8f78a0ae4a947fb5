// The zoom FFT's spectrum block: every spectrum against the defining sum of
// the same samples with the window written out here, grids, the transform
// decision, gaps, and previews taken from a ring that has already wrapped.
#include "BinaryFFT.hpp"
#include "VQException.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

namespace norvex {
namespace impl {
namespace {

// Runs blocks through appendSamples, transformDue, doFFT and assign, in that order, and compares
// the cluster that comes out with figures worked out here by separate code. samples() makes a
// repeatable signal at a fixed spacing, definingSum() turns the same samples into the expected
// grid, x and y, and expectSpectrum() compares the two. The order of calls matters, because
// transformDue() sets the length that doFFT() then transforms. Tests share only the constants and
// helpers; each builds its own blocks.
constexpr double kPi = 3.141592653589793;
constexpr std::uint64_t kDelta = 900000;   // ticks between samples
constexpr double kTimeBase = 1.0 / 1.8e9;  // 2000 samples/s
constexpr double kTimeConstant = 1e-3;

// The signal depends on k alone, so a second call with a later firstStamp repeats the values and
// moves just the timestamps. Callers that want one unbroken stream must pass the stamp that
// follows the last one, count * kDelta further on.
std::vector<VQDemodSample> samples(std::size_t count, std::uint64_t firstStamp = 1000) {
  std::vector<VQDemodSample> out(count);
  for (std::size_t k = 0; k < count; ++k) {
    VQDemodSample& s = out[k];
    s.timeStamp = firstStamp + k * kDelta;
    // A phase that turns fast enough to wrap, an amplitude and a frequency
    // that wander.
    const double r = 1.0 + 0.3 * std::sin(0.7 * double(k)) + 0.01 * double(k % 5);
    // The step between neighbours stays within about 2.3 +/- 0.25 rad, below pi, so unwrapping has
    // one answer, while atan2 already wraps at k = 2 (about 4.4 rad). The amplitude never drops
    // below 0.7, so the angle is always defined.
    const double theta = 2.3 * double(k) + 0.2 * std::cos(1.3 * double(k));
    s.x = r * std::cos(theta);
    s.y = r * std::sin(theta);
    s.frequency = 1000.0 + 3.0 * std::sin(0.4 * double(k)) + double(k % 3);
  }
  return out;
}

// The window written out from its definition (span n - 1).
double windowValue(std::uint32_t kind, std::size_t k, std::size_t n, double& gain) {
  // Needs n of at least 2, since n = 1 would divide by zero. The gain comes back through the
  // reference on each call, whatever k is.
  const double x = 2 * kPi * double(k) / double(n - 1);
  switch (kind) {
    case 0: gain = 1.0; return 1.0;
    case 1: gain = 0.5; return 0.5 - 0.5 * std::cos(x);
    case 2: gain = 0.54; return 0.54 - 0.46 * std::cos(x);
    default:
      gain = 0.35875;
      return 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
  }
}

// The quantity a mode transforms, for samples in time order.
std::vector<double> quantity(std::uint64_t mode, const std::vector<VQDemodSample>& s) {
  // Modes 2 and 4 both take the last branch and give the same detrended phase; the derivative that
  // sets mode 4 apart is applied per bin in definingSum().
  const std::size_t n = s.size();
  std::vector<double> q(n);
  if (mode == 1) {
    for (std::size_t k = 0; k < n; ++k) q[k] = std::hypot(s[k].x, s[k].y);
  } else if (mode == 3) {
    for (std::size_t k = 0; k < n; ++k) q[k] = s[k].frequency;
  } else {
    // Unwrapped so that neighbours differ by at most pi, then the line through
    // the first and the last point taken off.
    for (std::size_t k = 0; k < n; ++k) {
      const double theta = std::atan2(s[k].y, s[k].x);
      q[k] = theta;
      if (k == 0) continue;
      while (q[k] - q[k - 1] > kPi) q[k] -= 2 * kPi;
      while (q[k] - q[k - 1] < -kPi) q[k] += 2 * kPi;
    }
    const double first = q[0];
    // With this slope both end points become zero: q[0] loses first, and q[n - 1] loses first + (n
    // - 1) * slope, which is its own value.
    const double slope = (q[n - 1] - first) / double(n - 1);
    for (std::size_t k = 0; k < n; ++k) q[k] -= first + double(k) * slope;
  }
  return q;
}

// One entry per output point in each vector, in ascending frequency. The grid is relative to the
// demodulator frequency, so it matches blocks made with absolute = false.
struct Expected {
  std::vector<double> grid, x, y;
};

// Amplitude-scaled spectrum from the defining sum.
Expected definingSum(std::uint64_t mode, std::uint32_t window, const std::vector<VQDemodSample>& s) {
  const std::size_t n = s.size();
  // Bin spacing is the sample rate over the length: 2000 / 16 = 125 Hz for 16 points, 62.5 Hz for
  // 32.
  const double df = 1.0 / (double(kDelta) * kTimeBase * double(n));
  double gain = 1.0;
  std::vector<std::complex<long double>> in(n);
  const std::vector<double> q = mode == 0 ? std::vector<double>() : quantity(mode, s);
  for (std::size_t k = 0; k < n; ++k) {
    const double w = windowValue(window, k, n, gain);
    in[k] = mode == 0 ? std::complex<long double>(w * s[k].x, w * s[k].y) : std::complex<long double>(w * q[k], 0);
  }
  // Sums in long double, so that rounding in the reference stays far below the 1e-9 tolerance.
  // Dividing by gain * n makes a constant input of 1 come out as about 1 in bin 0. A negative j is
  // fine because the exponential is periodic in n.
  auto bin = [&](long j) {
    std::complex<long double> sum = 0;
    for (std::size_t k = 0; k < n; ++k) {
      const long double a = -2.0L * 3.14159265358979323846L * (long double)(j) * (long double)(k) / (long double)n;
      sum += in[k] * std::complex<long double>(std::cos(a), std::sin(a));
    }
    return std::complex<double>(double(sum.real()), double(sum.imag())) / (gain * double(n));
  };
  Expected e;
  const long half = long(n / 2);
  if (mode == 0) {
    // Both ends stop one short of n / 2, leaving n - 1 points centred on zero: for n = 16 these
    // are f = -7 to 7, and bin 8 is left out.
    for (long f = -(half - 1); f <= half - 1; ++f) {
      const std::complex<double> c = bin(f);  // e^(-i2pi(-j)k/n): bin n - j
      e.grid.push_back(double(f) * df);
      e.x.push_back(c.real());
      e.y.push_back(c.imag());
    }
    return e;
  }
  for (long j = 0; j <= half; ++j) {
    const double f = double(j) * df;
    // A real input's spectrum is folded to one side, so every bin but 0 is doubled, the last one
    // at n / 2 included.
    double m = j == 0 ? 1.0 : 2.0;
    // Differentiating theta and dividing by 2 pi multiplies a bin by i * f. Only the size f is
    // applied here, so x and y keep the phase of the theta spectrum, and bin 0 becomes zero.
    if (mode == 4) m = j == 0 ? 0.0 : 2.0 * f;
    const std::complex<double> c = bin(j) * m;
    e.grid.push_back(f);
    e.x.push_back(c.real());
    e.y.push_back(c.imag());
  }
  return e;
}

// Indexing creates an empty entry for each name, as assign() expects a cluster that already holds
// the result elements.
vqAnyCluster resultCluster() {
  vqAnyCluster cluster;
  for (const char* name : BinaryFFT::kVectorElements) cluster.elements[name];
  for (const char* name : BinaryFFT::kScalarElements) cluster.elements[name];
  return cluster;
}

// A failed ASSERT_EQ leaves this helper only, not the test that called it; it keeps the loop from
// indexing past the shorter vector.
void expectSpectrum(const vqAnyCluster& cluster, const Expected& e, const std::string& what) {
  const auto& grid = cluster.elements.at("grid");
  const auto& x = cluster.elements.at("x");
  const auto& y = cluster.elements.at("y");
  ASSERT_EQ(grid.size(), e.grid.size()) << what;
  double scale = 0;
  // Errors are judged against the largest bin. A bin that should cancel to zero carries rounding
  // from the big ones, so a tolerance relative to itself would fail.
  for (std::size_t i = 0; i < e.x.size(); ++i) scale = std::max(scale, std::hypot(e.x[i], e.y[i]));
  for (std::size_t i = 0; i < e.grid.size(); ++i) {
    EXPECT_NEAR(grid[i], e.grid[i], 1e-9 * std::fabs(e.grid[i]) + 1e-12) << what << " point " << i;
    EXPECT_NEAR(x[i], e.x[i], 1e-9 * scale) << what << " point " << i;
    EXPECT_NEAR(y[i], e.y[i], 1e-9 * scale) << what << " point " << i;
    EXPECT_NEAR(cluster.elements.at("r")[i], std::hypot(e.x[i], e.y[i]), 1e-9 * scale) << what;
  }
}

// BinaryFFT cannot be copied, so this has to return the constructor expression directly and rely
// on guaranteed elision; a named local would not compile. The fixed 0 is the demodulator index.
BinaryFFT makeBlock(std::uint64_t bits, std::uint64_t mode, std::uint32_t window = 1, double overlap = 0,
                    std::int64_t order = 1, bool absolute = false) {
  return BinaryFFT(bits, mode, absolute, overlap, 0, kTimeConstant, order, kTimeBase, window);
}

// The block holds 32 samples. After 39 have gone in, the oldest 7 are overwritten and the write
// position sits inside the ring, so a transform that ignored the wrap would see the samples
// rotated.
TEST(BinaryFFTTest, FullSpectraOfAWrappedRingEqualTheDefiningSumForEveryModeAndWindow) {
  const std::vector<VQDemodSample> all = samples(32 + 7);
  for (std::uint64_t mode = 0; mode <= 4; ++mode) {
    for (std::uint32_t window = 0; window <= 3; ++window) {
      const std::string what = "mode " + std::to_string(mode) + " window " + std::to_string(window);
      BinaryFFT block = makeBlock(5, mode, window);
      block.appendSamples(all.data(), 32);
      // This call also moves the block past its 16-point stage; the next due transform is then the
      // full one.
      ASSERT_TRUE(block.transformDue()) << "the 16-point preview";
      block.doFFT();
      block.appendSamples(all.data() + 32, 7);
      ASSERT_TRUE(block.transformDue()) << what;
      ASSERT_TRUE(block.fullTransform());
      block.doFFT();
      vqAnyCluster cluster = resultCluster();
      block.assign(cluster);
      // The newest 32 samples, oldest first, read across the ring's wrap.
      expectSpectrum(cluster, definingSum(mode, window, {all.begin() + 7, all.end()}), what);
      // Stamp and centre frequency belong to the newest sample appended, not to the middle of the
      // frame.
      EXPECT_EQ(cluster.timeStamp, all.back().timeStamp);
      EXPECT_DOUBLE_EQ(cluster.elements.at("center")[0], all.back().frequency);
    }
  }
}

TEST(BinaryFFTTest, APreviewFromAFullRingTakesTheOldestSamplesInTimeOrder) {
  // One event overfills the ring of 32: it holds samples 8..39, and the first
  // preview transforms 8..23.
  const std::vector<VQDemodSample> all = samples(40);
  // Mode 0 goes through the complex transform and mode 2 through the real one. Mode 2 also unwraps
  // from neighbour to neighbour, so wrong sample order changes its values and not just their
  // places.
  for (std::uint64_t mode : {0u, 2u}) {
    BinaryFFT block = makeBlock(5, mode, 0);
    block.appendSamples(all.data(), all.size());
    ASSERT_TRUE(block.transformDue());
    EXPECT_FALSE(block.fullTransform());
    ASSERT_EQ(block.fftSize(), 16u);
    block.doFFT();
    vqAnyCluster cluster = resultCluster();
    block.assign(cluster);
    expectSpectrum(cluster, definingSum(mode, 0, {all.begin() + 8, all.begin() + 24}), "mode " + std::to_string(mode));
  }
}

// Checks figures that can be worked out by hand at 125 Hz spacing: mode 0 spans -875 to 875 Hz in
// 15 points, the other modes 0 to 1000 Hz in 9.
TEST(BinaryFFTTest, GridsConstantsAndFiguresAtSixteenPoints) {
  const double df = 2000.0 / 16;
  struct Case {
    std::uint64_t mode;
    std::size_t points;
    double first, last;
  };
  const Case cases[] = {
      {0, 15, -7 * df, 7 * df}, {1, 9, 0, 8 * df}, {2, 9, 0, 8 * df}, {3, 9, 0, 8 * df}, {4, 9, 0, 8 * df}};
  for (const Case& c : cases) {
    for (bool absolute : {false, true}) {
      BinaryFFT block = makeBlock(4, c.mode, 1, 0, 1, absolute);
      const auto in = samples(16);
      block.appendSamples(in.data(), in.size());
      ASSERT_TRUE(block.transformDue());
      block.doFFT();
      vqAnyCluster cluster = resultCluster();
      block.assign(cluster);
      const auto& grid = cluster.elements.at("grid");
      // With absolute set, the newest sample's frequency is added to the grid. It has to be taken
      // off again below, as the filter response depends on the offset from the demodulator
      // frequency.
      const double base = absolute ? in.back().frequency : 0.0;
      ASSERT_EQ(grid.size(), c.points) << "mode " << c.mode;
      EXPECT_NEAR(grid.front(), base + c.first, 1e-9);
      EXPECT_NEAR(grid.back(), base + c.last, 1e-9);
      EXPECT_DOUBLE_EQ(cluster.elements.at("resolution")[0], df);
      EXPECT_DOUBLE_EQ(cluster.elements.at("rate")[0], 2000.0);
      EXPECT_DOUBLE_EQ(cluster.elements.at("nenbw")[0], 1.5);
      // For order 1 this is 1 / (4 * tau), or 250 Hz at 1 ms.
      EXPECT_DOUBLE_EQ(cluster.elements.at("bandwidth")[0], 1.570796326794897 / (2 * kPi * kTimeConstant));
      // H(f) = (1 + (2 pi tau f)^2)^(-1/2) for order 1, at every point and at
      // half the rate for the aliasing rejection.
      for (std::size_t i = 0; i < grid.size(); ++i) {
        const double u = 2 * kPi * kTimeConstant * (grid[i] - base);
        EXPECT_NEAR(cluster.elements.at("filter")[i], 1 / std::sqrt(1 + u * u), 1e-12);
      }
      // Half the rate is 1000 Hz, where u is about 6.28 and the rejection about 16.1 dB.
      const double uHalf = 2 * kPi * kTimeConstant * 1000.0;
      EXPECT_NEAR(cluster.elements.at("aliasingreject")[0], 10 * std::log10(1 + uHalf * uHalf), 1e-9);
    }
  }

  // A constant amplitude through the rectangular window: all in bin 0.
  BinaryFFT amplitude = makeBlock(4, 1, 0);
  std::vector<VQDemodSample> constant = samples(16);
  for (auto& s : constant) {
    // hypot(0.6, -0.8) is 1, so bin 0 must read 1, and without a window nothing leaks into the
    // other bins.
    s.x = 0.6;
    s.y = -0.8;
  }
  amplitude.appendSamples(constant.data(), constant.size());
  ASSERT_TRUE(amplitude.transformDue());
  amplitude.doFFT();
  vqAnyCluster cluster = resultCluster();
  amplitude.assign(cluster);
  EXPECT_NEAR(cluster.elements.at("x")[0], 1.0, 1e-12);
  for (std::size_t i = 1; i < 9; ++i) EXPECT_NEAR(cluster.elements.at("r")[i], 0.0, 1e-12);

  // A phase growing linearly detrends to nothing; order 0 passes everything.
  BinaryFFT phase = makeBlock(4, 2, 1, 0, 0);
  std::vector<VQDemodSample> ramp = samples(16);
  for (std::size_t k = 0; k < ramp.size(); ++k) {
    // Steps of 2.9 rad stay below pi, so the unwrapped phase is an exact line and detrending
    // leaves only rounding.
    ramp[k].x = std::cos(2.9 * double(k));
    ramp[k].y = std::sin(2.9 * double(k));
  }
  phase.appendSamples(ramp.data(), ramp.size());
  ASSERT_TRUE(phase.transformDue());
  phase.doFFT();
  phase.assign(cluster);
  for (std::size_t i = 0; i < 9; ++i) {
    EXPECT_NEAR(cluster.elements.at("r")[i], 0.0, 1e-12);
    EXPECT_EQ(cluster.elements.at("filter")[i], 1.0);
  }
  EXPECT_TRUE(std::isnan(cluster.elements.at("bandwidth")[0])) << "no filter of order 0";
}

TEST(BinaryFFTTest, TimestampsKeepOrResetTheBlock) {
  BinaryFFT block = makeBlock(6, 0);
  const auto in = samples(40);
  // A first event of one sample establishes no spacing; the next one does.
  block.appendSamples(in.data(), 1);
  // These counts stay far below the ring's 64, so buffered() falls only through a reset, never
  // through overwriting.
  block.appendSamples(in.data() + 1, 9);
  block.appendSamples(in.data() + 10, 10);
  EXPECT_EQ(block.buffered(), 20u);
  // One sample late: the event starts a new block.
  std::vector<VQDemodSample> late(in.begin() + 21, in.begin() + 31);
  // Sample 20 is skipped, so the stamp jumps by 1800000 ticks instead of 900000. The 20 older
  // samples are dropped and the 10 new ones kept.
  block.appendSamples(late.data(), late.size());
  EXPECT_EQ(block.buffered(), 10u);
  EXPECT_EQ(block.lastTimeStamp(), late.back().timeStamp);

  // Samples without spacing: previews still come, with rate and rejection 0.
  BinaryFFT still = makeBlock(5, 1);
  std::vector<VQDemodSample> same = samples(16);
  // Equal stamps give a spacing of zero, which must yield a rate of 0 and not a division by zero.
  for (auto& s : same) s.timeStamp = 5000;
  still.appendSamples(same.data(), same.size());
  ASSERT_TRUE(still.transformDue());
  still.doFFT();
  vqAnyCluster cluster = resultCluster();
  still.assign(cluster);
  EXPECT_EQ(cluster.elements.at("rate")[0], 0.0);
  EXPECT_EQ(cluster.elements.at("aliasingreject")[0], 0.0);
}

// A full spectrum falls due after (1 - overlap) * 1024 new samples: 16 events at overlap 0, 8 at
// 0.5. At 0.99 that is about 10 samples, less than one event, so each event from 16 to 64 gives
// one, 49 in all.
TEST(BinaryFFTTest, PreviewsThenFullSpectraEveryOneMinusOverlapBlocks) {
  struct Case {
    double overlap;
    int previews, full;
    std::vector<int> fullAtEvent;
  };
  // bit 10, events of 64 samples: previews of 16..512 points, the first full
  // spectrum when the ring holds 1024 samples (event 16).
  const Case cases[] = {{0.0, 6, 4, {16, 32, 48, 64}}, {0.5, 6, 7, {16, 24, 32, 40, 48, 56, 64}}, {0.99, 6, 49, {}}};
  for (const Case& c : cases) {
    BinaryFFT block = makeBlock(10, 1, 1, c.overlap);
    int previews = 0;
    int full = 0;
    std::vector<int> at;
    std::uint64_t stamp = 1000;
    for (int event = 1; event <= 64; ++event) {
      const auto in = samples(64, stamp);
      // Carries the spacing across the event boundary; a wrong stamp here would reset the block at
      // each event and no full spectrum would come.
      stamp += 64 * kDelta;
      block.appendSamples(in.data(), in.size());
      if (!block.transformDue()) continue;
      block.doFFT();
      if (block.fullTransform()) {
        ++full;
        at.push_back(event);
        EXPECT_EQ(block.fftSize(), 1024u);
      } else {
        // The first event alone brings enough samples for 16, 32 and 64 points, yet each due call
        // moves up one size only, so the lengths double without gaps.
        EXPECT_EQ(block.fftSize(), 16u << previews);
        ++previews;
      }
    }
    EXPECT_EQ(previews, c.previews) << "overlap " << c.overlap;
    EXPECT_EQ(full, c.full) << "overlap " << c.overlap;
    if (!c.fullAtEvent.empty()) {
      EXPECT_EQ(at, c.fullAtEvent);
    }
  }
}

// The exponent is refused on construction, but mode and window are not checked until doFFT(). Each
// case pairs one bad value with a good one, so its message can have a single cause.
TEST(BinaryFFTTest, RefusesBlocksOutsideFourToThirtyBitsAndUnknownModesAndWindows) {
  EXPECT_THROW(makeBlock(3, 0), VQException);
  EXPECT_THROW(makeBlock(31, 0), VQException);
  struct Case {
    std::uint64_t mode;
    std::uint32_t window;
    const char* message;
  };
  const Case cases[] = {{5, 1, "Illegal mode setting for zoom FFT."}, {0, 4, "Unknown FFT window function."}};
  for (const Case& c : cases) {
    BinaryFFT block = makeBlock(4, c.mode, c.window);
    const auto in = samples(16);
    block.appendSamples(in.data(), in.size());
    ASSERT_TRUE(block.transformDue());
    try {
      block.doFFT();
      ADD_FAILURE() << c.message;
    } catch (const VQException& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

}  // namespace
}  // namespace impl
}  // namespace norvex
