// The signal-path groups of a first-family instrument: conversions checked
// against the documented examples, and the groups served in process on the
// virtual-time bus with the simulated instrument's signal path (calibration
// replies, accessory registers and commands recorded by the instrument).

#include "DeviceTestSupport.hpp"
#include "KT7DeviceFixture.hpp"
#include "KT7SignalGroups.hpp"
#include "LogRecorder.hpp"

#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

namespace norvex {
namespace test {
namespace {

using ::testing::ElementsAre;

// ---- conversions ----

TEST(SignalConversions, ScopeSettingsFromAndToRegisterWords) {
  // Channels travel as plain numbers, limited to 13 at the top. The negative ones have a bit each:
  // -2 is bit 30 and -1 is bit 31. Anything below -2 is treated as -1, so -5 gives 0x80000000 and
  // reads back as -1.
  struct {
    std::int64_t written;
    std::uint32_t word;
    std::int64_t value;
  } trig[] = {{-2, 0x40000000u, -2}, {-5, 0x80000000u, -1}, {-1, 0x80000000u, -1}, {20, 13, 13}, {4, 4, 4}};
  for (const auto& c : trig) {
    EXPECT_EQ(kt7::scopeTrigChannelWord(c.written), c.word) << c.written;
    EXPECT_EQ(kt7::scopeTrigChannel(c.word), c.value) << c.written;
  }
  // The word counts thousandths: 0.25 becomes 250 and 0.0004 falls to 0. The upper limit is 65535,
  // so 100.0 reads back as 65.535. Negative values and NaN give 0.
  struct {
    double written;
    std::uint32_t word;
    double value;
  } holdoff[] = {{100.0, 65535, 65.535}, {0.0004, 0, 0.0}, {-1.0, 0, 0.0}, {NAN, 0, 0.0}, {0.25, 250, 0.25}};
  for (const auto& c : holdoff) {
    EXPECT_EQ(kt7::scopeHoldoffWord(c.written), c.word) << c.written;
    EXPECT_DOUBLE_EQ(kt7::scopeHoldoff(c.word), c.value) << c.written;
  }
  // The interval is 2^n / 210 MHz, so 3 gives 8 / 210e6. The exponent stops at 15: 99 yields 32768
  // = 2^15.
  EXPECT_DOUBLE_EQ(kt7::scopeSampleInterval(3), 8 / 210e6);
  EXPECT_DOUBLE_EQ(kt7::scopeSampleInterval(99), 32768 / 210e6);
}

TEST(SignalConversions, SignalOutputRangesAndAmplitudes) {
  // A request takes the smallest range that holds it, not the nearest one: 0.05 becomes 0.1, and
  // 1.5 becomes 10. Zero, negative values and NaN end at the lowest range, 0.01, and an index
  // beyond the table, such as 7, reads as 10.
  const std::pair<double, double> ranges[] = {{0.05, 0.1},  {1.0, 1.0},  {1.5, 10.0}, {0.0, 0.01},
                                              {-5.0, 0.01}, {NAN, 0.01}, {0.01, 0.01}};
  for (const auto& [written, volts] : ranges) EXPECT_EQ(kt7::sigOutRange(kt7::sigOutRangeIndex(written)), volts);
  EXPECT_EQ(kt7::sigOutRange(7), 10.0);
  // Full scale is 131071, or 2^17 - 1. Half of it is 65535.5, which is cut toward zero on both
  // sides and gives 65535 and -65535. The word is unsigned, so it is converted to a signed number
  // before the comparison.
  const std::pair<double, std::int32_t> amplitudes[] = {{2.0, 131071}, {-2.0, -131071}, {-1.0, -131071},
                                                        {0.5, 65535},  {-0.5, -65535},  {NAN, 0}};
  for (const auto& [written, word] : amplitudes) {
    EXPECT_EQ(std::int32_t(kt7::sigOutAmplitudeWord(written)), word) << written;
  }
}

TEST(SignalConversions, AmplifierSettings) {
  // Gains are the powers of ten from 100 to 100000000, and the step to the next one comes at 5.5
  // times the lower: 549 stays at 100 while 550 becomes 1000. Requests outside are held at the
  // ends, and a word that names no gain, such as 7, reads as 0.
  const std::pair<std::int64_t, std::int64_t> gains[] = {
      {549, 100}, {550, 1000}, {5499, 1000}, {5500, 10000}, {55000000, 100000000}, {2000000000, 100000000},
      {-5, 100},  {999, 1000}};
  for (const auto& [written, gain] : gains) {
    EXPECT_EQ(kt7::tampCurrentGain(kt7::tampCurrentGainWord(written)), gain) << written;
  }
  EXPECT_EQ(kt7::tampCurrentGain(7), 0);
  // The scale falls: code 0 is +0.01 V and 65535 is -0.01 V. For 0.005 V the code is (0.01 -
  // 0.005) / 0.02 x 65535 = 16383.75, cut to 16383, which reads back slightly above the request.
  // No code is exactly 0 V, so 0 answers 1.5e-07.
  struct {
    double volts;
    std::uint32_t code;
    double answer;
  } offsets[] = {
      {0, 32767, 1.5259021896724123e-07}, {0.005, 16383, 0.005000228885328451}, {0.5, 0, 0.01}, {-1, 65535, -0.01}};
  for (const auto& c : offsets) {
    EXPECT_EQ(kt7::tampOffsetWord(c.volts), c.code) << c.volts;
    EXPECT_DOUBLE_EQ(kt7::tampOffset(c.code), c.answer) << c.volts;
  }
  // The same falling scale over 10 V to -10 V. One volt gives 9 / 20 x 65535 = 29490.75, cut to
  // 29490, and the answer is 1.00023 V. Voltages outside are held at the ends.
  struct {
    double volts;
    std::uint32_t code;
    double answer;
  } bias[] = {{0, 32767, 0.00015259021896696368}, {1, 29490, 1.0002288853284504}, {11, 0, 10.0}, {-10, 65535, -10.0}};
  for (const auto& c : bias) {
    EXPECT_EQ(kt7::tampBiasWord(c.volts), c.code) << c.volts;
    EXPECT_DOUBLE_EQ(kt7::tampBias(c.code), c.answer) << c.volts;
  }
  // The limits lie halfway between neighbouring shunts: 5 between 0 and 10, 55 between 10 and 100,
  // 550000 between 100000 and 1000000. The limit itself already counts as the higher one, as 54
  // and 55 show.
  const std::pair<std::int64_t, std::uint32_t> shunts[] = {{4, 0},      {5, 1},      {54, 1}, {55, 2},
                                                           {549999, 5}, {550000, 6}, {-7, 0}, {2000000000, 6}};
  for (const auto& [ohm, index] : shunts) EXPECT_EQ(kt7::campShuntIndex(ohm), index) << ohm;
  // Index 6 sets bit 5 of the word, the 0x20 in 0x03A0, while index 0 sets no shunt bit at all.
  EXPECT_EQ(kt7::CAmpControlWord(6, true, true, false), 0x03A0);
  EXPECT_EQ(kt7::CAmpControlWord(0, false, false, false), 0);
}

// ---- calibration conversions ----

DeviceState calibrated(std::uint32_t revision) {
  // Makes a device state by hand, with no device behind it. Corrections of 1.0 leave the computed
  // gains unchanged, and both inputs get the same range list for each coupling, so a test can
  // alter one entry and see its effect alone.
  DeviceState state;
  state.hwRevision = revision;
  for (auto& input : state.gainCorrection) input.fill(1.0);
  std::vector<SigInGainRangeValue> defaults;
  // Eleven small ranges, followed by 0.2 to 2.0 in steps of a tenth, make 30 entries. Each passes
  // through float, so a range read back differs from its decimal value in the last digits and
  // comparisons need a tolerance near 1e-7.
  for (double r : {0.005, 0.01, 0.02, 0.03, 0.04, 0.05, 0.06, 0.07, 0.08, 0.09, 0.1}) {
    defaults.push_back({double(float(r)), 0, 0, 1.0});
  }
  for (int i = 2; i <= 20; ++i) defaults.push_back({double(float(0.1 * i)), 0, 0, 1.0});
  for (auto& input : state.gainRangeTable) {
    for (auto& list : input) list = defaults;
  }
  return state;
}

TEST(SignalInputCalibration, ComputedRangesSnapToGainCodes) {
  DeviceState state = calibrated(0);
  // With revision 0 a range is computed from the gain code, and the result can fall on either side
  // of the request: 1.0 gives 0.949 V, and 0.1 gives 0.118 V. Requests that are too large or not
  // positive end at the codes for the widest and the narrowest range, 0x07 and 0xFF.
  struct {
    double request;
    std::uint32_t reg;
    double volts;
  } cases[] = {{1.0, 0x0A, 0.949254635818842},
               {1.2, 0x09, 1.171919303480052},
               {0.1, 0x84, 0.11837574491266532},
               {5.0, 0x07, 1.9372543588139632},
               {-1.0, 0xFF, 0.00011742897381131162}};
  for (const auto& c : cases) {
    const GainOffset_t result = RangeToRangeReg(state, 0, c.request, 0);
    EXPECT_TRUE(result.valid);
    EXPECT_EQ(result.rangeReg, c.reg) << c.request;
    EXPECT_NEAR(1.0 / GainFromRangeReg(state, 0, result.rangeReg, true), c.volts, 1e-15) << c.request;
  }
  // A correction of 2 doubles the gain of this code and so halves its range, from 0.9493 to 0.4746
  // V. With false as the last argument the correction is left out.
  state.gainCorrection[0][0x0A] = 2.0;
  EXPECT_NEAR(1.0 / GainFromRangeReg(state, 0, 0x0A, true), 0.474627317909421, 1e-15);
  EXPECT_NEAR(1.0 / GainFromRangeReg(state, 0, 0x0A, false), 0.949254635818842, 1e-15);
  EXPECT_EQ(GainFromRangeReg(state, 0, 0, true), 0.0) << "a zero-filled register names no range";
  // NaN cannot be matched to a range. The result is marked invalid and carries the register passed
  // as the last argument, here 0x0A, so the setting in effect survives.
  EXPECT_FALSE(RangeToRangeReg(state, 0, NAN, 0x0A).valid);
  EXPECT_EQ(RangeToRangeReg(state, 0, NAN, 0x0A).rangeReg, 0x0Au);
}

TEST(SignalInputCalibration, RangeTableSnapsToTheNearestEntryAndBack) {
  DeviceState state = calibrated(3);
  state.sigInMode = {{0, 1}};
  // Half way between two entries the higher one wins: 0.015 goes to 0.02 and 0.0149 to 0.01.
  // Beyond the list the first or last entry is taken, so 0.001 gives 0.005 and 3.0 gives 2.0.
  struct {
    std::int32_t input;
    double request;
    double range;
  } cases[] = {{0, 0.015, 0.02}, {0, 0.0149, 0.01}, {0, 0.001, 0.005}, {0, 3.0, 2.0}, {1, 0.31, 0.3}};
  for (const auto& c : cases) {
    const GainOffset_t result = RangeToRangeReg(state, c.input, c.request, 0);
    ASSERT_TRUE(result.valid);
    EXPECT_EQ(result.input, std::uint32_t(c.input));
    EXPECT_EQ(result.mode, std::uint32_t(state.sigInMode[std::size_t(c.input)]));
    // Bits 16 to 23 hold a selector made of input x 128 + mode x 64 + entry. For input 1 in mode
    // 1, 0.3 V is entry 12 and the selector is 128 + 64 + 12 = 204. An entry has to stay below 64,
    // or it would run into the mode's bit.
    EXPECT_EQ((result.rangeReg >> 16) & 0xFF, std::uint32_t(c.input) * 128 + result.mode * 64 + result.entry);
    EXPECT_NEAR(1.0 / GainFromRangeReg(state, c.input, result.rangeReg, true), c.range, 1e-7) << c.request;
  }
  // A selector of the other input or coupling names no range.
  const std::uint32_t input0 = RangeToRangeReg(state, 0, 1.0, 0).rangeReg;
  EXPECT_EQ(GainFromRangeReg(state, 1, input0, true), 0.0);
  // The register was made for mode 0. Once the input is in mode 1, the same selector no longer
  // fits and the gain is 0, the sign for no range.
  state.sigInMode[0] = 1;
  EXPECT_EQ(GainFromRangeReg(state, 0, input0, true), 0.0);
  // The other coupling's list keeps the entry index, clipped to its end.
  state.gainRangeTable[0][0].resize(4);
  const GainOffset_t clipped = ChannelModeIndexToRangeReg(state, ChannelModeIndex{0, 0, 0, 9}, 0);
  EXPECT_EQ(clipped.entry, 3u);
  EXPECT_EQ(clipped.rangeReg >> 16, 3u);
  // An empty list offers no range: the register in effect stays.
  state.gainRangeTable[0][1].clear();
  const GainOffset_t none = RangeToRangeReg(state, 0, 1.0, 0x12345);
  EXPECT_FALSE(none.valid);
  EXPECT_EQ(none.rangeReg, 0x12345u);
  // Selector 64 is input 0, mode 1, entry 0. Input and mode match the state, but the list was just
  // emptied, so there is still no range to name.
  EXPECT_EQ(GainFromRangeReg(state, 0, (64u << 16), true), 0.0);
}

// ---- the groups in process ----

class SignalGroupsTest : public KT7DeviceFixture {
protected:
  void build(const SimKT7Instrument& setup = withSignals()) {
    open(setup);
    startAndBuild();
  }
  // The two type codes decide which amplifier nodes appear: 0x82 on the first port gives TAMP0 and
  // 0x81 on the second gives CAMP1. Tests that need another arrangement change the returned setup
  // before they open the device.
  static SimKT7Instrument withSignals() {
    SimKT7Instrument setup;
    setup.spontaneousMs = 0;
    setup.signals.enabled = true;
    setup.signals.qctrlTypes = {{0x82, 0x81}};
    return setup;
  }
  // A path without an endpoint fails the test but returns -1 instead of following a null pointer,
  // so the remaining checks still run. The id is looked up anew on each call and therefore stays
  // right after a test has replaced its device.
  std::int32_t epOf(const std::string& path) {
    const auto node = nodeAt(state().tree->root, path);
    EXPECT_TRUE(node && node->endpoint) << path;
    return node && node->endpoint ? node->endpoint->id : -1;
  }
  // Records for one endpoint among everything the last passes produced.
  std::vector<ValueRecord> recordsOf(std::int32_t EPId) {
    std::vector<ValueRecord> out;
    for (const ValueRecord& r : pending) {
      if (r.EPId == EPId) out.push_back(r);
    }
    return out;
  }
  // Moves what the device has produced into pending without clearing it. Records of several passes
  // add up until write or routeBlock starts afresh.
  void collect() {
    for (const ValueRecord& r : takeRecords(dev().rdFifo_i)) pending.push_back(r);
  }
  // A client write (type 1 double, 2 integer) and the records of that pass.
  std::vector<ValueRecord> write(const std::string& path, std::uint16_t type, double value) {
    // Old records are fetched and dropped first, so what remains afterwards was caused by this
    // message. Only the path's own records are returned; side effects on other endpoints stay in
    // pending, where recordsOf finds them.
    collect();
    pending.clear();
    std::int64_t bits;
    // A double travels as its bit pattern, whereas an integer is converted. Converting the double
    // would lose its fraction, and copying the bits for type 2 would send a huge number.
    if (type == 1) {
      std::memcpy(&bits, &value, 8);
    } else {
      bits = std::int64_t(value);
    }
    EXPECT_TRUE(queueMessage(dev(), deviceMessage(epOf(path), type, bits)));
    pass();
    collect();
    return recordsOf(epOf(path));
  }
  // Exactly one record is expected. If there is none the result is NAN, which equals nothing, so
  // the caller's comparison fails too and no element is read from an empty list.
  double answerOf(const std::string& path, double value) {
    const auto records = write(path, 1, value);
    EXPECT_EQ(records.size(), 1u) << path;
    return records.empty() ? NAN : records.back().number();
  }
  // Returns the commands the instrument has received since it was created, in order of arrival.
  // The number grows throughout a test, so a test that waits for a new command notes the size
  // beforehand.
  std::vector<SimKT7USBDevice::Command> commandsOf(std::uint32_t code) {
    std::vector<SimKT7USBDevice::Command> out;
    for (const auto& c : instrument->commands()) {
      if (c.code == code) out.push_back(c);
    }
    return out;
  }
  // Passes register data directly to the data handler instead of sending them over the simulated
  // bus. The old records are cleared before, so pending afterwards holds what this block caused.
  void routeBlock(std::uint32_t address, const std::vector<std::uint8_t>& block) {
    collect();
    pending.clear();
    EXPECT_EQ(DeviceStateDataHandler(&dev(), address, std::uint32_t(block.size()), block.data()), VQ_SUCCESS);
    collect();
  }
  std::vector<ValueRecord> pending;
};

// The scope settings and the current amplifier's nodes are served by
// templates: each endpoint carries the names its group gives its handlers.
TEST_F(SignalGroupsTest, TemplateServedEndpointsCarryTheirGroupsNames) {
  build();
  // CAMP1/R is the one row without a receiving handler. A received control word still produces
  // values for R, as the control word tests show, so that value has to come by way of another
  // node's handler.
  const struct {
    const char* path;
    const char* received;
    const char* read;
    const char* write;
  } rows[] = {
      {"SCOPES/0/CHANNEL", "ReceivedDataScopeChannel", "ReadDataScopeChannel", "WriteDataNumberScopeChannel"},
      {"SCOPES/0/TIME", "ReceivedDataScopeTime", "ReadDataScopeTime", "WriteDataNumberScopeTime"},
      {"SCOPES/0/BWLIMIT", "ReceivedDataScopeBWLimit", "ReadDataScopeBWLimit", "WriteDataNumberScopeBWLimit"},
      {"SCOPES/0/TRIGCHANNEL", "ReceivedDataScopeTrigChannel", "ReadDataScopeTrigChannel",
       "WriteDataNumberScopeTrigChannel"},
      {"SCOPES/0/TRIGLEVEL", "ReceivedDataScopeTrigLevel", "ReadDataScopeTrigLevel", "WriteDataNumberScopeTrigLevel"},
      {"SCOPES/0/TRIGHOLDOFF", "ReceivedDataScopeTrigHoldoff", "ReadDataScopeTrigHoldoff",
       "WriteDataNumberScopeTrigHoldoff"},
      {"QCTRLS/CAMP1/R", nullptr, "ReadDataCAmpR", "WriteDataNumberCAmpR"},
      {"QCTRLS/CAMP1/GAIN", "ReceivedDataCAmpGain", "ReadDataCAmpGain", "WriteDataNumberCAmpGain"},
      {"QCTRLS/CAMP1/DC", "ReceivedDataCAmpDC", "ReadDataCAmpDC", "WriteDataNumberCAmpDC"},
      {"QCTRLS/CAMP1/SINGLEENDED", "ReceivedDataCAmpSingleEnded", "ReadDataCAmpSingleEnded",
       "WriteDataNumberCAmpSingleEnded"},
  };
  // Turns a null name into text, because a std::string must not be built from a null pointer and
  // the names are compared as strings.
  const auto name = [](const char* text) { return std::string(text != nullptr ? text : "(none)"); };
  for (const auto& row : rows) {
    const EPNodePtr node = DeviceStateEPNodesGet(state().endpoints, epOf(row.path));
    ASSERT_TRUE(node) << row.path;
    EXPECT_EQ(name(node->ReceivedDataName), name(row.received)) << row.path;
    EXPECT_EQ(name(node->ReadDataName), name(row.read)) << row.path;
    EXPECT_EQ(name(node->WriteDataNumberName), name(row.write)) << row.path;
  }
}

TEST_F(SignalGroupsTest, FeatureListBuildsTheSignalPathGroups) {
  build();
  const auto root = state().tree->root;
  // ElementsAre compares order as well as content, so these lists also fix the sequence in which
  // the groups and their children are created.
  EXPECT_THAT(childNames(root), ElementsAre("CLOCKBASE", "SYSTEM", "STATUS", "STATS", "RAW", "SIGINS", "SIGOUTS",
                                            "SCOPES", "CPUS", "QCTRLS"));
  EXPECT_THAT(childNames(nodeAt(root, "SIGINS")), ElementsAre("0", "1"));
  EXPECT_THAT(childNames(nodeAt(root, "SIGINS/1")), ElementsAre("RANGE", "AC", "IMP50", "DIFF"));
  EXPECT_THAT(childNames(nodeAt(root, "SIGOUTS/0")),
              ElementsAre("ON", "ADD", "RANGE", "ENABLES", "AMPLITUDES", "WAVEFORMS"));
  // Without a demodulator feature the version is 0: only channels 6 and 7.
  EXPECT_THAT(childNames(nodeAt(root, "SIGOUTS/1/WAVEFORMS")), ElementsAre("6", "7"));
  EXPECT_THAT(childNames(nodeAt(root, "SCOPES/0")),
              ElementsAre("WAVE", "CHANNEL", "TIME", "BWLIMIT", "TRIGCHANNEL", "TRIGEDGE", "TRIGLEVEL", "TRIGHOLDOFF"));
  EXPECT_THAT(childNames(nodeAt(root, "STATUS")),
              ElementsAre("TIME", "FLAGS", "FIFOLEVEL", "ADC0MIN", "ADC0MAX", "ADC1MIN", "ADC1MAX"));
  EXPECT_THAT(childNames(nodeAt(root, "STATUS/FLAGS")),
              ElementsAre("BINARY", "PLLLOCK", "DCMLOCK", "FX2RX", "PKGLOSS", "MIXERCLIP", "ADCCLIP", "SCOPESKIPPED",
                          "DEMODSAMPLELOSS"));
  EXPECT_THAT(childNames(nodeAt(root, "STATUS/FLAGS/ADCCLIP")), ElementsAre("0", "1"));
  EXPECT_THAT(childNames(nodeAt(root, "QCTRLS")), ElementsAre("TAMP0", "CAMP1"));
  EXPECT_THAT(childNames(nodeAt(root, "QCTRLS/TAMP0")), ElementsAre("0", "1", "EXTBIAS", "BIASOUT"));
  EXPECT_THAT(childNames(nodeAt(root, "QCTRLS/CAMP1")), ElementsAre("R", "GAIN", "DC", "SINGLEENDED"));
  EXPECT_EQ(state().SigInCount, 2u);
}

TEST_F(SignalGroupsTest, RangeTableLoadSnapsWritesToTheInstrumentsRanges) {
  build();
  // The table comes in 32 packets, requested with command 16 and the packet number 0 to 31 as
  // argument. A write made before the last one has arrived would be matched against ranges that
  // are not the instrument's.
  ASSERT_TRUE(passUntil([&] { return state().gainRangePacketCount == 32; }));
  EXPECT_EQ(commandsOf(16).size(), 32u);
  EXPECT_EQ(commandsOf(16)[31].argument, 31u);
  // The instrument set input 0 to its 1 V entry; the load republished it.
  const std::int32_t range = epOf("SIGINS/0/RANGE");
  collect();
  ASSERT_FALSE(recordsOf(range).empty());
  EXPECT_DOUBLE_EQ(recordsOf(range).back().number(), 1.0);

  const auto answer = write("SIGINS/0/RANGE", 1, 0.3);
  ASSERT_EQ(answer.size(), 1u);
  // 0.25 V is the entry nearest to 0.3 in the list the instrument sent. Flags 0 marks a changed
  // value and 1 a write that changed nothing, as the repeated request below shows.
  EXPECT_DOUBLE_EQ(answer[0].number(), 0.25);
  EXPECT_EQ(answer[0].flags, 0);
  // The answer is there in the pass that handles the message, but the register is checked only
  // after one more pass. Tests that look at the instrument's words after a write need this extra
  // step.
  pass();
  // Entry 3 of input 0's AC list: its gain bits, and its offset first.
  EXPECT_EQ(instrument->word(SimKT7Signals::kSigIns), (3u << 16) | 0x13);
  EXPECT_EQ(instrument->word(SimKT7Signals::kSigIns + 24), 3u);
  EXPECT_EQ(write("SIGINS/0/RANGE", 1, 0.26)[0].flags, 1) << "the same range again: unchanged";

  // DC coupling keeps the entry and takes the DC list.
  const auto coupling = write("SIGINS/0/AC", 2, 0);
  // The node and the mode run opposite ways: writing 0 to AC selects mode 1, whose entries start
  // at selector 64.
  EXPECT_EQ(state().sigInMode[0], 1);
  pass();
  // Entry 3 is kept, so the selector becomes 64 + 3 = 67. The gain bits happen to be the same as
  // before; the offset 103 in place of 3 is what shows that the other list is in use.
  EXPECT_EQ(instrument->word(SimKT7Signals::kSigIns), ((64u + 3) << 16) | 0x13);
  EXPECT_EQ(instrument->word(SimKT7Signals::kSigIns + 24), 103u);
  EXPECT_EQ(answerOf("SIGINS/0/RANGE", 2.5), 2.0);
}

// What the aux-input group sees through the seam: a snapshot before each gain
// change and the update after it.
struct AuxSeam {
  // The callbacks are installed as plain function pointers and have nowhere to keep test data,
  // hence the static list. It outlives a test and must be cleared before use.
  static std::vector<std::pair<double, double>>& updates() {
    static std::vector<std::pair<double, double>> u;
    return u;
  }
  // Copies the gain of input 0 into a vector of its own, so the old value survives the change that
  // follows.
  static std::shared_ptr<const std::vector<double>> compute(vqDevice* dev) {
    return std::make_shared<const std::vector<double>>(1, dev->DevState->sigInGain[0]);
  }
  static VQ_STATUS update(vqDevice* dev, const std::shared_ptr<const std::vector<double>>& before) {
    // Pairs the snapshot with the gain in the state at this moment. The second number is the new
    // gain only if the state was changed before this call.
    updates().emplace_back(before->at(0), dev->DevState->sigInGain[0]);
    return VQ_SUCCESS;
  }
};

TEST_F(SignalGroupsTest, AuxInputScalingFollowsTheInputGains) {
  build();
  ASSERT_TRUE(passUntil([&] { return state().gainRangePacketCount == 32; }));
  // Installed after the table has loaded and cleared just before the write, so gain changes made
  // while the device starts are not counted.
  state().auxInComputeScaling = &AuxSeam::compute;
  state().auxInUpdateScaling = &AuxSeam::update;
  AuxSeam::updates().clear();
  // The range is stored as a float, so the answer is 0.1f widened to double and not 0.1. The gain
  // is one over the range, which gives the 1.0 / double(0.1f) below.
  EXPECT_DOUBLE_EQ(answerOf("SIGINS/0/RANGE", 0.1), 0.1f);
  ASSERT_EQ(AuxSeam::updates().size(), 1u);
  EXPECT_DOUBLE_EQ(AuxSeam::updates()[0].first, 1.0) << "the gain of the instrument's 1 V entry";
  EXPECT_DOUBLE_EQ(AuxSeam::updates()[0].second, 1.0 / double(0.1f));
  // A coupling change moves the gain too.
  write("SIGINS/0/AC", 2, 0);
  ASSERT_EQ(AuxSeam::updates().size(), 2u);
  EXPECT_DOUBLE_EQ(AuxSeam::updates()[1].first, 1.0 / double(0.1f));
}

TEST_F(SignalGroupsTest, ComputedRangesAndTheInputProtection) {
  SimKT7Instrument setup = withSignals();
  // Board word 0x08 gives hardware revision 0, where ranges are computed from gain codes and
  // corrections instead of being taken from a table.
  setup.boardWord = 0x08;
  setup.signals.gainCorrection = 2.0f;
  open(setup);
  dev().pre();
  // The pulse has to be armed after pre() and before the passes that build SIGINS, because the
  // protection starts together with that group. That is why this test opens the device step by
  // step and does not use build().
  DeviceStateArmSigInPulse(&dev());
  ASSERT_TRUE(passUntil([&] { return dev().initialized_i; }));
  EXPECT_EQ(state().hwRevision, 0u);
  EXPECT_EQ(state().inputProtection, 1) << "the protection started with the group";
  // While it runs the termination register is held at 1 whatever the client writes.
  const auto imp = write("SIGINS/1/IMP50", 2, 0);
  ASSERT_EQ(imp.size(), 1u);
  EXPECT_EQ(imp[0].integer(), 0);
  EXPECT_EQ(instrument->word(SimKT7Signals::kSigIns + SimKT7Signals::kSigInStride + 8), 1u);
  // Once the time is up the protection goes from 1 to 2 and the 0 written earlier reaches the
  // register. A write made while it runs is therefore answered at once and kept for later.
  pass(250);
  pass();
  EXPECT_EQ(state().inputProtection, 2);
  EXPECT_EQ(instrument->word(SimKT7Signals::kSigIns + SimKT7Signals::kSigInStride + 8), 0u);

  // Revision 0 loads its corrections in four packets per input, which makes eight requests with
  // command 13. Until they have arrived the answer below would not contain the correction.
  ASSERT_TRUE(passUntil([&] { return state().gainPacketCount[0] == 4 && state().gainPacketCount[1] == 4; }));
  EXPECT_EQ(commandsOf(13).size(), 8u);
  // The correction of 2 halves the range that is reported but does not influence the choice of
  // code: the register still gets 0x0A, the code for 1.0 without correction. The gain doubles
  // accordingly to 2 x 1.05346.
  EXPECT_NEAR(answerOf("SIGINS/0/RANGE", 1.0), 0.949254635818842 / 2, 1e-12);
  pass();
  EXPECT_EQ(instrument->word(SimKT7Signals::kSigIns), 0x0Au);
  EXPECT_NEAR(state().sigInGain[0], 2 * 1.0534581157324392, 1e-12);
  // DIFF is inverted: 1 writes register word 0.
  EXPECT_EQ(write("SIGINS/0/DIFF", 2, 1)[0].integer(), 1);
  pass();
  EXPECT_EQ(instrument->word(SimKT7Signals::kSigIns + 12), 0u);
}

// An instrument with one signal input, just programmed: its one termination
// is protected, and the groups after SIGINS are built as on any instrument.
TEST_F(SignalGroupsTest, OneInputIsProtectedAndTheGroupsAfterItAreBuilt) {
  SimKT7Instrument setup = withSignals();
  setup.signals.inputs = 1;
  LogRecorder log;
  open(setup);
  dev().pre();
  DeviceStateArmSigInPulse(&dev());
  ASSERT_TRUE(passUntil([&] { return dev().initialized_i; }));
  EXPECT_THAT(childNames(nodeAt(state().tree->root, "SIGINS")), ElementsAre("0"));
  for (const char* group : {"SIGOUTS", "SCOPES", "QCTRLS"}) {
    EXPECT_TRUE(nodeAt(state().tree->root, group) && !nodeAt(state().tree->root, group)->children.empty()) << group;
  }
  // A group that cannot be built logs a line beginning with "Error in" and stops the pass, so the
  // absence of such a line confirms that the groups after SIGINS were reached.
  EXPECT_TRUE(log.startingWith(logging::error, "Error in").empty());
  ASSERT_EQ(state().inputProtection, 1);
  const std::uint32_t imp50 = SimKT7Signals::kSigIns + 8;
  EXPECT_EQ(instrument->word(imp50), 1u);
  // The client is told 0 although the register still holds 1, so the answer reflects the request
  // and not the state of the hardware. The at() call throws if there is no record instead of
  // reading past the end.
  EXPECT_EQ(write("SIGINS/0/IMP50", 2, 0).at(0).integer(), 0);
  EXPECT_EQ(instrument->word(imp50), 1u) << "held while the protection runs";
  pass(250);
  pass();
  EXPECT_EQ(state().inputProtection, 2);
  EXPECT_EQ(instrument->word(imp50), 0u) << "the client's value once it ended";
}

TEST_F(SignalGroupsTest, CalibrationReplyOfTheWrongLengthEndsTheDevice) {
  // Board word 0x0B loads range tables and 0x08 loads corrections, so both kinds of reply are
  // tried. With 4 bytes the log line also shows the first word: 1073741824 is 0x40000000, the bit
  // pattern of 2.0f.
  struct {
    std::uint32_t board;
    std::uint32_t bytes;
    const char* logLine;
  } cases[] = {// The first word of packet 0 is its first range, 2.0f.
               {0x0B, 4, "Illegal length of calibration data packet detected! Length = 4, Data 1073741824."},
               {0x0B, 196, "Illegal length of calibration data packet detected! Length = 196."},
               {0x08, 252, "Illegal length of calibration data packet detected! Length = 252."}};
  for (const auto& c : cases) {
    SimKT7Instrument setup = withSignals();
    setup.boardWord = c.board;
    setup.signals.calibrationReplyBytes = c.bytes;
    instrument = std::make_shared<SimKT7USBDevice>();
    sim = std::make_shared<SimLibUSB>();
    thread.reset();
    LogRecorder log;
    open(setup);
    dev().pre();
    try {
      // The exception has to leave the loop within 100 passes; the failure below is reached only
      // if it never came. The two counters checked afterwards show that a refused packet was not
      // counted as received.
      for (int i = 0; i < 100; ++i) pass();
      ADD_FAILURE() << "the thread kept running: " << c.bytes;
    } catch (const VQDeviceException& e) {
      EXPECT_STREQ(e.what(), "Illegal length of calibration data packet.");
    }
    EXPECT_TRUE(logged(log, c.logLine)) << c.logLine;
    EXPECT_EQ(state().gainRangePacketCount, 0);
    EXPECT_EQ(state().gainPacketCount[0], 0);
  }
}

TEST_F(SignalGroupsTest, OutputRangeSendsCommand14AndKeepsSquareWavesBelow10V) {
  build();
  EXPECT_EQ(state().hwRevision, 3u);
  const std::int32_t range = epOf("SIGOUTS/0/RANGE");
  const std::int32_t wave6 = epOf("SIGOUTS/0/WAVEFORMS/6");
  EXPECT_EQ(write("SIGOUTS/0/WAVEFORMS/6", 2, 1)[0].integer(), 1);
  EXPECT_EQ(write("SIGOUTS/0/ENABLES/6", 2, 1)[0].integer(), 1);
  pass();
  // The channel's word lies at 8 x 6 = 48 bytes into the mixer row. The enable mode 1 takes the
  // low bits and square adds 4, hence 5.
  EXPECT_EQ(instrument->word(SimKT7Signals::kMixer + 8 * 6), 5u) << "mode 1 and square share one word";

  // 10 V turns every square channel of the output to sine first.
  const std::size_t before = commandsOf(14).size();
  // A request of 1.5 V becomes 10 V. Channel 6 reports its change to sine with session 0xFFFF and
  // not with the writer's session, because no client asked for that change.
  write("SIGOUTS/0/RANGE", 1, 1.5);
  ASSERT_EQ(recordsOf(wave6).size(), 1u);
  EXPECT_EQ(recordsOf(wave6)[0].integer(), 0);
  EXPECT_EQ(recordsOf(wave6)[0].session, 0xFFFF);
  ASSERT_EQ(recordsOf(range).size(), 1u);
  EXPECT_EQ(recordsOf(range)[0].number(), 10.0);
  ASSERT_TRUE(passUntil([&] { return commandsOf(14).size() == before + 1; }));
  // The argument is the output's number. The payload is the index of the range, least significant
  // byte first: 3 stands for 10 V, and 2 for 1 V further down.
  EXPECT_EQ(commandsOf(14).back().argument, 0u);
  EXPECT_EQ(commandsOf(14).back().payload, (std::vector<std::uint8_t>{3, 0, 0, 0}));
  // Square at 10 V moves the output to 1 V, which queues command 14 again.
  write("SIGOUTS/0/WAVEFORMS/6", 2, 1);
  ASSERT_EQ(recordsOf(range).size(), 1u);
  EXPECT_EQ(recordsOf(range)[0].number(), 1.0);
  EXPECT_EQ(recordsOf(range)[0].flags, 0);
  ASSERT_TRUE(passUntil([&] { return commandsOf(14).size() == before + 2; }));
  EXPECT_EQ(commandsOf(14).back().payload, (std::vector<std::uint8_t>{2, 0, 0, 0}));

  // Writes are answered with the value the register can hold. An amplitude of 0.5 comes back as
  // 65535 / 131071, a little less than requested, enables stay within 0 to 3, and any ON value
  // other than 0, such as 7, counts as 1.
  struct {
    const char* path;
    std::uint16_t type;
    double written;
    double answer;
  } clamps[] = {{"SIGOUTS/0/AMPLITUDES/7", 1, 2.0, 1.0},
                {"SIGOUTS/0/AMPLITUDES/7", 1, -2.0, -1.0},
                {"SIGOUTS/0/AMPLITUDES/7", 1, 0.5, 65535 / 131071.0},
                {"SIGOUTS/0/ENABLES/7", 2, 5, 3},
                {"SIGOUTS/0/ENABLES/7", 2, -1, 0},
                {"SIGOUTS/1/ON", 2, 7, 1}};
  for (const auto& c : clamps) {
    const auto records = write(c.path, c.type, c.written);
    ASSERT_EQ(records.size(), 1u) << c.path;
    EXPECT_EQ(c.type == 1 ? records[0].number() : double(records[0].integer()), c.answer) << c.path << c.written;
  }
}

// A range the instrument reports shows as it maps (any word above 2 is 10 V)
// and, on a board of revision 3, turns the output's square channels to sine
// with no command sent; a range written twice is sent twice.
TEST_F(SignalGroupsTest, ReportedAndRepeatedOutputRanges) {
  build();
  ASSERT_EQ(write("SIGOUTS/1/WAVEFORMS/7", 2, 1).at(0).integer(), 1);
  const std::size_t sent = commandsOf(14).size();
  // The offset of 8 bytes is the range register of output 1. Word 7 lies beyond the table and
  // reads as 10 V.
  routeBlock(SimKT7Signals::kSigOuts + SimKT7Signals::kSigOutStride + 8, {7, 0, 0, 0});
  EXPECT_EQ(recordsOf(epOf("SIGOUTS/1/RANGE")).at(0).number(), 10.0);
  ASSERT_EQ(recordsOf(epOf("SIGOUTS/1/WAVEFORMS/7")).size(), 1u);
  EXPECT_EQ(recordsOf(epOf("SIGOUTS/1/WAVEFORMS/7"))[0].integer(), 0);
  EXPECT_EQ(recordsOf(epOf("SIGOUTS/1/WAVEFORMS/7"))[0].session, 0xFFFF);
  // Five passes give a command that was queued by mistake the chance to reach the instrument
  // before the count is compared.
  for (int i = 0; i < 5; ++i) pass();
  EXPECT_EQ(commandsOf(14).size(), sent) << "a reported range sends nothing";

  // 0.05 V becomes 0.1 V, index 1. The second write changes nothing and is flagged so, but still
  // produces its own command 14, which is why two more are awaited.
  const auto first = write("SIGOUTS/1/RANGE", 1, 0.05);
  const auto second = write("SIGOUTS/1/RANGE", 1, 0.05);
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(first[0].number(), 0.1);
  EXPECT_EQ(first[0].flags, 0);
  EXPECT_EQ(second[0].flags, 1);
  ASSERT_TRUE(passUntil([&] { return commandsOf(14).size() == sent + 2; }));
  for (const auto& c : {commandsOf(14)[sent], commandsOf(14)[sent + 1]}) {
    EXPECT_EQ(c.argument, 1u);
    EXPECT_EQ(c.payload, (std::vector<std::uint8_t>{1, 0, 0, 0}));
  }
}

// Which mixer channels an output gets follows the demodulator feature's
// version and count and the mixer row's stride (eight bytes a channel).
TEST_F(SignalGroupsTest, MixerChannelsFollowTheDemodulatorsAndTheStride) {
  // The stride limits how many whole channels fit: 40 bytes hold five, so channels 6 and 7 do not
  // exist for version 1 although first and last still name them. 71 bytes hold eight, the rest
  // being ignored. With version 3 the four demodulators give channels 0 to 3, while with version 2
  // the same number does not limit the six that fit into 48 bytes.
  const struct Case {
    std::uint16_t version;
    std::int32_t demods;
    std::uint32_t stride;
    std::vector<std::string> channels;
    std::int32_t first;
    std::int32_t last;
  } cases[] = {
      {0, 0, 64, {"6", "7"}, 6, 7},
      {1, 0, 40, {}, 6, 7},
      {3, 4, 64, {"0", "1", "2", "3"}, 0, 3},
      {2, 4, 48, {"0", "1", "2", "3", "4", "5"}, 0, 5},
      {4, 1, 71, {"0", "1", "2", "3", "4", "5", "6", "7"}, 0, 7},
  };
  for (const Case& c : cases) {
    instrument = std::make_shared<SimKT7USBDevice>();
    sim = std::make_shared<SimLibUSB>();
    thread.reset();
    SimKT7Instrument setup = withSignals();
    // The simulated instrument is kept from listing its own signal features, so the SIGOUTS record
    // appended here, with the case's mixer stride, takes their place.
    setup.signals.announce = false;
    setup.records = SimKT7Instrument::standardRecords();
    auto rows = SimKT7Instrument::descriptor(SimKT7Signals::kSigOuts, SimKT7Signals::kSigOutStride, 1);
    const auto mixer = SimKT7Instrument::descriptor(SimKT7Signals::kMixer, c.stride, 1);
    rows.insert(rows.end(), mixer.begin(), mixer.end());
    const auto record = SimKT7Instrument::record(6, "SIGOUTS ", rows);
    setup.records.insert(setup.records.end(), record.begin(), record.end());
    open(setup);
    dev().pre();
    // Set after pre() and before the passes that build SIGOUTS, in place of what a demodulator
    // feature would have stored. Set later, the values would not influence the channels any more.
    state().demodVersion = c.version;
    state().DemodCount = c.demods;
    ASSERT_TRUE(passUntil([&] { return dev().initialized_i; })) << c.stride;
    for (const char* list : {"ENABLES", "AMPLITUDES", "WAVEFORMS"}) {
      const auto node = nodeAt(state().tree->root, std::string("SIGOUTS/0/") + list);
      ASSERT_TRUE(node) << list;
      EXPECT_EQ(childNames(node), c.channels) << list << " version " << c.version << " stride " << c.stride;
    }
    EXPECT_EQ(state().mixerFirst, c.first) << c.version;
    EXPECT_EQ(state().mixerLast, c.last) << c.version;
    // RANGE names exactly the waveform channels that exist.
    const EPNodePtr range = DeviceStateEPNodesGet(state().endpoints, epOf("SIGOUTS/0/RANGE"));
    // The image of the RANGE endpoint is a table of eight 32-bit endpoint ids, one for each
    // waveform channel, with -1 where no channel exists. That accounts for its length of 32 bytes.
    ASSERT_TRUE(range && range->dataLength == 32);
    for (std::uint32_t k = 0; k < 8; ++k) {
      std::int32_t link;
      std::memcpy(&link, range->data.get() + std::size_t(4) * k, 4);
      const std::string name = std::to_string(k);
      const bool exists = std::find(c.channels.begin(), c.channels.end(), name) != c.channels.end();
      EXPECT_EQ(link, exists ? epOf("SIGOUTS/0/WAVEFORMS/" + name) : -1) << "channel " << k;
    }
  }
}

TEST_F(SignalGroupsTest, NoMixerChannelWithoutDemodulators) {
  open(withSignals());
  dev().pre();
  // A version-3 demodulator feature that announced no demodulator.
  state().demodVersion = 3;
  state().DemodCount = 0;
  ASSERT_TRUE(passUntil([&] { return dev().initialized_i; }));
  EXPECT_TRUE(nodeAt(state().tree->root, "SIGOUTS/0/ENABLES")->children.empty());
  EXPECT_TRUE(nodeAt(state().tree->root, "SIGOUTS/0/AMPLITUDES")->children.empty());
  // The last channel is the number of demodulators minus one, so with none it lies below the first
  // and the span of channels is empty.
  EXPECT_EQ(state().mixerLast, -1);
}

TEST_F(SignalGroupsTest, ScopeSettingsFillTheHeaderOfEachWave) {
  build();
  EXPECT_EQ(write("SCOPES/0/TRIGCHANNEL", 2, -2)[0].integer(), -2);
  EXPECT_EQ(write("SCOPES/0/TIME", 2, 3)[0].integer(), 3);
  // The written values lie outside the permitted ones on purpose: channel 9 is held at 3,
  // bandwidth limit 5 at 1 and level 40000 at 32767. The header below must then carry the limited
  // values, not the requested ones.
  EXPECT_EQ(write("SCOPES/0/CHANNEL", 2, 9)[0].integer(), 3);
  EXPECT_EQ(write("SCOPES/0/BWLIMIT", 2, 5)[0].integer(), 1);
  EXPECT_EQ(write("SCOPES/0/TRIGLEVEL", 2, 40000)[0].integer(), 32767);
  EXPECT_DOUBLE_EQ(answerOf("SCOPES/0/TRIGHOLDOFF", 100.0), 65.535);
  pass();
  EXPECT_EQ(instrument->word(SimKT7Signals::kScopes + 12), 0x40000000u);

  const std::int32_t wave = epOf("SCOPES/0/WAVE");
  std::vector<std::uint8_t> samples(4097);
  // Multiplying by 7 makes neighbouring bytes differ, so samples that were shifted or swapped
  // would show in the comparison at the end.
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = std::uint8_t(i * 7);
  routeBlock(SimKT7Signals::kScopeData, std::vector<std::uint8_t>(samples.begin(), samples.begin() + 2048));
  const auto records = recordsOf(wave);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].type, 4);
  // The record starts with a header of 24 bytes: the sample interval as a double at 0, then
  // channel, trigger, bandwidth limit and sample count as 32-bit numbers at 8, 12, 16 and 20. The
  // samples follow with two bytes each, so 2048 bytes count as 1024. The fields are copied out
  // because a byte buffer need not be aligned for them.
  const std::uint8_t* h = records[0].value.data();
  double dt;
  std::int32_t channel, trigger, bwlimit;
  std::uint32_t count;
  std::memcpy(&dt, h, 8);
  std::memcpy(&channel, h + 8, 4);
  std::memcpy(&trigger, h + 12, 4);
  std::memcpy(&bwlimit, h + 16, 4);
  std::memcpy(&count, h + 20, 4);
  EXPECT_DOUBLE_EQ(dt, 8 / 210e6);
  EXPECT_EQ(channel, 3);
  EXPECT_EQ(trigger, -2);
  EXPECT_EQ(bwlimit, 1);
  EXPECT_EQ(count, 1024u);
  EXPECT_EQ(std::vector<std::uint8_t>(h + 24, h + records[0].value.size()),
            std::vector<std::uint8_t>(samples.begin(), samples.begin() + 2048));
}

// Sessions answer themselves what the device would drop: the kinds of
// request each endpoint is marked to take must match the device's handlers
// on every node of a fully built tree.
TEST_F(SignalGroupsTest, EndpointsTakeExactlyTheRequestsTheDeviceHasAHandlerFor) {
  SimKT7Instrument setup = withSignals();
  // Switches on the optional groups as well, so that their endpoints are compared too. A new kind
  // of group needs a setting here, or its marks go unchecked.
  setup.demods = 2;
  setup.auxOuts = 2;
  setup.auxIns = 2;
  setup.dios = 1;
  setup.oscs = 2;
  setup.pids = 2;
  setup.mods = 1;
  setup.plls = 2;
  setup.features = true;
  build(setup);
  std::size_t readable = 0, numbers = 0, byteArrays = 0, streamsOnly = 0;
  // A std::function, because the lambda has to call itself by name. It returns nothing, as
  // ASSERT_TRUE requires, and a failed assertion leaves just the current call, so the rest of the
  // tree is still visited.
  std::function<void(const std::shared_ptr<TreeNode>&, const std::string&)> visit =
      [&](const std::shared_ptr<TreeNode>& node, const std::string& path) {
        if (node->endpoint) {
          const EPNodePtr ep = DeviceStateEPNodesGet(state().endpoints, node->endpoint->id);
          ASSERT_TRUE(ep) << path;
          // The expected mark has one bit for each handler that is set. An endpoint with none of
          // the three is expected to hold 0 and only streams.
          const unsigned expected = (ep->ReadDataFunc ? answers::kReads : 0u) |
                                    (ep->WriteDataNumberFunc ? answers::kNumbers : 0u) |
                                    (ep->WriteDataByteArrayFunc ? answers::kByteArrays : 0u);
          EXPECT_EQ(node->endpoint->answers.load(), expected) << path;
          readable += ep->ReadDataFunc ? 1 : 0;
          numbers += ep->WriteDataNumberFunc ? 1 : 0;
          byteArrays += ep->WriteDataByteArrayFunc ? 1 : 0;
          streamsOnly += expected == 0 ? 1 : 0;
        }
        for (const auto& child : node->children) visit(child, path + "/" + child->name);
      };
  visit(state().tree->root, "");
  // These limits keep the test from passing on a tree that is nearly empty, where the comparison
  // above would hardly run.
  EXPECT_GT(readable, 100u);
  EXPECT_GT(numbers, 100u);
  EXPECT_GT(byteArrays, 0u);
  EXPECT_GT(streamsOnly, 0u);
}

// Each scope's settings go into its own wave's header, and a setting changed
// between two waves shows in the second only; a read-back that repeats the
// stored register tells clients nothing.
TEST_F(SignalGroupsTest, ThreeScopesKeepAHeaderEach) {
  SimKT7Instrument setup = withSignals();
  setup.signals.scopes = 3;
  build(setup);
  EXPECT_THAT(childNames(nodeAt(state().tree->root, "SCOPES")), ElementsAre("0", "1", "2"));
  // Samples take two bytes, and the scopes' data rows follow one another, so scope n's wave starts
  // n strides after kScopeData.
  const std::uint32_t stride = setup.signals.scopeSamples * 2;
  // Feeds one wave to the given scope and returns the interval from the start of its header. Each
  // call clears pending, so anything else of interest must be read before the next one.
  const auto intervalOf = [&](std::uint32_t scope) {
    routeBlock(SimKT7Signals::kScopeData + scope * stride, std::vector<std::uint8_t>(stride, 3));
    const auto records = recordsOf(epOf("SCOPES/" + std::to_string(scope) + "/WAVE"));
    EXPECT_EQ(records.size(), 1u) << scope;
    double dt = 0;
    if (!records.empty()) std::memcpy(&dt, records[0].value.data(), 8);
    return dt;
  };
  // The time base starts at 1, which gives 2^1 / 210 MHz. After 4 is written to scope 2 its next
  // wave shows 2^4 = 16, while scopes 0 and 1 keep their 2.
  EXPECT_DOUBLE_EQ(intervalOf(2), 2 / 210e6);
  EXPECT_EQ(write("SCOPES/2/TIME", 2, 4).at(0).integer(), 4);
  EXPECT_DOUBLE_EQ(intervalOf(2), 16 / 210e6);
  EXPECT_DOUBLE_EQ(intervalOf(0), 2 / 210e6);
  EXPECT_DOUBLE_EQ(intervalOf(1), 2 / 210e6);

  // The instrument sends scope 1's channel register, once changed, once again.
  const std::vector<std::uint8_t> channel3 = {3, 0, 0, 0};
  routeBlock(SimKT7Signals::kScopes + SimKT7Signals::kScopeStride, channel3);
  EXPECT_EQ(recordsOf(epOf("SCOPES/1/CHANNEL")).at(0).integer(), 3);
  routeBlock(SimKT7Signals::kScopes + SimKT7Signals::kScopeStride, channel3);
  // The check covers every endpoint, not just CHANNEL: a repeated register leaves no record at
  // all. The wave that follows must nevertheless carry channel 3.
  EXPECT_TRUE(pending.empty());
  routeBlock(SimKT7Signals::kScopeData + stride, std::vector<std::uint8_t>(stride, 3));
  std::int32_t channel = -1;
  std::memcpy(&channel, recordsOf(epOf("SCOPES/1/WAVE")).at(0).value.data() + 8, 4);
  EXPECT_EQ(channel, 3);
}

TEST_F(SignalGroupsTest, ScopeHeaderTakesTheReadBackTimeBase) {
  // The instrument's time base register holds the initial value 1: its
  // read-back changes no node value, yet the wave must carry 2 / 210 MHz.
  build();
  // Confirms the starting point first. With any other word in the register the expected 2 / 210
  // MHz would not follow.
  ASSERT_EQ(instrument->word(SimKT7Signals::kScopes + 4), 1u);
  routeBlock(SimKT7Signals::kScopeData, std::vector<std::uint8_t>(2048, 1));
  const auto records = recordsOf(epOf("SCOPES/0/WAVE"));
  ASSERT_EQ(records.size(), 1u);
  double dt;
  std::memcpy(&dt, records[0].value.data(), 8);
  EXPECT_DOUBLE_EQ(dt, 2 / 210e6);
}

TEST_F(SignalGroupsTest, ScopeRowTooNarrowForASampleWritesNoWave) {
  SimKT7Instrument setup = withSignals();
  setup.signals.announce = false;
  setup.records = SimKT7Instrument::standardRecords();
  // The lambda is called on the spot and joins two descriptors into one payload: a settings row of
  // 32 bytes and a data row of a single byte, which is half a sample.
  const auto scope = SimKT7Instrument::record(7, "SCOPES  ", [] {
    auto rows = SimKT7Instrument::descriptor(SimKT7Signals::kScopes, 32, 1);
    const auto data = SimKT7Instrument::descriptor(SimKT7Signals::kScopeData, 1, 1);
    rows.insert(rows.end(), data.begin(), data.end());
    return rows;
  }());
  setup.records.insert(setup.records.end(), scope.begin(), scope.end());
  build(setup);
  const std::int32_t wave = epOf("SCOPES/0/WAVE");
  // One byte holds no whole sample, so there is nothing to send; a record with a header and a
  // count of 0 would fail the check.
  routeBlock(SimKT7Signals::kScopeData, {0x55});
  EXPECT_TRUE(recordsOf(wave).empty());
}

TEST_F(SignalGroupsTest, StatusBlocksReportWhatChanged) {
  build();
  // Lays out a status block of 20 bytes: the time at 0, the flags at 8, the FIFO level at 12 and
  // the four converter extremes from 16 on. Bytes 13 to 15 remain zero.
  auto block = [](std::uint64_t time, std::uint32_t flags, std::uint8_t fifo, std::array<std::uint8_t, 4> adc) {
    std::vector<std::uint8_t> b(20, 0);
    std::memcpy(b.data(), &time, 8);
    std::memcpy(b.data() + 8, &flags, 4);
    b[12] = fifo;
    std::memcpy(b.data() + 16, adc.data(), 4);
    return b;
  };
  const std::int32_t time = epOf("STATUS/TIME");
  const std::int32_t binary = epOf("STATUS/FLAGS/BINARY");
  const std::int32_t pll = epOf("STATUS/FLAGS/PLLLOCK");
  const std::int32_t mixer1 = epOf("STATUS/FLAGS/MIXERCLIP/1");
  const std::int32_t fifo = epOf("STATUS/FIFOLEVEL");
  const std::int32_t adc[4] = {epOf("STATUS/ADC0MIN"), epOf("STATUS/ADC0MAX"), epOf("STATUS/ADC1MIN"),
                               epOf("STATUS/ADC1MAX")};

  // 0x401 is 1025 and has bit 0 set, which is PLLLOCK. The level is a share of 255, so 128 gives
  // 50.196 percent. The converter bytes are signed: 0x80 is -128 and 0xFF is -1. The fourth is 0,
  // equal to its initial value, and therefore reports nothing.
  routeBlock(SimKT7Signals::kStatus, block((1ull << 48) - 16, 0x401, 128, {{0x80, 0x7F, 0xFF, 0x00}}));
  ASSERT_EQ(recordsOf(time).size(), 1u);
  EXPECT_EQ(recordsOf(time)[0].integer(), std::int64_t((1ull << 48) - 16));
  ASSERT_EQ(recordsOf(binary).size(), 1u);
  EXPECT_EQ(recordsOf(binary)[0].integer(), 1025);
  ASSERT_EQ(recordsOf(pll).size(), 1u);
  EXPECT_EQ(recordsOf(mixer1).size(), 0u);
  EXPECT_DOUBLE_EQ(recordsOf(fifo).at(0).number(), 50.19607843137255);
  const std::int64_t extremes[3] = {-128, 127, -1};
  for (int k = 0; k < 3; ++k) EXPECT_EQ(recordsOf(adc[k]).at(0).integer(), extremes[k]) << k;
  EXPECT_TRUE(recordsOf(adc[3]).empty());

  // The time stamp wrapped; the rest repeats and reports nothing.
  routeBlock(SimKT7Signals::kStatus, block(16, 0x401, 128, {{0x80, 0x7F, 0xFF, 0x00}}));
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].EPId, time);
  // The stamp in the block has 48 bits. It fell from 2^48 - 16 to 16, which counts as one wrap, so
  // 2^48 is added and the reported time continues upward.
  EXPECT_EQ(pending[0].integer(), std::int64_t((1ull << 48) + 16));
  // 0x30 clears bit 0 and sets bits 4 and 5: the lock is lost and both mixer clips appear. The
  // time is the same as before and adds no record, which leaves four.
  routeBlock(SimKT7Signals::kStatus, block(16, 0x30, 128, {{0x80, 0x7F, 0xFF, 0x00}}));
  EXPECT_EQ(recordsOf(binary).at(0).integer(), 48);
  EXPECT_EQ(recordsOf(mixer1).at(0).integer(), 1);
  EXPECT_EQ(recordsOf(pll).at(0).integer(), 0);
  EXPECT_EQ(pending.size(), 4u) << "BINARY, PLLLOCK, MIXERCLIP/0 and MIXERCLIP/1";
}

