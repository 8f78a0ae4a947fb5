// The modulator group of a simulated instrument on the virtual-time bus:
// MODE, SIDEBAND and FMCOEFF as three views of one block that reaches the
// instrument's registers, blocks from the instrument reported once, and the
// modulation samples computed from three demodulators' samples.

#include "KT7DeviceFixture.hpp"
#include "KT7UnitGroups.hpp"
#include "LogRecorder.hpp"

#include <gmock/gmock.h>

#include <cmath>
#include <limits>

namespace norvex {
namespace test {
namespace {

using ::testing::ElementsAre;

// A record of a MODS/0 leaf: the leaf, its value and flags; `answer` tells
// the reply to the writer from a report to all.
struct Report {
  std::string leaf;
  double value;
  std::uint16_t flags;
  bool answer;
  bool operator==(const Report& o) const {
    return leaf == o.leaf && value == o.value && flags == o.flags && answer == o.answer;
  }
};
std::ostream& operator<<(std::ostream& os, const Report& r) {
  return os << (r.answer ? "answer " : "report ") << r.leaf << "=" << r.value << " flags " << r.flags;
}
Report answer(const char* leaf, double value, std::uint16_t flags) { return {leaf, value, flags, true}; }
Report report(const char* leaf, double value) { return {leaf, value, 0, false}; }

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

class ModGroupTest : public KT7DeviceFixture {
protected:
  void build(std::uint32_t mods, std::uint32_t demods = 3, std::uint32_t pids = 0) {
    SimKT7Instrument setup;
    setup.pids = pids;
    setup.spontaneousMs = 0;
    setup.demods = demods;
    setup.oscs = 1;
    setup.auxIns = 1;  // the demodulators' inputs are aux-input channels: gain 1
    setup.mods = mods;
    open(setup);
    startAndBuild();
    pass();
    takeRecords(dev().rdFifo_i);
  }
  std::vector<Report> named(const std::vector<ValueRecord>& records) {
    std::vector<Report> out;
    for (const ValueRecord& r : records) {
      for (const char* leaf : {"MODE", "SIDEBAND", "FMCOEFF"}) {
        if (r.EPId != epOf(std::string("MODS/0/") + leaf)) continue;
        const double value = r.type == 2 ? double(r.integer()) : r.number();
        out.push_back({leaf, value, r.flags, r.session != 0xFFFF});
      }
    }
    return out;
  }
  std::vector<std::uint32_t> block(std::uint32_t mod) {
    std::vector<std::uint32_t> words;
    for (std::uint32_t i = 0; i < 4; ++i) {
      words.push_back(instrument->word(SimKT7Instrument::kModBlock + mod * SimKT7Instrument::kModStride + 4 + 4 * i));
    }
    return words;
  }
  // A block as the instrument sends it, through the register map.
  VQ_STATUS receive(const std::vector<std::int32_t>& words) {
    return DeviceStateDataHandler(&dev(), SimKT7Instrument::kModBlock + 4, 16,
                                  reinterpret_cast<const std::uint8_t*>(words.data()));
  }
};

// Each node of a modulator as a client lists it: its sort position, its node
// type and every property, with its kind.
TEST_F(ModGroupTest, EveryNodeDocumentsItself) {
  build(1);
  const DocumentedNode nodes[] = {
      {"MODS/0", 1, 83, "short=s:Nodes of a Modulator."},
      {"MODS/0/FMCOEFF", 1, 84,
       "default=d:0|from=d:0|note=s:this node is only active in FM-mode (MODE=3).|precision=i:5|read=s:double|"
       "setting=b:1|short=s:Frequency Modulation Coefficient.|to=d:12.566179999999999|write=s:double"},
      {"MODS/0/MODE", 2, 85,
       "default=i:0|read=s:integer|setting=b:1|short=s:Modulation mode.|values=e:4|write=s:integer"},
      {"MODS/0/SIDEBAND", 3, 86,
       "default=i:0|read=s:integer|setting=b:1|short=s:Sideband selector.|values=e:3|write=s:integer"},
      {"MODS/0/SAMPLE", 4, 87, "read=s:demodsample|short=s:Modulation Samples.|stream=s:demodsample"},
  };
  EXPECT_EQ(documentationMisses(state().tree->root, "", nodes), std::vector<std::string>{});
}

TEST_F(ModGroupTest, ModeSidebandAndCoefficientAreOneBlock) {
  build(2);
  EXPECT_THAT(childNames(nodeAt(state().tree->root, "MODS")), ElementsAre("0", "1"));
  EXPECT_THAT(childNames(nodeAt(state().tree->root, "MODS/1")), ElementsAre("MODE", "SIDEBAND", "FMCOEFF", "SAMPLE"));
  EXPECT_EQ(state().ModCount, 2u);
  struct Case {
    const char* leaf;
    double written;
    std::vector<Report> records;
    std::vector<std::uint32_t> words;
    std::int32_t row;
  };
  const Case cases[] = {
      // F Mod has no sideband: any requested one selects it and reads 0.
      {"MODE", 3, {answer("MODE", 3, 0)}, {0, 0, 0, 32}, 7},
      {"SIDEBAND", 1, {answer("SIDEBAND", 0, 1)}, {0, 0, 0, 32}, 7},
      {"FMCOEFF", 1.0, {answer("FMCOEFF", 0.999956096985169, 0)}, {10430, 0, 0, 32}, 7},
      {"FMCOEFF", 2.5, {answer("FMCOEFF", 2.499986115530706, 0)}, {26076, 0, 0, 32}, 7},
      {"FMCOEFF", 100, {answer("FMCOEFF", 12.566178867492146, 0)}, {131071, 0, 0, 32}, 7},
      // Not a number and the infinities keep the coefficient in effect.
      {"FMCOEFF", kNaN, {answer("FMCOEFF", 12.566178867492146, 1)}, {131071, 0, 0, 32}, 7},
      {"FMCOEFF", -kInf, {answer("FMCOEFF", 12.566178867492146, 1)}, {131071, 0, 0, 32}, 7},
      {"FMCOEFF", -1, {answer("FMCOEFF", 0, 0)}, {0, 0, 0, 32}, 7},
      {"FMCOEFF", 1.0, {answer("FMCOEFF", 0.999956096985169, 0)}, {10430, 0, 0, 32}, 7},
      // Leaving F Mod drops the coefficient; the sideband is that of F Mod, 0.
      {"MODE", 1, {answer("MODE", 1, 0), report("FMCOEFF", 0)}, {0, 1, 2, 8}, 1},
      {"SIDEBAND", 5, {answer("SIDEBAND", 2, 0)}, {0, 2, 0, 16}, 3},
      {"FMCOEFF", 1.0, {answer("FMCOEFF", 0, 1)}, {0, 2, 0, 16}, 3},
      {"MODE", 0, {answer("MODE", 0, 0), report("SIDEBAND", 0)}, {0, 0, 0, 4}, 0},
      {"MODE", 1, {answer("MODE", 1, 0)}, {0, 1, 2, 8}, 1},
      {"MODE", 7, {answer("MODE", 3, 0)}, {0, 0, 0, 32}, 7},
      {"MODE", -2, {answer("MODE", 0, 0)}, {0, 0, 0, 4}, 0},
      {"SIDEBAND", 1, {answer("SIDEBAND", 0, 1)}, {0, 0, 0, 4}, 0},
      {"MODE", 2, {answer("MODE", 2, 0)}, {0, 1, 2, 20}, 4},
      {"SIDEBAND", 1, {answer("SIDEBAND", 1, 0)}, {0, 1, 0, 24}, 5},
      {"MODE", 4294967297.0, {answer("MODE", 3, 0), report("SIDEBAND", 0)}, {0, 0, 0, 32}, 7},
  };
  for (const Case& c : cases) {
    const bool integer = std::string(c.leaf) != "FMCOEFF";
    EXPECT_EQ(named(write(std::string("MODS/0/") + c.leaf, c.written, integer)), c.records)
        << c.leaf << " " << c.written;
    EXPECT_EQ(block(0), c.words) << c.leaf << " " << c.written;
    EXPECT_EQ(state().ModModeRow[0], c.row) << c.leaf << " " << c.written;
  }
  EXPECT_EQ(block(1), (std::vector<std::uint32_t>{0, 0, 0, 0})) << "the other modulator is untouched";
}

TEST_F(ModGroupTest, BlocksFromTheInstrumentAreReportedOnce) {
  build(1);
  // 10432 is one of the words whose coefficient, converted back, truncates
  // to the word below.
  ASSERT_EQ(receive({10432, 0, 0, 32}), VQ_SUCCESS);
  EXPECT_THAT(named(takeRecords(dev().rdFifo_i)),
              ElementsAre(report("MODE", 3), report("FMCOEFF", 1.0001478431207365)));
  EXPECT_EQ(state().ModModeRow[0], 7);
  ASSERT_EQ(receive({10432, 0, 0, 32}), VQ_SUCCESS);
  EXPECT_TRUE(takeRecords(dev().rdFifo_i).empty()) << "the same block reports nothing";
  // Another setting written keeps the coefficient's word.
  EXPECT_THAT(named(write("MODS/0/SIDEBAND", 2, true)), ElementsAre(answer("SIDEBAND", 0, 1)));
  EXPECT_EQ(block(0), (std::vector<std::uint32_t>{10432, 0, 0, 32}));
  EXPECT_THAT(named(exchange(deviceMessage(epOf("MODS/0/FMCOEFF"), 64))),
              ElementsAre(answer("FMCOEFF", 1.0001478431207365, 1)));
  // Words that match no row decode as off; a negative coefficient word by its magnitude.
  ASSERT_EQ(receive({-10430, 9, 9, 9}), VQ_SUCCESS);
  EXPECT_THAT(named(takeRecords(dev().rdFifo_i)), ElementsAre(report("MODE", 0), report("FMCOEFF", 0.999956096985169)));
  EXPECT_EQ(state().ModModeRow[0], 0);
  ASSERT_EQ(receive({10432, 1, 0, 12}), VQ_SUCCESS);
  EXPECT_THAT(named(takeRecords(dev().rdFifo_i)),
              ElementsAre(report("MODE", 1), report("SIDEBAND", 1), report("FMCOEFF", 1.0001478431207365)));
  // A short block is refused and changes nothing.
  const EPNodePtr coefficient = DeviceStateEPNodesGet(state().endpoints, epOf("MODS/0/FMCOEFF"));
  const std::int32_t offWords[2] = {0, 0};
  EXPECT_EQ(coefficient->ReceivedDataFunc(&dev(), coefficient, reinterpret_cast<const std::uint8_t*>(offWords), 8),
            VQ_LENGTH);
  EXPECT_TRUE(takeRecords(dev().rdFifo_i).empty());
  EXPECT_THAT(named(exchange(deviceMessage(epOf("MODS/0/MODE"), 64))), ElementsAre(answer("MODE", 1, 1)));
}

TEST_F(ModGroupTest, MalformedRecordsAndTooManyModulators) {
  {
    LogRecorder log;
    build(9, 8);
    EXPECT_EQ(nodeAt(state().tree->root, "MODS")->children.size(), 8u);
    EXPECT_EQ(state().ModCount, 8u);
    EXPECT_TRUE(logged(log, "The device announces 9 modulators; only the first 8 are served."));
    EXPECT_THAT(named(write("MODS/0/MODE", 1, true)), ElementsAre(answer("MODE", 1, 0)));
    EXPECT_EQ(block(7), (std::vector<std::uint32_t>{0, 0, 0, 0}));
  }
  // A stride that cannot hold the block: the record is refused, the device stays up.
  thread.reset();
  list.reset();
  sim = std::make_shared<SimLibUSB>();
  instrument = std::make_shared<SimKT7USBDevice>();
  LogRecorder log;
  SimKT7Instrument setup;
  setup.spontaneousMs = 0;
  setup.records = SimKT7Instrument::standardRecords();
  const auto mods = SimKT7Instrument::record(18, "MODS    ", SimKT7Instrument::descriptor(0x07A00000, 16, 2));
  setup.records.insert(setup.records.end(), mods.begin(), mods.end());
  open(setup);
  startAndBuild();
  EXPECT_TRUE(logged(log, "The modulator block stride 16 cannot hold a modulator."));
  EXPECT_TRUE(logged(log, "Error in"));
  EXPECT_TRUE(nodeAt(state().tree->root, "MODS")->children.empty());
}

TEST_F(ModGroupTest, PidModulationIndexInputHasAChannelPerModulator) {
  build(2, 3, 1);
  write("PIDS/0/INPUT", 6, true);
  std::vector<std::int64_t> answers;
  for (const ValueRecord& r : write("PIDS/0/INPUTCHANNEL", 5, true)) {
    if (r.EPId == epOf("PIDS/0/INPUTCHANNEL")) answers.push_back(r.integer());
  }
  EXPECT_THAT(answers, ElementsAre(1));
  EXPECT_EQ(instrument->word(SimKT7Instrument::kPidBlock), 0x16u);
}

// Demodulator samples as the instrument sends them; X and Y raw.
class ModSampleTest : public ModGroupTest {
protected:
  static constexpr double kScale = 2.245614035087719 * 0x1p-63;
  static constexpr std::uint64_t kFrequencyWord = 1340000000;

