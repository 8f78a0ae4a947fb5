// Family constants, the loop model's stages and paths, and its refusals.

#include "ExpectMessage.hpp"
#include "LogRecorder.hpp"
#include "PidModel.hpp"
#include "VQAPIException.hpp"
#include "VQException.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace {

using namespace norvex::impl;
using norvex::control::dcgain;
using norvex::control::vec_t;
using norvex::test::expectThrowsWith;

constexpr double kTwoPi = 6.283185307179586;

// Throws for a type outside the known families, so the refusal cases below call setDeviceType
// directly.
DeviceParams device(const std::string& type) {
  DeviceParams d;
  d.setDeviceType(type);
  return d;
}

// Constants are compared exactly because they are assigned, not computed. The first two checks fix
// what holds before any type is set: an output delay of 4.6e-7, which a QMB or WX type replaces
// with 2e-7.
TEST(DeviceParams, FamiliesByPrefix) {
  const DeviceParams initial;
  EXPECT_EQ(initial.outputDelay, 4.6e-7);
  EXPECT_EQ(initial.extraOutputDelay, 1e-7);
  for (const char* type : {"QMBLI", "WXLI", "WXIS", "QMB", "WX"}) {
    const DeviceParams d = device(type);
    EXPECT_EQ(d.outputDelay, 2e-7) << type;
    EXPECT_EQ(d.maxFrequency, 6e8) << type;
    EXPECT_EQ(d.deviceType, type);
  }
  for (const char* type : {"KT7LI", "KT7IS", "KT7", "DEFAULT"}) {
    const DeviceParams d = device(type);
    EXPECT_EQ(d.demodDelay, 4.8e-6) << type;
    EXPECT_EQ(d.reservedTime, 54 / 210e6) << type;
    EXPECT_EQ(d.maxFrequency, 5e7) << type;
  }
  // Matching is case-sensitive and needs the whole prefix: "default" is refused where "DEFAULT" is
  // accepted, and "Q" and "KT" are too short.
  for (const char* type : {"default", "Q", "", "KT"}) {
    norvex::test::LogRecorder log;
    DeviceParams d;
    expectThrowsWith([&] { d.setDeviceType(type); }, "Unknown device type.");
    // Callers of the client API catch it as an API error.
    EXPECT_THROW(d.setDeviceType(type), norvex::VQAPIException);
    // The name is stored even though the call throws, so after a caught failure the object already
    // carries the refused type.
    EXPECT_EQ(d.deviceType, type);
    // Two, because each of the two calls above logs once before it throws; the recorder is new for
    // each type.
    EXPECT_EQ(log.count(norvex::logging::error, "Device has unknown device type '" + std::string(type) + "'."), 2u);
  }
}

// A direct input bypasses the demodulator: its stage becomes unity without delay, and the order
// and time constant set here don't enter the sum. Only the input's own bandwidth counts, as 1 / (2
// pi * bandwidth).
TEST(PidModel, DirectAndDemodulatedInputs) {
  PidAdvisorParams p;
  p.input = 4;  // direct on KT7LI
  p.order = 3;
  p.timeConstant = 1e-3;
  const DeviceParams kt7 = device("KT7LI");
  const PidModel direct(kt7, p);
  EXPECT_EQ(direct.demodTf_i.num, (vec_t{1}));
  EXPECT_EQ(direct.demodTf_i.properties.delay, 0);
  EXPECT_DOUBLE_EQ(direct.sumTimeConstants_i, 1 / (kTwoPi * kt7.directInputBw));
  EXPECT_NEAR(dcgain(direct.inputTf_i), 1, 1e-15);

  p.input = 0;
  p.order = 4;
  const PidModel demodulated(kt7, p);
  // Input 0 carries a demodulator gain of sqrt(0.5), while input 3 below has a gain of 1.
  EXPECT_NEAR(dcgain(demodulated.demodTf_i), std::sqrt(0.5), 1e-15);
  EXPECT_EQ(demodulated.demodTf_i.properties.delay, kt7.demodDelay) << "not four times";
  EXPECT_EQ(demodulated.demodTf_i.properties.name, "Demodulator");
  // Order 4 gives a polynomial of degree 4 in s, hence five coefficients.
  EXPECT_EQ(demodulated.demodTf_i.den.size(), 5u);
  EXPECT_EQ(demodulated.dominantTimeConstant_i, 1e-3);
  EXPECT_EQ(demodulated.dominantOrder_i, 4);

  p.input = 3;
  EXPECT_NEAR(dcgain(PidModel(kt7, p).demodTf_i), 1, 1e-15);

  p.order = 0;  // before any transfer: unity, the time constant still counts
  const PidModel unset(kt7, p);
  EXPECT_EQ(unset.demodTf_i.num, (vec_t{1}));
  EXPECT_EQ(unset.dominantOrder_i, 0);
}

