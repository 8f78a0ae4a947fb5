// The unit rules per kind of signal, on a scripted device whose settings
// arrive as the device reports them: what each rule multiplies in, and what
// it logs when it cannot.

#include "DAQConnection.hpp"
#include "LogRecorder.hpp"
#include "UnitSession.hpp"
#include "VQAPIException.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace norvex {
namespace test {
namespace {

using Rule = std::function<void(const UnitCalculator&, DynamicUnit&, const NodePropertyManagerBase&)>;
using Settings = std::map<std::string, double>;

// The capture by value copies unit and path into the rule, so a Case can be built from temporaries
// and run later by check(). The string path picks the overload of calculateDemodUnit that parses a
// demodulator path.
Rule demod(const std::string& unit, const std::string& path) {
  return [=](const UnitCalculator& c, DynamicUnit& d, const NodePropertyManagerBase&) {
    c.rules().calculateDemodUnit(unit, path, d);
  };
}
// The same rule name with an integer argument: this overload takes a scope channel and follows
// that channel's inputselect. The channel is captured as std::uint64_t, so the call cannot slide
// to the path overload.
Rule scope(std::uint64_t channel) {
  return [=](const UnitCalculator& c, DynamicUnit& d, const NodePropertyManagerBase&) {
    c.rules().calculateDemodUnit("V", channel, d);
  };
}
Rule boxcar(const std::string& path) {
  return [=](const UnitCalculator& c, DynamicUnit& d, const NodePropertyManagerBase&) {
    c.rules().calculateBoxcarUnit("V", path, d);
  };
}
Rule inputPwa(const std::string& path) {
  return [=](const UnitCalculator& c, DynamicUnit& d, const NodePropertyManagerBase&) {
    c.rules().calculateInputPWAUnit("V", path, d);
  };
}
Rule outputPwa(const std::string& path) {
  return [=](const UnitCalculator& c, DynamicUnit& d, const NodePropertyManagerBase&) {
    c.rules().calculateOutputPWAUnit("V", path, d);
  };
}
// Unlike the demodulator rules, the aux output rules also need the property manager, for which
// check() passes the session's connection. With scaling set, the rule asks for the unit of the
// output's scale factor instead of the output's own unit: for selection -1 the plain rule gives V
// and the scaling rule gives an empty unit.
Rule auxOut(const std::string& path, bool scaling = false) {
  return [=](const UnitCalculator& c, DynamicUnit& d, const NodePropertyManagerBase& p) {
    if (scaling) {
      c.rules().calculateAuxOutScalingUnit("V", path, d, p);
    } else {
      c.rules().calculateAuxOutUnit("V", path, d, p);
    }
  };
}
// The PID rules are called with an empty unit here, so what they show comes from the PID's own
// input and output settings and not from the caller.
Rule pidInput(const std::string& path) {
  return [=](const UnitCalculator& c, DynamicUnit& d, const NodePropertyManagerBase& p) {
    c.rules().calculatePidInputUnit("", path, d, p);
  };
}
Rule pidOutput(const std::string& path) {
  return [=](const UnitCalculator& c, DynamicUnit& d, const NodePropertyManagerBase&) {
    c.rules().calculatePidOutputUnit("", path, d);
  };
}
Rule dutGain(const std::string& path) {
  return [=](const UnitCalculator& c, DynamicUnit& d, const NodePropertyManagerBase& p) {
    c.rules().calculatePidDutGainUnit("", path, d, p);
  };
}
// A non-empty unit is one the property already has, and the rule shows it unchanged: the V/s case
// expects V/s even in time-constant mode. With the default, the unit is worked out from the last
// part of the path, the PID's input and output, and tc.
Rule pidTerm(const std::string& path, const std::string& unit = "") {
  return [=](const UnitCalculator& c, DynamicUnit& d, const NodePropertyManagerBase& p) {
    c.rules().calculatePidTermUnit(unit, path, d, p);
  };
}
// The rule counts its runs in this variable, nested units included. Starting from zero in each
// call gives each case the whole evaluation limit, so no case can use up the runs of the next one.
Rule cartesian(const std::string& path) {
  return [=](const UnitCalculator& c, DynamicUnit& d, const NodePropertyManagerBase&) {
    std::uint64_t evaluations = 0;
    c.rules().calculateAUCartesianUnit("", path, d, evaluations);
  };
}
Rule polar(const std::string& path) {
  return [=](const UnitCalculator& c, DynamicUnit& d, const NodePropertyManagerBase&) {
    std::uint64_t evaluations = 0;
    c.rules().calculateAUPolarUnit("", path, d, evaluations);
  };
}

// One row of a test table. The tables fill it by position, so the order of the fields is part of
// every case, and a new field belongs at the end with a default, or the existing rows shift. The
// shown text is compared exactly, entities such as &#8201; included.
struct Case {
  const char* name;
  Settings settings;
  Rule rule;
  const char* shown;
  // The one warning or error expected; none when empty.
  const char* logged = "";
  // Paths for which page objects are created before the settings arrive. The aux output rules give
  // no unit unless their two selectors are listed here.
  std::vector<const char*> showing = {};
  // Unit texts by path, typed in addition to those of typeUnitTexts().
  std::map<std::string, std::string> texts = {};
};

// Unit texts typed into the page, the same in every case: signal input 1 in
// mV, aux output 0 in N, aux output 3 in Pa, aux input 0 in K.
void typeUnitTexts(UnitSession& u) {
  // Signal input 0 and the current input are given no text, so cases that read them expect the
  // plain V and A. A case that expects mV, N, Pa or K therefore also shows that the rule picked
  // the right index and not merely the right kind of input.
  u.setText("/local/sigins/1/scaling/unit", "mV");
  u.setText("/local/auxout/0/scaling/unit", "N");
  u.setText("/local/auxout/3/scaling/unit", "Pa");
  u.setText("/local/auxin/0/scaling/unit", "K");
}

// Runs one case on a session of its own, so no setting, text or subscription leaks from one case
// into the next. The type decides which family's selector numbers apply.
void check(const char* type, const Case& c) {
  UnitSession u(type);
  typeUnitTexts(u);
  // A case's own texts go in after the shared ones, so a case can replace a shared text as well as
  // add a new one.
  for (const auto& text : c.texts) u.setText(text.first, text.second);
  // The page objects must subscribe before set(), which ends with an update: that update then
  // finds the subscriptions in place and can deliver the selectors to them.
  for (const char* path : c.showing) u.show(path);
  u.set(c.settings);
  // Recording starts only after the set-up, so that whatever the session logs while it detects the
  // device or takes in the settings is not counted against the rule.
  LogRecorder log;
  DynamicUnit unit;
  c.rule(u.calculator(), unit, u.s.connection);
  EXPECT_EQ(unit.str(), c.shown) << type << ": " << c.name;
  std::vector<std::string> complaints;
  for (const auto& line : log.lines()) {
    // Lines below warning are ignored, so a rule may log details freely without failing a case.
    if (line.level >= logging::warning) complaints.push_back(line.text);
  }
  // The whole list is compared, not just searched: a case with a message expects exactly that one
  // complaint, and a case without one fails on any warning or error, even if the unit is right.
  EXPECT_EQ(complaints, std::string(c.logged).empty() ? std::vector<std::string>{} : std::vector<std::string>{c.logged})
      << type << ": " << c.name;
}

// Selections can chain. Output analyser 0 selects boxcar 1, boxcar 1 selects input 1, and input 1
// has the typed text mV. Each link has its own range check and message: selector 2 fails at the
// two boxcars, while selector 0 passes there and fails at the input list because boxcar 0 selects
// 99.
TEST(UnitRules, SignalsFollowTheirInputSelection) {
  // The input list has entries 0 to 12, so 13 is the first selector refused. The selector -1 is
  // read as unsigned, which makes it 18446744073709551615, and it fails the same range check
  // instead of indexing backwards. The device name matches in any letter case, but another device,
  // a missing device part or a trailing letter as in 1x makes the path illegal.
  const Case cases[] = {
      {"a phase keeps its unit", {{"/dev8/demods/1/adcselect", 2}}, demod("deg", "/dev8/demods/1"), "deg"},
      {"default signal input text", {}, demod("V", "/dev8/demods/0"), "V"},
      {"current input", {{"/dev8/demods/1/adcselect", 2}}, demod("V", "/dev8/demods/1"), "A"},
      {"typed text", {{"/dev8/demods/2/adcselect", 1}}, demod("V", "/dev8/demods/2"), "mV"},
      {"serial in another case", {{"/dev8/demods/2/adcselect", 1}}, demod("V", "/DEV8/demods/2"), "mV"},
      {"another device",
       {},
       demod("V", "/dev9/demods/0"),
       "",
       "Illegal demodulator path /dev9/demods/0 in 'calculateDemodUnit'."},
      {"no device part",
       {},
       demod("V", "/demods/0"),
       "",
       "Illegal demodulator path /demods/0 in 'calculateDemodUnit'."},
      {"not a number",
       {},
       demod("V", "/dev8/demods/1x"),
       "",
       "Illegal demodulator path /dev8/demods/1x in 'calculateDemodUnit'."},
      {"beyond the demodulators",
       {},
       demod("V", "/dev8/demods/4"),
       "",
       "Demodulator index in 'calculateDemodUnit' exceeds registered demods."},
      {"beyond the input list",
       {{"/dev8/demods/1/adcselect", 13}},
       demod("V", "/dev8/demods/1"),
       "",
       "No unit available for adcselect value 13 in 'calculateDemodUnit'."},
      {"a negative selector",
       {{"/dev8/demods/1/adcselect", -1}},
       demod("V", "/dev8/demods/1"),
       "",
       "No unit available for adcselect value 18446744073709551615 in 'calculateDemodUnit'."},
      {"boxcar", {{"/dev8/boxcars/1/inputselect", 1}}, boxcar("/dev8/boxcars/1"), "mV"},
      {"boxcar beyond the input list",
       {{"/dev8/boxcars/1/inputselect", 13}},
       boxcar("/dev8/boxcars/1"),
       "",
       "Boxcar input index in 'calculateBoxcarUnit' exceeds registered inputs."},
      {"boxcar beyond the boxcars",
       {},
       boxcar("/dev8/boxcars/2"),
       "",
       "Boxcar index in 'calculateBoxcarUnit' exceeds registered boxcars."},
      {"boxcar path",
       {},
       boxcar("/dev8/boxcar/0"),
       "",
       "Illegal boxcar path in 'calculateBoxcarUnit' - /dev8/boxcar/0"},
      {"input analyser", {{"/dev8/inputpwas/0/inputselect", 5}}, inputPwa("/dev8/inputpwas/0"), "N"},
      {"input analyser beyond the input list",
       {{"/dev8/inputpwas/0/inputselect", 20}},
       inputPwa("/dev8/inputpwas/0"),
       "",
       "No unit available for inputselect value 20 in 'calculateInputPWAUnit'."},
      {"input analyser beyond the analysers",
       {},
       inputPwa("/dev8/inputpwas/1"),
       "",
       "Input PWA index in 'calculateInputPWAUnit' exceeds registered input PWAs."},
      {"output analyser reads a boxcar's input",
       {{"/dev8/outputpwas/0/inputselect", 1}, {"/dev8/boxcars/1/inputselect", 1}},
       outputPwa("/dev8/outputpwas/0"),
       "mV"},
      {"output analyser beyond the boxcars",
       {{"/dev8/outputpwas/0/inputselect", 2}},
       outputPwa("/dev8/outputpwas/0"),
       "",
       "Boxcar index in 'calculateOutputPWAUnit' exceeds registered boxcars."},
      {"output analyser's boxcar beyond the input list",
       {{"/dev8/outputpwas/0/inputselect", 0}, {"/dev8/boxcars/0/inputselect", 99}},
       outputPwa("/dev8/outputpwas/0"),
       "",
       "Boxcar input index in 'calculateOutputPWAUnit' exceeds registered inputs."},
      {"output analyser path",
       {},
       outputPwa("/dev8/outputpwas/1"),
       "",
       "Output PWA index in 'calculateOutputPWAUnit' exceeds registered output PWAs."},
  };
  for (const Case& c : cases) check("QMBLI", c);
}

TEST(UnitRules, ScopeChannelsFollowTheirSelector) {
  // Adds the selector of channel 0 to the settings a case needs further down the chain. The map is
  // taken by value, so it can be changed and returned without touching the caller's.
  const auto channel0 = [](double select, Settings more = {}) {
    more["/dev8/scopes/0/channels/0/inputselect"] = select;
    return more;
  };
  // One selector number carries both the kind of signal and the index of its source. 17 and 49
  // both lead to demodulator 1, whose adcselect then decides between mV and A; 81 reaches PID 1,
  // while 84 already lies beyond the two PIDs. Entry 12 exists in the input list and a demodulator
  // may select it, but a scope channel may not: its input entries end at 11.
  const Case cases[] = {
      {"an input", channel0(5), scope(0), "N"},
      {"the last input entry", channel0(11), scope(0), "V"},
      {"an input entry beyond 11", channel0(12), scope(0), "",
       "No supported selection for scope input 12 in 'calculateDemodUnit'."},
      {"demodulator X", channel0(17, {{"/dev8/demods/1/adcselect", 1}}), scope(0), "mV"},
      {"demodulator R", channel0(49, {{"/dev8/demods/1/adcselect", 2}}), scope(0), "A"},
      {"demodulator phase", channel0(66), scope(0), "deg"},
      {"a PID output", channel0(81, {{"/dev8/pids/1/output", 2}}), scope(0), "Hz"},
      {"a PID shift", channel0(144, {{"/dev8/pids/0/output", 3}}), scope(0), "deg"},
      {"a PID beyond the PIDs", channel0(84), scope(0), "",
       "PID index in 'calculatePidOutputUnit' exceeds registered PIDs."},
      {"a boxcar", channel0(97, {{"/dev8/boxcars/1/inputselect", 2}}), scope(0), "A"},
      {"a cartesian unit",
       channel0(
           113,
           {{"/dev8/aucarts/1/mode", 2}, {"/dev8/aucarts/1/ops/1/demodselect", 1}, {"/dev8/demods/1/adcselect", 2}}),
       scope(0), "A&#8201;V"},
      {"a polar unit", channel0(128, {{"/dev8/aupolars/0/mode", 2}, {"/dev8/aupolars/0/ops/1/value", 1}}), scope(0),
       "V&#8201;deg"},
      {"unsupported", channel0(150), scope(0), "",
       "No supported selection for scope input 150 in 'calculateDemodUnit'."},
      {"channel 1", {{"/dev8/scopes/0/channels/1/inputselect", 2}}, scope(1), "A"},
      {"channel 2", {}, scope(2), "", "No unit available for scope channel 2 in 'calculateDemodUnit'."},
  };
  for (const Case& c : cases) check("QMBLI", c);
}

// The selection number means different things by family: 4 is the demodulator's sample on QMBLI
// but a frequency on KT7LI, and 6 is a boxcar on QMBLI but the sample on KT7LI. Cases that share a
// number must therefore keep their device type.
TEST(UnitRules, AuxOutputsByFamily) {
  // Entry 0 is the channel and entry 1 the selection. The cases that leave one of them out of
  // their shown paths still set both values, which proves that a value on the device alone is not
  // enough for the rule.
  const char* const select[] = {"/dev8/auxouts/1/demodselect", "/dev8/auxouts/1/outputselect"};
  // The channel picks the index of the source and the other argument its kind, so output(2, 0) is
  // X of demodulator 2. Both are written after the extra settings and win over them.
  const auto output = [](double channel, double what, Settings more = {}) {
    more["/dev8/auxouts/1/demodselect"] = channel;
    more["/dev8/auxouts/1/outputselect"] = what;
    return more;
  };
  // The index is checked before the selectors: outputs 4 and 7 show no path at all, yet the
  // message is about the index and not about a missing channel. A path of another device gives an
  // empty unit without any message, where the demodulator rule logs an illegal path. The frequency
  // scale is volts per hertz, and for a volt output the two volts cancel to nothing.
  const struct FamilyCase {
    const char* type;
    Case c;
  } cases[] = {
      {"QMBLI", {"volts", output(0, -1), auxOut("/dev8/auxouts/1"), "V", "", {select[0], select[1]}}},
      {"QMBLI",
       {"demodulator X",
        output(2, 0, {{"/dev8/demods/2/adcselect", 2}}),
        auxOut("/dev8/auxouts/1"),
        "A",
        "",
        {select[0], select[1]}}},
      {"QMBLI", {"demodulator phase", output(2, 3), auxOut("/dev8/auxouts/1"), "deg", "", {select[0], select[1]}}},
      {"QMBLI",
       {"4: the demodulator's sample without a signal name",
        output(2, 4, {{"/dev8/demods/2/adcselect", 1}}),
        auxOut("/dev8/auxouts/1"),
        "",
        "",
        {select[0], select[1]}}},
      {"WXLI",
       {"a PID",
        output(1, 5, {{"/dev8/pids/1/output", 2}}),
        auxOut("/dev8/auxouts/1"),
        "Hz",
        "",
        {select[0], select[1]}}},
      {"QMBLI",
       {"a boxcar",
        output(1, 6, {{"/dev8/boxcars/1/inputselect", 5}}),
        auxOut("/dev8/auxouts/1"),
        "N",
        "",
        {select[0], select[1]}}},
      {"QMBLI",
       {"a cartesian unit",
        output(
            0, 7,
            {{"/dev8/aucarts/0/mode", 2}, {"/dev8/aucarts/0/ops/1/demodselect", 1}, {"/dev8/demods/1/adcselect", 2}}),
        auxOut("/dev8/auxouts/1"),
        "A&#8201;V",
        "",
        {select[0], select[1]}}},
      {"QMBLI",
       {"a polar unit",
        output(
            1, 8,
            {{"/dev8/aupolars/1/mode", 0}, {"/dev8/aupolars/1/ops/0/scale", 1}, {"/dev8/aupolars/1/ops/0/value", 1}}),
        auxOut("/dev8/auxouts/1"),
        "deg",
        "",
        {select[0], select[1]}}},
      {"QMBLI",
       {"a PID shift",
        output(0, 9, {{"/dev8/pids/0/output", 3}}),
        auxOut("/dev8/auxouts/1"),
        "deg",
        "",
        {select[0], select[1]}}},
      {"KT7LI", {"4: a frequency", output(0, 4), auxOut("/dev8/auxouts/1"), "Hz", "", {select[0], select[1]}}},
      {"KT7LI",
       {"6: the demodulator's sample without a signal name",
        output(0, 6),
        auxOut("/dev8/auxouts/1"),
        "",
        "",
        {select[0], select[1]}}},
      {"KT7LI", {"frequency scale", output(0, 5), auxOut("/dev8/auxouts/1", true), "V/Hz", "", {select[0], select[1]}}},
      {"QMBLI", {"volt scale", output(0, -1), auxOut("/dev8/auxouts/1", true), "", "", {select[0], select[1]}}},
      {"QMBLI",
       {"channel not shown",
        output(0, -1),
        auxOut("/dev8/auxouts/1"),
        "",
        "No channel initialized in 'calculateAuxOutUnit'.",
        {select[1]}}},
      {"QMBLI",
       {"no channel value",
        output(-101, -1),
        auxOut("/dev8/auxouts/1"),
        "",
        "No channel initialized in 'calculateAuxOutUnit'.",
        {select[0], select[1]}}},
      {"QMBLI",
       {"selection not shown",
        output(0, -1),
        auxOut("/dev8/auxouts/1"),
        "",
        "No output select initialized in 'calculateAuxOutUnit'.",
        {select[0]}}},
      {"QMBLI",
       {"beyond the outputs",
        {},
        auxOut("/dev8/auxouts/4"),
        "",
        "No unit available for auxout index4 in 'calculateAuxOutUnit'."}},
      {"QMBLI",
       {"scale beyond the outputs",
        {},
        auxOut("/dev8/auxouts/7", true),
        "",
        "No unit available for auxout index7 in 'calculateAuxOutScalingUnit'."}},
      {"QMBLI", {"another device", {}, auxOut("/dev9/auxouts/0"), ""}},
  };
  for (const FamilyCase& f : cases) check(f.type, f.c);
}

// Output 3 is a phase on QMBLI but a voltage on KT7LI, and the valid ranges differ too: input 8 is
// refused on QMBLI and is X on KT7LI, where 11 is the first one tested as refused.
TEST(UnitRules, PidSignalsByFamily) {
  // Units are told apart by their text, so volts times millivolts stays V&#8201;mV, while two
  // phases merge into deg&#178;. The gain of the controlled system is the PID's input unit over
  // its output unit: input 4 in volts and output 2 in hertz give V/Hz, and volts over volts cancel
  // to an empty unit.
  const struct FamilyCase {
    const char* type;
    Case c;
  } cases[] = {
      {"QMBLI", {"drives a phase", {{"/dev8/pids/1/output", 3}}, pidOutput("/dev8/pids/1"), "deg"}},
      {"KT7LI", {"drives a voltage", {{"/dev8/pids/1/output", 3}}, pidOutput("/dev8/pids/1"), "V"}},
      {"KT7LI", {"drives a digital output", {{"/dev8/pids/1/output", 4}}, pidOutput("/dev8/pids/1"), "lsb"}},
      {"QMBLI", {"drives a frequency", {{"/dev8/pids/0/output", 2}}, pidOutput("/dev8/pids/0"), "Hz"}},
      {"QMBLI",
       {"no such output",
        {{"/dev8/pids/1/output", 8}},
        pidOutput("/dev8/pids/1"),
        "",
        "PID output index in 'calculatePidOutputUnit' exceeds registered outputs."}},
      {"KT7LI",
       {"no such output on the first family",
        {{"/dev8/pids/1/output", 5}},
        pidOutput("/dev8/pids/1"),
        "",
        "PID output index in 'calculatePidOutputUnit' exceeds registered outputs."}},
      {"QMBLI",
       {"output path", {}, pidOutput("/dev8/pid/1"), "", "Illegal PID path in 'calculatePidOutputUnit' - /dev8/pid/1"}},
      {"QMBLI",
       {"reads X of demodulator 2",
        {{"/dev8/pids/0/input", 0}, {"/dev8/pids/0/inputchannel", 2}, {"/dev8/demods/2/adcselect", 2}},
        pidInput("/dev8/pids/0"),
        "A"}},
      {"QMBLI",
       {"reads a phase",
        {{"/dev8/pids/0/input", 3}, {"/dev8/pids/0/inputchannel", 1}},
        pidInput("/dev8/pids/0"),
        "deg"}},
      {"QMBLI", {"reads an aux input", {{"/dev8/pids/0/input", 4}}, pidInput("/dev8/pids/0"), "V"}},
      {"QMBLI",
       {"reads a cartesian unit",
        {{"/dev8/pids/0/input", 6},
         {"/dev8/pids/0/inputchannel", 1},
         {"/dev8/aucarts/1/mode", 2},
         {"/dev8/aucarts/1/ops/0/demodselect", 1},
         {"/dev8/demods/1/adcselect", 1}},
        pidInput("/dev8/pids/0"),
        "V&#8201;mV"}},
      {"QMBLI",
       {"reads a polar unit",
        {{"/dev8/pids/0/input", 7},
         {"/dev8/pids/0/inputchannel", 1},
         {"/dev8/aupolars/1/mode", 2},
         {"/dev8/aupolars/1/ops/0/value", 1},
         {"/dev8/aupolars/1/ops/1/value", 1}},
        pidInput("/dev8/pids/0"),
        "deg&#178;"}},
      {"QMBLI",
       {"input 8 on the second family",
        {{"/dev8/pids/0/input", 8}},
        pidInput("/dev8/pids/0"),
        "",
        "PID input index in 'calculatePidInputUnit' exceeds registered inputs."}},
      {"KT7LI",
       {"input 8 on the first family is X",
        {{"/dev8/pids/0/input", 8}, {"/dev8/pids/0/inputchannel", 2}, {"/dev8/demods/2/adcselect", 2}},
        pidInput("/dev8/pids/0"),
        "A"}},
      {"KT7LI", {"input 10 is a frequency", {{"/dev8/pids/0/input", 10}}, pidInput("/dev8/pids/0"), "Hz"}},
      {"KT7LI", {"input 6 is nothing", {{"/dev8/pids/0/input", 6}}, pidInput("/dev8/pids/0"), ""}},
      {"KT7LI",
       {"input 11",
        {{"/dev8/pids/0/input", 11}},
        pidInput("/dev8/pids/0"),
        "",
        "PID input index in 'calculatePidInputUnit' exceeds registered inputs."}},
      {"QMBLI",
       {"beyond the PIDs",
        {},
        pidInput("/dev8/pids/2"),
        "",
        "PID index in 'calculatePidInputUnit' exceeds registered PIDs."}},
      {"QMBLI",
       {"volts in, hertz out",
        {{"/dev8/pids/1/input", 4}, {"/dev8/pids/1/output", 2}},
        dutGain("/dev8/pids/1"),
        "V/Hz"}},
      {"QMBLI",
       {"volts in, volts out", {{"/dev8/pids/1/input", 4}, {"/dev8/pids/1/output", 0}}, dutGain("/dev8/pids/1"), ""}},
  };
  for (const FamilyCase& f : cases) check(f.type, f.c);
}

TEST(UnitRules, PidTermsWithAndWithoutTimeConstants) {
  // A PID reading volts and driving a frequency.
  const Settings voltsToHertz{{"/dev8/pids/1/input", 4}, {"/dev8/pids/1/output", 2}};
  // Copies the shared settings and adds tc. Because of its /local/ prefix, set() writes it through
  // the page's paths and not into the polled data.
  const auto withTc = [&](double tc) {
    Settings s = voltsToHertz;
    s["/local/pids/1/tc"] = tc;
    return s;
  };
  const std::vector<const char*> tcShown{"/local/pids/1/tc"};
  const Case cases[] = {
      {"P", withTc(0), pidTerm("/local/pids/1/punit"), "Hz/V", "", tcShown},
      {"P, tc", withTc(1), pidTerm("/local/pids/1/punit"), "Hz/V", "", tcShown},
      {"I", withTc(0), pidTerm("/local/pids/1/iunit"), "Hz/(V&#8201;s)", "", tcShown},
      {"I, tc", withTc(1), pidTerm("/local/pids/1/iunit"), "s", "", tcShown},
      {"D", withTc(0), pidTerm("/local/pids/1/dunit"), "Hz&#8201;s/V", "", tcShown},
      {"D, tc", withTc(1), pidTerm("/local/pids/1/dunit"), "s", "", tcShown},
      {"D limit", withTc(0), pidTerm("/local/pids/1/dlimittimeconstantunit"), "Hz", "", tcShown},
      {"D limit, tc", withTc(1), pidTerm("/local/pids/1/dlimittimeconstantunit"), "s", "", tcShown},
      {"tc 2 is not time-constant mode", withTc(2), pidTerm("/local/pids/1/iunit"), "Hz/(V&#8201;s)", "", tcShown},
      {"tc not shown", voltsToHertz, pidTerm("/local/pids/1/iunit"), "Hz/(V&#8201;s)"},
      {"a property unit", withTc(1), pidTerm("/local/pids/1/iunit", "V/s"), "V/s", "", tcShown},
      {"beyond the PIDs", {}, pidTerm("/local/pids/2/punit"), ""},
      {"not a term", {}, pidTerm("/local/pids/1/gunit"), ""},
      {"a term in other letters",
       {},
       pidTerm("/local/pids/1/PUNIT"),
       "",
       "Illegal PID path in 'calculatePidTermUnit' - /local/pids/1/PUNIT"},
  };
  for (const Case& c : cases) check("QMBLI", c);

  UnitSession u;
  DynamicUnit unit;
  // Twenty nines do not fit into 64 bits. Such an index raises an exception, unlike index 2, which
  // is a valid number merely beyond the PIDs and yields an empty unit.
  EXPECT_THROW(
      u.calculator().rules().calculatePidTermUnit("", "/local/pids/99999999999999999999/punit", unit, u.s.connection),
      VQAPIException);
}

TEST(UnitRules, ArithmeticUnits) {
  // Cartesian unit 0 multiplies a demodulator reading volts by one reading
  // amperes.
  const auto voltsAndAmperes = [](double mode, const Settings& more = {}) {
    // Operand 0 has no demodselect here and so reads demodulator 0, which is in volts; operand 1
    // reads demodulator 1, which adcselect 2 puts on the current input. Both scales are 1 because
    // a sum leaves out an operand whose scale is 0.
    Settings all{{"/dev8/aucarts/0/mode", mode},
                 {"/dev8/aucarts/0/ops/1/demodselect", 1},
                 {"/dev8/demods/1/adcselect", 2},
                 {"/dev8/aucarts/0/ops/0/scale", 1},
                 {"/dev8/aucarts/0/ops/1/scale", 1}};
    // Assigned, not inserted: map::insert would keep the value already there, and a case could not
    // switch an operand off by setting its scale to 0.
    for (const auto& m : more) all[m.first] = m.second;
    return all;
  };
  // This works only for the scale paths, which set() sends as doubles. Other settings are cast to
  // an integer, and a cast from NaN has no defined result.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Mode 0 is a sum, 1 a quotient and 2 a product. A sum needs equal units among the operands that
  // are on, otherwise it shows #Invalid!. A coefficient multiplies its own operand: in the case
  // with coefficient 4, volts are divided by volts times the A&#8201;V of unit 1, which leaves
  // 1/(A&#8201;V). For the polar magnitude, both cartesian units give volts squared, and dividing
  // by the volts of operand 1 leaves V.
  const Case cases[] = {
      {"product", voltsAndAmperes(2), cartesian("/dev8/aucarts/0"), "A&#8201;V"},
      {"sum of different units", voltsAndAmperes(0), cartesian("/dev8/aucarts/0"), "#Invalid!"},
      {"sum with operand 1 off", voltsAndAmperes(0, {{"/dev8/aucarts/0/ops/1/scale", 0}}), cartesian("/dev8/aucarts/0"),
       "V"},
      {"sum with operand 0 off", voltsAndAmperes(0, {{"/dev8/aucarts/0/ops/0/scale", 0}}), cartesian("/dev8/aucarts/0"),
       "A"},
      {"sum with both off",
       voltsAndAmperes(0, {{"/dev8/aucarts/0/ops/0/scale", 0}, {"/dev8/aucarts/0/ops/1/scale", 0}}),
       cartesian("/dev8/aucarts/0"), ""},
      {"a scale not a number counts as on",
       voltsAndAmperes(0, {{"/dev8/aucarts/0/ops/0/scale", 0}, {"/dev8/aucarts/0/ops/1/scale", nan}}),
       cartesian("/dev8/aucarts/0"), "A"},
      {"quotient of volts", {{"/dev8/aucarts/0/mode", 1}}, cartesian("/dev8/aucarts/0"), ""},
      {"a boxcar operand",
       {{"/dev8/aucarts/0/mode", 1},
        {"/dev8/aucarts/0/ops/0/value", 5},
        {"/dev8/aucarts/0/ops/0/demodselect", 1},
        {"/dev8/boxcars/1/inputselect", 2}},
       cartesian("/dev8/aucarts/0"),
       "A/V"},
      {"coefficients: aux output 3 and aux input 0",
       {{"/dev8/aucarts/0/mode", 2}, {"/dev8/aucarts/0/ops/0/coeff", 1}, {"/dev8/aucarts/0/ops/1/coeff", 2}},
       cartesian("/dev8/aucarts/0"),
       "K&#8201;Pa&#8201;V&#178;"},
      {"coefficient: another unit",
       {{"/dev8/aucarts/0/mode", 1},
        {"/dev8/aucarts/0/ops/1/coeff", 4},
        {"/dev8/aucarts/1/mode", 2},
        {"/dev8/aucarts/1/ops/0/demodselect", 1},
        {"/dev8/demods/1/adcselect", 2}},
       cartesian("/dev8/aucarts/0"),
       "1/(A&#8201;V)"},
      {"scaling unit with operand 1 off",
       voltsAndAmperes(0, {{"/dev8/aucarts/0/ops/1/scale", 0}}),
       cartesian("/dev8/aucarts/0"),
       "Pa&#8201;V",
       "",
       {},
       {{"/local/aucarts/0/scalingunit0", "Pa"}}},
      {"coefficient 7",
       {{"/dev8/aucarts/0/mode", 2}, {"/dev8/aucarts/0/ops/1/coeff", 7}},
       cartesian("/dev8/aucarts/0"),
       "",
       "AU coeff index in 'calculateAUCartesianUnit' exceeds registered outputs."},
      {"mode 3", {{"/dev8/aucarts/0/mode", 3}}, cartesian("/dev8/aucarts/0"), "", "No operation defined for mode 3"},
      {"beyond the units", {}, cartesian("/dev8/aucarts/2"), ""},
      {"polar: phase times magnitude",
       {{"/dev8/aupolars/0/mode", 2},
        {"/dev8/aupolars/0/ops/0/value", 1},
        {"/dev8/aupolars/0/ops/1/demodselect", 2},
        {"/dev8/demods/2/adcselect", 2}},
       polar("/dev8/aupolars/0"),
       "A&#8201;deg"},
      {"polar: magnitude of equal cartesian units",
       {{"/dev8/aupolars/0/mode", 1},
        {"/dev8/aupolars/0/ops/0/value", 6},
        {"/dev8/aucarts/0/mode", 2},
        {"/dev8/aucarts/1/mode", 2}},
       polar("/dev8/aupolars/0"),
       "V"},
      {"polar: phase of different cartesian units",
       {{"/dev8/aupolars/0/mode", 2}, {"/dev8/aupolars/0/ops/0/value", 7}, {"/dev8/aucarts/1/mode", 2}},
       polar("/dev8/aupolars/0"),
       "#Invalid!"},
      {"polar: phase of equal cartesian units",
       {{"/dev8/aupolars/0/mode", 1}, {"/dev8/aupolars/0/ops/0/value", 7}, {"/dev8/aupolars/0/ops/1/value", 1}},
       polar("/dev8/aupolars/0"),
       ""},
      {"polar: coefficient another polar unit",
       {{"/dev8/aupolars/0/mode", 2},
        {"/dev8/aupolars/0/ops/0/value", 1},
        {"/dev8/aupolars/0/ops/1/value", 1},
        {"/dev8/aupolars/0/ops/0/coeff", 4},
        {"/dev8/aupolars/1/mode", 0},
        {"/dev8/aupolars/1/ops/0/scale", 1},
        {"/dev8/aupolars/1/ops/0/value", 1}},
       polar("/dev8/aupolars/0"),
       "deg&#179;"},
      {"polar: signal 3",
       {{"/dev8/aupolars/0/mode", 2}, {"/dev8/aupolars/0/ops/1/value", 3}},
       polar("/dev8/aupolars/0"),
       "",
       "calculateAUPolarUnit No operation defined for signal 3"},
      {"polar: coefficient 7",
       {{"/dev8/aupolars/1/mode", 2}, {"/dev8/aupolars/1/ops/0/coeff", 7}},
       polar("/dev8/aupolars/1"),
       "",
       "AU coeff index in 'calculateAUPolarUnit' exceeds registered outputs."},
  };
  for (const Case& c : cases) check("QMBLI", c);
}

TEST(UnitRules, ArithmeticUnitsStopAtTheEvaluationLimit) {
  // Cartesian unit 0 takes its own output as coefficient: each nesting adds
  // a volt until five rules have run.
  UnitSession u;
  // Operand 0 is volts times the unit's own output and operand 1 is amperes, so without a limit on
  // the runs the rule would call itself for ever.
  u.set({{"/dev8/aucarts/0/mode", 1},
         {"/dev8/aucarts/0/ops/0/coeff", 3},
         {"/dev8/aucarts/0/ops/1/demodselect", 1},
         {"/dev8/demods/1/adcselect", 2}});
  // As in check(), the recorder starts after the settings are in, so it holds only what the rule
  // logs.
  LogRecorder log;
  DynamicUnit unit;
  std::uint64_t evaluations = 0;
  u.calculator().rules().calculateAUCartesianUnit("", "/dev8/aucarts/0", unit, evaluations);
  EXPECT_EQ(evaluations, 5u);
  // Five runs contribute V/A each, hence V to the fifth over A to the fifth. Comparing the map of
  // exponents checks the count directly, without relying on how the text is formatted.
  EXPECT_EQ(unit.units(), (DynamicUnit::UnitMap{{"A", -5}, {"V", 5}}));
  // The empty prefix matches any line of that level. Reaching the limit is thus expected to be
  // silent: it ends the nesting and is not reported as an error.
  EXPECT_TRUE(log.startingWith(logging::warning, "").empty());
  EXPECT_TRUE(log.startingWith(logging::error, "").empty());

  // A counter already at the limit runs nothing.
  DynamicUnit none;
  // The same counter is passed on, still at 5. The unit stays empty and the counter does not move,
  // so the limit is tested before a run is counted.
  u.calculator().rules().calculateAUCartesianUnit("", "/dev8/aucarts/0", none, evaluations);
  EXPECT_EQ(none.str(), "");
  EXPECT_EQ(evaluations, 5u);
}

}  // namespace
}  // namespace test
}  // namespace norvex
