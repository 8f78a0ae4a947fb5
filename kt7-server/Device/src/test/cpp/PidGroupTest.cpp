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
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <variant>

namespace norvex {
namespace test {
namespace {

using ::testing::ElementsAre;
using Reports = std::vector<std::pair<std::string, double>>;

// Each test brings up a simulated instrument with start(), then drives controller 0 through set()
// like a client, or calls an endpoint's ReceivedDataFunc directly to play the instrument. Results
// are checked on two sides: registerWord() reads the simulated register, and named() turns the
// records for the client into pairs of node name and value that can be compared whole.
class PidGroupTest : public KT7DeviceFixture {
protected:
  // The counts chosen here set the limits the tests rely on. Four demodulators let an input
  // channel reach 3, two oscillators let it reach 1, and with dios left at 0 the DIO output has no
  // channel at all. Changing one of them changes expected words such as 0x30 and 0x1A further
  // down.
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
    // The setup asks for no PLLs, so the count is set by hand once the tree is built. It is the
    // limit for TIPPROTECT/PLL: with two PLLs a written 5 ends at 1.
    state().PLLCount = 2;
    pass();
    // Records queued during the build are thrown away here, so a test that takes records
    // afterwards sees only what its own step produced.
    takeRecords(dev().rdFifo_i);
  }
  // Offsets are in bytes from the start of one controller's block. The tests use 0x00 for the
  // control word with its bit fields, 0x04 for P, 0x14 for SETPOINT, 0x34 for SETPOINTSELECT and
  // 0x38 for the TipProtect word.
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
          // With a single controller the path for "1/" leads to no node, so the node and its
          // endpoint are tested before the ids are compared.
          if (node && node->endpoint && r.EPId == node->endpoint->id) {
            // Type 2 marks an integer record; the others are read as floating point. Both end up
            // as double, which is why an integer node such as INPUT is compared with 10.0.
            out.emplace_back(std::string(pid) + name, r.type == 2 ? double(r.integer()) : r.number());
          }
        }
      }
    }
    return out;
  }
};

