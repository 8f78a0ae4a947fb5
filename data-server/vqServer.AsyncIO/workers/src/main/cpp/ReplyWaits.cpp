// Device worker's reply waits: arming, waiting, completing and ending them.

#include "ReplyWaits.hpp"

#include "NodeBase.hpp"
#include "SessionDataImpl.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"

#include <mutex>

namespace norvex {
namespace impl {

void ReplyWaits::arm(SessionDataImpl& session, std::uint16_t reference, std::uint32_t address,
                     std::shared_ptr<NodeBase> node, bool gate) {
  std::lock_guard<std::mutex> lock(session.syncMutex_i);
  session.syncAddress_i = address;
  session.syncPending_i = true;
  if (gate) session.gateAfterSync_i = true;
  session.syncReference_i = reference;
  session.syncNode_i = std::move(node);
}

ReplyWaits::Outcome ReplyWaits::wait(SessionDataImpl& session) {
  std::unique_lock<std::mutex> lock(session.syncMutex_i);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(session.replyWait_i);
  session.syncCondition_i.wait_until(lock, deadline, [&] { return !session.syncPending_i || ended_i; });
  if (!session.syncPending_i) return Outcome::answered;
  // Nobody will complete the request any more.
  session.syncPending_i = false;
  session.gateAfterSync_i = false;
  return ended_i ? Outcome::workerEnded : Outcome::timedOut;
}

bool ReplyWaits::complete(SessionDataImpl& session, const Seq_t& record, GlobalState& global) {
  {
    std::lock_guard<std::mutex> lock(session.syncMutex_i);
    if (!session.syncPending_i || record.address() != session.syncAddress_i || record.id_i != session.syncReference_i) {
      return false;
    }
    NodeBase& node = *session.syncNode_i;
    if (record.length_i > node.requestSizeBytes()) {
      VQLOG(error) << "referenced response block contains more than one value";
    }
    const std::size_t consumed = node.append(record, global, session.gates_i);
    if (consumed != record.length_i) {
      VQLOG(error) << "Expected referenced data length does not match the response block data length - type "
                      "mismatch?";
    }
    if (session.gateAfterSync_i) {
      // From now on the session's buffers refuse samples older than the answer.
      session.gates_i.armAll(record.timeStamp_i);
      session.gateAfterSync_i = false;
    }
    session.syncPending_i = false;
  }
  session.syncCondition_i.notify_one();
  return true;
}

std::shared_ptr<NodeBase> ReplyWaits::waitSample(std::uint32_t watch, std::uint32_t node,
                                                 std::chrono::seconds timeout) {
  std::shared_ptr<NodeBase> sample;
  switch (sampleReads_i.wait(watch, node, timeout, ended_i, sample)) {
    case SampleReads::Outcome::filled: return sample;
    case SampleReads::Outcome::workerEnded:
      VQLOG(warning) << "Thread exited during get.";
      VQ_THROW(VQIOException("Thread exited during get."));
    case SampleReads::Outcome::timedOut: break;
  }
  VQ_THROW(VQTimeoutException("Timeout during get."));
}

void ReplyWaits::end(const VQAsyncDeviceImplBase::SessionList& sessions) {
  ended_i = true;
  // Each waiter's lock is taken once, so one that is between its check and
  // its wait cannot miss the wake-up.
  for (const auto& session : sessions) {
    { std::lock_guard<std::mutex> lock(session->syncMutex_i); }
    session->syncCondition_i.notify_all();
  }
  sampleReads_i.wakeAll();
}

}  // namespace impl
}  // namespace norvex
