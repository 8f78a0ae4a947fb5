// The zoom FFT module on a scripted server that streams what the test
// writes: previews then full spectra, one chunk per full spectrum, and the
// device's reports of time constant, order and rate restarting a block. The
// device is named in capitals and the server writes its paths in capitals.
#include "DAQZoomFFT.hpp"
#include "DemodulatorFilter.hpp"
#include "ModuleFixture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace norvex {
namespace test {
namespace {

constexpr std::uint64_t kStep = 900000;

bool waitFor(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

std::vector<std::uint8_t> timed(std::uint64_t stamp, double value, bool integer) {
  std::vector<std::uint8_t> bytes;
  le::putU64(bytes, stamp);
  if (integer) {
    le::putI64(bytes, std::int64_t(value));
  } else {
    le::putF64(bytes, value);
  }
  return bytes;
}

struct ZoomFFTOnFakeServer : ::testing::Test {
  void SetUp() override {
    server.setValue("/dev8/clockbase", doubleValue(1.8e9));
    server.setValue("/dev8/demods/0/timeconstant", doubleValue(1e-3));
    server.setValue("/dev8/demods/0/order", integerValue(1));
    module = std::make_unique<DAQZoomFFT>(carrier, "127.0.0.1", server.port(), VQ_API_VERSION_5, 10, "");
    module->set("zoomFFT/device", std::string("DEV8"));
    module->set("zoomFFT/bit", std::int64_t(6));
    module->set("zoomFFT/mode", std::int64_t(1));
    module->set("zoomFFT/endless", std::int64_t(1));
    module->subscribe("/dev8/demods/0/sample");
    module->start();
    module->execute();
  }
  void TearDown() override { end(); }

  // The thread must be gone before the server and the carrier it reports to.
  void end() {
    module->stop();
    EXPECT_TRUE(waitFor([&] { return module->stopped(); }));
    module.reset();
  }

  // `count` samples continuing the stream, then the progress they lead to.
  double samples(int count) {
    const double before = module->progress();
    const std::uint64_t seen = module->implementation().transformCount();
    server.stream("/DEV8/DEMODS/0/SAMPLE", VQ_VALUE_TYPE_DEMOD_SAMPLE, std::uint32_t(count),
                  demodRecords(stamp, kStep, count));
    stamp += std::uint64_t(count) * kStep;
    // Every event of this test makes a transform.
    EXPECT_TRUE(waitFor([&] { return module->implementation().transformCount() > seen; })) << before;
    return module->progress();
  }
  void report(const char* leaf, double value, bool integer) {
    const std::uint64_t seen = module->implementation().deviceReportCount();
    server.stream(std::string("/DEV8/DEMODS/0/") + leaf,
                  integer ? VQ_VALUE_TYPE_INTEGER_DATA_TS : VQ_VALUE_TYPE_DOUBLE_DATA_TS, 1,
                  timed(stamp, value, integer));
    EXPECT_TRUE(waitFor([&] { return module->implementation().deviceReportCount() > seen; }));
  }
  std::vector<vqAnyCluster> read() {
    DAQNodeTree tree;
    module->read(tree, false);
    std::vector<vqAnyCluster> out;
    auto node = std::dynamic_pointer_cast<vqData<vqAnyCluster>>(tree["/dev8/demods/0/sample"]);
    if (!node) return out;
    for (const auto& chunk : node->chunks()) out.insert(out.end(), chunk->samples.begin(), chunk->samples.end());
    return out;
  }

  TemporaryHome home;
  ConnectionFakeServer server;
  exception::ExceptionCarrier carrier;
  std::unique_ptr<DAQZoomFFT> module;
  std::uint64_t stamp = 1000;
};

TEST_F(ZoomFFTOnFakeServer, PreviewsFullSpectraInChunksAndRestartsOnDeviceReports) {
  EXPECT_EQ(server.requests(ConnectionFakeServer::SUBSCRIBE, "/dev8/demods/0/timeconstant").size(), 1u);
  EXPECT_EQ(samples(64), 0.25) << "one transform per event: the 16-point preview";
  EXPECT_EQ(samples(8), 0.5);
  EXPECT_EQ(samples(8), 1.0) << "the ring is full and the spacing known";
  EXPECT_EQ(read().size(), 1u);
  for (int i = 0; i < 3; ++i) samples(64);
  std::vector<vqAnyCluster> full = read();
  ASSERT_EQ(full.size(), 3u) << "each full spectrum since the last read in a chunk of its own";
  EXPECT_EQ(full[2].timeStamp - full[1].timeStamp, 64 * kStep);
  EXPECT_EQ(full[2].elements.at("grid").size(), 33u);

  struct Case {
    const char* leaf;
    double value;
    bool integer;
    double timeConstant;
    std::uint64_t order;
  };
  const Case cases[] = {
      {"TIMECONSTANT", 2e-3, false, 2e-3, 1}, {"ORDER", 3, true, 2e-3, 3}, {"RATE", 4000, false, 2e-3, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.leaf);
    report(c.leaf, c.value, c.integer);
    EXPECT_EQ(samples(64), 0.25) << "the block starts over at the 16-point preview";
    samples(8);
    EXPECT_EQ(samples(8), 1.0);
    full = read();
    ASSERT_FALSE(full.empty());
    const double bandwidth = DemodulatorFilter(c.order).tc2nebw(c.timeConstant);
    EXPECT_NEAR(full.back().elements.at("bandwidth")[0], bandwidth, 1e-12 * bandwidth);
  }
  module->finish();
  EXPECT_TRUE(module->finished());
}

// The owner hears it at its next call; the module's thread, and whoever
// holds the carrier, go on.
TEST_F(ZoomFFTOnFakeServer, ABitOutOfRangeEndsARunningMeasurementWithAClearError) {
  EXPECT_EQ(samples(64), 0.25);
  module->set("zoomFFT/bit", std::int64_t(40));
  std::string heard = "(no exception)";
  ASSERT_TRUE(waitFor([&] {
    heard = messageOf([&] { module->reportError(); });
    return heard != "(no exception)" || carrier.holdsException();
  }));
  EXPECT_EQ(heard, "The parameter 'zoomFFT/bit' is 40; it must lie between 4 and 30.");
  EXPECT_FALSE(carrier.holdsException());
  EXPECT_TRUE(waitFor([&] { return module->finished(); }));
  EXPECT_FALSE(module->stopped());
}

TEST_F(ZoomFFTOnFakeServer, ATimedOutReadIsWithdrawnAndTheResultsStayInTheModule) {
  // A module whose thread waits long for each event.
  end();
  module = std::make_unique<DAQZoomFFT>(carrier, "127.0.0.1", server.port(), VQ_API_VERSION_5, 3000, "");
  module->set("zoomFFT/device", std::string("dev8"));
  module->set("zoomFFT/bit", std::int64_t(6));
  module->set("zoomFFT/endless", std::int64_t(1));
  module->subscribe("/dev8/demods/0/sample");
  module->start();
  module->execute();
  RecordingWriter writer;
  EXPECT_EQ(samples(64), 0.25);
  samples(8);
  EXPECT_EQ(samples(8), 1.0);
  module->implementation().setReadTimeout(1);
  DAQNodeTree tree;
  EXPECT_EQ(messageOf([&] { module->read(tree, false); }), "Timeout during read.");
  module->implementation().setReadTimeout(8);
  // The thread's next step finds no reader waiting: the full spectrum stays
  // for the save instead of going to a transfer nobody takes.
  module->save("z", FileFormatProperties{});
  ASSERT_EQ(writer.saves().size(), 1u);
  EXPECT_EQ(writer.saves()[0].paths, std::vector<std::string>{"/dev8/demods/0/sample"});
}

}  // namespace
}  // namespace test
}  // namespace norvex
