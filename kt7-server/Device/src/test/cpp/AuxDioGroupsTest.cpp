// The aux-input and DIO groups of a simulated instrument on the virtual-time
// bus: their nodes, settings written through client messages up to the
// instrument's registers, words the instrument reports, and the sample
// streams with their time stamps across the 48-bit wrap.

#include "KT7DeviceFixture.hpp"
#include "KT7UnitGroups.hpp"

#include <gmock/gmock.h>

#include <cmath>

namespace norvex {
namespace test {
namespace {

using ::testing::ElementsAre;

// The instrument's sample counter has 48 bits, so a stamp that passes this value starts again at
// 0. The stamps expected below go on counting past it.
constexpr std::uint64_t kWrap = 1ull << 48;
// A drop of the 48-bit counter by this much or more counts as a wrap. A smaller drop is taken as a
// sample that really lies earlier.
constexpr std::uint64_t kQuarter = 1ull << 46;

// Each test first calls build, which leaves a connected instrument with two aux inputs and two
// DIOs and an empty report FIFO. From there a test drives one of two directions. Client messages
// go through exchange and are checked against the instrument's register words, while reported
// words and samples go in through arrive, pushSamples or a node's ReceivedDataFunc and are checked
// as records or stream entries. Reports leave through the device-wide rdFifo_i, samples through
// the FIFO of their own node, so the two are drained by different helpers.
class AuxDioGroupsTest : public KT7DeviceFixture {
protected:
  // The order matters: the setup is complete before open, the register words are changed while the
  // instrument exists but before startAndBuild reads them back, and the reports of the start-up
  // are dropped last, so a test sees only records it caused.
  void build(std::uint64_t firstSampleTime = 0) {
    SimKT7Instrument setup;
    setup.spontaneousMs = 0;
    setup.auxIns = 2;
    setup.dios = 2;
    setup.firstSampleTime = firstSampleTime;
    setup.sampleTicks = 2100;
    open(setup);
    // What the instrument holds before the server reads it back.
    instrument->setWord(SimKT7Instrument::kAuxInSettings + 4, 3);
    // Offset 4 is the decimation word of DIO 0. The aux-input word set above belongs to input 1,
    // because those settings lie 4 bytes apart.
    instrument->setWord(SimKT7Instrument::kDioSettings + 4, 500);
    startAndBuild();
    takeRecords(dev().rdFifo_i);
  }
  // The reports the instrument's word at `path` gives when it arrives.
  std::vector<ValueRecord> arrive(const std::string& path, std::uint32_t word) {
    // The path leads to the node, the node to its feature row, and the row with repetition and
    // offset to the register address. The word then enters by address, as data from the instrument
    // does, and the handler has to find the node again by itself.
    const EPNodePtr node = DeviceStateEPNodesGet(state().endpoints, epOf(path));
    Feature* row = nullptr;
    std::uint32_t address = 0;
    EXPECT_EQ(FeatureMapGetRow(state().featureMap, node->featureRow, &row), VQ_SUCCESS);
    EXPECT_EQ(FeatureGetAddress(*row, std::uint32_t(node->repetition), node->offset, &address), VQ_SUCCESS);
    // The word goes out with its lowest byte first: 70000, or 0x11170, becomes 70 11 01 00.
    const std::uint8_t bytes[4] = {std::uint8_t(word), std::uint8_t(word >> 8), std::uint8_t(word >> 16),
                                   std::uint8_t(word >> 24)};
    EXPECT_EQ(DeviceStateDataHandler(&dev(), address, 4, bytes), VQ_SUCCESS);
    return takeRecords(dev().rdFifo_i);
  }
  // Empties the node's own stream and returns its samples in order of arrival. Reading consumes
  // them, so a second call gives just what came in since the first.
  template <class Sample>
  std::vector<Sample> streamed(const std::string& path) {
    const EPNodePtr node = DeviceStateEPNodesGet(state().endpoints, epOf(path));
    std::vector<Sample> samples;
    for (;;) {
      FifoReader reader(node->fifo, 0);
      if (!reader.valid()) break;
      EXPECT_EQ(reader.length(), sizeof(Sample));
      Sample s{};
      std::memcpy(&s, reader.data(), sizeof s);
      samples.push_back(s);
      // Releases the record. Without this the next reader would find the same one and the loop
      // would not end.
      reader.commit();
    }
    return samples;
  }
};

TEST_F(AuxDioGroupsTest, GroupsShowTheirUnitsAndTheInstrumentsWords) {
  build();
  // ElementsAre also checks the order, so this fixes the order of the groups as well as their
  // names.
  EXPECT_THAT(childNames(state().tree->root),
              ElementsAre("CLOCKBASE", "SYSTEM", "STATS", "RAW", "DIOS", "AUXINS", "CPUS"));
  EXPECT_THAT(childNames(nodeAt(state().tree->root, "AUXINS")), ElementsAre("0", "1"));
  EXPECT_THAT(childNames(nodeAt(state().tree->root, "AUXINS/1")), ElementsAre("AVERAGING", "SAMPLE"));
  EXPECT_THAT(childNames(nodeAt(state().tree->root, "DIOS/1")),
              ElementsAre("EXTCLK", "DECIMATION", "DRIVE", "OUTPUT", "SYNCSELECT0", "SYNCSELECT1", "INPUT"));
  EXPECT_EQ(state().AuxInCount, 2u);
  EXPECT_EQ(state().DIOCount, 2u);
  // The read-back replaced the initial words before the tree was announced.
  EXPECT_EQ(exchange(deviceMessage(epOf("AUXINS/0/AVERAGING"), 64))[0].integer(), 1);
  // The averaging register holds an exponent: word 3 reads as 2^3 = 8, and the untouched word 0 of
  // input 0 as 2^0 = 1.
  EXPECT_EQ(exchange(deviceMessage(epOf("AUXINS/1/AVERAGING"), 64))[0].integer(), 8);
  EXPECT_EQ(exchange(deviceMessage(epOf("DIOS/0/DECIMATION"), 64))[0].integer(), 500);
  // The two drive bits are stored inverted, so 0 in the register reads as 3.
  EXPECT_EQ(exchange(deviceMessage(epOf("DIOS/0/DRIVE"), 64))[0].integer(), 3) << "register word 0: all driven";
  // Samples before any arrived read as zeros.
  const auto dio = exchange(deviceMessage(epOf("DIOS/1/INPUT"), 64));
  ASSERT_EQ(dio.size(), 1u);
  EXPECT_EQ(dio[0].type, 6);
  // A DIO sample takes 16 bytes with its time stamp, an aux-input sample 24: an 8-byte stamp and
  // two doubles. The two kinds also differ in their value type, 6 and 5.
  EXPECT_EQ(dio[0].value, std::vector<std::uint8_t>(16, 0));
  const auto aux = exchange(deviceMessage(epOf("AUXINS/0/SAMPLE"), 64));
  ASSERT_EQ(aux.size(), 1u);
  EXPECT_EQ(aux[0].type, 5);
  EXPECT_EQ(aux[0].value, std::vector<std::uint8_t>(24, 0));
}

// The server adjusts a written value to what the register can hold and answers with the adjusted
// value, not the one sent. Each row therefore gives three numbers: written, answered and stored.
TEST_F(AuxDioGroupsTest, WrittenSettingsReachTheRegistersAndAnswerTheValueInEffect) {
  build();
  struct Case {
    const char* path;
    std::int64_t written;
    std::int64_t answered;
    std::uint32_t address;
    std::uint32_t word;
  };
  const std::uint32_t aux = SimKT7Instrument::kAuxInSettings;
  // DIO 1 lies one stride above DIO 0, so a write that ignored the repetition would miss these
  // addresses.
  const std::uint32_t dio = SimKT7Instrument::kDioSettings + SimKT7Instrument::kDioSettingsStride;
  // Averaging goes down to a power of two from 1 to 32768 and is stored as its exponent: 3 answers
  // 2 and stores 1. Decimation is limited to 1 to 65535. Drive keeps two bits and stores them
  // inverted: 6 becomes 2, stored as 1. Output keeps the low 16 bits instead of being limited:
  // 70000 - 65536 = 4464, and -1 gives 65535.
  const Case cases[] = {
      {"AUXINS/0/AVERAGING", 0, 1, aux, 0},
      {"AUXINS/0/AVERAGING", 3, 2, aux, 1},
      {"AUXINS/0/AVERAGING", 256, 256, aux, 8},
      {"AUXINS/1/AVERAGING", 100000, 32768, aux + 4, 15},
      {"DIOS/1/EXTCLK", 5, 1, dio, 1},
      {"DIOS/1/EXTCLK", 0, 0, dio, 0},
      {"DIOS/1/DECIMATION", 0, 1, dio + 4, 1},
      {"DIOS/1/DECIMATION", -5, 1, dio + 4, 1},
      {"DIOS/1/DECIMATION", 70000, 65535, dio + 4, 65535},
      {"DIOS/1/DRIVE", 0, 0, dio + 8, 3},
      {"DIOS/1/DRIVE", 2, 2, dio + 8, 1},
      {"DIOS/1/DRIVE", 6, 2, dio + 8, 1},
      {"DIOS/1/OUTPUT", 70000, 4464, dio + 12, 4464},
      {"DIOS/1/OUTPUT", -1, 65535, dio + 12, 65535},
      // No demodulators known: every source from 0 to 7 is admitted.
      {"DIOS/1/SYNCSELECT0", 3, 3, dio + 16, 3},
      {"DIOS/1/SYNCSELECT0", 9, 8, dio + 16, 8},
      {"DIOS/1/SYNCSELECT1", -2, 0, dio + 20, 0},
  };
  for (const Case& c : cases) {
    const auto answer = exchange(deviceMessage(epOf(c.path), 2, c.written));
    ASSERT_EQ(answer.size(), 1u) << c.path << " " << c.written;
    EXPECT_EQ(answer[0].integer(), c.answered) << c.path << " " << c.written;
    EXPECT_EQ(answer[0].reference, 7);
    EXPECT_EQ(instrument->word(c.address), c.word) << c.path << " " << c.written;
  }
  // A double is taken toward zero; the same value again answers "unchanged"
  // and is written again.
  const std::int32_t output = epOf("DIOS/0/OUTPUT");
  double value = 77.9;
  std::vector<std::uint8_t> message = deviceMessage(output, 1);
  // Overwrites the 8 value bytes, which start at byte 12 of the message, with the bit pattern of
  // the double.
  std::memcpy(message.data() + 12, &value, 8);
  const auto first = exchange(message);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].integer(), 77);
  EXPECT_EQ(first[0].flags, 0);
  // Clears the register behind the server's back. The 77 found at the end can then only come from
  // the second write, even though its answer says "unchanged".
  instrument->setWord(SimKT7Instrument::kDioSettings + 12, 0);
  const auto again = exchange(message);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].flags, 1);
  EXPECT_EQ(instrument->word(SimKT7Instrument::kDioSettings + 12), 77u);
}

