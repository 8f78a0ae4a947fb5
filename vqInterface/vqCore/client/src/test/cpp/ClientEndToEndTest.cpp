// The client object end to end: the real data server with the simulated
// device on loopback; the test module stands for the sweeper and is driven by
// handle.
#include "ConnectionDevice.hpp"
#include "DAQServer.hpp"
#include "ModuleFixture.hpp"
#include "VQAPIException.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace norvex {
namespace test {
namespace {

namespace fs = boost::filesystem;
constexpr const char* kSamplePath = "/dev0/demods/0/sample";

// Sums over all chunks of the node. A null node or one of another type gives 0, so the callers'
// lower bounds fail instead of the cast crashing.
std::size_t demodSamples(const vqNodePtr& node) {
  auto demod = std::dynamic_pointer_cast<vqData<vqDemodSample>>(node);
  if (!demod) return 0;
  std::size_t count = 0;
  for (const auto& chunk : demod->chunks()) count += chunk->samples.size();
  return count;
}

class ClientEndToEnd : public ::testing::Test {
protected:
  // One device and one server serve the whole suite. A failure is kept as text, since each test's
  // SetUp can then assert on it and show the server's output.
  static void SetUpTestSuite() {
    setUpFailure_s = startDeviceAndServer(VQ_SIMDEVICE_PATH, VQ_DATASERVER_PATH, device_s, server_s);
  }
  static void TearDownTestSuite() {
    server_s.reset();
    device_s.reset();
  }
  void SetUp() override {
    // A failed assertion returns from SetUp here, so client_i stays null; resetting it in TearDown
    // is still fine.
    ASSERT_EQ(setUpFailure_s, "") << server_s->output();
    // Has to be in place before a test calls sweep(), which is how the tests obtain a TestModule
    // behind an ordinary handle.
    registerModuleMaker("sweep", [](const ModuleArgs& args) -> std::shared_ptr<DAQBase> {
      return std::make_shared<TestModule>(*args.carrier, args.host, args.port, args.level, args.sessionName);
    });
    client_i = std::make_unique<vqDAQServer>("127.0.0.1", server_s->port(), VQ_API_VERSION_5);
  }
  void TearDown() override {
    // The client goes first, while the maker is still registered and home_i and writer_i,
    // destroyed only with the fixture, still exist.
    client_i.reset();
    registerModuleMaker("sweep", nullptr);
  }

