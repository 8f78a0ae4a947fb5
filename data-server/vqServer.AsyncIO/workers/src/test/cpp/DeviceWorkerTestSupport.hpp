#pragma once
// A device worker over the fake transport and the stub model, started and
// connected, with sessions attached as the router attaches them, and bounded
// waiting for what the worker thread delivers.

#include "ExceptionCarrier.hpp"
#include "FakeDeviceID.hpp"
#include "Node.hpp"
#include "SessionDataImpl.hpp"
#include "SleepMs.hpp"
#include "StubDeviceModel.hpp"
#include "vqAsyncDevice.hpp"
#include "vqAsyncDeviceImpl.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace norvex {
namespace workertest {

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

// The samples of one node of a session's reads, accumulated.
template <class T>
std::vector<T> samplesOf(const impl::SessionDataImpl::NodeMap& nodes, std::uint32_t address) {
  const auto it = nodes.find(address);
  if (it == nodes.end()) return {};
  const auto* node = dynamic_cast<const Node<T>*>(it->second.get());
  return node ? node->samples() : std::vector<T>();
}

class WorkerHarness {
public:
  static constexpr std::uint32_t kSerial = 2043;

  // `prepare` sees the model before the worker thread starts.
  explicit WorkerHarness(test::FakeDeviceSettings settings = test::stubDeviceSettings(), bool connect = true,
                         const std::function<void(test::StubDeviceModel&)>& prepare = nullptr)
      : id_i(std::make_shared<test::FakeDeviceID>(kSerial, settings)),
        model_i(std::make_shared<test::StubDeviceModel>(id_i)),
        worker_i(std::make_shared<impl::vqAsyncDeviceImpl>("Device", carrier_i, id_i, model_i)),
        handle_i(std::make_shared<vqAsyncDevice>(worker_i)) {
    if (prepare) prepare(*model_i);
    handle_i->start();
    if (connect) {
      EXPECT_TRUE(waitUntil([this] { return worker_i->isConnected(); })) << "the worker never connected";
    }
  }

  ~WorkerHarness() {
    sessions_i.clear();
    handle_i->stop();
    waitUntil([this] { return handle_i->stopped(); }, std::chrono::milliseconds(5000));
  }

  // A session record as the router attaches it.
  std::shared_ptr<impl::SessionDataImpl> attach() {
    auto session = handle_i->createSession();
    if (session) session->setAssociatedDevice(handle_i);
    sessions_i.push_back(session);
    return session;
  }

  // Reads again and again, handing each read's nodes to `take`, until
  // `take` answers true or `limit` passes.
  static bool readUntil(impl::SessionDataImpl& session,
                        const std::function<bool(impl::SessionDataImpl::NodeMap&)>& take,
                        std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    impl::SessionDataImpl::NodeMap batch;
    for (;;) {
      session.read(batch);
      if (take(batch)) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      sleepMs(2);
    }
  }

  // Streams at `rate` for 500 ms while `readWhenWoken` (its argument: how
  // long it may wait) takes what comes, then holds the stream and reads on
  // until `complete(records handed out)` or no wake-up for a second. Answers
  // the records handed out.
  std::uint64_t streamThenDrain(double rate, const std::function<bool(std::chrono::milliseconds)>& readWhenWoken,
                                const std::function<bool(std::uint64_t)>& complete) {
    const auto start = std::chrono::steady_clock::now();
    transport().setStreamRate(rate);
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(500)) {
      readWhenWoken(std::chrono::milliseconds(50));
    }
    transport().setStreamLag(std::uint64_t(1) << 60);  // holds the stream where it is
    const std::uint64_t handedOut = transport().streamed();
    while (!complete(handedOut) && readWhenWoken(std::chrono::milliseconds(1000))) {
    }
    return handedOut;
  }

  test::FakeDeviceTransport& transport() { return *id_i->transport(); }
  impl::vqAsyncDeviceImpl& worker() { return *worker_i; }
  vqAsyncDevice& handle() { return *handle_i; }
  test::StubDeviceModel& model() { return *model_i; }
  test::FakeDeviceID& id() { return *id_i; }
  exception::ExceptionCarrier& carrier() { return carrier_i; }
  std::string path(const std::string& element) const { return "/dev" + std::to_string(kSerial) + element; }

private:
  exception::ExceptionCarrier carrier_i;
  std::shared_ptr<test::FakeDeviceID> id_i;
  std::shared_ptr<test::StubDeviceModel> model_i;
  std::shared_ptr<impl::vqAsyncDeviceImpl> worker_i;
  std::shared_ptr<vqAsyncDevice> handle_i;
  std::vector<std::shared_ptr<impl::SessionDataImpl>> sessions_i;
};

}  // namespace workertest
}  // namespace norvex
