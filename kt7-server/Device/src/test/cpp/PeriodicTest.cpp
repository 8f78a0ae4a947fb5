// The periodic handling of the device layer on its own clock: feature-list
// re-requests every 400 ms, timers, tree updates and read-backs.

#include "DeviceTestSupport.hpp"
#include "KT7DeviceFixture.hpp"

#include <gmock/gmock.h>

namespace norvex {
namespace test {
namespace {

class PeriodicTest : public KT7DeviceFixture {};

TEST_F(PeriodicTest, FeatureListIsRequestedAgainEvery400Milliseconds) {
  open();
  instrument->setSilent(true);
  dev().pre();
  LogRecorder log;
  pass();
  EXPECT_EQ(state().featureListState, 2);
  pass(399);
  EXPECT_FALSE(logged(log, "Requesting featurelist aperture again"));
  pass(1);
  EXPECT_TRUE(logged(log, "Requesting featurelist aperture again (Address=08020000, Length=12)!"));
  // The device answers again: the whole list is read and the tree built.
  instrument->setSilent(false);
  EXPECT_TRUE(passUntil([&] { return dev().initialized_i; }));
}

void noop(vqDevice*) {}
int fired = 0;
void count(vqDevice*) { ++fired; }

TEST_F(PeriodicTest, FourTimersAtMostAndTheDueOnesFire) {
  open();
  dev().pre();
  const Ptime t0 = boost::posix_time::time_from_string("2026-01-01 00:00:00");
  DeviceStateSetCurrentTime(&dev(), t0);
  fired = 0;
  DeviceStateTimer* handles[4] = {};
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(DeviceStateTimerStart(&dev(), boost::posix_time::milliseconds(100 * (i + 1)), &count, &handles[i]), 0);
  }
  EXPECT_EQ(DeviceStateTimerStart(&dev(), boost::posix_time::milliseconds(1), &noop, nullptr), VQ_LENGTH);
  DeviceStateTimerCancel(&dev(), handles[1]);
  DeviceStateSetCurrentTime(&dev(), t0 + boost::posix_time::milliseconds(300));
  EXPECT_EQ(fired, 2) << "the 100 ms and the 300 ms timers; the 200 ms one was cancelled";
  ASSERT_EQ(DeviceStateTimerStart(&dev(), boost::posix_time::milliseconds(0), &count, nullptr), 0);
  DeviceStateSetCurrentTime(&dev(), t0 + boost::posix_time::milliseconds(300));
  EXPECT_EQ(fired, 3) << "expiry equal to the current time fires";
}

TEST_F(PeriodicTest, TreeIsAnnouncedOnceWhenUpdatesAndReadbacksAreDone) {
  open();
  dev().pre();
  DeviceState& s = state();
  DeviceStateTreeUpdateBegin(&dev(), "test");
  DeviceStateTreeUpdateBegin(&dev(), "test");
  DeviceStateTreeUpdateEnd(&dev(), "test");
  EXPECT_FALSE(dev().initialized_i);
  const std::int32_t ep = s.statsEndpoints[0];
  const std::int32_t other = s.statsEndpoints[1];
  DeviceStateEnableStreamEP(&dev(), ep);
  DeviceStateEnableStreamEP(&dev(), other);
  EXPECT_EQ(s.pendingUpdates, 2) << "the first streaming endpoint opens one update";
  DeviceStateTreeUpdateEnd(&dev(), "test");
  DeviceStateReadbackDone(&dev(), ep);
  EXPECT_FALSE(dev().initialized_i);
  DeviceStateReadbackDone(&dev(), other);
  EXPECT_TRUE(dev().initialized_i);
  EXPECT_TRUE(s.treeAnnounced);
  EXPECT_TRUE(s.ledRunning);
}

// The periodic handling as one pass of the thread runs it: `ms` later on the
// layer's clock, then the pass's flush to the simulated instrument.
class PeriodicStepTest : public KT7DeviceFixture {
protected:
  void SetUp() override {
    SimKT7Instrument setup;
    setup.spontaneousMs = 0;
    open(setup);
    dev().pre();
  }
  VQ_STATUS step(long ms) {
    dev().clock += boost::posix_time::milliseconds(ms);
    const VQ_STATUS status = DeviceStateSendChanges(&dev());
    dev().flush();
    return status;
  }
  static constexpr std::uint32_t kLed = 0x07A00000;
};

// The first announcement writes 1 to the LEDs; from the next pass on they
// blink every 100 ms for 19 steps and end dark. A later announcement is a
// change: it neither blinks nor marks the device initialised again.
TEST_F(PeriodicStepTest, AnnouncementBlinksTheLedsOnceForNineteenSteps) {
  ASSERT_EQ(DeviceStateAddLedAddress(&dev(), kLed), VQ_SUCCESS);
  DeviceStateTreeUpdateBegin(&dev(), "test");
  DeviceStateTreeUpdateEnd(&dev(), "test");
  EXPECT_EQ(instrument->word(kLed), 1u);
  EXPECT_TRUE(dev().initialized_i);
  step(0);
  step(99);
  EXPECT_EQ(instrument->word(kLed), 1u) << "no step within 100 ms of the first pass";
  for (std::uint32_t k = 0; k < 19; ++k) {
    if (k > 0) {
      step(99);
      EXPECT_EQ(instrument->word(kLed), (k - 1) & 1) << "step " << k << " not before 100 ms";
    }
    step(1);
    EXPECT_EQ(instrument->word(kLed), k & 1) << "step " << k;
    EXPECT_EQ(state().ledRunning, k < 18) << "step " << k;
  }
  EXPECT_FALSE(state().ledRunning);
  EXPECT_EQ(instrument->word(kLed), 0u);

  instrument->setWord(kLed, 5);
  dev().initialized_i = false;
  DeviceStateTreeUpdateBegin(&dev(), "test");
  DeviceStateTreeUpdateEnd(&dev(), "test");
  for (int i = 0; i < 5; ++i) step(100);
  EXPECT_EQ(instrument->word(kLed), 5u);
  EXPECT_FALSE(dev().initialized_i);
  EXPECT_FALSE(state().ledRunning);
}

// The operations the node groups call on the record: an endpoint entered
// twice in its group is logged once and kept; a row not of the map is not
// found; the standard request and write do nothing at address 0 and refuse
// a node without value; a statistics index past 9 reaches no node.
TEST_F(PeriodicStepTest, GroupAndEndpointOperationsOfTheRecord) {
  DeviceStateNodeGroup group;
  const EPNodePtr node = DeviceStateEPNodesAdd(state().endpoints, 3200, 4);
  {
    LogRecorder log;
    EXPECT_EQ(DeviceStateNodeGroupAddEP(&dev(), &group, node), VQ_SUCCESS);
    EXPECT_EQ(DeviceStateNodeGroupAddEP(&dev(), &group, node), VQ_SUCCESS);
    EXPECT_EQ(log.count(logging::debug, "Already registered!"), 1u);
    EXPECT_EQ(group.endpoints.size(), 1u);
  }
  Feature stray;
  EXPECT_EQ(DeviceStateNodeGroupAddFeature(&dev(), &group, &stray), VQ_NOT_FOUND);
  EXPECT_TRUE(group.features.empty());

  const EPNodePtr bare = DeviceStateEPNodesAdd(state().endpoints, 3201, 0);
  struct Case {
    const char* what;
    BufferFunc_t func;
    const EPNodePtr& node;
    std::uint32_t address;
    VQ_STATUS status;
  };
  const Case cases[] = {
      {"a request at 0", &DeviceStateRequestEPData, node, 0, VQ_SUCCESS},
      {"a write at 0", &DeviceStateWriteEPBuffer, node, 0, VQ_SUCCESS},
      {"a request without value", &DeviceStateRequestEPData, bare, 0x07A30000, VQ_LENGTH},
      {"a write without value", &DeviceStateWriteEPBuffer, bare, 0x07A30000, VQ_LENGTH},
  };
  instrument->setWord(0x07A30000, 7);
  for (const Case& c : cases) EXPECT_EQ(c.func(&dev(), c.node, c.address), c.status) << c.what;
  dev().flush();
  EXPECT_EQ(instrument->word(0x07A30000), 7u) << "nothing written";
  node->value[0] = 9;
  EXPECT_EQ(DeviceStateWriteEPBuffer(&dev(), node, 0x07A30000), VQ_SUCCESS);
  dev().flush();
  EXPECT_EQ(instrument->word(0x07A30000), 9u);

  takeRecords(dev().rdFifo_i);
  DeviceStateSetStats(&dev(), StatsValue(10), 1.0);
  DeviceStateSetStats(&dev(), StatsValue(-1), 1.0);
  EXPECT_TRUE(takeRecords(dev().rdFifo_i).empty());
  DeviceStateSetStats(&dev(), StatsTemp, 41.0);
  const auto records = takeRecords(dev().rdFifo_i);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].EPId, state().statsEndpoints[9]);
}

