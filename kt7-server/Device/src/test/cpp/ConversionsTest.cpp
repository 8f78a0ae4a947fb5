// Register words of the first-family node groups and the values they stand
// for, both ways, with the exact figures the instruments are known to give.

#include "KT7Conversions.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace norvex {
namespace kt7 {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// readBack is what the stored word stands for, not the value asked for: 1.0 becomes word 0x247,
// which reads 0.99980834.
struct DoubleCase {
  double value;
  std::uint64_t word;
  double readBack;
};

// Each value gives its word, and the word reads back exactly as given.
template <std::size_t N, typename Encode, typename Decode>
void expectRoundTrips(const DoubleCase (&cases)[N], Encode encode, Decode decode) {
  // The comparison is exact to the last bit, so even a reordered multiplication in a conversion
  // can fail it. A missing word ends this helper but not the calling test.
  for (const DoubleCase& c : cases) {
    SCOPED_TRACE(c.value);
    const auto word = encode(c.value);
    ASSERT_TRUE(word);
    EXPECT_EQ(static_cast<std::uint64_t>(*word), c.word);
    EXPECT_EQ(decode(*word), c.readBack);
  }
}

TEST(DemodConversions, TimeConstantsPickTheNearerWordAndReadBackExactly) {
  // Bit 17 selects the coarse scale and the low 17 bits are the filter coefficient, over 2^18 when
  // coarse and over 2^30 when fine. 0x2000E is thus coarse 14: 14 / 2^18 at 210 MHz / 114 gives
  // 0.0101645. Infinite inputs end at the largest or smallest coefficient.
  const DoubleCase cases[] = {
      {0.010164, 0x2000E, 0.010164495915951309}, {1.0, 0x247, 0.9998083370497182},
      {1e-9, 0x3FFFF, 7.831859283193598e-07},    {1000.0, 1, 582.8884184714285},
      {-kInf, 0x3FFFF, 7.831859283193598e-07},   {kInf, 1, 582.8884184714285},
  };
  expectRoundTrips(cases, demodTimeConstantWord, demodTimeConstant);
  EXPECT_FALSE(demodTimeConstantWord(kNaN));
  // A zero coefficient never settles.
  EXPECT_EQ(demodTimeConstant(0), kInf);
  EXPECT_EQ(demodTimeConstant(0x20000), kInf);
}

TEST(DemodConversions, TimeConstantWordsAreTheNearestOnEitherScale) {
  // Across the range no neighbouring word of the same scale lies nearer to
  // the value asked for than the one chosen (below the change of scale the
  // coarse scale holds even where fine words would reach).
  for (double x = 1e-6; x < 500; x *= 1.37) {
    SCOPED_TRACE(x);
    const std::uint32_t word = *demodTimeConstantWord(x);
    const double error = std::fabs(demodTimeConstant(word) - x);
    for (std::uint32_t neighbour : {word - 1, word + 1}) {
      // Skips a zero coefficient, whose time constant is infinite, and a neighbour that differs
      // above bit 16 and so lies on the other scale, as 0x3FFFF + 1 does.
      if ((neighbour & 0x1FFFF) == 0 || (neighbour ^ word) & ~0x1FFFFu) continue;
      // 0.14227 is the time constant of fine word 0x1001, where the scales change. Below it coarse
      // neighbours are compared, from there on fine ones.
      if ((x < 0.14227173705132848) != ((neighbour & 0x20000) != 0)) continue;
      EXPECT_LE(error, std::fabs(demodTimeConstant(neighbour) - x));
    }
  }
}

TEST(DemodConversions, RatesArePowerOfTwoDecimations) {
  // The word is the divisor of kFilterRate. For 1000 the candidates are 1024 (1798.9) and 2048
  // (899.5), and the second is nearer. 0xFFFFFF is no divisor but stands for rate 0, which zero
  // and negative requests get, while the tiny positive 1e-9 gets the largest power of two,
  // 0x800000.
  const DoubleCase cases[] = {
      {1000.0, 2048, 899.4654605263158},
      {0.0, 0xFFFFFF, 0.0},
      {-5.0, 0xFFFFFF, 0.0},
      {-kInf, 0xFFFFFF, 0.0},
      {5e6, 1, kFilterRate},
      {kInf, 1, kFilterRate},
      {1e-9, 0x800000, kFilterRate / 0x800000},
      // A tie between two decimations keeps the higher rate.
      {kFilterRate * 0.75, 1, kFilterRate},
  };
  expectRoundTrips(cases, demodRateWord, demodRate);
  EXPECT_FALSE(demodRateWord(kNaN));
  // Word 0 must not divide by zero; it reads as the divisor 0xFFFFFE.
  EXPECT_EQ(demodRate(0), kFilterRate / 16777214);
}

TEST(DemodConversions, PhasesWrapIntoOneTurn) {
  // A turn is 16777215 steps and the fraction is dropped: 270 degrees is step 12582911.25, stored
  // as 12582911, and 180 is 8388607.5, stored as 8388607. Words past half a turn read back
  // negative, hence -90 for 270.
  const DoubleCase cases[] = {
      {270.0, 12582911, -90.00000536441837},
      {180.0, 8388607, 179.9999892711633},
      {540.0, 8388607, 179.9999892711633},
      {-90.0, 12582911, -90.00000536441837},
      {0.0, 0, 0.0},
      // Far beyond 32-bit whole turns the turns are still taken off exactly.
      {360.0 * 4294967296.0 + 270.0, 12582911, -90.00000536441837},
  };
  expectRoundTrips(cases, demodPhaseWord, demodPhase);
  for (double bad : {kNaN, kInf, -kInf}) EXPECT_FALSE(demodPhaseWord(bad));
}

TEST(DemodConversions, HarmonicHasSevenFractionalBits) {
  // Word 0 would be harmonic 0, so it reads as 1, the lowest. Fractional bits are dropped: 1023 *
  // 128 + 5 still reads 1023.
  EXPECT_EQ(demodHarmonic(0), 1);
  EXPECT_EQ(demodHarmonic(128), 1);
  EXPECT_EQ(demodHarmonic(3 * 128), 3);
  EXPECT_EQ(demodHarmonic(1023 * 128 + 5), 1023);
}

TEST(OscConversions, FrequencyWordsAreFortyEightBitsWide) {
  EXPECT_EQ(oscFrequency(kOscWordOf100MHz), 99999999.99999964);
  // Bit 47 does not count.
  EXPECT_EQ(oscFrequency(0x800000000000ull | 0x1000), oscFrequency(0x1000));
  // Requests outside the range are clamped to its ends, 0 and the 100 MHz word.
  EXPECT_EQ(oscNearestWord(1e9), kOscWordOf100MHz);
  EXPECT_EQ(oscNearestWord(-1), 0u);
  const std::uint64_t w = oscNearestWord(1000);
  EXPECT_EQ(oscFrequency(w), 1000.0000000331966);
  // Checking the words on both sides shows that the result is the nearest one, which a single
  // figure could not.
  EXPECT_LE(std::fabs(oscFrequency(w) - 1000), std::fabs(oscFrequency(w - 1) - 1000));
  EXPECT_LE(std::fabs(oscFrequency(w) - 1000), std::fabs(oscFrequency(w + 1) - 1000));
}

TEST(OscConversions, SincFilteredDemodulatorsMoveTheOscillatorOntoTheGrid) {
  const std::uint64_t at100k = oscNearestWord(100000);
  // 100 kHz is not on the grid and moves down to 92105.26, which is 210 MHz / 114 / 20. Requests
  // above kSincLimit come down to it, and a stopped oscillator stays at 0.
  EXPECT_EQ(oscFrequency(sincOscWord(at100k)), 92105.26315804657);
  EXPECT_EQ(sincOscWord(at100k), oscNearestWord(92105.26315789475));
  EXPECT_EQ(sincOscWord(oscNearestWord(1e6)), oscNearestWord(kSincLimit));
  EXPECT_EQ(sincOscWord(0), 0u);
  // A word already on the grid stays.
  EXPECT_EQ(sincOscWord(sincOscWord(at100k)), sincOscWord(at100k));
}

TEST(AuxConversions, AveragingIsAPowerOfTwoUpTo32768) {
  struct Case {
    std::int64_t samples;
    std::uint32_t word;
    std::int64_t readBack;
  };
  // The word is the exponent, rounded down: 3 samples give word 1, which reads 2. Counts below 1
  // take word 0, a single sample, and counts above 32768 stop at word 15.
  const Case cases[] = {{0, 0, 1},     {-7, 0, 1},         {1, 0, 1},          {3, 1, 2},
                        {256, 8, 256}, {32768, 15, 32768}, {100000, 15, 32768}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.samples);
    EXPECT_EQ(auxInAveragingWord(c.samples), c.word);
    EXPECT_EQ(auxInAveraging(c.word), c.readBack);
  }
  // Words past 15 read as the limit and not as 2^20.
  EXPECT_EQ(auxInAveraging(20), 32768);
}

