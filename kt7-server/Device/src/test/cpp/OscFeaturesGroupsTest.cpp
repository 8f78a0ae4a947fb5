// The oscillator and FEATURES groups of a simulated instrument on the
// virtual-time bus: frequencies written through client messages up to the
// instrument's words, the sinc rule, more oscillators than the tables hold,
// the trigger after a write, and the device type the instrument reports.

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

// Checks what the server answers and publishes against the registers of the simulated instrument.
// The tests call build() first, which opens the instrument, presets one oscillator, lets the
// server build its node tree and empties the record queue. setFrequency() then sends a write as a
// client would and returns the answering records, while instrumentWord() reads the oscillator's
// word straight from the instrument, so both sides can be compared. The sinc rule, the trigger and
// the device type are set up by changing the device state or calling a handler directly.
class OscFeaturesGroupsTest : public KT7DeviceFixture {
protected:
  void build(std::uint32_t oscillators = 2) {
    SimKT7Instrument setup;
    setup.spontaneousMs = 0;
    setup.oscs = oscillators;
    setup.features = true;
    setup.deviceType = 2;
    open(setup);
    // Oscillator 1 runs at 1 kHz before the server reads it.
    const std::uint64_t word = kt7Word(1000.0);
    // The 48-bit word is split over two registers, low half first. At 1 kHz it is 1340357032,
    // which fits in 32 bits, so the register at +4 gets 0.
    instrument->setWord(SimKT7Instrument::kOscBlock + SimKT7Instrument::kOscStride, std::uint32_t(word));
    instrument->setWord(SimKT7Instrument::kOscBlock + SimKT7Instrument::kOscStride + 4, std::uint32_t(word >> 32));
    startAndBuild();
    // Drops the records left over from startup, so that later counts see just what a test itself
    // caused.
    takeRecords(dev().rdFifo_i);
  }
  // The word counts steps of 2.1e8 / 2^48 Hz, about 7.5e-7 Hz. Rounding to the nearest step is off
  // by at most half of that, which is why the tests can compare within 1e-6.
  static std::uint64_t kt7Word(double hz) { return std::uint64_t(std::llround(hz * 281474976710656.0 / 2.1e8)); }
  std::uint64_t instrumentWord(std::uint32_t n) {
    const std::uint32_t at = SimKT7Instrument::kOscBlock + n * SimKT7Instrument::kOscStride;
    return std::uint64_t(instrument->word(at)) | std::uint64_t(instrument->word(at + 4)) << 32;
  }
  std::vector<ValueRecord> setFrequency(std::uint32_t n, double hz) {
    std::vector<std::uint8_t> message = deviceMessage(epOf("OSCS/" + std::to_string(n) + "/FREQ"), 1);
    // The value takes bytes 12 to 19 of the message, so deviceMessage() must return at least 20
    // bytes.
    std::memcpy(message.data() + 12, &hz, 8);
    return exchange(message);
  }
};