// Each node of a controller as a client lists it: its sort position, its
// node type and its documentation, value kinds, units, ranges, defaults and
// value lists.
TEST_F(PidGroupTest, EveryNodeDocumentsItself) {
  start(1);
  // A row holds the path below PIDS/0, the sort position, the type code and the properties joined
  // by "|" in alphabetical order of their keys. The letter before a value gives its kind: i
  // integer, d double, s string, b flag, e a value list with its number of entries. INPUT's e:11
  // therefore goes with inputs 0 to 10. Doubles are written with 17 digits, so 0.1 appears as
  // 0.10000000000000001. Positions start again at 1 inside TIPPROTECT.
  const DocumentedNode nodes[] =
      {
          {"INPUT", 1, 110,
           "default=i:0|read=s:integer|setting=b:1|short=s:Selects the input for the PID.|values=e:11|write=s:integer"},
          {"INPUTCHANNEL", 2, 111,
           "default=i:0|detailed=s:Sets the input channel index for the selected INPUT, i.e., 0,1,2 etc.. The available channels depend on the input type.|read=s:integer|setting=b:1|short=s:If applicable, selects the channel of the selected INPUT.|write=s:integer"},
          {"OUTPUT", 3, 112,
           "default=i:0|read=s:integer|setting=b:1|short=s:Selects the output for the PID.|values=e:5|write=s:integer"},
          {"OUTPUTCHANNEL", 4, 113,
           "default=i:6|detailed=s:Sets the input channel index for the selected OUTPUT, i.e., 0,1,2 etc.. The available channels depend on the output type|read=s:integer|setting=b:1|short=s:If applicable, selects the channel of the selected OUTPUT.|write=s:integer"},
          {"OUTPUTDEFAULTENABLE", 5, 114,
           "default=b:0|detailed=s:|read=s:integer|setting=b:1|short=s:If OUTPUTDEFAULTENABLE is set, the value specified by OUTPUTDEFAULT will be applied when the PID is switched off.|unit=s:Boolean|values=e:2|write=s:integer"},
          {"OUTPUTDEFAULT", 6, 115,
           "default=d:0.10000000000000001|detailed=s:|precision=i:4|read=s:double|setting=b:1|short=s:If OUTPUTDEFAULTENABLE is set, this node specifies the value to be applied.|write=s:double"},
          {"P", 7, 116,
           "default=d:1|detailed=s:Sets the proportional gain for the error signal. Negative feedback corresponds to a negative gain.|precision=i:4|read=s:double|setting=b:1|short=s:Proportional gain.|unit=s:[OUTPUT Unit]/[INPUT Unit]|write=s:double"},
          {"I", 8, 117,
           "default=d:10|detailed=s:Sets the proportional gain for the integrated (accumulated) error signal. Negative feedback corresponds to a negative gain.|precision=i:4|read=s:double|setting=b:1|short=s:Proportional gain for integrator.|unit=s:[OUTPUT Unit]/[INPUT Unit]/s|write=s:double"},
          {"D", 9, 118,
           "default=d:0.001|detailed=s:Sets the proportional gain for the differentiated error signal. Negative feedback corresponds to a negative gain.|precision=i:4|read=s:double|setting=b:1|short=s:Proportional gain for differentiator.|unit=s:[OUTPUT Unit]/[INPUT Unit]*s|write=s:double"},
          {"SETPOINT", 10, 119,
           "default=d:0.10000000000000001|precision=i:4|read=s:double|setting=b:1|short=s:Target settle point.|unit=s:[INPUT Unit]|write=s:double"},
          {"SETPOINTSELECT", 11, 120,
           "default=i:0|read=s:integer|setting=b:1|short=s:Set point selection.|values=e:4|write=s:integer"},
          {"MONITOROFFSET", 12, 121,
           "default=d:0|precision=i:4|read=s:double|setting=b:1|short=s:Offset for the monitor output.|write=s:double"},
          {"MONITORSCALE", 13, 122,
           "default=d:1|precision=i:4|read=s:double|setting=b:1|short=s:Scale for the monitor output.|write=s:double"},
          {"ERROR", 14, 123,
           "detailed=s:The calculated error is : ERROR = SETPOINT - IN.|precision=i:4|read=s:double|short=s:Shows the error value.|unit=s:[OUTPUT Unit]"},
          {"CENTER", 15, 124,
           "default=d:0.10000000000000001|precision=i:4|read=s:double|setting=b:1|short=s:Sets the output center point.|unit=s:[OUTPUT Unit]|write=s:double"},
          {"RANGE", 16, 125,
           "default=d:0.5|detailed=s:The limits for the output are : OUT = [CENTER - RANGE,CENTER + RANGE] with RANGE > 0.0.|precision=i:4|read=s:double|setting=b:1|short=s:Sets the output range.|unit=s:[OUTPUT Unit]|write=s:double"},
          {"SHIFT", 17, 126,
           "default=d:0|detailed=s:The calculated output value is : OUT = CENTER + SHIFT.|precision=i:4|read=s:double|short=s:Shows the output shift.|unit=s:[OUTPUT Unit]"},
          {"ENABLE", 18, 127,
           "default=i:0|read=s:integer|setting=b:1|short=s:Enable PID controller.|unit=s:Boolean|values=e:2|write=s:integer"},
          {"RATE", 19, 128, "precision=i:4|read=s:double|short=s:Control update rate.|unit=s:Samples/s"},
          {"TIPPROTECT/ENABLE", 1, 130,
           "default=i:0|read=s:integer|setting=b:1|short=s:Enable TipProtect for the PID controller.|unit=s:Boolean|values=e:2|write=s:integer"},
          {"TIPPROTECT/PLL", 2, 131,
           "default=i:0|read=s:integer|setting=b:1|short=s:Selects a PLL for TipProtect.|write=s:integer"},
          {"TIPPROTECT/ACTIVE", 3, 132,
           "default=i:0|read=s:integer|short=s:Indicates whether TipProtect is active.|unit=s:Boolean"},
          {"TIPPROTECT/ACTIVETIMECONSTANT", 4, 133,
           "default=i:0|detailed=s:Time constant for low-pass filtering the PLL error\xC2\xB2"
           " when TipProtect is active, i.e., when waiting to reenable the PID controller.|from=d:0|precision=i:5|read=s:double|setting=b:1|short=s:Time constant when TipProtect is active.|to=d:100000000|unit=s:s|write=s:double"},
          {"TIPPROTECT/ACTIVETHRESHOLD", 5, 134,
           "detailed=s:Threshold for PLL error\xC2\xB2"
           " when TipProtect is active, i.e., when waiting to reenable the PID controller.|from=d:0|precision=i:5|read=s:double|setting=b:1|short=s:Threshold for the active state.|to=d:129600|unit=s:deg\xC2\xB2"
           "|write=s:double"},
          {"TIPPROTECT/INACTIVETIMECONSTANT", 6, 135,
           "default=i:0|detailed=s:Time constant for low-pass filtering the PLL error\xC2\xB2"
           " when TipProtect is inactive, i.e., when waiting to disable the PID controller.|from=d:0|precision=i:5|read=s:double|setting=b:1|short=s:Time constant when TipProtect is inactive.|to=d:100000000|unit=s:s|write=s:double"},
          {"TIPPROTECT/INACTIVETHRESHOLD", 7, 136,
           "detailed=s:Threshold for PLL error\xC2\xB2"
           " when TipProtect is inactive, i.e., when waiting to disable the PID controller.|from=d:0|precision=i:5|read=s:double|setting=b:1|short=s:Threshold for the inactive state.|to=d:129600|unit=s:deg\xC2\xB2"
           "|write=s:double"},
      };
  // Comparing with an empty list instead of asking whether the result is empty makes a failure
  // print the entries that differ.
  EXPECT_EQ(documentationMisses(state().tree->root, "PIDS/0/", nodes), std::vector<std::string>{});
  const auto instance = nodeAt(state().tree->root, "PIDS/0");
  EXPECT_EQ(instance->typeCode, 109);
  EXPECT_EQ(propertiesOf(*instance), "short=s:Nodes of a PID.");
  // The TIPPROTECT folder takes sort position 20, right after RATE's 19, and type code 129,
  // between RATE's 128 and the 130 of its own first child. A node inserted in between would shift
  // these numbers.
  const auto tip = nodeAt(state().tree->root, "PIDS/0/TIPPROTECT");
  EXPECT_EQ(tip->sortKey, 20);
  EXPECT_EQ(tip->typeCode, 129);
  EXPECT_EQ(propertiesOf(*tip), "short=s:Contains nodes for configuring the Tipprotect functionality.");
}

