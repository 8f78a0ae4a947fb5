/*
 * Lets one thread take a connection back from another that sleeps on it. The sleeper brackets its
 * wait with beginWait and endWait; claim wakes it and blocks until endWait has run, or returns at
 * once if nobody waits. One mutex guards the flag, the waker and the counters.
 */
#include "ConnectionTurn.hpp"

namespace norvex {

void ConnectionTurn::beginWait(const std::function<void()>& waker) {
  const std::lock_guard<std::mutex> lock(mutex_i);
  // Only the address is kept, so the waker must outlive the wait.
  waker_i = &waker;
  waiting_i = true;
  ++waits_i;
}

void ConnectionTurn::endWait(bool ready) {
  {
    const std::lock_guard<std::mutex> lock(mutex_i);
    waiting_i = false;
    waker_i = nullptr;
    if (!ready) ++quietWaits_i;
  }
  left_i.notify_all();
}

void ConnectionTurn::claim() {
  std::unique_lock<std::mutex> lock(mutex_i);
  if (!waiting_i) return;
  ++wakes_i;
  // A wake-up before the wait has begun is kept: that wait then ends at once.
  if (waker_i != nullptr && *waker_i) (*waker_i)();
  left_i.wait(lock, [this] { return !waiting_i; });
}

void ConnectionTurn::wake() {
  const std::lock_guard<std::mutex> lock(mutex_i);
  if (waiting_i && waker_i != nullptr && *waker_i) (*waker_i)();
}

bool ConnectionTurn::waiting() {
  const std::lock_guard<std::mutex> lock(mutex_i);
  return waiting_i;
}

std::uint64_t ConnectionTurn::waits() {
  const std::lock_guard<std::mutex> lock(mutex_i);
  return waits_i;
}

std::uint64_t ConnectionTurn::quietWaits() {
  const std::lock_guard<std::mutex> lock(mutex_i);
  return quietWaits_i;
}

std::uint64_t ConnectionTurn::wakes() {
  const std::lock_guard<std::mutex> lock(mutex_i);
  return wakes_i;
}

}  // namespace norvex