// A status block reaches only the nodes whose bytes it holds whole.
TEST_F(SignalGroupsTest, PartStatusBlocksReachOnlyTheNodesTheyCover) {
  // With 16 bytes the time, the flags and the level are complete, but the converter values from
  // offset 16 on are missing. Eight bytes contain the time alone.
  const struct Case {
    std::size_t bytes;
    std::vector<std::string> reported;
  } cases[] = {
      {8, {"STATUS/TIME"}},
      {16, {"STATUS/TIME", "STATUS/FLAGS/BINARY", "STATUS/FLAGS/DCMLOCK", "STATUS/FIFOLEVEL"}},
  };
  for (const Case& c : cases) {
    instrument = std::make_shared<SimKT7USBDevice>();
    sim = std::make_shared<SimLibUSB>();
    thread.reset();
    build();
    std::vector<std::uint8_t> block(20, 0x22);
    block.resize(c.bytes);
    routeBlock(SimKT7Signals::kStatus, block);
    std::vector<std::string> reported;
    // Goes through the records in the order they came and names those on the list of paths. Bytes
    // of 0x22 also set flags that are not on it, for example a mixer clip; those records are
    // passed over.
    for (const ValueRecord& r : pending) {
      for (const char* path : {"STATUS/TIME", "STATUS/FLAGS/BINARY", "STATUS/FLAGS/DCMLOCK", "STATUS/FIFOLEVEL",
                               "STATUS/ADC0MIN", "STATUS/ADC0MAX", "STATUS/ADC1MIN", "STATUS/ADC1MAX"}) {
        if (r.EPId == epOf(path)) reported.emplace_back(path);
      }
    }
    EXPECT_EQ(reported, c.reported) << c.bytes << " bytes";
  }
}

