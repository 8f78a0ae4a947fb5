// The device handler's filter display and chaining, output amplitude units,
// auto range and phase zeroing, on a session of the data server with the
// simulated second-family device (device values put into the polled data by
// the test), and on scripted first-family and current-input devices.

#include "DeviceHandlerFixture.hpp"
#include "PathSubscription.hpp"
#include "VQAPIException.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace norvex {
namespace test {
namespace {

constexpr double kTwoPi = 6.283185307179586;

std::string demod(int d, const char* leaf) { return "/dev0/demods/" + std::to_string(d) + "/" + leaf; }
std::string tcbw(int d) { return "/local/demods/" + std::to_string(d) + "/tcbw"; }

TEST(DeviceHandlerFilter, TimeConstantShownAsBandwidth) {
  HandlerSession h;
  ASSERT_EQ(h.failure, "");
  const struct Case {
    std::int64_t select;
    std::int64_t order;
    double timeConstant;
    double shown;
  } cases[] = {
      {2, 1, 1 / kTwoPi, 1.0},    {2, 4, 1 / kTwoPi, 0.434979442046082}, {1, 1, 1.0, 0.25}, {0, 3, 0.01, 0.01},
      {2, 1, 0.0, 1e15 / kTwoPi},
  };
  for (const Case& c : cases) {
    h.report({{demod(1, "timeconstant"), c.timeConstant}, {demod(1, "order"), c.order}});
    h.write("/local/tcbw", c.select);
    EXPECT_NEAR(h.getDouble(tcbw(1)), c.shown, c.shown * 1e-12) << c.select << " " << c.order << " " << c.timeConstant;
  }

  // The selection rewrites every shown value and sends nothing.
  h.report({{demod(0, "timeconstant"), 1.0},
            {demod(0, "order"), std::int64_t(1)},
            {demod(1, "timeconstant"), 1.0},
            {demod(1, "order"), std::int64_t(1)}});
  h.write("/local/tcbw", std::int64_t(0));
  EXPECT_DOUBLE_EQ(h.getDouble(tcbw(0)), 1.0);
  h.write("/local/tcbw", std::int64_t(1));
  for (int d : {0, 1}) EXPECT_DOUBLE_EQ(h.getDouble(tcbw(d)), 0.25) << d;
  EXPECT_DOUBLE_EQ(h.getDouble(demod(0, "timeconstant")), 1.0);

  // A typed bandwidth sets the device's time constant.
  h.write("/local/tcbw", std::int64_t(2));
  h.write(tcbw(0), 1.0);
  EXPECT_NEAR(h.getDouble(demod(0, "timeconstant")), 1 / kTwoPi, 1e-15);
  // A bandwidth of 0 gives a very large time constant, not a division by 0.
  h.write(tcbw(0), 0.0);
  EXPECT_NEAR(h.getDouble(demod(0, "timeconstant")), 1e15 / kTwoPi, 1e3);

  EXPECT_EQ(changeFailureOf([&] { h.write("/local/tcbw", std::int64_t(3)); }), "Illegal tc/bw conversion setting.");

  // An order the filter does not have: the shown value stays.
  h.write("/local/tcbw", std::int64_t(2));
  const double shown = h.getDouble(tcbw(1));
  EXPECT_EQ(changeFailureOf([&] {
              h.report({{demod(1, "order"), std::int64_t(9)}});
            }),
            "Illegal order for demodulator.");
  EXPECT_EQ(h.getDouble(tcbw(1)), shown);
}

TEST(DeviceHandlerFilter, ChainingCopiesTheLastChangedDemodulator) {
  HandlerSession h;
  ASSERT_EQ(h.failure, "");
  const int demods = static_cast<int>(h.count(FEATURE_FULLDEMODS));
  h.report({{demod(3, "order"), std::int64_t(2)}, {demod(3, "timeconstant"), 0.5}, {demod(5, "rate"), 1717.0}});
  h.write("/local/chain/tc", std::int64_t(1));
  // The copied shown values send their time constants at the next poll, when
  // the button also springs back.
  h.s().update();
  EXPECT_EQ(h.getInt("/local/chain/tc"), 0);
  for (int d = 0; d < demods; ++d) {
    EXPECT_EQ(h.getInt(demod(d, "order")), 2) << d;
    EXPECT_DOUBLE_EQ(h.getDouble(tcbw(d)), 0.5) << d;
    EXPECT_DOUBLE_EQ(h.getDouble(demod(d, "timeconstant")), 0.5) << d;
  }
  h.write("/local/chain/rate", std::int64_t(1));
  h.s().update();
  EXPECT_EQ(h.getInt("/local/chain/rate"), 0);
  for (int d = 0; d < demods; ++d) EXPECT_DOUBLE_EQ(h.getDouble(demod(d, "rate")), 1717.0) << d;

  // A device change while the button is down does not move the reference.
  // The device's answers to the copies come first (each demodulator
  // reports its rate then), the change of demodulator 6 after them.
  h.report({});
  h.report({{demod(6, "rate"), 10.0}});
  h.s().paths.set("/local/chain/rate", std::int64_t(1));
  h.s().update();
  putNodes(h.s().pollTree, {{demod(2, "rate"), 20.0}}, ++h.stamp);
  h.s().update();
  EXPECT_EQ(h.getInt("/local/chain/rate"), 0);
  h.write("/local/chain/rate", std::int64_t(1));
  EXPECT_DOUBLE_EQ(h.getDouble(demod(2, "rate")), 10.0);
}

TEST(DeviceHandlerFilter, OutputAmplitudeUnits) {
  HandlerSession h;
  ASSERT_EQ(h.failure, "");
  ASSERT_GE(h.count(FEATURE_AMPLITUDES), 2u);
  const std::string device = "/dev0/sigouts/1/amplitudes/1";
  const std::string shown = "/local/dev0/sigouts/1/amplitudes/1";
  const char* const select = "/local/outampsel/1";
  const char* const unit = "/local/outampunit/1";
  const struct Case {
    std::int64_t select;
    double vpk;
    double shown;
    const char* unit;
  } cases[] = {
      {1, 1.0, 0.7071067811865475, "Vrms"},
      {2, 1.0, 10.0, "dBm"},
      {2, 0.0, -290.0, "dBm"},
      {2, -1.0, 10.0, "dBm"},
      {0, 0.25, 0.25, "Vpk"},
  };
  for (const Case& c : cases) {
    h.report({{device, c.vpk}});
    h.write(select, c.select);
    EXPECT_NEAR(h.getDouble(shown), c.shown, 1e-12) << c.select << " " << c.vpk;
    EXPECT_EQ(h.getString(unit), c.unit);
    // Showing the value in another unit sends nothing back, not even 1e-15
    // for 0 V shown as -290 dBm.
    h.s().update();
    EXPECT_EQ(h.getDouble(device), c.vpk) << c.select << " " << c.vpk;
  }
  const struct Typed {
    std::int64_t select;
    double typed;
    double vpk;
  } typed[] = {{1, 1.0, 1.4142135623730951}, {2, 0.0, 0.31622776601683794}, {0, 0.5, 0.5}};
  for (const Typed& t : typed) {
    h.write(select, t.select);
    h.write(shown, t.typed);
    EXPECT_NEAR(h.getDouble(device), t.vpk, 1e-12) << t.select << " " << t.typed;
  }
  // The other output keeps its unit; a device value arriving is shown in it.
  EXPECT_EQ(h.getString("/local/outampunit/0"), "Vpk");
  h.write(select, std::int64_t(1));
  h.report({{device, 2.0}});
  EXPECT_NEAR(h.getDouble(shown), 1.4142135623730951, 1e-12);
  EXPECT_EQ(changeFailureOf([&] { h.write(select, std::int64_t(3)); }), "Illegal amplitude conversion setting.");
}

TEST(DeviceHandlerFilter, SignalInputAutoRange) {
  HandlerSession h;
  ASSERT_EQ(h.failure, "");
  const char* const range = "/dev0/sigins/1/range";
  const struct Case {
    double before;
    double low;
    double high;
    std::int64_t flags;
    double after;
  } cases[] = {
      {1.0, -0.2, 0.5, 0, 0.75},
      {1.0, -0.2, 0.5, 1 << 1, 2.0},
      {0.1, -0.3, 0.2, 1 << 0, 0.045},
      {1.0, 0.0, 0.0, 0, 1e-12},
  };
  for (const Case& c : cases) {
    h.report({{range, c.before},
              {"/dev0/sigins/1/min", c.low},
              {"/dev0/sigins/1/max", c.high},
              {"/dev0/status/flags/binary", c.flags}});
    h.write("/local/sigins/1/auto", std::int64_t(1));
    EXPECT_NEAR(h.getDouble(range), c.after, 1e-15) << c.before << " " << c.low << " " << c.high << " " << c.flags;
    // The button springs back at the next poll; that run changes nothing.
    h.s().update();
    EXPECT_EQ(h.getInt("/local/sigins/1/auto"), 0);
    EXPECT_NEAR(h.getDouble(range), c.after, 1e-15);
  }
}

TEST(DeviceHandlerFilter, AutoRangeOnFirstFamilyAndCurrentInputs) {
  std::vector<std::string> kt7{"SIGINS/0", "OSCS/0", "OSCS/1"};
  for (int d = 0; d < 6; ++d) kt7.push_back("DEMODS/" + std::to_string(d));
  ScriptedHandlerSession first("dev7", "KT7LI", kt7);
  first.report({{"/dev7/sigins/0/range", 1.0},
                {"/dev7/status/adc0min", std::int64_t(-64)},
                {"/dev7/status/adc0max", std::int64_t(100)}});
  first.s().paths.set("/local/sigins/0/auto", std::int64_t(1));
  first.s().update();
  EXPECT_NEAR(first.s().paths.getDouble("/dev7/sigins/0/range"), 100.0 / 127.0 * 1.5, 1e-15);
  EXPECT_FALSE(first.s().paths.findHandler("/dev7/sigins/0/min"));

  ScriptedHandlerSession second("dev9", "QMBLI", {"CURRINS/0", "DEMODS/0", "OSCS/0"});
  PageSession& s = second.s();
  const struct Case {
    double before;
    double low;
    double high;
    std::int64_t flags;
    double after;
  } cases[] = {{1e-6, 0.0, 0.0, 0, 1e-12}, {1e-6, -0.5, 0.4, 0, 0.75e-6}, {1e-6, -0.5, 0.4, 1 << 0, 0.01}};
  for (const Case& c : cases) {
    second.report({{"/dev9/currins/0/range", c.before},
                   {"/dev9/currins/0/min", c.low},
                   {"/dev9/currins/0/max", c.high},
                   {"/dev9/status/flags/binary", c.flags}});
    s.paths.set("/local/currins/0/auto", std::int64_t(1));
    s.update();
    EXPECT_NEAR(s.paths.getDouble("/dev9/currins/0/range"), c.after, c.after * 1e-12) << c.low << " " << c.flags;
    s.update();
    EXPECT_EQ(s.paths.getInt("/local/currins/0/auto"), 0);
  }
}

std::shared_ptr<vqData<vqDemodSample>> demodNode(double x, double y, bool inChunk) {
  auto node = std::make_shared<vqData<vqDemodSample>>(true);
  vqDemodSample sample;
  sample.timestamp = 5;
  sample.x = x;
  sample.y = y;
  node->chunks().push_back(std::make_shared<vqDataChunk<vqDemodSample>>());
  if (inChunk) {
    node->chunks().back()->samples.push_back(sample);
  } else {
    node->setLastSample(sample);
  }
  return node;
}

TEST(DeviceHandlerFilter, PhaseZeroing) {
  HandlerSession h;
  ASSERT_EQ(h.failure, "");
  const struct Case {
    const char* what;
    std::shared_ptr<vqNode> node;
    double before;
    double after;
  } cases[] = {
      {"newest sample in a chunk", demodNode(0.0, 1.0, true), 10.0, 100.0},
      {"the node's last sample", demodNode(-1.0, 0.0, false), 10.0, 190.0},
      {"no data for the demodulator", nullptr, 10.0, 10.0},
      {"a sample without a phase", demodNode(std::nan(""), 1.0, true), 10.0, 10.0},
  };
  for (const Case& c : cases) {
    h.s().pollTree.erase("/dev0/demods/2/sample");
    if (c.node) h.s().pollTree["/dev0/demods/2/sample"] = c.node;
    h.report({{demod(2, "phaseshift"), c.before}});
    h.write("/local/phase/2/auto", std::int64_t(1));
    EXPECT_NEAR(h.getDouble(demod(2, "phaseshift")), c.after, 1e-9) << c.what;
    EXPECT_EQ(h.getInt("/local/phase/2/auto"), 0) << c.what;
  }
}

}  // namespace
}  // namespace test
}  // namespace norvex
