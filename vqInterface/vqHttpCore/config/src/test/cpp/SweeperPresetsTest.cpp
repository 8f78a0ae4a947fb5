// The sweeper view's bandwidth display forms, fixed-bandwidth fallback,
// application presets and the old settling count, against the filter
// formulas and the preset table.

#include "LogRecorder.hpp"
#include "ModuleFixture.hpp"
#include "SweeperPresets.hpp"
#include "VQAPIException.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace norvex {
namespace {

using test::messageOf;

constexpr double kPi = 3.14159265358979323846;

// An n-th order low-pass of time constant tc: its noise-equivalent and its
// 3 dB bandwidth.
double nebwOf(double tc, int n) { return std::tgamma(n - 0.5) / (4 * std::sqrt(kPi) * std::tgamma(n) * tc); }
// For order 1 the root is 1, leaving 1 / (2 pi tc): a time constant of 2.5 ms gives about 63.7 Hz
// here, against a noise bandwidth of 1 / (4 tc) = 100 Hz.
double bw3dBOf(double tc, int n) { return std::sqrt(std::pow(2.0, 1.0 / n) - 1) / (2 * kPi * tc); }

// Takes the time constant shown for a noise bandwidth, checks it against the closed formulas
// above, then checks the other two forms and the way back from each. For 100 Hz at order 1 the
// time constant has to come out near 2.5 ms.
TEST(SweeperBandwidthDisplay, TimeConstantNoiseAndThreeDecibelFormsBothWays) {
  const struct Case {
    double nebw;
    int order;
  } cases[] = {{100, 1}, {100, 4}, {0.5, 8}, {1e6, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.nebw) + " order " + std::to_string(c.order));
    const double tc = bandwidthForDisplay(c.nebw, TCBW_TIME_CONSTANT, c.order);
    // The filter's factors are tabled to six digits.
    EXPECT_NEAR(nebwOf(tc, c.order), c.nebw, 1e-5 * c.nebw);
    // The noise bandwidth is what the conversion starts from, so this form has to hand it back
    // untouched, hence no tolerance.
    EXPECT_EQ(bandwidthForDisplay(c.nebw, TCBW_NEBW, c.order), c.nebw);
    const double bw = bandwidthForDisplay(c.nebw, TCBW_3DB, c.order);
    EXPECT_NEAR(bw, bw3dBOf(tc, c.order), 1e-5 * bw);
    for (std::int64_t tcbw : {TCBW_TIME_CONSTANT, TCBW_NEBW, TCBW_3DB}) {
      const double shown = bandwidthForDisplay(c.nebw, tcbw, c.order);
      // The way back is held to 1e-9, far tighter than the 1e-5 allowed against the formulas: the
      // rounding of the tabled factor has to cancel, so both directions must use the same factor.
      EXPECT_NEAR(bandwidthFromDisplay(shown, tcbw, c.order), c.nebw, 1e-9 * c.nebw) << tcbw;
    }
  }
  EXPECT_EQ(bandwidthDisplayUnit(TCBW_TIME_CONSTANT), "s");
  EXPECT_EQ(bandwidthDisplayUnit(TCBW_NEBW), "Hz");
  EXPECT_EQ(bandwidthDisplayUnit(TCBW_3DB), "Hz");
  // No bandwidth (automatic) shows the time constant of the floor 1e-15 Hz.
  EXPECT_NEAR(nebwOf(bandwidthForDisplay(0, TCBW_TIME_CONSTANT, 4), 4), 1e-15, 1e-20);

