// A shipped module behind an accessor, on the real data server with the
// simulated device: the device settings module reads the device's settings;
// once it has finished, the next read reports every result path once, and
// the registry's module handlers take their values from the results.

#include "BuiltinModules.hpp"
#include "ConnectionDevice.hpp"
#include "DataServerProcess.hpp"
#include "ModuleSeams.hpp"
#include "PageFixture.hpp"

#include <chrono>
#include <thread>

namespace norvex {
namespace test {
namespace {

TEST(ModuleAccessorDevice, ReadAfterTheModuleFinished) {
  std::unique_ptr<SimDeviceProcess> device;
  std::unique_ptr<DataServerProcess> server;
  const std::string failure = startDeviceAndServer(VQ_SIMDEVICE_PATH, VQ_DATASERVER_PATH, device, server);
  ASSERT_EQ(failure, "") << (server ? server->output() : std::string());
  installDefaultModuleMakers(impl::builtinModuleMakers());

  PageSession s(server->port());
  s.connection.connect();
  auto settings = std::make_shared<ModuleAccessorBase>(s.context, "/module/tab1/devicesettings");
  s.modules.registerModule(settings);
  settings->start();
  settings->setString("/module/tab1/devicesettings/device", "dev0");
  settings->setString("/module/tab1/devicesettings/command", "read");
  settings->execute();

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!settings->finished() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(settings->finished()) << "not finished within 60 s";
  // New data is read as it comes; once finished, one more read reports every
  // result path, and then nothing until the next execute.
  std::vector<std::string> first;
  std::vector<std::string> changed;
  int reads = 0;
  for (; reads < 5; ++reads) {
    changed.clear();
    settings->read(changed);
    if (changed.empty()) break;
    first = changed;
  }
  ASSERT_FALSE(first.empty()) << "no results";
  EXPECT_LE(reads, 2);
  EXPECT_EQ(first.size(), settings->results().size()) << "the read after finish reports every result";
  for (const std::string& path : first) EXPECT_EQ(path.rfind("/module/tab1/devicesettings/", 0), 0u) << path;
  changed.clear();
  settings->read(changed);
  EXPECT_TRUE(changed.empty()) << "once only";

  // A module handler of a result path takes its value from the results.
  const auto withValue = std::find_if(first.begin(), first.end(), [&](const std::string& path) {
    const auto node = settings->results().find(path.substr(settings->modulePath().size()));
    return node != settings->results().end() && node->second && !node->second->empty() &&
           std::dynamic_pointer_cast<vqData<std::string>>(node->second) == nullptr;
  });
  if (withValue != first.end()) {
    auto owner = std::make_shared<Recorder>(&s.context, "string");
    owner->addPath(*withValue);
    owner->activateSubscriptions();
    s.update();
    EXPECT_EQ(owner->calls.size(), 1u) << *withValue;
  }
  settings->stop();
  const auto stopDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (s.modules.modules().count("/module/tab1/devicesettings") != 0 &&
         std::chrono::steady_clock::now() < stopDeadline) {
    s.update();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(s.modules.modules().count("/module/tab1/devicesettings"), 0u) << "a stopped module leaves";
}

}  // namespace
}  // namespace test
}  // namespace norvex
