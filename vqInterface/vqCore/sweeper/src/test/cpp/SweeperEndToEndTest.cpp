// The sweeper end to end: the real data server with the simulated instrument
// (a resonance on the signal input) on loopback, the module made by the
// client object or directly, its results read and saved.
#include "ConnectionDevice.hpp"
#include "DAQServer.hpp"
#include "DAQSweeper.hpp"
#include "ModuleFixture.hpp"
#include "VQAPIException.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <csignal>
#include <map>
#include <memory>
#include <string>
#include <thread>

namespace norvex {
namespace test {
namespace {

namespace fs = boost::filesystem;
constexpr const char* kSample = "/dev0/demods/0/sample";
constexpr double kF0 = 100000;
constexpr double kQ = 10;
constexpr double kA = 0.5;

std::complex<double> resonance(double f) { return kA / std::complex<double>(1, kQ * (f / kF0 - kF0 / f)); }

using Record = std::map<std::string, std::vector<double>>;

// The records of a result node, one per sweep.
std::vector<Record> records(DAQNodeTree& tree, const std::string& path = kSample) {
  std::vector<Record> found;
  auto node = std::dynamic_pointer_cast<vqData<vqAnyCluster>>(tree[path]);
  if (!node) return found;
  for (const auto& chunk : node->chunks()) {
    if (chunk->samples.empty()) {
      found.emplace_back();
      continue;
    }
    const auto& elements = chunk->samples.back().elements;
    found.emplace_back(elements.begin(), elements.end());
  }
  return found;
}

std::size_t measured(const std::vector<double>& values) {
  std::size_t n = 0;
  for (double v : values) n += std::isnan(v) ? 0 : 1;
  return n;
}

bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

class SweeperEndToEnd : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    setUpFailure_s = startDeviceAndServer(VQ_SIMDEVICE_PATH, VQ_DATASERVER_PATH, device_s, server_s, "2000",
                                          {"--resonance", "100000,10,0.5", "--tc-limits", "1e-6,100", "--aux0",
                                           "const:0.25", "--enable", "1", "--gate-demods", "1"});
  }
  static void TearDownTestSuite() {
    server_s.reset();
    device_s.reset();
  }
  void SetUp() override {
    ASSERT_EQ(setUpFailure_s, "") << server_s->output();
    device_i = std::make_unique<DAQConnection>("127.0.0.1", server_s->port(), VQ_API_VERSION_5);
    device_i->connect();
    device_i->setInt("/dev0/demods/0/oscselect", 0);
    device_i->setInt("/dev0/demods/0/harmonic", 1);
    device_i->setDouble("/dev0/demods/0/phaseshift", 0);
    device_i->setDouble("/dev0/oscs/0/freq", kF0);
    device_i->sync();
  }
  void TearDown() override {
    for (auto& sweeper : sweepers_i) {
      sweeper->stop();
      waitFor([&] { return sweeper->stopped(); }, std::chrono::seconds(10));
    }
  }

  // A sweeper of its own, its thread running, with the common settings.
  DAQSweeper& makeSweeper(const std::string& session = "") {
    sweepers_i.push_back(
        std::make_unique<DAQSweeper>(carrier_i, "127.0.0.1", server_s->port(), VQ_API_VERSION_5, 100, session));
    DAQSweeper& s = *sweepers_i.back();
    s.set("sweep/device", std::string("dev0"));
    s.set("sweep/order", std::int64_t(4));
    s.set("sweep/averaging/tc", 5.0);
    s.set("sweep/averaging/sample", std::int64_t(2));
    s.start();
    return s;
  }
  // A running phase-shift sweep with nothing subscribed: every step waits
  // out its whole poll of pollMs.
  DAQSweeper& makeIdleSweep(int pollMs) {
    sweepers_i.push_back(
        std::make_unique<DAQSweeper>(carrier_i, "127.0.0.1", server_s->port(), VQ_API_VERSION_5, pollMs, ""));
    DAQSweeper& s = *sweepers_i.back();
    s.set("sweep/device", std::string("dev0"));
    s.set("sweep/gridnode", std::string("demods/0/phaseshift"));
    s.start();
    s.execute();
    return s;
  }
  // Five points across the resonance, the demodulator's sample subscribed.
  static void fivePoints(DAQSweeper& s) {
    s.set("sweep/start", 90000.0);
    s.set("sweep/stop", 110000.0);
    s.set("sweep/samplecount", std::int64_t(5));
    s.subscribe(kSample);
  }
  void resonanceSweep(DAQSweeper& s, std::int64_t scan) {
    s.set("sweep/start", 80000.0);
    s.set("sweep/stop", 120000.0);
    s.set("sweep/samplecount", std::int64_t(41));
    s.set("sweep/scan", scan);
    s.subscribe(kSample);
    s.execute();
    ASSERT_TRUE(waitFor([&] { return s.finished(); }, std::chrono::seconds(60))) << s.progress();
  }

