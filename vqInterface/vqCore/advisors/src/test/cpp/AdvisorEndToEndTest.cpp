// The loop advisors against the real data server and the simulated device
// with its PID plant. Most cases step the module's run loop by hand (its
// thread is not started), so every step is observed exactly.
#include "ConnectionDevice.hpp"
#include "DAQServer.hpp"
#include "DemodulatorFilter.hpp"
#include "ModuleFixture.hpp"
#include "PidAdvisor.hpp"
#include "PidTuner.hpp"
#include "PllAdvisor.hpp"
#include "Simplex.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>

namespace norvex {
namespace test {
namespace {

using Clock = std::chrono::steady_clock;
using impl::PidAdvisorParams;

double doubleOf(DAQBase& module, const std::string& path) {
  DAQNodeTree tree;
  module.get(path, tree);
  const auto node = std::dynamic_pointer_cast<vqData<CoreDouble>>(tree.begin()->second);
  if (!node) throw std::runtime_error("not a real: " + path);
  return node->latestChunk().samples.at(0).value;
}

std::int64_t intOf(DAQBase& module, const std::string& path) {
  DAQNodeTree tree;
  module.get(path, tree);
  const auto node = std::dynamic_pointer_cast<vqData<CoreInteger>>(tree.begin()->second);
  if (!node) throw std::runtime_error("not an integer: " + path);
  return node->latestChunk().samples.at(0).value;
}

vqAnyCluster clusterOf(const vqNodePtr& node) {
  const auto data = std::dynamic_pointer_cast<vqData<vqAnyCluster>>(node);
  if (!data) throw std::runtime_error("not a cluster");
  return data->latestChunk().samples.at(0);
}

vqAnyCluster clusterOf(DAQBase& module, const std::string& path) {
  DAQNodeTree tree;
  module.get(path, tree);
  return clusterOf(tree.begin()->second);
}

// Raises the flag after `bound` unless destroyed first.
class Watchdog {
public:
  Watchdog(control::InterruptFlag& flag, std::chrono::seconds bound)
      : thread_i([this, &flag, bound] {
          const auto until = Clock::now() + bound;
          while (!done_i && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(20));
          if (!done_i) flag = true;
        }) {}
  ~Watchdog() {
    done_i = true;
    thread_i.join();
  }

private:
  std::atomic<bool> done_i{false};
  std::thread thread_i;
};

class AdvisorEndToEnd : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // PID plant 2 / (1 ms s + 1).
    setUpFailure_s = startDeviceAndServer(VQ_SIMDEVICE_PATH, VQ_DATASERVER_PATH, device_s, server_s, "2000",
                                          {"--plant", "2,1e-3,0", "--enable", "3", "--gate-demods", "1"});
  }
  static void TearDownTestSuite() {
    server_s.reset();
    device_s.reset();
  }
  void SetUp() override {
    ASSERT_EQ(setUpFailure_s, "");
    device_i = std::make_unique<DAQConnection>("127.0.0.1", server_s->port(), VQ_API_VERSION_5);
    device_i->connect();
  }
  template <typename Module>
  std::unique_ptr<Module> makeModule() {
    return std::make_unique<Module>(carrier_i, "127.0.0.1", server_s->port(), VQ_API_VERSION_5, 0, "");
  }
  // A PID advisor's tuning of PID 0 of the device, its thread started.
  std::unique_ptr<PidAdvisor> startTuning() {
    auto module = makeModule<PidAdvisor>();
    module->set("pidAdvisor/device", std::string("DEV0"));
    module->set("pidAdvisor/auto", std::int64_t(0));
    module->start();
    module->execute();
    module->set("pidAdvisor/tune", std::int64_t(1));
    return module;
  }
  // PID 0 closing the loop on the plant, demodulator 1 feeding it.
  void preparePid(double p, double i) {
    device_i->setInt("/dev0/pids/0/input", 0);
    device_i->setInt("/dev0/pids/0/inputchannel", 1);
    device_i->setInt("/dev0/pids/0/output", 0);
    device_i->setInt("/dev0/demods/1/order", 2);
    device_i->setDouble("/dev0/demods/1/timeconstant", 1e-3);
    device_i->setDouble("/dev0/pids/0/setpoint", 1);
    device_i->setDouble("/dev0/pids/0/p", p);
    device_i->setDouble("/dev0/pids/0/i", i);
    device_i->setInt("/dev0/pids/0/enable", 1);
    device_i->sync();
  }

