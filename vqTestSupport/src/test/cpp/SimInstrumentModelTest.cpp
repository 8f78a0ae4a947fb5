// The simulated instrument on its own, against closed forms: the later module
// tests trust what it measures, so it is checked here without them.

#include "SimInstrumentModel.hpp"
#include "SimInstrumentOptions.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

using namespace norvex::test;

namespace {

constexpr double kClock = 1.8e9;
constexpr double kPi = 3.141592653589793;
using Model = SimInstrumentModel;

// The value is narrowed to float before its bits are copied, so expected values have to go through
// float as well.
std::uint32_t floatWord(double v) {
  const float f = float(v);
  std::uint32_t w;
  std::memcpy(&w, &f, 4);
  return w;
}

float wordFloat(std::uint32_t w) {
  float f;
  std::memcpy(&f, &w, 4);
  return f;
}

// Writes a register word as the host would and returns what the device took.
std::uint32_t write(Model& model, std::uint32_t address, std::uint32_t word, std::uint64_t nextRecord = 0) {
  // The model changes the word in place to what it keeps. nextRecord is the number of the record
  // to be made next, from which the latency of a frequency write is counted.
  model.writeWord(address, word, nextRecord, 0);
  return word;
}

void writeFrequency(Model& model, unsigned osc, double hz, std::uint64_t nextRecord = 0) {
  // The register holds the frequency as a fraction of the clock, scaled by 2^48. 100 kHz gives
  // 15,637,498,706, which needs more than 32 bits: the high word is 3. One count is 6.4
  // microhertz, so rounding misses by at most half of that, and the tests allow 1e-5 Hz.
  const auto word = std::uint64_t(std::llround(std::ldexp(hz / kClock, 48)));
  write(model, Model::oscRegister(osc), std::uint32_t(word), nextRecord);
  write(model, Model::oscRegister(osc) + 4, std::uint32_t(word >> 32), nextRecord);
}

// Runs records first..first+count-1, a whole interval apart; returns them.
struct Records {
  std::vector<Model::RecordValues> records;
  std::vector<std::uint64_t> stamps;
};
Records run(Model& model, std::uint64_t first, std::size_t count) {
  Records out;
  out.records.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    // Numbers go on from `first`, so a run can be made in pieces, such as 20 records from 0 and
    // then 80 from 20, with the filters keeping their state. Stamps follow from the number; a rate
    // changed between two pieces would make them jump.
    const std::uint64_t k = first + i;
    out.stamps.push_back(k * model.recordTicks());
    model.nextRecord(k, out.stamps.back(), out.records[i]);
  }
  return out;
}

// No oscillator frequency is set here, so the oscillators stand at 0 Hz, where the resonance
// passes nothing, until a test writes one.
SimInstrumentConfig resonance(double f0, double q, double a) {
  SimInstrumentConfig c;
  c.enabled = true;
  c.resonanceF0 = f0;
  c.resonanceQ = q;
  c.resonanceAmplitude = a;
  return c;
}

// --- Resonance, oscillator selection, harmonic and phase shift ----------------------

