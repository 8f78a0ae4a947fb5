// The zoom FFT module end to end: the real data server with the simulated
// device, whose demodulator 0 sees a steady 0.5 (the resonance, driven at its
// centre) and a tone of 0.1 at 20 bins (39.0625 Hz at 2000 samples/s over
// 1024 points) above the reference.
#include "ConnectionDevice.hpp"
#include "DAQServer.hpp"
#include "ModuleFixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <thread>

namespace norvex {
namespace test {
namespace {

constexpr const char* kSamplePath = "/dev0/demods/0/sample";
constexpr double kToneOffset = 39.0625;
constexpr double kToneAmplitude = 0.1;
constexpr double kSteady = 0.5;
constexpr std::uint64_t kTicksPerSample = 900000;

using Clusters = std::vector<vqAnyCluster>;

// Every cluster of the module's result node in a read, oldest first.
Clusters clustersOf(DAQNodeTree& tree) {
  Clusters out;
  auto node = std::dynamic_pointer_cast<vqData<vqAnyCluster>>(tree[kSamplePath]);
  if (!node) return out;
  for (const auto& chunk : node->chunks()) out.insert(out.end(), chunk->samples.begin(), chunk->samples.end());
  return out;
}

template <typename Condition>
bool waitFor(Condition condition, std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  return true;
}

// A full Hann spectrum of 1024 points of the device's demodulator 0 at 2000
// samples/s: the tone at its bin with its amplitude, the steady value at 0.
void expectToneAndSteadyValue(const vqAnyCluster& spectrum) {
  const auto& e = spectrum.elements;
  const auto& grid = e.at("grid");
  const auto& r = e.at("r");
  ASSERT_EQ(grid.size(), 1023u);
  EXPECT_DOUBLE_EQ(e.at("rate")[0], 2000.0);
  EXPECT_DOUBLE_EQ(e.at("resolution")[0], 2000.0 / 1024);
  // The largest line away from the steady value at 0.
  std::size_t peak = 0;
  for (std::size_t i = 0; i < r.size(); ++i) {
    if (std::fabs(grid[i]) > 3 * 2000.0 / 1024 && r[i] > r[peak]) peak = i;
  }
  EXPECT_DOUBLE_EQ(grid[peak], kToneOffset);
  EXPECT_NEAR(r[peak] / e.at("filter")[peak], kToneAmplitude, 0.01 * kToneAmplitude);
  const std::size_t zero = std::size_t(std::find(grid.begin(), grid.end(), 0.0) - grid.begin());
  ASSERT_LT(zero, grid.size());
  EXPECT_NEAR(e.at("x")[zero], kSteady, 0.01 * kSteady);
  EXPECT_NEAR(e.at("y")[zero], 0.0, 0.01 * kSteady);
  EXPECT_NEAR(e.at("center")[0], 1000.0, 1e-3);
}

class ZoomFFTEndToEnd : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    setUpFailure_s = startDeviceAndServer(
        VQ_SIMDEVICE_PATH, VQ_DATASERVER_PATH, device_s, server_s, "2000",
        {"--tone", "39.0625,0.1", "--resonance", "1000,10,0.5", "--enable", "1", "--gate-demods", "1"});
    if (!setUpFailure_s.empty()) return;
    try {
      DAQConnection conn("127.0.0.1", server_s->port(), VQ_API_VERSION_5);
      conn.connect();
      // Driven at the resonance: the steady response is its amplitude, real.
      conn.setDouble("/dev0/oscs/0/freq", 1000.0);
      conn.sync();
    } catch (const std::exception& e) {
      setUpFailure_s = e.what();
    }
  }
  static void TearDownTestSuite() {
    server_s.reset();
    device_s.reset();
  }
  void SetUp() override {
    ASSERT_EQ(setUpFailure_s, "");
    client_i = std::make_unique<vqDAQServer>("127.0.0.1", server_s->port(), VQ_API_VERSION_5);
  }

  std::uint64_t module(std::int64_t bit, std::int64_t mode) {
    const std::uint64_t handle = client_i->zoomFFT(100);
    client_i->set(handle, "zoomFFT/device", std::string("dev0"));
    client_i->set(handle, "zoomFFT/bit", bit);
    client_i->set(handle, "zoomFFT/mode", mode);
    client_i->subscribe(handle, kSamplePath);
    return handle;
  }

