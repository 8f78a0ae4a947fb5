#include "HandleUDP.hpp"

#include "EventHandleTCPIP.hpp"
#include "VQLogger.hpp"

namespace norvex {

HandleUDP::HandleUDP() : ioService_i(1), socket_i(ioService_i), deadline_i(ioService_i) {}

HandleUDP::~HandleUDP() {
  cancelDeadline();
  close();
}

std::size_t HandleUDP::updateEvent() {
  ioService_i.restart();
  return ioService_i.poll_one();
}

void HandleUDP::runOne() {
  ioService_i.restart();
  ioService_i.run_one();
}

void HandleUDP::armDeadline(std::chrono::steady_clock::duration timeout,
                            const std::shared_ptr<EventHandleTCPIP>& event) {
  deadline_i.expires_after(timeout);
  deadlineArmed_i = true;
  deadline_i.async_wait([this, event](const boost::system::error_code& error) {
    if (error == boost::asio::error::operation_aborted) return;
    deadlineArmed_i = false;
    event->handleTimeout();
  });
}

void HandleUDP::cancelDeadline() noexcept {
  if (!deadlineArmed_i) return;
  deadlineArmed_i = false;
  boost::system::error_code ignored;
  deadline_i.cancel(ignored);
}

bool HandleUDP::acceptSender(const udp::endpoint& sender) {
  if (!peer_i || sender.address() == *peer_i) return true;
  // Anybody can send to our port; only the device feeds its stream.
  if (dropped_i++ == 0) {
    VQLOG(warning) << "Dropped a datagram from " << sender << " on the data port of device " << *peer_i
                   << "; further ones are dropped silently.";
  }
  return false;
}

void HandleUDP::close() noexcept {
  if (!socket_i.is_open()) return;
  boost::system::error_code error;
  socket_i.shutdown(udp::socket::shutdown_both, error);
  socket_i.close(error);
  if (error) VQLOG(warning) << "UDP socket close: " << error.message();
}

}  // namespace norvex
