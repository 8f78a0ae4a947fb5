// The sweeper's parameters, their transfer into the working values and the
// display properties of its results, on a scripted server.
#include "DAQSweeper.hpp"
#include "DemodulatorFilter.hpp"
#include "ModuleFixture.hpp"
#include "VQAPIException.hpp"

#include <boost/any.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace norvex {
namespace test {
namespace {

struct SweeperOnFakeServer : ::testing::Test {
  TemporaryHome home;
  ConnectionFakeServer server;
  exception::ExceptionCarrier carrier;
  DAQSweeper sweeper{carrier, "127.0.0.1", server.port(), VQ_API_VERSION_5, 100, ""};
  impl::DAQSweeperImpl& module = sweeper.impl();

  double number(const std::string& key) {
    DAQNodeTree tree;
    sweeper.get("sweep/" + key, tree);
    const vqNodePtr& node = tree.at("/" + key);
    if (auto d = std::dynamic_pointer_cast<vqData<CoreDouble>>(node)) return d->latestChunk().samples.back().value;
    return static_cast<double>(
        std::dynamic_pointer_cast<vqData<CoreInteger>>(node)->latestChunk().samples.back().value);
  }
  std::string text(const std::string& key) {
    DAQNodeTree tree;
    sweeper.get("sweep/" + key, tree);
    return std::dynamic_pointer_cast<vqData<std::string>>(tree.at("/" + key))->latestChunk().samples.back();
  }
};

TEST_F(SweeperOnFakeServer, DefaultsReadBackAndTheTransferClampsAndDerives) {
  const std::pair<const char*, double> defaults[] = {{"start", 1000},           {"stop", 1e6},
                                                     {"samplecount", 100},      {"loopcount", 1},
                                                     {"settling/tc", 5},        {"settling/inaccuracy", 0.01},
                                                     {"bandwidthcontrol", 2},   {"maxbandwidth", 1.25e6},
                                                     {"omegasuppression", 40},  {"averaging/tc", 5},
                                                     {"historylength", 100000}, {"order", 0}};
  for (const auto& d : defaults) EXPECT_EQ(number(d.first), d.second) << d.first;
  EXPECT_TRUE(std::isnan(number("remainingtime")));
  EXPECT_EQ(text("gridnode"), "oscs/0/freq");
  std::vector<std::string> keys;
  sweeper.listNodes("sweep/*", 1, keys);
  EXPECT_EQ(keys.size(), 27u);

  // Each row: what a client sets, then what reads back after the transfer.
  struct Case {
    std::vector<std::pair<const char*, double>> set;
    std::vector<std::pair<const char*, double>> expect;
    bool restart;
  } const cases[] = {
      {{{"start", 2000}, {"stop", 1000}}, {{"start", 2000}, {"stop", 2000.01}}, true},
      {{{"start", 1000}, {"stop", 3000}}, {{"start", 1000}, {"stop", 3000}}, true},
      {{{"stop", 500}}, {{"start", 499.99}, {"stop", 500}}, true},
      {{{"start", 3000}, {"stop", 3000}}, {{"stop", 3000.01}}, true},
      {{{"samplecount", 1}}, {{"samplecount", 2}}, true},
      {{{"samplecount", 0}}, {{"samplecount", 2}}, true},
      {{{"samplecount", 250000}}, {{"samplecount", 100000}}, true},
      {{{"samplecount", 99999}}, {{"samplecount", 99999}}, true},
      // A time-constant count is converted with first-order settling; the
      // derived inaccuracy is not limited.
      {{{"settling/tc", 0.5}}, {{"settling/tc", 1}, {"settling/inaccuracy", std::exp(-1.0)}}, true},
      {{{"settling/inaccuracy", 0.5}}, {{"settling/inaccuracy", 0.1}}, true},
      {{{"settling/inaccuracy", 0}}, {{"settling/inaccuracy", 1e-15}}, true},
      {{{"endless", 1}, {"fileformat", 1}, {"historylength", 5}}, {{"endless", 1}}, false},
  };
  for (const Case& c : cases) {
    for (const auto& s : c.set) sweeper.set(std::string("sweep/") + s.first, s.second);
    const bool restart = module.transferModuleParams();
    for (const auto& e : c.expect) EXPECT_NEAR(number(e.first), e.second, 1e-9 * std::fabs(e.second)) << e.first;
    EXPECT_EQ(restart, c.restart) << c.set.front().first;
  }
  // The module counts them unsigned: a negative count would wrap to a huge
  // one, NaN has no integer. Refused, and the value stays.
  EXPECT_THROW(sweeper.set("sweep/samplecount", std::int64_t(-5)), VQOutOfRangeException);
  EXPECT_THROW(sweeper.set("sweep/loopcount", -1.0), VQOutOfRangeException);
  EXPECT_THROW(sweeper.set("sweep/samplecount", std::nan("")), VQOutOfRangeException);
  EXPECT_EQ(number("samplecount"), 99999);
  EXPECT_EQ(number("loopcount"), 1);

  // The time-constant count follows the order: the set one, or the one in use
  // (here the first order) while the order comes from the device.
  sweeper.set("sweep/settling/inaccuracy", 0.001);
  module.transferModuleParams();
  EXPECT_NEAR(number("settling/tc"), DemodulatorFilter(1).inaccuracy2tc(0.001), 1e-12);
  sweeper.set("sweep/order", std::int64_t(4));
  sweeper.set("sweep/settling/inaccuracy", 0.002);
  module.transferModuleParams();
  EXPECT_NEAR(number("settling/tc"), DemodulatorFilter(4).inaccuracy2tc(0.002), 1e-12);
  EXPECT_EQ(module.timeBase(), 1 / 210e6) << "no device: the default time base";
}

TEST_F(SweeperOnFakeServer, TheEndsOfASweepOfAnOscillatorStayWithinItsFrequencyWord) {
  server.setValue("/dev0/clockbase", doubleValue(1.8e9));
  sweeper.set("sweep/device", std::string("dev0"));
  sweeper.set("sweep/start", -5.0);
  sweeper.set("sweep/stop", 1e12);
  EXPECT_TRUE(module.transferModuleParams());
  EXPECT_EQ(number("start"), 0);
  EXPECT_EQ(number("stop"), 1.8e9);
  EXPECT_EQ(module.settings().start, 0);
  EXPECT_EQ(module.settings().stop, 1.8e9);
  // A logarithmic grid cannot start at 0: the smallest step of the word.
  sweeper.set("sweep/xmapping", std::int64_t(1));
  module.transferModuleParams();
  EXPECT_EQ(number("start"), 1.8e9 / 281474976710656.0);
  EXPECT_EQ(module.settings().start, number("start"));
  // Another sweep parameter keeps what it is given.
  sweeper.set("sweep/gridnode", std::string("sigouts/0/offset"));
  sweeper.set("sweep/xmapping", std::int64_t(0));
  sweeper.set("sweep/start", -5.0);
  sweeper.set("sweep/stop", 1e12);
  module.transferModuleParams();
  EXPECT_EQ(number("start"), -5);
  EXPECT_EQ(number("stop"), 1e12);
}

TEST_F(SweeperOnFakeServer, FixedBandwidthFollowsAnOrderChangeAndZeroFallsBackToAuto) {
  sweeper.set("sweep/bandwidthcontrol", std::int64_t(1));
  sweeper.set("sweep/bandwidth", 100.0);
  sweeper.set("sweep/order", std::int64_t(4));
  module.transferModuleParams();
  sweeper.set("sweep/order", std::int64_t(8));
  EXPECT_TRUE(module.transferModuleParams());
  EXPECT_NEAR(number("bandwidth"), 67.031296, 1e-6);
  EXPECT_NEAR(DemodulatorFilter(8).nebw2tc(number("bandwidth")), 0.00078125, 1e-12);

  sweeper.set("sweep/bandwidth", 0.0);
  module.transferModuleParams();
  EXPECT_EQ(module.settings().bandwidthControl, impl::BANDWIDTH_AUTO);
  EXPECT_EQ(number("bandwidthcontrol"), 1) << "the client's value stays";
  EXPECT_TRUE(module.transferModuleParams()) << "1 against the working 2 counts as a change";

  sweeper.set("sweep/order", std::int64_t(12));
  sweeper.set("sweep/bandwidthcontrol", std::int64_t(1));
  sweeper.set("sweep/bandwidth", 10.0);
  EXPECT_EQ(messageOf([&] { module.transferModuleParams(); }), "Illegal order for demodulator.");
}

// The thread takes what a client set since its last step in one go: which
// fixed bandwidth the sweep runs on depends on the order the client gave the
// values in, never on how many steps the thread made meanwhile. Each row
// starts from 50 Hz fixed at order 4 and its sets are taken in one step.
TEST_F(SweeperOnFakeServer, AnOrderChangeConvertsOnlyAFixedBandwidthGivenBeforeIt) {
  const double keptTimeConstant = DemodulatorFilter(8).tc2nebw(DemodulatorFilter(4).nebw2tc(50));
  const double sixtyConverted = DemodulatorFilter(8).tc2nebw(DemodulatorFilter(4).nebw2tc(60));
  using Sets = std::vector<std::pair<const char*, double>>;
  const struct {
    const char* what;
    Sets sets;
    double bandwidth;
    impl::bandwidth_enum control;
  } cases[] = {
      {"order alone", {{"order", 8}}, keptTimeConstant, impl::BANDWIDTH_FIXED},
      {"bandwidth, then order", {{"bandwidth", 60}, {"order", 8}}, sixtyConverted, impl::BANDWIDTH_FIXED},
      {"order, then bandwidth", {{"order", 8}, {"bandwidth", 60}}, 60, impl::BANDWIDTH_FIXED},
      {"order while automatic, then fixed again",
       {{"bandwidthcontrol", 2}, {"order", 8}, {"bandwidthcontrol", 1}},
       50,
       impl::BANDWIDTH_FIXED},
      // A preset (automatic, no bandwidth, order 8), then the fixed mode and
      // the same 50 Hz typed again.
      {"preset, then fixed 50 Hz",
       {{"bandwidth", 0},
        {"bandwidthcontrol", 2},
        {"order", 8},
        {"bandwidth", 50},
        {"bandwidthcontrol", 1},
        {"bandwidth", 50}},
       50,
       impl::BANDWIDTH_FIXED},
      // The step comes between a preset's sets: no bandwidth and the new
      // order, the automatic mode not yet.
      {"half a preset", {{"bandwidth", 0}, {"order", 8}}, 0, impl::BANDWIDTH_AUTO},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sweeper.set("sweep/bandwidthcontrol", std::int64_t(2));
    sweeper.set("sweep/order", std::int64_t(4));
    module.transferModuleParams();
    sweeper.set("sweep/bandwidthcontrol", std::int64_t(1));
    sweeper.set("sweep/bandwidth", 50.0);
    module.transferModuleParams();
    ASSERT_EQ(module.settings().bandwidth, 50.0);
    ASSERT_EQ(module.settings().order, 4u);
    for (const auto& set : c.sets) {
      if (std::string(set.first) == "bandwidth") {
        sweeper.set("sweep/bandwidth", set.second);
      } else {
        sweeper.set(std::string("sweep/") + set.first, static_cast<std::int64_t>(set.second));
      }
    }
    module.transferModuleParams();
    EXPECT_EQ(module.settings().bandwidthControl, c.control);
    EXPECT_NEAR(module.settings().bandwidth, c.bandwidth, 1e-9 * c.bandwidth);
    EXPECT_NEAR(number("bandwidth"), c.bandwidth, 1e-9 * c.bandwidth) << "what the client reads back";
  }
}

TEST_F(SweeperOnFakeServer, TextParametersTakeNumbersAsTextAndExecuteRefusesBadInput) {
  sweeper.set("sweep/filename", 1000000.0);
  EXPECT_EQ(text("filename"), "1e+06");
  sweeper.set("sweep/filename", std::int64_t(1000000));
  EXPECT_EQ(text("filename"), "1000000");

  EXPECT_EQ(messageOf([&] { sweeper.execute(); }),
            "Device has not been set. The parameter 'sweep/device' must be set to a device ID in order for the "
            "sweeper module to work.");
  // Start and stop that no transfer can put in order.
  server.setValue("/dev2/clockbase", doubleValue(210e6));
  sweeper.set("sweep/device", std::string("dev2"));
  // NaN and an infinity are refused as they are set (a sweep to an infinity
  // would never end).
  EXPECT_EQ(messageOf([&] { sweeper.set("sweep/start", kNaN); }),
            "The module parameter start takes a number, not NaN.");
  sweeper.set("sweep/gridnode", std::string("sigouts/0/offset"));
  EXPECT_EQ(messageOf([&] { sweeper.set("sweep/start", std::numeric_limits<double>::infinity()); }),
            "The module parameter start takes a finite number, not inf.");
  EXPECT_EQ(messageOf([&] { sweeper.set("sweep/stop", -std::numeric_limits<double>::infinity()); }),
            "The module parameter stop takes a finite number, not -inf.");
  sweeper.set("sweep/gridnode", std::string("oscs/0/freq"));
  sweeper.set("sweep/start", 1000.0);
  sweeper.set("sweep/filename", std::string("../up"));
  EXPECT_NE(messageOf([&] { sweeper.execute(); }).find("'sweep/filename'"), std::string::npos);
  sweeper.set("sweep/filename", std::string("ok"));
  sweeper.set("sweep/savepath", std::string("../outside"));
  sweeper.setDataRoot(home.path().string());
  EXPECT_NE(messageOf([&] { sweeper.execute(); }).find("'sweep/savepath'"), std::string::npos);
  EXPECT_FALSE(boost::filesystem::exists(home.path().parent_path() / "outside"));
  EXPECT_TRUE(sweeper.finished());
}

TEST_F(SweeperOnFakeServer, SignalsAndPropertiesOfTheResults) {
  const auto demod = sweeper.listSignals("/dev2/demods/0/sample");
  ASSERT_EQ(demod.size(), 84u);
  EXPECT_EQ(std::vector<std::string>(demod.begin(), demod.begin() + 8),
            (std::vector<std::string>{"X", "Y", "R", "Theta", "Freq", "AuxIn1", "AuxIn2", "XRms"}));
  const auto boxcar = sweeper.listSignals("/dev2/boxcars/1/sample");
  ASSERT_EQ(boxcar.size(), 11u);
  EXPECT_EQ(boxcar.front(), "Rms");
  EXPECT_TRUE(sweeper.listSignals("/dev2/DEMODS/0/sample").empty());
  EXPECT_TRUE(sweeper.listSignals("dev2/demods/0/sample").empty());

  EXPECT_EQ(sweeper.getPropertyString("/dev2/demods/0/sample.XRms", "variable", ""), "xstddev");
  EXPECT_EQ(sweeper.getPropertyString("/dev2/demods/0/sample.XPwr", "unit", ""), "V&#178;");
  EXPECT_EQ(sweeper.getPropertyInt("/dev2/demods/0/sample.XCal", "index", -1), 42);
  EXPECT_EQ(sweeper.getPropertyDouble("/dev2/demods/0/sample.X", "nothing", 5.0), 5.0);
  EXPECT_EQ(sweeper.getPropertyString("/dev2/demods/0/sample.Bogus", "variable", "default"),
            module.NodePropertyManager::getPropertyString("/nothing.Bogus", "variable", "default"));
  // Without a signal name the node table answers.
  EXPECT_EQ(sweeper.getPropertyString("/dev2/demods/0/sample", "unit", "?"),
            module.NodePropertyManager::getPropertyString("/dev2/demods/0/sample", "unit", "?"));
}

}  // namespace
}  // namespace test
}  // namespace norvex