  static std::unique_ptr<SimDeviceProcess> device_s;
  static std::unique_ptr<DataServerProcess> server_s;
  static std::string setUpFailure_s;
  TemporaryHome home_i;
  RecordingWriter writer_i;
  exception::ExceptionCarrier carrier_i;
  std::unique_ptr<DAQConnection> device_i;
  std::vector<std::unique_ptr<DAQSweeper>> sweepers_i;
};

std::unique_ptr<SimDeviceProcess> SweeperEndToEnd::device_s;
std::unique_ptr<DataServerProcess> SweeperEndToEnd::server_s;
std::string SweeperEndToEnd::setUpFailure_s;

TEST_F(SweeperEndToEnd, FastSweepAcrossAResonanceFindsPeakWidthAndPhaseInBothScanOrders) {
  std::vector<double> sequentialR;
  for (std::int64_t scan : {0, 1}) {
    SCOPED_TRACE(scan);
    DAQSweeper& s = makeSweeper();
    ASSERT_NO_FATAL_FAILURE(resonanceSweep(s, scan));
    EXPECT_TRUE(s.impl().fastMode());
    DAQNodeTree tree;
    s.read(tree, false);
    const auto sweeps = records(tree);
    ASSERT_EQ(sweeps.size(), 1u);
    Record r = sweeps[0];
    const auto& grid = r["grid"];
    const auto& amplitude = r["r"];
    const auto& phase = r["phase"];
    ASSERT_EQ(grid.size(), 41u);
    ASSERT_EQ(measured(amplitude), 41u);
    const double step = 1000;
    std::size_t peak = 0;
    for (std::size_t i = 0; i < grid.size(); ++i) {
      if (amplitude[i] > amplitude[peak]) peak = i;
      // Settled to the inaccuracy (1 %) of the step from the last point.
      EXPECT_NEAR(amplitude[i], std::abs(resonance(grid[i])), 0.01 * kA + 1e-4) << grid[i];
      EXPECT_NEAR(phase[i], std::arg(resonance(grid[i])), 0.03) << grid[i];
      EXPECT_NEAR(r["frequency"][i], grid[i], 1e-3);
    }
    EXPECT_NEAR(grid[peak], kF0, step);
    std::size_t first = grid.size(), last = 0;
    for (std::size_t i = 0; i < grid.size(); ++i) {
      if (amplitude[i] < amplitude[peak] / std::sqrt(2.0)) continue;
      first = std::min(first, i);
      last = std::max(last, i);
    }
    EXPECT_NEAR(grid[last] - grid[first], kF0 / kQ, 2 * step);
    EXPECT_NEAR(phase[20], 0, 0.02) << "through 0 at f0";
    EXPECT_GT(phase[19], 0);
    EXPECT_LT(phase[21], 0);
    EXPECT_EQ(tree.count("/history"), 1u);
    if (scan == 0) {
      sequentialR = amplitude;
    } else {
      for (std::size_t i = 0; i < grid.size(); ++i) EXPECT_NEAR(amplitude[i], sequentialR[i], 0.02 * kA);
    }
  }
}

// A logarithmic sweep from 0 starts at a frequency near zero, whose planned
// settling time with automatic bandwidth exceeds what the device's time
// stamps count: the point waits as long as they can tell instead of wrapping
// round, and the sweep stops cleanly.
TEST_F(SweeperEndToEnd, ALogarithmicSweepFromZeroWaitsAtItsFirstPointAndStops) {
  DAQSweeper& s = makeSweeper();
  s.set("sweep/xmapping", std::int64_t(1));
  s.set("sweep/bandwidthcontrol", std::int64_t(2));
  s.set("sweep/start", 0.0);
  s.set("sweep/stop", 1000.0);
  s.set("sweep/samplecount", std::int64_t(3));
  s.subscribe(kSample);
  s.execute();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_FALSE(s.finished()) << "the first point cannot have settled";
  EXPECT_LT(s.progress(), 0.5);
  s.finish();
  EXPECT_TRUE(waitFor([&] { return s.finished(); }, std::chrono::seconds(10)));
}

TEST_F(SweeperEndToEnd, SlowSweepOfThePhaseShiftMovesThePhase) {
  DAQSweeper& s = makeSweeper();
  s.set("sweep/gridnode", std::string("demods/0/nosuchnode"));
  EXPECT_NE(messageOf([&] { s.execute(); }).find("/dev0/demods/0/nosuchnode"), std::string::npos);
  EXPECT_TRUE(s.finished());
  s.set("sweep/gridnode", std::string("demods/0/phaseshift"));
  s.set("sweep/start", 0.0);
  s.set("sweep/stop", 60.0);
  s.set("sweep/samplecount", std::int64_t(3));
  s.set("sweep/settling/time", 0.1);
  s.subscribe(kSample);
  s.execute();
  EXPECT_FALSE(s.impl().fastMode());
  ASSERT_TRUE(waitFor([&] { return s.finished(); }, std::chrono::seconds(60)));
  DAQNodeTree tree;
  s.read(tree, false);
  auto sweeps = records(tree);
  ASSERT_EQ(sweeps.size(), 1u);
  const auto& phase = sweeps[0]["phase"];
  ASSERT_EQ(measured(phase), 3u);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(std::fabs(phase[k] - phase[0]), k * 30 * M_PI / 180, 0.01) << k;
    EXPECT_NEAR(sweeps[0]["r"][k], kA, 0.01);
  }
}

