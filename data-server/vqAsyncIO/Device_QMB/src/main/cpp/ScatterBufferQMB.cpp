#include "ScatterBufferQMB.hpp"

#include "HandleTCPIP.hpp"
#include "HandleUDP.hpp"
#include "MonotonicClock.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"

#include <boost/asio/ip/udp.hpp>
#include <boost/system/error_code.hpp>

#include <sys/socket.h>
#include <sys/uio.h>

#include <array>
#include <cerrno>
#include <string>

namespace norvex {

template <class T>
ScatterBufferQMB<T>::ScatterBufferQMB(std::chrono::microseconds timeout)
    : slots_i(kBuffers), lastData_i(std::int64_t(monotonicNs())), timeoutNs_i(timeout.count() * 1000) {
  for (auto& buffer : buffers_i) buffer.updateMaxSize(kMaxRead);
}

template <class T>
void ScatterBufferQMB<T>::assign(const std::shared_ptr<Handle>& handle) {
  handle_i = handle;
  for (auto& buffer : buffers_i) buffer.assign(handle);
}

template <class T>
void ScatterBufferQMB<T>::touch() {
  lastData_i = std::int64_t(monotonicNs());
}

template <class T>
bool ScatterBufferQMB<T>::anyFree() const noexcept {
  return freeCount_i > 0;
}

template <class T>
void ScatterBufferQMB<T>::startReads() {
  if constexpr (kDirect) return;  // the ring receives for itself
  for (std::size_t i = 0; i < kBuffers; ++i) {
    Buffer& buffer = buffers_i[i];
    if (buffer.pending() || buffer.blockSize() != 0) continue;
    if (state_i[i] != 0) {
      VQLOG(warning) << "Starting a read on a buffer with state " << state_i[i] << ". This behavior is not expected";
      state_i[i] = 0;
    }
    buffer.readAsync(kMaxRead);
    --freeCount_i;
    startOrder_i.push_back(i);
    readIndex_i[i] = nextIndex_i++;
  }
}

template <class T>
void ScatterBufferQMB<T>::collect(std::int64_t now, std::uint32_t& ready) {
  std::size_t polled = 0;
  bool idle = false;
  for (std::size_t entry = 0; entry < startOrder_i.size(); ++entry) {
    const std::size_t b = startOrder_i[entry];
    Buffer& buffer = buffers_i[b];
    if (buffer.pending()) {
      // One handle serves the whole ring: the completion that runs may be
      // any buffer's, so a buffer may find its own already done. An empty
      // poll means nothing further is ready yet.
      if (!buffer.finished()) {
        if (polled >= T::kPollLimit || idle) break;
        idle = handle_i->updateEvent() == 0;
        ++polled;
      }
      if (buffer.finished()) {
        try {
          buffer.waitAsync();  // the completion has run: does not block
        } catch (...) {
          ++freeCount_i;
          throw;
        }
        if (buffer.blockSize() != 0) {
          lastData_i = now;  // a stranger's datagram does not count
        } else {
          ++freeCount_i;
        }
        state_i[b] = 1;
        Slot& slot = slots_i[readIndex_i[b] & kMask];
        if (slot.filled && slot.buffer != b && buffers_i[slot.buffer].blockSize() != 0) {
          buffers_i[slot.buffer].rewind();
          ++freeCount_i;
          VQLOG(error) << "Got a new UDP package, but buffer is still occupied with another package.";
        }
        slot = Slot{true, b};
      }
    }
    if (state_i[b] == 1 && buffer.blockSize() != 0) ++ready;
  }
}

template <class T>
void ScatterBufferQMB<T>::handToEngine(StateEngineRD_QMB& engine, std::vector<Seq_t>& out, std::uint32_t ready) {
  for (std::size_t handed = 0; handed < kBuffers; ++handed) {
    const std::size_t k = std::size_t(nextSlot_i & kMask);
    Slot& slot = slots_i[k];
    if (slot.filled) {
      Buffer& buffer = buffers_i[slot.buffer];
      const bool held = buffer.blockSize() != 0;
      engine.process(buffer, out, slot.buffer);
      if (buffer.blockSize() != 0) return;  // the engine paused: same slot next time
      if (held) ++freeCount_i;
      state_i[slot.buffer] = 0;
      slot.filled = false;
    } else {
      // Direct receives fill the slots in order: nothing follows an empty one.
      if constexpr (kDirect) return;
      // A receive posted earlier has not completed; skip it only when many
      // later ones wait and the slot's last buffer was really filled.
      if (ready <= kBuffers / 2) return;
      const std::size_t b = slot.buffer;
      if (state_i[b] != 1) return;
      VQLOG(warning) << "Dropped data: " << k;
      state_i[b] = 0;
      if (buffers_i[b].blockSize() != 0) ++freeCount_i;
      buffers_i[b].rewind();
    }
    ++nextSlot_i;
  }
}

template <class T>
void ScatterBufferQMB<T>::receiveDirect(std::int64_t now) {
  constexpr std::size_t kBatch = 32;
  std::array<mmsghdr, kBatch> messages{};
  std::array<iovec, kBatch> parts{};
  std::array<boost::asio::ip::udp::endpoint, kBatch> senders;
  const int fd = handle_i->socket().native_handle();
  std::size_t taken = 0;
  while (taken < T::kPollLimit) {
    // The buffers that follow in ring order, while they are free.
    std::size_t count = 0;
    while (count < kBatch && taken + count < T::kPollLimit) {
      const std::size_t b = std::size_t((nextIndex_i + count) & kMask);
      if (slots_i[b].filled || state_i[b] != 0 || buffers_i[b].blockSize() != 0) break;
      parts[count] = iovec{buffers_i[b].prepareDirect(kMaxRead), kMaxRead};
      messages[count] = mmsghdr{};
      messages[count].msg_hdr.msg_name = senders[count].data();
      messages[count].msg_hdr.msg_namelen = socklen_t(senders[count].capacity());
      messages[count].msg_hdr.msg_iov = &parts[count];
      messages[count].msg_hdr.msg_iovlen = 1;
      ++count;
    }
    if (count == 0) return;
    const int got = ::recvmmsg(fd, messages.data(), unsigned(count), MSG_DONTWAIT, nullptr);
    if (got < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
      const boost::system::error_code error(errno, boost::system::system_category());
      VQ_THROW(
          VQIOInternalException("Read error " + std::to_string(error.value()) + " during receive: " + error.message()));
    }
    for (int i = 0; i < got; ++i) {
      const std::size_t b = std::size_t(nextIndex_i & kMask);
      Buffer& buffer = buffers_i[b];
      senders[std::size_t(i)].resize(messages[std::size_t(i)].msg_hdr.msg_namelen);
      buffer.takeDirect(messages[std::size_t(i)].msg_len, senders[std::size_t(i)]);
      // A stranger's datagram keeps its slot as an empty buffer, so the
      // order holds; the engine passes over it.
      if (buffer.blockSize() != 0) {
        lastData_i = now;
        --freeCount_i;
      }
      state_i[b] = 1;
      readIndex_i[b] = nextIndex_i++;
      slots_i[b] = Slot{true, b};
    }
    taken += std::size_t(got);
    if (std::size_t(got) < count) return;
  }
}

template <class T>
void ScatterBufferQMB<T>::leaveOutGap(std::int64_t now) {
  lastData_i += std::int64_t(steps_i.step(std::uint64_t(now)));
}

template <class T>
void ScatterBufferQMB<T>::process(StateEngineRD_QMB& engine, std::vector<Seq_t>& out, std::int64_t now) {
  leaveOutGap(now);
  std::uint32_t ready = 0;
  if constexpr (kDirect) {
    receiveDirect(now);
    ready = std::uint32_t(nextIndex_i - nextSlot_i);
    timedOut_i = (now - lastData_i) > timeoutNs_i;
    // Buffers waiting for data: those free to receive the next datagrams.
    engine.setBufferFigures(std::uint32_t(freeCount_i), ready);
    handToEngine(engine, out, ready);
    return;
  }
  collectPosted(now, ready);
  timedOut_i = (now - lastData_i) > timeoutNs_i;
  engine.setBufferFigures(std::uint32_t(startOrder_i.size()), ready);
  handToEngine(engine, out, ready);
}

template <class T>
void ScatterBufferQMB<T>::collectPosted(std::int64_t now, std::uint32_t& ready) {
  collect(now, ready);
  while (!startOrder_i.empty() && !buffers_i[startOrder_i.front()].pending()) startOrder_i.pop_front();
}

template <class T>
void ScatterBufferQMB<T>::collectOnly(std::int64_t now) {
  if constexpr (kDirect) return;  // a datagram socket has no connection to lose
  leaveOutGap(now);
  std::uint32_t ready = 0;
  collectPosted(now, ready);
}

template class ScatterBufferQMB<TCPQMB>;
template class ScatterBufferQMB<UDPQMB>;

}  // namespace norvex
