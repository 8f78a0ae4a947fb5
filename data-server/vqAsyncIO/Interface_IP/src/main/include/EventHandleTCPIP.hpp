#pragma once
// The completion record of one transfer. A buffer and the handlers bound to
// its transfer share it, so a handler that runs after its transfer was given
// up still finds a live record.

#include <boost/system/error_code.hpp>

#include <cstddef>

namespace norvex {

class EventHandleTCPIP {
public:
  // Before a new transfer: not finished, nothing transferred, no error.
  void reset() noexcept;

  // Completion handler of a read or a write.
  void transfer_wait_handler(const boost::system::error_code& error, std::size_t bytes) noexcept;
  // Handler of the connection's deadline while a wait on this transfer is armed.
  void handleTimeout();

  bool finished() const noexcept { return finished_i; }
  std::size_t bytes() const noexcept { return bytes_i; }
  // Kept until the next transfer starts, so repeated waits see the same failure.
  const boost::system::error_code& error() const noexcept { return error_i; }
  bool timedOut() const noexcept { return timedOut_i; }

private:
  bool finished_i = true;
  std::size_t bytes_i = 0;
  boost::system::error_code error_i;
  bool timedOut_i = false;
};

}  // namespace norvex