TEST_F(SweeperEndToEnd, LoopsMakeChunksReadsMoveOrCopyAndFinishLeavesNaN) {
  DAQSweeper& s = makeSweeper();
  fivePoints(s);
  s.set("sweep/loopcount", std::int64_t(2));
  // Aux inputs are not measured: they get grid and bandwidth and hold no point.
  s.subscribe("/dev0/auxins/0/sample");
  s.execute();
  ASSERT_TRUE(waitFor([&] { return s.finished(); }, std::chrono::seconds(60)));
  DAQNodeTree kept;
  s.read(kept, true);
  auto sweeps = records(kept);
  ASSERT_EQ(sweeps.size(), 2u);
  for (auto& r : sweeps) EXPECT_EQ(measured(r["r"]), 5u);
  // An aux event that meets a point gives it grid and bandwidth only.
  auto aux = records(kept, "/dev0/auxins/0/sample");
  ASSERT_FALSE(aux.empty());
  for (auto& r : aux) {
    if (r.empty()) continue;
    EXPECT_EQ(r.size(), 2u);
    EXPECT_EQ(measured(r["grid"]), measured(r["bandwidth"]));
  }
  s.unsubscribe("/dev0/auxins/0/sample");
  DAQNodeTree moved;
  s.read(moved, false);
  EXPECT_EQ(records(moved).size(), 2u) << "a kept read leaves the results";
  DAQNodeTree none;
  s.read(none, false);
  EXPECT_EQ(none.count(kSample), 0u) << "a moving read takes them";

  // Slow points: a read while running takes what is measured, and a finish
  // mid-sweep leaves the rest NaN.
  s.set("sweep/loopcount", std::int64_t(1));
  s.set("sweep/samplecount", std::int64_t(20));
  s.set("sweep/settling/time", 0.2);
  s.execute();
  ASSERT_TRUE(waitFor([&] { return s.progress() >= 0.15; }, std::chrono::seconds(30)));
  DAQNodeTree partial;
  s.read(partial, false);
  auto first = records(partial);
  ASSERT_EQ(first.size(), 1u);
  const std::size_t early = measured(first[0]["r"]);
  EXPECT_GE(early, 1u);
  EXPECT_LT(early, 20u);
  s.finish();
  EXPECT_TRUE(s.finished());
  DAQNodeTree rest;
  s.read(rest, false);
  auto last = records(rest);
  ASSERT_EQ(last.size(), 1u);
  const std::size_t later = measured(last[0]["r"]);
  EXPECT_GE(later, early) << "the module went on with the current sweep";
  EXPECT_LT(later, 20u) << "finished mid-sweep";
  EXPECT_TRUE(std::isnan(last[0]["r"].back()));
  EXPECT_EQ(writer_i.saves().size(), 0u) << "no file name, no save";
}

// A range changed while the sweep runs restarts it on the new grid: while the
// module rebuilds its plan it is not finished, so that a caller waiting for
// the end reads the restarted sweep whole, not what stood before it.
TEST_F(SweeperEndToEnd, ARestartedSweepNeverLooksFinishedBeforeItsEnd) {
  DAQSweeper& s = makeSweeper();
  fivePoints(s);
  s.set("sweep/settling/time", 0.05);
  s.execute();
  ASSERT_TRUE(waitFor([&] { return s.progress() >= 0.4; }, std::chrono::seconds(30))) << s.progress();
  s.set("sweep/start", 80000.0);
  // Looked at as often as a caller's wait could, the restart included.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!s.finished() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  ASSERT_TRUE(s.finished());
  DAQNodeTree after;
  s.read(after, false);
  auto sweeps = records(after);
  ASSERT_FALSE(sweeps.empty());
  auto& last = sweeps.back();
  ASSERT_FALSE(last.empty()) << "the restarted sweep's chunk is empty at its end";
  EXPECT_EQ(measured(last["r"]), 5u) << "finished before the restarted sweep's end";
  EXPECT_DOUBLE_EQ(last["grid"].front(), 80000.0);
}

