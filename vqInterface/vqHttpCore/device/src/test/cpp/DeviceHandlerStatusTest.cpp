// The device handler's status indicators, indicator reset, calibration and
// preset state, network settings, DIO bytes and arithmetic-unit states, on
// a session of the data server with the simulated device. The status words
// and counters are put into the polled data by the test; what the handler
// writes to device nodes goes to the simulated device.

#include "DeviceHandlerFixture.hpp"
#include "LogRecorder.hpp"
#include "VQAPIException.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace norvex {
namespace test {
namespace {

using Expected = std::map<std::string, std::int64_t>;

// Checks with EXPECT rather than ASSERT, so one wrong indicator does not hide the others of the
// same step. The failure text names both the step and the path.
void expectValues(HandlerSession& h, const Expected& expected, const std::string& step) {
  for (const auto& e : expected) EXPECT_EQ(h.getInt(e.first), e.second) << step << ": " << e.first;
}

// The device packs its present state into this one word. The local indicators below are derived
// from its bits and from the two loss counters.
const char* const kFlags = "/dev0/status/flags/binary";
const char* const kCmdLost = "/dev0/stats/cmdstream/packetslost";
const char* const kDataLost = "/dev0/stats/datastream/packetslost";
// The two nodes of an input differ in memory: overflowled goes 0, 1, then 2 once the overflow is
// gone, while adcclip falls straight back to 0.
const char* const kSigin0 = "/local/sigins/0/overflowled";
const char* const kSigin0Clip = "/local/sigins/0/adcclip";
const char* const kClock = "/local/status/clkfail";
const char* const kPackets = "/local/status/packageloss";
const char* const kSamples = "/local/status/sampleloss";
// The same pair for an output: overflow remembers with 2, curoverflow follows the bit.
const char* const kSigout1 = "/local/status/sigouts/1/overflow";
const char* const kSigout1Now = "/local/status/sigouts/1/curoverflow";

// The steps share one session and build on each other, so they cannot be reordered or run singly.
// A sticky indicator reads 0 when nothing was seen, 1 while the condition holds and 2 when it was
// seen but is over.
TEST(DeviceHandlerStatus, SecondFamilyWordsCountersAndStickyIndicators) {
  HandlerSession h;
  ASSERT_EQ(h.failure, "");
  LogRecorder log;
  const struct Step {
    const char* what;
    std::map<std::string, ReportedValue> reported;
    // Lists just the paths a step is about; what it leaves out goes unchecked.
    Expected expected;
  } steps[] = {
      {"a first update sets the counters' baseline only",
       {{kCmdLost, std::int64_t(3)}},
       {{kPackets, 0}, {kSamples, 0}, {kSigin0, 0}, {"/local/status/rubidium", 2}}},
      {"input 0 and output 1 overflow, clock failure",
       {{kFlags, std::int64_t((1 << 0) | (1 << 2) | (1 << 6))}},
       {{kSigin0, 1}, {kSigin0Clip, 1}, {kClock, 1}, {kSigout1, 1}, {kSigout1Now, 1}, {kSamples, 0}, {kPackets, 0}}},
      {"the data counter moves", {{kDataLost, std::int64_t(4)}}, {{kSamples, 1}, {kPackets, 0}, {kSigin0, 1}}},
      {"all clear: what was seen stays shown as 2",
       {{kFlags, std::int64_t(0)}},
       {{kSigin0, 2},
        {kSigin0Clip, 0},
        {kClock, 2},
        {kSigout1, 2},
        {kSigout1Now, 0},
        {kSamples, 2},
        {kPackets, 0},
        {"/local/sigins/1/overflowled", 0}}},
      {"the command counter moves", {{kCmdLost, std::int64_t(5)}}, {{kPackets, 1}}},
      {"bit 11 with an unchanged data counter is sample loss",
       {{kFlags, std::int64_t(1 << 11)}},
       {{kPackets, 2}, {kSamples, 1}}},
      {"locks, trigger levels, rubidium, arithmetic overflows",
       {{kFlags, std::int64_t((1 << 7) | (1 << 21) | (1 << 14) | (1 << 15) | (1 << 24) | (1 << 25) | (1 << 28))}},
       {{"/local/status/extrefs/0/current", 1},
        {"/local/status/extrefs/1/current", 0},
        {"/local/status/plls/1/current", 1},
        {"/local/status/plls/0/current", 0},
        {"/local/dev0/triggers/in/1/levellow", 1},
        {"/local/dev0/triggers/in/1/levelhigh", 1},
        {"/local/dev0/triggers/in/0/levellow", 0},
        {"/local/status/rubidium", 1},
        {"/local/aucarts/0/overflowled", 1},
        {"/local/aupolars/1/overflowled", 1},
        {"/local/aupolars/0/overflowled", 0},
        {kSamples, 2}}},
  };
  // Trace of packet loss: the first report of 3 is taken as the starting point and gives 0, the
  // move from 3 to 5 gives 1, and the next report with no further move gives 2. Sample loss runs
  // the same way from the data counter, and bit 11 raises it as well.
  for (const Step& step : steps) {
    h.report(step.reported);
    expectValues(h, step.expected, step.what);
  }
  // Sample loss was raised twice, by the data counter and by bit 11. A count of one shows that the
  // counter's case does not log this text.
  EXPECT_EQ(log.count(logging::status, "Detected sample loss on the device (bit 11)"), 1u);

  // The arithmetic units' overflow shows at the next notify step as status 1.
  h.s().update();
  // Bit 25 belongs to cartesian unit 0 and bit 28 to polar unit 1. Cartesian unit 1 has neither an
  // overflow nor an enable set here and reads -1.
  expectValues(h, {{"/local/status/aucarts/0", 1}, {"/local/status/aupolars/1", 1}, {"/local/status/aucarts/1", -1}},
               "arithmetic status");
}

// Brings the session into a state with both kinds of indicator, one condition still present and
// others over, because a reset must treat them differently.
TEST(DeviceHandlerStatus, ResetClearsOnlyWhatIsGone) {
  HandlerSession h;
  ASSERT_EQ(h.failure, "");
  // The first counter value is just the starting point; without this report the later 2 would not
  // count as a move.
  h.report({{kCmdLost, std::int64_t(1)}});
  // Bits 0 and 1 are the two inputs and bit 2 the clock, so three indicators stand at 1 after
  // this.
  h.report({{kFlags, std::int64_t((1 << 0) | (1 << 1) | (1 << 2))}});
  // Input 1 alone stays in overflow, which turns input 0 and the clock to 2. The counter moves
  // from 1 to 2 in the same report.
  h.report({{kFlags, std::int64_t(1 << 1)}, {kCmdLost, std::int64_t(2)}});
  // Reporting the same values again must leave the sticky indicators as they are.
  h.report({{kCmdLost, std::int64_t(2)}, {kFlags, std::int64_t(1 << 1)}});
  expectValues(h, {{kSigin0, 2}, {"/local/sigins/1/overflowled", 1}, {kClock, 2}}, "before the reset");

  // The reset is a request on a local node. After the update the node is back at 0, ready for the
  // next request.
  h.write("/local/status/reset", std::int64_t(1));
  h.s().update();
  // What stood at 2 drops to 0, while input 1 keeps its 1 because its bit is still set.
  expectValues(h, {{kSigin0, 0}, {"/local/sigins/1/overflowled", 1}, {kClock, 0}, {"/local/status/reset", 0}},
               "after the reset");
  // Input 1 kept its memory: clear, it shows 2 again; input 0 forgot.
  h.report({{kFlags, std::int64_t(0)}});
  expectValues(h, {{kSigin0, 0}, {"/local/sigins/1/overflowled", 2}, {kClock, 0}}, "clear again");
}

// Current inputs follow the signal inputs in the status word of the second
// family: overflow and clipping of each, sticky until a reset clears what is
// gone.
TEST(DeviceHandlerStatus, CurrentInputsTakeTheBitsAfterTheSignalInputs) {
  // With one signal input listed, bit 0 is that input and current input j sits at bit 1 + j.
  // Another number of signal inputs would shift the bits used in the steps.
  std::vector<std::string> listing{"SIGINS/0", "CURRINS/0", "CURRINS/1", "SIGOUTS/0", "OSCS/0", "DEMODS/0"};
  ScriptedHandlerSession scripted("dev9", "QMBLI", listing);
  PageSession& s = scripted.s();
  // Stops here if the current inputs were not detected, since the checks below rest on their
  // nodes.
  ASSERT_EQ(s.device.featureCount(FEATURE_CURRINS), 2u);
  const auto led = [](int j) { return "/local/currins/" + std::to_string(j) + "/overflowled"; };
  const auto clip = [](int j) { return "/local/currins/" + std::to_string(j) + "/adcclip"; };
  const struct Step {
    const char* what;
    std::int64_t flags;
    // A step with this set asks for a reset after its word was reported, so the reset sees the new
    // bits.
    bool reset;
    Expected expected;
  } steps[] = {
      {"current input 1 overflows (bit 2, after one signal input)",
       std::int64_t(1 << 2),
       false,
       {{led(0), 0}, {clip(0), 0}, {led(1), 1}, {clip(1), 1}, {kSigin0, 0}}},
      {"current input 0 overflows, 1 is clear again",
       std::int64_t(1 << 1),
       false,
       {{led(0), 1}, {clip(0), 1}, {led(1), 2}, {clip(1), 0}, {kSigin0, 0}}},
      {"a reset clears only what is gone", std::int64_t(1 << 1), true, {{led(0), 1}, {led(1), 0}}},
      {"all clear", std::int64_t(0), false, {{led(0), 2}, {clip(0), 0}, {led(1), 0}}},
  };
  // Over the four steps input 1 goes 1, 2, 0, 0 and input 0 goes 0, 1, 1, 2. The reset wipes the
  // memory of input 1, so the last step does not bring its 2 back.
  for (const Step& step : steps) {
    scripted.report({{"/dev9/status/flags/binary", step.flags}});
    if (step.reset) {
      s.paths.set("/local/status/reset", std::int64_t(1));
      s.update();
    }
    for (const auto& e : step.expected) EXPECT_EQ(s.paths.getInt(e.first), e.second) << step.what << ": " << e.first;
  }
}

// A first-family device (scripted: the test build of the older server has no
// status word to set) decodes its own layout and leaves the second family's
// indicators alone.
TEST(DeviceHandlerStatus, FirstFamilyLayout) {
  // Six demodulators and a PLL setpoint stand for the older layout. The family is asserted below,
  // because the bits of the word are read by family.
  std::vector<std::string> listing{"SIGINS/0", "SIGINS/1", "SIGOUTS/0", "PLLS/0/SETPOINT", "OSCS/0", "OSCS/1"};
  for (int d = 0; d < 6; ++d) listing.push_back("DEMODS/" + std::to_string(d));
  ScriptedHandlerSession scripted("dev7", "KT7LI", listing);
  PageSession& s = scripted.s();
  ASSERT_EQ(s.device.familyCode(), kFamilyKT7);
  const auto report = [&](const std::map<std::string, ReportedValue>& values) { scripted.report(values); };
  // Bit 0 is set and yet input 0 must stay at 0, unlike in the second family, where bit 0 is that
  // input's overflow.
  report({{"/dev7/status/flags/binary", std::int64_t((1 << 0) | (1 << 7) | (1 << 3) | (1 << 24) | (1 << 20))}});
  EXPECT_EQ(s.paths.getInt(kClock), 1);
  EXPECT_EQ(s.paths.getInt(kSigin0), 0);
  EXPECT_EQ(s.paths.getInt("/local/sigins/1/overflowled"), 1);
  EXPECT_EQ(s.paths.getInt("/local/sigins/1/adcclip"), 1);
  EXPECT_EQ(s.paths.getInt(kPackets), 1);
  EXPECT_EQ(s.paths.getInt(kSamples), 0);
  // Bit 12 alone keeps packet loss at 1 although the earlier bits are gone, whereas the clock
  // falls to its remembered 2.
  report({{"/dev7/status/flags/binary", std::int64_t(1 << 12)}});
  EXPECT_EQ(s.paths.getInt(kPackets), 1);
  EXPECT_EQ(s.paths.getInt(kClock), 2);
  // In this family sample loss has a node of its own beside the status word.
  report({{"/dev7/status/flags/demodsampleloss", std::int64_t(1)}});
  EXPECT_EQ(s.paths.getInt(kSamples), 1);
  for (const char* untouched : {"/local/status/rubidium", "/local/status/plls/0/current",
                                "/local/status/extrefs/0/current", "/local/status/sigouts/0/overflow"}) {
    // Bits 7 and 24 were set above. Read by the second family's layout they would have lit
    // external reference 0 and rubidium.
    EXPECT_EQ(s.paths.getInt(untouched), 0) << untouched;
  }
}

// The prefix is the time to the next calibration in minutes, rounded up: 60 gives 1', 61 gives 2',
// 121 gives 3'. Two digits are the limit, so 5940 (99 minutes) still shows and 5941 gives an empty
// text. With automatic calibration off it is M whatever the time.
TEST(DeviceHandlerStatus, CalibrationPrefixPresetAndDeviceTime) {
  HandlerSession h;
  ASSERT_EQ(h.failure, "");
  const struct Case {
    std::int64_t automatic;
    std::int64_t next;
    const char* prefix;
  } cases[] = {
      {1, 5940, "99'"}, {1, 5941, ""}, {1, 0, "0'"}, {1, 121, "3'"}, {1, 60, "1'"}, {0, 121, "M"}, {1, 61, "2'"},
  };
  for (const Case& c : cases) {
    h.report({{"/dev0/system/calib/auto", c.automatic}, {"/dev0/system/calib/next", c.next}});
    EXPECT_EQ(h.getString("/local/status/calprefix"), c.prefix) << c.automatic << " " << c.next;
  }
  h.report({{"/dev0/system/calib/required", std::int64_t(1)}});
  EXPECT_EQ(h.getInt("/local/status/calfail/current"), 1);
  h.report({{"/dev0/system/preset/error", std::int64_t(3)}});
  // The indicator is a plain yes or no: error code 3 shows as 1.
  EXPECT_EQ(h.getInt("/local/system/preset/errorled"), 1);
  h.report({{"/dev0/system/preset/error", std::int64_t(0)}});
  EXPECT_EQ(h.getInt("/local/system/preset/errorled"), 0);

  // Starts the countdown away from 5, so that the 5 below can come from nothing but the time
  // report, which winds it up again.
  h.s().context.deviceCheckCountdown_i = 1;
  h.report({{"/dev0/status/time", std::int64_t(123456)}});
  EXPECT_EQ(h.s().context.deviceCheckCountdown_i, 5);
}

// A typed address reaches the device node just when it is well formed. A refused one is logged and
// the local node goes back to what the device holds.
TEST(DeviceHandlerStatus, NetworkAddressesAreCheckedBeforeTheyGoOut) {
  HandlerSession h;
  ASSERT_EQ(h.failure, "");
  const std::string deviceIp = "/dev0/system/nics/0/defaultip4";
  const std::string localIp = "/local/dev0/system/nics/0/defaultip";
  // Two different addresses, so that a mix-up between the default one and the one in use would
  // show.
  h.report({{deviceIp, std::string("127.0.0.5")}, {"/dev0/system/nics/0/ip4", std::string("127.0.0.6")}});
  EXPECT_EQ(h.getString(localIp), "127.0.0.5");
  EXPECT_EQ(h.getString("/local/dev0/system/nics/0/ip"), "127.0.0.6");

  LogRecorder log;
  const struct Case {
    const char* typed;
    bool accepted;
  } cases[] = {
      {"127.0.0.9", true},   {"127.0.0.255", true}, {"127.000.0.010", true}, {"127.0.0.300", false},
      {"256.0.0.1", false},  {"127.0.0", false},    {"127.0.0.x", false},    {"127.0.0.1.1", false},
      {"127.0.0.1 ", false}, {"", false},           {"1270.0.0.1", false},
  };
  std::string current = "127.0.0.5";
  for (const Case& c : cases) {
    // Cleared for each row, so the count below belongs to this text alone.
    log.clear();
    h.write(localIp, std::string(c.typed));
    // The update comes before the checks because a refused text has to be replaced on the local
    // node by the device's value.
    h.s().update();
    if (c.accepted) current = c.typed;
    EXPECT_EQ(h.getString(deviceIp), current) << c.typed;
    EXPECT_EQ(h.getString(localIp), current) << c.typed;
    EXPECT_EQ(log.count(logging::error, std::string("Illegal IP4 address format for '") + c.typed + "'."),
              c.accepted ? 0u : 1u)
        << c.typed;
  }
  // The mask and the gateway go through the same check.
  h.write("/local/dev0/system/nics/0/defaultmask", std::string("255.255.255.0"));
  EXPECT_EQ(h.getString("/dev0/system/nics/0/defaultmask"), "255.255.255.0");
  h.write("/local/dev0/system/nics/0/defaultgateway", std::string("127.0.0.999"));
  h.s().update();
  // Nothing was set before, so the node shows the address the device itself holds.
  EXPECT_EQ(h.getString("/local/dev0/system/nics/0/defaultgateway"), "0.0.0.0");
}

TEST(DeviceHandlerStatus, DioWordsAndBytes) {
  HandlerSession h;
  ASSERT_EQ(h.failure, "");
  const auto byte = [](const char* kind, int b) {
    return std::string("/local/dev0/dios/0/") + kind + "/" + std::to_string(b);
  };
  // Byte 0 is the lowest: 0x04030201 shows as 1, 2, 3, 4. The drive word has one bit for each byte
  // instead, so 0xA (binary 1010) shows as 0, 1, 0, 1.
  h.report({{"/dev0/dios/0/output", std::int64_t(0x04030201)},
            {"/dev0/dios/0/input", std::int64_t(0xFFA0B0C0)},
            {"/dev0/dios/0/drive", std::int64_t(0xA)}});
  const struct Case {
    const char* kind;
    std::int64_t values[4];
  } shown[] = {
      {"output", {1, 2, 3, 4}},
      {"input", {0xC0, 0xB0, 0xA0, 0xFF}},
      {"drive", {0, 1, 0, 1}},
  };
  for (const Case& c : shown) {
    for (int b = 0; b < 4; ++b) EXPECT_EQ(h.getInt(byte(c.kind, b)), c.values[b]) << c.kind << " " << b;
  }
  // Replaces bits 16 to 23 and leaves the rest: 0x04030201 becomes 0x047F0201.
  h.write(byte("output", 2), std::int64_t(0x7F));
  EXPECT_EQ(h.getInt("/dev0/dios/0/output"), 0x047F0201);
  // An entry above 255 is not masked: it spills into the next byte.
  h.write(byte("input", 0), std::int64_t(0x1C0));
  // 0x1C0 leaves 0xC0 in byte 0, and its ninth bit turns byte 1 from 0xB0 into 0xB1.
  EXPECT_EQ(h.getInt("/dev0/dios/0/input"), 0xFFA0B1C0);
  // Sets the four drive entries before a single update. Even bytes go on and odd ones off, giving
  // 1 + 4 = 5, with each bit the opposite of the 0xA before.
  for (int b = 0; b < 4; ++b) h.s().paths.set(byte("drive", b), std::int64_t(b % 2 == 0));
  h.s().update();
  EXPECT_EQ(h.getInt("/dev0/dios/0/drive"), 5);
  EXPECT_FALSE(h.s().paths.findHandler(byte("drive", 4)));
}

// A unit shows 1 on overflow, even when it is disabled; without overflow it shows 0 if enabled and
// -1 if not.
TEST(DeviceHandlerStatus, ArithmeticUnitStates) {
  HandlerSession h;
  ASSERT_EQ(h.failure, "");
  const struct Case {
    std::int64_t enable;
    std::int64_t flags;
    std::int64_t cartesian;
    std::int64_t polar;
  } cases[] = {
      {0, 0, -1, -1}, {1, 0, 0, 0}, {1, 1 << 25, 1, 0}, {0, (1 << 25) | (1 << 27), 1, 1}, {0, 0, -1, -1},
  };
  // Both units get the same enable, so a difference between them comes from the flags: bit 25 is
  // cartesian unit 0 and bit 27 polar unit 0.
  for (const Case& c : cases) {
    h.report({{"/dev0/aucarts/0/enable", c.enable}, {"/dev0/aupolars/0/enable", c.enable}, {kFlags, c.flags}});
    // The unit states are worked out in the notify step, not when the report arrives.
    h.s().update();
    EXPECT_EQ(h.getInt("/local/status/aucarts/0"), c.cartesian) << c.enable << " " << c.flags;
    EXPECT_EQ(h.getInt("/local/status/aupolars/0"), c.polar) << c.enable << " " << c.flags;
  }
}

}  // namespace
}  // namespace test
}  // namespace norvex
