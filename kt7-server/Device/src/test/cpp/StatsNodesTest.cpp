// The nodes every instrument has before its feature list: the USB
// statistics and the supply monitor, handed over one value at a time and
// read by sessions; the clock base; the hidden raw register access. Each as
// a client lists it.

#include "DeviceTestSupport.hpp"
#include "KT7DeviceFixture.hpp"

#include <gmock/gmock.h>

#include <string>
#include <vector>

namespace norvex {
namespace test {
namespace {

using ::testing::IsEmpty;

// Both tests start from a device that is prepared and a read FIFO that has been drained. Every
// later takeRecords therefore returns just what the step before it produced, which is what lets
// the tests compare exact record counts.
class StatsNodesTest : public KT7DeviceFixture {
protected:
  void SetUp() override {
    openPrepared();
    // Drops whatever opening and preparing left in the FIFO; otherwise those records would be
    // counted with the first answer.
    takeRecords(dev().rdFifo_i);
  }
  // A session's message handled at once, and the records it left.
  std::vector<ValueRecord> handle(const std::vector<std::uint8_t>& message, VQ_STATUS expected = VQ_SUCCESS) {
    // The handler is called directly instead of through a device pass, so its records are in the
    // FIFO when it returns. The check is an EXPECT because ASSERT needs a function that returns
    // void.
    EXPECT_EQ(DeviceStateMsgHandler(&dev(), message.data(), std::uint32_t(message.size())), expected);
    return takeRecords(dev().rdFifo_i);
  }
};

struct StatsCase {
  StatsValue value;
  const char* path;
  // True for the two byte totals, which stay silent when the same value is handed over again;
  // false for the means, supplies and temperature, which report every time.
  bool changedOnly;
};
const StatsCase kStats[] = {
    {StatsBytesSent, "STATS/BYTESSENT", true},      {StatsBytesReceived, "STATS/BYTESRECEIVED", true},
    {StatsMeanMsgCount, "STATS/MEANMSGCNT", false}, {StatsMeanPollCount, "STATS/MEANPOLLCNT", false},
    {StatsV12, "STATS/PHYSICAL/1V2", false},        {StatsV18, "STATS/PHYSICAL/1V8", false},
    {StatsV25, "STATS/PHYSICAL/2V5", false},        {StatsV33, "STATS/PHYSICAL/3V3", false},
    {StatsV50, "STATS/PHYSICAL/5V0", false},        {StatsTemp, "STATS/PHYSICAL/TEMP", false},
};

// A total goes to subscribers when it changed, a mean every time; a read
// answers the last value to the requester alone, as a double whatever the
// node's kind, and 0 before the first.
TEST_F(StatsNodesTest, UpdatesReachSubscribersAndReadsTheLastValue) {
  // The device is shared by all rows, so each row first reads its own node while it is still 0 and
  // leaves no record behind for the next.
  for (const StatsCase& c : kStats) {
    SCOPED_TRACE(c.path);
    const std::int32_t EPId = epOf(c.path);
    std::vector<ValueRecord> records = handle(deviceMessage(EPId, 64));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].number(), 0.0) << "nothing handed over yet";

    // 12.5 has an exact binary form, so the double can be compared with EXPECT_EQ. It also has a
    // fraction, which would be lost if a byte total were passed on as an integer.
    DeviceStateSetStats(&dev(), c.value, 12.5);
    records = takeRecords(dev().rdFifo_i);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].EPId, EPId);
    EXPECT_EQ(records[0].type, record::kDouble);
    EXPECT_EQ(records[0].reference, 0);
    EXPECT_EQ(records[0].session, record::kNoSession);
    EXPECT_EQ(records[0].flags, 0);
    EXPECT_EQ(records[0].number(), 12.5);

    // Handing over 12.5 a second time leaves no record for STATS/BYTESSENT and one for
    // STATS/PHYSICAL/1V2.
    DeviceStateSetStats(&dev(), c.value, 12.5);
    EXPECT_EQ(takeRecords(dev().rdFifo_i).size(), c.changedOnly ? 0u : 1u) << "the same value again";

    records = handle(deviceMessage(EPId, 64));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].type, record::kDouble);
    // Reference 7, session 3 and flag 1 mark an answer to one requester, against reference 0,
    // kNoSession and flag 0 in the update above.
    EXPECT_EQ(records[0].reference, 7);
    EXPECT_EQ(records[0].session, 3);
    EXPECT_EQ(records[0].flags, 1);
    EXPECT_EQ(records[0].number(), 12.5);

    EXPECT_THAT(handle(deviceMessage(EPId, 2, 1), VQ_NOT_FOUND), IsEmpty()) << "no statistic takes a write";
  }
  // The cast lets any integer through, so the setter itself has to ignore a value that names no
  // statistic.
  for (int outside : {-1, 10}) {
    DeviceStateSetStats(&dev(), StatsValue(outside), 1.0);
    EXPECT_THAT(takeRecords(dev().rdFifo_i), IsEmpty()) << outside;
  }
  const auto clock = handle(deviceMessage(epOf("CLOCKBASE"), 64));
  ASSERT_EQ(clock.size(), 1u) << "the requester's answer and nothing for subscribers";
  EXPECT_EQ(clock[0].type, record::kInteger);
  EXPECT_EQ(clock[0].flags, 1);
  // The same ticks per second appear in SystemCpuGroupsTest, where a SYNCTIME of 1.0 is stored as
  // 210000000.
  EXPECT_EQ(clock[0].integer(), 210000000);
}