// Whatever a sweep changes on the device is among the settings its module
// says it wrote, with the value the device had before the sweep: the filter
// order and time constant it sets up, the sinc filter it switches, a data
// rate it forces, the swept node, also across a restart mid-sweep. Read by
// the test's own session, setting by setting, before and after.
TEST_F(SweeperEndToEnd, EverySettingASweepChangesIsAmongTheSettingsItWroteWithItsValueBefore) {
  std::vector<std::string> watched{"/dev0/oscs/0/freq", "/dev0/oscs/1/freq"};
  for (const char* demod : {"/dev0/demods/0/", "/dev0/demods/1/"}) {
    for (const char* setting : {"order", "timeconstant", "sinc", "rate", "phaseshift", "harmonic", "oscselect"}) {
      watched.push_back(std::string(demod) + setting);
    }
  }
  const auto deviceValues = [&] {
    std::map<std::string, double> values;
    for (const std::string& path : watched) {
      try {
        values[path] = device_i->getDouble(path);
      } catch (const VQAPIException&) {
        // A setting this device lacks.
      }
    }
    return values;
  };
  const struct Case {
    const char* name;
    std::int64_t bandwidthControl;
    const char* gridNode;
    double rate;
    bool restart;
    std::vector<std::string> mustChange;
  } cases[] = {
      {"fast, automatic bandwidth, the sweep's own order",
       2,
       "oscs/0/freq",
       2000,
       false,
       {"/dev0/demods/0/order", "/dev0/oscs/0/freq"}},
      {"fast, fixed bandwidth, a data rate too low to sweep",
       1,
       "oscs/0/freq",
       0.005,
       false,
       {"/dev0/demods/0/order", "/dev0/demods/0/timeconstant", "/dev0/demods/0/rate"}},
      {"slow sweep of the phase shift, fixed bandwidth",
       1,
       "demods/0/phaseshift",
       2000,
       false,
       {"/dev0/demods/0/order", "/dev0/demods/0/phaseshift"}},
      {"manual bandwidth: the swept node alone", 0, "oscs/0/freq", 2000, false, {"/dev0/oscs/0/freq"}},
      {"restarted mid-sweep with another order", 2, "oscs/0/freq", 2000, true, {"/dev0/demods/0/order"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device_i->setInt("/dev0/demods/0/order", 3);
    device_i->setDouble("/dev0/demods/0/timeconstant", 0.001);
    device_i->setDouble("/dev0/demods/0/rate", c.rate);
    device_i->setDouble("/dev0/demods/0/phaseshift", 0);
    device_i->setDouble("/dev0/oscs/0/freq", 80000.0);
    device_i->sync();
    const std::map<std::string, double> before = deviceValues();
    DAQSweeper& s = makeSweeper();
    fivePoints(s);
    s.set("sweep/gridnode", std::string(c.gridNode));
    s.set("sweep/bandwidthcontrol", c.bandwidthControl);
    s.set("sweep/bandwidth", 100.0);
    s.set("sweep/averaging/tc", 0.0);
    s.set("sweep/averaging/sample", std::int64_t(1));
    s.set("sweep/settling/time", 0.05);
    if (std::string(c.gridNode) != "oscs/0/freq") {
      s.set("sweep/start", 0.0);
      s.set("sweep/stop", 40.0);
    }
    // Long enough to be changed while it runs.
    if (c.restart) s.set("sweep/samplecount", std::int64_t(30));
    s.execute();
    if (c.restart) {
      ASSERT_TRUE(waitFor([&] { return s.progress() >= 0.4; }, std::chrono::seconds(30))) << s.progress();
      s.set("sweep/order", std::int64_t(5));
    }
    ASSERT_TRUE(waitFor([&] { return s.finished(); }, std::chrono::seconds(60))) << s.progress();
    if (c.restart) {
      ASSERT_TRUE(waitFor([&] { return device_i->getInt("/dev0/demods/0/order") == 5; }, std::chrono::seconds(10)));
    }
    const std::map<std::string, double> after = deviceValues();
    const auto written = s.settingsWritten();
    const auto writtenBefore = [&](const std::string& path) -> const double* {
      for (const auto& entry : written) {
        if (entry.first == path) return &entry.second;
      }
      return nullptr;
    };
    std::vector<std::string> changed;
    for (const auto& setting : before) {
      const auto now = after.find(setting.first);
      if (now == after.end()) continue;
      if (std::fabs(now->second - setting.second) <= 1e-6 * std::fabs(setting.second)) continue;
      changed.push_back(setting.first);
      const double* was = writtenBefore(setting.first);
      EXPECT_NE(was, nullptr) << setting.first << " changed from " << setting.second << " to " << now->second
                              << " without being among the settings the sweep wrote";
      if (was != nullptr) {
        EXPECT_NEAR(*was, setting.second, 1e-6 * std::fabs(setting.second)) << setting.first;
      }
    }
    for (const std::string& path : c.mustChange) {
      EXPECT_NE(std::find(changed.begin(), changed.end(), path), changed.end()) << path << " kept its value";
    }
    if (c.bandwidthControl == 0) {
      EXPECT_EQ(writtenBefore("/dev0/demods/0/order"), nullptr) << "a manual sweep leaves the filter as it is";
    }
  }

  // The same module started again from finished tells the new sweep's
  // writes alone: a manual sweep after one that set the filter.
  DAQSweeper& s = makeSweeper();
  fivePoints(s);
  // A bandwidth, without which the module takes a manual sweep for an
  // automatic one.
  s.set("sweep/bandwidth", 100.0);
  s.set("sweep/bandwidthcontrol", std::int64_t(2));
  s.execute();
  ASSERT_TRUE(waitFor([&] { return s.finished(); }, std::chrono::seconds(60))) << s.progress();
  const auto wrote = [&](const std::string& path) {
    const auto written = s.settingsWritten();
    return std::any_of(written.begin(), written.end(), [&](const auto& entry) { return entry.first == path; });
  };
  ASSERT_TRUE(wrote("/dev0/demods/0/order"));
  s.set("sweep/bandwidthcontrol", std::int64_t(0));
  s.execute();
  ASSERT_TRUE(waitFor([&] { return s.finished(); }, std::chrono::seconds(60))) << s.progress();
  EXPECT_FALSE(wrote("/dev0/demods/0/order"));
  EXPECT_TRUE(wrote("/dev0/oscs/0/freq"));
}

TEST_F(SweeperEndToEnd, EverySweepIsSavedInANewNumberedFolderWhereSavePathSays) {
  vqDAQServer client("127.0.0.1", server_s->port(), VQ_API_VERSION_5);
  const std::uint64_t handle = client.sweep(100);
  client.set(handle, "sweep/device", std::string("dev0"));
  client.set(handle, "sweep/start", 95000.0);
  client.set(handle, "sweep/stop", 105000.0);
  client.set(handle, "sweep/samplecount", std::int64_t(3));
  client.set(handle, "sweep/filename", std::string("resonance"));
  client.subscribe(handle, kSample);
  const fs::path other = home_i.path() / "other";
  for (int sweep = 0; sweep < 3; ++sweep) {
    if (sweep == 2) client.set(handle, "sweep/savepath", other.string());
    client.execute(handle);
    ASSERT_TRUE(waitFor([&] { return writer_i.saves().size() == std::size_t(sweep + 1); }, std::chrono::seconds(60)));
    ASSERT_TRUE(waitFor([&] { return client.finished(handle); }, std::chrono::seconds(10)));
  }
  const auto saves = writer_i.saves();
  ASSERT_EQ(saves.size(), 3u);
  EXPECT_EQ(saves[0].target.counter, 0u);
  EXPECT_EQ(saves[1].target.counter, 1u) << "a second sweep never replaces the first";
  EXPECT_EQ(saves[2].target.counter, 0u);
  EXPECT_EQ(saves[0].target.baseName, "resonance");
  EXPECT_EQ(saves[0].target.folder, home_i.saveFolder());
  EXPECT_EQ(saves[2].target.folder, other) << "a changed savepath counts at once";
  for (const auto& save : saves) {
    EXPECT_EQ(save.paths, (std::vector<std::string>{kSample, "/history"}));
  }
  DAQNodeTree tree;
  client.read(handle, tree);
  EXPECT_EQ(records(tree).size(), 3u) << "one chunk per sweep";
}

}  // namespace
}  // namespace test
}  // namespace norvex