TEST(SimInstrumentModel, SettledOutputIsTheResonanceAtTheReference) {
  const double f0 = 100e3, q = 20, a = 0.5;
  // Exact half-power points: |H| = A / sqrt 2, arg H = -+45 degrees.
  const double upper = f0 * (std::sqrt(1 + 1 / (4 * q * q)) + 1 / (2 * q));
  // The two points are f0 / Q = 5000 Hz apart and their product is f0 squared: 102,531.2 Hz and
  // 97,531.2 Hz.
  const double lower = f0 * (std::sqrt(1 + 1 / (4 * q * q)) - 1 / (2 * q));
  struct Case {
    const char* what;
    unsigned demod;
    int oscSelect;  // -1: not written (table 0,0,0,0,1,1,1,1)
    unsigned osc;   // the oscillator that gets the frequency
    double oscHz;
    unsigned harmonic;
    double phaseShift;
    double magnitude;
    double phaseDeg;  // of X + iY
  };
  const Case cases[] = {
      {"at f0", 0, -1, 0, f0, 1, 0, a, 0},
      {"upper half-power point", 1, -1, 0, upper, 1, 0, a / std::sqrt(2.0), -45},
      {"lower half-power point", 2, -1, 0, lower, 1, 0, a / std::sqrt(2.0), 45},
      {"demodulator 5 runs on oscillator 1", 5, -1, 1, f0, 1, 0, a, 0},
      {"oscselect picks oscillator 3", 1, 3, 3, f0, 1, 0, a, 0},
      {"second harmonic of f0 / 2", 3, -1, 0, f0 / 2, 2, 0, a, 0},
      {"phase shift rotates X + iY", 0, -1, 0, f0, 1, 30, a, -30},
      {"f0 (1 + 1/2Q) is about half power", 0, -1, 0, f0 * (1 + 1 / (2 * q)), 1, 0, a / std::sqrt(2.0), -45},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Model model(resonance(f0, q, a), kClock, 10000);
    const std::uint32_t base = Model::demodRegister(c.demod, 0);
    // With -1 the register keeps its start value, which puts the default table itself under test.
    if (c.oscSelect >= 0) write(model, base + 0x10, std::uint32_t(c.oscSelect));
    write(model, base + 0x14, c.harmonic);
    write(model, base + 0x18, floatWord(c.phaseShift));
    write(model, base + 0x24, floatWord(1e-5));  // a tenth of a record interval: settled at once
    writeFrequency(model, c.osc, c.oscHz);
    const Records r = run(model, 0, 50);
    const Model::DemodValues& d = r.records.back().demod[c.demod];
    // The tolerance hangs on the case's text: a name containing "about" gets 2 % and 2 degrees,
    // every other one 1e-7 and 1e-5 degrees. The loose case uses 102,500 Hz in place of the exact
    // 102,531.2 Hz, so renaming it would make it fail.
    const double tolerance = std::string(c.what).find("about") != std::string::npos ? 0.02 : 1e-7;
    EXPECT_NEAR(std::hypot(d.x, d.y), c.magnitude, tolerance * a);
    EXPECT_NEAR(std::atan2(d.y, d.x) * 180 / kPi, c.phaseDeg, tolerance * 100);
    EXPECT_EQ(d.harmonic, c.harmonic);
    // The record carries the oscillator's own frequency, not the demodulated one: the second
    // harmonic case expects f0 / 2 here.
    EXPECT_NEAR(std::ldexp(double(d.frequencyWord) * kClock, -48), c.oscHz, 1e-5);
  }
}

// --- Filter step response after a frequency jump -------------------------------

TEST(SimInstrumentModel, FrequencyJumpShowsTheCascadeStepResponseAfterTheLatency) {
  const double a = 2.0;
  const std::uint32_t latency = 3;
  SimInstrumentConfig config = resonance(50e3, 5, a);
  config.frequencyLatency = latency;
  Model model(config, kClock, 2000);
  const double interval = double(model.recordTicks()) / kClock;
  for (unsigned n = 0; n < 8; ++n) {
    // Demodulator n gets order n + 1, so one run covers all eight orders.
    write(model, Model::demodRegister(n, 0x04), n + 1);
    write(model, Model::demodRegister(n, 0x24), floatWord(4.3 * interval));
  }
  // Oscillators at 0 Hz: nothing passes; after 20 records the jump to f0 is written.
  run(model, 0, 20);
  writeFrequency(model, 0, 50e3, 20);
  // Demodulators 4 to 7 run on oscillator 1 by default, so both oscillators have to jump at the
  // same record.
  writeFrequency(model, 1, 50e3, 20);
  const Records r = run(model, 20, 80);
  // Index 0 is record 20, where the write was made. Records 20 to 22 still carry 0 Hz and record
  // 23, index 3, is the first with the new frequency. The time origin below uses the index before
  // this one, so the latency must be at least 1.
  const std::size_t first = latency;  // the first record with the new frequency
  for (unsigned n = 0; n < 8; ++n) {
    SCOPED_TRACE(n + 1);
    // The time constant is read back because the device rounds what was written; the curve has to
    // use the value in force.
    const double tc = model.timeConstant(n);
    ASSERT_EQ(model.order(n), n + 1);
    for (std::size_t i = 0; i < first; ++i) {
      EXPECT_EQ(r.records[i].demod[n].frequencyWord, 0u) << "the write showed before its latency";
      EXPECT_EQ(r.records[i].demod[n].x, 0.0);
    }
    EXPECT_NE(r.records[first].demod[n].frequencyWord, 0u);
    for (std::size_t i = first; i < r.records.size(); ++i) {
      // Time counts from the last record with the old frequency, since the interval that leads up
      // to the first new record is already filtered with the new input. That record therefore sees
      // t = 0.5 ms, not 0.
      const double t = double(r.stamps[i] - r.stamps[first - 1]) / kClock;
      double sum = 0, term = 1;
      for (unsigned k = 0; k <= n; ++k) {
        sum += term;
        term *= (t / tc) / double(k + 1);
      }
      // With u = t / tc, n + 1 equal sections answer a step with 1 - exp(-u) times the sum of u^k
      // / k! for k from 0 to n; the loop builds each term from the one before. At the first new
      // record u = 1 / 4.3, which gives 0.415 for order 1 and about 0.046 for order 2.
      const double expected = a * (1 - std::exp(-t / tc) * sum);
      ASSERT_NEAR(r.records[i].demod[n].x, expected, 1e-12) << "record " << i;
      // The 48-bit frequency word misses f0 by micro-hertz: Y stays at a few 1e-9 A.
      ASSERT_NEAR(r.records[i].demod[n].y, 0.0, 1e-8 * a);
    }
  }
}