std::vector<std::string>& dueCalls() {
  static std::vector<std::string> calls;
  return calls;
}
VQ_STATUS recordRequest(vqDevice*, const EPNodePtr& node, std::uint32_t address) {
  dueCalls().push_back("read ep" + std::to_string(node->EPId) + " at " + std::to_string(address));
  return VQ_SUCCESS;
}
VQ_STATUS recordWrite(vqDevice*, const EPNodePtr& node, std::uint32_t address) {
  dueCalls().push_back("write ep" + std::to_string(node->EPId) + " at " + std::to_string(address));
  return VQ_SUCCESS;
}

// Each due endpoint is handled once a pass, in id order, at the place of its
// repetition and offset: its read-back asked for before its write, and then
// awaited; one without a row at address 0; one past its row dropped.
TEST_F(PeriodicStepTest, DueEndpointsAreReadBackThenWrittenOncePerPass) {
  Feature* row = nullptr;
  ASSERT_EQ(FeatureMapInsert(state().featureMap, 0x07A10000, 2, 32, 0, "DUE     ", &row), VQ_SUCCESS);
  int rowIndex = -1;
  FeatureMapGetIndex(state().featureMap, row, &rowIndex);
  struct Node {
    std::int32_t EPId;
    int row;
    std::int32_t repetition;
    std::uint32_t offset;
    bool write, read;
  };
  const Node nodes[] = {
      {3003, rowIndex, 1, 8, true, true},   // both: read first, then written
      {3001, -1, -1, 0, true, false},       // no row: address 0
      {3002, rowIndex, 2, 0, true, true},   // past the row's two repetitions
      {3004, rowIndex, 0, 4, false, true},  // read-back only
  };
  for (const Node& n : nodes) {
    const EPNodePtr node = DeviceStateEPNodesAdd(state().endpoints, n.EPId, 4);
    node->featureRow = n.row;
    node->repetition = n.repetition;
    node->offset = n.offset;
    node->RequestFromDeviceFunc = &recordRequest;
    node->WriteToDeviceFunc = &recordWrite;
    if (n.write) {
      DeviceStateEPNodesEnable(state().endpoints, n.EPId);
      DeviceStateEPNodesEnable(state().endpoints, n.EPId);
    }
    if (n.read) DeviceStateEnableStreamEP(&dev(), n.EPId);
  }
  dueCalls().clear();
  ASSERT_EQ(step(1), VQ_SUCCESS);
  EXPECT_THAT(dueCalls(), ::testing::ElementsAre("write ep3001 at 0", "read ep3003 at " + std::to_string(0x07A10028),
                                                 "write ep3003 at " + std::to_string(0x07A10028),
                                                 "read ep3004 at " + std::to_string(0x07A10004)));
  EXPECT_TRUE(state().endpoints.active.empty());
  const auto flags = [&](std::int32_t EPId) { return DeviceStateEPNodesGet(state().endpoints, EPId)->flags; };
  EXPECT_EQ(flags(3003), kEPRequested);
  EXPECT_EQ(flags(3004), kEPRequested);
  EXPECT_EQ(flags(3001), 0);
  EXPECT_EQ(flags(3002), 0);
  dueCalls().clear();
  step(1);
  EXPECT_TRUE(dueCalls().empty()) << "nothing is due twice";
}

