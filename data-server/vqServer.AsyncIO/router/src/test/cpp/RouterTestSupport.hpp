#pragma once
// A router over stand-in devices, and bounded waiting, for the tests of the
// router, the session objects and the per-session data.

#include "DataServerProperties.hpp"
#include "DeviceRequestQueues.hpp"
#include "SleepMs.hpp"
#include "StandInDevice.hpp"
#include "vqAsyncDevice.hpp"
#include "vqAsyncServer.hpp"
#include "vqAsyncSession.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace norvex {
namespace routertest {

// Polls `done` every millisecond until it holds or `limit` passes.
inline bool waitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    sleepMs(1);
  }
  return true;
}

// A router whose pseudo-device and devices are stand-ins; counts the
// workers it built and keeps them reachable for the test's controls.
class RouterHarness {
public:
  explicit RouterHarness(vqAsyncServer::Timing timing = vqAsyncServer::Timing()) {
    router_i = std::make_shared<vqAsyncServer>(
        &properties_i,
        [this](exception::ExceptionCarrier& carrier, const DataServerProperties*, DeviceRequestQueues*) {
          test::StandInBehaviour behaviour;
          behaviour.sessionTimeout = 2;
          auto pseudo = test::makeStandInPseudoDevice(carrier, behaviour);
          pseudo_i = std::static_pointer_cast<test::StandInDeviceImpl>(pseudo);
          return pseudo;
        },
        [this](exception::ExceptionCarrier& carrier, std::shared_ptr<DeviceID> device) {
          auto worker = test::makeStandInDevice(carrier, device);
          std::lock_guard<std::mutex> lock(mutex_i);
          workers_i.push_back(std::static_pointer_cast<test::StandInDeviceImpl>(worker));
          return worker;
        },
        timing);
    EXPECT_TRUE(waitUntil([this] { return pseudo_i->isConnected(); }));
  }

  ~RouterHarness() {
    // Sessions first: they keep the router alive.
    sessions_i.clear();
    releaseWorkers();
    pseudo_i.reset();
    router_i.reset();
  }

  // Lets the router own the workers alone again, as in the server.
  void releaseWorkers() {
    std::lock_guard<std::mutex> lock(mutex_i);
    workers_i.clear();
  }

  vqAsyncServer& router() { return *router_i; }
  const std::shared_ptr<vqAsyncServer>& routerPtr() { return router_i; }
  test::StandInDeviceImpl& pseudo() { return *pseudo_i; }

  std::size_t workersBuilt() {
    std::lock_guard<std::mutex> lock(mutex_i);
    return workers_i.size();
  }
  std::shared_ptr<test::StandInDeviceImpl> worker(std::size_t index) {
    std::lock_guard<std::mutex> lock(mutex_i);
    return index < workers_i.size() ? workers_i[index] : nullptr;
  }

  // A session attached to the devices listed now.
  std::shared_ptr<impl::vqAsyncSession> attach() {
    auto session = std::make_shared<impl::vqAsyncSession>(router_i);
    router_i->attachSession(session);
    sessions_i.push_back(session);
    return session;
  }

  bool listed(const std::string& serial) {
    auto lock = router_i->deviceListLock();
    return router_i->findDevice(serial, false) != router_i->devicesEnd();
  }

  std::shared_ptr<vqAsyncDevice> device(const std::string& serial) {
    auto lock = router_i->deviceListLock();
    const auto it = router_i->findDevice(serial, false);
    return it == router_i->devicesEnd() ? nullptr : *it;
  }

  // Queues a connect request and runs the server thread's step until the
  // device is listed.
  bool connect(std::uint32_t serial, test::StandInBehaviour behaviour = test::StandInBehaviour()) {
    router_i->requestQueues().pushConnect(std::make_shared<test::StandInDeviceID>(serial, behaviour));
    const std::string text = "DEV" + std::to_string(serial);
    return stepUntil([&] { return listed(text); });
  }

  // Runs manageDevices every 2 ms until `done` holds (bounded).
  bool stepUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    return waitUntil(
        [&] {
          router_i->manageDevices();
          return done();
        },
        limit);
  }

private:
  DataServerProperties properties_i;
  std::shared_ptr<vqAsyncServer> router_i;
  std::shared_ptr<test::StandInDeviceImpl> pseudo_i;
  std::mutex mutex_i;
  std::vector<std::shared_ptr<test::StandInDeviceImpl>> workers_i;
  std::vector<std::shared_ptr<impl::vqAsyncSession>> sessions_i;
};

}  // namespace routertest
}  // namespace norvex