namespace norvex {
namespace test {
namespace {

TEST_F(SweeperEndToEnd, ASilentSignalDoesNotHoldThePointsForEver) {
  // A PID stream that falls silent while the first point settles, though
  // nobody switched it off (its controller slowed to one sample in 100 s):
  // the points wait for it no longer than their bound (5 s here) and the
  // sweep goes on. A controller switched off is waited for instead
  // (AStreamAnotherClientSwitchesOffAndOnLeavesNoPointUnmeasured).
  device_i->setDouble("/dev0/pids/0/stream/rate", 1000);
  device_i->setInt("/dev0/pids/0/enable", 1);
  device_i->sync();
  DAQSweeper& s = makeSweeper();
  s.set("sweep/gridnode", std::string("demods/0/phaseshift"));
  s.set("sweep/start", 0.0);
  s.set("sweep/stop", 10.0);
  s.set("sweep/samplecount", std::int64_t(2));
  s.set("sweep/settling/time", 0.3);
  s.subscribe(kSample);
  s.subscribe("/dev0/pids/0/stream/error");
  const auto began = std::chrono::steady_clock::now();
  s.execute();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  device_i->setDouble("/dev0/pids/0/stream/rate", 0.01);
  device_i->sync();
  ASSERT_TRUE(waitFor([&] { return s.finished(); }, std::chrono::seconds(40)));
  EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::seconds(9));
  device_i->setInt("/dev0/pids/0/enable", 0);
  DAQNodeTree tree;
  s.read(tree, false);
  auto demod = records(tree);
  ASSERT_EQ(demod.size(), 1u);
  EXPECT_EQ(measured(demod[0]["r"]), 2u) << "the live signal is measured";
  EXPECT_EQ(tree.count("/dev0/pids/0/stream/error"), 0u) << "the silent signal completed no point";
}

TEST_F(SweeperEndToEnd, ValuesWithoutTimeStampsCountOnceThePointHasSettled) {
  // At API level 1 a PID stream carries bare doubles; with no demodulator
  // to lend them a time, the steady clock tells when a point has settled.
  device_i->setDouble("/dev0/pids/0/stream/rate", 1000);
  device_i->setInt("/dev0/pids/0/enable", 1);
  device_i->sync();
  sweepers_i.push_back(
      std::make_unique<DAQSweeper>(carrier_i, "127.0.0.1", server_s->port(), VQ_API_VERSION_1, 100, ""));
  DAQSweeper& s = *sweepers_i.back();
  s.set("sweep/device", std::string("dev0"));
  s.set("sweep/gridnode", std::string("demods/0/phaseshift"));
  s.set("sweep/start", 0.0);
  s.set("sweep/stop", 10.0);
  s.set("sweep/samplecount", std::int64_t(2));
  s.set("sweep/settling/time", 0.2);
  s.set("sweep/averaging/sample", std::int64_t(5));
  s.subscribe("/dev0/pids/0/stream/error");
  s.start();
  s.execute();
  ASSERT_TRUE(waitFor([&] { return s.finished(); }, std::chrono::seconds(40)));
  device_i->setInt("/dev0/pids/0/enable", 0);
  DAQNodeTree tree;
  s.read(tree, false);
  auto sweeps = records(tree, "/dev0/pids/0/stream/error");
  ASSERT_EQ(sweeps.size(), 1u);
  EXPECT_EQ(measured(sweeps[0]["value"]), 2u);
  EXPECT_EQ(measured(sweeps[0]["stddev"]), 2u);
}

TEST_F(SweeperEndToEnd, ATimedOutReadGetsItsTreeBackAndTheNextReadIsFresh) {
  // Every poll waits its full 3 s, so reads wait too.
  DAQSweeper& s = makeIdleSweep(3000);
  s.impl().setReadTimeout(1);
  DAQNodeTree mine;
  mine["/mine"] = std::make_shared<vqData<CoreDouble>>(true);
  EXPECT_EQ(messageOf([&] { s.read(mine, false); }), "Timeout during read.");
  EXPECT_EQ(mine.count("/mine"), 1u) << "the reader's tree comes back";
  s.impl().setReadTimeout(8);
  DAQNodeTree next;
  s.read(next, false);
  EXPECT_EQ(next.count("/mine"), 0u) << "no stale tree";
  s.finish();
  EXPECT_TRUE(s.finished());
}

// The web server's poll reads a running sweeper without waiting for its step:
// a step that waits out its poll is asked for its results, which a later
// read takes; the parameters are read meanwhile.
TEST_F(SweeperEndToEnd, AReadThatMustNotWaitAsksAStepAndTakesItsResultsLater) {
  // Every poll waits its full 5 s, so reads wait too.
  DAQSweeper& s = makeIdleSweep(5000);
  DAQNodeTree tree;
  tree["/mine"] = std::make_shared<vqData<CoreDouble>>(true);
  EXPECT_FALSE(s.readWithoutWaiting(tree, true)) << "nothing was asked for before";
  EXPECT_EQ(tree.count("/mine"), 1u) << "the reader's tree stays until the hand-over";
  // Asked again, the hand-over on its way or not: the parameter set
  // meanwhile is read.
  s.set("sweep/settling/inaccuracy", 0.5);
  tree.clear();
  s.readWithoutWaiting(tree, true);
  const auto changed = std::find_if(tree.begin(), tree.end(), [](const auto& entry) {
    return entry.first.find("settling/inaccuracy") != std::string::npos;
  });
  ASSERT_NE(changed, tree.end()) << "the parameter set meanwhile is read";
  EXPECT_EQ(changed->second->toDouble(), 0.5);

  tree["/mine"] = std::make_shared<vqData<CoreDouble>>(true);
  ASSERT_TRUE(waitFor([&] { return s.readWithoutWaiting(tree, true); }, std::chrono::seconds(30)));
  EXPECT_EQ(tree.count("/mine"), 0u) << "the module's results replace the reader's";
  s.finish();
  ASSERT_TRUE(s.finished());
  tree["/mine"] = std::make_shared<vqData<CoreDouble>>(true);
  ASSERT_TRUE(waitFor([&] { return s.readWithoutWaiting(tree, true); }, std::chrono::seconds(30)));
  EXPECT_EQ(tree.count("/mine"), 0u) << "a finished module's results";
}

// The web server reads a running sweep at every poll: each read holds the
// whole history, the sweeps done shared with the module (nothing changes
// them any more) and the current one copied, so that a reader's tree stays
// as it was read while the sweep goes on; the history, whose wave
// properties a reader changes, is a copy of its own.
TEST_F(SweeperEndToEnd, ReadsOfARunningSweepShareTheSweepsDoneAndCopyTheCurrentOne) {
  DAQSweeper& s = makeSweeper();
  fivePoints(s);
  s.set("sweep/endless", std::int64_t(1));
  s.execute();
  const auto readSweeps = [&](DAQNodeTree& tree, std::size_t least) {
    return waitFor(
        [&] {
          tree.clear();
          return s.readWithoutWaiting(tree, true) && records(tree).size() >= least;
        },
        std::chrono::seconds(60));
  };
  DAQNodeTree first;
  ASSERT_TRUE(readSweeps(first, 3));
  const auto chunksOf = [](DAQNodeTree& tree, const std::string& path) {
    const auto node = tree.at(path);
    return node ? node.get() : nullptr;
  };
  auto* firstSweeps = dynamic_cast<vqData<vqAnyCluster>*>(chunksOf(first, kSample));
  auto* firstHistory = dynamic_cast<vqData<vqWaveProperty>*>(chunksOf(first, "/history"));
  ASSERT_TRUE(firstSweeps && firstHistory);
  // The points measured per sweep (NaN marks the ones still to come).
  const auto points = [](DAQNodeTree& tree) {
    std::vector<std::size_t> counts;
    for (auto& sweep : records(tree)) counts.push_back(measured(sweep["r"]));
    return counts;
  };
  const std::vector<std::size_t> asRead = points(first);
  // The reader renames the oldest sweep in its history.
  ASSERT_FALSE(firstHistory->chunks().front()->samples.empty());
  firstHistory->chunks().front()->samples.back().name = "the reader's";

  DAQNodeTree later;
  ASSERT_TRUE(readSweeps(later, asRead.size() + 1)) << "the sweep went on";
  auto* laterSweeps = dynamic_cast<vqData<vqAnyCluster>*>(chunksOf(later, kSample));
  auto* laterHistory = dynamic_cast<vqData<vqWaveProperty>*>(chunksOf(later, "/history"));
  ASSERT_TRUE(laterSweeps && laterHistory);
  EXPECT_EQ(points(first), asRead) << "a read stays as it was read";
  const auto& done = firstSweeps->chunks();
  auto again = laterSweeps->chunks().begin();
  for (auto chunk = done.begin(); std::next(chunk) != done.end(); ++chunk, ++again) {
    EXPECT_EQ(chunk->get(), again->get()) << "a sweep done is shared, not copied";
  }
  EXPECT_NE(done.back().get(), again->get()) << "the sweep current at the first read is a copy";
  ASSERT_FALSE(laterHistory->chunks().front()->samples.empty());
  EXPECT_NE(laterHistory->chunks().front().get(), firstHistory->chunks().front().get());
  EXPECT_NE(laterHistory->chunks().front()->samples.back().name, "the reader's") << "the history is the reader's own";
  s.finish();
}

// A five-point sweep across the resonance of the simulated device, on a data
// server of its own that the tests stop, kill and start again.
class SweeperDataServerReturn : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(startDeviceAndServer(VQ_SIMDEVICE_PATH, VQ_DATASERVER_PATH, device, server, "2000",
                                   {"--resonance", "100000,10,0.5", "--tc-limits", "1e-6,100"}),
              "");
    sweeper = std::make_unique<DAQSweeper>(carrier, "127.0.0.1", server->port(), VQ_API_VERSION_5, 100, "");
    DAQSweeper& s = *sweeper;
    s.set("sweep/device", std::string("dev0"));
    s.set("sweep/averaging/sample", std::int64_t(2));
    s.set("sweep/start", 90000.0);
    s.set("sweep/stop", 110000.0);
    s.set("sweep/samplecount", std::int64_t(5));
    s.start();
    s.subscribe(kSample);
  }