TEST_F(SignalGroupsTest, TransimpedanceAmplifierReadsBackWritesAndPolls) {
  build();
  // Waiting for command 24, the update, makes sure that the register reads before it have all been
  // sent and can be compared.
  ASSERT_TRUE(passUntil([&] { return !commandsOf(24).empty(); }));
  std::vector<std::uint32_t> reads;
  for (const auto& c : commandsOf(22)) {
    EXPECT_EQ(c.payload[0], 0) << "port 0";
    // The payload of command 22 begins with two 32-bit numbers, the port at byte 0 and the
    // register at byte 4. The order of the reads is part of what is checked.
    reads.push_back(c.payload[4]);
  }
  EXPECT_THAT(reads, ElementsAre(2, 4, 3, 5, 6, 8, 7, 9, 0, 1));
  EXPECT_EQ(commandsOf(24)[0].argument, 0u);
  collect();
  EXPECT_EQ(recordsOf(epOf("QCTRLS/TAMP0/0/CURRENTGAIN")).at(0).integer(), 100000);
  EXPECT_EQ(recordsOf(epOf("QCTRLS/TAMP0/0/VOLTAGEGAIN")).at(0).integer(), 10);
  EXPECT_DOUBLE_EQ(recordsOf(epOf("QCTRLS/TAMP0/BIASOUT")).at(0).number(), 1.0002288853284504);
  EXPECT_TRUE(recordsOf(epOf("QCTRLS/TAMP0/1/VOLTAGEGAIN")).empty()) << "the read-back equals the initial word";
  // The update's status poll runs until the amplifier reports idle.
  ASSERT_TRUE(passUntil([&] { return state().tampState == 0 && commandsOf(23).size() >= 3; }));

  // A write sends the register with command 21 and polls the amplifier again.
  const std::size_t polls = commandsOf(23).size();
  EXPECT_DOUBLE_EQ(answerOf("QCTRLS/TAMP0/BIASOUT", 0.0), 0.00015259021896696368);
  ASSERT_TRUE(passUntil([&] { return commandsOf(21).size() == 1; }));
  // Three 32-bit numbers, least significant byte first: port 0, register 1 and the code 0x7FFF =
  // 32767. This is the code for 0 V, which answers 0.00015 V because the scale has no exact zero.
  EXPECT_EQ(commandsOf(21)[0].payload, (std::vector<std::uint8_t>{0, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0x7F, 0, 0}));
  EXPECT_EQ(instrument->accessoryRegister(0, 1), 32767u);
  ASSERT_TRUE(passUntil([&] { return state().tampState == 0 && commandsOf(23).size() > polls; }));
  EXPECT_EQ(write("QCTRLS/TAMP0/1/CURRENTGAIN", 2, 550)[0].integer(), 1000);
}

