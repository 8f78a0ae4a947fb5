// The PLL group of a simulated instrument on the virtual-time bus: values
// written through client messages reach the instrument's registers as the
// words the PLL takes, the gain carries the integral and derivative words
// with it, the harmonic and filter order of PLLs 0 and 1 live in the
// registers of demodulators 6 and 7, and the finishers of the PLL and
// aux-output groups reach every instance.

#include "KT7Conversions.hpp"
#include "KT7DeviceFixture.hpp"
#include "KT7UnitGroups.hpp"
#include "LogRecorder.hpp"

#include <gmock/gmock.h>

#include <cstdio>

#include <cmath>
#include <limits>

namespace norvex {
namespace test {
namespace {

using ::testing::ElementsAre;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
// An infinite gain is treated like one that is not a number: the write is answered with the value
// in effect and the old word stays. Finite values that are too large are limited instead.
const double kInf = std::numeric_limits<double>::infinity();

// The tests fill this with braces, so the order of the fields matters: Layout{6, 3, 3} is six
// demodulators, three PLLs and PLL layout 3.
struct Layout {
  std::uint32_t demods;
  std::uint32_t plls;
  std::uint16_t version;
};

// The helpers look at a PLL from both ends. pllRegister() and demodRegister() read the simulated
// registers, while recordsOf() picks one node's records out of what a write or a receive handler
// queued. Demodulator registers are needed because HARMONIC and ORDER of PLLs 0 and 1 are kept
// there.
class PllGroupTest : public KT7DeviceFixture {
protected:
  // Two aux inputs' channels and a DIO's two lines: four inputs.
  static SimKT7Instrument instrumentWith(Layout layout, std::uint32_t auxOuts) {
    // The four inputs are what limits ADCSELECT to 3 in the tests. Aux outputs are a parameter
    // because most tests leave them at 0, while those about the finishers need two.
    SimKT7Instrument setup;
    setup.spontaneousMs = 0;
    setup.demods = layout.demods;
    setup.auxIns = 1;
    setup.dios = 1;
    setup.auxOuts = auxOuts;
    setup.plls = layout.plls;
    setup.pllVersion = layout.version;
    return setup;
  }
  // Builds the tree, runs one pass and then empties the record queue, so that later checks don't
  // meet records from the build. Tests that have to preset registers call open() and
  // startAndBuild() themselves.
  void start(Layout layout = {4, 2, 2}, std::uint32_t auxOuts = 0) {
    open(instrumentWith(layout, auxOuts));
    startAndBuild();
    pass();
    takeRecords(dev().rdFifo_i);
  }
  // Gives paths such as "PLLS/0/PGAIN". With an empty leaf it yields the prefix "PLLS/0/", which
  // the documentation test uses.
  static std::string at(std::uint32_t pll, const std::string& leaf) {
    return "PLLS/" + std::to_string(pll) + "/" + leaf;
  }
  std::uint64_t pllRegister(std::uint32_t pll, std::uint32_t offset, std::uint32_t bytes) {
    const std::uint32_t address = SimKT7Instrument::kPllBlock + pll * SimKT7Instrument::kPllStride + offset;
    const std::uint64_t low = instrument->word(address);
    // An 8-byte register is two words with the low one first: for FREQRANGE the words at 0x0C and
    // 0x10. The upper word is widened to 64 bits before the shift, since shifting a 32-bit value
    // by 32 is undefined.
    return bytes == 8 ? low | std::uint64_t(instrument->word(address + 4)) << 32 : low;
  }
  // The block is indexed by demodulator number whether or not the instrument announces that many,
  // so 6 and 7 can be read with just four demodulators set up.
  std::uint32_t demodRegister(std::uint32_t demod, std::uint32_t offset) {
    return instrument->word(SimKT7Instrument::kDemodSettings + demod * SimKT7Instrument::kDemodSettingsStride + offset);
  }
  double valueOf(const ValueRecord& r) { return r.type == 2 ? double(r.integer()) : r.number(); }
  // The records of a write that belong to `path`.
  std::vector<ValueRecord> recordsOf(const std::vector<ValueRecord>& records, const std::string& path) {
    // Keeps the order of the records and drops those of other nodes. A write may bring several, as
    // a new PGAIN does with the two time constants, and the tests check how many belong to one
    // path.
    std::vector<ValueRecord> out;
    for (const ValueRecord& r : records) {
      if (r.EPId == epOf(path)) out.push_back(r);
    }
    return out;
  }
  EPNodePtr endpoint(const std::string& path) { return DeviceStateEPNodesGet(state().endpoints, epOf(path)); }
};

// Runs through the writable leaves with values inside, at and beyond their limits. For each, the
// record answered must hold the value that the register's word stands for, which is often not the
// value written.
TEST_F(PllGroupTest, WrittenValuesReachTheRegistersAndAnswerTheValueInEffect) {
  start();
  EXPECT_THAT(childNames(nodeAt(state().tree->root, "PLLS")), ElementsAre("0", "1"));
  EXPECT_THAT(childNames(nodeAt(state().tree->root, "PLLS/1")),
              ElementsAre("ADCSELECT", "AUTOCENTER", "FREQCENTER", "FREQRANGE", "ENABLE", "ERROR", "AUTOTIMECONSTANT",
                          "TIMECONSTANT", "AUTOPID", "PGAIN", "ITIMECONSTANT", "DTIMECONSTANT", "FREQDELTA",
                          "ADCTHRESHOLD", "AUXAVG", "SETPOINT", "HARMONIC", "ORDER"));
  // 0x1CC is 460, and a gain word in the fine range counts 4/1841, so a gain of 1 becomes
  // 1840/1841. The integral and derivative rows below are computed with this gain and not with 1.
  const double gainOf1 = 0.9994568169473113;  // the gain word 0x1CC
  // Rows depend on the ones before: a NaN row expects the previous word again, and the time
  // constants need PGAIN 1 in effect. SETPOINT counts 180/65535 degrees, so 90 falls between two
  // words and gives 32767, or 89.9986. AUXAVG takes a power of two and stores its exponent: 100
  // becomes 64, word 6. A coarse gain has bit 18 set and steps of 1024/1841: 1000 gives 0x706 or
  // 1798 steps, which is 1000.0826. ORDER stores the order less one.
  const struct {
    const char* leaf;
    double written;
    bool integer;
    double answered;
    std::uint32_t offset;  // in the PLL block; HARMONIC and ORDER: in demodulator 6's
    std::uint32_t bytes;
    std::uint64_t word;
  } cases[] = {
      {"SETPOINT", 200, false, 180.0, 0x48, 4, 65535},
      {"SETPOINT", -200, false, -180.0, 0x48, 4, 0xFFFF0001u},
      {"SETPOINT", 90, false, 89.99862668802929, 0x48, 4, 32767},
      {"SETPOINT", kNaN, false, 89.99862668802929, 0x48, 4, 32767},  // not a number keeps the word
      {"FREQRANGE", -5, false, 0.0, 0x0C, 8, 0},
      {"FREQRANGE", 2e8, false, 99999999.99999964, 0x0C, 8, 0x3CF3CF3CF3CFull},
      {"FREQRANGE", 1000, false, 999.9999985410568, 0x0C, 8, 0x27F21CD3ull},    // truncated, not rounded
      {"FREQCENTER", 1000, false, 1000.0000000331966, 0x04, 8, 0x4FE439A8ull},  // the nearer word
      {"FREQCENTER", 2e8, false, 99999999.99999964, 0x04, 8, 0x79E79E79E79Eull},
      {"FREQCENTER", kNaN, false, 99999999.99999964, 0x04, 8, 0x79E79E79E79Eull},
      {"ADCSELECT", 7, true, 3, 0x00, 4, 3},
      {"ADCSELECT", -1, true, 0, 0x00, 4, 0},
      {"ADCTHRESHOLD", 5000, true, 4095, 0x40, 4, 4095},
      {"ADCTHRESHOLD", -5000, true, -4096, 0x40, 4, 0x1000},
      {"AUXAVG", 100, true, 64, 0x44, 4, 6},
      {"AUXAVG", -3, true, 1, 0x44, 4, 0},
      {"AUXAVG", 1000, true, 128, 0x44, 4, 7},
      {"TIMECONSTANT", 1, false, 0.9998083370497182, 0x28, 4, 0x247},
      {"TIMECONSTANT", 0.1, false, 0.07115309999965486, 0x28, 4, 0x20002},
      {"TIMECONSTANT", 1e-9, false, 7.831859283193598e-07, 0x28, 4, 0x3FFFF},
      {"TIMECONSTANT", 600, false, 582.8884184714285, 0x28, 4, 1},
      {"TIMECONSTANT", kNaN, false, 582.8884184714285, 0x28, 4, 1},
      {"ENABLE", 5, true, 1, 0x14, 4, 1},
      {"AUTOPID", 1, true, 1, 0x20, 4, 0},                         // active low
      {"PGAIN", 1e6, false, 72904.23900054318, 0x2C, 4, 0x5FFFF},  // the largest coarse word
      {"PGAIN", -1e6, false, -72904.79521998913, 0x2C, 4, 0x60000},
      {"PGAIN", kNaN, false, -72904.79521998913, 0x2C, 4, 0x60000},
      {"PGAIN", kInf, false, -72904.79521998913, 0x2C, 4, 0x60000},
      {"PGAIN", 1000, false, 1000.0825638240087, 0x2C, 4, 0x40706},
      {"PGAIN", 1, false, gainOf1, 0x2C, 4, 0x1CC},
      {"ITIMECONSTANT", 1, false, 1.000006136724565, 0x30, 4, 0x48300},
      {"ITIMECONSTANT", 0.001, false, 0.0009994568169473114, 0x30, 4, 0x200},
      {"ITIMECONSTANT", 1e-6, false, 9.999567953449838e-07, 0x30, 4, 0x81F3C},
      {"ITIMECONSTANT", kNaN, false, 9.999567953449838e-07, 0x30, 4, 0x81F3C},
      {"ITIMECONSTANT", 0, false, 0.001 * gainOf1 * 512 / (131071 * 64.0), 0x30, 4, 0x9FFFF},
      {"DTIMECONSTANT", 1e-7, false, 9.976007033248082e-08, 0x34, 4, 0x153},
      {"DTIMECONSTANT", 0.0001, false, 3.8571245364450126e-05, 0x34, 4, 0x1FFFF},
      {"DTIMECONSTANT", kNaN, false, 3.8571245364450126e-05, 0x34, 4, 0x1FFFF},
      {"HARMONIC", 5, true, 2, 0x14, 4, 256},  // demodulators 6 and 7 take the first or second harmonic
      {"HARMONIC", -1, true, 1, 0x14, 4, 128},
      {"ORDER", 9, true, 8, 0x04, 4, 7},
  };
  for (const auto& c : cases) {
    const std::string leaf = c.leaf;
    // Filtering by path leaves exactly one answer to expect, even where the write also moves other
    // nodes.
    const std::vector<ValueRecord> answers = recordsOf(write(at(0, leaf), c.written, c.integer), at(0, leaf));
    ASSERT_EQ(answers.size(), 1u) << leaf << " " << c.written;
    EXPECT_EQ(valueOf(answers[0]), c.answered) << leaf << " " << c.written;
    const bool demodRegisterLeaf = leaf == "HARMONIC" || leaf == "ORDER";
    // PLL 0's harmonic and filter order are looked up at demodulator 6; the offsets in those rows
    // count from that demodulator's settings.
    const std::uint64_t word = demodRegisterLeaf ? demodRegister(6, c.offset) : pllRegister(0, c.offset, c.bytes);
    EXPECT_EQ(word, c.word) << leaf << " " << c.written;
  }
  // The value in effect again: flags 1, and the word goes out all the same.
  instrument->setWord(SimKT7Instrument::kPllBlock + 0x48, 0);
  const std::vector<ValueRecord> again = recordsOf(write(at(0, "SETPOINT"), 90, false), at(0, "SETPOINT"));
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].flags, 1);
  EXPECT_EQ(pllRegister(0, 0x48, 4), 32767u);
  // Shows that PLL 0's harmonic writes stayed within demodulator 6. PLL 1's second harmonic must
  // then give 256 in demodulator 7, at 128 per harmonic.
  EXPECT_EQ(demodRegister(7, 0x14), 0u) << "PLL 1's harmonic is demodulator 7's";
  write(at(1, "HARMONIC"), 2, true);
  EXPECT_EQ(demodRegister(7, 0x14), 256u);
}

TEST_F(PllGroupTest, TheGainCarriesTheIntegralAndDerivativeWords) {
  start();
  // The gain has to come first, because the words of both time constants are computed from the
  // gain in effect.
  write(at(0, "PGAIN"), 1, false);
  write(at(0, "ITIMECONSTANT"), 1, false);
  write(at(0, "DTIMECONSTANT"), 1e-7, false);
  ASSERT_EQ(pllRegister(0, 0x30, 4), 0x48300u);
  // A new gain: the integral and derivative keep their values, their words follow.
  const std::vector<ValueRecord> records = write(at(0, "PGAIN"), 2, false);
  // A gain of 2 becomes word 921 (0x399), or 3684/1841, about 2.0011. The integral word is
  // recomputed for it, and its rounding moves the value in effect from 1.0000061 to 1.0000047.
  EXPECT_EQ(pllRegister(0, 0x2C, 4), 0x399u);
  const std::vector<ValueRecord> integral = recordsOf(records, at(0, "ITIMECONSTANT"));
  ASSERT_EQ(integral.size(), 1u);
  EXPECT_EQ(integral[0].number(), 1.0000047121544418);
  EXPECT_EQ(integral[0].flags, 0) << "subscribers hear of the moved word";
  const std::vector<ValueRecord> derivative = recordsOf(records, at(0, "DTIMECONSTANT"));
  ASSERT_EQ(derivative.size(), 1u);
  EXPECT_NEAR(derivative[0].number(), 1e-7, 1e-9);
  const double g2 = 921 * 4 / 1841.0;
  // The expected words are computed from the values in effect before the change, as answered
  // earlier, and not from the 1 and 1e-7 first written. Starting from the written values could
  // give neighbouring words.
  EXPECT_EQ(pllRegister(0, 0x30, 4), *kt7::ToITC(1.000006136724565, g2));
  EXPECT_EQ(pllRegister(0, 0x34, 4), *kt7::pllDerivativeWord(9.976007033248082e-08, g2));
  EXPECT_TRUE(recordsOf(records, at(1, "ITIMECONSTANT")).empty()) << "the other PLL keeps its words";

  // A gain word from the instrument: reported, and the two words follow it.
  const EPNodePtr gain = endpoint(at(0, "PGAIN"));
  // Little-endian 0x1CC, the word for a gain of 1, now coming from the instrument's side.
  const std::uint8_t word[4] = {0xCC, 0x01, 0, 0};
  ASSERT_EQ(gain->ReceivedDataFunc(&dev(), gain, word, 4), VQ_SUCCESS);
  const std::vector<ValueRecord> pushed = takeRecords(dev().rdFifo_i);
  ASSERT_EQ(recordsOf(pushed, at(0, "PGAIN")).size(), 1u);
  EXPECT_EQ(recordsOf(pushed, at(0, "PGAIN"))[0].number(), 0.9994568169473113);
  ASSERT_EQ(recordsOf(pushed, at(0, "ITIMECONSTANT")).size(), 1u);
  EXPECT_NEAR(recordsOf(pushed, at(0, "ITIMECONSTANT"))[0].number(), 1.0, 1e-5);
  // The pass gives pending writes the chance to go out before the registers are read. The gain
  // register must still hold 0x399, since this gain came from the instrument, while the integral's
  // register must hold the word computed for the new gain.
  pass();
  EXPECT_EQ(pllRegister(0, 0x2C, 4), 0x399u) << "a gain from the instrument is not written back";
  EXPECT_EQ(pllRegister(0, 0x30, 4), *kt7::ToITC(1.0000047121544418, 0.9994568169473113));
  // The same word again: nothing.
  takeRecords(dev().rdFifo_i);
  ASSERT_EQ(gain->ReceivedDataFunc(&dev(), gain, word, 4), VQ_SUCCESS);
  EXPECT_TRUE(takeRecords(dev().rdFifo_i).empty());

  // The error streams every word, changed or not, with its high bits cleared.
  const EPNodePtr error = endpoint(at(0, "ERROR"));
  const std::uint8_t errorWord[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  // Sent twice because settings and the streamed error differ here: a repeated gain word gives no
  // record, a repeated error word must give one each time. The upper bits are dropped to leave
  // 0x3FFFF, which as a signed 18-bit number is -1, and one step is 180/65536 degrees.
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(error->ReceivedDataFunc(&dev(), error, errorWord, 4), VQ_SUCCESS);
    const std::vector<ValueRecord> errors = takeRecords(dev().rdFifo_i);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].number(), -0.00274658203125);
  }
  EXPECT_EQ(detail::settingWord(*error), 0x3FFFFu);
}