  // One sweep run to its end: the points its newest result measured.
  std::size_t sweepPoints() {
    DAQSweeper& s = *sweeper;
    s.execute();
    if (!waitFor([&] { return s.finished(); }, std::chrono::seconds(60))) return 0;
    DAQNodeTree tree;
    s.read(tree, false);
    const auto sweeps = records(tree);
    return sweeps.empty() ? std::size_t{0} : measured(sweeps.back().at("r"));
  }

  TemporaryHome home;
  RecordingWriter writer;
  std::unique_ptr<SimDeviceProcess> device;
  std::unique_ptr<DataServerProcess> server;
  exception::ExceptionCarrier carrier;
  std::unique_ptr<DAQSweeper> sweeper;
};

// A sweeper set up on a data server that is then restarted where it was:
// the run that meets the lost connection names the missing data server, the
// module connects again by itself and subscribes again what it had, and the
// next run measures as before.
TEST_F(SweeperDataServerReturn, ASweeperMeasuresAgainOnceItsDataServerIsBack) {
  DAQSweeper& s = *sweeper;
  const std::uint16_t port = server->port();
  ASSERT_EQ(sweepPoints(), 5u);

  server.reset();
  server = std::make_unique<DataServerProcess>(VQ_DATASERVER_PATH, std::vector<std::string>{}, std::chrono::seconds(30),
                                               device->address(), port);
  {
    DAQConnection conn("127.0.0.1", port, VQ_API_VERSION_5);
    conn.connect();
    connectListedDevice(conn, "dev0");
  }
  const std::string refused = messageOf([&] { s.execute(); });
  EXPECT_NE(refused.find("the data server at 127.0.0.1:" + std::to_string(port) + " is not reachable"),
            std::string::npos)
      << refused;
  ASSERT_TRUE(waitFor([&] { return !s.impl().dataServerAway(); }, std::chrono::seconds(30)));
  EXPECT_EQ(sweepPoints(), 5u);
  EXPECT_FALSE(s.stopped()) << "the module's thread ended";
  s.stop();
  EXPECT_TRUE(waitFor([&] { return s.stopped(); }, std::chrono::seconds(10)));
}