// A transimpedance amplifier on the second port only: its nodes, every
// register read and write and its update carry port 1; a write of the value
// in effect is answered to the writer alone and still sent.
TEST_F(SignalGroupsTest, TransimpedanceAmplifierOnTheSecondPort) {
  SimKT7Instrument setup = withSignals();
  setup.signals.qctrlTypes = {{0, 0x82}};
  build(setup);
  EXPECT_THAT(childNames(nodeAt(state().tree->root, "QCTRLS")), ElementsAre("TAMP1"));
  ASSERT_TRUE(passUntil([&] { return !commandsOf(24).empty() && state().tampState == 0; }));
  EXPECT_EQ(commandsOf(24)[0].argument, 1u);
  // Ten register reads, as many as on the first port, and their payloads name port 1.
  ASSERT_EQ(commandsOf(22).size(), 10u);
  for (const auto& c : commandsOf(22)) EXPECT_EQ(c.payload[0], 1) << "port 1";

  const auto first = write("QCTRLS/TAMP1/EXTBIAS", 2, 1);
  // The repeated write is flagged as unchanged, and yet two commands 21 are awaited below: the
  // device does not leave out a register write because the value is already in effect.
  const auto again = write("QCTRLS/TAMP1/EXTBIAS", 2, 1);
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(first[0].flags, 0);
  EXPECT_EQ(again[0].flags, 1);
  EXPECT_EQ(again[0].integer(), 1);
  ASSERT_TRUE(passUntil([&] { return commandsOf(21).size() == 2; }));
  for (const auto& c : commandsOf(21)) {
    EXPECT_EQ(c.payload, (std::vector<std::uint8_t>{1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}))
        << "port 1, register 0, word 1";
  }
  EXPECT_EQ(instrument->accessoryRegister(1, 0), 1u);
}

