// Setting changes reach the modules, end to end: the real data server with the
// simulated instrument on loopback, which reports every changed setting to
// every client. The sweeper restarts when another client changes the filter
// order mid-sweep and records the time constant the device took; a running
// zoom FFT restarts its block when another client changes the time constant.
#include "ConnectionDevice.hpp"
#include "DAQSweeper.hpp"
#include "DAQZoomFFT.hpp"
#include "DemodulatorFilter.hpp"
#include "LogRecorder.hpp"
#include "ModuleFixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

namespace norvex {
namespace test {
namespace {

constexpr const char* kSample = "/dev0/demods/0/sample";
constexpr const char* kOrder = "/dev0/demods/0/order";
constexpr const char* kTimeConstant = "/dev0/demods/0/timeconstant";
// The device takes time constants in whole steps of this.
constexpr double kTcStep = 1e-6;

bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The clusters of a module's result node, oldest first.
std::vector<vqAnyCluster> clustersOf(DAQNodeTree& tree) {
  std::vector<vqAnyCluster> out;
  auto node = std::dynamic_pointer_cast<vqData<vqAnyCluster>>(tree[kSample]);
  if (!node) return out;
  for (const auto& chunk : node->chunks()) out.insert(out.end(), chunk->samples.begin(), chunk->samples.end());
  return out;
}

class SettingChangesEndToEnd : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    setUpFailure_s = startDeviceAndServer(VQ_SIMDEVICE_PATH, VQ_DATASERVER_PATH, device_s, server_s, "2000",
                                          {"--resonance", "100000,10,0.5", "--tc-limits", "1e-6,100"});
  }
  static void TearDownTestSuite() {
    server_s.reset();
    device_s.reset();
  }
  void SetUp() override {
    ASSERT_EQ(setUpFailure_s, "") << server_s->output();
    // Another client of the same device.
    other_i = std::make_unique<DAQConnection>("127.0.0.1", server_s->port(), VQ_API_VERSION_5);
    other_i->connect();
    other_i->setInt(kOrder, 4);
    other_i->setDouble(kTimeConstant, 1e-3);
    other_i->setDouble("/dev0/oscs/0/freq", 100000.0);
    other_i->sync();
  }

