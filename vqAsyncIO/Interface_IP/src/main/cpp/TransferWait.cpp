#include "TransferWait.hpp"

#include "EventHandleTCPIP.hpp"
#include "HandleTCPIP.hpp"
#include "VQLogger.hpp"

#include <boost/asio/error.hpp>

#include <cerrno>
#include <chrono>
#include <thread>

namespace norvex {
namespace detail {

namespace {
constexpr auto kTransferDeadline = std::chrono::seconds(10);
constexpr auto kStalledPollInterval = std::chrono::milliseconds(5);
}  // namespace

void waitTransfer(HandleTCPIP& handle, const std::shared_ptr<EventHandleTCPIP>& event, bool& pending,
                  bool& timeoutReported, const TransferTexts& texts) {
  if (!pending) return;
  pending = false;
  handle.updateEvent();

  bool armed = false;
  while (!event->finished()) {
    if (!armed) {
      handle.armDeadline(kTransferDeadline, event);
      armed = true;
    }
    handle.runOne();
    if (!event->timedOut()) continue;
    if (!timeoutReported) {
      VQLOG(error) << texts.timeout;
      timeoutReported = true;
    }
    // A stalled transfer is not abandoned: its buffer stays in use until it ends.
    while (!event->finished()) {
      handle.updateEvent();
      std::this_thread::sleep_for(kStalledPollInterval);
    }
  }
  if (event->timedOut()) return;
  if (armed) {
    handle.cancelDeadline();
  } else if (timeoutReported) {
    VQLOG(error) << texts.recovered;
    timeoutReported = false;
  }
}

TransferOutcome_enum classifyTransferError(const boost::system::error_code& error) noexcept {
  if (!error) return TransferOutcome_enum::success;
  if (error == boost::asio::error::eof ||
      error == boost::system::error_code(EREMOTEIO, boost::system::system_category())) {
    return TransferOutcome_enum::remoteClosed;
  }
  // A write to a peer that has closed fails with a broken pipe rather than a
  // reset; for the session both mean the peer is gone.
  if (error == boost::asio::error::connection_reset || error == boost::asio::error::broken_pipe) {
    return TransferOutcome_enum::connectionReset;
  }
  return TransferOutcome_enum::other;
}

}  // namespace detail
}  // namespace norvex