TEST_F(SignalGroupsTest, CurrentAmplifierSplitsAndComposesItsControlWord) {
  build();
  // The instrument reports 10 Ohm, single-ended and 10x gain on port 1.
  collect();
  EXPECT_EQ(recordsOf(epOf("QCTRLS/CAMP1/R")).at(0).integer(), 10);
  EXPECT_EQ(recordsOf(epOf("QCTRLS/CAMP1/GAIN")).at(0).integer(), 10);
  EXPECT_EQ(recordsOf(epOf("QCTRLS/CAMP1/SINGLEENDED")).at(0).integer(), 1);
  EXPECT_TRUE(recordsOf(epOf("QCTRLS/CAMP1/DC")).empty());
  EXPECT_EQ(write("QCTRLS/CAMP1/R", 2, 1000000)[0].integer(), 1000000);
  EXPECT_EQ(write("QCTRLS/CAMP1/DC", 2, 2)[0].integer(), 1);
  EXPECT_EQ(write("QCTRLS/CAMP1/SINGLEENDED", 2, 0)[0].integer(), 0);
  pass();
  // 0x03A0 is the word for shunt index 6 with DC coupling, the reported gain of 10 and a
  // differential input. It fills both halves of two registers, four copies in all, so a change to
  // one setting rewrites every copy.
  EXPECT_EQ(instrument->word(SimKT7Signals::kQCtrl + 8), 0x03A003A0u);
  EXPECT_EQ(instrument->word(SimKT7Signals::kQCtrl + 12), 0x03A003A0u);
  // The amplifier knows just the gains 1 and 10, and a request of 4 is answered with 1.
  EXPECT_EQ(write("QCTRLS/CAMP1/GAIN", 2, 4)[0].integer(), 1);
}

