#pragma once
// The asynchronous gathered write of a connection. writeAsync starts one
// write of every byte of a list of pieces; waitAsync completes it (blocking
// if needed) and throws the transfer's failure.

#include <boost/asio/buffer.hpp>

#include <cstddef>
#include <memory>
#include <vector>

namespace norvex {

class HandleTCPIP;
class EventHandleTCPIP;

using GatherList = std::vector<boost::asio::const_buffer>;

template <class Protocol, class Hardware>
class WriteBuffer_TCPIP {
public:
  explicit WriteBuffer_TCPIP(std::shared_ptr<HandleTCPIP> handle = nullptr);
  // An outstanding write is not waited for: the connection is closed first.
  ~WriteBuffer_TCPIP();
  WriteBuffer_TCPIP(const WriteBuffer_TCPIP&) = delete;
  WriteBuffer_TCPIP& operator=(const WriteBuffer_TCPIP&) = delete;

  void setHandle(std::shared_ptr<HandleTCPIP> handle);

  // The list and the bytes it names must stay untouched until waitAsync.
  void writeAsync(const GatherList& list);
  // Without a pending write it evaluates the stored result again, so a failed
  // write fails on every later call.
  void waitAsync();

  bool pending() const noexcept { return pending_i; }
  bool finished() const noexcept;

private:
  std::shared_ptr<HandleTCPIP> handle_i;
  std::shared_ptr<EventHandleTCPIP> event_i;
  bool pending_i = false;
  bool timeoutReported_i = false;
};

}  // namespace norvex
