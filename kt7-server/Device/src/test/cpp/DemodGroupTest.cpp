// The demodulator group of a simulated instrument on the virtual-time bus:
// settings written through client messages up to the instrument's registers
// (rate and trigger sharing one), the block versions' input and oscillator
// choices, the sinc filter moving its oscillator, and samples in physical
// units.

#include "KT7DeviceFixture.hpp"
#include "KT7UnitGroups.hpp"
#include "LogRecorder.hpp"

#include <gmock/gmock.h>

#include <cmath>

namespace norvex {
namespace test {
namespace {

using ::testing::ElementsAre;

class DemodGroupTest : public KT7DeviceFixture {
protected:
  // The limits tested below follow from this setup: one aux input and one DIO make four selectable
  // inputs, 0 to 3, and two oscillators allow 0 and 1. Records left by building the tree are
  // drained, so a test starts with an empty FIFO.
  void build(std::uint32_t demods = 8, std::uint16_t version = 2) {
    SimKT7Instrument setup;
    setup.spontaneousMs = 0;
    setup.demods = demods;
    setup.demodVersion = version;
    setup.oscs = 2;
    setup.auxIns = 1;
    setup.dios = 1;
    open(setup);
    startAndBuild();
    takeRecords(dev().rdFifo_i);
  }
  std::string at(std::uint32_t demod, const char* node) { return "DEMODS/" + std::to_string(demod) + "/" + node; }
  // Reads the simulated instrument's register, not the device layer's copy, so a match shows that
  // the write crossed the bus.
  std::uint32_t settingsWord(std::uint32_t demod, std::uint32_t offset) {
    return instrument->word(SimKT7Instrument::kDemodSettings + demod * SimKT7Instrument::kDemodSettingsStride + offset);
  }
  // `integer` chooses the kind of message sent; a caller must read the answer with the matching
  // accessor.
  std::vector<ValueRecord> set(const std::string& path, double value, bool integer) {
    return exchange(numberMessage(path, value, integer));
  }
};

TEST_F(DemodGroupTest, EachDemodulatorHasItsTenNodes) {
  build();
  EXPECT_EQ(nodeAt(state().tree->root, "DEMODS")->children.size(), 8u);
  EXPECT_THAT(childNames(nodeAt(state().tree->root, "DEMODS/7")),
              ElementsAre("ADCSELECT", "ORDER", "TIMECONSTANT", "RATE", "TRIGGER", "OSCSELECT", "HARMONIC",
                          "PHASESHIFT", "SINC", "SAMPLE"));
  EXPECT_EQ(KT7DemodCount(&dev()), 8u);
  EXPECT_EQ(KT7SelectableInputs(&dev()), 4u) << "two per aux input and per DIO";
}

TEST_F(DemodGroupTest, WrittenSettingsReachTheRegistersAndAnswerTheValueInEffect) {
  build();
  struct Case {
    std::uint32_t demod;
    const char* node;
    double written;
    bool integer;
    double answered;
    std::uint32_t offset;
    std::uint32_t word;
  };
  // The rows run in order on one instrument, and those of demodulator 3 build on each other. Rate
  // word 0x800 with trigger 16 (0x10) in the top byte gives 0x10000800. Trigger 255 sets the low
  // 24 bits to 0xFFFFFF, and trigger 0 brings 2048 back, so the chosen rate has to be remembered
  // apart from the register. ORDER stores the order minus one, clamped to 1 to 8.
  const Case cases[] = {
      {0, "HARMONIC", 0, true, 1, 20, 128},
      {0, "HARMONIC", -3, true, 1, 20, 128},
      {0, "HARMONIC", 5000, true, 1023, 20, 0x1FFFF},
      {6, "HARMONIC", 5, true, 2, 20, 256},
      {1, "ORDER", 0, true, 1, 4, 0},
      {1, "ORDER", 9, true, 8, 4, 7},
      {2, "TIMECONSTANT", 0.010164, false, 0.010164495915951309, 8, 0x2000E},
      {2, "PHASESHIFT", 270, false, -90.00000536441837, 24, 0xBFFFFF},
      {3, "RATE", 1000, false, 899.4654605263158, 12, 2048},
      // The trigger goes out in the rate register's top byte; an edge
      // trigger switches continuous output off.
      {3, "TRIGGER", 16, true, 16, 12, 0x10000800},
      {3, "TRIGGER", 300, true, 255, 12, 0xFFFFFFFF},
      {3, "TRIGGER", 0, true, 0, 12, 2048},
      {3, "RATE", 0, false, 0, 12, 0xFFFFFF},
      {4, "SINC", 5, true, 1, 28, 1},
      {4, "ADCSELECT", 9, true, 3, 0, 3},
      {4, "ADCSELECT", -1, true, 0, 0, 0},
      {5, "OSCSELECT", 5, true, 1, 16, 1},
  };
  for (const Case& c : cases) {
    const auto answer = set(at(c.demod, c.node), c.written, c.integer);
    ASSERT_EQ(answer.size(), 1u) << c.node << " " << c.written;
    const double got = c.integer ? double(answer[0].integer()) : answer[0].number();
    EXPECT_EQ(got, c.answered) << c.node << " " << c.written;
    EXPECT_EQ(settingsWord(c.demod, c.offset), c.word) << c.node << " " << c.written;
  }
  // The selection held in the state follows the clamped value, not the -1 that was written.
  EXPECT_EQ(state().demodInputSelect[4], 0);
  // Not a number keeps the time constant in effect.
  const auto kept = set(at(2, "TIMECONSTANT"), std::nan(""), false);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].number(), 0.010164495915951309);
  // Flag 1 beside the old value tells the client that nothing changed.
  EXPECT_EQ(kept[0].flags, 1);
}

TEST_F(DemodGroupTest, BlockVersionsDecideInputsAndOscillators) {
  struct Case {
    std::uint16_t version;
    std::uint32_t demod;
    const char* node;
    std::int64_t written;
    std::int64_t answered;
  };
  // In version 1 demodulators 6 and 7 answer oscillators 0 and 1 against what is written, and
  // demodulators 2 and 3 answer inputs 0 and 1. In version 3 demodulators 6 and 7 answer 6 and 7,
  // beyond the two ordinary oscillators. In version 2 demodulator 7 is clamped like the rest.
  const Case cases[] = {
      {1, 7, "OSCSELECT", 0, 1}, {1, 6, "OSCSELECT", 1, 0}, {1, 2, "OSCSELECT", 5, 1}, {1, 3, "ADCSELECT", 0, 1},
      {1, 2, "ADCSELECT", 3, 0}, {3, 6, "OSCSELECT", 0, 6}, {3, 7, "OSCSELECT", 1, 7}, {2, 7, "OSCSELECT", 7, 1},
  };
  for (const Case& c : cases) {
    // Each row needs a fresh instrument, because the block version is fixed when it is opened. The
    // old thread and device list go before the simulated bus and instrument are replaced.
    thread.reset();
    list.reset();
    sim = std::make_shared<SimLibUSB>();
    instrument = std::make_shared<SimKT7USBDevice>();
    build(8, c.version);
    const auto answer = set(at(c.demod, c.node), double(c.written), true);
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0].integer(), c.answered) << "version " << c.version << " " << c.node << " " << c.demod;
  }
}

