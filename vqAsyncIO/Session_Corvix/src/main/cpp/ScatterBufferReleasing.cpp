#include "ScatterBufferReleasing.hpp"

#include "StateEngineRD_SessionRaw.hpp"
#include "TCPIPSessionRaw.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"

#include <boost/asio/io_context.hpp>

#include <exception>
#include <string>

namespace norvex {

template <class Transport>
void ScatterBufferReleasing<Transport>::setHandle(std::shared_ptr<HandleTCPIP> handle) {
  handle_i = std::move(handle);
}

template <class Transport>
void ScatterBufferReleasing<Transport>::grow() {
  if (poolBuffers_i.size() >= kTemporaryBufferIndexBase) {
    VQ_THROW(VQIOInternalException("Too many read buffers in the session pool."));
  }
  poolBuffers_i.push_back(std::make_shared<ReadBuffer>(handle_i, kReadSize));
  states_i.push_back(new_enum);
}

template <class Transport>
void ScatterBufferReleasing<Transport>::startRead(std::size_t index) {
  pendingReads_i.push_back(index);
  poolBuffers_i[index]->readAsync(kReadSize);
  states_i[index] = reading_enum;
}

template <class Transport>
void ScatterBufferReleasing<Transport>::startReads() {
  for (std::size_t i = 0; i < poolBuffers_i.size() && pendingReads_i.size() <= kPendingTarget; ++i) {
    if (states_i[i] == new_enum || states_i[i] == free_enum) startRead(i);
  }
  while (pendingReads_i.size() <= kPendingTarget) {
    grow();
    startRead(poolBuffers_i.size() - 1);
  }
}

template <class Transport>
void ScatterBufferReleasing<Transport>::process(StateEngineRD_SessionRaw& decoder,
                                                std::deque<SessionRawSeqRD_t>& queue) {
  // A stream the decoder could not follow cannot be resynchronised.
  if (decodeFailure_i) std::rethrow_exception(decodeFailure_i);
  for (std::size_t index : pendingReads_i) {
    // A receive that has completed needs no look at the event loop: each
    // look is a system call.
    if (poolBuffers_i[index]->finished()) continue;
    handle_i->updateEvent();
    if (!poolBuffers_i[index]->finished()) break;
  }
  try {
    collectCompleted();
  } catch (const std::exception& e) {
    // The failed receive stays at the front of the pending list and fails
    // again at the next poll. What arrived before it is decoded first, so no
    // message that reached us before the failure is lost.
    if (readyBuffers_i.empty()) throw;
    VQLOG(debug) << "Read failure reported at the next poll: " << e.what();
  }
  shrink();
  try {
    decodeReady(decoder, queue);
  } catch (...) {
    decodeFailure_i = std::current_exception();
    throw;
  }
}

template <class Transport>
bool ScatterBufferReleasing<Transport>::waitForData(std::chrono::steady_clock::time_point deadline,
                                                    std::atomic<bool>* wake) {
  if (decodeFailure_i || !readyBuffers_i.empty()) return true;
  const auto woken = [wake] { return wake && wake->exchange(false); };
  if (woken()) return true;
  // Arriving bytes complete the oldest receive first; without one outstanding
  // they would wake nobody.
  startReads();
  const std::shared_ptr<ReadBuffer> oldest = poolBuffers_i[pendingReads_i.front()];
  boost::asio::io_context& loop = handle_i->ioService();
  while (!oldest->finished()) {
    // Other handlers (a write completing) may run first: keep waiting for the receive.
    loop.restart();
    if (loop.run_one_until(deadline) == 0) return oldest->finished() || woken();
    if (woken()) return true;
  }
  return true;
}

template <class Transport>
void ScatterBufferReleasing<Transport>::collectCompleted() {
  while (!pendingReads_i.empty()) {
    const std::size_t index = pendingReads_i.front();
    ReadBuffer& buffer = *poolBuffers_i[index];
    if (buffer.pending() && !buffer.finished()) return;
    buffer.waitAsync();
    states_i[index] = ready_enum;
    pendingReads_i.pop_front();
    readyBuffers_i.push_back(index);
  }
}

template <class Transport>
void ScatterBufferReleasing<Transport>::shrink() {
  if (poolBuffers_i.size() <= kShrinkAbove) return;
  const BufferState_enum last = states_i.back();
  if (last != new_enum && last != free_enum) return;
  poolBuffers_i.pop_back();
  states_i.pop_back();
}

template <class Transport>
void ScatterBufferReleasing<Transport>::decodeReady(StateEngineRD_SessionRaw& decoder,
                                                    std::deque<SessionRawSeqRD_t>& queue) {
  while (!readyBuffers_i.empty()) {
    const std::size_t index = readyBuffers_i.front();
    ReadBuffer& buffer = *poolBuffers_i[index];
    readyBuffers_i.pop_front();
    // Until the decoder says otherwise, records may point into the buffer.
    states_i[index] = inUse_enum;
    ByteBlock block{buffer.data(), buffer.blockSize(), buffer.position()};
    const bool referenced = decoder.process(block, queue, index);
    buffer.setPosition(block.position);
    if (referenced) continue;
    buffer.rewind();
    states_i[index] = free_enum;
  }
}

template <class Transport>
void ScatterBufferReleasing<Transport>::releaseBuffer(StateEngineRD_SessionRaw& decoder, std::uint64_t index) {
  if (index < poolBuffers_i.size()) {
    // A buffer with a read outstanding must never be handed out again.
    if (states_i[index] != inUse_enum) {
      VQ_THROW(VQIOInternalException("Release of read buffer " + std::to_string(index) + " that is not in use."));
    }
    poolBuffers_i[index]->rewind();
    states_i[index] = free_enum;
    return;
  }
  if (index < kTemporaryBufferIndexBase) {
    VQ_THROW(VQIOInternalException("Release of read buffer " + std::to_string(index) + " outside the pool."));
  }
  decoder.releaseTemporary(index);
}

template class ScatterBufferReleasing<TCPIPSessionRaw>;

}  // namespace norvex
