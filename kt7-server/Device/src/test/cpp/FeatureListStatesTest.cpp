// The feature list as the device layer meets it in each of its states, the
// rows it enters into the FeatureMap (duplicates, the fixed capacity, the
// reservation before a group) and the group roots the node-group table puts
// below the device root, as a client lists them.

#include "DeviceTestSupport.hpp"
#include "KT7DeviceFixture.hpp"
#include "LogRecorder.hpp"

#include <gmock/gmock.h>

#include <cstring>
#include <string>
#include <vector>

namespace norvex {
namespace test {
namespace {

using ::testing::ElementsAre;
using I = SimKT7Instrument;

std::vector<std::uint8_t> cat(const std::vector<std::vector<std::uint8_t>>& parts) {
  std::vector<std::uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// ---- FeatureMap insertion and reservation ----

TEST(FeatureMapInsertTest, DuplicatesCapacityAndReservation) {
  FeatureMap map;
  ASSERT_EQ(FeatureMapInit(map), VQ_SUCCESS);
  LogRecorder log;
  Feature* first = nullptr;
  ASSERT_EQ(FeatureMapInsert(map, 0x07000010, 2, 16, 0, "FIRST   ", &first), VQ_SUCCESS);
  {
    SCOPED_TRACE("a second row at the same address");
    Feature* none = nullptr;
    EXPECT_EQ(FeatureMapInsert(map, 0x07000010, 1, 4, 0, "SECOND  ", &none), VQ_DUPLICATE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(map.count, 1u);
    EXPECT_EQ(log.count(logging::debug, "Duplicate (0x07000010) at index 0!"), 1u);
  }
  {
    SCOPED_TRACE("the same address after its row was removed");
    ASSERT_EQ(FeatureMapRemove(map, 0), VQ_SUCCESS);
    Feature* again = nullptr;
    ASSERT_EQ(FeatureMapInsert(map, 0x07000010, 1, 4, 0, "AGAIN   ", &again), VQ_SUCCESS);
    int index = -1;
    FeatureMapGetIndex(map, again, &index);
    EXPECT_EQ(index, 1) << "a new slot: removed rows keep theirs";
    EXPECT_EQ(map.count, 2u);
  }
  {
    SCOPED_TRACE("names of six and of eight characters");
    Feature* short6 = nullptr;
    Feature* full8 = nullptr;
    ASSERT_EQ(FeatureMapInsert(map, 0x07000100, 1, 4, 0, "HWINFO", &short6), VQ_SUCCESS);
    ASSERT_EQ(FeatureMapInsert(map, 0x07000200, 1, 4, 0, "FEATURESXYZ", &full8), VQ_SUCCESS);
    EXPECT_EQ(std::memcmp(short6->name, "HWINFO\0\0\0", 9), 0);
    EXPECT_EQ(std::memcmp(full8->name, "FEATURES\0", 9), 0) << "eight copied, then the row's zero";
  }
  {
    SCOPED_TRACE("a row without repetitions");
    Feature* empty = nullptr;
    ASSERT_EQ(FeatureMapInsert(map, 0x07000300, 0, 16, 0, "EMPTY   ", &empty), VQ_SUCCESS);
    EXPECT_EQ(empty->size, 0u);
    EXPECT_EQ(empty->end, empty->address) << "no address belongs to it";
  }
  // Up to 298 rows in use: two more fit, at 299 they do not.
  while (map.count < 298) {
    ASSERT_EQ(FeatureMapInsert(map, 0x07100000 + 16 * map.count, 1, 16, 0, "FILL    ", nullptr), VQ_SUCCESS);
  }
  EXPECT_EQ(FeatureMapReserve(map, 2), VQ_SUCCESS);
  EXPECT_EQ(log.count(logging::debug,
                      "Requested space for 2 new items in FeatureMap, (298 currently used of 300 "
                      "maximum)."),
            1u);
  ASSERT_EQ(FeatureMapInsert(map, 0x07200000, 1, 16, 0, "FILL    ", nullptr), VQ_SUCCESS);
  EXPECT_EQ(FeatureMapReserve(map, 2), VQ_OUT_OF_MEMORY);
  EXPECT_EQ(log.count(logging::error,
                      "Requested space for 2 new items in FeatureMap, which exceeds maximum 300 (299 "
                      "currently used). Reallocation is not possible."),
            1u);
  EXPECT_EQ(map.count, 299u) << "a reservation changes nothing";
  ASSERT_EQ(FeatureMapInsert(map, 0x07200010, 1, 16, 0, "LAST    ", nullptr), VQ_SUCCESS);
  EXPECT_EQ(FeatureMapInsert(map, 0x07200020, 1, 16, 0, "PAST    ", nullptr), VQ_OUT_OF_MEMORY);
  EXPECT_EQ(log.count(logging::error,
                      "Attempt to insert more than maximum 300 items into FeatureMap, reallocation is not possible."),
            1u);
  EXPECT_EQ(map.count, 300u);
  FeatureMapDestroy(map);
}

// ---- the feature list in its states ----

class FeatureListStatesTest : public KT7DeviceFixture {
protected:
  void SetUp() override { openPrepared(); }
  VQ_STATUS process(int listState, std::uint32_t address, const std::vector<std::uint8_t>& bytes) {
    state().featureListState = listState;
    return KT7FeatureListProcessData(&dev(), nullptr, address, 0, bytes.data(), std::uint32_t(bytes.size()));
  }
  bool systemBuilt() {
    const auto node = nodeAt(state().tree->root, "SYSTEM");
    return node && !node->children.empty();
  }
  const std::vector<std::uint8_t> system = I::record(12, "SYSTEM  ", I::descriptor(I::kSystemBlock, 64, 1));
};

// Only the complete reads of the list are processed; the first one (state
// 3) looks for the board register behind the system record, whose answer
// asks for the list again.
TEST_F(FeatureListStatesTest, TheFirstCompleteReadFindsTheBoardRegister) {
  const std::uint32_t elsewhere = 0x07800000;
  for (int listState : {0, 1, 2, 4}) {
    EXPECT_EQ(process(listState, elsewhere, system), VQ_SUCCESS) << "state " << listState;
    EXPECT_EQ(state().featureListState, listState);
    EXPECT_FALSE(systemBuilt()) << "state " << listState;
    EXPECT_EQ(state().boardRow, nullptr) << "state " << listState;
  }
  {
    SCOPED_TRACE("a list without a system record");
    const auto oscs = I::record(4, "OSCS    ", I::descriptor(I::kOscBlock, I::kOscStride, 1));
    EXPECT_EQ(process(3, elsewhere, oscs), VQ_SUCCESS);
    EXPECT_EQ(state().featureListState, 3);
    EXPECT_EQ(state().boardRow, nullptr);
  }
  const std::uint32_t base = 0x05000000;
  instrument->setWord(base + 8, 0x0000000E);
  ASSERT_EQ(process(3, elsewhere, system), VQ_SUCCESS);
  EXPECT_EQ(state().featureListState, 4);
  EXPECT_EQ(state().boardAddress, base + 8);
  EXPECT_EQ(state().boardLength, 4u);
  ASSERT_NE(state().boardRow, nullptr);
  EXPECT_EQ(state().boardRow->address, base + 8);
  EXPECT_EQ(state().boardRow->repetitions, 1u);
  EXPECT_EQ(state().boardRow->stride, 4u);
  EXPECT_EQ(state().boardRow->info, elsewhere | 0xFFFu);
  EXPECT_EQ(std::memcmp(state().boardRow->name, "HWINFO\0\0\0", 9), 0);
  EXPECT_FALSE(systemBuilt()) << "the first read builds nothing";
  // The 4 bytes asked for arrive as the board register: decoded, the row
  // gone, the whole list asked for again.
  ASSERT_TRUE(passUntil([&] { return state().featureListState != 4; }));
  EXPECT_EQ(state().boardValue, 0x0Eu);
  EXPECT_EQ(state().hwRevision, 6u);
  EXPECT_EQ(state().boardBit3, 1u);
  EXPECT_EQ(state().boardRow, nullptr);
  EXPECT_EQ(state().boardRowIndex, -1);
}

// The list's header is skipped only where the list starts; an empty record
// area builds nothing and completes nothing; in the last state only the
// accessories are built again and every other record is listed as left.
TEST_F(FeatureListStatesTest, WhereTheRecordsStartAndWhatIsBuiltInEachState) {
  std::vector<std::uint8_t> whole = {'F', 'E', 'A', 'T', 'U', 'R', 'E', ' '};
  const std::uint32_t length = std::uint32_t(system.size());
  for (int i = 0; i < 4; ++i) whole.push_back(std::uint8_t(length >> (8 * i)));
  whole = cat({whole, system});
  ASSERT_EQ(state().headerLength, 12u);
  {
    SCOPED_TRACE("the header read from anywhere else");
    LogRecorder log;
    EXPECT_EQ(process(5, state().featureListAddress + 0x1000, whole), VQ_LENGTH);
    EXPECT_FALSE(systemBuilt());
    // The first byte is the 'F' of the list's name, so a record of code "FE".
    EXPECT_TRUE(logged(log, "Length in feature header exceeds remaining data in the buffer: 541413973 > 44."));
    EXPECT_TRUE(logged(log, "(Code=4546)"));
  }
  {
    SCOPED_TRACE("an empty record area");
    LogRecorder log;
    const std::vector<std::uint8_t> padding(12, 0);
    EXPECT_EQ(process(5, 0x07800000, padding), VQ_SUCCESS);
    EXPECT_EQ(state().featureListState, 5);
    EXPECT_EQ(log.count(logging::info, "FEATURELIST_DONE!"), 0u);
  }
  {
    SCOPED_TRACE("the list from where it starts");
    LogRecorder log;
    EXPECT_EQ(process(5, state().featureListAddress, whole), VQ_SUCCESS);
    EXPECT_TRUE(systemBuilt());
    EXPECT_EQ(state().featureListState, 6);
    EXPECT_EQ(log.count(logging::info, "FEATURELIST_DONE!"), 1u);
  }
  {
    SCOPED_TRACE("the last state");
    const std::int32_t extclk = epOf("SYSTEM/EXTCLK");
    const auto demods = I::record(3, "DEMODS  ",
                                  cat({I::descriptor(I::kDemodSettings, I::kDemodSettingsStride, 1),
                                       I::descriptor(I::kDemodSamples, I::kDemodSampleStride, 2)}));
    LogRecorder log;
    EXPECT_EQ(process(6, 0x07800000, cat({system, demods})), VQ_SUCCESS);
    EXPECT_EQ(epOf("SYSTEM/EXTCLK"), extclk) << "the system group stays as it was";
    EXPECT_FALSE(nodeAt(state().tree->root, "DEMODS")) << "no demodulators in the last state";
    EXPECT_EQ(log.count(logging::debug, "Not processed feature:"), 2u);
    EXPECT_EQ(log.count(logging::debug, "Name = 'DEMODS  ' (Code=0003)"), 1u);
    EXPECT_EQ(log.count(logging::debug, "Name = 'SYSTEM  ' (Code=000c)"), 1u);
    EXPECT_EQ(log.count(logging::info, "FEATURELIST_DONE!"), 1u) << "the list is done again";
    EXPECT_EQ(state().featureListState, 6);
  }
}

// ---- the group roots of the node-group table ----

// Every group a first-family instrument can announce: its root below the
// device root, in the order of the roots' sort keys whatever the list's
// order, each as a client lists it.
using GroupRootsTest = KT7DeviceFixture;

TEST_F(GroupRootsTest, EveryGroupRootAsAClientListsIt) {
  SimKT7Instrument setup;
  setup.spontaneousMs = 0;
  setup.signals.enabled = true;
  setup.auxIns = 1;
  setup.dios = 1;
  setup.oscs = 2;
  setup.demods = 3;
  setup.auxOuts = 1;
  setup.pids = 1;
  setup.mods = 1;
  setup.plls = 1;
  setup.features = true;
  open(setup);
  startAndBuild();
  const auto root = state().tree->root;
  EXPECT_THAT(childNames(root),
              ElementsAre("CLOCKBASE", "SYSTEM", "FEATURES", "STATUS", "STATS", "RAW", "DEMODS", "OSCS", "MODS", "PLLS",
                          "PIDS", "SIGINS", "SIGOUTS", "SCOPES", "DIOS", "AUXINS", "AUXOUTS", "CPUS", "QCTRLS"));
  const DocumentedNode roots[] = {
      {"SYSTEM", 2, 19, "short=s:Nodes providing system information and settings."},
      {"FEATURES", 3, 25, "short=s:Node containing information on features of the device."},
      {"STATUS", 4, 30, "short=s:Nodes providing status information from the device."},
      {"DEMODS", 7, 67, "short=s:Demodulator nodes."},
      {"OSCS", 8, 79, "short=s:Oscillator nodes."},
      {"MODS", 9, 82, "short=s:Modulator option nodes."},
      {"PLLS", 10, 88, "short=s:PLL nodes."},
      {"PIDS", 11, 108, "short=s:PID nodes."},
      {"SIGINS", 12, 137, "short=s:Signal Input nodes."},
      {"SIGOUTS", 13, 143, "short=s:Signal Output nodes."},
      {"SCOPES", 14, 154, "short=s:Scope nodes."},
      {"DIOS", 15, 164, "short=s:DIO nodes."},
      {"AUXINS", 16, 173, "short=s:Nodes of auxiliary inputs."},
      {"AUXOUTS", 17, 177, "short=s:Nodes of Auxiliary outputs."},
      {"CPUS", 18, 184, "short=s:Nodes for the real-time cpus."},
      {"QCTRLS", 19, 191,
       "note=s:There has to be a device connected to either QCtrl1 or QCtrl2 on the backplane that children of this "
       "node appear.|short=s:Node containing connected QControl devices."},
  };
  EXPECT_THAT(documentationMisses(root, "", roots), ::testing::IsEmpty());
  // Each group is one record of the device, found again by its node id.
  for (const DocumentedNode& row : roots) {
    const DeviceStateNodeGroup* group = DeviceStateFindGroup(&dev(), row.typeCode);
    ASSERT_NE(group, nullptr) << row.path;
    EXPECT_EQ(group->root, nodeAt(root, row.path)) << row.path;
  }
}

}  // namespace
}  // namespace test
}  // namespace norvex
