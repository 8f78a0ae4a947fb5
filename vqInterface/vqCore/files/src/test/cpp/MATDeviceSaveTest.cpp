// End to end: demodulator samples of the simulated device, streamed through
// the real data server and the C API into a node, saved by the MAT front and
// loaded by Octave: every sample is in the file, timestamps rising.

#include "ApiTestConnection.hpp"
#include "DAQNode.hpp"
#include "DataServerProcess.hpp"
#include "ExternalReaders.hpp"
#include "MATInterfaceWrapper.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <string>

using namespace norvex;
using namespace norvex::test;

namespace {

constexpr const char* kSamplePath = "/dev0/demods/0/sample";

}  // namespace

TEST(MATDeviceSave, PolledDemodulatorSamplesLoadInOctave) {
  ASSERT_TRUE(have("octave-cli"));
  SimDeviceProcess device(VQ_SIMDEVICE_PATH, {"--demod-rate", "2000"});
  DataServerProcess server(VQ_DATASERVER_PATH, {}, std::chrono::seconds(30), device.address());
  ApiConnection conn;
  ASSERT_EQ(VQ_RESULT_SUCCESS, conn.connect(server.port()));
  // The server takes the device's data on a fixed UDP port, which a test run
  // of another checkout on this machine may hold for a while.
  ::testing::AssertionResult connected = ::testing::AssertionFailure();
  for (int attempt = 0; attempt < 6 && !connected; ++attempt) connected = connectVisibleDevice(conn, "dev0");
  ASSERT_TRUE(connected) << server.output();

  auto node = std::make_shared<vqData<vqDemodSample>>(true);
  node->resize(1);
  ApiEvent event = allocateEvent();
  ASSERT_EQ(VQ_RESULT_SUCCESS, vqAPISubscribe(conn, kSamplePath));
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
  while (std::chrono::steady_clock::now() < until) {
    ASSERT_EQ(VQ_RESULT_SUCCESS, vqAPIPollDataEx(conn, event.get(), 100));
    if (event->valueType == VQ_VALUE_TYPE_NONE || event->count == 0) continue;
    std::string path = event->path;
    std::transform(path.begin(), path.end(), path.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (path == kSamplePath) node->appendData(*event);
  }
  EXPECT_EQ(VQ_RESULT_SUCCESS, vqAPIUnSubscribe(conn, kSamplePath));
  const auto& samples = node->chunks().back()->samples;
  ASSERT_GT(samples.size(), 200u);

  TempDir dir;
  DAQNodeTree tree;
  tree[kSamplePath] = node;
  MATInterfaceWrapper front(dir.path(), "demod", 0);
  front.save(tree);
  const std::string file = dir.file("demod_000/demod_00000.mat");

  // Octave checks the timestamps against the node's first and last, split in
  // 32-bit halves so no digit is lost on the way.
  const auto halves = [](tickType t) {
    return "uint64(" + std::to_string(t >> 32) + ") * 4294967296 + uint64(" + std::to_string(t & 0xFFFFFFFFu) + ")";
  };
  char lastX[32];
  std::snprintf(lastX, sizeof lastX, "%.17g", samples.back().x);
  const std::string script = "m = load('" + file +
                             "'); s = m.dev0.demods(1).sample; t = s.timestamp; "
                             "ok = isa(t, 'uint64') && numel(t) == " +
                             std::to_string(samples.size()) +
                             " && all(t(2:end) > t(1:end-1)) && t(1) == " + halves(samples.front().timestamp) +
                             " && t(end) == " + halves(samples.back().timestamp) +
                             " && numel(s.x) == numel(t) && s.x(end) == " + lastX + "; printf('%d\\n', ok);";
  std::string output;
  ASSERT_EQ(run("octave-cli --no-gui --quiet --eval \"" + script + "\"", output), 0) << output;
  EXPECT_EQ(output.rfind("1\n", 0), 0u) << output;
}
