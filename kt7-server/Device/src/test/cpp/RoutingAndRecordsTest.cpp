// Register data routed by address over repetitions and gaps, and feature
// lists that are malformed: nothing of such a list is processed.

#include "DeviceTestSupport.hpp"
#include "KT7DeviceFixture.hpp"
#include "KT7UnitGroups.hpp"
#include "LogRecorder.hpp"

#include <gmock/gmock.h>

namespace norvex {
namespace test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Feeds register data, client messages and feature lists straight into the device's handlers and
// compares what comes out. Stub callbacks append a line of text to static logs, so a test sees
// which handlers ran, in what order and with what arguments. Those logs outlive a case and have to
// be cleared before each one. The routing tests work on a hand-made map of two rows and five
// endpoints. The record tests assemble byte lists, pass them to KT7FeatureListProcessData and then
// inspect the node tree, the device state and the log.
std::vector<std::string>& routed() {
  static std::vector<std::string> calls;
  return calls;
}

// Logs the first byte behind the data pointer, which shows where the pointer stood because the
// routing test fills its buffer with offsets: "ep1001:8/8" is a pointer at offset 8 and a length
// of 8. The flag is looked at during the call, so " requested" appears if kEPRequested is still
// set when the value arrives.
VQ_STATUS recordNode(vqDevice*, const EPNodePtr& node, const std::uint8_t* data, std::uint32_t length) {
  routed().push_back("ep" + std::to_string(node->EPId) + ":" + std::to_string(data[0]) + "/" + std::to_string(length) +
                     ((node->flags & kEPRequested) ? " requested" : ""));
  return VQ_SUCCESS;
}

// Logs the length as handed over. It runs from the repetition's start to the end of the data, not
// to the end of the repetition: 64 bytes over a stride of 32 give "len64" for repetition 0 and
// "len32" for repetition 1.
VQ_STATUS recordRow(vqDevice*, Feature*, std::uint32_t, std::uint32_t repetition, const std::uint8_t*,
                    std::uint32_t length) {
  routed().push_back("row rep" + std::to_string(repetition) + " len" + std::to_string(length));
  return VQ_SUCCESS;
}

class RoutingTest : public KT7DeviceFixture {
protected:
  void SetUp() override {
    open();
    dev().pre();
    FeatureMap& map = state().featureMap;
    Feature* a = nullptr;
    // Three repetitions of 32 bytes cover 0x07000000 up to, but not including, 0x07000060. The
    // next row begins at 0x07001000, so everything between is a gap that belongs to no row.
    ASSERT_EQ(FeatureMapInsert(map, 0x07000000, 3, 32, 0, "BLOCKA  ", &a), 0);
    a->ProcessDataFunc = &recordRow;
    Feature* b = nullptr;
    // This row deliberately keeps no ProcessDataFunc; its data must still reach the endpoint below
    // it.
    ASSERT_EQ(FeatureMapInsert(map, 0x07001000, 1, 16, 0, "BLOCKB  ", &b), 0);
    int rowA = -1;
    int rowB = -1;
    // Both indexes are looked up after the last insert, so neither depends on where a later row
    // lands in the map.
    FeatureMapGetIndex(map, a, &rowA);
    FeatureMapGetIndex(map, b, &rowB);
    struct Place {
      int row;
      std::uint32_t repetition, offset, length;
    };
    // The absolute offset is repetition x 32 + offset, so ids 1000 to 1003 sit at 0, 8, 32 and 2 x
    // 32 + 4 = 68 of block A, and 1004 at 0 of block B. The expected strings in the tests rely on
    // this order, since ids are handed out in sequence.
    const Place places[] = {{rowA, 0, 0, 4}, {rowA, 0, 8, 8}, {rowA, 1, 0, 4}, {rowA, 2, 4, 4}, {rowB, 0, 0, 4}};
    std::int32_t id = 1000;
    for (const Place& p : places) {
      EPNodePtr node = DeviceStateEPNodesAdd(state().endpoints, id, 4);
      node->ReceivedDataFunc = &recordNode;
      // The link is made in both directions: the node names its row here, and the map learns the
      // node's id through FeatureMapAddSubAddress.
      node->featureRow = p.row;
      ASSERT_EQ(FeatureMapAddSubAddress(map, p.row, p.repetition, p.offset, p.length, id), 0);
      ++id;
    }
  }
};

TEST_F(RoutingTest, DataReachRowsAndEndpointsOverRepetitionsButNotGaps) {
  struct Case {
    const char* what;
    std::uint32_t address;
    std::uint32_t length;
    std::vector<std::string> calls;
  };
  // An endpoint is called only if its whole register lies in the data. Data from offset 4 to 11
  // miss the start of ep1000 (0 to 3) and the end of ep1001 (8 to 15), so just the row hears of
  // them. The 48 bytes from offset 64 run 16 past the row's end at 96, and the row still gets the
  // full length. Where a row has a callback, it comes before the endpoints of that repetition.
  const Case cases[] = {
      {"two repetitions from the row start",
       0x07000000,
       64,
       {"row rep0 len64", "ep1000:0/4", "ep1001:8/8", "row rep1 len32", "ep1002:32/4"}},
      {"one repetition", 0x07000020, 32, {"row rep1 len32", "ep1002:32/4"}},
      {"past the row's end into a gap", 0x07000040, 48, {"row rep2 len48", "ep1003:68/4"}},
      {"a gap between rows", 0x07000060, 16, {}},
      {"registers not wholly inside the data", 0x07000004, 8, {"row rep0 len8"}},
      {"a row without callback", 0x07001000, 4, {"ep1004:0/4"}},
  };
  std::vector<std::uint8_t> data(256);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = std::uint8_t(i);
  for (const Case& c : cases) {
    routed().clear();
    // The low address byte is the start inside the 256-byte buffer, so 0x07000040 begins at 64.
    // Start plus length must stay within the buffer; the furthest case here ends at 112. A new
    // case with a larger sum would let the handler read past the end.
    const std::uint32_t start = c.address & 0xFF;
    EXPECT_EQ(DeviceStateDataHandler(&dev(), c.address, c.length, data.data() + start), 0) << c.what;
    // Byte values name the offset from 0x07000000 (0x07001000 for block B).
    EXPECT_THAT(routed(), ElementsAreArray(c.calls)) << c.what;
  }
}

TEST_F(RoutingTest, RequestedEndpointEndsItsReadbackBeforeItsValueArrives) {
  // Taken before the stream is enabled, so that the last check shows the count back at its
  // starting point once the data have arrived.
  const std::int32_t before = state().endpoints.readbackCount;
  ASSERT_EQ(DeviceStateEnableStreamEP(&dev(), 1004), 0);
  // Set by hand, so the flag is certain to be there before the data come and its absence in the
  // log proves that the data handler removed it.
  DeviceStateEPNodesGet(state().endpoints, 1004)->flags |= kEPRequested;
  routed().clear();
  const std::uint8_t data[4] = {9, 9, 9, 9};
  EXPECT_EQ(DeviceStateDataHandler(&dev(), 0x07001000, 4, data), 0);
  EXPECT_THAT(routed(), ElementsAreArray({"ep1004:9/4"})) << "the flag is gone when the value is handed over";
  EXPECT_EQ(state().endpoints.readbackCount, before);
}

// ---- client messages ----

std::vector<std::string>& handled() {
  static std::vector<std::string> calls;
  return calls;
}
// The result readNode gives back. Each case sets it before its message, and the test restores
// success at its end because the variable outlives the test.
VQ_STATUS readStatus = VQ_SUCCESS;
// Logs the reference and session it receives. The cases pass neither of them, so the expected
// "ref7 s3" are the numbers deviceMessage puts into its messages.
VQ_STATUS readNode(vqDevice*, const EPNodePtr& node, std::uint16_t reference, std::uint16_t session) {
  handled().push_back("read ep" + std::to_string(node->EPId) + " ref" + std::to_string(reference) + " s" +
                      std::to_string(session));
  return readStatus;
}
// Logs both forms of the number, which shows how one was derived from the other. The cast makes
// the argument match %lld whatever type IntegerType is, and snprintf cuts text that would not fit
// the 64 bytes.
VQ_STATUS writeNumber(vqDevice*, const EPNodePtr& node, std::uint16_t, std::uint16_t, DoubleType value,
                      IntegerType integer) {
  char text[64];
  std::snprintf(text, sizeof text, "number ep%d %.1f %lld", node->EPId, value, static_cast<long long>(integer));
  handled().push_back(text);
  return VQ_SUCCESS;
}
// Builds the string from the pointer and the length, so the bytes need no terminating zero.
VQ_STATUS writeBytes(vqDevice*, const EPNodePtr& node, std::uint16_t, std::uint16_t, const std::uint8_t* data,
                     std::uint32_t length) {
  handled().push_back("bytes ep" + std::to_string(node->EPId) + " " + std::string(data, data + length));
  return VQ_SUCCESS;
}

// Starts from a message of type 1 and overwrites the eight value bytes at offset 12 with the
// double's bit pattern. Copying the bits avoids a conversion that would lose the fraction; the
// message must hold at least 20 bytes.
std::vector<std::uint8_t> doubleMessage(std::int32_t EPId, double value) {
  std::vector<std::uint8_t> m = deviceMessage(EPId, 1);
  std::memcpy(m.data() + 12, &value, 8);
  return m;
}

// Each message reaches the handler of its type with the value in both forms;
// a node without that handler, an unknown id and a failing read are refused
// with the line that names them, and an unknown type is left alone.
TEST_F(RoutingTest, ClientMessagesReachTheHandlerOfTheirType) {
  // Node 2000 has all three handlers and node 2001 none, while 2999 is never added. That separates
  // a missing node from a node that cannot do what is asked, each with its own log line.
  const EPNodePtr full = DeviceStateEPNodesAdd(state().endpoints, 2000, 8);
  full->ReadDataFunc = &readNode;
  full->WriteDataNumberFunc = &writeNumber;
  full->WriteDataByteArrayFunc = &writeBytes;
  DeviceStateEPNodesAdd(state().endpoints, 2001, 8);
  struct Case {
    const char* what;
    std::vector<std::uint8_t> message;
    VQ_STATUS read;
    VQ_STATUS status;
    std::vector<std::string> calls;
    std::vector<std::string> errors;
  };
  // A number reaches the handler as a double and as an integer: -2.7 comes with -2, not -3, and
  // the integer 5 comes with 5.0. In the overflow case the handler has run, so its call is logged
  // and its status is passed on together with two error lines. Type 3 calls nothing, logs no error
  // and still succeeds.
  const Case cases[] = {
      {"a read", deviceMessage(2000, 64), VQ_SUCCESS, VQ_SUCCESS, {"read ep2000 ref7 s3"}, {}},
      {"a double, truncated toward zero",
       doubleMessage(2000, -2.7),
       VQ_SUCCESS,
       VQ_SUCCESS,
       {"number ep2000 -2.7 -2"},
       {}},
      {"an integer", deviceMessage(2000, 2, 5), VQ_SUCCESS, VQ_SUCCESS, {"number ep2000 5.0 5"}, {}},
      {"a byte array", deviceMessage(2000, 7, 0, {'a', 'b', 'c'}), VQ_SUCCESS, VQ_SUCCESS, {"bytes ep2000 abc"}, {}},
      {"type 3", deviceMessage(2000, 3), VQ_SUCCESS, VQ_SUCCESS, {}, {}},
      {"a read whose answer finds no room",
       deviceMessage(2000, 64),
       VQ_OVERFLOW,
       VQ_OVERFLOW,
       {"read ep2000 ref7 s3"},
       {"VQ_OVERFLOW:", "DeviceStateMsgHandler ERROR OUT 1 (EPId=2000)."}},
      {"an unknown id",
       deviceMessage(2999, 64),
       VQ_SUCCESS,
       VQ_NOT_FOUND,
       {},
       {"DeviceStateMsgHandler node not found (EPId=2999)."}},
      {"a read without ReadDataFunc",
       deviceMessage(2001, 64),
       VQ_SUCCESS,
       VQ_NOT_FOUND,
       {},
       {"DeviceStateMsgHandler node not readable - no ReadDataFunc set (EPId=2001)."}},
      {"a number without its handler",
       deviceMessage(2001, 2, 1),
       VQ_SUCCESS,
       VQ_NOT_FOUND,
       {},
       {"DeviceStateMsgHandler node not writeable for numbers (EPId=2001)."}},
      {"bytes without their handler",
       deviceMessage(2001, 7, 0, {1}),
       VQ_SUCCESS,
       VQ_NOT_FOUND,
       {},
       {"DeviceStateMsgHandler node not writeable for byte arrays (EPId=2001)."}},
  };
  for (const Case& c : cases) {
    handled().clear();
    readStatus = c.read;
    // A recorder per case, so error lines of an earlier case cannot satisfy or spoil this
    // comparison.
    LogRecorder log;
    EXPECT_EQ(DeviceStateMsgHandler(&dev(), c.message.data(), std::uint32_t(c.message.size())), c.status) << c.what;
    EXPECT_THAT(handled(), ElementsAreArray(c.calls)) << c.what;
    EXPECT_THAT(log.startingWith(logging::error, ""), ElementsAreArray(c.errors)) << c.what;
  }
  readStatus = VQ_SUCCESS;
}

// The list's header, while it is awaited, opens the FEATURES row over the
// whole list and asks for all of it; in any other state, or with another
// name, it is routed like any data.
TEST_F(RoutingTest, FeatureListHeaderOpensTheRowOverTheWholeList) {
  // Eight name bytes without a terminator, then the number with its least significant byte first:
  // 1000 is 0x3E8 and becomes E8 03 00 00. The result is 12 bytes long.
  auto header = [](const char* name, std::uint32_t records) {
    std::vector<std::uint8_t> h(name, name + 8);
    for (int i = 0; i < 4; ++i) h.push_back(std::uint8_t(records >> (8 * i)));
    return h;
  };
  std::vector<std::uint8_t> zeroForBlank = header("FEATURE ", 1000);
  zeroForBlank[7] = 0;
  std::vector<std::uint8_t> cutShort = header("FEATURE ", 1000);
  cutShort.pop_back();
  struct Case {
    const char* what;
    int stateBefore;
    std::vector<std::uint8_t> message;
    VQ_STATUS status;
    int stateAfter;
    std::uint32_t rowLength;  // 0: no FEATURES row
  };
  // The row's stride is the header's own 12 bytes plus the number it carries: 12 + 1000 = 1012.
  // With a zero in place of the last blank the name no longer matches, so the state stays 2 and
  // the data count as ordinary. Eleven bytes are refused with VQ_LENGTH, and the state stays as
  // well.
  const Case cases[] = {
      {"the header awaited", 2, header("FEATURE ", 1000), VQ_SUCCESS, 3, 1012},
      {"the whole list awaited", 3, header("FEATURE ", 1000), VQ_SUCCESS, 3, 0},
      {"a zero for the blank", 2, zeroForBlank, VQ_SUCCESS, 2, 0},
      {"a header cut short", 2, cutShort, VQ_LENGTH, 2, 0},
  };
  for (const Case& c : cases) {
    state().featureListState = c.stateBefore;
    // The first case leaves a FEATURES row behind. It is taken out of the map before the pointer
    // is cleared; otherwise the cases that expect no row would find the old one.
    if (state().featuresRow != nullptr) {
      FeatureMapRemove(state().featureMap, state().featuresRowIndex);
      state().featuresRow = nullptr;
    }
    EXPECT_EQ(DeviceStateDataHandler(&dev(), kFeatureListAddress, std::uint32_t(c.message.size()), c.message.data()),
              c.status)
        << c.what;
    EXPECT_EQ(state().featureListState, c.stateAfter) << c.what;
    if (c.rowLength == 0) {
      EXPECT_EQ(state().featuresRow, nullptr) << c.what;
      // Without a row the checks below would dereference a null pointer.
      continue;
    }
    ASSERT_NE(state().featuresRow, nullptr) << c.what;
    EXPECT_STREQ(state().featuresRow->name, "FEATURES") << c.what;
    EXPECT_EQ(state().featuresRow->stride, c.rowLength) << c.what;
    EXPECT_EQ(state().featuresRow->info, kFeatureListAddress | 0xFFF) << c.what;
    EXPECT_EQ(state().featuresRow->ProcessDataFunc, &KT7FeatureListProcessData) << c.what;
    EXPECT_TRUE(state().requestTime.is_special()) << c.what << ": the retry interval starts at the next pass";
  }
}

// ---- malformed feature lists ----

std::vector<std::uint8_t> le32(std::uint32_t v) {
  // Least significant byte first, as the records store their numbers: 200 becomes C8 00 00 00.
  return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
}
std::vector<std::uint8_t> cat(const std::vector<std::vector<std::uint8_t>>& parts) {
  std::vector<std::uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// Replaces the length field in bytes 4 to 7 of a copy and leaves the record's real size alone. The
// stated length and the bytes present can thus disagree, which is what the malformed cases need.
std::vector<std::uint8_t> withLength(std::vector<std::uint8_t> record, std::uint32_t length) {
  const auto bytes = le32(length);
  std::copy(bytes.begin(), bytes.end(), record.begin() + 4);
  return record;
}

using I = SimKT7Instrument;

class FeatureRecordsTest : public KT7DeviceFixture {
protected:
  // A new instrument whose thread stands where a second read of the list
  // is processed.
  void freshDevice() {
    // Groups once built stay in the tree and in the device state, so each case starts on a new
    // thread, bus and instrument. Otherwise a group left by the case before could satisfy the
    // checks of the next one.
    thread.reset();
    list.reset();
    sim = std::make_shared<SimLibUSB>();
    instrument = std::make_shared<SimKT7USBDevice>();
    open();
    dev().pre();
    state().featureListState = 5;
  }
};

TEST_F(FeatureRecordsTest, MalformedListsProcessNothing) {
  const auto system = I::record(12, "SYSTEM  ", I::descriptor(I::kSystemBlock, 64, 1));
  // The data window's stride of 256 is what the test later looks for in Cmd.MaxDataLength as proof
  // that this record was processed.
  const auto command = I::record(15, "COMMANDS",
                                 cat({I::descriptor(I::kCommandBlock, 16, 1), I::descriptor(I::kDataWindow, 256, 1)}));
  std::vector<std::uint8_t> twenty;
  // Nineteen fillers and the system record last make exactly twenty. A built SYSTEM group then
  // shows that the twentieth record is still processed.
  for (int i = 0; i < 19; ++i) twenty = cat({twenty, I::record(2, "NOTHING ", {})});
  twenty = cat({twenty, system});
  struct Case {
    const char* what;
    std::vector<std::uint8_t> list;
    VQ_STATUS status;
    bool systemBuilt;
    bool commandBuilt;
  };
  // The lists refused with VQ_LENGTH hold an intact system record, and yet SYSTEM is not built:
  // the list is checked as a whole before any record is processed. A record needs at least its 16
  // header bytes, so lengths 0 and 15 fail, as do 10 leftover bytes. The two last cases pass that
  // check and fail while being processed, which leaves the status at 0. There 0x10000 x 0x10000 is
  // 2^32, one more than 32 bits can hold.
  const Case cases[] = {
      {"a whole list", cat({command, system}), 0, true, true},
      {"twenty records", twenty, 0, true, false},
      {"a 21st record", cat({twenty, I::record(2, "NOTHING ", {})}), VQ_LENGTH, false, false},
      {"a record cut inside its header",
       cat({system, std::vector<std::uint8_t>(command.begin(), command.begin() + 10)}), VQ_LENGTH, false, false},
      {"a length past the data", cat({system, withLength(command, 200)}), VQ_LENGTH, false, false},
      {"a record of length 0", cat({system, withLength(command, 0)}), VQ_LENGTH, false, false},
      {"a record of length 15", cat({system, withLength(command, 15)}), VQ_LENGTH, false, false},
      {"padding between records", cat({command, {0, 0, 0, 0, 0, 0, 0}, system}), 0, true, true},
      // A bad record stops the pass; the records processed before it stay.
      {"a command record with one descriptor",
       cat({I::record(15, "COMMANDS", I::descriptor(I::kCommandBlock, 16, 1)), system}), 0, false, false},
      {"a block past 32 bits", I::record(12, "SYSTEM  ", I::descriptor(0x05000000, 0x10000, 0x10000)), 0, false, false},
  };
  for (const Case& c : cases) {
    freshDevice();
    const VQ_STATUS status = KT7FeatureListProcessData(&dev(), nullptr, 0x07800000, 0, c.list.data(),
                                                       std::uint32_t(c.list.size()));
    EXPECT_EQ(status, c.status) << c.what;
    const auto systemNode = nodeAt(state().tree->root, "SYSTEM");
    // The group node can exist without children when its record was turned down, so its presence
    // alone does not prove that the group was built.
    EXPECT_EQ(systemNode != nullptr && !systemNode->children.empty(), c.systemBuilt) << c.what;
    EXPECT_EQ(state().Cmd.MaxDataLength == 256, c.commandBuilt) << c.what;
    EXPECT_EQ(state().pendingUpdates, c.systemBuilt ? 1 : 0) << c.what << ": only EXTCLK's read-back is open";
  }
}

// The table builds the groups in its own order whatever the list's order, a
// code's second record and codes without an entry build nothing, and a bad
// record stops the pass where it stands.
TEST_F(FeatureRecordsTest, GroupsAreBuiltInTheTablesOrderAndOnlyOnce) {
  const auto auxIns = I::record(
      9, "AUXINS  ",
      cat({I::descriptor(I::kAuxInSettings, 4, 1), I::descriptor(I::kAuxInSamples, I::kSampleStride, 2)}));
  const auto plls = I::record(16, "PLLS    ", I::descriptor(I::kPllBlock, I::kPllStride, 1), 2);
  const auto oscs = I::record(4, "OSCS    ", I::descriptor(I::kOscBlock, I::kOscStride, 2));
  // Same code 4 as the record before, but three oscillators instead of two, so the count tells
  // which of the two records was used.
  const auto moreOscs = I::record(4, "OSCS2   ", I::descriptor(I::kOscBlock + 0x1000, I::kOscStride, 3));
  const auto features = I::record(17, "FEATURES", I::descriptor(I::kFeaturesBlock, 60, 1));
  const auto twoFeatureBlocks = I::record(
      17, "FEATURES", cat({I::descriptor(I::kFeaturesBlock, 60, 1), I::descriptor(0x07410000, 60, 1)}));
  const auto nothing = I::record(2, "NOTHING ", I::descriptor(0x07420000, 4, 1));
  const auto shortCheck = I::record(1, "CHECK   ", {1, 2, 3});
  const auto unknown = I::record(40, "UNKNOWN ", {});
  const auto process = [&](const std::vector<std::uint8_t>& records) {
    freshDevice();
    return KT7FeatureListProcessData(&dev(), nullptr, 0x07800000, 0, records.data(), std::uint32_t(records.size()));
  };
  // A function rather than a stored pointer, because process replaces the device and the tree
  // along with it.
  const auto root = [&] { return state().tree->root; };

  {
    SCOPED_TRACE("PLLS listed before the aux inputs it selects from");
    LogRecorder log;
    ASSERT_EQ(process(cat({plls, oscs, moreOscs, nothing, unknown, auxIns})), VQ_SUCCESS);
    // With the aux inputs built first the PLL's input names one of them.
    const EPNodePtr input = DeviceStateEPNodesGet(state().endpoints, epOf("PLLS/0/ADCSELECT"));
    ASSERT_TRUE(input);
    EXPECT_EQ(detail::settingWord(*input), 0u);
    EXPECT_EQ(state().AuxInCount, 1u);
    // The first OSCS record only; the second and the unknown code are listed.
    EXPECT_EQ(state().OscCount, 2u);
    EXPECT_THAT(childNames(nodeAt(root(), "OSCS")), ElementsAre("0", "1"));
    // The two lines are for OSCS2, a repeated code, and UNKNOWN, a code without an entry. The log
    // prints codes in hexadecimal, so 40 shows as 0028.
    EXPECT_EQ(log.count(logging::debug, "Not processed feature:"), 2u);
    EXPECT_EQ(log.count(logging::debug, "Name = 'OSCS2   ' (Code=0004)"), 1u);
    EXPECT_EQ(log.count(logging::debug, "Name = 'UNKNOWN ' (Code=0028)"), 1u);
    EXPECT_EQ(log.count(logging::debug, "Name = 'NOTHING ' (Code=0002)"), 0u) << "code 2 is accepted";
    EXPECT_EQ(log.count(logging::info, "FEATURELIST_DONE!"), 1u);
    // The final list state processes the accessories alone: every group
    // keeps its endpoints.
    const std::int32_t before = epOf("OSCS/0/FREQ");
    const auto again = cat({plls, oscs, auxIns});
    ASSERT_EQ(KT7FeatureListProcessData(&dev(), nullptr, 0x07800000, 0, again.data(), std::uint32_t(again.size())),
              VQ_SUCCESS);
    EXPECT_EQ(epOf("OSCS/0/FREQ"), before);
  }
  {
    SCOPED_TRACE("a FEATURES record of two blocks");
    LogRecorder log;
    // The faulty record stands first in the list, yet OSCS is built, so the table's order decides
    // what comes before the stop. SCOPES is there to show that later groups do not even get their
    // group node.
    process(cat({twoFeatureBlocks, oscs, I::record(7, "SCOPES  ", {})}));
    const auto node = nodeAt(root(), "FEATURES");
    ASSERT_TRUE(node) << "the group node is made before the record is checked";
    EXPECT_TRUE(node->children.empty());
    EXPECT_TRUE(nodeAt(root(), "OSCS")) << "built before it in the table's order";
    EXPECT_FALSE(nodeAt(root(), "SCOPES")) << "after it nothing is built";
    EXPECT_EQ(log.count(logging::error,
                        "Error in VQ_STATUS KT7ProcessFeature(vqDevice*, FeatureHeader*, unsigned char*, unsigned int, "
                        "NodeIds_t, unsigned int*)!"),
              1u);
  }
  {
    SCOPED_TRACE("a check record of three bytes");
    process(cat({features, oscs, shortCheck}));
    EXPECT_FALSE(nodeAt(root(), "OSCS")) << "code 1 comes first: nothing is built";
    EXPECT_FALSE(nodeAt(root(), "FEATURES"));
  }
}

// One leaf made an endpoint: its index and name, its register entry (or
// none), its image, and a repetition past the row refused after the leaf
// and the endpoint exist.
TEST_F(FeatureRecordsTest, EndpointCreationBindsTheLeafToItsRegisters) {
  open();
  dev().pre();
  Feature* row = nullptr;
  ASSERT_EQ(FeatureMapInsert(state().featureMap, 0x07430000, 2, 16, 0, "LEAVES  ", &row), VQ_SUCCESS);
  DeviceStateNodeGroup group;
  // The lock is held to the end of the test, since leaves are added below the root throughout and
  // parent refers to what the lock returned.
  DispatcherTreeLock lock(state().tree);
  const std::shared_ptr<TreeNode>& parent = lock.root();
  const NodeDef named{"LEAF", 1, 900, [](TreeNode& n) { n.setProperty("short", "A leaf."); }};
  const NodeDef bare{"", 2, 901, [](TreeNode& n) { n.setProperty("short", "A bare leaf."); }};

  // Counted before the leaf is added: with -1 as index the leaf takes the next free position,
  // which equals the number of children so far.
  const std::size_t siblings = parent->children.size();
  const EPNodePtr first = DeviceStateCreateEP(&dev(), &group, parent, named, 4, 4, row, 1, 8, -1);
  EXPECT_EQ(parent->children.back()->name, "LEAF");
  EXPECT_EQ(parent->children.back()->index, siblings) << "the child index addChild gave it";
  EXPECT_EQ(first->repetition, 1);
  EXPECT_EQ(first->offset, 8u);
  EXPECT_EQ(first->length, 4u);
  EXPECT_EQ(first->valueSize, 4u);
  EXPECT_EQ(group.endpoints.count(first->EPId), 1u);
  // Register data at row + 1 x stride + 8 reach it.
  SubAddress found[4];
  std::uint32_t count = 4;
  Feature* at = nullptr;
  std::uint32_t repetition = 0;
  // The address is 0x07430000 + 1 x 16 + 8 = 0x07430018. The count goes in as the room in found,
  // four entries, and comes back as the number of endpoints hit.
  ASSERT_EQ(FeatureMapFind(state().featureMap, 0x07430018, 4, &at, &repetition, found, &count), VQ_SUCCESS);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(found[0].EPId, first->EPId);

  DeviceStateCreateEP(&dev(), &group, parent, bare, 0, 0, nullptr, 0, 0, 3);
  EXPECT_EQ(parent->children.back()->name, "3") << "an empty base name takes the index";
  DeviceStateCreateEP(&dev(), &group, parent, named, 0, 0, -1, 0, 0, 3);
  EXPECT_EQ(parent->children.back()->name, "LEAF") << "a base name stays";
  EXPECT_EQ(parent->children.back()->index, 3u);
  const EPNodePtr none = DeviceStateEPNodesGet(state().endpoints, parent->children.back()->endpoint->id);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->featureRow, -1);
  EXPECT_EQ(none->valueSize, 0u);
  EXPECT_EQ(DeviceStateWriteEPBuffer(&dev(), none, 0x07430000), VQ_LENGTH) << "no image to write";

  const std::size_t leaves = parent->children.size();
  const std::size_t endpoints = state().endpoints.nodes.size();
  try {
    // The row has repetitions 0 and 1, so 2 is the first one refused. The exception comes after
    // the leaf and endpoint were made, and nothing takes them back; a caller that catches it finds
    // both counts one higher.
    DeviceStateCreateEP(&dev(), &group, parent, named, 4, 4, row, 2, 0, -1);
    ADD_FAILURE() << "a repetition past the row's two";
  } catch (const VQException& e) {
    EXPECT_NE(std::string(e.what()).find("Can't add subfeature."), std::string::npos) << e.what();
  }
  EXPECT_EQ(parent->children.size(), leaves + 1) << "the leaf stays";
  EXPECT_EQ(state().endpoints.nodes.size(), endpoints + 1) << "and so does its endpoint";
}

// A PID record of other than three blocks builds nothing below PIDS; one
// whose common block repeats builds no controller and records nothing.
TEST_F(FeatureRecordsTest, PidRecordsOfAnotherShapeBuildNoController) {
  const auto common = [](std::uint32_t repetitions) { return I::descriptor(I::kPidCommon, 16, repetitions); };
  const auto block = I::descriptor(I::kPidBlock, I::kPidStride, 2);
  const auto spare = I::descriptor(I::kPidSpare, 16, 1);
  // Each case departs from the accepted shape in one respect: the number of blocks, or the
  // repetitions of the common block. PIDS itself exists in all of them, since only its children
  // depend on the record's shape.
  const struct {
    const char* what;
    std::vector<std::uint8_t> payload;
  } cases[] = {
      {"two blocks", cat({common(1), block})},
      {"four blocks", cat({common(1), block, spare, I::descriptor(0x07730000, 16, 1)})},
      {"a common block of two", cat({common(2), block, spare})},
  };
  for (const auto& c : cases) {
    freshDevice();
    const auto list = I::record(19, "PIDS    ", c.payload);
    KT7FeatureListProcessData(&dev(), nullptr, 0x07800000, 0, list.data(), std::uint32_t(list.size()));
    const auto pids = nodeAt(state().tree->root, "PIDS");
    ASSERT_TRUE(pids) << c.what;
    EXPECT_TRUE(pids->children.empty()) << c.what;
    EXPECT_EQ(state().PIDCount, 0u) << c.what;
    EXPECT_FALSE(state().TriggerRegisterValid) << c.what;
  }
  // The counter-check: the same blocks in the accepted shape do build two controllers, so the
  // empty groups above are due to the shape and not to the addresses or strides.
  freshDevice();
  const auto whole = I::record(19, "PIDS    ", cat({common(1), block, spare}));
  KT7FeatureListProcessData(&dev(), nullptr, 0x07800000, 0, whole.data(), std::uint32_t(whole.size()));
  EXPECT_THAT(childNames(nodeAt(state().tree->root, "PIDS")), ElementsAre("0", "1")) << "the shape that builds";
  EXPECT_EQ(state().PIDCount, 2u);
}

TEST_F(FeatureRecordsTest, KernelBlockTooShortForItsFlagsBuildsNoCpu) {
  // Three blocks as expected, but the kernel block is only 128 bytes long. The call still returns
  // 0, and the sole trace of the refusal is a CPUS node without children.
  const auto cpu = I::record(13, "RTCPU   ",
                             cat({I::descriptor(I::kCpuControl, 16, 1), I::descriptor(I::kProgramArea, 4096, 1),
                                  I::descriptor(I::kKernelBlock, 128, 1)}));
  open();
  dev().pre();
  state().featureListState = 5;
  EXPECT_EQ(KT7FeatureListProcessData(&dev(), nullptr, 0x07800000, 0, cpu.data(), std::uint32_t(cpu.size())), 0);
  const auto cpus = nodeAt(state().tree->root, "CPUS");
  ASSERT_TRUE(cpus);
  EXPECT_TRUE(cpus->children.empty());
}

}  // namespace
}  // namespace test
}  // namespace norvex
