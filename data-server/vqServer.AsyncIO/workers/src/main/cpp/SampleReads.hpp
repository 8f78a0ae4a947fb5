#pragma once
// The gets that wait for a device's next record rather than its last value
// (sample nodes, the demodulator samples): each caller's slot until the
// worker's step puts that record into the device tree. Every caller has a
// slot of its own, so callers of several sessions do not disturb each
// other, and each is handed a node of its own: they go to different threads.
//
// Threads. Session threads wait; the worker thread completes. The slots are
// under mutex_i; pending() is read by the worker without it, to skip the
// lock on every record while nobody waits.

#include "NodeBase.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

namespace norvex {
namespace impl {

class SampleReads {
public:
  enum class Outcome { filled, workerEnded, timedOut };

  // Waits until complete() has filled a slot for the node at `node`, watched
  // at the record address `watch`, or `ended` is set, or `timeout` passed.
  Outcome wait(std::uint32_t watch, std::uint32_t node, std::chrono::seconds timeout, const std::atomic<bool>& ended,
               std::shared_ptr<NodeBase>& sample);

  bool pending() const noexcept { return pending_i; }

  // For each slot watching `address`: fill(node address) answers its sample,
  // or nullptr to leave it waiting for the next record. Slots of one node
  // share the first fill, each with a copy of its own. Wakes the waiters.
  template <class Fill>
  void complete(std::uint32_t address, Fill fill) {
    {
      std::lock_guard<std::mutex> lock(mutex_i);
      std::uint32_t filledNode = 0;
      std::shared_ptr<NodeBase> filled;
      for (Slot* slot : slots_i) {
        if (slot->done || slot->watch != address) continue;
        if (filled && slot->node == filledNode) {
          slot->sample = filled->cloneWithLast();
          slot->done = true;
          continue;
        }
        std::shared_ptr<NodeBase> sample = fill(slot->node);
        if (!sample) continue;
        filledNode = slot->node;
        filled = sample;
        slot->sample = std::move(sample);
        slot->done = true;
      }
    }
    condition_i.notify_all();
  }

  // The worker has ended: every waiter looks at `ended` again.
  void wakeAll();

private:
  struct Slot {
    std::uint32_t watch = 0;
    std::uint32_t node = 0;
    bool done = false;
    std::shared_ptr<NodeBase> sample;
  };

  std::atomic<bool> pending_i{false};
  std::mutex mutex_i;
  std::condition_variable condition_i;
  std::list<Slot*> slots_i;  // under mutex_i
};

}  // namespace impl
}  // namespace norvex