  // Each of the three functions has to refuse an unknown form itself, with the same text.
  for (std::int64_t bad : {-1, 3}) {
    EXPECT_EQ(messageOf([&] { bandwidthForDisplay(1, bad, 4); }), "Illegal tc/bw conversion setting.");
    EXPECT_EQ(messageOf([&] { bandwidthFromDisplay(1, bad, 4); }), "Illegal tc/bw conversion setting.");
    EXPECT_EQ(messageOf([&] { bandwidthDisplayUnit(bad); }), "Illegal tc/bw conversion setting.");
  }
  // The noise form returns its input whatever the order, yet an order of 0 or 9 has to be refused
  // here too, so the order check may not be skipped for it.
  for (std::uint64_t order : {0, 9}) {
    EXPECT_EQ(messageOf([&] { bandwidthForDisplay(1, TCBW_NEBW, order); }), "Illegal order for demodulator.");
  }
}

TEST(SweeperBandwidthDisplay, TheFixedBandwidthToFallBackOn) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct Case {
    double user;
    const char* gridNode;
    double start;
    double expected;
  } cases[] = {
      {0, "oscs/0/freq", 1000, 100},
      {0, "demods/0/phaseshift", 1000, 100},
      {0, "auxouts/0/offset", 1e6, 100},
      {25, "oscs/1/freq", 1000, 25},
  };
  // A user bandwidth of 0 gives 100 for all three grid nodes, also with the start at 1e6, while a
  // given 25 is kept as it is.
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(defaultFixedBandwidth(c.user, c.gridNode, c.start), c.expected) << c.gridNode;
  }
  // NaN compares unequal to 0, so it counts as a value the user gave and comes back unchanged. It
  // also compares unequal to itself, which is why isnan is asked instead of a row in the table
  // above.
  EXPECT_TRUE(std::isnan(defaultFixedBandwidth(nan, "oscs/0/freq", 1000))) << "NaN is not zero";
  // The node path is expected without a leading slash: the same path with one is not recognised,
  // nor is a bare "osc".
  EXPECT_TRUE(isFrequencySweep("oscs/0/freq"));
  EXPECT_FALSE(isFrequencySweep("osc"));
  EXPECT_FALSE(isFrequencySweep("/oscs/0/freq"));
}