// Writes a series of values to controller 0 and checks for each the answer to the client, the word
// in the register and the order of the bus writes. The rows share one instrument and build on each
// other, so they can't be reordered freely.
TEST_F(PidGroupTest, WritesReachTheRegistersThenTheTrigger) {
  start(2);
  EXPECT_THAT(childNames(nodeAt(state().tree->root, "PIDS")), ElementsAre("0", "1"));
  EXPECT_THAT(childNames(nodeAt(state().tree->root, "PIDS/1/TIPPROTECT")),
              ElementsAre("ENABLE", "PLL", "ACTIVE", "ACTIVETIMECONSTANT", "ACTIVETHRESHOLD", "INACTIVETIMECONSTANT",
                          "INACTIVETHRESHOLD"));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The answer is the value in effect, not the value written: 0.1 is stored as the single
  // 0x3DCCCCCD and answered as 0.10000000149011612. The control word at offset 0 grows from row to
  // row: input in bits 0 to 3, its channel from bit 4, the output from bit 8, the enable in bit
  // 31. Channel 3 gives 0x30, output 4 makes it 0x430, and the enable makes it 0x80000430. In the
  // word at 0x38 the PLL starts at bit 27 and the enable is bit 31.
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
    // The simulated instrument keeps the PID writes of all rows in one list, so its length before
    // the step marks where this step's writes begin.
    const std::size_t before = instrument->pidWrites().size();
    const Reports reports = set(c.node, c.written, c.integer);
    // The assertion has to come before reports[0], which would read past the end of an empty
    // vector.
    ASSERT_FALSE(reports.empty()) << c.node << " " << c.written;
    // Just the first record is compared, because a write can be followed by reports of sibling
    // nodes, as when a new INPUT moves INPUTCHANNEL.
    EXPECT_EQ(reports[0], std::make_pair(std::string("0/") + c.node, c.answered)) << c.written;
    EXPECT_EQ(registerWord(0, c.offset), c.word) << c.node << " " << c.written;
    // Every write goes out, changed or not, and the trigger follows it.
    const auto writes = instrument->pidWrites();
    // A row that leaves the word as it was, such as the NaN written to P, must still give two bus
    // writes: first the value's register, then the trigger with 1. In the opposite order the
    // strobe would come before the new word had arrived.
    ASSERT_EQ(writes.size(), before + 2) << c.node << " " << c.written;
    EXPECT_EQ(writes[before].first, SimKT7Instrument::kPidBlock + c.offset);
    EXPECT_EQ(writes[before + 1], std::make_pair(SimKT7Instrument::kPidTrigger, 1u));
  }
}