TEST(AuxConversions, OutputLevelsAndOffsets) {
  // 65535 steps span -10 to 10, so no word reads exactly 0; the middle word 32768 lies 0.00015
  // above it. Words past 65535 read as the top level.
  EXPECT_EQ(auxOutValue(0), -10.0);
  EXPECT_EQ(auxOutValue(32768), 0.00015259021896696368);
  EXPECT_EQ(auxOutValue(65535), 10.0);
  EXPECT_EQ(auxOutValue(70000), 10.0);
  // Ten units are 32767 steps upwards and 32768 downwards, in two's complement. 1.0 is step
  // 3276.7, rounded to 3277, which reads 1.00009. The limits are 256 times that, 2560 either way.
  const DoubleCase offsets[] = {
      {10.0, 32767, 10.0},       {-10.0, 0xFFFF8000u, -10.0},     {1.0, 3277, 1.000091555528428},
      {3000.0, 8388352, 2560.0}, {-3000.0, 0xFF800000u, -2560.0}, {kInf, 8388352, 2560.0},
  };
  expectRoundTrips(offsets, auxOutOffsetWord, auxOutOffset);
  EXPECT_FALSE(auxOutOffsetWord(kNaN));
}

TEST(AuxConversions, ScaleDependsOnTheSignalAndTheInputRange) {
  struct Case {
    int signal;
    double range;
    std::int32_t word;
    double readBack;
  };
  // Every row asks for a scale of 1.0; word and reading differ because each signal has its own
  // step. Signals -1 and 4 work with range 0, so the range does not enter there.
  const Case cases[] = {
      {0, 1.0, 29, 1.0089111328125},
      {1, 1.0, 29, 1.0089111328125},
      {2, 1.0, 25, 25 * 0.0078125 / (2.245614035087719 / (10 * 1.164435345505209))},
      {3, 1.0, 4608, 1.0},
      {-1, 0.0, 128, 1.0},
      {4, 0.0, 1344082031, 0.9999999998139995},
      {-2, 1.0, 0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signal);
    const auto word = auxOutScaleWord(1.0, c.signal, c.range);
    ASSERT_TRUE(word);
    EXPECT_EQ(*word, c.word);
    EXPECT_EQ(auxOutScale(*word, c.signal, c.range), c.readBack);
  }
  EXPECT_EQ(*auxOutScaleFactor(2, 1.0), 0.19285004047291465);
  // The same word stands for twice the scale when the input range doubles.
  EXPECT_EQ(auxOutScale(29, 0, 2.0), 2 * 1.0089111328125);
  // A demodulator on an input without range has no scale factor: the value
  // reads 0 and a write leaves the register alone.
  EXPECT_FALSE(auxOutScaleWord(1.0, 0, 0.0));
  EXPECT_FALSE(auxOutScaleWord(1.0, 2, 0.0));
  EXPECT_EQ(auxOutScale(29, 0, 0.0), 0.0);
  EXPECT_FALSE(auxOutScaleWord(kNaN, 3, 1.0));
  // Values too large for the 32-bit register saturate at its ends.
  EXPECT_EQ(*auxOutScaleWord(kInf, 3, 1.0), 2147483647);
  EXPECT_EQ(*auxOutScaleWord(-kInf, 0, 1.0), -2147483647 - 1);
  // Signal 5 turns a NaN into the lowest word, whereas signal 3 above has no word for it.
  EXPECT_EQ(*auxOutScaleWord(kNaN, 5, 1.0), -2147483647 - 1);
  EXPECT_EQ(*auxOutScaleWord(1e30, 5, 1.0), 2147483647);
}

