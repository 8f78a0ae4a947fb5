// The aux-output group of a simulated instrument on the virtual-time bus:
// level, select register (signal and demodulator), scale and offset written
// through client messages up to the instrument's registers, and the scale
// reports that follow a demodulator's input.

#include "DeviceTestSupport.hpp"
#include "KT7DeviceFixture.hpp"
#include "KT7UnitGroups.hpp"
#include "LogRecorder.hpp"

#include <gmock/gmock.h>

namespace norvex {
namespace test {
namespace {

using ::testing::ElementsAre;

// Each test starts with two aux outputs, four demodulators and an empty report FIFO. The settings
// are written to output 0 through set, which returns the resulting records, and registerWord then
// shows what reached the instrument. The select, scale and offset words lie at offsets 4, 8 and 12
// of an output's block.
class AuxOutGroupTest : public KT7DeviceFixture {
protected:
  void SetUp() override {
    SimKT7Instrument setup;
    setup.spontaneousMs = 0;
    setup.demods = 4;
    setup.auxOuts = 2;
    setup.oscs = 2;
    setup.auxIns = 1;
    setup.dios = 1;
    open(setup);
    startAndBuild();
    // The highest signal OUTPUTSELECT admits depends on this count, so it is set by hand before
    // any test writes a selection.
    state().PLLCount = 2;
    takeRecords(dev().rdFifo_i);
  }
  std::uint32_t registerWord(std::uint32_t output, std::uint32_t offset) {
    return instrument->word(SimKT7Instrument::kAuxOutBlock + output * SimKT7Instrument::kAuxOutStride + offset);
  }
  // All records a set produced, as (node, value) pairs.
  std::vector<std::pair<std::string, double>> set(const std::string& node, double value, bool integer) {
    // One write can cause several records, such as a new OFFSET after OUTPUTSELECT. They are kept
    // in order of arrival, and records of other nodes are left out.
    std::vector<std::pair<std::string, double>> out;
    for (const ValueRecord& r : write("AUXOUTS/0/" + node, value, integer)) {
      for (const char* name : {"VALUE", "OUTPUTSELECT", "DEMODSELECT", "SCALE", "OFFSET"}) {
        if (r.EPId == epOf(std::string("AUXOUTS/0/") + name)) {
          // Integer records are turned into doubles so that both kinds fit one pair type.
          out.emplace_back(name, r.type == 2 ? double(r.integer()) : r.number());
        }
      }
    }
    return out;
  }
  using Reports = std::vector<std::pair<std::string, double>>;
};

TEST_F(AuxOutGroupTest, OffsetsAndLevels) {
  EXPECT_THAT(childNames(nodeAt(state().tree->root, "AUXOUTS/1")),
              ElementsAre("VALUE", "OUTPUTSELECT", "DEMODSELECT", "SCALE", "OFFSET"));
  // Positive volts are scaled by 32767/10 and negative ones by 32768/10. For 1 V this is 3276.7,
  // stored as 3277 and answered as 3277 * 10 / 32767 = 1.0000916. The limit is 256 times full
  // scale: 3000 becomes 2560 V, stored as 256 * 32767 = 8388352.
  const struct {
    double written;
    double answered;
    std::uint32_t word;
  } cases[] = {{10, 10, 32767},
               {-10, -10, 0xFFFF8000u},
               {1, 1.000091555528428, 3277},
               {3000, 2560, 8388352},
               {-3000, -2560, 0xFF800000u}};
  for (const auto& c : cases) {
    EXPECT_THAT(set("OFFSET", c.written, false), ElementsAre(std::make_pair(std::string("OFFSET"), c.answered)));
    EXPECT_EQ(registerWord(0, 12), c.word) << c.written;
  }
  const EPNodePtr value = DeviceStateEPNodesGet(state().endpoints, epOf("AUXOUTS/1/VALUE"));
  // The level is an unsigned 16-bit code from -10 to 10 V: 32768 * 20 / 65535 - 10 is about
  // 0.00015 V. Larger words such as 70000 read as full scale.
  const struct {
    std::uint32_t word;
    double volts;
  } levels[] = {{32768, 0.00015259021896696368}, {0, -10}, {65535, 10}, {70000, 10}};
  for (const auto& l : levels) {
    const std::uint8_t bytes[4] = {std::uint8_t(l.word), std::uint8_t(l.word >> 8), std::uint8_t(l.word >> 16),
                                   std::uint8_t(l.word >> 24)};
    ASSERT_EQ(value->ReceivedDataFunc(&dev(), value, bytes, 4), VQ_SUCCESS);
    const auto records = takeRecords(dev().rdFifo_i);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].number(), l.volts);
  }
}

TEST_F(AuxOutGroupTest, SelectRegisterHoldsSignalAndDemodulator) {
  set("OFFSET", 1, false);
  // Manual output starts from 0 V; selecting it again leaves the offset alone.
  EXPECT_THAT(set("OUTPUTSELECT", -1, true), ElementsAre(std::make_pair(std::string("OUTPUTSELECT"), -1.0),
                                                         std::make_pair(std::string("OFFSET"), 0.0)));
  // Manual output, selected with -1, is stored as the top bit alone and not as a negative number.
  EXPECT_EQ(registerWord(0, 4), 0x80000000u);
  EXPECT_EQ(registerWord(0, 12), 0u);
  set("OFFSET", 1, false);
  EXPECT_THAT(set("OUTPUTSELECT", -1, true), ElementsAre(std::make_pair(std::string("OUTPUTSELECT"), -1.0)));
  EXPECT_EQ(registerWord(0, 12), 3277u);

  // Both selections share one register, and a write to one must keep the other, so the rows build
  // on each other. Demodulator 3 is stored as 3 * 16 = 0x30: beside manual output this gives
  // 0x80000030, and with signal 1 it gives 0x31.
  const struct {
    const char* node;
    std::int64_t written;
    double answered;
    std::uint32_t word;
  } cases[] = {
      {"OUTPUTSELECT", 7, 5, 5},              // two PLLs: sources up to 5
      {"OUTPUTSELECT", -9, -1, 0x80000000u},  // no PIDs
      {"DEMODSELECT", 12, 3, 0x80000030u},    // four demodulators
      {"OUTPUTSELECT", 1, 1, 0x31},
      {"DEMODSELECT", -1, 0, 0x01},
  };
  for (const auto& c : cases) {
    const auto records = set(c.node, double(c.written), true);
    ASSERT_FALSE(records.empty()) << c.node << " " << c.written;
    // Only the first record is compared, because a new selection may also change the offset or
    // scale.
    EXPECT_EQ(records[0], std::make_pair(std::string(c.node), c.answered)) << c.written;
    EXPECT_EQ(registerWord(0, 4), c.word) << c.node << " " << c.written;
  }
}

TEST_F(AuxOutGroupTest, ScaleFollowsSignalAndInputRange) {
  // Demodulator 0 demodulates an aux-input channel: range 1.
  const struct {
    std::int64_t signal;
    double answered;
    std::uint32_t word;
  } cases[] = {{0, 1.0089111328125, 29},
               {2, 25 * 0.0078125 / 0.19285004047291465, 25},
               {3, 1.0, 4608},
               {4, 0.9999999998139995, 1344082031}};
  for (const auto& c : cases) {
    set("OUTPUTSELECT", double(c.signal), true);
    // The signal has to be selected first, since it decides how this value becomes a word.
    const auto records = set("SCALE", 1.0, false);
    ASSERT_FALSE(records.empty()) << c.signal;
    EXPECT_EQ(records[0].first, "SCALE");
    EXPECT_DOUBLE_EQ(records[0].second, c.answered) << c.signal;
    EXPECT_EQ(registerWord(0, 8), c.word) << c.signal;
  }
  // Back on X, an input without a range reads 0 and is reported once.
  set("OUTPUTSELECT", 0, true);
  set("SCALE", 1.0, false);
  takeRecords(dev().rdFifo_i);
  // Takes the scales in effect before the input changes. The update compares against this list, so
  // taking it later would hide the change.
  const auto before = AuxInComputeScaling(&dev());
  ASSERT_EQ(before->size(), 2u);
  EXPECT_DOUBLE_EQ((*before)[0], 1.0089111328125);
  state().demodInputSelect[0] = 9;
  ASSERT_EQ(AuxInUpdateScaling(&dev(), before), VQ_SUCCESS);
  const auto reports = takeRecords(dev().rdFifo_i);
  // Output 1 has an entry in the list too, but gives no report here.
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].EPId, epOf("AUXOUTS/0/SCALE"));
  EXPECT_EQ(reports[0].number(), 0.0);
  // Not a number keeps the word.
  EXPECT_EQ(set("SCALE", std::nan(""), false).size(), 1u);
  // The word is still 29 although the scale last read 0: losing the range changed the reading, not
  // the register.
  EXPECT_EQ(registerWord(0, 8), 29u);
}