// Each node of a PLL as a client lists it: its sort position, its node type
// and every property, with its kind.
TEST_F(PllGroupTest, EveryNodeDocumentsItself) {
  start({4, 2, 2});
  // The columns are those of DocumentedNode: leaf, sort position, type code and properties. Ranges
  // and list lengths belong to the kind of node and not to the instrument at hand: ADCSELECT is
  // documented from 0 to 5, although the four inputs set up here limit a write to 3.
  const DocumentedNode nodes[] = {
      {"ADCSELECT", 1, 90,
       "from=i:0|read=s:integer|setting=b:1|short=s:Selects an input for the PLL.|to=i:5|unit=s:Index|values=e:6|write=s:integer"},
      {"AUTOCENTER", 2, 91,
       "default=i:0|read=s:integer|setting=b:1|short=s:Switches autocenter.|unit=s:Boolean|values=e:2|write=s:integer"},
      {"FREQCENTER", 3, 92,
       "from=d:0|precision=i:5|read=s:double|setting=b:1|short=s:Selects a center frequency.|to=d:100000000|unit=s:Hz|write=s:double"},
      {"FREQRANGE", 4, 93,
       "from=d:0|precision=i:5|read=s:double|setting=b:1|short=s:Selects a frequency range for the PLL.|to=d:100000000|unit=s:Hz|write=s:double"},
      {"ENABLE", 5, 94,
       "default=i:0|read=s:integer|setting=b:1|short=s:Enables the PLL.|unit=s:Boolean|values=e:2|write=s:integer"},
      {"ERROR", 6, 95,
       "from=d:-180|precision=i:3|read=s:double|short=s:Error of the PLL.|stream=s:double|to=d:180|unit=s:deg"},
      {"AUTOTIMECONSTANT", 7, 96,
       "default=i:0|read=s:integer|setting=b:1|short=s:Switches external time constant control.|unit=s:Boolean|values=e:2|write=s:integer"},
      {"TIMECONSTANT", 8, 97,
       "default=d:0|precision=i:6|read=s:double|setting=b:1|short=s:The external time constant.|unit=s:s|write=s:double"},
      {"AUTOPID", 9, 98,
       "default=i:0|read=s:integer|setting=b:1|short=s:Switches external PID.|unit=s:Boolean|values=e:2|write=s:integer"},
      {"PGAIN", 10, 99,
       "default=d:0|from=d:-72904.800000000003|precision=i:2|read=s:double|setting=b:1|short=s:Proportional gain of the PID controller.|to=d:72904.240000000005|unit=s:Hz/deg|write=s:double"},
      {"ITIMECONSTANT", 11, 100,
       "default=d:145.48991000000001|precision=i:2|read=s:double|setting=b:1|short=s:Integral time constant of the PID controller.|unit=s:Hz^2/deg|write=s:double"},
      {"DTIMECONSTANT", 12, 101,
       "default=d:0|precision=i:5|read=s:double|setting=b:1|short=s:Derivative Timeconstant of the PID.|unit=s:1/deg|write=s:double"},
      {"FREQDELTA", 13, 102,
       "precision=i:5|read=s:double|short=s:Frequency deviation from center frequency.|unit=s:Hz"},
      {"ADCTHRESHOLD", 14, 103,
       "default=i:100|detailed=s:Full scale corresponds to -4096 and 4095.|from=i:-4096|read=s:integer|setting=b:1|short=s:Threshold for edge detection.|to=i:4095|write=s:integer"},
      {"AUXAVG", 15, 104,
       "default=i:8|from=i:0|read=s:integer|setting=b:1|short=s:Delta frequency averaging control.|to=i:128|write=s:integer"},
      {"SETPOINT", 16, 105,
       "default=i:0|from=i:-180|precision=i:2|read=s:double|setting=b:1|short=s:The setpoint in degrees of the PLL.|to=i:180|unit=s:deg|write=s:double"},
      {"HARMONIC", 17, 106,
       "default=i:1|detailed=s:Selecting 1 chooses the fundamental frequency.|from=i:1|read=s:integer|setting=b:1|short=s:The harmonic of the base frequency to be used.|to=i:1023|unit=s:Harmonic|write=s:integer"},
      {"ORDER", 18, 107,
       "default=i:4|from=i:1|read=s:integer|setting=b:1|short=s:Selects the order of the lowpass filter.|to=i:8|unit=s:Order|values=e:8|write=s:integer"},
  };
  EXPECT_EQ(documentationMisses(state().tree->root, at(0, ""), nodes), std::vector<std::string>{});
  const auto group = nodeAt(state().tree->root, "PLLS");
  // PLLS has type code 88, its instances 89, and the leaves go on from 90 to 107 in sort order.
  // The 88 turns up again in the finisher test, as the group on which the aux outputs wait.
  EXPECT_EQ(group->sortKey, 10);
  EXPECT_EQ(group->typeCode, 88);
  EXPECT_EQ(propertiesOf(*group), "short=s:PLL nodes.");
  const auto instance = nodeAt(state().tree->root, "PLLS/0");
  EXPECT_EQ(instance->typeCode, 89);
  EXPECT_EQ(propertiesOf(*instance), "short=s:Nodes of a PLL.");
  EXPECT_EQ(nodeAt(state().tree->root, "PLLS/1")->name, "1");
  // One value list for every node of a kind: the same view on both PLLs.
  for (const char* leaf : {"ADCSELECT", "ENABLE", "ORDER"}) {
    // std::get throws if "values" holds something other than an integer list, so a wrong kind
    // fails the test here and not in the comparison.
    const auto& first = std::get<TreeNode::PropertyEnum<long long>>(
        nodeAt(state().tree->root, at(0, leaf))->properties.at("values"));
    const auto& second = std::get<TreeNode::PropertyEnum<long long>>(
        nodeAt(state().tree->root, at(1, leaf))->properties.at("values"));
    EXPECT_EQ(first.entries, second.entries) << leaf;
    EXPECT_EQ(first.count, second.count) << leaf;
  }
}