  VQ_STATUS demodSample(std::uint32_t demod, std::int64_t x, std::int64_t y, std::uint64_t stamp) {
    std::uint8_t raw[40] = {};
    std::memcpy(raw, &stamp, 6);
    const std::uint16_t harmonic = 128;
    std::memcpy(raw + 6, &harmonic, 2);
    std::memcpy(raw + 8, &x, 8);
    std::memcpy(raw + 16, &y, 8);
    const std::uint64_t word = kFrequencyWord * (demod + 1);
    std::memcpy(raw + 24, &word, 6);
    const std::uint16_t phase = std::uint16_t(1000 * (demod + 1));
    std::memcpy(raw + 30, &phase, 2);
    const std::uint32_t dio = 0xD0 + demod;
    std::memcpy(raw + 32, &dio, 4);
    return DeviceStateDataHandler(
        &dev(), SimKT7Instrument::kDemodSamples + 2 * demod * SimKT7Instrument::kDemodSampleStride, 40, raw);
  }
  std::vector<DataDemodSample> modSamples() {
    const EPNodePtr node = DeviceStateEPNodesGet(state().endpoints, epOf("MODS/0/SAMPLE"));
    std::vector<DataDemodSample> out;
    for (;;) {
      FifoReader reader(node->fifo, 0);
      if (!reader.valid()) break;
      DataDemodSample s{};
      std::memcpy(&s, reader.data(), sizeof s);
      reader.commit();
      out.push_back(s);
    }
    return out;
  }
  static double frequencyOf(std::uint32_t demod) { return double(kFrequencyWord * (demod + 1)) * 210e6 / 0x1p48; }
};

TEST_F(ModSampleTest, ModulationSamplesFromTheCarrierAndSidebands) {
  build(1);
  const std::int64_t unit = std::int64_t(1) << 60;
  // J1(1) / J0(1): the sideband-to-carrier ratio of modulation index 1.
  const double ratio = ::j1(1.0) / ::j0(1.0);
  const std::int64_t k = std::int64_t(std::llround(ratio * double(unit)));
  struct Case {
    int mode;
    int sideband;
    std::int64_t a;  // the carrier's X (its Y is 0)
    std::int64_t b[2];
    std::int64_t c[2];
    double x;  // for frequency demodulation: in units of the first sideband's frequency
    double y;
  };
  const double half = std::hypot(0.5, 0.5) * double(unit) * kScale;
  const Case cases[] = {
      {1, 1, unit, {unit / 2, unit / 2}, {0, 0}, std::sqrt(0.5), half},
      {1, 0, unit, {unit / 2, 0}, {0, unit / 2}, std::sqrt(0.5), half},
      {2, 0, unit, {k, 0}, {-k, 0}, 1.0, 0.0},
      {2, 2, unit, {0, k}, {0, 0}, 1.0, 2 * double(k) * kScale},
      // A ratio beyond the table has no modulation index.
      {2, 0, unit / 512, {unit, 0}, {-unit, 0}, 0.0, 0.0},
  };
  std::uint64_t stamp = 1000;
  for (const Case& c : cases) {
    write("MODS/0/MODE", c.mode, true);
    write("MODS/0/SIDEBAND", c.sideband, true);
    modSamples();
    // The second sideband first: every mode's set is complete with the first one.
    const std::uint32_t order[3] = {2, 0, 1};
    const std::int64_t values[3][2] = {{c.a, 0}, {c.b[0], c.b[1]}, {c.c[0], c.c[1]}};
    for (std::uint32_t d : order) ASSERT_EQ(demodSample(d, values[d][0], values[d][1], stamp + d), VQ_SUCCESS);
    const auto samples = modSamples();
    ASSERT_EQ(samples.size(), 1u) << "mode " << c.mode << " sideband " << c.sideband;
    const DataDemodSample& s = samples[0];
    const double x = c.mode == 2 ? c.x * frequencyOf(1) : c.x;
    EXPECT_NEAR(s.x, x, 1e-5 * std::max(1.0, x)) << "mode " << c.mode << " sideband " << c.sideband;
    EXPECT_NEAR(s.y, c.y, 1e-12) << "mode " << c.mode << " sideband " << c.sideband;
    EXPECT_EQ(s.timestamp, stamp + 1) << "time stamp, DIO bits and aux inputs of the completing sample";
    EXPECT_EQ(s.dio, 0xD1u);
    EXPECT_EQ(s.frequency, frequencyOf(1)) << "frequency and phase of the first sideband";
    EXPECT_DOUBLE_EQ(s.phase, 2000 * 2 * M_PI / 65535);
    stamp += 10;
  }
  // Frequency demodulation waits for all three since the last sample.
  write("MODS/0/SIDEBAND", 0, true);
  for (std::uint32_t d : {0u, 1u, 1u}) ASSERT_EQ(demodSample(d, unit, 0, stamp + d), VQ_SUCCESS);
  EXPECT_TRUE(modSamples().empty());
  ASSERT_EQ(demodSample(2, unit, 0, stamp + 2), VQ_SUCCESS);
  EXPECT_EQ(modSamples().size(), 1u);
  ASSERT_EQ(demodSample(2, unit, 0, stamp + 3), VQ_SUCCESS);
  EXPECT_TRUE(modSamples().empty());
  // Off and F Mod give no modulation samples.
  for (int mode : {0, 3}) {
    write("MODS/0/MODE", mode, true);
    for (std::uint32_t d = 0; d < 3; ++d) ASSERT_EQ(demodSample(d, unit, unit, stamp + d), VQ_SUCCESS);
    EXPECT_TRUE(modSamples().empty()) << "mode " << mode;
  }
}

TEST_F(ModSampleTest, FullModulatorStreamSlowsTheDeviceLoop) {
  build(1);
  write("MODS/0/MODE", 1, true);
  write("MODS/0/SIDEBAND", 1, true);
  const EPNodePtr node = DeviceStateEPNodesGet(state().endpoints, epOf("MODS/0/SAMPLE"));
  node->fifo = std::make_shared<BufferFifo<2u, 256u>>();
  const std::int64_t unit = std::int64_t(1) << 60;
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(demodSample(0, unit, 0, 10 * std::uint64_t(i)), VQ_SUCCESS);
    ASSERT_EQ(demodSample(1, unit, unit, 10 * std::uint64_t(i) + 1), VQ_SUCCESS);
  }
  ASSERT_EQ(demodSample(0, unit, 0, 20), VQ_SUCCESS);
  // The modulator's stream has no room: the overflow status, on which the
  // device loop throttles; the demodulator's own sample went out.
  EXPECT_EQ(demodSample(1, unit, unit, 21), VQ_OVERFLOW);
  const EPNodePtr demod = DeviceStateEPNodesGet(state().endpoints, epOf("DEMODS/1/SAMPLE"));
  DataDemodSample last{};
  std::memcpy(&last, demod->value.get(), sizeof last);
  EXPECT_EQ(last.timestamp, 21u);

  // The same through the device thread: samples of the instrument, a pass.
  LogRecorder log;
  write("DEMODS/0/RATE", 1000, false);
  write("DEMODS/1/RATE", 1000, false);
  instrument->pushSamples(2);
  pass();
  EXPECT_TRUE(logged(log, "Can't handle data -> throttle device loop"));
}

TEST(ModulationIndex, InvertsTheBesselRatio) {
  ASSERT_EQ(ModCreateBesselValues(), VQ_SUCCESS);
  for (double beta : {0.5, 1.0, 1.7, 2.3}) {
    EXPECT_NEAR(ModModulationIndex(::j1(beta) / ::j0(beta)), beta, 1e-4) << beta;
  }
  EXPECT_EQ(ModModulationIndex(0), 0.0);
  EXPECT_EQ(ModModulationIndex(1e3), 0.0);
  EXPECT_EQ(ModModulationIndex(std::nan("")), 0.0);
}

}  // namespace
}  // namespace test
}  // namespace norvex