// Each input or output kind has its own number of channels, so changing the kind can pull the
// channel down. The sequence starts with channel 3 on input 0, which four demodulators allow, and
// then moves to kinds with fewer channels.
TEST_F(PidGroupTest, ChannelsFollowTheSelectedKind) {
  start(1);
  set("INPUTCHANNEL", 3, true);
  // Oscillator frequency: two oscillators, the channel moves to 1 and is reported.
  EXPECT_THAT(set("INPUT", 10, true), ElementsAre(std::make_pair(std::string("0/INPUT"), 10.0),
                                                  std::make_pair(std::string("0/INPUTCHANNEL"), 1.0)));
  // Channel 1 in bits 4 and up and input 10 (0xA) in the low four bits give 0x1A. Selecting output
  // 3 next puts 3 at bit 8 and must leave the input fields alone, hence 0x31A.
  EXPECT_EQ(registerWord(0, 0), 0x1Au);
  set("OUTPUT", 3, true);
  EXPECT_EQ(registerWord(0, 0), 0x31Au);
  // DIO output on an instrument without DIOs: no channel to limit to, the
  // channel in effect stays.
  set("OUTPUT", 4, true);
  // Channel 5 is asked for, but the answer is the 0 already in effect. The client gets a record
  // all the same, and the control word keeps an output channel of 0 in 0x41A.
  EXPECT_THAT(set("OUTPUTCHANNEL", 5, true), ElementsAre(std::make_pair(std::string("0/OUTPUTCHANNEL"), 0.0)));
  EXPECT_EQ(registerWord(0, 0), 0x41Au);
}