// The integral's conversions log each step: the gain, the word or the
// quotient before and after its shift, and the value read back.
TEST_F(PllGroupTest, TheIntegralConversionsLogTheirSteps) {
  start();
  // The gain is written before a recorder exists, so the lines it logs itself stay out of the
  // lists compared below.
  write(at(0, "PGAIN"), 1, false);  // word 0x1CC
  const auto debugLines = [](const LogRecorder& log) {
    std::vector<std::string> lines;
    for (const auto& line : log.lines()) {
      if (line.level == logging::debug) lines.push_back(line.text);
    }
    return lines;
  };
  // These lines come from turning the word back into a value. A write ends with them because it
  // answers the value in effect, and a read gives them after naming the register word, so both
  // blocks append the same list.
  const std::vector<std::string> readBack = {"PGain  = 0.999456816947", "ITC    = 0x48300",
                                             "RetVal 1 = 33536.000000000000", "shift_down = 1",
                                             "RetVal 2 = 1.000006136725"};
  {
    LogRecorder log;
    write(at(0, "ITIMECONSTANT"), 1, false);
    // The quotient is 0.001 * 0.999456816947 * 512 / 1 = 0.511721890277. Too small to keep its
    // digits as a whole number, it is scaled by 65536 and rounded to 33536, or 0x8300, inside the
    // limits of -131072 and 131071. The shift_down flag adds 0x40000, which gives the 0x48300 read
    // back.
    std::vector<std::string> expected = {"PGain  = 0.999456816947",
                                         "tmp(pre) = 0.511721890277",
                                         "tmp(post) = 33536.000000000000",
                                         "tmpMin = -131072.000000000000",
                                         "tmpMax = 131071.000000000000",
                                         "shift_down = 1",
                                         "shift_up = 0"};
    expected.insert(expected.end(), readBack.begin(), readBack.end());
    EXPECT_EQ(debugLines(log), expected);
  }
  {
    LogRecorder log;
    exchange(deviceMessage(epOf(at(0, "ITIMECONSTANT")), 64));
    std::vector<std::string> expected = {"PLLITCReadData = 0x00048300"};
    expected.insert(expected.end(), readBack.begin(), readBack.end());
    EXPECT_EQ(debugLines(log), expected);
  }
  {
    // A word shifted up: 1e-06 at the same gain.
    LogRecorder log;
    // Now the quotient is about 511722, above the largest 131071. Divided by 64 it becomes 7996,
    // or 0x1F3C, and the shift_up flag adds 0x80000. Just the two lines that tell this case apart
    // are looked for.
    write(at(0, "ITIMECONSTANT"), 1e-6, false);
    const auto lines = debugLines(log);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "shift_up = 1"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "ITC    = 0x81f3c"), lines.end());
  }
}