TEST_F(DemodGroupTest, SincFilterMovesItsOscillatorToTheGrid) {
  build();
  ASSERT_EQ(set("OSCS/1/FREQ", 100000, false).size(), 1u);
  ASSERT_EQ(set(at(0, "OSCSELECT"), 1, true).size(), 1u);
  // Drains what the two settings left, so a FREQ record found below comes from switching the
  // filter on.
  takeRecords(dev().rdFifo_i);
  // Queued by hand and not through set(), because the oscillator's record is wanted as well as the
  // answer to SINC.
  ASSERT_TRUE(queueMessage(dev(), deviceMessage(epOf(at(0, "SINC")), 2, 1)));
  pass();
  // Stays 0, and fails the check below, if the oscillator's move is not reported.
  double moved = 0;
  for (const ValueRecord& r : takeRecords(dev().rdFifo_i)) {
    if (r.EPId == epOf("OSCS/1/FREQ")) moved = r.number();
  }
  EXPECT_EQ(moved, 92105.26315804657);
  // The oscillator word spans two registers, with the low 32 bits at the lower address. Reading
  // them shows that the move reached the instrument and not just the client.
  EXPECT_NEAR(OscWordToFreq(std::uint64_t(instrument->word(SimKT7Instrument::kOscBlock + 16)) |
                            std::uint64_t(instrument->word(SimKT7Instrument::kOscBlock + 20)) << 32),
              92105.26315804657, 1e-9);
  // Switching it off moves nothing.
  const auto off = set(at(0, "SINC"), 0, true);
  // One record is the answer to SINC itself; a second would mean that the oscillator had been
  // reported again.
  EXPECT_EQ(off.size(), 1u);
}