// --- Tone attenuation ------------------------------------------------------------

TEST(SimInstrumentModel, ToneIsAttenuatedAsTheCascadePredicts) {
  const double rate = 10000;
  struct Case {
    double df;
    double tcTimesTwoPiDf;  // 2 pi tc df
  };
  const Case cases[] = {{rate / 20, 1.0}, {rate / 20, 3.0}, {rate / 100, 0.5}, {rate / 100, 2.0}, {rate / 1000, 1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE("df " + std::to_string(c.df) + " 2 pi tc df " + std::to_string(c.tcTimesTwoPiDf));
    SimInstrumentConfig config;
    config.enabled = true;
    config.toneOffset = c.df;
    config.toneAmplitude = 0.1;
    Model model(config, kClock, rate);
    for (unsigned n = 0; n < 8; ++n) {
      write(model, Model::demodRegister(n, 0x04), n + 1);
      // The time constant follows from the wanted product: for df = 500 Hz and a product of 1 it
      // is 0.318 ms.
      write(model, Model::demodRegister(n, 0x24), floatWord(c.tcTimesTwoPiDf / (2 * kPi * c.df)));
    }
    // Settle for 60 time constants, then take the largest |X + iY| over a tone period.
    const double tc = model.timeConstant(0);
    const auto settle = std::size_t(60 * tc * rate) + 10;
    run(model, 0, settle);
    // The run continues where the settling ended and spans one tone period, 21 records at df = 500
    // Hz and 1001 at 10 Hz.
    const Records r = run(model, settle, std::size_t(rate / c.df) + 1);
    for (unsigned n = 0; n < 8; ++n) {
      const double x = 2 * kPi * model.timeConstant(n) * c.df;
      // Each section divides the amplitude by sqrt(1 + x^2). At x = 1 the tone of 0.1 falls to
      // 0.0707 after one section, 0.05 after two and 0.00625 after eight.
      const double expected = 0.1 * std::pow(1 + x * x, -0.5 * double(n + 1));
      double largest = 0;
      for (const auto& record : r.records)
        largest = std::max(largest, std::hypot(record.demod[n].x, record.demod[n].y));
      // Comparing the ratio holds the high orders, whose output is small, to the same 1 % as the
      // low ones.
      EXPECT_NEAR(largest / expected, 1.0, 0.01) << "order " << n + 1;
    }
  }
}

// --- Noise ---------------------------------------------------------------------

// Noise-equivalent bandwidth of `order` equal first-order sections.
double tc2nebw(double tc, unsigned order) {
  // For order 1 this is 1 / (4 tc) and for order 2 it is 1 / (8 tc). The order must be at least 1,
  // as the gamma function has a pole at 0.
  return std::tgamma(order - 0.5) / (4 * std::sqrt(kPi) * tc * std::tgamma(double(order)));
}

TEST(SimInstrumentModel, FilteredNoiseHasTheDeviationOfItsBandwidth) {
  const double density = 3e-6;  // V/sqrt(Hz)
  SimInstrumentConfig config;
  config.enabled = true;
  config.noiseDensity = density;
  config.seed = 7;
  Model model(config, kClock, 20000);
  const double interval = double(model.recordTicks()) / kClock;
  for (unsigned n = 0; n < 8; ++n) {
    write(model, Model::demodRegister(n, 0x04), n + 1);
    write(model, Model::demodRegister(n, 0x24), floatWord(10 * interval));
  }
  // These 2000 records are 200 time constants and are thrown away, so that the filters' start from
  // rest does not lower the measured deviation.
  run(model, 0, 2000);
  const std::size_t count = 400000;
  std::vector<double> sum(8), squares(8);
  Model::RecordValues record;
  // One record is reused for all 400,000 steps, where run() would keep every one in memory.
  // Neighbouring records are correlated over some ten intervals, so the count has to be far larger
  // than for independent samples.
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint64_t k = 2000 + i;
    model.nextRecord(k, k * model.recordTicks(), record);
    for (unsigned n = 0; n < 8; ++n) {
      sum[n] += record.demod[n].x;
      squares[n] += record.demod[n].x * record.demod[n].x;
    }
  }
  for (unsigned n = 0; n < 8; ++n) {
    const double mean = sum[n] / count;
    const double sigma = std::sqrt(squares[n] / count - mean * mean);
    // X alone is measured. For order 1 and tc = 0.5 ms the bandwidth is 500 Hz, so the deviation
    // should be 3e-6 times sqrt(500), about 6.7e-5 V.
    const double expected = density * std::sqrt(tc2nebw(model.timeConstant(n), n + 1));
    EXPECT_NEAR(sigma / expected, 1.0, 0.04) << "order " << n + 1;
  }
}