// The creator tells where it found demodulator 6 and which row it made for
// demodulators 6 and 7; with more than six demodulators it makes none.
TEST_F(PllGroupTest, TheCreatorLogsTheRowOfDemodulatorsSixAndSeven) {
  for (const std::uint32_t demods : {4u, 8u}) {
    // Each round needs an instrument of its own within one test. The thread and the list from the
    // previous round are released first, and only then are the simulated library and instrument
    // replaced.
    thread.reset();
    list.reset();
    sim = std::make_shared<SimLibUSB>();
    instrument = std::make_shared<SimKT7USBDevice>();
    // The recorder has to exist before start(), because the lines in question are logged while the
    // tree is built.
    LogRecorder log;
    start({demods, 2, 2});
    const std::uint32_t base = SimKT7Instrument::kDemodSettings;
    const std::uint32_t stride = SimKT7Instrument::kDemodSettingsStride;
    char expected[128];
    std::snprintf(expected, sizeof expected,
                  "GOT DEMODS Feature! demod6 baseaddress = 0x%08x (0x%08x, cnt=%u, modulo=%u)", base + 6 * stride,
                  base, demods, stride);
    // The address of demodulator 6 is logged in both rounds, even with eight demodulators. What
    // depends on their number is the row, tested next.
    EXPECT_EQ(log.count(logging::debug, expected), 1u) << demods;
    const auto created = log.startingWith(logging::debug, "created DEMODS6/7 Feature! index = ");
    if (demods > 6) {
      EXPECT_TRUE(created.empty());
      EXPECT_EQ(state().Demods67FeatureIndex, -1);
    } else {
      EXPECT_EQ(created, std::vector<std::string>{"created DEMODS6/7 Feature! index = " +
                                                  std::to_string(state().Demods67FeatureIndex)});
      // The pointer starts out null so that a lookup that sets no row is caught by the assertion
      // before the fields are read.
      Feature* row = nullptr;
      FeatureMapGetRow(state().featureMap, state().Demods67FeatureIndex, &row);
      ASSERT_NE(row, nullptr);
      // The row starts at demodulator 6's settings and repeats twice, which puts demodulator 7 in
      // the second repetition and matches PLLs 0 and 1.
      EXPECT_EQ(row->address, base + 6 * stride);
      EXPECT_EQ(row->repetitions, 2u);
      EXPECT_EQ(std::string(row->name), "DEMODS67");
    }
  }
}

