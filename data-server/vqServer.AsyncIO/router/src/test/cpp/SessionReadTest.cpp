// One collection pass of a client session over the records of several
// devices: each map of the lookup list stays with its own device's record,
// also while a device is stopping and after its record was dropped.

#include "RouterTestSupport.hpp"

#include "LogRecorder.hpp"
#include "NodeBase.hpp"
#include "SessionDataImpl.hpp"

#include <gtest/gtest.h>

namespace norvex {
namespace routertest {
namespace {

const std::string kRate = "/DEMODS/0/RATE";

class SessionRead : public ::testing::Test {
protected:
  void SetUp() override {
    session_i = std::make_shared<impl::vqAsyncSession>(nullptr);
    for (int serial = 1; serial <= 3; ++serial) {
      const std::string name = "DEV" + std::to_string(serial);
      auto device = std::make_shared<test::StandInDeviceImpl>(carrier_i, name);
      auto handle = std::make_shared<vqAsyncDevice>(device);
      handle->start();
      ASSERT_TRUE(waitUntil([&] { return device->isConnected(); }));
      auto record = handle->createSession();
      record->setAssociatedDevice(handle);
      handle->subscribe("/" + name + kRate, *record);
      session_i->sessionData().append(record);
      devices_i.push_back(device);
      handles_i.push_back(handle);
    }
    emitAll(0.5);
    session_i->read(lookup_i);
  }

  void TearDown() override {
    for (const auto& handle : handles_i) {
      if (!handle) continue;
      handle->stop();
      EXPECT_TRUE(waitUntil([&] { return handle->stopped(); }));
    }
  }

  // Emits on every device and waits until each running one has taken a step
  // past it: a read takes only what the device threads have appended.
  void emitAll(double value) {
    std::vector<std::uint64_t> steps;
    for (const auto& device : devices_i) {
      steps.push_back(device ? device->steps() : 0);
      if (device) device->emit(test::StandInDeviceImpl::addressOf(kRate), value);
    }
    for (std::size_t i = 0; i < devices_i.size(); ++i) {
      const auto& device = devices_i[i];
      if (!device || handles_i[i]->stopped()) continue;
      ASSERT_TRUE(waitUntil([&] { return device->steps() > steps[i] + 1; }));
    }
  }

  // The device serial of the nodes in a map, or "" for an empty map.
  static std::string ownerOf(const LookupMap& map) {
    std::string owner;
    for (const auto& entry : map) {
      const std::string path = entry.second->path();
      const std::string serial = path.substr(1, path.find('/', 1) - 1);
      if (!owner.empty() && owner != serial) return "mixed";
      owner = serial;
    }
    return owner;
  }

  static bool hasNewSamples(const LookupMap& map) {
    for (const auto& entry : map) {
      if (!entry.second->isEmpty()) return true;
    }
    return false;
  }

  exception::ExceptionCarrier carrier_i;
  std::shared_ptr<impl::vqAsyncSession> session_i;
  std::vector<std::shared_ptr<test::StandInDeviceImpl>> devices_i;
  std::vector<std::shared_ptr<vqAsyncDevice>> handles_i;
  LookupList lookup_i;
};

TEST_F(SessionRead, EveryMapBelongsToItsOwnDevice) {
  emitAll(1.5);
  session_i->read(lookup_i);
  ASSERT_EQ(lookup_i.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(ownerOf(lookup_i[i]), "DEV" + std::to_string(i + 1));
    EXPECT_TRUE(hasNewSamples(lookup_i[i])) << i;
  }
}

TEST_F(SessionRead, StoppingDeviceKeepsItsPlaceThenItsDroppedRecordTakesItsMapAlong) {
  test::LogRecorder log;
  handles_i[1]->stop();
  ASSERT_TRUE(waitUntil([&] { return handles_i[1]->stopped(); }));

  emitAll(2.5);
  session_i->read(lookup_i);
  ASSERT_EQ(lookup_i.size(), 3u);
  EXPECT_EQ(ownerOf(lookup_i[0]), "DEV1");
  EXPECT_EQ(ownerOf(lookup_i[1]), "DEV2");  // not read, not handed to DEV3
  EXPECT_EQ(ownerOf(lookup_i[2]), "DEV3");
  EXPECT_TRUE(hasNewSamples(lookup_i[2]));

  // The device lets go of its record: the next pass drops record and map.
  devices_i[1].reset();
  handles_i[1].reset();
  emitAll(3.5);
  session_i->read(lookup_i);
  EXPECT_EQ(session_i->sessionData().size(), 2u);
  ASSERT_EQ(lookup_i.size(), 2u);
  EXPECT_EQ(ownerOf(lookup_i[0]), "DEV1");
  EXPECT_EQ(ownerOf(lookup_i[1]), "DEV3");
  EXPECT_TRUE(hasNewSamples(lookup_i[1]));
  EXPECT_EQ(log.count(logging::status, "Removed dangling session data."), 1u);
}

}  // namespace
}  // namespace routertest
}  // namespace norvex
