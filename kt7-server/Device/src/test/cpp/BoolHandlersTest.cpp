// The on/off handlers every group installs on a switch held in one register
// word: the plain set (a non-zero word is on) and the inverted set (a zero
// word is on), driven as the device and the sessions drive them.

#include "DeviceTestSupport.hpp"
#include "KT7DeviceFixture.hpp"
#include "KT7UnitGroups.hpp"

#include <gmock/gmock.h>

#include <cstring>
#include <vector>

namespace norvex {
namespace test {
namespace {

// Both nodes have the same register layout and differ in their handlers, so one case table can
// drive either by picking a node.
class BoolHandlersTest : public KT7DeviceFixture {
protected:
  void SetUp() override {
    openPrepared();
    // Held to the end of SetUp, since both nodes are created below the root this lock hands out.
    DispatcherTreeLock lock(state().tree);
    const NodeDef plainDef{"PLAIN", 1, 900, [](TreeNode& n) { n.setProperty("short", "A switch."); }};
    const NodeDef invertedDef{"INVERTED", 2, 901, [](TreeNode& n) { n.setProperty("short", "An active-low one."); }};
    plain = DeviceStateCreateEP(&dev(), &group, lock.root(), plainDef, 4, 4, -1, 0, 0, -1);
    DeviceStateSetHandlers(*plain, &DeviceStateBoolReceivedData, &DeviceStateBoolReadData,
                           &DeviceStateBoolWriteDataNumber);
    inverted = DeviceStateCreateEP(&dev(), &group, lock.root(), invertedDef, 4, 4, -1, 0, 0, -1);
    DeviceStateSetHandlers(*inverted, &DeviceStateBoolInvReceivedData, &DeviceStateBoolInvReadData,
                           &DeviceStateBoolInvWriteDataNumber);
  }

  DeviceStateNodeGroup group;
  EPNodePtr plain;
  EPNodePtr inverted;
};

enum class Op { Received, Read, SetInteger, SetDouble };

struct Case {
  const char* what;
  bool invertedSet;
  std::uint32_t wordBefore;
  Op op;
  // For Received this is the raw register word; for the two set operations it is the number a
  // client sends.
  double input;
  std::uint32_t wordAfter;
  // The record it leaves (none: no record).
  bool answers;
  std::int64_t value;
  // In the rows, 1 marks a read or a setting that left the word as it was (7 where 1 stands), and
  // 0 a changed word or one from the device.
  std::uint16_t flags;
};

// Received data is compared word by word: 4 after 2 leaves a record although the value stays 1,
// and a second 4 leaves none. Settings store a normalized word, so 5 becomes 1 in the plain set,
// and -1 becomes 0 in the inverted set.
const Case kCases[] = {
    {"a word 2 from the device", false, 0, Op::Received, 2, 2, true, 1, 0},
    {"then a word 4: the word changed, the value not", false, 2, Op::Received, 4, 4, true, 1, 0},
    {"the same word again", false, 4, Op::Received, 4, 4, false, 0, 0},
    {"a word 0 on an active-low switch", true, 1, Op::Received, 0, 0, true, 1, 0},
    {"a word 3 on an active-low switch", true, 0, Op::Received, 3, 3, true, 0, 0},
    {"a read of word 0", false, 0, Op::Read, 0, 0, true, 0, 1},
    {"a read of word 0, active low", true, 0, Op::Read, 0, 0, true, 1, 1},
    {"setting 5", false, 0, Op::SetInteger, 5, 1, true, 1, 0},
    {"setting 7 where 1 stands", false, 1, Op::SetInteger, 7, 1, true, 1, 1},
    {"setting 0", false, 1, Op::SetInteger, 0, 0, true, 0, 0},
    {"setting 0.5 as a double: truncated, off", false, 1, Op::SetDouble, 0.5, 0, true, 0, 0},
    {"setting 1, active low", true, 1, Op::SetInteger, 1, 0, true, 1, 0},
    {"setting -1 where it is on, active low", true, 0, Op::SetInteger, -1, 0, true, 1, 1},
    {"setting 0, active low", true, 0, Op::SetInteger, 0, 1, true, 0, 0},
};

TEST_F(BoolHandlersTest, EveryCaseOfBothSets) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const EPNodePtr& node = c.invertedSet ? inverted : plain;
    // Each row starts from its own word, with flags, active list and record FIFO emptied, so no
    // row depends on the one before it.
    detail::setSettingWord(*node, c.wordBefore);
    DeviceStateEPNodesDisableStream(state().endpoints, node->EPId);
    node->flags = 0;
    state().endpoints.active.clear();
    takeRecords(dev().rdFifo_i);
    const bool session = c.op != Op::Received;
    switch (c.op) {
      case Op::Received: {
        const std::uint32_t word = std::uint32_t(c.input);
        std::uint8_t bytes[4];
        std::memcpy(bytes, &word, 4);
        ASSERT_EQ(node->ReceivedDataFunc(&dev(), node, bytes, 4), VQ_SUCCESS);
        break;
      }
      case Op::Read: {
        // Type 64 carries no value, so this message is just the 12-byte header.
        const auto message = deviceMessage(node->EPId, 64);
        ASSERT_EQ(DeviceStateMsgHandler(&dev(), message.data(), std::uint32_t(message.size())), VQ_SUCCESS);
        break;
      }
      case Op::SetInteger:
      case Op::SetDouble: {
        auto message = deviceMessage(node->EPId, c.op == Op::SetDouble ? 1 : 2, std::int64_t(c.input));
        // deviceMessage has already put the truncated integer at offset 12. The double's own bits
        // must replace it, or 0.5 would arrive as 0 and its truncation would go untested.
        if (c.op == Op::SetDouble) std::memcpy(message.data() + 12, &c.input, 8);
        ASSERT_EQ(DeviceStateMsgHandler(&dev(), message.data(), std::uint32_t(message.size())), VQ_SUCCESS);
        EXPECT_NE(node->flags & kEPActive, 0) << "the word is written, changed or not";
        break;
      }
    }
    EXPECT_EQ(detail::settingWord(*node), c.wordAfter);
    const std::vector<ValueRecord> records = takeRecords(dev().rdFifo_i);
    if (!c.answers) {
      EXPECT_THAT(records, ::testing::IsEmpty());
      continue;
    }
    // Fatal, because the lines below index the first record.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].EPId, node->EPId);
    EXPECT_EQ(records[0].type, record::kInteger);
    EXPECT_EQ(records[0].integer(), c.value);
    EXPECT_EQ(records[0].flags, c.flags);
    // 7 and 3 are the reference and session deviceMessage writes into its header. Data from the
    // device answers nobody and carries neither.
    EXPECT_EQ(records[0].reference, session ? 7 : 0);
    EXPECT_EQ(records[0].session, session ? 3 : record::kNoSession);
  }
}

}  // namespace
}  // namespace test
}  // namespace norvex
