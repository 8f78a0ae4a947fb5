#include "HandleTCPIP.hpp"

#include "EventHandleTCPIP.hpp"
#include "VQLogger.hpp"

namespace norvex {

// The loop of a connection is only ever run by one thread at a time: the one
// thread that uses it, or, where several threads share a connection (a
// network device's transport), whoever holds its owner's loop lock.
HandleTCPIP::HandleTCPIP() : ioService_i(1), socket_i(ioService_i), deadline_i(ioService_i) {}

HandleTCPIP::~HandleTCPIP() {
  cancelDeadline();
  if (socket_i.is_open()) shutdownAndClose();
}

std::size_t HandleTCPIP::updateEvent() {
  ioService_i.restart();
  return ioService_i.poll_one();
}

void HandleTCPIP::runOne() {
  ioService_i.restart();
  ioService_i.run_one();
}

void HandleTCPIP::armDeadline(std::chrono::steady_clock::duration timeout,
                              const std::shared_ptr<EventHandleTCPIP>& event) {
  deadline_i.expires_after(timeout);  // cancels a wait that was armed
  deadlineArmed_i = true;
  deadline_i.async_wait([this, event](const boost::system::error_code& error) {
    if (error == boost::asio::error::operation_aborted) return;  // cancelled or re-armed
    deadlineArmed_i = false;
    event->handleTimeout();
  });
}

void HandleTCPIP::cancelDeadline() noexcept {
  if (!deadlineArmed_i) return;
  deadlineArmed_i = false;
  boost::system::error_code ignored;
  deadline_i.cancel(ignored);
}

void HandleTCPIP::shutdownAndClose() noexcept {
  boost::system::error_code error;
  socket_i.shutdown(tcp::socket::shutdown_both, error);
  if (error && error != boost::asio::error::not_connected) {
    VQLOG(debug) << "Socket shutdown: " << error.message();
  }
  socket_i.close(error);
  if (error) VQLOG(warning) << "Socket close: " << error.message();
}

}  // namespace norvex