  static std::unique_ptr<SimDeviceProcess> device_s;
  static std::unique_ptr<DataServerProcess> server_s;
  static std::string setUpFailure_s;
  TemporaryHome home_i;
  exception::ExceptionCarrier carrier_i;
  std::unique_ptr<DAQConnection> other_i;
};

std::unique_ptr<SimDeviceProcess> SettingChangesEndToEnd::device_s;
std::unique_ptr<DataServerProcess> SettingChangesEndToEnd::server_s;
std::string SettingChangesEndToEnd::setUpFailure_s;

TEST_F(SettingChangesEndToEnd, SweeperRestartsOnAnOrderChangeMidSweepAndRecordsTheTimeConstantTaken) {
  LogRecorder log;
  DAQSweeper s(carrier_i, "127.0.0.1", server_s->port(), VQ_API_VERSION_5, 100, "");
  s.set("sweep/device", std::string("dev0"));
  s.set("sweep/order", std::int64_t(4));
  s.set("sweep/averaging/tc", 5.0);
  s.set("sweep/averaging/sample", std::int64_t(2));
  s.set("sweep/start", 80000.0);
  s.set("sweep/stop", 120000.0);
  s.set("sweep/samplecount", std::int64_t(41));
  s.start();
  s.subscribe(kSample);
  s.execute();
  ASSERT_TRUE(s.impl().fastMode());
  ASSERT_TRUE(waitFor([&] { return s.progress() >= 0.2 || s.finished(); }, std::chrono::seconds(60))) << s.progress();
  ASSERT_FALSE(s.finished()) << "the sweep ended before the change";

  other_i->setInt(kOrder, 2);
  const std::string detected = "Detected a demodulator filter order change during the sweep.";
  EXPECT_TRUE(waitFor([&] { return log.count(logging::status, detected) >= 1; }, std::chrono::seconds(10)));
  // The restart plans the sweep anew (the module counts as finished
  // meanwhile) and measures every point again.
  std::map<std::string, std::vector<double>> result;
  const auto complete = [&] {
    if (!s.finished()) return false;
    DAQNodeTree tree;
    s.read(tree, true);
    const std::vector<vqAnyCluster> sweeps = clustersOf(tree);
    if (sweeps.empty()) return false;
    result = std::map<std::string, std::vector<double>>(sweeps.back().elements.begin(), sweeps.back().elements.end());
    const auto& r = result["r"];
    return r.size() == 41 && std::none_of(r.begin(), r.end(), [](double v) { return std::isnan(v); });
  };
  ASSERT_TRUE(waitFor(complete, std::chrono::seconds(90))) << s.progress();
  EXPECT_EQ(other_i->getInt(kOrder), 4) << "the restarted sweep set its own order again";
  EXPECT_EQ(log.count(logging::status, detected), 1u) << "its own order is no change";

  const auto& tc = result["tc"];
  const auto& tcmeas = result["tcmeas"];
  ASSERT_EQ(tc.size(), 41u);
  ASSERT_EQ(tcmeas.size(), 41u);
  std::size_t measured = 0;
  for (std::size_t i = 0; i < tc.size(); ++i) {
    if (std::isnan(tcmeas[i])) continue;
    ++measured;
    // What the device took: the time constant set, in whole steps, as a float.
    EXPECT_NEAR(tcmeas[i], std::round(tc[i] / kTcStep) * kTcStep, 1e-6 * tc[i] + 1e-12) << i;
  }
  // The first point's time constant is a change the device reports; a later
  // point that sets the same again changes nothing, and nothing is reported.
  EXPECT_FALSE(std::isnan(tcmeas[0]));
  EXPECT_GE(measured, 1u);
  s.stop();
  EXPECT_TRUE(waitFor([&] { return s.stopped(); }, std::chrono::seconds(10)));
}

TEST_F(SettingChangesEndToEnd, ZoomFFTRestartsWhenAnotherClientChangesTheTimeConstant) {
  DAQZoomFFT module(carrier_i, "127.0.0.1", server_s->port(), VQ_API_VERSION_5, 10, "");
  module.set("zoomFFT/device", std::string("dev0"));
  module.set("zoomFFT/bit", std::int64_t(8));
  module.set("zoomFFT/mode", std::int64_t(1));
  module.set("zoomFFT/endless", std::int64_t(1));
  module.subscribe(kSample);
  module.start();
  module.execute();
  ASSERT_TRUE(waitFor([&] { return module.progress() == 1.0; }, std::chrono::seconds(20)));

  const std::uint64_t reports = module.implementation().deviceReportCount();
  const double taken = double(float(2e-3));
  other_i->setDouble(kTimeConstant, 2e-3);
  EXPECT_TRUE(waitFor([&] { return module.implementation().deviceReportCount() > reports; }, std::chrono::seconds(10)));
  // The spectra after the restart carry the filter of the new time constant.
  const double expected = DemodulatorFilter(4).tc2nebw(taken);
  bool seen = false;
  EXPECT_TRUE(waitFor(
      [&] {
        DAQNodeTree tree;
        module.read(tree, false);
        for (const vqAnyCluster& c : clustersOf(tree)) {
          const auto found = c.elements.find("bandwidth");
          if (found != c.elements.end() && !found->second.empty() &&
              std::fabs(found->second[0] - expected) <= 1e-9 * expected) {
            seen = true;
          }
        }
        return seen;
      },
      std::chrono::seconds(10)))
      << "no spectrum with the bandwidth " << expected;
  module.finish();
  module.stop();
  EXPECT_TRUE(waitFor([&] { return module.stopped(); }, std::chrono::seconds(10)));
}

}  // namespace
}  // namespace test
}  // namespace norvex
