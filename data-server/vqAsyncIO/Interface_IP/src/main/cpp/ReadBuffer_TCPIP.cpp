/*
 * Receives up to a requested number of bytes from a TCP socket without blocking in the receive
 * itself. readAsync() starts a transfer with one attempt and waitAsync() completes it, waiting for
 * the socket if needed; a timeout there is logged and the wait goes on. receiveNow() takes just
 * what is already there. All paths record their result in the shared event, and waitAsync() turns
 * it into a block size or an exception.
 */
#include "ReadBuffer_TCPIP.hpp"

#include "EventHandleTCPIP.hpp"
#include "HandleTCPIP.hpp"
#include "TCPIPSessionRaw.hpp"
#include "TransferWait.hpp"
#include "VQException.hpp"

#include <boost/asio/error.hpp>

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <string>

namespace norvex {

namespace {
const detail::TransferTexts kReadTexts = {"Timeout during TCP read.", "Recovered from timeout during TCP read."};
}  // namespace

template <class Protocol, class Hardware>
ReadBuffer_TCPIP<Protocol, Hardware>::ReadBuffer_TCPIP(std::shared_ptr<HandleTCPIP> handle, std::size_t capacity)
    : handle_i(std::move(handle)), event_i(std::make_shared<EventHandleTCPIP>()), capacity_i(capacity) {
  // prepare() never resizes beyond this capacity, so the buffer does not move afterwards.
  buffer_i.reserve(capacity_i);
}

template <class Protocol, class Hardware>
ReadBuffer_TCPIP<Protocol, Hardware>::~ReadBuffer_TCPIP() = default;

template <class Protocol, class Hardware>
bool ReadBuffer_TCPIP<Protocol, Hardware>::finished() const noexcept {
  return event_i->finished();
}

template <class Protocol, class Hardware>
void ReadBuffer_TCPIP<Protocol, Hardware>::prepare(std::uint64_t size) {
  // Checked before any state changes, so a refused call leaves the pending read intact.
  if (pending_i) VQ_THROW(VQInternalException("readAsync() called while a read is still pending."));
  if (!handle_i) VQ_THROW(VQInternalException("readAsync() called on a read buffer without connection."));
  if (size > capacity_i) VQ_THROW(VQIOException("Requested a too large data package."));
  // A receive of no bytes could not be told from the end of the stream.
  if (size == 0) VQ_THROW(VQInternalException("readAsync() called for no bytes."));
  blockSize_i = static_cast<std::size_t>(size);
  // The buffer grows but never shrinks; blockSize_i, not its size, tells how much is in use.
  if (buffer_i.size() < blockSize_i) buffer_i.resize(blockSize_i);
  position_i = 0;
  event_i->reset();
}

template <class Protocol, class Hardware>
bool ReadBuffer_TCPIP<Protocol, Hardware>::attempt() {
  // A finished transfer must not receive again, as that would overwrite its bytes.
  if (event_i->finished()) return true;
  const int socket = handle_i->socket().native_handle();
  for (;;) {
    // May deliver less than asked for: 40 bytes of a requested 100 finish the read with 40.
    const ssize_t got = ::recv(socket, buffer_i.data(), blockSize_i, MSG_DONTWAIT);
    if (got > 0) {
      event_i->transfer_wait_handler({}, static_cast<std::size_t>(got));
      return true;
    }
    // A receive of no bytes is the end of the stream (every receive asks for at least one).
    if (got == 0) {
      event_i->transfer_wait_handler(boost::asio::error::eof, 0);
      return true;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return false;
    // Failures are stored, not thrown, and surface in waitAsync().
    event_i->transfer_wait_handler(boost::system::error_code(errno, boost::system::system_category()), 0);
    return true;
  }
}

template <class Protocol, class Hardware>
void ReadBuffer_TCPIP<Protocol, Hardware>::readAsync(std::uint64_t size) {
  prepare(size);
  // Set even if the first attempt finishes the read, so waitAsync() has to run before the next
  // one.
  pending_i = true;
  attempt();
}

template <class Protocol, class Hardware>
bool ReadBuffer_TCPIP<Protocol, Hardware>::receiveNow(std::uint64_t size) {
  prepare(size);
  // True also covers a failure or the end of the stream. waitAsync() is still needed to raise it
  // or to set blockSize_i to the bytes received.
  if (attempt()) return true;
  // Nothing there: the buffer holds no bytes and no failure.
  event_i->transfer_wait_handler({}, 0);
  blockSize_i = 0;
  return false;
}

template <class Protocol, class Hardware>
void ReadBuffer_TCPIP<Protocol, Hardware>::waitAsync() {
  // Without a pending read this returns at once, and the stored result is evaluated below.
  if (handle_i) {
    detail::waitTransfer(
        handle_i->socket().native_handle(), POLLIN, [this] { return attempt(); }, pending_i, timeoutReported_i,
        kReadTexts);
  }
  position_i = 0;
  const boost::system::error_code& error = event_i->error();
  switch (detail::classifyTransferError(error)) {
    case detail::TransferOutcome_enum::success: blockSize_i = event_i->bytes(); return;
    case detail::TransferOutcome_enum::remoteClosed:
      blockSize_i = 0;
      VQ_THROW(VQIOConnectionResetException("Remote error " + std::to_string(error.value()) +
                                            " during waitAsync() of read."));
    // Resets end in the general read error; the end of the stream has its own exception above.
    case detail::TransferOutcome_enum::connectionReset:
    case detail::TransferOutcome_enum::other: break;
  }
  blockSize_i = 0;
  VQ_THROW(VQIOInternalException("Read error " + std::to_string(error.value()) + " during waitAsync()."));
}

template class ReadBuffer_TCPIP<ProtocolSessionRaw, HardwareTCPIP>;

}  // namespace norvex
