// The trigger input's low-pass: restarts, design, settling and decimation.

#include "FilterWrapper.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace norvex {
namespace {

using Wrapper = FilterWrapper<Filter2ndOrderButterworthLpIIR>;

// Feeds samples 1000 ticks apart (1 kHz at 1e-6 s per tick) starting at t = 0;
// returns the 1-based call of the first valid output.
int firstValidCall(Wrapper& filter, double value = 1.0, int calls = 200) {
  // Feeding stops at the first valid output, so a filter that settles early has not seen all
  // `calls` samples. The first two calls only set the interval (0, then 1000), each with a
  // restart.
  for (int call = 1; call <= calls; ++call) {
    if (filter.apply(value, static_cast<std::uint64_t>(call - 1) * 1000)) return call;
  }
  return -1;
}

// The first valid call is validAfter + 4. Calls 1 and 2 restart, calls 3 to 5 count up to
// designAt, call 6 designs, and a validAfter of 50 then holds outputs back until call 54. A settle
// of 1 is raised to the floor of 5, hence call 9.
TEST(FilterWrapper, DesignFiguresAtOneKilohertz) {
  struct Case {
    double bandwidth;
    int firstValid;
    std::uint64_t settle, validAfter, decimation;
  };
  const Case cases[] = {
      {10.0, 54, 50, 50, 12},
      {450.0, 9, 1, 5, 1},  // clamped design
      {400.0, 9, 1, 5, 1},  // E just below 0.8: not clamped
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bandwidth);
    // The wrapper keeps a reference to the bandwidth, so it needs a variable that outlives it, not
    // a literal.
    double bandwidth = c.bandwidth;
    Wrapper filter(1e-6, bandwidth);
    EXPECT_EQ(firstValidCall(filter), c.firstValid);
    EXPECT_EQ(filter.settleSamples, c.settle);
    EXPECT_EQ(filter.validAfter, c.validAfter);
    EXPECT_EQ(filter.decimation, c.decimation);
  }
  double clamped = 450.0;
  Wrapper high(1e-6, clamped);
  firstValidCall(high);
  // 450 Hz gives E = 1000 * 2 * 450 * 1e-6 = 0.9, which the design clamps to 0.8, so K is tan(0.8
  // * pi / 2).
  double c = 1 / 3.0776835371752527;
  EXPECT_NEAR(high.filter.b0, 1 / (1 + std::sqrt(2.0) * c + c * c), 1e-15) << "K = tan(0.4 pi)";
}

TEST(FilterWrapper, PassesThroughWithoutBandwidthAndSettlesToTheInput) {
  double bandwidth = 0;
  Wrapper filter(1e-6, bandwidth);
  for (int i = 0; i < 5; ++i) {
    // Without a bandwidth, apply returns before it looks at the time stamps, so their spacing does
    // not matter here.
    EXPECT_TRUE(filter.apply(i * 1.5, 7 * i));
    EXPECT_EQ(filter.output(), i * 1.5);
  }
  bandwidth = 10;  // takes effect with the next sample, through a restart
  EXPECT_FALSE(filter.apply(2.0, 35000));
  // The first of these calls changes the interval from 35000 to 1000 and restarts once more; the
  // design follows at stamp 40000.
  for (int call = 0; call < 2000; ++call) filter.apply(2.0, 36000 + 1000ull * call);
  EXPECT_NEAR(filter.output(), 2.0, 1e-9) << "unity gain at DC";
}

TEST(FilterWrapper, IrregularTimeStampsRestart) {
  double bandwidth = 10;
  Wrapper filter(1e-6, bandwidth);
  ASSERT_EQ(firstValidCall(filter), 54);
  const std::uint64_t last = 199 * 1000;
  EXPECT_FALSE(filter.apply(1.0, last + 1500)) << "into the odd interval";
  // Returning to the regular spacing is a change of interval too, so one irregular stamp costs two
  // restarts.
  EXPECT_FALSE(filter.apply(1.0, last + 2500)) << "and out of it";
  EXPECT_EQ(filter.sampleCount, 0u);

  // Repeated time stamps: E = 0 keeps the previous coefficients.
  const double b0 = filter.filter.b0;
  // The first repeat changes the interval to 0 and restarts, three more count, and the fifth
  // reaches the design, which resets the decimation from 12 to 1.
  for (int i = 0; i < 10; ++i) filter.apply(1.0, last + 2500);
  EXPECT_EQ(filter.decimation, 1u);
  EXPECT_EQ(filter.filter.b0, b0);
}