TEST_F(OscFeaturesGroupsTest, FrequenciesAreRoundedClampedAndReachTheInstrument) {
  build();
  EXPECT_THAT(childNames(nodeAt(state().tree->root, "OSCS")), ElementsAre("0", "1"));
  EXPECT_THAT(childNames(nodeAt(state().tree->root, "FEATURES")), ElementsAre("SERIAL", "DEVTYPE"));
  EXPECT_EQ(state().OscCount, 2u);
  EXPECT_EQ(state().OscFreqEPId[1], epOf("OSCS/1/FREQ"));
  // Slots past the last oscillator hold -1 instead of an endpoint id.
  EXPECT_EQ(state().OscFreqEPId[2], -1);
  // The documented default of FREQ is 1000000, so an answer of 1000 shows that the preset word was
  // read.
  const auto readBack = exchange(deviceMessage(epOf("OSCS/1/FREQ"), 64));
  ASSERT_EQ(readBack.size(), 1u);
  EXPECT_NEAR(readBack[0].number(), 1000.0, 1e-6) << "the instrument's word replaced the initial one";

  // The rows build on each other: flags is 1 when the write leaves the word as the row before left
  // it, and 0 when the word changes. A word of 0 beside a nonzero answer means that the exact word
  // is not compared.
  struct Case {
    double written;
    double answered;
    std::uint64_t word;
    std::uint16_t flags;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      // The instrument's word 0 was read back: clamped to 0 Hz, nothing changes.
      {-5, 0, 0, 1},
      {2e8, 99999999.99999964, 0x79E79E79E79Eull, 0},
      {1e6, 1000000.0000003695, 0, 0},
      {1e6, 1000000.0000003695, 0, 1},
      // Not a number keeps the word in effect.
      {nan, 1000000.0000003695, 0, 1},
      {std::numeric_limits<double>::infinity(), 99999999.99999964, 0x79E79E79E79Eull, 0},
  };
  for (const Case& c : cases) {
    const auto answer = setFrequency(0, c.written);
    ASSERT_EQ(answer.size(), 1u) << c.written;
    // The answer is the rounded word turned back into Hz, not the number sent. For 1e6 the exact
    // quotient 1340357031955.505 rounds up to ...956, which reads as 1000000.0000003695.
    EXPECT_EQ(answer[0].number(), c.answered) << c.written;
    EXPECT_EQ(answer[0].flags, c.flags) << c.written;
    const std::uint64_t word = instrumentWord(0);
    EXPECT_EQ(OscWordToFreq(word), c.answered) << "the instrument runs at the answered frequency";
    if (c.word != 0 || c.answered == 0) {
      EXPECT_EQ(word, c.word) << c.written;
    }
  }
  // A word with bit 47 set reads as its low 47 bits.
  EXPECT_EQ(OscWordToFreq(0x800000000000ull | kt7Word(50.0)), OscWordToFreq(kt7Word(50.0)));
}

TEST_F(OscFeaturesGroupsTest, OscillatorOfASincFilteredDemodulatorRunsAtAFractionOfTheLimit) {
  build();
  // Demodulator 3 takes oscillator 1 and has its sinc filter on; this must be in place before the
  // writes, as it changes how they are rounded.
  state().DemodOscSelect[3] = 1;
  state().DemodSincEnabled[3] = 1;
  const struct {
    double written;
    double answered;
  } cases[] = {{1e6, 460526.31578948675}, {5e5, 460526.31578948675}, {100, 100.0057147493294}, {0, 0}};
  for (const auto& c : cases) {
    const auto answer = setFrequency(1, c.written);
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0].number(), c.answered) << c.written;
  }
  EXPECT_EQ(OscFreqToWord(&dev(), 1, 100), 0x7FD56E3u);
  EXPECT_EQ(OscFreqToWord(&dev(), 0, 100), 0x7FD38F7u) << "oscillator 0 feeds no sinc filter";
}

TEST_F(OscFeaturesGroupsTest, NineOscillatorsServeEightAndTheDeviceStaysUp) {
  // Created before build(), because the message about the surplus oscillator is logged while the
  // tree is built.
  LogRecorder log;
  build(9);
  EXPECT_EQ(nodeAt(state().tree->root, "OSCS")->children.size(), 8u);
  EXPECT_EQ(state().OscCount, 8u);
  EXPECT_TRUE(logged(log, "only the first 8 are served"));
  // Index 7 is the last oscillator served and still has to answer.
  EXPECT_EQ(setFrequency(7, 1e6).size(), 1u);
}

TEST_F(OscFeaturesGroupsTest, TriggerFollowsTheBufferWriteOnlyWhenRecorded) {
  build();
  const std::uint32_t trigger = SimKT7Instrument::kSystemBlock + 32;
  const EPNodePtr node = DeviceStateEPNodesGet(state().endpoints, epOf("OSCS/0/FREQ"));
  // Swaps the node's write function for the one that also handles the trigger; the client message
  // itself stays the same.
  node->WriteToDeviceFunc = &DeviceStateWriteEPBufferAndTrigger;
  state().TriggerRegisterAddress = trigger;
  state().TriggerRegisterValid = false;
  setFrequency(0, 2000);
  EXPECT_EQ(instrument->word(trigger), 0u);
  state().TriggerRegisterValid = true;
  setFrequency(0, 3000);
  EXPECT_EQ(instrument->word(trigger), 1u);
  // The frequency must still arrive when the trigger is written along with it.
  EXPECT_NEAR(OscWordToFreq(instrumentWord(0)), 3000, 1e-6);
}