TEST(ModConversions, FrequencyModulationCoefficients) {
  // One step is 2 * pi * 131071 / 2^33, about 0.0000959, so 1.0 is step 10430.5 and is stored as
  // 10430. Negative values end at 0 and large ones at 131071, which reads 12.566.
  const DoubleCase cases[] = {
      {1.0, 10430, 0.999956096985169},
      {2.5, 26076, 2.499986115530706},
      {100.0, 131071, 12.566178867492146},
      {kInf, 131071, 12.566178867492146},
      {-1.0, 0, 0.0},
      {-kInf, 0, 0.0},
  };
  expectRoundTrips(cases, modFMCoeffWord, modFMCoeff);
  EXPECT_FALSE(modFMCoeffWord(kNaN));
  // Words from the device count by their magnitude, the lowest one included.
  EXPECT_EQ(modFMCoeff(std::uint32_t(-10430)), 0.999956096985169);
  // The magnitude of this word, 2147483648, does not fit a signed 32-bit integer, so it has to be
  // taken in a wider or unsigned type.
  EXPECT_EQ(modFMCoeff(0x80000000u), 2147483648.0 * 2 * M_PI * 131071 / 8589934592.0);
}

TEST(PidConversions, FloatNodesHoldTheNearestSingle) {
  const auto tenth = pidFloatWord(0.1);
  ASSERT_TRUE(tenth);
  EXPECT_EQ(*tenth, 0x3DCCCCCDu);
  EXPECT_EQ(pidFloat(*tenth), 0.10000000149011612);
  EXPECT_EQ(*pidFloatWord(1.5), 0x3FC00000u);
  EXPECT_EQ(*pidFloatWord(-2.0), 0xC0000000u);
  // Between the largest single and the halfway point to 2^128 the nearest
  // single is the largest one; from there on there is none.
  EXPECT_EQ(pidFloat(*pidFloatWord(3.4028235e38)), 3.4028234663852886e38);
  EXPECT_EQ(pidFloat(*pidFloatWord(-3.40282356e38)), -3.4028234663852886e38);
  // Unlike the saturating conversions, this one refuses what no finite single can hold.
  for (double bad : {kNaN, kInf, -kInf, 1e39, -1e300}) EXPECT_FALSE(pidFloatWord(bad)) << bad;
}