TEST(SimInstrumentModel, NoiseIsDeterminedByTheSeed) {
  // Each call builds a new model, so equal seeds must give the same 20 values to the last bit,
  // independent of what ran before.
  auto sample = [](std::uint64_t seed) {
    SimInstrumentConfig config;
    config.enabled = true;
    config.noiseDensity = 1e-3;
    config.seed = seed;
    Model model(config, kClock, 1000);
    const Records r = run(model, 0, 20);
    std::vector<double> xs;
    for (const auto& record : r.records) xs.push_back(record.demod[3].x);
    return xs;
  };
  EXPECT_EQ(sample(11), sample(11));
  EXPECT_NE(sample(11), sample(12));
}

// --- Registers -------------------------------------------------------------------

TEST(SimInstrumentModel, RegistersTakeWhatTheDeviceCan) {
  SimInstrumentConfig config;
  config.enabled = true;
  config.tcMin = 1e-7;
  config.tcMax = 100;
  Model model(config, kClock, 1000);
  const std::uint32_t demod = Model::demodRegister(2, 0);
  struct Case {
    const char* what;
    std::uint32_t offset;
    double written;
    bool isFloat;
    double taken;
  };
  // The cases run in turn on one model. The last time constant written is the rounded one, and the
  // check after the loop relies on that. A rate becomes the nearest whole number of ticks: 1.8e9 /
  // 7000 = 257,142.86 turns into 257,143, and 1.8e9 / 700,000 = 2571.4 into 2571.
  const Case cases[] = {
      {"order 0", 0x04, 0, false, 1},
      {"order 9", 0x04, 9, false, 8},
      {"order 5", 0x04, 5, false, 5},
      {"tc 1e-12", 0x24, 1e-12, true, float(1e-7)},
      {"tc negative", 0x24, -3, true, float(1e-7)},
      {"tc 1e9", 0x24, 1e9, true, float(100)},
      {"tc rounded", 0x24, 1.23456789e-3, true, float(1.2346e-3)},
      {"rate 1000: whole ticks", 0x0C, 1000, true, float(1000)},
      {"rate 7000: clock / 257143", 0x0C, 7000, true, float(kClock / 257143)},
      {"rate 700000: clock / 2571", 0x0C, 700000, true, float(kClock / 2571)},
      {"harmonic 0", 0x14, 0, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Integer cases are converted straight to unsigned, so a negative value may stand only in a
    // float case.
    const std::uint32_t word = c.isFloat ? floatWord(c.written) : std::uint32_t(c.written);
    const std::uint32_t taken = write(model, demod + c.offset, word);
    if (c.isFloat) {
      EXPECT_EQ(wordFloat(taken), float(c.taken));
    } else {
      EXPECT_EQ(taken, std::uint32_t(c.taken));
    }
  }
  // The model computes with the float the register holds, not with the decimal number, hence the
  // detour through float.
  EXPECT_EQ(model.timeConstant(2), double(float(1.2346e-3)));
}

// A lock-in left measuring: what the host reads at connect and what the
// first records carry.
TEST(SimInstrumentModel, StartStateFromTheOptionsIsInRegistersAndRecords) {
  SimInstrumentConfig config;
  const std::pair<const char*, const char*> options[] = {{"--resonance", "100e3,10,0.5"},
                                                         {"--osc-freq", "99e3,2e3"},
                                                         {"--order", "3"},
                                                         {"--tc", "2e-3"},
                                                         {"--enable", "5"}};
  for (const auto& option : options) ASSERT_TRUE(parseInstrumentOption(option.first, option.second, config));
  Model model(config, kClock, 1000);
  std::map<std::uint32_t, std::uint32_t> registers;
  model.initialRegisters(registers);
  for (unsigned n = 0; n < 3; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(registers[Model::demodRegister(n, 0x04)], 3u);
    EXPECT_EQ(wordFloat(registers[Model::demodRegister(n, 0x24)]), float(2e-3));
    // The mask 5 is binary 101: demodulators 0 and 2 are on, 1 is off.
    EXPECT_EQ(registers[Model::demodRegister(n, 0x28)], n == 1 ? 0u : 1u);
    EXPECT_EQ(wordFloat(registers[Model::demodRegister(n, 0x0C)]), float(1000));
  }
  const auto frequency = [&](unsigned osc) {
    // The high word must be widened before the shift, as shifting a 32-bit value by 32 is
    // undefined.
    const std::uint64_t word = registers[Model::oscRegister(osc)] |
                               std::uint64_t(registers[Model::oscRegister(osc) + 4]) << 32;
    return std::ldexp(double(word), -48) * kClock;
  };
  EXPECT_NEAR(frequency(0), 99e3, 1e-5);
  EXPECT_NEAR(frequency(1), 2e3, 1e-5);
  EXPECT_EQ(frequency(2), 0.0);
  EXPECT_EQ(model.recordTicks(), 1800000u);

  // Settled at 99 kHz, demodulator 0 reads the resonance there.
  const Records r = run(model, 0, 200);
  const Model::DemodValues& last = r.records.back().demod[0];
  EXPECT_NEAR(std::ldexp(double(last.frequencyWord), -48) * kClock, 99e3, 1e-5);
  // 200 records at 1000 per second are 100 time constants of 2 ms, so nothing of the start is left
  // at this tolerance.
  EXPECT_NEAR(last.x, model.responseRe(99e3), 1e-6);
  EXPECT_NEAR(last.y, model.responseIm(99e3), 1e-6);

  // The parser refuses what a register write would coerce: order 0 throws here but becomes 1 when
  // the host writes it. 256 is one past the mask of eight demodulators, and the last list has one
  // frequency too many.
  for (const auto& bad : {std::make_pair("--order", "0"), std::make_pair("--enable", "256"),
                          std::make_pair("--osc-freq", "-1"), std::make_pair("--osc-freq", "1,2,3,4,5")}) {
    SimInstrumentConfig untouched;
    EXPECT_THROW(parseInstrumentOption(bad.first, bad.second, untouched), std::invalid_argument) << bad.first;
  }
}

TEST(SimInstrumentModel, StreamRunsAtTheLargestEnabledRateInWholeTicks) {
  SimInstrumentConfig config;
  config.enabled = true;
  Model model(config, kClock, 1000);
  EXPECT_EQ(model.recordTicks(), 1800000u) << "the configured rate while no demodulator is enabled";
  model.setDefaultRecordTicks(900000);
  EXPECT_EQ(model.recordTicks(), 900000u) << "the console's rate while no demodulator is enabled";
  // The rate alone changes nothing; it counts from the moment the demodulator is enabled, and then
  // replaces the default.
  write(model, Model::demodRegister(0, 0x0C), floatWord(7000));
  write(model, Model::demodRegister(0, 0x28), 1);
  EXPECT_EQ(model.recordTicks(), 257143u);
  write(model, Model::demodRegister(3, 0x0C), floatWord(20000));
  EXPECT_EQ(model.recordTicks(), 257143u) << "a disabled demodulator does not count";
  write(model, Model::demodRegister(3, 0x28), 1);
  // The largest rate means the fewest ticks: 1.8e9 / 20,000 = 90,000 wins over 257,143. Disabling
  // demodulator 3 below must bring back demodulator 0's rate, not the default.
  EXPECT_EQ(model.recordTicks(), 90000u);
  write(model, Model::demodRegister(3, 0x28), 0);
  EXPECT_EQ(model.recordTicks(), 257143u);
}

// --- Trigger-able signals --------------------------------------------------------

TEST(SimInstrumentModel, AuxDioAndTriggerFollowTheirPatternsAndStepsComeAtTheNextRecord) {
  SimInstrumentConfig config;
  config.enabled = true;
  // The square is offset 0.5 plus or minus amplitude 1.0, hence 1.5 and -0.5, and is high for 0.25
  // of its 10 Hz period.
  config.aux[0] = SimWaveform{SimWaveform::SQUARE, 1.0, 10.0, 0.25, 0.5};
  config.aux[1] = SimWaveform{SimWaveform::SINE, 2.0, 5.0, 0.5, 0.0};
  // Each entry is a word and the seconds it holds. Both sequences repeat after 40 ms, so the 200
  // records see five rounds.
  config.dio = {{0x5, 0.01}, {0xA, 0.03}};
  config.trigger = {{1, 0.02}, {0, 0.02}};
  Model model(config, kClock, 1000);
  const Records r = run(model, 0, 200);
  for (std::size_t i = 0; i < r.records.size(); ++i) {
    const double t = double(r.stamps[i]) / kClock;
    // 10 Hz: 180e6 ticks a period, high for the first quarter.
    EXPECT_EQ(r.records[i].aux[0], r.stamps[i] % 180000000 < 45000000 ? 1.5 : -0.5) << i;
    EXPECT_NEAR(r.records[i].aux[1], 2.0 * std::sin(2 * kPi * 5 * t), 1e-9);
    // Rounding to whole milliseconds keeps a time that falls just short of a pattern edge in
    // floating point from landing on the wrong side.
    const std::uint64_t ms = std::uint64_t(std::llround(t * 1000));
    EXPECT_EQ(r.records[i].dio, ms % 40 < 10 ? 0x5u : 0xAu) << i;
    EXPECT_EQ(r.records[i].trigger, ms % 40 < 20 ? 1u : 0u) << i;
  }
  const std::uint64_t serial = model.armStep(Model::STEP_AUX0, 3.0);
  std::uint64_t stamp = 0;
  // An armed step has no time stamp until a record has carried it.
  EXPECT_FALSE(model.stepTimeStamp(serial, stamp));
  Model::RecordValues after;
  model.nextRecord(200, 200 * model.recordTicks(), after);
  ASSERT_TRUE(model.stepTimeStamp(serial, stamp));
  EXPECT_EQ(stamp, 200 * model.recordTicks());
  // Record 200 is at tick 360,000,000, the start of a square period, so the step of 3.0 comes on
  // top of 1.5.
  EXPECT_EQ(after.aux[0], config.aux[0].at(stamp, kClock) + 3.0);
}

TEST(SimInstrumentModel, DioCountsRecordsWithoutASequence) {
  SimInstrumentConfig config;
  config.enabled = true;
  Model model(config, kClock, 1000);
  // Starting at 40 shows that the word follows the record's number and not the count of calls.
  const Records r = run(model, 40, 5);
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(r.records[i].dio, 40 + i);
}

// --- PID plant ---------------------------------------------------------------------

std::vector<Model::PidSample> pidRun(const SimInstrumentConfig& config, double p, double i, double d, double seconds,
                                     double rate = 10000) {
  Model model(config, kClock, 1000);
  const unsigned n = 1;
  write(model, Model::pidRegister(n, 0x5C), floatWord(rate));
  write(model, Model::pidRegister(n, 0x10), floatWord(1.0));  // setpoint
  write(model, Model::pidRegister(n, 0x20), floatWord(p));
  write(model, Model::pidRegister(n, 0x24), floatWord(i));
  write(model, Model::pidRegister(n, 0x28), floatWord(d));
  write(model, Model::pidRegister(n, 0x00), 1);
  std::vector<Model::PidSample> samples;
  // The loop is simulated from tick 0 up to and including the end, so 0.2 s at 10,000 per second
  // gives 2001 samples.
  model.pidSamples(n, std::uint64_t(seconds * kClock), 10000000, samples);
  return samples;
}

TEST(SimInstrumentModel, ProportionalControlSettlesToTheStaticError) {
  struct Case {
    double gain;
    double tau;
    double delay;
    double p;
  };
  const Case cases[] = {{2, 1e-3, 0, 0.5}, {1, 2e-3, 0, 3}, {4, 1e-3, 3e-4, 0.25}, {0.5, 0, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.gain) + " " + std::to_string(c.p));
    SimInstrumentConfig config;
    config.enabled = true;
    config.plantGain = c.gain;
    config.plantTau = c.tau;
    config.plantDelay = c.delay;
    const auto samples = pidRun(config, c.p, 0, 0, 0.2);
    ASSERT_EQ(samples.size(), 2001u);
    const double p = double(float(c.p));
    // At rest the error is the setpoint 1 minus gain times P times the error, so it is 1 / (1 +
    // gain * P). Gain 2 and P 0.5 leave 0.5, and the output is 0.25. Time constant and delay do
    // not enter.
    EXPECT_NEAR(samples.back().error, 1.0 / (1.0 + c.gain * p), 1e-9);
    EXPECT_NEAR(samples.back().value, p * samples.back().error, 1e-9);
    EXPECT_EQ(samples[1].timeStamp - samples[0].timeStamp, 180000u);
  }
}