TEST_F(AuxDioGroupsTest, WordsTheInstrumentReportsAreDecodedOncePerChange) {
  build();
  struct Case {
    const char* path;
    std::uint32_t word;
    std::vector<std::int64_t> reports;
  };
  // The rows depend on their order. Word 20 arriving twice is reported once, yet EXTCLK words 2
  // and 4 both report 1: the raw word is compared, not the decoded value. Limits apply on this way
  // too, so exponent 20 reads as 2^15 = 32768.
  const Case cases[] = {
      {"AUXINS/0/AVERAGING", 20, {32768}},
      {"AUXINS/0/AVERAGING", 20, {}},
      {"DIOS/0/EXTCLK", 2, {1}},
      {"DIOS/0/EXTCLK", 4, {1}},
      {"DIOS/0/DRIVE", 1, {2}},
      {"DIOS/0/DECIMATION", 0, {1}},
      {"DIOS/0/DECIMATION", 70000, {65535}},
      {"DIOS/0/SYNCSELECT0", 5, {5}},
      {"DIOS/0/SYNCSELECT0", 12, {8}},
  };
  for (const Case& c : cases) {
    std::vector<std::int64_t> reports;
    for (const ValueRecord& r : arrive(c.path, c.word)) {
      // These reports answer no client request and carry session 0xFFFF.
      EXPECT_EQ(r.session, 0xFFFF);
      EXPECT_EQ(r.flags, 0);
      reports.push_back(r.integer());
    }
    EXPECT_EQ(reports, c.reports) << c.path << " word " << c.word;
  }
}