TEST_F(DemodGroupTest, RateWordFromTheInstrumentReportsTriggerAndRate) {
  build();
  // Offset 12 is the register that rate and trigger share.
  const std::uint32_t address = SimKT7Instrument::kDemodSettings + 12;
  const std::uint32_t word = 0x10000800;
  // The register bytes go in lowest first. The top byte 0x10 is trigger 16, and the low 24 bits
  // are divisor 2048, rate 899.47.
  const std::uint8_t bytes[4] = {std::uint8_t(word), std::uint8_t(word >> 8), std::uint8_t(word >> 16),
                                 std::uint8_t(word >> 24)};
  ASSERT_EQ(DeviceStateDataHandler(&dev(), address, 4, bytes), VQ_SUCCESS);
  std::vector<std::pair<std::int32_t, double>> reports;
  for (const ValueRecord& r : takeRecords(dev().rdFifo_i)) {
    reports.emplace_back(r.EPId, r.type == 2 ? double(r.integer()) : r.number());
  }
  // The order counts too: the trigger is reported before the rate.
  EXPECT_THAT(reports, ElementsAre(std::make_pair(epOf(at(0, "TRIGGER")), 16.0),
                                   std::make_pair(epOf(at(0, "RATE")), 899.4654605263158)));
  ASSERT_EQ(DeviceStateDataHandler(&dev(), address, 4, bytes), VQ_SUCCESS);
  EXPECT_TRUE(takeRecords(dev().rdFifo_i).empty()) << "the same word reports nothing";
}