  static std::unique_ptr<SimDeviceProcess> device_s;
  static std::unique_ptr<DataServerProcess> server_s;
  static std::string setUpFailure_s;
  exception::ExceptionCarrier carrier_i;
  std::unique_ptr<DAQConnection> device_i;
};

std::unique_ptr<SimDeviceProcess> AdvisorEndToEnd::device_s;
std::unique_ptr<DataServerProcess> AdvisorEndToEnd::server_s;
std::string AdvisorEndToEnd::setUpFailure_s;

TEST_F(AdvisorEndToEnd, PidCalculateReadsTheDeviceAndKeepsTheTimeConstantItTook) {
  preparePid(0.5, 0);
  auto module = makeModule<PidAdvisor>();
  impl::PidAdvisorImpl& advisor = module->implementation();
  module->set("pidAdvisor/device", std::string("dev0"));
  module->set("pidAdvisor/auto", std::int64_t(0));
  module->set("pidAdvisor/calculate", std::int64_t(1));
  advisor.run();
  EXPECT_EQ(advisor.calcState(), impl::PidIdle) << "nothing happens before execute";
  module->execute();

  advisor.run();  // capture, with the transfer
  ASSERT_EQ(advisor.calcState(), impl::PidAdvisePending);
  const PidAdvisorParams& w = advisor.workingParams();
  EXPECT_EQ(w.inputChannel, 1);
  EXPECT_EQ(w.order, 2);
  EXPECT_NEAR(w.timeConstant, 1e-3, 1e-9);

  const auto started = Clock::now();
  advisor.run();  // advice
  ASSERT_EQ(advisor.calcState(), impl::PidResponsePending);
  const double took = device_i->getDouble("/dev0/demods/1/timeconstant");
  EXPECT_EQ(w.timeConstant, took) << "the model goes on with what the device took";
  EXPECT_NEAR(took, DemodulatorFilter(2).bw3dB2tc(5 * 10000.0), 1e-7);
  EXPECT_NE(intOf(*module, "pidAdvisor/calculate"), 0) << "not yet published";
  const std::set<double> rates = {14062500,  7031250,    3515625,     1757812.5,
                                  878906.25, 439453.125, 219726.5625, 109863.28125};
  EXPECT_EQ(rates.count(doubleOf(*module, "pidAdvisor/pid/rate")), 1u);
  EXPECT_NE(doubleOf(*module, "pidAdvisor/pid/p"), 0.0);
  EXPECT_NE(doubleOf(*module, "pidAdvisor/pid/i"), 0.0);
  EXPECT_EQ(doubleOf(*module, "pidAdvisor/pid/d"), 0.0) << "not in pid/mode 3";

  advisor.run();  // response and publication
  std::cout << "calculate took " << std::chrono::duration<double>(Clock::now() - started).count() << " s\n";
  EXPECT_EQ(advisor.calcState(), impl::PidIdle);
  EXPECT_EQ(intOf(*module, "pidAdvisor/calculate"), 0);
  const vqAnyCluster bode = clusterOf(*module, "pidAdvisor/bode");
  EXPECT_EQ(bode.elements.size(), 6u);
  for (const char* name : {"grid", "frequency", "r", "phase", "bandwidth", "filter"}) {
    ASSERT_EQ(bode.elements.count(name), 1u) << name;
    EXPECT_EQ(bode.elements.at(name).size(), 500u) << name;
  }
  EXPECT_EQ(bode.elements.at("frequency"), bode.elements.at("grid"));
  EXPECT_EQ(doubleOf(*module, "pidAdvisor/display/freqstart"), bode.elements.at("grid").front());
  const vqAnyCluster step = clusterOf(*module, "pidAdvisor/step");
  EXPECT_EQ(step.elements.size(), 8u);
  EXPECT_EQ(step.elements.at("grid").size(), 250u);
  EXPECT_EQ(step.elements.at("x"), step.elements.at("r"));
  EXPECT_GT(doubleOf(*module, "pidAdvisor/bw"), 0.0);
  EXPECT_TRUE(clusterOf(*module, "pidAdvisor/impulse").elements.empty());
}

// With `auto` on, a target set just before calculate counts for the advice,
// and a calculate set while an automatic response runs is served, not reset.
TEST_F(AdvisorEndToEnd, PidCalculateTakesTheTargetSetJustBeforeAndSurvivesAnAutomaticResponse) {
  preparePid(0.5, 0);
  auto module = makeModule<PidAdvisor>();
  impl::PidAdvisorImpl& advisor = module->implementation();
  module->set("pidAdvisor/device", std::string("dev0"));
  module->execute();
  advisor.run();  // automatic: the transfer finds changes
  ASSERT_EQ(advisor.calcState(), impl::PidResponsePending);
  module->set("pidAdvisor/pid/targetbw", 2000.0);
  module->set("pidAdvisor/calculate", std::int64_t(1));
  advisor.run();  // the response is interrupted; the request is captured
  ASSERT_EQ(advisor.calcState(), impl::PidAdvisePending);
  EXPECT_EQ(intOf(*module, "pidAdvisor/calculate"), 1);
  EXPECT_EQ(advisor.workingParams().targetBw, 2000.0);
  advisor.run();  // advice
  EXPECT_NEAR(device_i->getDouble("/dev0/demods/1/timeconstant"), DemodulatorFilter(2).bw3dB2tc(5 * 2000.0), 1e-7);
}

TEST_F(AdvisorEndToEnd, PidZeroTimeSpanFailsInsteadOfHangingAndAnotherDeviceIsAskedAgain) {
  preparePid(0.5, 0);
  auto module = makeModule<PidAdvisor>();
  impl::PidAdvisorImpl& advisor = module->implementation();
  module->set("pidAdvisor/device", std::string("dev0"));
  module->set("pidAdvisor/advancedmode", std::int64_t(1));
  module->set("pidAdvisor/display/timestart", 0.0);
  module->set("pidAdvisor/display/timestop", -1.0);
  module->execute();
  advisor.run();  // automatic: the transfer finds changes
  ASSERT_EQ(advisor.calcState(), impl::PidResponsePending);
  advisor.run();
  EXPECT_EQ(advisor.calcState(), impl::PidIdle) << "failed and reset";
  EXPECT_TRUE(clusterOf(*module, "pidAdvisor/bode").elements.empty()) << "nothing published";
  EXPECT_EQ(advisor.getDeviceParams().deviceType.compare(0, 3, "QMB"), 0);

  // The type is read for the instrument `device` names, not kept from before.
  module->set("pidAdvisor/device", std::string("dev99"));
  EXPECT_THROW(advisor.getDeviceParams(), VQAPIException);
  module->set("pidAdvisor/device", std::string("dev0"));
  EXPECT_EQ(advisor.getDeviceParams().maxFrequency, 6e8);
}

TEST_F(AdvisorEndToEnd, PidModeZeroAdvisesOnlyTheRateAtOnceAndOtherCommandValuesBlock) {
  preparePid(0.5, 0);
  auto module = makeModule<PidAdvisor>();
  impl::PidAdvisorImpl& advisor = module->implementation();
  module->set("pidAdvisor/device", std::string("dev0"));
  module->set("pidAdvisor/auto", std::int64_t(0));
  module->set("pidAdvisor/calculate", std::int64_t(2));
  module->execute();
  advisor.run();
  EXPECT_EQ(advisor.calcState(), impl::PidIdle);
  EXPECT_EQ(intOf(*module, "pidAdvisor/calculate"), 2) << "blocked, not reset";

  module->set("pidAdvisor/pid/mode", std::int64_t(0));
  module->set("pidAdvisor/calculate", std::int64_t(1));
  advisor.run();
  ASSERT_EQ(advisor.calcState(), impl::PidAdvisePending);
  const auto started = Clock::now();
  advisor.run();
  // No gain is searched (p and i stay 0 below); the bound only guards a hang.
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - started).count(), 60.0);
  EXPECT_EQ(advisor.calcState(), impl::PidResponsePending);
  EXPECT_EQ(doubleOf(*module, "pidAdvisor/pid/p"), 0.0);
  EXPECT_EQ(doubleOf(*module, "pidAdvisor/pid/i"), 0.0);
  EXPECT_NE(doubleOf(*module, "pidAdvisor/pid/rate"), 14060000.0) << "the rate is advised";
}