TEST_F(AuxDioGroupsTest, SamplesStreamWithTimeStampsAcrossTheWrap) {
  // Samples are 2100 ticks apart, so the third falls exactly on the wrap, where the 48-bit counter
  // reads 0, and the fourth lies beyond it.
  build(kWrap - 4200);
  instrument->pushSamples(4);
  pass();
  const std::uint64_t stamps[] = {kWrap - 4200, kWrap - 2100, kWrap, kWrap + 2100};
  for (const char* path : {"AUXINS/0/SAMPLE", "AUXINS/1/SAMPLE"}) {
    const auto samples = streamed<DataAuxInSample>(path);
    ASSERT_EQ(samples.size(), 4u) << path;
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(samples[i].timestamp, stamps[i]);
      // A 16-bit code is worth 20/65535 V, so code 3 gives about 0.00092 V. The comparison is
      // exact, which makes the order of multiplication and division matter.
      EXPECT_EQ(samples[i].ch0, double(i) * 20 / 65535);
      EXPECT_EQ(samples[i].ch1, -double(i) * 20 / 65535);
    }
  }
  for (const char* path : {"DIOS/0/INPUT", "DIOS/1/INPUT"}) {
    const auto samples = streamed<DataDIOSample>(path);
    ASSERT_EQ(samples.size(), 4u) << path;
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(samples[i].timestamp, stamps[i]);
      EXPECT_EQ(samples[i].bits, i);
      EXPECT_EQ(samples[i].reserved, 0u);
    }
  }
  // A read answers the latest sample.
  const auto latest = exchange(deviceMessage(epOf("DIOS/0/INPUT"), 64));
  ASSERT_EQ(latest.size(), 1u);
  DataDIOSample dio{};
  std::memcpy(&dio, latest[0].value.data(), sizeof dio);
  EXPECT_EQ(dio.timestamp, kWrap + 2100);
  EXPECT_EQ(latest[0].flags, 1);
}

