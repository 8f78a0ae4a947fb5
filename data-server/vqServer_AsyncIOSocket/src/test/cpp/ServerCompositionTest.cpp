// The device layer a test installs, and its override of the searched device
// families: the server's own setting leaves the first family out, an
// overriding layer's pseudo-device and listener search it.

#include "DataServerProperties.hpp"
#include "DeviceListener.hpp"
#include "ScriptedDeviceListener.hpp"
#include "ServerComposition.hpp"
#include "SleepMs.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

namespace norvex {
namespace test {
namespace {

// What the layer's factories saw, shared with the router's threads.
struct Seen {
  std::atomic<int> firstFamilyLists{0};
  std::atomic<bool> listenerMade{false};
  std::atomic<std::uint64_t> listenerFamilies{0};
  std::mutex mutex;
  std::weak_ptr<DeviceListenerBase> listener;
};

DeviceLayerFactory layerWith(std::optional<std::uint64_t> families, std::shared_ptr<Seen> seen) {
  return [families, seen]() {
    DeviceLayer layer;
    layer.discovery.kt7Usb = [seen]() -> std::shared_ptr<DeviceListBase> {
      ++seen->firstFamilyLists;
      auto list = std::make_shared<ScriptedDeviceList>(1, 1);
      list->add(std::make_shared<ScriptedDeviceID>(DeviceUID{1, 1, 7}, freeDeviceInfo(4321, 1)));
      return list;
    };
    layer.discovery.listener = [seen](exception::ExceptionCarrier& carrier, const DataServerProperties* properties,
                                      DeviceRequestQueues* queues, const std::string& serial,
                                      const std::vector<std::shared_ptr<DeviceListBase>>& lists) {
      auto listener = DeviceListener::create(carrier, properties, queues, serial, lists);
      {
        std::lock_guard<std::mutex> lock(seen->mutex);
        seen->listener = listener;
      }
      seen->listenerFamilies = properties->families_i;
      seen->listenerMade = true;
      return listener;
    };
    layer.families = families;
    return layer;
  };
}

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    sleepMs(10);
  }
  return true;
}

TEST(ServerComposition, OnlyALayerThatOverridesTheFamiliesSearchesTheFirstFamily) {
  struct Case {
    const char* name;
    std::optional<std::uint64_t> families;
    std::uint64_t searched;
    int firstFamilyLists;
    bool listed;
  };
  const Case cases[] = {
      {"server setting", std::nullopt, 0xFFFFFFFEull, 0, false},
      {"override", 0xFFFFFFFFull, 0xFFFFFFFFull, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto seen = std::make_shared<Seen>();
    impl::replaceDeviceLayer(layerWith(c.families, seen));
    DataServerProperties properties;
    properties.interfaces_i = 1;
    auto router = impl::makeServerRouter(properties);
    ASSERT_TRUE(waitFor([&] { return seen->listenerMade.load(); }, std::chrono::seconds(5)));
    EXPECT_EQ(seen->listenerFamilies.load(), c.searched);
    EXPECT_EQ(seen->firstFamilyLists.load(), c.firstFamilyLists);
    // The listener's first pass runs when it starts.
    const bool listed = waitFor(
        [&] {
          std::lock_guard<std::mutex> lock(seen->mutex);
          const auto listener = seen->listener.lock();
          return listener && listener->getDeviceListJson().find("\"DEV4321\"") != std::string::npos;
        },
        std::chrono::milliseconds(c.listed ? 5000 : 500));
    EXPECT_EQ(listed, c.listed);
    // The server's own setting stays as it was.
    EXPECT_EQ(properties.families_i, 0xFFFFFFFEull);
    router.reset();
    EXPECT_TRUE(seen->listener.expired());
  }
  impl::replaceDeviceLayer(nullptr);
}

}  // namespace
}  // namespace test
}  // namespace norvex
