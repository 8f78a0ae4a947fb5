/*
 * Keeps the outcome of one transfer from reset() to the handler that stores its bytes and error; a
 * timeout is flagged and logged but does not finish the transfer.
 */
#include "EventHandleTCPIP.hpp"

#include "VQLogger.hpp"

namespace norvex {

void EventHandleTCPIP::reset() noexcept {
  finished_i = false;
  bytes_i = 0;
  error_i.clear();
  timedOut_i = false;
}

void EventHandleTCPIP::transfer_wait_handler(const boost::system::error_code& error, std::size_t bytes) noexcept {
  finished_i = true;
  bytes_i = bytes;
  error_i = error;
}

void EventHandleTCPIP::handleTimeout() {
  timedOut_i = true;
  if (!finished_i) {
    VQLOG(warning) << "Timeout is over but transfer is not marked as finished!";
  }
}

}  // namespace norvex