TEST_F(AuxDioGroupsTest, RawSampleConversionAndShortBlocks) {
  build();
  const EPNodePtr node = DeviceStateEPNodesGet(state().endpoints, epOf("AUXINS/0/SAMPLE"));
  struct Case {
    std::uint64_t stamp;  // bytes 6 and 7 carry junk the stamp ignores
    std::int16_t ch0;
    std::int16_t ch1;
    std::uint64_t extended;
    double volts0;
    double volts1;
  };
  // The rows form one sequence, since each stamp is extended from the one before. After 2^48 +
  // 2^46 + 16, stamp 17 is 2^46 - 1 back and stays in the same round. After 2^48 + 2^46 + 17 it is
  // 2^46 back and opens the next one, giving 2 * 2^48 + 17.
  const Case cases[] = {
      {0xABCD000000001000ull, 0x7FFF, -0x8000, 0x1000, 9.999847409781033, -10.000152590218967},
      {0x2000, 0, 1, 0x2000, 0.0, 20.0 / 65535},
      // A step back by less than 2^46 keeps the high part.
      {0x1000, 0, 0, 0x1000, 0.0, 0.0},
      {kWrap - 16, 0, 0, kWrap - 16, 0.0, 0.0},
      {16, 0, 0, kWrap + 16, 0.0, 0.0},
      // Back by 2^46 - 1 is still a step back; by 2^46 the counter wrapped.
      {kQuarter + 16, 0, 0, kWrap + kQuarter + 16, 0.0, 0.0},
      {17, 0, 0, kWrap + 17, 0.0, 0.0},
      {kQuarter + 17, 0, 0, kWrap + kQuarter + 17, 0.0, 0.0},
      {17, 0, 0, 2 * kWrap + 17, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    // A raw block is 12 bytes: 8 for the stamp, then two signed 16-bit channels.
    std::uint8_t raw[12];
    std::memcpy(raw, &c.stamp, 8);
    std::memcpy(raw + 8, &c.ch0, 2);
    std::memcpy(raw + 10, &c.ch1, 2);
    ASSERT_EQ(node->ReceivedDataFunc(&dev(), node, raw, 12), VQ_SUCCESS);
    const auto samples = streamed<DataAuxInSample>("AUXINS/0/SAMPLE");
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_EQ(samples[0].timestamp, c.extended);
    EXPECT_DOUBLE_EQ(samples[0].ch0, c.volts0);
    EXPECT_DOUBLE_EQ(samples[0].ch1, c.volts1);
  }
  // Eight bytes hold the stamp but no channel data. The block is refused with a length error and
  // adds nothing to the stream.
  const std::uint8_t shortBlock[8] = {};
  EXPECT_EQ(node->ReceivedDataFunc(&dev(), node, shortBlock, 8), VQ_LENGTH);
  const EPNodePtr input = DeviceStateEPNodesGet(state().endpoints, epOf("DIOS/0/INPUT"));
  EXPECT_EQ(input->ReceivedDataFunc(&dev(), input, shortBlock, 8), VQ_LENGTH);
  EXPECT_TRUE(streamed<DataAuxInSample>("AUXINS/0/SAMPLE").empty());
}

TEST_F(AuxDioGroupsTest, MalformedRecordsBuildNothing) {
  build();
  struct Case {
    const char* what;
    std::uint32_t count;
    std::uint32_t settings;
    std::uint32_t samples;
    std::uint32_t settingsStride;
    std::uint32_t sampleStride;
  };
  // Valid rows need a settings block and a sample block with two sample slots for each unit, so 2
  // units with 5 slots fail. Zero units in both blocks is a valid, empty group.
  const Case cases[] = {
      {"one block", 1, 1, 2, 32, 16},
      {"2n + 1 sample slots", 2, 2, 5, 32, 16},
      {"sample slots shorter than a sample", 2, 1, 2, 32, 8},
      {"no settings", 2, 0, 0, 32, 16},
  };
  using Creator = VQ_STATUS (*)(vqDevice*, DeviceStateNodeGroup*, const std::shared_ptr<TreeNode>&, std::uint16_t,
                                const Features_t&, std::uint32_t);
  for (Creator create : {Creator(&CreateChildrenAuxIn), Creator(&CreateChildrenDIO)}) {
    for (const Case& c : cases) {
      Feature settings;
      settings.repetitions = c.settings;
      settings.stride = c.settingsStride;
      Feature samples;
      samples.repetitions = c.samples;
      samples.stride = c.sampleStride;
      Features_t rows{&settings, &samples};
      // Cuts the list to the announced count, which leaves the "one block" case without its sample
      // row.
      rows.resize(c.count);
      auto root = std::make_shared<TreeNode>();
      const VQ_STATUS status = create(&dev(), nullptr, root, 1, rows, c.count);
      EXPECT_EQ(status, c.settings == 0 && c.samples == 0 ? VQ_SUCCESS : VQ_LENGTH) << c.what;
      EXPECT_TRUE(root->children.empty()) << c.what;
    }
  }
  // build had set both counts to 2, so 0 shows that an empty group replaces the earlier count.
  EXPECT_EQ(state().AuxInCount, 0u) << "the last case announced none";
  EXPECT_EQ(state().DIOCount, 0u);
}

}  // namespace
}  // namespace test
}  // namespace norvex
