#pragma once
// The part of waitAsync that reads and writes share: completing one transfer
// that is moved on by non-blocking attempts on the socket itself, without an
// event loop.

#include <boost/system/error_code.hpp>

#include <functional>

namespace norvex {
namespace detail {

struct TransferTexts {
  const char* timeout;
  const char* recovered;
};

// Completes a pending transfer: calls attempt (true once the transfer has
// ended, with data or with a failure) and waits for the socket to become
// ready for events between attempts. A transfer that has not ended within
// 10 s is reported once and then waited for without bound: its buffer stays
// in use until it ends. The recovery is reported at the next transfer that
// completes at once. Clears pending. Does nothing when not pending.
void waitTransfer(int socket, short events, const std::function<bool()>& attempt, bool& pending, bool& timeoutReported,
                  const TransferTexts& texts);

// How the result of a transfer is reported. Asio error codes are compared by
// value and category: end of stream has the number 2 in Asio's own category,
// which is not the system's error 2.
enum class TransferOutcome_enum { success, remoteClosed, connectionReset, other };
TransferOutcome_enum classifyTransferError(const boost::system::error_code& error) noexcept;

}  // namespace detail
}  // namespace norvex
