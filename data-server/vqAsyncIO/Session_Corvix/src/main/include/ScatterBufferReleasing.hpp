#pragma once
// The read-buffer pool of a session. A poll receives what has arrived at
// once, into the first free buffer (no receive stays outstanding, so no
// event loop runs), hands each filled buffer to the decoder in arrival order,
// and keeps a decoded buffer until every record pointing into it has been
// consumed.

#include "SessionMessage.hpp"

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
    free_enum = 2,
    inUse_enum = 64,  // decoded; records still point into it
  };

  static constexpr std::size_t kReadSize = 0x100000;
  // Above this many buffers the pool gives one idle buffer back per poll,
  // as long as another one stays free.
  static constexpr std::size_t kShrinkAbove = 2;

  void setHandle(std::shared_ptr<HandleTCPIP> handle);

  // Adds one new buffer bound to the connection.
  void grow();
  // Receives everything that has arrived (unless receive is false: the
  // caller knows nothing has) and decodes it into queue. Never waits. A read
  // failure is thrown once what arrived before it has been decoded, and again
  // at every later call.
  void process(StateEngineRD_SessionRaw& decoder, std::deque<SessionRawSeqRD_t>& queue, bool receive = true);
  // The next process throws: a wait for data must not sleep on it.
  bool failed() const noexcept { return readFailure_i || decodeFailure_i; }
  // Gives back a pool buffer (index below the pool size) or a temporary buffer.
  void releaseBuffer(StateEngineRD_SessionRaw& decoder, std::uint64_t index);

  std::size_t size() const noexcept { return poolBuffers_i.size(); }
  BufferState_enum state(std::size_t index) const { return states_i.at(index); }

private:
  // The first free buffer; the pool grows when every buffer is in use.
  std::size_t freeBuffer();
  void decode(StateEngineRD_SessionRaw& decoder, std::deque<SessionRawSeqRD_t>& queue, std::size_t index);
  void shrink();

  std::shared_ptr<HandleTCPIP> handle_i;
  std::vector<std::shared_ptr<ReadBuffer>> poolBuffers_i;
  std::vector<BufferState_enum> states_i;
  std::exception_ptr readFailure_i;
  std::exception_ptr decodeFailure_i;
};

}  // namespace norvex