TEST(PidConversions, RatesAndChannels) {
  // The rate is 2.1e12 divided by the word; word 0 reads 0 instead of infinity.
  EXPECT_EQ(pidRate(210000000), 10000.0);
  EXPECT_EQ(pidRate(2100000), 1000000.0);
  EXPECT_EQ(pidRate(0), 0.0);
  // The arguments are the request and the first and last channel: 3 in 0..1 is clamped to 1, and 0
  // in 6..7 is raised to 6.
  EXPECT_EQ(pidChannel(3, 0, 1), 1);
  EXPECT_EQ(pidChannel(-4, 0, 7), 0);
  EXPECT_EQ(pidChannel(0, 6, 7), 6);
  // A kind without instances has no channel at all.
  EXPECT_FALSE(pidChannel(0, 0, -1));
  EXPECT_FALSE(pidChannel(2, 6, 5));
}

TEST(PllConversions, SetpointErrorAndFrequencies) {
  // Setpoints are clamped to 180 degrees either way, with 65535 steps for 180: 90 is step 32767.5,
  // stored as 32767, hence the reading just below 90.
  EXPECT_EQ(*pllSetpointWord(200), 65535u);
  EXPECT_EQ(pllSetpoint(65535), 180.0);
  EXPECT_EQ(pllSetpoint(*pllSetpointWord(-200)), -180.0);
  EXPECT_EQ(*pllSetpointWord(90), 32767u);
  EXPECT_EQ(pllSetpoint(32767), 89.99862668802929);
  EXPECT_FALSE(pllSetpointWord(kNaN));

  // The error is an 18-bit two's complement number in steps of 360 / 2^17 degrees: all ones is -1
  // step, and 0x20000 is the lowest value, -360. The frequency delta is signed in the same way
  // over 48 bits.
  EXPECT_EQ(pllError(0x3FFFF), -0.00274658203125);
  EXPECT_EQ(pllError(0x1FFFF), 359.99725341796875);
  EXPECT_EQ(pllError(0x20000), -360.0);
  EXPECT_EQ(pllFreqDelta(0xFFFFFFFFFFFFull), -7.460698725481052e-07);

  EXPECT_EQ(*pllFreqRangeWord(-5), 0u);
  // A range step is twice an oscillator step, so 100 MHz is half the oscillator's word. The word
  // is cut down, not rounded: 1000 reads back 1.46e-6 low, almost a whole step of 1.49e-6.
  EXPECT_EQ(*pllFreqRangeWord(2e8), 0x3CF3CF3CF3CFull);
  EXPECT_EQ(pllFreqRange(0x3CF3CF3CF3CFull), 99999999.99999964);
  EXPECT_EQ(pllFreqRange(*pllFreqRangeWord(1000)), 999.9999985410568);
  EXPECT_FALSE(pllFreqRangeWord(kNaN));

  // The centre uses the oscillator's own words, rounded to the nearest, so 1000 reads the same
  // figure as in the oscillator test.
  EXPECT_EQ(pllFreqCenter(*pllFreqCenterWord(1000)), 1000.0000000331966);
  EXPECT_EQ(*pllFreqCenterWord(2e8), kOscWordOf100MHz);
  EXPECT_EQ(*pllFreqCenterWord(kInf), kOscWordOf100MHz);
  EXPECT_FALSE(pllFreqCenterWord(kNaN));
}

