#pragma once
// One session's view of one device: the device's nodes from which its
// buffers and answers are cloned, its subscriptions, the buffers the device
// thread fills for them, queued value requests, and the hand-over through
// which each read takes what the device thread collected since the previous
// read. A node the session has not subscribed holds no buffer of its own:
// the sessions of a device share one set of its nodes, which nobody changes.
//
// Two threads share it. The session thread subscribes, requests and reads;
// the device thread appends to the buffers under dataMutex_i and tells the
// session (its waker) that there is something to read. A read takes the
// collected data itself under the same lock, so it never waits for a step of
// the device thread.
// Lock order: dataMutex_i before syncMutex_i; readRequestMutex_i is never held
// together with dataMutex_i.

#include "GlobalState.hpp"
#include "MonotonicClock.hpp"
#include "SessionEvent.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

namespace norvex {

class IODeviceBase;
class NodeBase;
class vqAsyncDevice;

namespace impl {

// A device read request queued by the session thread, sent by the worker.
struct ReadRequest {
  std::uint16_t reference = 0;
  std::uint32_t address = 0;
  VQAsyncTag tag = 0;
};

// A device read request sent and waiting for the device's answer.
struct PendingRead {
  std::uint32_t address = 0;
  std::shared_ptr<NodeBase> node;
  VQAsyncTag tag = 0;
};

class SessionDataImpl {
public:
  using NodeMap = std::map<std::uint32_t, std::shared_ptr<NodeBase>>;
  using SharedNodes = std::shared_ptr<const NodeMap>;

  // Takes over `copies` (left empty) as the session's own nodes, which their
  // device may change under the data lock; collected data is kept for 5 s.
  explicit SessionDataImpl(NodeMap& copies);
  // Shares `nodes`, which nobody changes any more, with the device's other
  // sessions.
  explicit SessionDataImpl(SharedNodes nodes);
  SessionDataImpl(const SessionDataImpl&) = delete;
  SessionDataImpl& operator=(const SessionDataImpl&) = delete;

  std::shared_ptr<vqAsyncDevice> getAssociatedDevice() const;
  // Whether `device` is the associated device; takes no reference to it.
  bool isAssociatedWith(const std::shared_ptr<vqAsyncDevice>& device) const;
  void setAssociatedDevice(const std::shared_ptr<vqAsyncDevice>& device);
  // Serial text of the associated device; kept after the device has gone.
  std::string associatedSerial() const;
  // Paths of the subscribed nodes.
  std::set<std::string> subscribedPaths();
  // Unsubscribes every node whose path matches; true when there was one.
  bool unsubscribeWhere(const std::function<bool(const std::string&)>& matches);

  // Session thread. A subscription has its buffer at once; an unsubscribed
  // node's buffer goes at the next read.
  void subscribe(std::uint32_t address);
  void unsubscribe(std::uint32_t address);

  // Session thread: swaps `out` with what the device thread collected since
  // the last read, with the answers to queued value requests. Never waits for
  // the device thread. Returns at once, `out` unchanged, when the device is
  // gone or has stopped.
  void read(NodeMap& out);
  // Session thread: moves the tags of the gets that cannot be answered with
  // a value (no node of the path, or no value to queue the reply behind) to
  // the end of `tags`; the session sends each a failed reply.
  void takeUnanswered(std::vector<VQAsyncTag>& tags);

  // The session's wake-up, called (from any thread) when there is something
  // new to read; an empty function wakes nobody.
  void setWaker(std::function<void()> waker);
  // Any thread: wakes the session unless it was woken since its last read.
  void notifyReader();

  // Device thread, once per step: drops data that no read took within
  // timeout_i. `now` is monotonic nanoseconds. A gap in the steps (see
  // StepGaps) is not counted.
  void update(std::uint64_t now);

  // Device thread: appends one 4- or 8-byte value to the buffer at `address`;
  // true when the session subscribed it. Does not wake the session.
  template <class T>
  bool appendValue(std::uint32_t address, T value, GlobalState& global, std::uint64_t timeStamp) {
    static_assert(std::is_trivially_copyable<T>::value && (sizeof(T) == 4 || sizeof(T) == 8),
                  "a device value is 4 or 8 bytes");
    std::lock_guard<std::mutex> lock(dataMutex_i);
    return appendBytes(address, &value, sizeof(T), global, timeStamp);
  }

  // Device thread: sends the device read requests queued since the last call.
  void dispatchRequests(std::mutex& ioMutex, const std::shared_ptr<IODeviceBase>& io);

  // Any thread: wakes the session, so that it reads and finds out that the
  // device has gone or stopped.
  void abortWaitingReader();

  // --- State shared with the device implementations ---------------------

  double timeout_i = 5.0;        // seconds collected data waits for a read
  std::int64_t replyWait_i = 8;  // seconds of one wait for a device reply

  NodeMap buffers_i;  // under dataMutex_i
  NodeMap result_i;   // under dataMutex_i
  // Every node of the device, to clone buffers and answers from: shared and
  // never changed (device sessions), or the session's own, changed under
  // dataMutex_i (pseudo-device sessions).
  SharedNodes copies_i;
  NodeMap subscribed_i;  // under dataMutex_i
  std::atomic<bool> pruneBuffers_i{false};
  std::vector<SessionEvent> requests_i;  // under dataMutex_i
  std::vector<VQAsyncTag> unanswered_i;  // under dataMutex_i; see takeUnanswered
  std::mutex dataMutex_i;

  std::mutex readRequestMutex_i;
  std::atomic<bool> readRequestsQueued_i{false};        // written under readRequestMutex_i
  std::vector<ReadRequest> readRequests_i;              // under readRequestMutex_i
  std::map<std::uint16_t, PendingRead> pendingReads_i;  // device thread

  std::mutex syncMutex_i;
  std::uint32_t syncAddress_i = 0;
  bool syncPending_i = false;
  bool gateAfterSync_i = false;
  std::uint16_t syncReference_i = 0;
  std::shared_ptr<NodeBase> syncNode_i;
  std::condition_variable syncCondition_i;

  TimeStampGatingState gates_i;

  // Device thread only: when the session was last woken for stream data, and
  // whether stream data waits for a later wake-up.
  std::uint64_t streamWakeNs_i = 0;
  bool streamWakePending_i = false;

  // Under dataMutex_i, device thread: as appendValue.
  bool appendBytes(std::uint32_t address, const void* bytes, std::size_t size, GlobalState& global,
                   std::uint64_t timeStamp);

private:
  void mergeBuffersIntoResult();
  void answerRequests();
  void pruneBuffers();
  void dropUnreadData(std::uint64_t now);
  std::uint64_t timeoutNs() const;

  mutable std::mutex deviceMutex_i;
  std::weak_ptr<vqAsyncDevice> device_i;
  std::string deviceSerial_i;                // under deviceMutex_i
  std::atomic<std::uint64_t> deadline_i{0};  // set by reads, checked by update
  StepGaps steps_i;                          // device thread
  std::uint64_t swapWarnings_i = 0;          // under dataMutex_i

  std::mutex wakerMutex_i;
  std::function<void()> waker_i;        // under wakerMutex_i
  std::atomic<bool> notified_i{false};  // woken since the last read
};

}  // namespace impl
}  // namespace norvex
