#include "SampleReads.hpp"

namespace norvex {
namespace impl {

SampleReads::Outcome SampleReads::wait(std::uint32_t watch, std::uint32_t node, std::chrono::seconds timeout,
                                       const std::atomic<bool>& ended, std::shared_ptr<NodeBase>& sample) {
  Slot slot;
  slot.watch = watch;
  slot.node = node;
  std::unique_lock<std::mutex> lock(mutex_i);
  slots_i.push_back(&slot);
  pending_i = true;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  condition_i.wait_until(lock, deadline, [&] { return slot.done || ended; });
  slots_i.remove(&slot);
  pending_i = !slots_i.empty();
  if (slot.done) {
    sample = std::move(slot.sample);
    return Outcome::filled;
  }
  return ended ? Outcome::workerEnded : Outcome::timedOut;
}

void SampleReads::wakeAll() {
  // Taken once so that a waiter between its check and its wait sees the flag.
  { std::lock_guard<std::mutex> lock(mutex_i); }
  condition_i.notify_all();
}

}  // namespace impl
}  // namespace norvex
