// End to end: demodulator samples of the simulated device, polled through the
// real data server and the C API into a node, saved as CSV; Python reads
// every sample back in order, with chunk fields and counts as structure.xml
// describes them.

#include "ApiTestConnection.hpp"
#include "CSVInterface.hpp"
#include "DAQNode.hpp"
#include "DataServerProcess.hpp"
#include "FileTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace norvex {
namespace {

using namespace norvex::test;

constexpr const char* kSamplePath = "/dev0/demods/0/sample";

// Takes events until the time is up and keeps those of kSamplePath. The ASSERT inside ends only
// this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test too.
void pollInto(VQConnectionProxy* conn, VQEvent* event, vqNode& node, std::chrono::milliseconds duration) {
  const auto until = std::chrono::steady_clock::now() + duration;
  while (std::chrono::steady_clock::now() < until) {
    // Each poll may wait 100 ms, so the loop can run about that much past the duration.
    ASSERT_EQ(VQ_RESULT_SUCCESS, vqAPIPollDataEx(conn, event, 100));
    if (event->valueType == VQ_VALUE_TYPE_NONE || event->count == 0) continue;
    std::string path = event->path;
    // The path is lowered before comparing because kSamplePath is all lower case.
    std::transform(path.begin(), path.end(), path.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (path == kSamplePath) node.appendData(*event);
  }
}

TEST(CSVDeviceSave, PolledDemodulatorSamplesReadBackInOrderByPython) {
  SimDeviceProcess device(VQ_SIMDEVICE_PATH, {"--demod-rate", "2000"});
  // Started after the device, whose address it takes.
  DataServerProcess server(VQ_DATASERVER_PATH, {}, std::chrono::seconds(30), device.address());
  ApiConnection conn;
  ASSERT_EQ(VQ_RESULT_SUCCESS, conn.connect(server.port()));
  // Another build tree's test may hold the device stream port for a while.
  ::testing::AssertionResult connected = ::testing::AssertionFailure() << "the stream port stayed held";
  // Tells a port held by someone else, which skips the test, from a device that would not connect,
  // which fails it.
  bool portWasFree = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (!connected && std::chrono::steady_clock::now() < deadline) {
    if (!udpPortFree(kDeviceStreamUdpPort)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      continue;
    }
    portWasFree = true;
    connected = connectVisibleDevice(conn, "dev0");
  }
  if (!portWasFree) GTEST_SKIP() << "UDP port " << kDeviceStreamUdpPort << " stayed held by another process";
  ASSERT_TRUE(connected) << server.output();

  auto node = std::make_shared<vqData<vqDemodSample>>(true);
  node->resize(1);
  ApiEvent event = allocateEvent();
  ASSERT_EQ(VQ_RESULT_SUCCESS, vqAPISubscribe(conn, kSamplePath));
  ASSERT_NO_FATAL_FAILURE(pollInto(conn, event.get(), *node, std::chrono::milliseconds(400)));
  // Opens a second chunk, so the file has to carry two chunk numbers.
  node->grow(1);
  ASSERT_NO_FATAL_FAILURE(pollInto(conn, event.get(), *node, std::chrono::milliseconds(400)));
  EXPECT_EQ(VQ_RESULT_SUCCESS, vqAPIUnSubscribe(conn, kSamplePath));
  ASSERT_EQ(2u, node->chunks().size());
  // At the requested 2000 records per second, 400 ms bring about 800, so 100 leaves room for a
  // slow start.
  ASSERT_GT(node->chunks().front()->samples.size(), 100u);
  ASSERT_GT(node->chunks().back()->samples.size(), 100u);

  DAQNodeTree tree;
  tree[kSamplePath] = node;
  TempDir dir;
  // What the module save writes, and the described form of the same tree.
  CSVInterface moduleSave("Tarnwick AG", "Corvix Data Structure", 0, "demod", ";");
  EXPECT_EQ(0u, moduleSave.save(dir.file("module"), tree));
  CSVInterface described("Tarnwick AG", "Corvix Data Structure", 0, "demod", ";");
  // The flag moves on to the next directory after saving, hence 1 here and 0 above; both files
  // still lie in demod_000.
  EXPECT_EQ(1u, described.save(dir.file("described"), std::make_pair(tree, true)));
  const std::string csvName = "demod_000/dev0_demods_0_sample_00000.csv";
  EXPECT_EQ(readFile(dir.file("described/" + csvName)), readFile(dir.file("module/" + csvName)));

  std::string expected;
  std::size_t chunk = 0;
  for (const auto& c : node->chunks()) {
    for (const vqDemodSample& s : c->samples) {
      // Seventeen significant digits let a double be read back exactly, so the expected text loses
      // nothing.
      char line[512];
      std::snprintf(line, sizeof line, "%zu %llu %u %u %.17g %.17g %.17g %.17g %.17g %.17g\n", chunk,
                    static_cast<unsigned long long>(s.timestamp), s.bits, s.trigger, s.x, s.y, s.frequency, s.phase,
                    s.auxin0, s.auxin1);
      expected += line;
    }
    ++chunk;
  }
  writeFile(dir.file("expected.txt"), expected);
  std::string output;
  // The semicolon is quoted because run() hands the line to a shell, which would end the command
  // there.
  EXPECT_EQ(0, run(std::string(kPython) + " " VQ_TEST_SCRIPTS "/check_csv.py save " + dir.file("described") + " ';' " +
                       kSamplePath + " " + dir.file("expected.txt"),
                   output))
      << output;
}

}  // namespace
}  // namespace norvex