TEST_F(DemodGroupTest, SamplesInPhysicalUnits) {
  build();
  const EPNodePtr node = DeviceStateEPNodesGet(state().endpoints, epOf(at(1, "SAMPLE")));
  struct Case {
    std::uint64_t stamp;
    std::uint16_t harmonic;
    std::int64_t x;
    std::uint64_t frequencyWord;
    std::uint16_t phase;
    std::int16_t aux0;
    std::uint64_t extended;
    double frequency;
  };
  const std::uint64_t kHz = 1340;  // about 1 kHz
  // The stamps are 48 bits wide and the rows run in order. Going from 2^48 - 16 to 16 counts as a
  // wrap and adds 2^48. The small step back from 16 to 0 does not, so the third stamp stays at
  // 2^48 and is not raised to 2^49.
  const Case cases[] = {
      {(1ull << 48) - 16, 384, std::int64_t(1) << 62, kHz * 1000000, 65535, 32767, (1ull << 48) - 16, 0},
      {16, 128, -(std::int64_t(1) << 62), kHz * 1000000, 0, -32768, (1ull << 48) + 16, 0},
      {0, 100, 0, (1ull << 47) | (kHz * 1000000), 0, 0, (1ull << 48) + 0, 0},
  };
  for (const Case& c : cases) {
    // Layout of a raw sample: stamp in bytes 0 to 5, harmonic at 6, x at 8, y at 16, frequency
    // word in 24 to 29, phase at 30, DIO at 32 and the first aux input at 36. The six-byte copies
    // take the low 48 bits of a little-endian integer.
    std::uint8_t raw[40] = {};
    std::memcpy(raw, &c.stamp, 6);
    std::memcpy(raw + 6, &c.harmonic, 2);
    std::memcpy(raw + 8, &c.x, 8);
    const std::int64_t y = -c.x;
    std::memcpy(raw + 16, &y, 8);
    std::memcpy(raw + 24, &c.frequencyWord, 6);
    std::memcpy(raw + 30, &c.phase, 2);
    const std::uint32_t dio = 0xA5;
    std::memcpy(raw + 32, &dio, 4);
    std::memcpy(raw + 36, &c.aux0, 2);
    ASSERT_EQ(node->ReceivedDataFunc(&dev(), node, raw, 40), VQ_SUCCESS);
    FifoReader reader(node->fifo, 0);
    ASSERT_TRUE(reader.valid());
    DataDemodSample s{};
    std::memcpy(&s, reader.data(), sizeof s);
    // Releases the record, so the next row reads its own sample and the final check can find the
    // FIFO empty.
    reader.commit();
    EXPECT_EQ(s.timestamp, c.extended);
    // Demodulator 1 uses input 1, an aux-input channel: gain 1.
    EXPECT_EQ(s.x, double(c.x) * 2.245614035087719 * 0x1p-63);
    EXPECT_EQ(s.y, -s.x);
    // Bit 47 of the frequency word is left out: the third row sets it and still expects about 1
    // kHz.
    const double base = double(kHz * 1000000) * 210e6 / 0x1p48;
    // The harmonic has seven fractional bits: 384 is 3, and 100, below one, counts as 1.
    EXPECT_DOUBLE_EQ(s.frequency, (c.harmonic > 128 ? c.harmonic >> 7 : 1) * base);
    EXPECT_DOUBLE_EQ(s.phase, c.phase * 2 * M_PI / 65535);
    EXPECT_EQ(s.dio, 0xA5u);
    EXPECT_DOUBLE_EQ(s.auxin0, c.aux0 * 20.0 / 65535);
  }
  // 24 bytes cannot hold the 40-byte sample, so the handler must refuse the block before reading
  // past its end.
  const std::uint8_t shortBlock[24] = {};
  EXPECT_EQ(node->ReceivedDataFunc(&dev(), node, shortBlock, 24), VQ_LENGTH);
  FifoReader none(node->fifo, 0);
  EXPECT_FALSE(none.valid()) << "a short block streams nothing";
}

TEST_F(DemodGroupTest, FinisherLimitsInputsAgainWhenTheInputGroupsChange) {
  build();
  ASSERT_EQ(set(at(3, "ADCSELECT"), 3, true)[0].integer(), 3);
  state().AuxInCount = 0;  // as after a rebuild without aux inputs: two inputs left
  takeRecords(dev().rdFifo_i);
  const auto root = nodeAt(state().tree->root, "DEMODS");
  // This call must leave input 3 alone although it is already out of range, because limiting
  // depends on the kinds of group just processed.
  ASSERT_EQ(FinishChildrenDemod(&dev(), root, {25, 79}, 2), VQ_SUCCESS);
  EXPECT_EQ(state().demodInputSelect[3], 3) << "no input group among the processed ones";
  ASSERT_EQ(FinishChildrenDemod(&dev(), root, {173}, 1), VQ_SUCCESS);
  EXPECT_EQ(state().demodInputSelect[3], 1);
  // The finisher has changed the state; the write reaches the instrument in this pass.
  pass();
  EXPECT_EQ(settingsWord(3, 0), 1u) << "the limited input reached the instrument";
  bool reported = false;
  for (const ValueRecord& r : takeRecords(dev().rdFifo_i)) {
    // Flag 0 marks a real change, so clients learn that their input was moved from 3 to 1.
    if (r.EPId == epOf(at(3, "ADCSELECT"))) reported = r.integer() == 1 && r.flags == 0;
  }
  EXPECT_TRUE(reported);
}

TEST_F(DemodGroupTest, NineDemodulatorsServeEightAndTheDeviceStaysUp) {
  // Created before build(), since the message is logged while the tree is being built.
  LogRecorder log;
  build(9);
  EXPECT_EQ(nodeAt(state().tree->root, "DEMODS")->children.size(), 8u);
  EXPECT_TRUE(logged(log, "only the first 8 are served"));
  // The last demodulator served still answers a setting after the surplus one was left out.
  EXPECT_EQ(set(at(7, "ORDER"), 3, true).size(), 1u);
}

}  // namespace
}  // namespace test
}  // namespace norvex
