#pragma once
// One TCP connection: its own Asio event loop, the socket and one deadline
// timer. No thread runs the event loop; handlers run only inside updateEvent
// and runOne, in the thread that uses the connection. Not thread-safe: an
// owner shared by threads runs the loop and starts transfers under one lock.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstddef>
#include <memory>

namespace norvex {

class EventHandleTCPIP;

class HandleTCPIP {
public:
  using tcp = boost::asio::ip::tcp;

  // A closed socket bound to a fresh event loop: connect it, or accept into it.
  HandleTCPIP();
  // Cancels an armed deadline and closes the socket if it is still open.
  ~HandleTCPIP();
  HandleTCPIP(const HandleTCPIP&) = delete;
  HandleTCPIP& operator=(const HandleTCPIP&) = delete;

  boost::asio::io_context& ioService() noexcept { return ioService_i; }
  tcp::socket& socket() noexcept { return socket_i; }

  // Runs at most one ready handler, never blocks; returns how many ran.
  // Errors of the event loop are thrown as boost::system::system_error.
  std::size_t updateEvent();
  // Runs exactly one handler, blocking until one is ready.
  void runOne();

  // Arms the deadline (cancelling a wait that was armed); when it expires it
  // marks event as timed out.
  void armDeadline(std::chrono::steady_clock::duration timeout, const std::shared_ptr<EventHandleTCPIP>& event);
  void cancelDeadline() noexcept;
  bool deadlineArmed() const noexcept { return deadlineArmed_i; }

  // Shuts the socket down in both directions and closes it; errors are logged.
  void shutdownAndClose() noexcept;

private:
  boost::asio::io_context ioService_i;
  tcp::socket socket_i;
  boost::asio::steady_timer deadline_i;
  bool deadlineArmed_i = false;
};

}  // namespace norvex