// The control word the accessory reports, split over the four nodes: the
// lowest shunt bit wins, bit 7 alone is DC, and only what changed is told.
TEST_F(SignalGroupsTest, CurrentAmplifierReportsEachSettingOfItsControlWordOncePerChange) {
  build();
  // After the build: 10 Ohm, 10x, AC coupling, single-ended (word 0x0241).
  const char* const paths[] = {"QCTRLS/CAMP1/R", "QCTRLS/CAMP1/GAIN", "QCTRLS/CAMP1/DC", "QCTRLS/CAMP1/SINGLEENDED"};
  constexpr std::int64_t kNone = -1;
  // The cases build on each other and must keep their order. From 0x0241, the word 0 clears shunt,
  // gain and single-ended, whereas DC was 0 already and stays silent. In 0x0005 bits 0 and 2 are
  // set and bit 0 wins with 10 Ohm. 0x0100 takes the shunt away, and its bit 8 changes none of the
  // four. 0x0280 brings gain 10 and DC, and 0x0024 has bit 2 as its lowest, which is 1000 Ohm.
  const struct Case {
    std::uint16_t word;
    std::int64_t reports[4];
  } cases[] = {
      {0x0241, {kNone, kNone, kNone, kNone}}, {0x0000, {0, 1, kNone, 0}},      {0x0005, {10, kNone, kNone, kNone}},
      {0x0100, {0, kNone, kNone, kNone}},     {0x0280, {kNone, 10, 1, kNone}}, {0x0024, {1000, 1, 0, kNone}},
  };
  for (const Case& c : cases) {
    // The accessory's window of eight bytes holds the 16-bit word four times, low byte first, so
    // 0x0241 becomes 41 02 repeated.
    std::vector<std::uint8_t> window;
    for (int i = 0; i < 4; ++i) {
      window.push_back(std::uint8_t(c.word));
      window.push_back(std::uint8_t(c.word >> 8));
    }
    routeBlock(SimKT7Signals::kQCtrl + 8, window);
    for (int k = 0; k < 4; ++k) {
      const auto records = recordsOf(epOf(paths[k]));
      // Either one record or none: a setting that did not change must be silent, and one that did
      // must not be reported once for each of the four copies.
      ASSERT_EQ(records.size(), c.reports[k] == kNone ? 0u : 1u) << paths[k] << " word " << c.word;
      if (records.empty()) continue;
      EXPECT_EQ(records[0].type, 2) << paths[k];
      EXPECT_EQ(records[0].session, 0xFFFF) << paths[k];
      EXPECT_EQ(records[0].integer(), c.reports[k]) << paths[k] << " word " << c.word;
    }
  }
}