  static std::unique_ptr<SimDeviceProcess> device_s;
  static std::unique_ptr<DataServerProcess> server_s;
  static std::string setUpFailure_s;
  TemporaryHome home_i;
  std::unique_ptr<vqDAQServer> client_i;
};

std::unique_ptr<SimDeviceProcess> ZoomFFTEndToEnd::device_s;
std::unique_ptr<DataServerProcess> ZoomFFTEndToEnd::server_s;
std::string ZoomFFTEndToEnd::setUpFailure_s;

TEST_F(ZoomFFTEndToEnd, HannSpectrumOfAToneFindsItsBinAndAmplitudeAndTheSteadyValue) {
  const std::uint64_t handle = module(10, 0);
  client_i->execute(handle);
  ASSERT_TRUE(waitFor([&] { return client_i->finished(handle); }, std::chrono::seconds(20)));
  EXPECT_EQ(client_i->progress(handle), 1.0);
  DAQNodeTree tree;
  client_i->read(handle, tree);
  const Clusters clusters = clustersOf(tree);
  ASSERT_EQ(clusters.size(), 1u) << "loopcount 1: one full spectrum";
  expectToneAndSteadyValue(clusters.back());
  EXPECT_EQ(tree.count("/bit"), 1u) << "the parameters come with the first read";
}

TEST_F(ZoomFFTEndToEnd, OverlapHalvesTheSpacingOfFullSpectraUntilFinish) {
  const std::uint64_t handle = module(10, 1);
  client_i->set(handle, "zoomFFT/overlap", 0.5);
  client_i->set(handle, "zoomFFT/endless", std::int64_t(1));
  client_i->execute(handle);
  std::map<std::uint64_t, vqAnyCluster> full;
  auto collect = [&] {
    DAQNodeTree tree;
    client_i->read(handle, tree);
    for (const vqAnyCluster& c : clustersOf(tree)) {
      if (c.elements.at("grid").size() == 513) full[c.timeStamp] = c;
    }
  };
  ASSERT_TRUE(waitFor([&] { return client_i->progress(handle) == 1.0; }, std::chrono::seconds(20)));
  // Reads every 50 ms until five full spectra came (at most 30 s).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (full.size() < 5 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    collect();
  }
  ASSERT_GE(full.size(), 5u);
  for (auto it = std::next(full.begin()); it != full.end(); ++it) {
    const std::uint64_t samples = (it->first - std::prev(it)->first) / kTicksPerSample;
    EXPECT_GE(samples, 512u);
    EXPECT_LT(samples, 1024u) << "a spectrum per 512 new samples, at most one per event";
  }

  client_i->finish(handle);
  EXPECT_TRUE(client_i->finished(handle));
}

TEST_F(ZoomFFTEndToEnd, LoopCountEndsTheMeasurementAndABadBitIsRefusedAtExecute) {
  const std::uint64_t handle = module(8, 3);
  client_i->set(handle, "zoomFFT/window", std::int64_t(0));
  client_i->set(handle, "zoomFFT/loopcount", std::int64_t(3));
  client_i->execute(handle);
  ASSERT_TRUE(waitFor([&] { return client_i->finished(handle); }, std::chrono::seconds(20)));
  DAQNodeTree tree;
  client_i->read(handle, tree);
  const Clusters clusters = clustersOf(tree);
  ASSERT_EQ(clusters.size(), 3u) << "one chunk per full spectrum";
  for (std::size_t i = 1; i < clusters.size(); ++i) {
    EXPECT_EQ(clusters[i].timeStamp - clusters[i - 1].timeStamp >= 256 * kTicksPerSample, true);
  }
  // Mode 3: the frequency stands still at the reference.
  EXPECT_NEAR(clusters.back().elements.at("x")[0], 1000.0, 1e-3);

  for (std::int64_t bit : {3, 31}) {
    client_i->set(handle, "zoomFFT/bit", bit);
    EXPECT_EQ(messageOf([&] { client_i->execute(handle); }),
              "The parameter 'zoomFFT/bit' is " + std::to_string(bit) + "; it must lie between 4 and 30.");
    EXPECT_TRUE(client_i->finished(handle));
  }
  client_i->set(handle, "zoomFFT/device", std::string(""));
  EXPECT_EQ(messageOf([&] { client_i->execute(handle); }),
            "Device has not been set. The parameter 'zoomFFT/device' must be set to a device ID in order for the "
            "zoom FFT module to work.");
}

// Another client switches the demodulator off and on, or changes its rate
// and sets it back, while a block fills: a spectrum cannot span the pause
// or mix two rates, so the block starts over where the stream began again,
// and the spectrum that ends the measurement is whole: the tone at its bin
// with its amplitude, the steady value, the rate it ran at. (The device
// leaves a switched-off demodulator out of its records.)
TEST_F(ZoomFFTEndToEnd, AStreamAnotherClientSwitchesOffAndOnStartsTheBlockOverAndItsSpectrumIsWhole) {
  DAQConnection other("127.0.0.1", server_s->port(), VQ_API_VERSION_5);
  other.connect();
  struct Case {
    const char* what;
    const char* path;
    double off;
    double on;
  } const cases[] = {
      {"switched off and on", "/dev0/demods/0/enable", 0, 1},
      {"its rate changed and set back", "/dev0/demods/0/rate", 1000, 2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::uint64_t handle = module(10, 0);
    client_i->execute(handle);
    // Within the block: past its first previews, before its end.
    ASSERT_TRUE(waitFor([&] { return client_i->progress(handle) >= 0.1; }, std::chrono::seconds(20)));
    ASSERT_FALSE(client_i->finished(handle));
    other.setDouble(c.path, c.off);
    other.sync();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    other.setDouble(c.path, c.on);
    other.sync();
    ASSERT_TRUE(waitFor([&] { return client_i->finished(handle); }, std::chrono::seconds(20)));
    DAQNodeTree tree;
    client_i->read(handle, tree);
    const Clusters clusters = clustersOf(tree);
    ASSERT_EQ(clusters.size(), 1u);
    expectToneAndSteadyValue(clusters.back());
  }
}

}  // namespace
}  // namespace test
}  // namespace norvex
