// The one entry from other threads: triggers of a thread-sync parameter while
// the session thread adds and erases handlers and updates the registry.

#include "PageFixture.hpp"

#include <atomic>
#include <chrono>
#include <thread>

namespace norvex {
namespace test {
namespace {

TEST(ThreadSync, TwoTriggersGiveOneCallback) {
  PageSession s;
  auto owner = std::make_shared<Recorder>(&s.context);
  auto sync = std::make_shared<LocalParameterThreadSync>(&s.context);
  owner->subscribe(sync, "/local/scopeready", &Recorder::changed);
  s.update();
  EXPECT_TRUE(owner->callbacks.empty()) << "not changed until triggered";
  std::thread first([&] { sync->trigger(); });
  std::thread second([&] { sync->trigger(); });
  first.join();
  second.join();
  s.update();
  EXPECT_EQ(owner->callbacks, std::vector<std::string>{"/local/scopeready"});
  s.update();
  EXPECT_EQ(owner->callbacks.size(), 1u);
}

// Marks from another thread are seen at this update or the next, never lost,
// while the session thread changes the registry's map.
TEST(ThreadSync, TriggersRaceWithRegistryChanges) {
  PageSession s;
  auto owner = std::make_shared<Recorder>(&s.context);
  auto sync = std::make_shared<LocalParameterThreadSync>(&s.context);
  owner->subscribe(sync, "/local/m", &Recorder::changed);
  std::atomic<int> triggered{0};
  std::atomic<bool> stop{false};
  std::thread other([&] {
    while (!stop) {
      sync->trigger();
      ++triggered;
    }
  });
  // The other thread is triggering before the churn begins (a busy machine
  // may start it late).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (triggered.load() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  std::vector<std::shared_ptr<Recorder>> churn;
  for (int round = 0; round < 300; ++round) {
    auto r = std::make_shared<Recorder>(&s.context);
    r->addPath("/local/churn" + std::to_string(round % 7));
    r->activateSubscriptions();
    churn.push_back(r);
    if (churn.size() > 5) {
      churn.front()->deactivateSubscriptions();
      churn.erase(churn.begin());
    }
    s.update();
  }
  stop = true;
  other.join();
  s.update();
  EXPECT_GT(triggered.load(), 0);
  EXPECT_FALSE(owner->callbacks.empty());
  const std::size_t calls = owner->callbacks.size();
  s.update();
  EXPECT_EQ(owner->callbacks.size(), calls) << "nothing left over";
}

}  // namespace
}  // namespace test
}  // namespace norvex