// One parameter set is changed step by step, so each check depends on the values left by those
// before it.
TEST(PidModel, OutputAndDeviceUnderTestStages) {
  PidAdvisorParams p;
  p.order = 1;
  p.timeConstant = 1e-6;
  p.output = 2;  // output type 1: the harmonic is the gain
  p.harmonic = 0;
  const DeviceParams qmb = device("QMBLI");
  EXPECT_EQ(dcgain(PidModel(qmb, p).outputTf_i), 0);
  p.output = 1;
  EXPECT_NO_THROW(PidModel(qmb, p));
  expectThrowsWith([&] { PidModel(device("WXLI"), p); },
                   "Invalid or not yet supported pid output signal index 1 for device type WXLI.");
  p.output = 5;
  expectThrowsWith([&] { PidModel(device("KT7LI"), p); },
                   "Invalid or not yet supported pid output signal index 5 for device type KT7LI.");
  // Back to a valid output, so that the refusal that follows can only come from the input.
  p.output = 0;
  p.input = 9;
  expectThrowsWith([&] { PidModel(qmb, p); },
                   "Invalid or not yet supported pid input signal index 9 for device type QMBLI.");
  p.input = 0;
  // "DEFAULT" is accepted as a device type, but the model has no input 0 for it, so the refusal
  // comes from building the model.
  expectThrowsWith([&] { PidModel(device("DEFAULT"), p); },
                   "Invalid or not yet supported pid input signal index 0 for device type DEFAULT.");

  p.dutSource = 2;
  p.dutBw = 1000;
  const PidModel second(qmb, p);
  // The device under test adds 1 / (2 pi * 1000), about 1.6e-4 s, once although it is of second
  // order. That exceeds the demodulator's 1e-6 s, so its order 2 becomes the dominant one.
  EXPECT_NEAR(second.sumTimeConstants_i, 1e-6 + 1 / (kTwoPi * 1000), 1e-18);
  EXPECT_EQ(second.dominantOrder_i, 2);
  EXPECT_NEAR(dcgain(second.dutTf_i), 1, 1e-12);

  p.dutSource = 1;
  p.dutBw = 1 / (kTwoPi * 1e-6);  // equal to the demodulator's: not dominant
  EXPECT_EQ(PidModel(qmb, p).dominantOrder_i, 1);
  p.dutSource = 4;
  EXPECT_EQ(PidModel(qmb, p).integratorCount_i, 1);
  // Unlike an unknown input or output, an unknown source is not refused: it becomes a unity stage
  // that keeps the configured delay.
  for (std::int64_t source : {7, -1}) {
    p.dutSource = source;
    p.dutDelay = 3e-6;
    const PidModel unit(qmb, p);
    EXPECT_EQ(unit.dutTf_i.num, (vec_t{1}));
    EXPECT_EQ(unit.dutTf_i.properties.delay, 3e-6);
  }
}

// The five stages form a ring, and the path runs from point `a` to point `b`: demodulator from 0
// to 1, PID to 2, output to 3, device under test to 4, input back to 0. So 0 to 2 holds the
// demodulator and PID delays, and equal ends, as in 1 to 1, mean the whole ring.
TEST(PidModel, PathsAroundTheRing) {
  PidAdvisorParams p;
  p.order = 1;
  p.timeConstant = 1e-4;
  p.p = 2;
  p.i = 100;
  const DeviceParams qmb = device("QMBLI");
  const struct {
    std::int64_t a, b;
    double openDelay;  // sum of the stages' delays in the open path
  } cases[] = {
      {1, 1, qmb.pidDelay + qmb.outputDelay + 0 + qmb.demodInputDelay + qmb.demodDelay},
      {0, 2, qmb.demodDelay + qmb.pidDelay},
      {2, 0, qmb.outputDelay + qmb.demodInputDelay},
      {7, 2, 0},
  };
  const double total = qmb.pidDelay + qmb.outputDelay + qmb.demodInputDelay + qmb.demodDelay;
  for (const auto& c : cases) {
    p.tfInput = c.a;
    p.tfOutput = c.b;
    const PidModel model(qmb, p);
    const auto open = model.openPathTf();
    const auto back = model.feedbackPathTf();
    EXPECT_NEAR(open.properties.delay, c.openDelay, 1e-18) << c.a << " " << c.b;
    // The feedback path takes the stages the open path leaves out. For 7 to 2 the open path has no
    // delay, so the feedback path carries all of it.
    EXPECT_NEAR(open.properties.delay + back.properties.delay, total, 1e-18) << "every stage once";
    EXPECT_EQ(open.properties.name, "");
  }
  // 1 to 4: PID, Output, DUT; the integrating DUT leaves an s^2 below.
  p.tfInput = 1;
  p.tfOutput = 4;
  // The last coefficient is the constant term; zero there means a pole at s = 0.
  EXPECT_EQ(PidModel(qmb, p).openPathTf().den.back(), 0);

  p.tfOutput = 1000;
  // The constructor accepts the out-of-range end; the refusal comes only when the path is built.
  // The next check relies on this, since it builds a model with the same value and expects the
  // index error.
  expectThrowsWith([&] { PidModel(qmb, p).openPathTf(); }, "Transfer function path too long in PID model.");
  expectThrowsWith([&] { PidModel(qmb, p).getSystemByIdx(5); }, "Unknown system index in PID model.");
}

}  // namespace