// A sweeper whose data server stops answering (SIGSTOP) for longer than a
// request waits: the request that times out names the data server that does
// not answer and leaves the module waiting for it, as for one that went
// away, instead of failing with the bare time-out (which ends the owner's
// session when the module's own thread meets it); once the server goes on
// (SIGCONT) the module is back by itself and measures as before.
TEST_F(SweeperDataServerReturn, ASweeperWaitsForADataServerThatStallsAndMeasuresOnceItGoesOn) {
  DAQSweeper& s = *sweeper;
  ASSERT_EQ(sweepPoints(), 5u);

  ASSERT_EQ(::kill(server->pid(), SIGSTOP), 0);
  // The start of a sweep reads the device's settings: nothing answers.
  const std::string refused = messageOf([&] { s.execute(); });
  const bool away = s.impl().dataServerAway();
  ASSERT_EQ(::kill(server->pid(), SIGCONT), 0);
  EXPECT_NE(refused.find("the data server at 127.0.0.1:" + std::to_string(server->port()) + " is not reachable"),
            std::string::npos)
      << refused;
  EXPECT_TRUE(away) << "the module waits for its data server";

  ASSERT_TRUE(waitFor([&] { return !s.impl().dataServerAway(); }, std::chrono::seconds(30)));
  EXPECT_EQ(sweepPoints(), 5u);
  std::exception_ptr failure;
  EXPECT_FALSE(carrier.error(failure)) << exception::describe(failure);
  EXPECT_FALSE(s.stopped()) << "the module's thread ended";
  s.stop();
  EXPECT_TRUE(waitFor([&] { return s.stopped(); }, std::chrono::seconds(10)));
}