// Inherits the helpers of PllGroupTest and takes one Layout per run, so that the same checks can
// be made on instruments that differ in demodulators, PLLs and layout.
class PllLayoutTest : public PllGroupTest, public ::testing::WithParamInterface<Layout> {};

// Which leaves each PLL gets: all with layouts 2 and 3, five with the
// others; the harmonic and filter order only for PLLs 0 and 1 of an
// instrument that serves at most six demodulators, and not at all without
// demodulators.
TEST_P(PllLayoutTest, LeavesFollowTheLayoutAndTheDemodulators) {
  const Layout layout = GetParam();
  start(layout);
  ASSERT_EQ(nodeAt(state().tree->root, "PLLS")->children.size(), layout.plls);
  const bool full = layout.version == 2 || layout.version == 3;
  const bool demods67 = layout.demods > 0 && layout.demods <= 6;
  for (std::uint32_t n = 0; n < layout.plls; ++n) {
    const std::vector<std::string> leaves = childNames(nodeAt(state().tree->root, "PLLS/" + std::to_string(n)));
    const bool harmonic = std::find(leaves.begin(), leaves.end(), "HARMONIC") != leaves.end();
    const bool order = std::find(leaves.begin(), leaves.end(), "ORDER") != leaves.end();
    EXPECT_EQ(harmonic, demods67 && n < 2) << n;
    EXPECT_EQ(order, demods67 && n < 2) << n;
    // A full PLL has 16 leaves, or 18 with HARMONIC and ORDER. PLL 2 of the layout {6, 3, 3} stays
    // at 16, and with the short layout {2, 2, 1} each PLL has 5 + 2 = 7.
    EXPECT_EQ(leaves.size(), (full ? 16u : 5u) + (harmonic ? 2u : 0u)) << n;
  }
  EXPECT_EQ(state().Demods67FeatureIndex >= 0, demods67);
  // Every PLL answers; a centre frequency is taken by layouts 2 and 3 only.
  const std::vector<ValueRecord> answer = recordsOf(write(at(0, "FREQCENTER"), 1000, false), at(0, "FREQCENTER"));
  ASSERT_EQ(answer.size(), 1u);
  // With the short layout the client still gets its answer, but with the unchanged value 0, flags
  // 1 and a register left at 0.
  EXPECT_EQ(answer[0].number(), full ? 1000.0000000331966 : 0.0);
  EXPECT_EQ(answer[0].flags, full ? 0 : 1);
  EXPECT_EQ(pllRegister(0, 0x04, 8), full ? 0x4FE439A8ull : 0u);
}

