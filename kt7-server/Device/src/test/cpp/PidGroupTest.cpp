// The PID group of a simulated instrument on the virtual-time bus: values
// written through client messages reach the instrument's registers as
// single-precision or bit-field words, each write followed by a strobe of
// the trigger register; shared rate and active flags reach every controller.

#include "KT7DeviceFixture.hpp"
#include "KT7UnitGroups.hpp"
#include "LogRecorder.hpp"

#include <gmock/gmock.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

namespace norvex {
namespace test {
namespace {

using ::testing::ElementsAre;
using Reports = std::vector<std::pair<std::string, double>>;

class PidGroupTest : public KT7DeviceFixture {
protected:
  void start(std::uint32_t pids, std::uint32_t dios = 0) {
    SimKT7Instrument setup;
    setup.spontaneousMs = 0;
    setup.demods = 4;
    setup.oscs = 2;
    setup.auxIns = 1;
    setup.dios = dios;
    setup.pids = pids;
    open(setup);
    startAndBuild();
    state().PLLCount = 2;
    pass();
    takeRecords(dev().rdFifo_i);
  }
  std::uint32_t registerWord(std::uint32_t pid, std::uint32_t offset) {
    return instrument->word(SimKT7Instrument::kPidBlock + pid * SimKT7Instrument::kPidStride + offset);
  }
  // The records a set on PIDS/0 produced, as (node, value) pairs, answer first.
  Reports set(const std::string& node, double value, bool integer) {
    return named(write("PIDS/0/" + node, value, integer));
  }
  Reports named(const std::vector<ValueRecord>& records) {
    Reports out;
    for (const ValueRecord& r : records) {
      for (const char* name : {"INPUT", "INPUTCHANNEL", "OUTPUT", "OUTPUTCHANNEL", "P", "SETPOINT", "SETPOINTSELECT",
                               "ENABLE", "RATE", "TIPPROTECT/ENABLE", "TIPPROTECT/PLL", "TIPPROTECT/ACTIVE"}) {
        for (const char* pid : {"0/", "1/"}) {
          const auto node = nodeAt(state().tree->root, std::string("PIDS/") + pid + name);
          if (node && node->endpoint && r.EPId == node->endpoint->id) {
            out.emplace_back(std::string(pid) + name, r.type == 2 ? double(r.integer()) : r.number());
          }
        }
      }
    }
    return out;
  }
};

TEST_F(PidGroupTest, WritesReachTheRegistersThenTheTrigger) {
  start(2);
  EXPECT_THAT(childNames(nodeAt(state().tree->root, "PIDS")), ElementsAre("0", "1"));
  EXPECT_THAT(childNames(nodeAt(state().tree->root, "PIDS/1/TIPPROTECT")),
              ElementsAre("ENABLE", "PLL", "ACTIVE", "ACTIVETIMECONSTANT", "ACTIVETHRESHOLD", "INACTIVETIMECONSTANT",
                          "INACTIVETHRESHOLD"));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* node;
    double written;
    bool integer;
    double answered;
    std::uint32_t offset;
    std::uint32_t word;
  } cases[] = {
      {"P", 1.5, false, 1.5, 0x04, 0x3FC00000u},
      {"P", 0.1, false, 0.10000000149011612, 0x04, 0x3DCCCCCDu},
      {"P", nan, false, 0.10000000149011612, 0x04, 0x3DCCCCCDu},   // not a number keeps the word
      {"P", 1e39, false, 0.10000000149011612, 0x04, 0x3DCCCCCDu},  // beyond single precision likewise
      {"SETPOINT", -2, false, -2, 0x14, 0xC0000000u},
      {"SETPOINTSELECT", 7, true, 3, 0x34, 3},
      {"INPUT", 12, true, 10, 0x00, 10},
      {"INPUT", -3, true, 0, 0x00, 0},
      {"INPUTCHANNEL", 9, true, 3, 0x00, 0x30},  // four demodulators
      {"OUTPUT", 9, true, 4, 0x00, 0x430},
      {"ENABLE", 5, true, 1, 0x00, 0x80000430u},
      {"TIPPROTECT/PLL", 5, true, 1, 0x38, 0x08000000u},  // two PLLs
      {"TIPPROTECT/ENABLE", 1, true, 1, 0x38, 0x88000000u},
      {"TIPPROTECT/PLL", -1, true, 0, 0x38, 0x80000000u},
  };
  for (const auto& c : cases) {
    const std::size_t before = instrument->pidWrites().size();
    const Reports reports = set(c.node, c.written, c.integer);
    ASSERT_FALSE(reports.empty()) << c.node << " " << c.written;
    EXPECT_EQ(reports[0], std::make_pair(std::string("0/") + c.node, c.answered)) << c.written;
    EXPECT_EQ(registerWord(0, c.offset), c.word) << c.node << " " << c.written;
    // Every write goes out, changed or not, and the trigger follows it.
    const auto writes = instrument->pidWrites();
    ASSERT_EQ(writes.size(), before + 2) << c.node << " " << c.written;
    EXPECT_EQ(writes[before].first, SimKT7Instrument::kPidBlock + c.offset);
    EXPECT_EQ(writes[before + 1], std::make_pair(SimKT7Instrument::kPidTrigger, 1u));
  }
}

TEST_F(PidGroupTest, ChannelsFollowTheSelectedKind) {
  start(1);
  set("INPUTCHANNEL", 3, true);
  // Oscillator frequency: two oscillators, the channel moves to 1 and is reported.
  EXPECT_THAT(set("INPUT", 10, true), ElementsAre(std::make_pair(std::string("0/INPUT"), 10.0),
                                                  std::make_pair(std::string("0/INPUTCHANNEL"), 1.0)));
  EXPECT_EQ(registerWord(0, 0), 0x1Au);
  set("OUTPUT", 3, true);
  EXPECT_EQ(registerWord(0, 0), 0x31Au);
  // DIO output on an instrument without DIOs: no channel to limit to, the
  // channel in effect stays.
  set("OUTPUT", 4, true);
  EXPECT_THAT(set("OUTPUTCHANNEL", 5, true), ElementsAre(std::make_pair(std::string("0/OUTPUTCHANNEL"), 0.0)));
  EXPECT_EQ(registerWord(0, 0), 0x41Au);
}

TEST_F(PidGroupTest, SharedRateAndActiveFlagsReachEveryController) {
  start(2);
  const EPNodePtr rate = DeviceStateEPNodesGet(state().endpoints, epOf("PIDS/0/RATE"));
  const EPNodePtr active = DeviceStateEPNodesGet(state().endpoints, epOf("PIDS/0/TIPPROTECT/ACTIVE"));
  const std::uint8_t count[4] = {0x20, 0x0B, 0x20, 0x00};  // 2100000
  ASSERT_EQ(rate->ReceivedDataFunc(&dev(), rate, count, 4), VQ_SUCCESS);
  EXPECT_THAT(named(takeRecords(dev().rdFifo_i)),
              ElementsAre(std::make_pair(std::string("0/RATE"), 1e6), std::make_pair(std::string("1/RATE"), 1e6)));
  const std::uint8_t flags[4] = {0x06, 0, 0, 0};  // bit 2 names no controller
  ASSERT_EQ(active->ReceivedDataFunc(&dev(), active, flags, 4), VQ_SUCCESS);
  EXPECT_THAT(named(takeRecords(dev().rdFifo_i)), ElementsAre(std::make_pair(std::string("1/TIPPROTECT/ACTIVE"), 1.0)));
  ASSERT_EQ(active->ReceivedDataFunc(&dev(), active, flags, 4), VQ_SUCCESS);
  EXPECT_TRUE(takeRecords(dev().rdFifo_i).empty());
  // A control word from the instrument: each moved field is reported once.
  const EPNodePtr input = DeviceStateEPNodesGet(state().endpoints, epOf("PIDS/0/INPUT"));
  const std::uint8_t control[4] = {0x2C, 0x00, 0x01, 0x80};  // input 12 (reads 10), channel 2, enable
  ASSERT_EQ(input->ReceivedDataFunc(&dev(), input, control, 4), VQ_SUCCESS);
  EXPECT_THAT(named(takeRecords(dev().rdFifo_i)), ElementsAre(std::make_pair(std::string("0/INPUT"), 10.0),
                                                              std::make_pair(std::string("0/INPUTCHANNEL"), 2.0),
                                                              std::make_pair(std::string("0/ENABLE"), 1.0)));
}

// What the handlers log at debug level tells what they did: each step of a
// client's write and of the instrument's TipProtect word, in order.
TEST_F(PidGroupTest, DebugLinesTellWhatTheHandlersDid) {
  start(2);
  state().SigOutChannelFirst = 6;
  state().SigOutChannelLast = 7;
  const std::string inputChannel =
      "IntegerType setInputChannel(DeviceState*, boost::shared_ptr<DeviceStateEPNode>, IntegerType)";
  const std::string outputChannel =
      "IntegerType setOutputChannel(DeviceState*, boost::shared_ptr<DeviceStateEPNode>, IntegerType)";
  const std::string tipPLL = "IntegerType fromTipProtectPLL(DeviceState*, UInt32), value=";
  const EPNodePtr tip = DeviceStateEPNodesGet(state().endpoints, epOf("PIDS/0/TIPPROTECT/ENABLE"));
  const std::uint8_t bothFields[4] = {0, 0, 0, 0x88};  // enabled, PLL 1
  const struct {
    const char* step;
    std::function<void()> act;
    std::vector<std::string> lines;
  } cases[] = {
      {"channel 3 of demodulator X",
       [&] { set("INPUTCHANNEL", 3, true); },
       {inputChannel + ", selectedInput=0, inputChannelRange= 0 - 3", "setting inputchannel=3",
        "setControlRegister=0x00000030"}},
      // Two oscillators: the channel moves to 1.
      {"oscillator frequency",
       [&] { set("INPUT", 10, true); },
       {"setControlRegister=0x0000003a", inputChannel + ", selectedInput=10, inputChannelRange= 0 - 1",
        "setting inputchannel=1", "setControlRegister=0x0000001a", "oldInputChannel=3, newInputChannel=1"}},
      // The input kind is written again unchanged; the output kind and the
      // enable are not.
      {"the same input kind",
       [&] { set("INPUT", 10, true); },
       {"setControlRegister=0x0000001a", inputChannel + ", selectedInput=10, inputChannelRange= 0 - 1",
        "setting inputchannel=1", "oldInputChannel=1, newInputChannel=1"}},
      // Signal outputs start at channel 6; the logged range still starts at 0.
      {"signal output channel 0",
       [&] { set("OUTPUTCHANNEL", 0, true); },
       {outputChannel + ", selectedOutput=0, range= 0 - 7", "setting outputchannel=6",
        "setControlRegister=0x0000601a"}},
      {"the same output kind",
       [&] { set("OUTPUT", 0, true); },
       {outputChannel + ", selectedOutput=0, range= 0 - 7", "setting outputchannel=6",
        "oldOutputChannel=6, newOutputChannel=6"}},
      {"the same enable", [&] { set("ENABLE", 0, true); }, {}},
      // The enable bit counts 16 in the logged value.
      {"TipProtect word with both fields",
       [&] {
         takeRecords(dev().rdFifo_i);
         ASSERT_EQ(tip->ReceivedDataFunc(&dev(), tip, bothFields, 4), VQ_SUCCESS);
         EXPECT_THAT(named(takeRecords(dev().rdFifo_i)),
                     ElementsAre(std::make_pair(std::string("0/TIPPROTECT/ENABLE"), 1.0),
                                 std::make_pair(std::string("0/TIPPROTECT/PLL"), 1.0)));
       },
       {tipPLL + "0", tipPLL + "17", "oldEnable=0, newEnable=1", "oldPLL=0, newPLL=1"}},
      {"the same TipProtect word",
       [&] {
         ASSERT_EQ(tip->ReceivedDataFunc(&dev(), tip, bothFields, 4), VQ_SUCCESS);
         EXPECT_TRUE(takeRecords(dev().rdFifo_i).empty());
       },
       {tipPLL + "17", tipPLL + "17", "oldEnable=1, newEnable=1", "oldPLL=1, newPLL=1"}},
      {"TipProtect PLL read", [&] { exchange(deviceMessage(epOf("PIDS/0/TIPPROTECT/PLL"), 64)); }, {tipPLL + "17"}},
      {"TipProtect active read of controller 1",
       [&] { exchange(deviceMessage(epOf("PIDS/1/TIPPROTECT/ACTIVE"), 64)); },
       {"VQ_STATUS PIDTipProtectActiveReadData(vqDevice*, boost::shared_ptr<DeviceStateEPNode>, short unsigned int, "
        "short unsigned int), instance=1"}},
  };
  for (const auto& c : cases) {
    LogRecorder log;
    c.act();
    std::vector<std::string> debug;
    for (const auto& line : log.lines()) {
      if (line.level == logging::debug) debug.push_back(line.text);
    }
    EXPECT_EQ(debug, c.lines) << c.step;
  }
  // The writes reached the instrument: signal output channel 6, input 10 on channel 1.
  EXPECT_EQ(registerWord(0, 0), 0x601Au);
}

// The lists through which a controller's handlers find their register and
// their siblings: one controller list on its fourteen endpoints, one active
// list on every ACTIVE node, and the rate table; the fields of a shared
// register have no register of their own.
TEST_F(PidGroupTest, EachControllerFindsItsRegistersThroughItsLists) {
  start(2);
  const auto ids = [&](const std::string& path) {
    const EPNodePtr node = DeviceStateEPNodesGet(state().endpoints, epOf(path));
    std::vector<std::int32_t> list(node && node->data ? node->dataLength / 4 : 0);
    if (!list.empty()) std::memcpy(list.data(), node->data.get(), 4 * list.size());
    return list;
  };
  const char* const controller[] = {"INPUT",    "INPUTCHANNEL", "OUTPUT", "OUTPUTCHANNEL", "P",     "I",      "D",
                                    "SETPOINT", "ERROR",        "CENTER", "RANGE",         "SHIFT", "ENABLE", "RATE"};
  for (const std::string pid : {"PIDS/0/", "PIDS/1/"}) {
    std::vector<std::int32_t> expected;
    for (const char* name : controller) expected.push_back(epOf(pid + name));
    for (const char* name : controller) EXPECT_EQ(ids(pid + name), expected) << pid << name;
    EXPECT_EQ(ids(pid + "TIPPROTECT/PLL"), ids(pid + "TIPPROTECT/ENABLE"));
    EXPECT_EQ(ids(pid + "TIPPROTECT/ENABLE"),
              (std::vector<std::int32_t>{epOf(pid + "TIPPROTECT/ENABLE"), epOf(pid + "TIPPROTECT/PLL")}));
    // Fields of the control and TipProtect registers: no register data.
    for (const char* field : {"INPUTCHANNEL", "OUTPUT", "OUTPUTCHANNEL", "ENABLE", "TIPPROTECT/PLL"}) {
      const EPNodePtr node = DeviceStateEPNodesGet(state().endpoints, epOf(pid + field));
      EXPECT_EQ(node->valueSize, 0u) << pid << field;
      EXPECT_EQ(node->registerLength, 0u) << pid << field;
      EXPECT_EQ(node->ReceivedDataFunc, nullptr) << pid << field;
      EXPECT_NE(node->ReadDataFunc, nullptr) << pid << field;
    }
  }
  std::vector<std::int32_t> active(16, -1);
  active[0] = epOf("PIDS/0/TIPPROTECT/ACTIVE");
  active[1] = epOf("PIDS/1/TIPPROTECT/ACTIVE");
  EXPECT_EQ(ids("PIDS/0/TIPPROTECT/ACTIVE"), active);
  EXPECT_EQ(ids("PIDS/1/TIPPROTECT/ACTIVE"), active);
  EXPECT_EQ(state().PIDRateEPId, (std::array<std::int32_t, 4>{epOf("PIDS/0/RATE"), epOf("PIDS/1/RATE"), -1, -1}));
  // Only controller 0 holds the shared registers.
  for (const char* shared : {"RATE", "TIPPROTECT/ACTIVE"}) {
    EXPECT_EQ(DeviceStateEPNodesGet(state().endpoints, epOf(std::string("PIDS/0/") + shared))->registerLength, 4u);
    const EPNodePtr other = DeviceStateEPNodesGet(state().endpoints, epOf(std::string("PIDS/1/") + shared));
    EXPECT_EQ(other->valueSize, 0u) << shared;
    EXPECT_EQ(other->ReceivedDataFunc, nullptr) << shared;
  }
  EXPECT_EQ(state().PIDCount, 2u);
}

TEST_F(PidGroupTest, ControllersPastTheSharedTablesAreLeftOut) {
  start(6);
  EXPECT_THAT(childNames(nodeAt(state().tree->root, "PIDS")), ElementsAre("0", "1", "2", "3"));
  EXPECT_EQ(state().PIDCount, 4u);
  EXPECT_EQ(set("P", 2, false), (Reports{{"0/P", 2.0}}));
}

}  // namespace
}  // namespace test
}  // namespace norvex
