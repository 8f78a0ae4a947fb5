#pragma once
// The read-buffer pool of a session. It keeps more than twelve receives
// outstanding so the socket always has room, hands completed buffers to the
// decoder in the order their receives were started, and keeps a decoded
// buffer until every record pointing into it has been consumed.

#include "SessionMessage.hpp"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <vector>

namespace norvex {

class HandleTCPIP;
class StateEngineRD_SessionRaw;

template <class Transport>
class ScatterBufferReleasing {
public:
  using ReadBuffer = typename Transport::ReadBuffer;

  enum BufferState_enum : std::uint8_t {
    new_enum = 1,
    free_enum = 2,
    reading_enum = 16,
    ready_enum = 32,
    inUse_enum = 64,  // decoded; records still point into it
  };

  static constexpr std::size_t kReadSize = 0x100000;
  // More than this many receives stay outstanding.
  static constexpr std::size_t kPendingTarget = 12;
  // Above this many buffers the pool gives one idle buffer back per poll.
  static constexpr std::size_t kShrinkAbove = 14;

  void setHandle(std::shared_ptr<HandleTCPIP> handle);

  // Adds one new buffer bound to the connection.
  void grow();
  // Starts receives on new and free buffers, growing the pool, until more
  // than kPendingTarget are outstanding.
  void startReads();
  // Collects completed receives in start order and decodes them into queue.
  void process(StateEngineRD_SessionRaw& decoder, std::deque<SessionRawSeqRD_t>& queue);
  // Returns once the oldest outstanding receive has completed (with data, or
  // with a failure the next process throws) or the deadline has passed. Runs
  // the handlers that become ready meanwhile and decodes nothing: process
  // does. True when process has something to collect. A `wake` flag that
  // another thread raises (and posts to the event loop) ends the wait too; it
  // is lowered on the way out.
  bool waitForData(std::chrono::steady_clock::time_point deadline, std::atomic<bool>* wake = nullptr);
  // Gives back a pool buffer (index below the pool size) or a temporary buffer.
  void releaseBuffer(StateEngineRD_SessionRaw& decoder, std::uint64_t index);

  std::size_t size() const noexcept { return poolBuffers_i.size(); }
  std::size_t pendingReads() const noexcept { return pendingReads_i.size(); }
  BufferState_enum state(std::size_t index) const { return states_i.at(index); }

private:
  void startRead(std::size_t index);
  // Moves completed receives from the front of the pending list to the ready
  // list; the first receive still outstanding stops it.
  void collectCompleted();
  void decodeReady(StateEngineRD_SessionRaw& decoder, std::deque<SessionRawSeqRD_t>& queue);
  void shrink();

  std::shared_ptr<HandleTCPIP> handle_i;
  std::vector<std::shared_ptr<ReadBuffer>> poolBuffers_i;
  std::vector<BufferState_enum> states_i;
  std::deque<std::size_t> pendingReads_i;
  std::deque<std::size_t> readyBuffers_i;
  std::exception_ptr decodeFailure_i;
};

}  // namespace norvex