TEST(PllConversions, ThresholdsAveragingAndTimeConstants) {
  // Thresholds are 13-bit two's complement: 4095 is the highest, and 0x1000 reads -4096.
  EXPECT_EQ(pllAdcThresholdWord(5000), 4095u);
  EXPECT_EQ(pllAdcThresholdWord(-5000), 0x1000u);
  EXPECT_EQ(pllAdcThreshold(0x1000), -4096);
  EXPECT_EQ(pllAdcThreshold(pllAdcThresholdWord(-7)), -7);

  // The word is again an exponent rounded down, here limited to 7, or 128 samples; larger words
  // read as 128 too.
  EXPECT_EQ(pllAuxAvgWord(100), 6u);
  EXPECT_EQ(pllAuxAvg(6), 64);
  EXPECT_EQ(pllAuxAvgWord(0), 0u);
  EXPECT_EQ(pllAuxAvgWord(-3), 0u);
  EXPECT_EQ(pllAuxAvgWord(1000), 7u);
  EXPECT_EQ(pllAuxAvg(9), 128);

  // 0.1 is below the change of scale, where coarse words 1 and 2 stand for 0.1423 and 0.0712; the
  // second is nearer.
  const DoubleCase cases[] = {
      {1.0, 0x247, 0.9998083370497182},
      {0.1, 0x20002, 0.07115309999965486},
      // Coarse word: coefficient c = 0x1ACF8 / 2^18, time constant -1 / (ln(1 - c) * 210 MHz / 114).
      {1e-6, 0x3ACF8, 9.999986413249515e-07},
      {1e-9, 0x3FFFF, 7.831859283193598e-07},
      {600.0, 1, 582.8884184714285},
  };
  expectRoundTrips(cases, pllTimeConstantWord, pllTimeConstant);
  EXPECT_EQ(pllTimeConstant(0x1001), 0.14227173705132848);
  EXPECT_FALSE(pllTimeConstantWord(kNaN));
}