TEST_F(AdvisorEndToEnd, TunerWithACapitalDeviceIdLowersTheCostAndUnsubscribes) {
  // P alone leaves 1 / (1 + 2 P) of the setpoint as error: the cost falls
  // with a growing P.
  preparePid(0.05, 0);
  DAQConnection conn("127.0.0.1", server_s->port(), VQ_API_VERSION_5);
  conn.connect();
  control::InterruptFlag interrupt{false};
  PidAdvisorParams params;
  params.mode = 1;
  double startCost = 0, bestCost = 0;
  {
    // Bounds the test should a measurement never complete.
    Watchdog watchdog(interrupt, std::chrono::seconds(120));
    impl::Tuner tuner(conn, "DEV0", 0, impl::DeviceParams(), params, interrupt);
    const std::vector<double> start = tuner.getInitVector();
    ASSERT_EQ(start.size(), 1u);
    EXPECT_NEAR(start[0], 0.05, 1e-6);
    startCost = tuner(start);
    const std::vector<double> best = Simplex(tuner, start, 2.220446049250313e-8, {}, 3);
    // The search's copy withdrew the shared subscription when it ended.
    impl::Tuner again(conn, "DEV0", 0, impl::DeviceParams(), params, interrupt);
    bestCost = again(best);
  }
  EXPECT_LT(bestCost, startCost);
  EXPECT_GT(startCost, 0.0);

  // Unsubscribed: after what was under way, nothing more of the stream.
  VQEvent* event = vqAPIAllocateEventEx();
  const auto drain = Clock::now() + std::chrono::milliseconds(300);
  while (Clock::now() < drain) conn.pollData(event, 50);
  std::size_t late = 0;
  const auto quiet = Clock::now() + std::chrono::milliseconds(400);
  while (Clock::now() < quiet) {
    conn.pollData(event, 50);
    if (event->count > 0 && std::strstr(event->path, "stream/error") != nullptr) ++late;
  }
  vqAPIDeallocateEventEx(event);
  EXPECT_EQ(late, 0u);
}

