// The unit lookup: which rule answers for which signal path, and what a path
// gets that no rule serves or before the device is known.

#include "DAQConnection.hpp"
#include "PropertyTable.hpp"
#include "UnitSession.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>

namespace norvex {
namespace test {
namespace {

const double kDeg = 57.29577951308232;

// A session where each rule gives its own answer: demodulator 1 reads the
// current input (A), boxcar 0 aux output 0 (N), the input analyser signal
// input 1 (mV), the output analyser boxcar 1, which reads aux input 0 (K);
// scope channel 1 shows a phase; PID 0 reads X of demodulator 1 and drives a
// frequency, and aux output 1 emits it; cartesian unit 0 multiplies volts by
// amperes, polar unit 0 a phase by amperes.
struct LookupSession : UnitSession {
  PropertyTable properties;

  LookupSession() {
    setText("/local/sigins/1/scaling/unit", "mV");
    setText("/local/auxout/0/scaling/unit", "N");
    setText("/local/auxin/0/scaling/unit", "K");
    show("/dev8/auxouts/1/demodselect");
    show("/dev8/auxouts/1/outputselect");
    set({{"/dev8/demods/1/adcselect", 2},
         {"/dev8/boxcars/0/inputselect", 5},
         {"/dev8/boxcars/1/inputselect", 9},
         {"/dev8/inputpwas/0/inputselect", 1},
         {"/dev8/outputpwas/0/inputselect", 1},
         {"/dev8/scopes/0/channels/1/inputselect", 66},
         {"/dev8/pids/0/input", 0},
         {"/dev8/pids/0/inputchannel", 1},
         {"/dev8/pids/0/output", 2},
         {"/dev8/auxouts/1/demodselect", 0},
         {"/dev8/auxouts/1/outputselect", 5},
         {"/dev8/aucarts/0/mode", 2},
         {"/dev8/aucarts/0/ops/1/demodselect", 1},
         {"/dev8/aupolars/0/mode", 2},
         {"/dev8/aupolars/0/ops/0/value", 1},
         {"/dev8/aupolars/0/ops/1/demodselect", 1}});
    // The units the property table declares: volts for the signals that
    // follow their input.
    for (const char* path :
         {"/dev8/demods/1/sample.X", "/dev8/demods/1/sample.R", "/dev8/boxcars/0/value", "/dev8/inputpwas/0/wave",
          "/dev8/outputpwas/0/wave", "/dev8/scopes/0/wave", "/module/s1/sweep/dev8/demods/1/sample.R",
          "/module/z/zoomFFT/dev8/demods/1/sample.X", "/module/t/trigger/dev8/demods/1/sample.X",
          "/module/p/pllAdvisor/dev8/demods/1/sample.X", "/dev8/demods/1/sample.X.Y", "/demods/1/sample.X",
          "/dev9/demods/1/sample.X", "/DEV8/demods/1/sample.X", "/dev1/module/x/sweep/dev1/demods/0/sample.X"})
      properties.unit[path] = "V";
    properties.unit["/dev8/demods/1/sample.Theta"] = "deg";
    properties.index["/dev8/scopes/0/wave"] = 1;
    properties.scaling["/dev8/demods/1/sample.X"] = 3.0;
    properties.scaling["/DEV8/demods/1/sample.X"] = 3.0;
  }
};

TEST(UnitLookup, EachSignalPathFindsItsRule) {
  LookupSession u;
  const struct Case {
    const char* path;
    const char* unit;
    double scaling;
  } cases[] = {
      {"/dev8/demods/1/sample.X", "A", 3.0},
      {"/dev8/demods/1/sample.Theta", "deg", 1.0},
      {"/dev8/auxouts/1/value", "Hz", 1.0},
      {"/dev8/auxouts/1/scale", "V/Hz", 1.0},
      {"/dev8/scopes/0/wave", "deg", 1.0},
      {"/dev8/inputpwas/0/wave", "mV", 1.0},
      {"/dev8/outputpwas/0/wave", "K", 1.0},
      {"/dev8/boxcars/0/value", "N", 1.0},
      {"/dev8/pids/0/error", "A", 1.0},
      {"/module/w/sweep/dev8/pids/0/setpoint", "A", 1.0},
      {"/module/w/trigger/dev8/pids/0/stream/error", "A", 1.0},
      {"/dev8/pids/0/stream/shift", "Hz", 1.0},
      {"/module/w/sweep/dev8/pids/0/center", "Hz", 1.0},
      {"/local/pids/0/punit", "Hz/A", 1.0},
      {"/local/pids/0/iunit", "Hz/(A&#8201;s)", 1.0},
      {"/dev8/pids/0/dutgainunit", "A/Hz", 1.0},
      {"/module/s1/sweep/dev8/demods/1/sample.R", "A", 1.0},
      {"/module/z/zoomFFT/dev8/demods/1/sample.X", "A", 1.0},
      {"/module/t/trigger/dev8/demods/1/sample.X", "A", 1.0},
      {"/module/p/pllAdvisor/dev8/demods/1/sample.X", "A", 1.0},
      {"/dev8/aucarts/0/sample", "A&#8201;V", 1.0},
      {"/module/w/trigger/dev8/aucarts/0/sample", "A&#8201;V", 1.0},
      {"/dev8/aupolars/0/sample", "A&#8201;deg", kDeg},
      {"/module/w/sweep/dev8/aupolars/0/sample", "A&#8201;deg", kDeg},
      // Matched on the text before the first full stop.
      {"/dev8/demods/1/sample.X.Y", "A", 1.0},
      // Matched, but the rule cannot tell (another device): the empty text.
      {"/dev9/demods/1/sample.X", "", 1.0},
      // No rule: the property table's unit and scaling.
      {"/demods/1/sample.X", "V", 1.0},
      {"/DEV8/demods/1/sample.X", "V", 3.0},
      {"/dev1/module/x/sweep/dev1/demods/0/sample.X", "V", 1.0},
      {"/dev8/demods/1/samples", "", 1.0},
      {"/dev8/pids/0/dutgain", "", 1.0},
  };
  for (const Case& c : cases) {
    const auto found = u.calculator().calculateUnit(c.path, u.properties);
    EXPECT_EQ(found.first, c.unit) << c.path;
    EXPECT_DOUBLE_EQ(found.second, c.scaling) << c.path;
  }
}

TEST(UnitLookup, BeforeTheDeviceIsKnownThePropertyTableAnswers) {
  PageSession s;
  s.device = Device(s.context);
  PropertyTable properties;
  properties.unit["/dev8/demods/0/sample.X"] = "V";
  properties.scaling["/dev8/demods/0/sample.X"] = 2.0;
  const UnitCalculator& calculator = *s.device.unitCalculator();
  EXPECT_EQ(calculator.calculateUnit("/dev8/demods/0/sample.X", properties), std::make_pair(std::string("V"), 2.0));
  EXPECT_EQ(calculator.calculateUnit("/dev8/demods/0/sample.Y", properties), std::make_pair(std::string(), 1.0));
}

TEST(UnitLookup, WithTheSessionsPropertyTable) {
  // The connection's own table: X in volts following the input, the phase
  // in degrees.
  LookupSession u;
  const NodePropertyManagerBase& table = u.s.connection;
  EXPECT_EQ(u.calculator().calculateUnit("/dev8/demods/1/sample.X", table).first, "A");
  EXPECT_EQ(u.calculator().calculateUnit("/dev8/demods/0/sample.R", table).first, "V");
  const auto phase = u.calculator().calculateUnit("/dev8/demods/1/sample.Theta", table);
  EXPECT_EQ(phase.first, table.getPropertyString("/dev8/demods/1/sample.Theta", "unit", ""));
  EXPECT_DOUBLE_EQ(phase.second, table.getPropertyDouble("/dev8/demods/1/sample.Theta", "unitScaling", 1.0));
  // A new unit text reaches the lookup with the next poll.
  u.setText("/local/currins/0/scaling/unit", "nA");
  EXPECT_EQ(u.calculator().calculateUnit("/dev8/demods/1/sample.X", table).first, "nA");
}

}  // namespace
}  // namespace test
}  // namespace norvex