  static std::unique_ptr<SimDeviceProcess> device_s;
  static std::unique_ptr<DataServerProcess> server_s;
  static std::string setUpFailure_s;
  // The members from here on are made anew for each test, unlike the static processes above.
  TemporaryHome home_i;
  RecordingWriter writer_i;
  std::unique_ptr<vqDAQServer> client_i;
};

std::unique_ptr<SimDeviceProcess> ClientEndToEnd::device_s;
std::unique_ptr<DataServerProcess> ClientEndToEnd::server_s;
std::string ClientEndToEnd::setUpFailure_s;

TEST_F(ClientEndToEnd, PollsAndDrivesAModuleByHandleThroughSavesToClear) {
  vqDAQServer& client = *client_i;
  EXPECT_EQ(client.getConnectionAPILevel(), VQ_API_VERSION_5);
  client.subscribe(kSamplePath);
  DAQNodeTree polled;
  client.poll(0.3, 50, polled, 1, 1);
  client.unsubscribe(kSamplePath);
  ASSERT_EQ(polled.count(kSamplePath), 1u);
  // More than 100 samples in a 0.3 s poll needs a stream of roughly 340 samples per second or
  // faster.
  EXPECT_GT(demodSamples(polled[kSamplePath]), 100u);
  EXPECT_DOUBLE_EQ(polled[kSamplePath]->getTimeBase(), 1 / 1.8e9);

  const std::uint64_t handle = client.sweep(100);
  // Each test has its own client, so its first module gets handle 1 whatever ran before.
  EXPECT_EQ(handle, 1u);
  client.subscribe(handle, kSamplePath);
  client.set(handle, "sweep/rate", 5.0);
  client.execute(handle);
  // Gives the module's thread time to collect samples, as the read below does not wait for them.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  DAQNodeTree results;
  client.read(handle, results);
  ASSERT_EQ(results.count(kSamplePath), 1u);
  EXPECT_GT(demodSamples(results[kSamplePath]), 100u);
  EXPECT_EQ(results.count("/rate"), 1u) << "the first read reports every parameter";
  // Emptied so that the missing "/rate" below speaks for the second read alone and is not hidden
  // by the first one's entry.
  results.clear();
  // The cast is needed: a plain int converts equally well to double and to std::int64_t, which
  // makes the overloaded set() ambiguous.
  client.set(handle, "sweep/count", std::int64_t(7));
  client.read(handle, results);
  EXPECT_EQ(results.count("/count"), 1u);
  EXPECT_EQ(results.count("/rate"), 0u);

  // Saving twice under one name must yield two numbered directories, N_000 and N_001, not
  // overwrite the first.
  client.save(handle, "N");
  client.save(handle, "N");
  const fs::path session = home_i.saveFolder();
  EXPECT_TRUE(fs::is_directory(session / "N_000"));
  EXPECT_TRUE(fs::is_directory(session / "N_001"));
  ASSERT_EQ(writer_i.saves().size(), 2u);

  // A client object of a remote user: saves stay below its data folder.
  fs::create_directories(home_i.path() / "data");
  client.setDataRoot((home_i.path() / "data").string());
  EXPECT_NE(messageOf([&] { client.save(handle, "a/b"); }).find("a/b"), std::string::npos);
  // The second way out of the data folder: here the directory parameter leads outside while the
  // file name itself is harmless.
  client.set(handle, "sweep/save/directory", std::string("../x"));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_NE(messageOf([&] { client.save(handle, "N"); }).find("../x"), std::string::npos);
  // Still the two earlier saves: neither refused one reached the writer.
  EXPECT_EQ(writer_i.saves().size(), 2u);
  EXPECT_FALSE(fs::exists(home_i.path() / "x"));

  client.finish(handle);
  EXPECT_TRUE(client.finished(handle));
  client.clear(handle);
  EXPECT_EQ(messageOf([&] { client.finished(handle); }), "Illegal handle.");
  // Handle 1 was cleared just above, yet the next module gets 2, so a stale handle cannot reach a
  // newer module.
  EXPECT_EQ(client.sweep(100), 2u) << "handles are never reused";
}

TEST_F(ClientEndToEnd, ClearKeepsModulesNeverExecutedAndAThreadFailureSurfacesOnce) {
  vqDAQServer& client = *client_i;
  const std::uint64_t idle = client.sweep(100);
  const std::uint64_t failing = client.sweep(100);
  const std::uint64_t cleared = client.sweep(100);
  client.execute(cleared);
  client.clear(cleared);
  EXPECT_EQ(messageOf([&] { client.progress(cleared); }), "Illegal handle.");
  EXPECT_EQ(client.progress(idle), 1.0) << "a module never executed stays";

  // Two modules fail: each reports its own failure once, at a call by its
  // own handle, then counts as finished and executes again.
  const std::uint64_t second = client.sweep(100);
  // Both modules are set to fail before either is checked, so a failure reported under the wrong
  // handle would show.
  for (const std::uint64_t handle : {failing, second}) {
    client.execute(handle);
    client.set(handle, "sweep/throw", std::int64_t(1));
  }
  for (const std::uint64_t handle : {failing, second}) {
    std::string first = "(no exception)";
    // Waits at most 500 rounds of 10 ms, about 5 s. While the thread has not failed yet,
    // finished() returns normally and messageOf gives "(no exception)".
    for (int i = 0; i < 500 && first == "(no exception)"; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      first = messageOf([&] { client.finished(handle); });
    }
    EXPECT_EQ(first, "The test module failed on request.") << "module " << handle;
    bool finished = false;
    for (int i = 0; i < 500 && !finished; ++i) {
      // Called without messageOf on purpose: if the same failure were thrown a second time, it
      // would escape and fail the test.
      finished = client.finished(handle);
      if (!finished) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(finished) << "reported once, then finished";
    EXPECT_EQ(messageOf([&] { client.execute(handle); }), "(no exception)") << "the module does not run again";
    EXPECT_FALSE(client.finished(handle));
    // Its thread runs: cleared, it is waited for.
    client.clear(handle);
  }
  EXPECT_EQ(messageOf([&] { client.progress(idle); }), "(no exception)") << "another's failure is not ours";
  // Teardown stops every module, executed or not.
  EXPECT_TRUE(client.terminate());
  // After terminate() even the handle of the module that was never executed is gone, although it
  // had outlived the clearing of another.
  EXPECT_EQ(messageOf([&] { client.progress(idle); }), "Illegal handle.");
}

}  // namespace
}  // namespace test
}  // namespace norvex
