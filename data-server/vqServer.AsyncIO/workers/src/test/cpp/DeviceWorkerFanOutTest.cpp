// One stream to many sessions: each session still gets every record in
// order, and the worker wakes them less often each, so that together they
// are not woken thousands of times a second.

#include "DeviceWorkerTestSupport.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace norvex {
namespace workertest {
namespace {

using test::StubDeviceModel;
using NodeMap = impl::SessionDataImpl::NodeMap;

TEST(DeviceWorkerFanOut, ManySessionsOfOneStreamAreWokenLessOftenEachAndLoseNothing) {
  constexpr std::size_t kSessions = 24;
  // Declared first: the worker may still wake the sessions while the harness ends.
  std::mutex mutex;
  std::condition_variable woken;
  std::vector<std::uint64_t> wakes(kSessions, 0);
  std::set<std::size_t> pending;
  WorkerHarness harness;
  std::vector<std::shared_ptr<impl::SessionDataImpl>> sessions;
  std::vector<std::vector<SingleDemodDeviceQMB>> samples(kSessions);
  NodeMap batch;
  for (std::size_t i = 0; i < kSessions; ++i) {
    sessions.push_back(harness.attach());
    ASSERT_TRUE(sessions.back());
    harness.worker().subscribe(harness.path("/demods/0/sample"), *sessions.back());
    sessions.back()->read(batch);
    sessions.back()->setWaker([&, i] {
      {
        std::lock_guard<std::mutex> lock(mutex);
        ++wakes[i];
        pending.insert(i);
      }
      woken.notify_one();
    });
  }
  const auto readWhenWoken = [&](std::chrono::milliseconds limit) {
    std::set<std::size_t> due;
    {
      std::unique_lock<std::mutex> lock(mutex);
      if (!woken.wait_for(lock, limit, [&] { return !pending.empty(); })) return false;
      due.swap(pending);
    }
    for (const std::size_t i : due) {
      sessions[i]->read(batch);
      const auto taken = samplesOf<SingleDemodDeviceQMB>(batch, StubDeviceModel::kDemodSample0);
      samples[i].insert(samples[i].end(), taken.begin(), taken.end());
    }
    return true;
  };
  const auto complete = [&](std::uint64_t count) {
    for (const auto& taken : samples) {
      if (taken.size() < count) return false;
    }
    return true;
  };

  const auto start = std::chrono::steady_clock::now();
  const std::uint64_t handedOut = harness.streamThenDrain(50000.0, readWhenWoken, complete);
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);

  ASSERT_GT(handedOut, 1000u);
  for (std::size_t i = 0; i < kSessions; ++i) {
    ASSERT_EQ(samples[i].size(), handedOut) << "session " << i << ": every record, the last ones too";
    for (std::size_t k = 1; k < samples[i].size(); ++k) {
      ASSERT_GT(samples[i][k].timeStamp, samples[i][k - 1].timeStamp) << "session " << i << ", record " << k;
    }
  }
  // The worker's own clock spaces the wake-ups (24 sessions: 3 ms apart; 1 ms
  // for a few), so a loaded machine can only make them fewer. The statistics,
  // once a second, wake each session besides.
  std::lock_guard<std::mutex> lock(mutex);
  for (std::size_t i = 0; i < kSessions; ++i) {
    EXPECT_LE(wakes[i], std::uint64_t(elapsed.count()) / 3 + 10)
        << "session " << i << " in " << elapsed.count() << " ms";
  }
}

}  // namespace
}  // namespace workertest
}  // namespace norvex