// The scale list holds 32 outputs: a record of 40 builds 32 whole outputs,
// the 33rd up to its SCALE, and stops there with a length error.
using AuxOutLimitTest = KT7DeviceFixture;

TEST_F(AuxOutLimitTest, ThirtyTwoOutputsAndTheScaleOfTheThirtyThird) {
  openPrepared();
  state().featureListState = 5;
  using I = SimKT7Instrument;
  const auto list = I::record(8, "AUXOUTS ", I::descriptor(I::kAuxOutBlock, I::kAuxOutStride, 40));
  // The recorder has to exist before the list is processed, or the error line would be missed.
  LogRecorder log;
  KT7FeatureListProcessData(&dev(), nullptr, 0x07800000, 0, list.data(), std::uint32_t(list.size()));
  EXPECT_TRUE(logged(log, "Error in VQ_STATUS KT7ProcessFeature("));
  const auto auxOuts = nodeAt(state().tree->root, "AUXOUTS");
  ASSERT_TRUE(auxOuts);
  // The 33rd output stays in the tree although building it failed; nothing is rolled back.
  ASSERT_EQ(auxOuts->children.size(), 33u);
  EXPECT_THAT(childNames(nodeAt(auxOuts, "31")),
              ElementsAre("VALUE", "OUTPUTSELECT", "DEMODSELECT", "SCALE", "OFFSET"));
  EXPECT_THAT(childNames(nodeAt(auxOuts, "32")), ElementsAre("VALUE", "OUTPUTSELECT", "DEMODSELECT", "SCALE"));
  // The id that did not fit is not stored, so the last entry still belongs to output 31.
  EXPECT_EQ(state().auxOutScaleEPIds.size(), 32u);
  EXPECT_EQ(state().auxOutScaleEPIds.back(), epOf("AUXOUTS/31/SCALE"));
}

}  // namespace
}  // namespace test
}  // namespace norvex