TEST_F(StatsNodesTest, EveryNodeAsAClientListsIt) {
  // A row holds the path, the sort position among its siblings, the type code and the properties
  // in alphabetical order, each with a letter for its type. Row order does not matter for the
  // position: MEANMSGCNT is written before MEANPOLLCNT but sorts fourth, after it.
  const DocumentedNode rows[] = {
      {"CLOCKBASE", 1, 18, "read=s:integer|short=s:Provides clockbase value for the device"},
      {"STATS", 5, 49, "short=s:Nodes providing statistical data about the device."},
      {"STATS/BYTESSENT", 1, 50, "read=s:integer|short=s:Total amount of bytes sent via USB.|unit=s:Bytes"},
      {"STATS/BYTESRECEIVED", 2, 51, "read=s:integer|short=s:Total amount of bytes received via USB.|unit=s:Bytes"},
      {"STATS/MEANMSGCNT", 4, 53, "read=s:double|short=s:Average message-count.|unit=s:Messages/Second"},
      {"STATS/MEANPOLLCNT", 3, 52, "read=s:double|short=s:Average poll-count.|unit=s:Polls/Second"},
      {"STATS/PHYSICAL", 5, 54, "short=s:Group of nodes providing some physical information on the device."},
      {"STATS/PHYSICAL/1V2", 1, 55,
       "precision=i:3|read=s:double|short=s:Actual voltage of the 1.2volts supply.|unit=s:Volts"},
      {"STATS/PHYSICAL/1V8", 2, 56,
       "precision=i:3|read=s:double|short=s:Actual voltage of the 1.8volts supply.|unit=s:Volts"},
      {"STATS/PHYSICAL/2V5", 3, 57,
       "precision=i:3|read=s:double|short=s:Actual voltage of the 2.5volts supply.|unit=s:Volts"},
      {"STATS/PHYSICAL/3V3", 4, 58,
       "precision=i:3|read=s:double|short=s:Actual voltage of the 3.3volts supply.|unit=s:Volts"},
      {"STATS/PHYSICAL/5V0", 5, 59,
       "precision=i:3|read=s:double|short=s:Actual voltage of the 5.0volts supply.|unit=s:Volts"},
      {"STATS/PHYSICAL/TEMP", 6, 60, "read=s:double|short=s:Actual temperature.|unit=s:Degrees Celsius"},
      {"RAW", 6, 61, "nolist=b:1|short=s:infrastructure to access registers directly."},
      {"RAW/READ", 1, 62, "nolist=b:1|short=s:nodes to read registers."},
      {"RAW/READ/ADDRESS", 1, 63, "nolist=b:1|read=s:integer|short=s:address to listen to.|write=s:integer"},
      {"RAW/READ/REQUEST", 2, 64,
       "nolist=b:1|short=s:write a length into this node and the register will be read.|write=s:integer"},
      {"RAW/READ/DATA", 3, 65, "nolist=b:1|short=s:output of the data.|stream=s:bytearray"},
      {"RAW/WRITE", 2, 66, "nolist=b:1|short=s:node to write registers.|write=s:bytearray"},
  };
  const auto root = state().tree->root;
  // The helper returns the rows that differ, so a failure prints them together instead of stopping
  // at the first.
  EXPECT_THAT(documentationMisses(root, "", rows), IsEmpty());
  // The endpoints print their doubles with the node's precision (none: 0).
  for (const StatsCase& c : kStats) {
    const auto node = nodeAt(root, c.path);
    ASSERT_TRUE(node && node->endpoint) << c.path;
    const std::string path = c.path;
    // The endpoint's valueType is the precision from the rows above: 3 for STATS/PHYSICAL/1V2, but
    // 0 for STATS/PHYSICAL/TEMP, which sits in the same branch and has no precision property.
    EXPECT_EQ(node->endpoint->valueType, path.find("PHYSICAL/") != std::string::npos && c.value != StatsTemp ? 3 : 0)
        << c.path;
  }
  // STATS lists the ten statistics, RAW its four nodes; CLOCKBASE is in no group.
  const DeviceStateNodeGroup* stats = DeviceStateFindGroup(&dev(), kStatsGroupId);
  const DeviceStateNodeGroup* raw = DeviceStateFindGroup(&dev(), kRawGroupId);
  ASSERT_TRUE(stats && raw);
  EXPECT_EQ(stats->endpoints.size(), 10u);
  // The four are READ/ADDRESS, READ/REQUEST, READ/DATA and WRITE. RAW and RAW/READ only group
  // others and do not count.
  EXPECT_EQ(raw->endpoints.size(), 4u);
  const std::int32_t clockBase = epOf("CLOCKBASE");
  for (const auto& group : state().groups) {
    EXPECT_EQ(group->endpoints.count(clockBase), 0u) << group->nodeId;
  }
}

}  // namespace
}  // namespace test
}  // namespace norvex