// Each application code is tried with precision 1 and with another value. The rows with 0, 2 and
// -1 all expect the looser settings, so 1 alone stands for high precision here: code 3 goes from
// an inaccuracy of 1e-4 to 0.01 and from a maximum bandwidth of 100 to 1000.
TEST(SweeperPresets, EveryApplicationInBothPrecisions) {
  const struct Case {
    std::int64_t code, precision;
    std::int64_t rms, normalize;
    double settlingTime, inaccuracy;
    std::int64_t averagingSample;
    double averagingTc, maxBandwidth, omega;
    std::int64_t order;
    bool sinc;
  } cases[] = {
      {0, 1, 0, 0, 0, 1e-4, 1, 0, 1250000, 40, 4, false},      {0, 0, 0, 0, 0, 0.01, 1, 0, 1250000, 40, 4, false},
      {1, 1, 0, 0, 0, 1e-4, 1000, 15, 1250000, 40, 4, false},  {1, 0, 0, 0, 0, 0.01, 100, 5, 1250000, 40, 4, false},
      {2, 1, 1, 1, 0, 1e-7, 1000, 50, 1250000, 40, 4, false},  {2, 0, 1, 1, 0, 1e-4, 100, 15, 1250000, 40, 4, false},
      {3, 1, 0, 0, 0.01, 1e-4, 1000, 15, 100, 40, 8, false},   {3, 2, 0, 0, 0.01, 0.01, 100, 5, 1000, 40, 8, false},
      {4, 1, 0, 0, 0, 1e-4, 1000, 15, 1250000, 100, 8, false}, {4, 0, 0, 0, 0, 0.01, 100, 5, 1250000, 80, 8, false},
      {5, 1, 0, 0, 0.01, 1e-4, 1000, 0, 100, 40, 8, true},     {5, -1, 0, 0, 0.01, 0.01, 100, 0, 1000, 40, 8, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("code " + std::to_string(c.code) + " precision " + std::to_string(c.precision));
    const SweeperPreset p = sweeperPreset(c.code, c.precision);
    EXPECT_EQ(p.rms, c.rms);
    EXPECT_EQ(p.normalize, c.normalize);
    EXPECT_EQ(p.settlingTime, c.settlingTime);
    EXPECT_EQ(p.settlingInaccuracy, c.inaccuracy);
    EXPECT_EQ(p.averagingSample, c.averagingSample);
    EXPECT_EQ(p.averagingTc, c.averagingTc);
    EXPECT_EQ(p.bandwidth, 0.0) << "the module chooses";
    EXPECT_EQ(p.bandwidthMode, 0);
    EXPECT_EQ(p.maxBandwidth, c.maxBandwidth);
    EXPECT_EQ(p.omegaSuppression, c.omega);
    EXPECT_EQ(p.order, c.order);
    EXPECT_EQ(p.sincFilter, c.sinc);
    EXPECT_FALSE(p.help.empty());
  }
  EXPECT_EQ(sweeperPreset(5, 1).help,
            "Optimized parameters for low frequency response analysis (FRA) using the sinc filter. Averaging is off. "
            "The sinc filter will be automatically enabled for frequencies below 50Hz.");
  // The noise preset's pieces meet with two spaces, three times.
  const std::string noise = sweeperPreset(2, 0).help;
  std::size_t doubles = 0;
  // The search goes on two characters past each hit, so a run of three spaces counts once and is
  // not taken for two overlapping pairs.
  for (std::size_t at = noise.find("  "); at != std::string::npos; at = noise.find("  ", at + 2)) ++doubles;
  EXPECT_EQ(doubles, 3u);
  // The codes in the table run from 0 to 5, so 6 is the first one past the end.
  for (std::int64_t bad : {6, -1, 100}) {
    EXPECT_EQ(messageOf([&] { sweeperPreset(bad, 1); }), "Illegal application code for the sweeper.") << bad;
  }
}

// The counts 5, 15 and 50 map to the round values 0.01, 1e-4 and 1e-7; the count 3 gives exp(-3),
// which the warning prints with six digits as 0.0497871. A negative count gives 0 and not exp(3),
// which would be above 1. The last row, 4294967311, is 2^32 + 15 and has to end as 15.
TEST(SweeperPresets, OldSettlingCountsBecomeTheSettlingInaccuracyWithAWarning) {
  const struct Case {
    const char* text;
    double expected;
    const char* warning;
  } cases[] = {
      {"15", 1e-4, "Setting file prior 14.08. Will convert settling tc value 15 to settling precision 0.0001"},
      {"50", 1e-7, "Setting file prior 14.08. Will convert settling tc value 50 to settling precision 1e-07"},
      {"5", 0.01, "Setting file prior 14.08. Will convert settling tc value 5 to settling precision 0.01"},
      {"3", std::exp(-3.0),
       "Setting file prior 14.08. Will convert settling tc value 3 to settling precision 0.0497871"},
      {"-3", 0.0, "Setting file prior 14.08. Will convert settling tc value -3 to settling precision 0"},
      {" 50 ", 1e-7, "Setting file prior 14.08. Will convert settling tc value 50 to settling precision 1e-07"},
      // Not an integer: counts as 15.
      {"abc", 1e-4, "Setting file prior 14.08. Will convert settling tc value 15 to settling precision 0.0001"},
      {"2.5", 1e-4, "Setting file prior 14.08. Will convert settling tc value 15 to settling precision 0.0001"},
      {"", 1e-4, "Setting file prior 14.08. Will convert settling tc value 15 to settling precision 0.0001"},
      {"4294967311", 1e-4, "Setting file prior 14.08. Will convert settling tc value 15 to settling precision 0.0001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The recorder is made anew for each row and before the call, so the count of exactly one
    // warning belongs to this conversion alone.
    test::LogRecorder log;
    EXPECT_DOUBLE_EQ(settlingInaccuracyOfCount(c.text), c.expected);
    EXPECT_EQ(log.count(logging::warning, c.warning), 1u) << ::testing::PrintToString(log.texts());
  }
}

}  // namespace
}  // namespace norvex
