#pragma once
// Waiting in tests on conditions, not on time: a polling wait and a
// one-shot gate, both bounded by a hang guard that a loaded machine never
// reaches.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace norvex {
namespace test {

constexpr auto kHangGuard = std::chrono::seconds(30);

// True once the condition holds; false after the hang guard.
inline bool waitUntil(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A barrier that threads pass once it is open.
class OneShotGate {
public:
  void open() {
    {
      std::lock_guard<std::mutex> lock(mutex_i);
      open_i = true;
    }
    cv_i.notify_all();
  }
  void pass() {
    std::unique_lock<std::mutex> lock(mutex_i);
    cv_i.wait_for(lock, kHangGuard, [this] { return open_i; });
  }

private:
  std::mutex mutex_i;
  std::condition_variable cv_i;
  bool open_i = false;
};

}  // namespace test
}  // namespace norvex
