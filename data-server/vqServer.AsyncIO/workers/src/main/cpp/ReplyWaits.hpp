#pragma once
// The waits of session threads for the device worker's answers: a
// synchronous set, get or sync arms its session's reply state and waits on
// it, the worker completes it when the record with the request's reference
// comes in; a sample get waits in a slot of its own until the worker has
// seen the next record at the watched address. Once the worker has ended,
// every wait returns at once.
//
// Threads. Session threads arm and wait; the worker completes and ends.

#include "GlobalState.hpp"
#include "SampleReads.hpp"
#include "Seq_t.hpp"
#include "VQAsyncDeviceImplBase.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

namespace norvex {

class NodeBase;

namespace impl {

class SessionDataImpl;

class ReplyWaits {
public:
  enum class Outcome { answered, workerEnded, timedOut };

  // Arms the session's reply state for the answer at `address` with
  // `reference`, into a copy `node`; `gate`: the answer arms the session's
  // gates. Armed before the request goes out, so the worker cannot miss a quick answer.
  static void arm(SessionDataImpl& session, std::uint16_t reference, std::uint32_t address,
                  std::shared_ptr<NodeBase> node, bool gate);
  // Waits at most the session's reply wait for the armed answer.
  Outcome wait(SessionDataImpl& session);
  // Worker: true when `record` was the session's armed answer, now taken.
  static bool complete(SessionDataImpl& session, const Seq_t& record, GlobalState& global);

  // Waits for the next record at `watch` in the node at `node`; throws on
  // time-out or when the worker ended.
  std::shared_ptr<NodeBase> waitSample(std::uint32_t watch, std::uint32_t node, std::chrono::seconds timeout);
  SampleReads& sampleReads() noexcept { return sampleReads_i; }

  // Worker: no step will complete a reply any more; wakes every waiter.
  void end(const VQAsyncDeviceImplBase::SessionList& sessions);

private:
  std::atomic<bool> ended_i{false};
  SampleReads sampleReads_i;
};

}  // namespace impl
}  // namespace norvex