TEST_F(AdvisorEndToEnd, TuneRunsUntilSetToZeroAndStopsWithinAPollTimeoutPlusOneEvaluation) {
  preparePid(0.1, 10);
  auto module = startTuning();
  impl::PidAdvisorImpl& advisor = module->implementation();
  // Every evaluation completes: the gains the device holds keep changing.
  std::set<double> seen;
  const auto until = Clock::now() + std::chrono::seconds(30);
  while (seen.size() < 4 && Clock::now() < until) {
    seen.insert(device_i->getDouble("/dev0/pids/0/p"));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_GE(seen.size(), 4u);
  EXPECT_EQ(advisor.calcState(), impl::PidTunePending);

  const auto stopAt = Clock::now();
  module->set("pidAdvisor/tune", std::int64_t(0));
  while (advisor.calcState() != impl::PidIdle && Clock::now() < stopAt + std::chrono::seconds(30)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const double stopped = std::chrono::duration<double>(Clock::now() - stopAt).count();
  EXPECT_EQ(advisor.calcState(), impl::PidIdle);
  // 200 ms poll, one evaluation of 10000 samples at 220 kS/s with its sync,
  // the 100 ms idle step: about half a second. A hang guard, 20 times that.
  EXPECT_LT(stopped, 10.0);
  // Idle means the tune step has returned, its writes done: the gain read now
  // stands after a sync with the server.
  const double held = device_i->getDouble("/dev0/pids/0/p");
  device_i->sync();
  EXPECT_EQ(device_i->getDouble("/dev0/pids/0/p"), held) << "no evaluation after the stop";
  EXPECT_EQ(intOf(*module, "pidAdvisor/tune"), 0);
  module->finish();
  module->stop();
}

// Another client switches the controller's input demodulator, or the
// controller itself (and with it the error stream the tuning measures), off
// and on while the tuning runs: the tuning waits for the stream and goes on
// trying gains, without a word of a failure.
TEST_F(AdvisorEndToEnd, TuneGoesOnAfterAnotherClientSwitchesItsStreamOffAndOn) {
  for (const char* path : {"/dev0/demods/1/enable", "/dev0/pids/0/enable"}) {
    SCOPED_TRACE(path);
    preparePid(0.1, 10);
    auto module = startTuning();
    impl::PidAdvisorImpl& advisor = module->implementation();
    // Gains the tuning wrote, as the device holds them.
    std::set<double> seen;
    const auto tries = [&](std::size_t count) {
      seen.clear();
      const auto until = Clock::now() + std::chrono::seconds(30);
      while (seen.size() < count && Clock::now() < until) {
        seen.insert(device_i->getDouble("/dev0/pids/0/p"));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      return seen.size() >= count;
    };
    ASSERT_TRUE(tries(2));
    device_i->setInt(path, 0);
    device_i->sync();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    device_i->setInt(path, 1);
    device_i->sync();
    EXPECT_TRUE(tries(4)) << "the tuning does not go on";
    EXPECT_EQ(advisor.calcState(), impl::PidTunePending);
    EXPECT_EQ(messageOf([&] { module->reportError(); }), "(no exception)");
    module->set("pidAdvisor/tune", std::int64_t(0));
    const auto stopAt = Clock::now();
    while (advisor.calcState() != impl::PidIdle && Clock::now() < stopAt + std::chrono::seconds(30)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(advisor.calcState(), impl::PidIdle);
    module->finish();
    module->stop();
  }
}

// A controller switched off and on starts again from rest, its error far
// from where the loop holds. An evaluation across the pause waits for the
// stream and measures the loop once it holds again: neither what the window
// took before the pause nor the new start's transient goes into its cost.
// The tuner's connection watches, as every module's does; another client
// switches, once it sees the candidate written.
TEST_F(AdvisorEndToEnd, AnEvaluationAcrossAControllerSwitchedOffAndOnMeasuresTheLoopAsItHolds) {
  // P alone holds 1 / (1 + 2 P) of the setpoint as error, its square the
  // cost: 1/9 at P = 1, 1/16 at P = 1.5, to which the transient from the
  // whole setpoint adds about 3 %.
  preparePid(1, 0);
  DAQConnection conn("127.0.0.1", server_s->port(), VQ_API_VERSION_5);
  conn.watchStreamStops();
  conn.connect();
  control::InterruptFlag interrupt{false};
  PidAdvisorParams params;
  params.mode = 1;
  Watchdog watchdog(interrupt, std::chrono::seconds(120));
  impl::Tuner tuner(conn, "dev0", 0, impl::DeviceParams(), params, interrupt);
  tuner({1.0});  // the stream's rate, set by the tuner, may start the loop anew
  EXPECT_NEAR(tuner({1.0}), 1.0 / 9, 1e-5) << "the loop as it holds";

  device_i->subscribe("/dev0/pids/0/p");
  double across = 0;
  std::string failure;
  std::thread evaluation([&] {
    try {
      across = tuner({1.5});
    } catch (const std::exception& e) {
      failure = e.what();
    }
  });
  VQEvent* event = vqAPIAllocateEventEx();
  const auto until = Clock::now() + std::chrono::seconds(30);
  bool written = false;
  while (!written && Clock::now() < until) {
    device_i->pollData(event, 50);
    written = event->count > 0 && strcasestr(event->path, "/pids/0/p") != nullptr;
  }
  vqAPIDeallocateEventEx(event);
  EXPECT_TRUE(written);
  device_i->setInt("/dev0/pids/0/enable", 0);
  device_i->sync();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  device_i->setInt("/dev0/pids/0/enable", 1);
  device_i->sync();
  evaluation.join();
  device_i->unsubscribe("/dev0/pids/0/p");
  ASSERT_EQ(failure, "");
  EXPECT_NEAR(across, 1.0 / 16, 1e-4) << "the window took the pause or the new start";
}

TEST_F(AdvisorEndToEnd, PidAdvisorByHandleRecalculatesOnItsOwn) {
  vqDAQServer client("127.0.0.1", server_s->port(), VQ_API_VERSION_5);
  const std::uint64_t handle = client.pidAdvisor(1000);
  client.set(handle, "pidAdvisor/device", std::string("dev0"));
  client.execute(handle);
  vqAnyCluster bode;
  const auto until = Clock::now() + std::chrono::seconds(60);
  while (bode.elements.empty() && Clock::now() < until) {
    DAQNodeTree tree;
    client.read(handle, tree);
    if (tree.count("/bode") == 1) bode = clusterOf(tree["/bode"]);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(bode.elements.count("grid"), 1u);
  EXPECT_EQ(bode.elements.at("grid").size(), 500u);
  EXPECT_EQ(client.progress(handle), 0.0);
  client.finish(handle);
  EXPECT_TRUE(client.finished(handle));
  client.clear(handle);
}

TEST_F(AdvisorEndToEnd, PllCalculatesQuantisesAndKeepsWhatTheCallerSetMeanwhile) {
  auto module = makeModule<PllAdvisor>();
  impl::PllAdvisorImpl& advisor = module->implementation();
  EXPECT_EQ(doubleOf(*module, "pllAdvisor/p"), 1.0);
  EXPECT_EQ(doubleOf(*module, "pllAdvisor/demodbw"), 20000.0);
  module->execute();
  module->set("pllAdvisor/calculate", std::int64_t(1));
  advisor.run();
  ASSERT_EQ(advisor.calcState(), impl::PllAdvisePending);
  advisor.run();
  advisor.run();
  EXPECT_EQ(advisor.calcState(), impl::PllIdle);
  EXPECT_EQ(intOf(*module, "pllAdvisor/calculate"), 0);
  EXPECT_NEAR(doubleOf(*module, "pllAdvisor/demodbw"), 17367.758484, 1e-6);
  EXPECT_EQ(doubleOf(*module, "pllAdvisor/rate"), 3515625.0);
  const double pllBw = doubleOf(*module, "pllAdvisor/pllbw");
  EXPECT_GT(pllBw, 0.0);
  EXPECT_EQ(intOf(*module, "pllAdvisor/targetfail"), 10000.0 > pllBw ? 1 : 0);
  const vqAnyCluster bode = clusterOf(*module, "pllAdvisor/bode");
  EXPECT_EQ(bode.elements.size(), 8u);
  for (const auto& element : bode.elements) EXPECT_EQ(element.second.size(), 250u) << element.first;
  EXPECT_NEAR(bode.elements.at("grid").front(), 0.1, 1e-12);
  EXPECT_NEAR(bode.elements.at("grid").back(), 200000.0, 1e-6);

  // A coefficient change: the rate is quantised at once, the response follows.
  module->set("pllAdvisor/rate", 1000000.0);
  module->set("pllAdvisor/demodbw", 2e6);
  advisor.run();
  ASSERT_EQ(advisor.calcState(), impl::PllResponsePending);
  EXPECT_EQ(doubleOf(*module, "pllAdvisor/rate"), 878906.25);
  // Set while the response is pending: the write-back keeps both.
  module->set("pllAdvisor/p", 0.25);
  module->set("pllAdvisor/calculate", std::int64_t(1));
  advisor.run();
  EXPECT_EQ(advisor.calcState(), impl::PllIdle);
  EXPECT_EQ(doubleOf(*module, "pllAdvisor/p"), 0.25);
  EXPECT_EQ(doubleOf(*module, "pllAdvisor/demodbw"), 1e6);
  EXPECT_EQ(intOf(*module, "pllAdvisor/calculate"), 1) << "the new request stays";
  advisor.run();
  EXPECT_EQ(advisor.calcState(), impl::PllAdvisePending) << "and is served";
}

}  // namespace
}  // namespace test
}  // namespace norvex