// The accessory's state request waits while the command queue is full; the
// strobe is written only when it has an address and is enabled, and cleared
// in any case; the input pulse ends 200 ms after it began, not before, and
// marks the terminations the instrument has.
TEST_F(PeriodicStepTest, AccessoryRequestStrobeAndInputPulse) {
  for (int i = 0; i < 128; ++i) ASSERT_EQ(DeviceStateCmdSend(&dev(), nullptr, nullptr, nullptr, 19, 0, nullptr, 0), 0);
  state().tampState = 1;
  EXPECT_EQ(step(1), VQ_OVERFLOW);
  EXPECT_EQ(state().tampState, 1);
  state().Cmd.fifo->clear();
  EXPECT_EQ(step(1), VQ_SUCCESS);
  EXPECT_EQ(state().tampState, 2);

  struct Strobe {
    bool enabled;
    std::uint32_t address;
    std::uint32_t word;
  };
  const Strobe strobes[] = {{true, 0x07A20000, 1}, {false, 0x07A20004, 0}, {true, 0, 0}};
  for (const Strobe& c : strobes) {
    state().strobeEnabled = c.enabled;
    state().strobeAddress = c.address;
    state().strobePending = true;
    step(1);
    EXPECT_FALSE(state().strobePending);
    if (c.address != 0) {
      EXPECT_EQ(instrument->word(c.address), c.word) << std::hex << c.address;
    }
  }

  // An instrument with one input has one termination to mark.
  DeviceStateEPNodesAdd(state().endpoints, 3101, 4);
  state().inputProtection = 1;
  state().inputProtectionStart = dev().clock;
  state().sigInImp50EPId = {{-1, 3101}};
  EXPECT_EQ(step(200), VQ_SUCCESS);
  EXPECT_EQ(state().inputProtection, 2);
  EXPECT_THAT(state().endpoints.active, ::testing::ElementsAre(3101));
  for (std::int32_t EPId : {3200, 3201}) DeviceStateEPNodesAdd(state().endpoints, EPId, 4);
  step(1);
  state().inputProtection = 1;
  state().sigInImp50EPId = {{3200, 3201}};
  state().inputProtectionStart = dev().clock;
  EXPECT_EQ(step(150), VQ_SUCCESS);
  EXPECT_EQ(state().inputProtection, 1);
  EXPECT_TRUE(state().endpoints.active.empty());
  EXPECT_EQ(step(50), VQ_SUCCESS);
  EXPECT_EQ(state().inputProtection, 2);
  EXPECT_THAT(state().endpoints.active, ::testing::ElementsAre(3200, 3201));
}

}  // namespace
}  // namespace test
}  // namespace norvex