// The four layouts cover both sides of each condition: no demodulators, six as the upper bound
// that still counts, eight beyond it, and a version outside 2 and 3.
INSTANTIATE_TEST_SUITE_P(Layouts, PllLayoutTest,
                         ::testing::Values(Layout{0, 2, 2},    // PLLs without demodulators
                                           Layout{6, 3, 3},    // PLL 2 has no demodulator registers
                                           Layout{8, 2, 2},    // demodulators 6 and 7 are demodulators
                                           Layout{2, 2, 1}));  // the short layout

TEST_F(PllGroupTest, PllsPastTheSourceFieldAreLeftOut) {
  LogRecorder log;
  start({2, 14, 2});
  // An aux output's source field has four bits, and the PLLs start at source 4. Sources 4 to 15
  // leave room for twelve PLLs, so the last two of the fourteen are dropped with a log line.
  EXPECT_EQ(nodeAt(state().tree->root, "PLLS")->children.size(), 12u);
  EXPECT_EQ(state().PLLCount, 12u);
  EXPECT_TRUE(logged(log, "The device announces 14 PLLs; only the first 12 are served."));
  // The last PLL that is served must work like the others: PLL 11 still answers its write with one
  // record.
  EXPECT_EQ(recordsOf(write(at(11, "SETPOINT"), 90, false), at(11, "SETPOINT")).size(), 1u);
}

