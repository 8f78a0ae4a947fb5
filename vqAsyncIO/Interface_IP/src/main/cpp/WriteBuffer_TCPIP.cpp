/*
 * Sends a caller's list of memory pieces over a TCP connection as one write. writeAsync() passes
 * the list to Asio as a pair of pointers, the handler stores the outcome in the shared event, and
 * waitAsync() drives the loop until the outcome is there and translates a failure into an
 * exception. One write can be pending per object.
 */
#include "WriteBuffer_TCPIP.hpp"

#include "EventHandleTCPIP.hpp"
#include "HandleTCPIP.hpp"
#include "TCPIPSessionRaw.hpp"
#include "TransferWait.hpp"
#include "VQException.hpp"

#include <boost/asio/write.hpp>

#include <string>

namespace norvex {

namespace {
const detail::TransferTexts kWriteTexts = {"Timeout during TCP write.", "Recovered from timeout during TCP write."};

// Hands the caller's list to Asio without copying it: the list outlives the
// write by contract, and a copy would allocate on every flush.
class GatherView {
public:
  using value_type = boost::asio::const_buffer;
  using const_iterator = const boost::asio::const_buffer*;
  // The pointers go stale if the list reallocates or is destroyed; an empty list gives a range
  // without pieces.
  explicit GatherView(const GatherList& list) : begin_i(list.data()), end_i(list.data() + list.size()) {}
  const_iterator begin() const noexcept { return begin_i; }
  const_iterator end() const noexcept { return end_i; }

private:
  const_iterator begin_i;
  const_iterator end_i;
};
}  // namespace

template <class Protocol, class Hardware>
WriteBuffer_TCPIP<Protocol, Hardware>::WriteBuffer_TCPIP(std::shared_ptr<HandleTCPIP> handle)
    : handle_i(std::move(handle)), event_i(std::make_shared<EventHandleTCPIP>()) {}

template <class Protocol, class Hardware>
WriteBuffer_TCPIP<Protocol, Hardware>::~WriteBuffer_TCPIP() = default;

template <class Protocol, class Hardware>
void WriteBuffer_TCPIP<Protocol, Hardware>::setHandle(std::shared_ptr<HandleTCPIP> handle) {
  // Call this without a pending write: waitAsync() drives the loop of the handle stored here,
  // which has to be the one the write was started on.
  handle_i = std::move(handle);
}

template <class Protocol, class Hardware>
bool WriteBuffer_TCPIP<Protocol, Hardware>::finished() const noexcept {
  return event_i->finished();
}

template <class Protocol, class Hardware>
void WriteBuffer_TCPIP<Protocol, Hardware>::writeAsync(const GatherList& list) {
  if (pending_i) VQ_THROW(VQInternalException("writeAsync() called while a write is still pending."));
  if (!handle_i) VQ_THROW(VQInternalException("writeAsync() called on a write buffer without connection."));
  // Has to come before the start, so that the result of the former write is not taken for the new
  // one.
  event_i->reset();
  std::shared_ptr<EventHandleTCPIP> event = event_i;
  // async_write may send in several steps, and other data written to the socket meanwhile could
  // land between them; the pending_i check prevents that only for this object.
  boost::asio::async_write(
      handle_i->socket(), GatherView(list),
      [event](const boost::system::error_code& error, std::size_t bytes) { event->transfer_wait_handler(error, bytes); });
  pending_i = true;
}

template <class Protocol, class Hardware>
void WriteBuffer_TCPIP<Protocol, Hardware>::waitAsync() {
  if (handle_i) detail::waitTransfer(*handle_i, event_i, pending_i, timeoutReported_i, kWriteTexts);
  const boost::system::error_code& error = event_i->error();
  switch (detail::classifyTransferError(error)) {
    case detail::TransferOutcome_enum::success:
      // No byte count is compared, because async_write reports success only after the whole list
      // has been sent.
      return;
    case detail::TransferOutcome_enum::remoteClosed:
      VQ_THROW(VQIOConnectionResetException("Remote error " + std::to_string(error.value()) +
                                            " during waitAsync() of read."));
    case detail::TransferOutcome_enum::connectionReset:
      VQ_THROW(VQIOConnectionResetException("Connection reset by peer."));
    case detail::TransferOutcome_enum::other:
      break;
  }
  VQ_THROW(VQIOInternalException("Write error " + std::to_string(error.value()) + " during waitAsync()."));
}

template class WriteBuffer_TCPIP<ProtocolSessionRaw, HardwareTCPIP>;

}  // namespace norvex
