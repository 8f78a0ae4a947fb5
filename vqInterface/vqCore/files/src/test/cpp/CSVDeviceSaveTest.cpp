// End to end: demodulator samples of the simulated device, polled by the
// client's connection through the real data server, saved as CSV; Python reads
// every sample back in order, with chunk fields and counts as structure.xml
// describes them.

#include "CSVInterface.hpp"
#include "ConnectionDevice.hpp"
#include "DAQConnection.hpp"
#include "DataServerProcess.hpp"
#include "ExternalReaders.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace norvex {
namespace {

using namespace norvex::test;

constexpr const char* kSamplePath = "/dev0/demods/0/sample";

TEST(CSVDeviceSave, PolledDemodulatorSamplesReadBackInOrderByPython) {
  SimDeviceProcess device(VQ_SIMDEVICE_PATH, {"--demod-rate", "2000"});
  DataServerProcess server(VQ_DATASERVER_PATH, {}, std::chrono::seconds(30), device.address());
  DAQConnection conn("127.0.0.1", server.port(), VQ_API_VERSION_5);
  conn.connect();
  connectListedDevice(conn, "dev0");

  // Two chunks of the stream, as a module keeps them.
  conn.subscribe(kSamplePath);
  DAQNodeTree tree;
  conn.poll(0.4, 100, tree, 0, 1);
  ASSERT_EQ(1u, tree.count(kSamplePath));
  tree[kSamplePath]->grow(1);
  conn.poll(0.4, 100, tree, 0, 1);
  conn.unsubscribe(kSamplePath);
  const auto node = std::dynamic_pointer_cast<vqData<vqDemodSample>>(tree[kSamplePath]);
  ASSERT_TRUE(node);
  ASSERT_EQ(2u, node->chunks().size());
  ASSERT_GT(node->chunks().front()->samples.size(), 100u);
  ASSERT_GT(node->chunks().back()->samples.size(), 100u);

  TempDir dir;
  // What the module save writes, and the described form of the same tree.
  CSVInterface moduleSave("Tarnwick AG", "Corvix Data Structure", 0, "demod", ";");
  EXPECT_EQ(0u, moduleSave.save(dir.file("module"), tree));
  CSVInterface described("Tarnwick AG", "Corvix Data Structure", 0, "demod", ";");
  EXPECT_EQ(1u, described.save(dir.file("described"), std::make_pair(tree, true)));
  const std::string csvName = "demod_000/dev0_demods_0_sample_00000.csv";
  EXPECT_EQ(readFile(dir.file("described/" + csvName)), readFile(dir.file("module/" + csvName)));

  std::string expected;
  std::size_t chunk = 0;
  for (const auto& c : node->chunks()) {
    for (const vqDemodSample& s : c->samples) {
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
  EXPECT_EQ(0, run(std::string(kPython) + " " VQ_TEST_SCRIPTS "/check_csv.py save " + dir.file("described") + " ';' " +
                       kSamplePath + " " + dir.file("expected.txt"),
                   output))
      << output;
}

}  // namespace
}  // namespace norvex