TEST_F(SignalGroupsTest, MalformedFeaturesBuildNothingPastTheirData) {
  SimKT7Instrument setup = withSignals();
  setup.signals.announce = false;
  setup.signals.inputs = 3;
  setup.records = SimKT7Instrument::standardRecords();
  std::vector<std::uint8_t> more = setup.signals.records();
  // A QCtrl payload of 20 bytes instead of 24.
  const auto shortQCtrl = SimKT7Instrument::record(14, "QCTRL   ", std::vector<std::uint8_t>(20, 0x81));
  // Cuts the QCTRL record, 16 bytes of header and 24 of payload, off the end so that the shorter
  // one can replace it. This relies on QCTRL being the last record that records() returns.
  more.resize(more.size() - (16 + 24));
  setup.records.insert(setup.records.end(), more.begin(), more.end());
  setup.records.insert(setup.records.end(), shortQCtrl.begin(), shortQCtrl.end());
  LogRecorder log;
  build(setup);
  // The record announces three inputs, but nodes are made for two and the log mentions the number
  // announced. The short QCTRL payload is refused altogether: its group node exists and has no
  // children.
  EXPECT_THAT(childNames(nodeAt(state().tree->root, "SIGINS")), ElementsAre("0", "1"));
  EXPECT_TRUE(logged(log, "announces 3 inputs"));
  EXPECT_TRUE(nodeAt(state().tree->root, "QCTRLS")->children.empty());
  EXPECT_TRUE(logged(log, "QCtrl feature payload of 20 bytes"));
}

}  // namespace
}  // namespace test
}  // namespace norvex