// Another client switches the sweep's demodulator off for longer than a
// point waits for a silent signal (5 s here), or changes its rate and sets
// it back, or switches off and on a controller whose error stream the sweep
// measures beside: the point waits for the stream to begin again and every
// point is measured, none left without its grid value and NaN as a signal
// never came. (The device leaves a switched-off demodulator out of its
// records, and a switched-off controller sends nothing.)
TEST_F(SweeperEndToEnd, AStreamAnotherClientSwitchesOffAndOnLeavesNoPointUnmeasured) {
  struct Case {
    const char* what;
    const char* path;
    double off;
    double on;
    std::chrono::milliseconds pause;
    const char* beside = nullptr;  // a controller's stream also measured
  } const cases[] = {
      {"switched off and on", "/dev0/demods/0/enable", 0, 1, std::chrono::milliseconds(5500)},
      {"its rate changed and set back", "/dev0/demods/0/rate", 200, 2000, std::chrono::milliseconds(500)},
      {"a controller switched off and on", "/dev0/pids/0/enable", 0, 1, std::chrono::milliseconds(5500),
       "/dev0/pids/0/stream/error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DAQSweeper& s = makeSweeper();
    fivePoints(s);
    s.set("sweep/settling/time", 0.1);
    if (c.beside != nullptr) {
      device_i->setDouble("/dev0/pids/0/stream/rate", 1000);
      device_i->setInt("/dev0/pids/0/enable", 1);
      device_i->sync();
      s.subscribe(c.beside);
    }
    s.execute();
    ASSERT_TRUE(waitFor([&] { return s.progress() > 0; }, std::chrono::seconds(30)));
    device_i->setDouble(c.path, c.off);
    device_i->sync();
    std::this_thread::sleep_for(c.pause);
    device_i->setDouble(c.path, c.on);
    device_i->sync();
    ASSERT_TRUE(waitFor([&] { return s.finished(); }, std::chrono::seconds(60))) << s.progress();
    EXPECT_EQ(messageOf([&] { s.reportError(); }), "(no exception)");
    DAQNodeTree tree;
    s.read(tree, false);
    auto sweeps = records(tree);
    ASSERT_EQ(sweeps.size(), 1u);
    Record& r = sweeps[0];
    ASSERT_EQ(measured(r["grid"]), 5u);
    ASSERT_EQ(measured(r["r"]), 5u);
    for (std::size_t i = 0; i < 5; ++i) EXPECT_NEAR(r["r"][i], std::abs(resonance(r["grid"][i])), 0.01 * kA) << i;
    if (c.beside == nullptr) continue;
    device_i->setInt("/dev0/pids/0/enable", 0);
    auto beside = records(tree, c.beside);
    ASSERT_EQ(beside.size(), 1u);
    EXPECT_EQ(measured(beside[0]["value"]), 5u);
  }
}

}  // namespace
}  // namespace test
}  // namespace norvex