TEST(PllConversions, GainWordsTurnCoarseAtTheEndOfTheFineMantissa) {
  // The low 18 bits are a two's complement mantissa in steps of 4 / 1841, and bit 18 makes each
  // step 256 times larger. 1.0 takes 460 steps (0x1CC) and reads 0.99946. The negative end reaches
  // one step further, 0x60000 against 0x5FFFF.
  const DoubleCase cases[] = {
      {1.0, 0x1CC, 0.9994568169473113},
      {-1.0, 0x3FE34, -0.9994568169473113},
      {1000.0, 0x40706, 1000.0825638240087},
      {72904.24, 0x5FFFF, 72904.23900054318},
      {1e6, 0x5FFFF, 72904.23900054318},
      {-72904.8, 0x60000, -72904.79521998913},
      {0.0, 0, 0.0},
  };
  expectRoundTrips(cases, ToPGain, pllGain);
  for (double bad : {kNaN, kInf, -kInf}) EXPECT_FALSE(ToPGain(bad));
}

TEST(PllConversions, IntegralAndDerivativeFollowTheGain) {
  const double g = pllGain(0x1CC);
  struct Case {
    double value;
    std::uint32_t word;
    double readBack;
  };
  // The value is 0.001 g 512 / m, where m is the mantissa, divided by 65536 with bit 18 set or
  // multiplied by 64 with bit 19 set. 0.001 needs m near 512, word 0x200; 1.0 needs m near 0.5117,
  // which is 0x8300 / 65536.
  const DoubleCase integrals[] = {
      {1.0, 0x48300, 1.000006136724565},
      {0.001, 0x200, 0.0009994568169473114},
      {1e-6, 0x81F3C, 9.999567953449838e-07},
      // Zero asks for the largest mantissa, 131071 x 64: 0.001 g 512 / (131071 x 64), g = 1840 / 1841.
      {0.0, 0x9FFFF, 6.10024683994056e-08},
  };
  expectRoundTrips(
      integrals, [g](double v) { return ToITC(v, g); }, [g](std::uint32_t w) { return FromITC(w, g); });
  // With a negative gain, zero asks for the most negative mantissa, 0x20000, again under bit 19.
  EXPECT_EQ(*ToITC(0.0, -g), 0xA0000u);
  // The integral word re-derived for a gain of 2 keeps the value.
  const double g2 = pllGain(*ToPGain(2.0));
  EXPECT_EQ(*ToPGain(2.0), 0x399u);
  EXPECT_EQ(FromITC(*ToITC(FromITC(0x48300, g), g2), g2), 1.0000047121544418);
  // Without a gain the integral reads 0 and any value stores the bare flag;
  // 0 over 0 has no word.
  EXPECT_EQ(FromITC(0x48300, 0.0), 0.0);
  // The gain is a factor of the mantissa, so gain 0 leaves mantissa 0 and just bit 18.
  EXPECT_EQ(*ToITC(5.0, 0.0), 0x40000u);
  EXPECT_FALSE(ToITC(0.0, 0.0));
  EXPECT_FALSE(ToITC(kNaN, g));

  const Case derivatives[] = {
      {1e-7, 0x153, 9.976007033248082e-08},
      {1e-9, 0, 9.98934148217711e-10},
      {1e-4, 0x1FFFF, 3.8571245364450126e-05},
  };
  for (const Case& c : derivatives) {
    SCOPED_TRACE(c.value);
    const auto word = pllDerivativeWord(c.value, g);
    ASSERT_TRUE(word);
    // A 0 in the table means that the exact word is left open; such a row checks the scale flag,
    // bit 18, and the value read back.
    if (c.word != 0) {
      EXPECT_EQ(*word, c.word);
    } else
      EXPECT_NE(*word & 0x40000, 0u);
    EXPECT_EQ(pllDerivative(*word, g), c.readBack);
  }
  // Reading divides by the gain: mantissa 0 over gain 0 is not a number, and any other mantissa
  // over it is infinite.
  EXPECT_TRUE(std::isnan(pllDerivative(0x40000, 0.0)));
  EXPECT_EQ(pllDerivative(0x153, 0.0), kInf);
  EXPECT_EQ(*pllDerivativeWord(1e-7, 0.0), 0x40000u);
  EXPECT_FALSE(pllDerivativeWord(kNaN, g));
  // Infinity times a zero gain is not a number, so there is no word to store.
  EXPECT_FALSE(pllDerivativeWord(kInf, 0.0));
}

}  // namespace
}  // namespace kt7
}  // namespace norvex