// Plays the instrument's side by handing raw words to the receive handlers. The rate and the
// active flags exist once for all controllers and arrive at controller 0's endpoints, from where
// the handlers must pass them on to the others.
TEST_F(PidGroupTest, SharedRateAndActiveFlagsReachEveryController) {
  start(2);
  const EPNodePtr rate = DeviceStateEPNodesGet(state().endpoints, epOf("PIDS/0/RATE"));
  const EPNodePtr active = DeviceStateEPNodesGet(state().endpoints, epOf("PIDS/0/TIPPROTECT/ACTIVE"));
  // Words from the instrument are little-endian: 0x20, 0x0B, 0x20, 0x00 is 0x00200B20, or 2100000.
  // This one word must give both controllers a RATE report of 1e6.
  const std::uint8_t count[4] = {0x20, 0x0B, 0x20, 0x00};  // 2100000
  ASSERT_EQ(rate->ReceivedDataFunc(&dev(), rate, count, 4), VQ_SUCCESS);
  EXPECT_THAT(named(takeRecords(dev().rdFifo_i)),
              ElementsAre(std::make_pair(std::string("0/RATE"), 1e6), std::make_pair(std::string("1/RATE"), 1e6)));
  // Bit n belongs to controller n. 0x06 sets bits 1 and 2: controller 1 changes from 0 to 1 and is
  // reported, while controller 0 stays at 0 and is silent. The same word sent again changes no
  // flag, so the second call must leave the queue empty.
  const std::uint8_t flags[4] = {0x06, 0, 0, 0};  // bit 2 names no controller
  ASSERT_EQ(active->ReceivedDataFunc(&dev(), active, flags, 4), VQ_SUCCESS);
  EXPECT_THAT(named(takeRecords(dev().rdFifo_i)), ElementsAre(std::make_pair(std::string("1/TIPPROTECT/ACTIVE"), 1.0)));
  ASSERT_EQ(active->ReceivedDataFunc(&dev(), active, flags, 4), VQ_SUCCESS);
  EXPECT_TRUE(takeRecords(dev().rdFifo_i).empty());
  // A set point selection past the four sources reads as the last one.
  const EPNodePtr select = DeviceStateEPNodesGet(state().endpoints, epOf("PIDS/0/SETPOINTSELECT"));
  const std::uint8_t seven[4] = {7, 0, 0, 0};
  ASSERT_EQ(select->ReceivedDataFunc(&dev(), select, seven, 4), VQ_SUCCESS);
  EXPECT_THAT(named(takeRecords(dev().rdFifo_i)), ElementsAre(std::make_pair(std::string("0/SETPOINTSELECT"), 3.0)));
  // Message type 64 reads the node. The read must give the limited value 3 as well, so that a
  // client polling the node and one listening to its changes see the same number.
  EXPECT_THAT(named(exchange(deviceMessage(select->EPId, 64))),
              ElementsAre(std::make_pair(std::string("0/SETPOINTSELECT"), 3.0)));
  // A control word from the instrument: each moved field is reported once.
  const EPNodePtr input = DeviceStateEPNodesGet(state().endpoints, epOf("PIDS/0/INPUT"));
  // The bytes form 0x8001002C. The low four bits hold 12, the next four hold channel 2 and bit 31
  // is the enable; the output in bits 8 to 11 is 0 as before, so it brings no report. Channel 2 is
  // passed on as the instrument states it, whereas a client's write with input 10 and two
  // oscillators ends at 1.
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
  // These two bounds give signal outputs the channels 6 and 7. They are why output channel 0,
  // written further down, ends at 6 and shows up as 0x6000 in the control word.
  state().mixerFirst = 6;
  state().mixerLast = 7;
  // The expected lines hold the handler's whole signature as text and are compared character by
  // character, so a change in that text has to be made here too.
  const std::string inputChannel =
      "IntegerType setInputChannel(DeviceState*, boost::shared_ptr<DeviceStateEPNode>, IntegerType)";
  const std::string outputChannel =
      "IntegerType setOutputChannel(DeviceState*, boost::shared_ptr<DeviceStateEPNode>, IntegerType)";
  const std::string tipPLL = "IntegerType fromTipProtectPLL(DeviceState*, UInt32), value=";
  const EPNodePtr tip = DeviceStateEPNodesGet(state().endpoints, epOf("PIDS/0/TIPPROTECT/ENABLE"));
  const std::uint8_t bothFields[4] = {0, 0, 0, 0x88};  // enabled, PLL 1
  // Rows run in order, each from the state the previous one left. In the second, input 10 is first
  // written beside the old channel 3, giving 0x3A, and a second write moves the channel to 1,
  // giving 0x1A; the register passes through the intermediate word. The third logs a single
  // register write, since the input goes out again but the unchanged channel does not.
  const struct {
    const char* step;
    // The actions are lambdas so that they run inside the loop, after that row's log recorder
    // exists, and not while the table is being built.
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
         // A failing ASSERT in here leaves just the lambda, not the test, so the loop goes on to
         // compare this row's log lines. Such assertions also need a function that returns
         // nothing, which fits the std::function<void()> of the table.
         ASSERT_EQ(tip->ReceivedDataFunc(&dev(), tip, bothFields, 4), VQ_SUCCESS);
         EXPECT_THAT(named(takeRecords(dev().rdFifo_i)),
                     ElementsAre(std::make_pair(std::string("0/TIPPROTECT/ENABLE"), 1.0),
                                 std::make_pair(std::string("0/TIPPROTECT/PLL"), 1.0)));
       },
       {tipPLL + "0", tipPLL + "17", "oldEnable=0, newEnable=1", "oldPLL=0, newPLL=1"}},
      {"the same TipProtect word",
       [&] {
         // The same word logs its old and new values again but must queue no record: logging shows
         // that the handler ran, a record shows that a value moved.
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
    // A new recorder for each row keeps the lines of one step from being counted in the next.
    LogRecorder log;
    c.act();
    std::vector<std::string> debug;
    for (const auto& line : log.lines()) {
      if (line.level == logging::debug) debug.push_back(line.text);
    }
    // The whole vectors are compared, so an additional debug line, a lost one or a swapped pair
    // fails the row. For the unchanged ENABLE the expected list is empty: that write logs no debug
    // line.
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
  // Reads an endpoint's data block as a list of 32-bit endpoint ids. dataLength counts bytes, so a
  // quarter of it is the number of ids. An endpoint without data gives an empty list, and then the
  // copy is skipped.
  const auto ids = [&](const std::string& path) {
    const EPNodePtr node = DeviceStateEPNodesGet(state().endpoints, epOf(path));
    std::vector<std::int32_t> list(node && node->data ? node->dataLength / 4 : 0);
    if (!list.empty()) std::memcpy(list.data(), node->data.get(), 4 * list.size());
    return list;
  };
  // The order counts as much as the names: every list is compared entry by entry with this
  // sequence, so each sibling has a fixed position in it, for example INPUT at 0 and RATE at 13.
  const char* const controller[] = {"INPUT",    "INPUTCHANNEL", "OUTPUT", "OUTPUTCHANNEL", "P",     "I",      "D",
                                    "SETPOINT", "ERROR",        "CENTER", "RANGE",         "SHIFT", "ENABLE", "RATE"};
  for (const std::string pid : {"PIDS/0/", "PIDS/1/"}) {
    std::vector<std::int32_t> expected;
    for (const char* name : controller) expected.push_back(epOf(pid + name));
    for (const char* name : controller) EXPECT_EQ(ids(pid + name), expected) << pid << name;
    // ENABLE and PLL share the word at offset 0x38 and carry a list of their own with two entries,
    // the ENABLE endpoint first.
    EXPECT_EQ(ids(pid + "TIPPROTECT/PLL"), ids(pid + "TIPPROTECT/ENABLE"));
    EXPECT_EQ(ids(pid + "TIPPROTECT/ENABLE"),
              (std::vector<std::int32_t>{epOf(pid + "TIPPROTECT/ENABLE"), epOf(pid + "TIPPROTECT/PLL")}));
    // Fields of the control and TipProtect registers: no register data.
    for (const char* field : {"INPUTCHANNEL", "OUTPUT", "OUTPUTCHANNEL", "ENABLE", "TIPPROTECT/PLL"}) {
      const EPNodePtr node = DeviceStateEPNodesGet(state().endpoints, epOf(pid + field));
      EXPECT_EQ(node->valueSize, 0u) << pid << field;
      EXPECT_EQ(node->length, 0u) << pid << field;
      // The shared word arrives at one endpoint, INPUT for the control register and
      // TIPPROTECT/ENABLE for the TipProtect one, whose handler reports the other fields. A
      // receive handler on the remaining fields would have no register behind it. They do keep a
      // read handler, because clients may still ask for them one by one.
      EXPECT_EQ(node->ReceivedDataFunc, nullptr) << pid << field;
      EXPECT_NE(node->ReadDataFunc, nullptr) << pid << field;
    }
  }
  // The list has sixteen places, with the controller number as index, and -1 where no controller
  // exists. Both ACTIVE nodes carry the same full list.
  std::vector<std::int32_t> active(16, -1);
  active[0] = epOf("PIDS/0/TIPPROTECT/ACTIVE");
  active[1] = epOf("PIDS/1/TIPPROTECT/ACTIVE");
  EXPECT_EQ(ids("PIDS/0/TIPPROTECT/ACTIVE"), active);
  EXPECT_EQ(ids("PIDS/1/TIPPROTECT/ACTIVE"), active);
  // The rate table has four places, filled by controller number, with -1 for those left over.
  EXPECT_EQ(state().PIDRateEPId, (std::array<std::int32_t, 4>{epOf("PIDS/0/RATE"), epOf("PIDS/1/RATE"), -1, -1}));
  // Only controller 0 holds the shared registers.
  for (const char* shared : {"RATE", "TIPPROTECT/ACTIVE"}) {
    // A length of 4 bytes is the one shared word. Controller 1's nodes hold no value bytes and no
    // receive handler, and get their reports through controller 0's.
    EXPECT_EQ(DeviceStateEPNodesGet(state().endpoints, epOf(std::string("PIDS/0/") + shared))->length, 4u);
    const EPNodePtr other = DeviceStateEPNodesGet(state().endpoints, epOf(std::string("PIDS/1/") + shared));
    EXPECT_EQ(other->valueSize, 0u) << shared;
    EXPECT_EQ(other->ReceivedDataFunc, nullptr) << shared;
  }
  EXPECT_EQ(state().PIDCount, 2u);
}

TEST_F(PidGroupTest, ControllersPastTheSharedTablesAreLeftOut) {
  // Six controllers are announced, but the rate table has places for four, so the tree and
  // PIDCount both stop there.
  start(6);
  EXPECT_THAT(childNames(nodeAt(state().tree->root, "PIDS")), ElementsAre("0", "1", "2", "3"));
  EXPECT_EQ(state().PIDCount, 4u);
  // Leaving out the last two must not disturb the ones kept: controller 0 still answers a write,
  // with the P record alone among the nodes that named() knows.
  EXPECT_EQ(set("P", 2, false), (Reports{{"0/P", 2.0}}));
}

}  // namespace
}  // namespace test
}  // namespace norvex
