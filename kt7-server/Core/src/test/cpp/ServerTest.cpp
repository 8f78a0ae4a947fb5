// The server object as its callers reach it: its texts, the configuration it
// hands to the device groups and the listener, and a client's request to look
// for new devices, which starts what a group found and stops it with the server.

#include "ExceptionCarrier.hpp"
#include "KT7Listener.hpp"
#include "KT7Server.hpp"
#include "ServerHooks.hpp"
#include "VQBaseImpl.hpp"
#include "VQException.hpp"
#include "WaitSupport.hpp"

#include <gtest/gtest.h>

#include <boost/thread/thread.hpp>

#include <atomic>
#include <mutex>

namespace norvex {
namespace {

class FakeDeviceImpl final : public impl::VQBaseImpl {
public:
  explicit FakeDeviceImpl(exception::ExceptionCarrier& carrier) : VQBaseImpl("FakeDevice", carrier) {}
  void pre() override {}
  void run() override {
    ++runs;
    boost::this_thread::sleep_for(boost::chrono::milliseconds(1));
  }
  std::atomic<int> runs{0};
};

class FakeDevice final : public VQBase {
public:
  explicit FakeDevice(exception::ExceptionCarrier& carrier) : VQBase(std::make_shared<FakeDeviceImpl>(carrier)) {}
  void pre() override { impl()->pre(); }
  void run() override { impl()->run(); }
  int runs() const { return static_cast<FakeDeviceImpl&>(*impl()).runs.load(); }
};

class FakeGroup final : public DeviceGroup {
public:
  void newDevices(std::vector<std::shared_ptr<VQBase>>& found) override {
    std::lock_guard<std::mutex> lock(mutex);
    found.insert(found.end(), waiting.begin(), waiting.end());
    waiting.clear();
  }
  void setProgAlways(bool value) override { progAlways = value; }

  std::mutex mutex;
  std::vector<std::shared_ptr<VQBase>> waiting;
  std::atomic<bool> progAlways{false};
};

class ServerTest : public ::testing::Test {
protected:
  ServerTest() : server(std::make_shared<Server>(serverCarrier, childCarrier)) { GlobalServer::set(server); }
  ~ServerTest() override {
    server->stop();
    EXPECT_TRUE(test::waitUntil([&] { return server->stopped(); }));
    GlobalServer::clear();
  }

  exception::ExceptionCarrier serverCarrier;
  exception::ExceptionCarrier childCarrier;
  std::shared_ptr<Server> server;
};

TEST_F(ServerTest, TextsByIdAndAnIdOutsideTheTable) {
  EXPECT_EQ(server->getBanner(), "vqServer V15.01 revision 28460/Linux");
  const std::shared_ptr<ServerHooks> hooks = serverHooks();
  EXPECT_EQ(hooks->getString(ServerHooks::version), "15.01");
  EXPECT_EQ(hooks->getString(ServerHooks::revision), "revision 28460");
  EXPECT_EQ(hooks->getString(ServerHooks::banner), server->getBanner());
  EXPECT_FALSE(hooks->getString(ServerHooks::copyright).empty());
  for (int id : {-1, 4}) {
    try {
      hooks->getString(id);
      ADD_FAILURE() << "id " << id << " gave a text";
    } catch (const VQException& e) {
      EXPECT_STREQ(e.what(), "Illegal string id.") << id;
      EXPECT_EQ(e.errorClass(), 0x8000u) << id;
    }
  }
}

TEST_F(ServerTest, ConfigurationReachesGroupsAndListenerAndAnUpdateStartsNewDevices) {
  auto early = std::make_shared<FakeGroup>();
  server->addDeviceGroup(early);
  server->configure(4321, true, 1);
  EXPECT_TRUE(early->progAlways);
  // A group added later gets the setting in force.
  auto late = std::make_shared<FakeGroup>();
  server->addDeviceGroup(late);
  EXPECT_TRUE(late->progAlways);
  server->configure(4321, false, 0);
  EXPECT_FALSE(early->progAlways);
  EXPECT_FALSE(late->progAlways);
  server->configure(4322, false, 1);
  EXPECT_EQ(server->listener()->getPort(), 4322);
  EXPECT_EQ(server->listener()->getOpenOverride(), 1);

  // The road of a client's "update": the device a group found runs at once,
  // without the server's own thread, and stops with the server.
  auto device = std::make_shared<FakeDevice>(childCarrier);
  {
    std::lock_guard<std::mutex> lock(late->mutex);
    late->waiting.push_back(device);
  }
  EXPECT_EQ(DeviceStateRequestDeviceUpdate(), VQ_SUCCESS);
  EXPECT_TRUE(test::waitUntil([&] { return device->runs() > 0; }));
  EXPECT_TRUE(late->waiting.empty());
  server->stop();
  EXPECT_TRUE(test::waitUntil([&] { return device->stopped(); }));
}

}  // namespace
}  // namespace norvex
