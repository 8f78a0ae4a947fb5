#pragma once
// The part of waitAsync that reads and writes share: completing one transfer
// on a connection whose event loop no thread runs.

#include <boost/system/error_code.hpp>

#include <memory>
#include <string>

namespace norvex {

class HandleTCPIP;
class EventHandleTCPIP;

namespace detail {

struct TransferTexts {
  const char* timeout;
  const char* recovered;
};

// Completes a pending transfer: runs ready handlers, blocks with a 10 s
// deadline, and after a timeout keeps polling every 5 ms until the transfer
// finishes. Reports the timeout once and the recovery at the next transfer
// that completes at once. Clears pending. Does nothing when not pending.
void waitTransfer(HandleTCPIP& handle, const std::shared_ptr<EventHandleTCPIP>& event, bool& pending,
                  bool& timeoutReported, const TransferTexts& texts);

// How the result of a transfer is reported. Asio error codes are compared by
// value and category: end of stream has the number 2 in Asio's own category,
// which is not the system's error 2.
enum class TransferOutcome_enum { success, remoteClosed, connectionReset, other };
TransferOutcome_enum classifyTransferError(const boost::system::error_code& error) noexcept;

}  // namespace detail
}  // namespace norvex
