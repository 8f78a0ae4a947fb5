#pragma once
// A ring of read buffers on one stream of a network device (32 on TCP, 512
// on UDP). On TCP it keeps a receive posted on every free buffer, collects
// the completed receives without blocking and numbers them in the order they
// were posted; on UDP it takes every datagram that is ready itself, many per
// system call, into the buffers in ring order. Either way it hands the
// filled buffers in order to the stream's StateEngineRD_QMB, and it keeps the
// stream's data time-out, in the worker's own running time: a server stopped
// longer than the time-out finds the device's data waiting when it resumes,
// and a verdict taken before its first step has read any would give a live
// device up and the backlog with it.
//
// Used by the worker of the device. On TCP a thread that flushes a write
// runs the same event loop and so may complete the ring's receives; the
// transport's loop lock keeps it and the worker apart.

#include "IOBufferQMB.hpp"
#include "MonotonicClock.hpp"
#include "Seq_t.hpp"
#include "StateEngineRD_QMB.hpp"
#include "TransferTypesQMB.hpp"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <type_traits>
#include <vector>

namespace norvex {

template <class T>
class ScatterBufferQMB {
public:
  static constexpr std::size_t kBuffers = T::kBuffers;
  static constexpr std::size_t kMaxRead = 8192;
  using Buffer = ReadBuffer_TCPIP<ProtocolQMB, typename T::Hardware>;
  using Handle = typename Buffer::Handle;

  explicit ScatterBufferQMB(std::chrono::microseconds timeout = T::kTimeout);
  ScatterBufferQMB(const ScatterBufferQMB&) = delete;
  ScatterBufferQMB& operator=(const ScatterBufferQMB&) = delete;

  void assign(const std::shared_ptr<Handle>& handle);
  // Restarts the data time-out.
  void touch();

  // Some buffer is neither receiving nor holding data.
  bool anyFree() const noexcept;
  // Posts a receive on every free buffer.
  void startReads();
  // Collects completions, updates the time-out and the engine's buffer
  // figures, and hands filled buffers in posting order to the engine, which
  // appends its records to out. Never blocks. Receive errors pass through.
  // `nowNs`: the monotonic clock (ns), read once by the caller for all its rings.
  void process(StateEngineRD_QMB& engine, std::vector<Seq_t>& out, std::int64_t nowNs);
  // TCP: collects completions as process does, but hands nothing to the
  // engine. A stream held back for the other one so still sees its peer
  // close or reset the connection: receive errors pass through.
  void collectOnly(std::int64_t nowNs);

  // No receive completed for longer than the time-out (as of the last process).
  bool timedOut() const noexcept { return timedOut_i; }
  Buffer& buffer(std::size_t index) { return buffers_i[index]; }

private:
  struct Slot {
    bool filled = false;
    std::size_t buffer = 0;
  };
  static constexpr std::uint64_t kMask = kBuffers - 1;
  static_assert((kBuffers & kMask) == 0, "the ring size is a power of two");

  // Datagrams receive without the event loop.
  static constexpr bool kDirect = std::is_same_v<typename T::Hardware, HardwareUDP>;

  void collect(std::int64_t now, std::uint32_t& ready);
  // collect, then drops the completed receives from the front of the posting order.
  void collectPosted(std::int64_t now, std::uint32_t& ready);
  // UDP: takes the datagrams that are ready (at most T::kPollLimit) into the
  // free buffers that follow in ring order; never blocks.
  void receiveDirect(std::int64_t now);
  void handToEngine(StateEngineRD_QMB& engine, std::vector<Seq_t>& out, std::uint32_t ready);
  // Every step first: a gap in the worker's steps is not silence of the device.
  void leaveOutGap(std::int64_t now);

  std::shared_ptr<Handle> handle_i;
  std::array<Buffer, kBuffers> buffers_i;
  std::array<std::uint64_t, kBuffers> readIndex_i{};
  std::array<std::int32_t, kBuffers> state_i{};  // 1: filled and not yet consumed
  std::vector<Slot> slots_i;
  std::uint64_t nextIndex_i = 0;
  std::uint64_t nextSlot_i = 0;
  std::deque<std::size_t> startOrder_i;
  std::int64_t lastData_i;  // monotonic ns of the last collected completion
  StepGaps steps_i;
  const std::int64_t timeoutNs_i;
  bool timedOut_i = false;
  // Buffers neither receiving nor holding data.
  std::size_t freeCount_i = kBuffers;
};

}  // namespace norvex