TEST(SimInstrumentModel, IntegralControlRemovesTheErrorAndFollowsTheDisturbance) {
  SimInstrumentConfig config;
  config.enabled = true;
  config.plantGain = 2;
  config.disturbanceAmplitude = 0.5;
  // Half a period is 0.1 s, so the disturbance changes at sample 1000.
  config.disturbancePeriod = 0.2;
  const auto samples = pidRun(config, 0.2, 200, 0, 0.2);
  // Just before each half period ends the loop has settled on its target.
  EXPECT_NEAR(samples[999].error, 0.0, 1e-6);
  EXPECT_NEAR(samples[1999].error, 0.0, 1e-6);
  // This sample shows the step before the controller has answered it, so nearly the full 0.5
  // appears as error.
  EXPECT_NEAR(samples[1000].error, 0.5, 0.05) << "the disturbance steps at the half period";
}

TEST(SimInstrumentModel, UnstableGainsStayWithinTheLimits) {
  SimInstrumentConfig config;
  config.enabled = true;
  config.plantGain = 3;
  config.plantTau = 1e-4;
  config.plantDelay = 5e-4;
  // With a plant gain of 3, P = -5 pushes the output away from the setpoint, while P = 40 is far
  // too much for a delay five times the time constant.
  for (double p : {-5.0, 40.0}) {
    const auto samples = pidRun(config, p, 1e5, 1e-3, 0.5);
    bool railed = false;
    for (const auto& s : samples) {
      ASSERT_TRUE(std::isfinite(s.value) && std::isfinite(s.error));
      ASSERT_LE(std::abs(s.value), 10.0);
      // Exact equality works because the output is clamped to the limit itself. The flag proves
      // the limit was reached; without it a loop that stayed small would pass the test as well.
      railed = railed || std::abs(s.value) == 10.0;
    }
    EXPECT_TRUE(railed) << "the loop did not run away for P " << p;
  }
}

}  // namespace