// The nodes of an oscillator and of FEATURES as a client lists them.
TEST_F(OscFeaturesGroupsTest, EveryNodeDocumentsItself) {
  build();
  const DocumentedNode nodes[] = {
      {"OSCS/0", 1, 80, "short=s:Nodes of an oscillator."},
      {"OSCS/0/FREQ", 1, 81,
       "default=d:1000000|from=d:0|precision=i:5|read=s:double|setting=b:1|short=s:Frequency to of the "
       "oscillator.|to=d:100000000|unit=s:Hz|write=s:double"},
      {"FEATURES/SERIAL", 1, 26, "read=s:bytearray|short=s:Node providing the serial number of the device."},
      {"FEATURES/DEVTYPE", 2, 27, "read=s:bytearray|short=s:Node providing a string about the type of device."},
  };
  EXPECT_EQ(documentationMisses(state().tree->root, "", nodes), std::vector<std::string>{});
}

TEST_F(OscFeaturesGroupsTest, FeaturesShowSerialAndTheDeviceTypeTheInstrumentReports) {
  build();
  const auto serial = exchange(deviceMessage(epOf("FEATURES/SERIAL"), 64));
  ASSERT_EQ(serial.size(), 1u);
  EXPECT_EQ(serial[0].type, 7);
  EXPECT_EQ(serial[0].text(), "4321");
  const auto type = exchange(deviceMessage(epOf("FEATURES/DEVTYPE"), 64));
  ASSERT_EQ(type.size(), 1u);
  EXPECT_EQ(type[0].text(), "KT7IS") << "read back from the instrument's block";

  const struct {
    std::uint8_t byte52;
    // The top two bits of byte 52 select the name, and a record appears only when the type
    // changes. 0x7F has the same top bits as 0x40 before it, so nothing is published; reordering
    // the rows would change the expected lists.
    std::vector<std::string> published;
  } cases[] = {{0x40, {"KT7LI"}}, {0x7F, {}}, {0xC0, {"UNKNOWN"}}, {0x3F, {"DEFAULT"}}};
  for (const auto& c : cases) {
    std::uint8_t block[60] = {};
    block[52] = c.byte52;
    ASSERT_EQ(DeviceStateDataHandler(&dev(), SimKT7Instrument::kFeaturesBlock, 60, block), VQ_SUCCESS);
    std::vector<std::string> published;
    for (const ValueRecord& r : takeRecords(dev().rdFifo_i)) {
      EXPECT_EQ(r.session, 0xFFFF);
      published.push_back(r.text());
    }
    EXPECT_EQ(published, c.published) << int(c.byte52);
  }
  // Forty bytes end before byte 52, so the type cannot be read and the length is refused.
  const std::uint8_t shortBlock[40] = {};
  const EPNodePtr devType = DeviceStateEPNodesGet(state().endpoints, epOf("FEATURES/DEVTYPE"));
  EXPECT_EQ(devType->ReceivedDataFunc(&dev(), devType, shortBlock, 40), VQ_LENGTH);

  // The serial as its digits, from one to ten of them; SERIAL takes no write.
  for (const auto& [serial, text] : {std::pair<std::uint32_t, const char*>{0, "0"}, {4294967295u, "4294967295"}}) {
    // The largest 32-bit value would show as -1 if it were formatted as signed.
    dev().serial_i = serial;
    const auto answer = exchange(deviceMessage(epOf("FEATURES/SERIAL"), 64));
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0].text(), text);
  }
  LogRecorder log;
  const std::int32_t serialId = epOf("FEATURES/SERIAL");
  const auto message = numberMessage("FEATURES/SERIAL", 5, true);
  EXPECT_EQ(DeviceStateMsgHandler(&dev(), message.data(), std::uint32_t(message.size())), VQ_NOT_FOUND);
  EXPECT_EQ(log.count(logging::error,
                      "DeviceStateMsgHandler node not writeable for numbers (EPId=" + std::to_string(serialId) + ")."),
            1u);
}

}  // namespace
}  // namespace test
}  // namespace norvex
