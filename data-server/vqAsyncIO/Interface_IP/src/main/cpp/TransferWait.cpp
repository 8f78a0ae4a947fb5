#include "TransferWait.hpp"

#include "VQLogger.hpp"

#include <boost/asio/error.hpp>

#include <poll.h>

#include <cerrno>
#include <chrono>

namespace norvex {
namespace detail {

namespace {
constexpr auto kTransferDeadline = std::chrono::seconds(10);
}  // namespace

void waitTransfer(int socket, short events, const std::function<bool()>& attempt, bool& pending, bool& timeoutReported,
                  const TransferTexts& texts) {
  if (!pending) return;
  pending = false;

  bool waited = false;
  bool timedOut = false;
  const auto deadline = std::chrono::steady_clock::now() + kTransferDeadline;
  while (!attempt()) {
    waited = true;
    int timeoutMs = -1;
    if (!timedOut) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      timeoutMs = left.count() > 0 ? static_cast<int>(left.count()) : 0;
    }
    pollfd ready{socket, events, 0};
    // A failed or closed socket reports itself as ready: the next attempt
    // then ends the transfer with its failure.
    if (::poll(&ready, 1, timeoutMs) != 0 || timedOut) continue;
    timedOut = true;
    if (!timeoutReported) {
      VQLOG(error) << texts.timeout;
      timeoutReported = true;
    }
  }
  if (timedOut || waited || !timeoutReported) return;
  VQLOG(error) << texts.recovered;
  timeoutReported = false;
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
