#pragma once
// The gathered write of a connection. writeAsync hands the socket what it
// takes at once and keeps the rest; progress moves the rest on without
// waiting, waitAsync completes it (blocking if needed) and throws the
// transfer's failure. It works on the socket directly: no event loop runs.

#include <boost/asio/buffer.hpp>

#include <sys/uio.h>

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
  ~WriteBuffer_TCPIP();
  WriteBuffer_TCPIP(const WriteBuffer_TCPIP&) = delete;
  WriteBuffer_TCPIP& operator=(const WriteBuffer_TCPIP&) = delete;

  void setHandle(std::shared_ptr<HandleTCPIP> handle);

  // The bytes the list names must stay untouched until waitAsync.
  void writeAsync(const GatherList& list);
  // Writes what the socket takes now of a pending write; true once it has ended.
  bool progress();
  // Without a pending write it evaluates the stored result again, so a failed
  // write fails on every later call.
  void waitAsync();

  bool pending() const noexcept { return pending_i; }
  bool finished() const noexcept;

private:
  // One non-blocking write of what is left; true once the write has ended.
  bool attempt();

  std::shared_ptr<HandleTCPIP> handle_i;
  std::shared_ptr<EventHandleTCPIP> event_i;
  // What is left to write: pieces from first_i on, the first one shortened.
  std::vector<iovec> pieces_i;
  std::size_t first_i = 0;
  std::size_t written_i = 0;
  bool pending_i = false;
  bool timeoutReported_i = false;
};

}  // namespace norvex