TEST_F(PllGroupTest, APllRecordWithShortBlocksIsRefused) {
  SimKT7Instrument setup;
  setup.spontaneousMs = 0;
  setup.records = SimKT7Instrument::standardRecords();
  // The record is put together by hand to give blocks of 0x44, or 68, bytes. The last register
  // used, SETPOINT at 0x48, ends at 76, so it would lie outside such a block or inside the next
  // PLL's.
  const auto pll = SimKT7Instrument::record(16, "PLLS    ",
                                            SimKT7Instrument::descriptor(SimKT7Instrument::kPllBlock, 0x44, 2), 2);
  setup.records.insert(setup.records.end(), pll.begin(), pll.end());
  LogRecorder log;
  open(setup);
  startAndBuild();
  // The PLLS node itself stays in the tree, without instances, and the count remains 0 so that
  // code limiting by PLLCount sees none.
  EXPECT_TRUE(nodeAt(state().tree->root, "PLLS")->children.empty());
  EXPECT_TRUE(logged(log, "The PLL record's blocks of 68 bytes are shorter than a PLL's 76 bytes."));
  EXPECT_EQ(state().PLLCount, 0u);
}

// What the instrument holds when it is taken up stays: the finishers of
// the build write nothing that would overwrite it, so the server and the
// instrument agree once the first reads are in.
TEST_F(PllGroupTest, TheBuildKeepsTheInstrumentsSettings) {
  // The instrument is opened but not yet started, so the registers set next are already in place
  // when the build begins. start() would have built the tree first.
  open(instrumentWith({4, 2, 2}, 2));
  const std::uint32_t pll1 = SimKT7Instrument::kPllBlock + SimKT7Instrument::kPllStride;
  const std::uint32_t aux1 = SimKT7Instrument::kAuxOutBlock + SimKT7Instrument::kAuxOutStride;
  instrument->setWord(pll1, 2);          // input 2
  // The demodulator sits in the upper four bits and the source in the lower four, where 4 is the
  // first PLL.
  instrument->setWord(aux1 + 4, 0x24);   // demodulator 2, PLL 0
  instrument->setWord(aux1 + 8, 12345);  // scale
  const std::uint32_t demod1 = SimKT7Instrument::kDemodSettings + SimKT7Instrument::kDemodSettingsStride;
  instrument->setWord(demod1, 3);  // input 3
  startAndBuild();
  // Several passes give the first reads time to arrive, and also give any write queued by the
  // build time to reach the instrument, where the checks below would notice it.
  for (int i = 0; i < 5; ++i) pass();
  EXPECT_EQ(instrument->word(pll1), 2u);
  EXPECT_EQ(instrument->word(aux1 + 4), 0x24u);
  EXPECT_EQ(instrument->word(aux1 + 8), 12345u);
  // The server's copy is checked as well as the registers: an untouched instrument would prove
  // little if the server still held its starting values.
  EXPECT_EQ(detail::settingWord(*endpoint(at(1, "ADCSELECT"))), 2u);
  EXPECT_EQ(detail::settingWord(*endpoint("AUXOUTS/1/OUTPUTSELECT")), 0x24u);
  EXPECT_EQ(detail::settingWord(*endpoint("AUXOUTS/1/SCALE")), 12345u);
  EXPECT_EQ(instrument->word(demod1), 3u);
  EXPECT_EQ(detail::settingWord(*endpoint("DEMODS/1/ADCSELECT")), 3u);
}