// The coefficients equal scipy's butter(2, E) for the same normalised cutoff.
TEST(FilterWrapper, CoefficientsEqualScipysButterworth) {
  for (double bandwidth : {10.0, 120.0, 333.0}) {
    double bw = bandwidth;
    Wrapper filter(1e-6, bw);
    firstValidCall(filter);
    const double E = 1000 * 2 * bandwidth * 1e-6;
    // std::to_string writes six decimals, enough for 0.02, 0.24 and 0.666; a cutoff needing more
    // would give scipy a different design.
    const std::string command = "/usr/bin/python3 -c \"import scipy.signal as s; b, a = s.butter(2, " +
                                std::to_string(E) + "); print(*b, *a)\"";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    double v[6] = {};
    const int got = std::fscanf(pipe, "%lf %lf %lf %lf %lf %lf", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
    pclose(pipe);
    // popen succeeds even if Python or scipy is absent, so that failure shows only here.
    ASSERT_EQ(got, 6) << "scipy (python3-scipy) answers " << command;
    const auto& f = filter.filter;
    const double mine[6] = {f.b0, f.b1, f.b2, f.a0, f.a1, f.a2};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(mine[i], v[i], 1e-12) << "bandwidth " << bandwidth << " coefficient " << i;
  }
}

// After its design call the filter runs the recursion scipy's lfilter runs
// with butter(2, E), started from the filter's own histories.
TEST(FilterWrapper, OutputEqualsScipysLfilterOnTheSameInput) {
  double bandwidth = 50;
  Wrapper filter(1e-6, bandwidth);
  std::vector<double> inputs, outputs;
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  for (int call = 1; call <= 400; ++call) {
    // At 1 kHz the sines lie near 8 Hz and 143 Hz, on either side of the 50 Hz cutoff.
    const double x = std::sin(0.05 * call) + 0.5 * std::sin(0.9 * call) + (call % 7 == 0 ? 0.3 : 0.0);
    filter.apply(x, std::uint64_t(call) * 1000);
    if (call == 6) {  // the design call: histories restart from here
      // Taken after apply, these histories already include this call's sample, so the comparison
      // starts with call 7.
      x1 = filter.filter.x1, x2 = filter.filter.x2, y1 = filter.filter.y1, y2 = filter.filter.y2;
    } else if (call > 6) {
      inputs.push_back(x);
      // Outputs are kept whether or not apply calls them valid, since the recursion runs during
      // settling too.
      outputs.push_back(filter.output());
    }
  }
  const std::string path = testing::TempDir() + "filter_lfilter.txt";
  {
    std::ofstream out(path);
    // 17 significant digits bring a double back exactly; the default six would break the 1e-12
    // comparison.
    out.precision(17);
    out << x1 << ' ' << x2 << ' ' << y1 << ' ' << y2 << '\n';
    for (double x : inputs) out << x << '\n';
  }
  const double E = 1000 * 2 * bandwidth * 1e-6;
  // lfiltic takes the past outputs before the past inputs, newest first, while the file lists x1
  // x2 y1 y2; hence v[2], v[3] come first.
  const std::string command =
      "/usr/bin/python3 -c \"import sys, scipy.signal as s\n"
      "v = [float(t) for t in open(sys.argv[1]).read().split()]\n"
      "b, a = s.butter(2, " +
      std::to_string(E) +
      ")\n"
      "zi = s.lfiltic(b, a, [v[2], v[3]], [v[0], v[1]])\n"
      "y, _ = s.lfilter(b, a, v[4:], zi=zi)\n"
      "print(*['%.17g' % t for t in y])\" " +
      path;
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::vector<double> expected;
  double v = 0;
  while (std::fscanf(pipe, "%lf", &v) == 1) expected.push_back(v);
  pclose(pipe);
  std::remove(path.c_str());
  // Equal sizes also keep expected[i] in range below.
  ASSERT_EQ(expected.size(), outputs.size()) << "scipy (python3-scipy) answers " << command;
  for (std::size_t i = 0; i < outputs.size(); ++i) ASSERT_NEAR(outputs[i], expected[i], 1e-12) << "sample " << i;
}

}  // namespace
}  // namespace norvex
