#include "ScatterBufferReleasing.hpp"

#include "StateEngineRD_SessionRaw.hpp"
#include "TCPIPSessionRaw.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"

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
  states_i.push_back(free_enum);
}

template <class Transport>
std::size_t ScatterBufferReleasing<Transport>::freeBuffer() {
  for (std::size_t i = 0; i < states_i.size(); ++i) {
    if (states_i[i] == free_enum) return i;
  }
  grow();
  return poolBuffers_i.size() - 1;
}

template <class Transport>
void ScatterBufferReleasing<Transport>::process(StateEngineRD_SessionRaw& decoder, std::deque<SessionRawSeqRD_t>& queue,
                                                bool receive) {
  // A stream the decoder could not follow cannot be resynchronised.
  if (decodeFailure_i) std::rethrow_exception(decodeFailure_i);
  if (readFailure_i) std::rethrow_exception(readFailure_i);
  bool decoded = false;
  // NOLINTNEXTLINE(bugprone-infinite-loop): the body leaves by break or return once nothing more is read.
  while (receive) {
    const std::size_t index = freeBuffer();
    ReadBuffer& buffer = *poolBuffers_i[index];
    if (!buffer.receiveNow(kReadSize)) break;
    try {
      buffer.waitAsync();
    } catch (const std::exception& e) {
      buffer.rewind();
      readFailure_i = std::current_exception();
      // What arrived before the failure is decoded first, so no message that
      // reached us before it is lost; the failure comes with the next poll.
      if (!decoded) throw;
      VQLOG(debug) << "Read failure reported at the next poll: " << e.what();
      break;
    }
    // A receive that did not fill the buffer took everything there was.
    const bool drained = buffer.blockSize() < kReadSize;
    decode(decoder, queue, index);
    decoded = true;
    if (drained) break;
  }
  shrink();
}

template <class Transport>
void ScatterBufferReleasing<Transport>::decode(StateEngineRD_SessionRaw& decoder, std::deque<SessionRawSeqRD_t>& queue,
                                               std::size_t index) {
  ReadBuffer& buffer = *poolBuffers_i[index];
  // Until the decoder says otherwise, records may point into the buffer.
  states_i[index] = inUse_enum;
  ByteBlock block{buffer.data(), buffer.blockSize(), buffer.position()};
  bool referenced = false;
  try {
    referenced = decoder.process(block, queue, index);
  } catch (...) {
    decodeFailure_i = std::current_exception();
    throw;
  }
  buffer.setPosition(block.position);
  if (referenced) return;
  buffer.rewind();
  states_i[index] = free_enum;
}

template <class Transport>
void ScatterBufferReleasing<Transport>::shrink() {
  if (poolBuffers_i.size() <= kShrinkAbove || states_i.back() != free_enum) return;
  // The last free buffer stays for the next receive: a pool whose other
  // buffers are all held would otherwise allocate one anew at every poll.
  bool otherFree = false;
  for (std::size_t i = 0; i + 1 < states_i.size() && !otherFree; ++i) otherFree = states_i[i] == free_enum;
  if (!otherFree) return;
  poolBuffers_i.pop_back();
  states_i.pop_back();
}

template <class Transport>
void ScatterBufferReleasing<Transport>::releaseBuffer(StateEngineRD_SessionRaw& decoder, std::uint64_t index) {
  if (index < poolBuffers_i.size()) {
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