TEST_F(PllGroupTest, TheFinishersReachEveryInstance) {
  start({4, 2, 2}, 2);
  // PLL inputs limited again to the inputs there are.
  for (std::uint32_t n = 0; n < 2; ++n) write(at(n, "ADCSELECT"), 3, true);
  state().AuxInCount = 0;  // as after a rebuild without aux inputs: two inputs left
  takeRecords(dev().rdFifo_i);
  const auto plls = nodeAt(state().tree->root, "PLLS");
  // A finisher is told which groups were just processed and acts only if one that matters to it is
  // among them. {79, 67} must leave the inputs alone, while {25, 173} makes it limit them: with
  // two inputs left, the selection falls from 3 to 1.
  ASSERT_EQ(FinishChildrenPLL(&dev(), plls, {79, 67}, 2), VQ_SUCCESS);
  EXPECT_TRUE(takeRecords(dev().rdFifo_i).empty()) << "no input group among the processed ones";
  ASSERT_EQ(FinishChildrenPLL(&dev(), plls, {25, 173}, 2), VQ_SUCCESS);
  const std::vector<ValueRecord> inputs = takeRecords(dev().rdFifo_i);
  pass();
  for (std::uint32_t n = 0; n < 2; ++n) {
    const std::vector<ValueRecord> reports = recordsOf(inputs, at(n, "ADCSELECT"));
    ASSERT_EQ(reports.size(), 1u) << n;
    EXPECT_EQ(reports[0].integer(), 1) << n;
    // Flags 0 marks a changed value, in contrast to the 1 that answers a write without effect. The
    // limited selection must also reach the register, hence the pass before the loop.
    EXPECT_EQ(reports[0].flags, 0) << n;
    EXPECT_EQ(pllRegister(n, 0, 4), 1u) << n;
  }

  // Aux outputs: a source past the PLLs there are, and a demodulator past the
  // demodulators, are limited on every output once the PLLs are known.
  const std::uint8_t select[4] = {0x7F, 0, 0, 0};  // demodulator 7, source 15
  for (const char* path : {"AUXOUTS/0/OUTPUTSELECT", "AUXOUTS/1/OUTPUTSELECT"}) {
    const EPNodePtr node = endpoint(path);
    // The selection is delivered as if the instrument had sent it, which lets values past the
    // limits into the server's copy for the finisher to deal with.
    ASSERT_EQ(node->ReceivedDataFunc(&dev(), node, select, 4), VQ_SUCCESS);
  }
  takeRecords(dev().rdFifo_i);
  const auto auxOuts = nodeAt(state().tree->root, "AUXOUTS");
  ASSERT_EQ(FinishChildrenAuxOut(&dev(), auxOuts, {25}, 1), VQ_SUCCESS);
  EXPECT_TRUE(takeRecords(dev().rdFifo_i).empty());
  // 88 is the type code of PLLS. Group 25 alone must not be enough, because the source can be
  // limited only once the number of PLLs is known.
  ASSERT_EQ(FinishChildrenAuxOut(&dev(), auxOuts, {88}, 1), VQ_SUCCESS);
  const std::vector<ValueRecord> demods = takeRecords(dev().rdFifo_i);
  pass();
  for (std::uint32_t n = 0; n < 2; ++n) {
    const std::string output = "AUXOUTS/" + std::to_string(n) + "/";
    const std::vector<ValueRecord> reports = recordsOf(demods, output + "DEMODSELECT");
    ASSERT_EQ(reports.size(), 1u) << n;
    EXPECT_EQ(reports[0].integer(), 3) << n;
    // Source 5: the second PLL; demodulator 3: the last.
    EXPECT_EQ(instrument->word(SimKT7Instrument::kAuxOutBlock + n * SimKT7Instrument::kAuxOutStride + 4), 0x35u) << n;
  }
  // New inputs: every scale is reported as it stands.
  const EPNodePtr scale = endpoint("AUXOUTS/1/SCALE");
  // The bytes form the word 0x501D1A6F. It is chosen so that turning it into a double and back
  // would give another word, which makes an unwanted conversion visible.
  const std::uint8_t scaleWord[4] = {0x6F, 0x1A, 0x1D, 0x50};  // truncated when converted back and forth
  ASSERT_EQ(scale->ReceivedDataFunc(&dev(), scale, scaleWord, 4), VQ_SUCCESS);
  takeRecords(dev().rdFifo_i);
  ASSERT_EQ(FinishChildrenAuxOut(&dev(), auxOuts, {137}, 1), VQ_SUCCESS);
  const std::vector<ValueRecord> scales = takeRecords(dev().rdFifo_i);
  pass();
  for (std::uint32_t n = 0; n < 2; ++n) {
    EXPECT_EQ(recordsOf(scales, "AUXOUTS/" + std::to_string(n) + "/SCALE").size(), 1u) << n;
  }
  // The record holds the word times the scale's step. The server's copy must still be the exact
  // word, and the register stays 0, because the word was given to the handler alone and reporting
  // a scale must not send it.
  EXPECT_EQ(recordsOf(scales, "AUXOUTS/1/SCALE")[0].number(), 0x501D1A6F * 7.440022087565572e-10);
  EXPECT_EQ(detail::settingWord(*scale), 0x501D1A6Fu) << "not converted back";
  EXPECT_EQ(instrument->word(SimKT7Instrument::kAuxOutBlock + SimKT7Instrument::kAuxOutStride + 8), 0u)
      << "nothing written";
}

}  // namespace
}  // namespace test
}  // namespace norvex
