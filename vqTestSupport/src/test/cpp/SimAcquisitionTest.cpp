// The simulated acquisition units on their own: what decides whether a scope
// shot comes at all, and the settings they take. What their records hold is
// checked end to end, through the data server and the C API.

#include "SimAcquisition.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace norvex::test;

namespace {

// Device time is counted in ticks of this clock, so a millisecond is 1,800,000 ticks.
constexpr double kClock = 1.8e9;
constexpr std::uint32_t kScope = SimAcquisition::kScopeBase;

// The signal is one component of amplitude 0.5 at the given frequency. The trigger levels tried
// below lie just inside or just outside plus and minus 0.5, so a change here moves what those
// cases mean.
SimInstrumentConfig signalConfig(double frequency = 1e6) {
  SimInstrumentConfig config;
  config.enabled = true;
  config.initialFrequencies = {frequency};
  config.inputWave = {0.5};
  return config;
}

// writeWord takes the word by reference and replaces it with the value the unit keeps. The return
// is therefore the coerced word, which the settings test compares and the other tests ignore.
std::uint32_t take(SimAcquisition& units, std::uint32_t address, std::uint32_t word, std::uint64_t now = 0) {
  EXPECT_TRUE(units.writeWord(address, word, now)) << address;
  return word;
}

// Scope records made over `seconds` of device time, produced each millisecond.
std::size_t scopeRecords(SimAcquisition& units, double seconds, std::vector<SimAcquisition::Report>& reports) {
  std::vector<SimAcquisition::Record> records;
  std::size_t frames = 0;
  // The end is included: 0.1 s gives 101 calls, at ticks 0 to 180,000,000. Records are emptied
  // before each call, while reports pile up for the caller over the whole run.
  for (std::uint64_t tick = 0; tick <= std::uint64_t(seconds * kClock); tick += std::uint64_t(kClock / 1000)) {
    records.clear();
    units.produce(tick, records, reports);
    for (const auto& r : records) frames += r.address == SimAcquisition::kScopeData;
  }
  return frames;
}

TEST(SimAcquisition, ScopeShotsComeOnlyWhenTheSignalCrossesTheLevel) {
  const struct Case {
    double level;
    bool rising;
    bool falling;
    double frequency;
    bool shots;
  } cases[] = {
      {0.4, true, false, 1e6, true},   {-0.49, false, true, 1e6, true},
      {0.0, false, false, 1e6, true},                                  // no edge chosen: rising
      {0.4, true, false, 1e3, true},                                   // a period of 1.8 million samples
      {0.6, true, true, 1e6, false},                                   // above the amplitude
      {-0.51, true, true, 1e6, false}, {0.0, true, true, 0.0, false},  // a constant signal
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    SCOPED_TRACE(c.frequency);
    SimInstrumentModel model(signalConfig(c.frequency), kClock, 1000);
    // Intervals are handed over in ticks: 0.02 s is 36,000,000, the spacing of the scope shots
    // counted below.
    SimAcquisition units(model, std::uint64_t(0.02 * kClock), std::uint64_t(0.05 * kClock));
    take(units, kScope + 0x08, 1);
    take(units, kScope + 0x0C, c.rising ? 1 : 0);
    take(units, kScope + 0x10, c.falling ? 1 : 0);
    take(units, kScope + 0x14, floatToWord(c.level));
    take(units, kScope + 0x00, 1);
    std::vector<SimAcquisition::Report> reports;
    const std::size_t frames = scopeRecords(units, 0.1, reports);
    // 20 ms apart: five shots of two frames in 100 ms.
    EXPECT_EQ(frames, c.shots ? 10u : 0u);
    // Only a scope that switches itself off has something to report; one that runs on, or never
    // triggers, leaves the list empty.
    EXPECT_TRUE(reports.empty());
  }
}

TEST(SimAcquisition, SingleShotSwitchesTheScopeOffAndReportsIt) {
  SimInstrumentModel model(signalConfig(), kClock, 1000);
  SimAcquisition units(model, std::uint64_t(0.02 * kClock), std::uint64_t(0.05 * kClock));
  take(units, kScope + 0x40, 1);
  take(units, kScope + 0x00, 1);
  std::vector<SimAcquisition::Report> reports;
  // One shot of two frames, although 100 ms has room for five.
  EXPECT_EQ(scopeRecords(units, 0.1, reports), 2u);
  // An assertion that ends the test, because the next lines index the first report.
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].address, kScope);
  EXPECT_EQ(reports[0].word, 0u);
}

TEST(SimAcquisition, SettingsAreTakenAsTheDeviceTakesThem) {
  // Values out of range are moved to the nearest one the unit can hold, not refused: a length of 3
  // becomes 16 and 1,048,576 becomes 65,536.
  const struct Case {
    const char* what;
    std::uint32_t address;
    std::uint32_t written;
    std::uint32_t taken;
  } cases[] = {
      {"scope time base above 16", kScope + 0x04, 40, 16},
      {"scope length below 16", kScope + 0x18, 3, 16},
      {"scope length above 65536", kScope + 0x18, 1u << 20, 65536},
      {"scope full scale 0 keeps 1 V", kScope + 0x48, floatToWord(0.0), floatToWord(1.0)},
      {"trigger reference above 1", kScope + 0x88, floatToWord(1.5), floatToWord(1.0)},
      {"enable as a flag", kScope + 0x00, 7, 1},
      {"boxcar periods 0", SimAcquisition::kBoxcarBase + 0x04, 0, 1},
      {"boxcar oscillator 9", SimAcquisition::kBoxcarBase + SimAcquisition::kBoxcarStride + 0x1C, 9, 3},
      {"boxcar negative window", SimAcquisition::kBoxcarBase + 0x3C, floatToWord(-1e-6), floatToWord(0.0)},
      {"boxcar rate is the device's", SimAcquisition::kBoxcarBase + 0x0C, floatToWord(5.0), 0},
      {"input PWA harmonic 0", SimAcquisition::kInputPwaBase + 0x14, 0, 1},
      {"output PWA harmonic 5000", SimAcquisition::kOutputPwaBase + SimAcquisition::kPwaStride + 0x14, 5000, 1023},
  };
  for (const Case& c : cases) {
    SimInstrumentModel model(signalConfig(), kClock, 1000);
    SimAcquisition units(model, 1, 1);
    // Float settings are compared as bit patterns, so the negative window must come back as plain
    // zero; a negative zero would fail.
    EXPECT_EQ(take(units, c.address, c.written), c.taken) << c.what;
  }
  SimInstrumentModel model(signalConfig(), kClock, 1000);
  SimAcquisition units(model, 1, 1);
  std::uint32_t demodWord = 5;
  // For an address outside the units, writeWord returns false and must leave the caller's word as
  // it was.
  EXPECT_FALSE(units.writeWord(SimInstrumentModel::demodRegister(0, 0x04), demodWord, 0)) << "not a unit's register";
  EXPECT_EQ(demodWord, 5u);
}

}  // namespace
