#pragma once
// One receive buffer of a connection. receiveNow takes what has arrived
// without waiting; readAsync starts a receive that waitAsync completes
// (blocking if needed). waitAsync sets the valid byte count and throws the
// transfer's failure. Both work on the socket directly: no event loop runs.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace norvex {

namespace detail {
// Leaves new elements uninitialised: a receive overwrites them anyway, and
// untouched pages of an idle pool buffer stay unallocated.
template <class T>
struct DefaultInitAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = DefaultInitAllocator<U>;
  };
  using std::allocator<T>::allocator;
  template <class U>
  void construct(U* place) noexcept {
    ::new (static_cast<void*>(place)) U;
  }
  template <class U, class... Args>
  void construct(U* place, Args&&... args) {
    ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
  }
};
}  // namespace detail

class HandleTCPIP;
class EventHandleTCPIP;

template <class Protocol, class Hardware>
class ReadBuffer_TCPIP {
public:
  static constexpr std::size_t kDefaultCapacity = 0x100000;

  explicit ReadBuffer_TCPIP(std::shared_ptr<HandleTCPIP> handle, std::size_t capacity = kDefaultCapacity);
  ~ReadBuffer_TCPIP();
  ReadBuffer_TCPIP(const ReadBuffer_TCPIP&) = delete;
  ReadBuffer_TCPIP& operator=(const ReadBuffer_TCPIP&) = delete;

  // Starts one receive of up to size bytes; completes as soon as one byte arrived.
  void readAsync(std::uint64_t size);
  // Receives up to size bytes of what has arrived, without waiting. True when
  // bytes came or the connection ended or failed (waitAsync then gives the
  // byte count or throws the failure); false when nothing was there.
  bool receiveNow(std::uint64_t size);
  // Completes the receive. Without a pending receive it evaluates the stored
  // result again, so a failed read fails on every later call.
  void waitAsync();

  bool pending() const noexcept { return pending_i; }
  // The last receive has ended (true for a new buffer).
  bool finished() const noexcept;

  std::uint8_t* data() noexcept { return buffer_i.data(); }
  std::size_t blockSize() const noexcept { return blockSize_i; }
  std::size_t position() const noexcept { return position_i; }
  void setPosition(std::size_t position) noexcept { position_i = position; }
  std::size_t capacity() const noexcept { return capacity_i; }
  // No valid bytes, position at the start.
  void rewind() noexcept {
    blockSize_i = 0;
    position_i = 0;
  }

private:
  void prepare(std::uint64_t size);
  // One non-blocking receive; true once the receive has ended.
  bool attempt();

  std::shared_ptr<HandleTCPIP> handle_i;
  std::shared_ptr<EventHandleTCPIP> event_i;
  std::vector<std::uint8_t, detail::DefaultInitAllocator<std::uint8_t>> buffer_i;
  std::size_t blockSize_i = 0;
  std::size_t position_i = 0;
  std::size_t capacity_i;
  bool pending_i = false;
  bool timeoutReported_i = false;
};

}  // namespace norvex
