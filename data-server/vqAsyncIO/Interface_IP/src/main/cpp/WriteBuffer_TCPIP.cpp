#include "WriteBuffer_TCPIP.hpp"

#include "EventHandleTCPIP.hpp"
#include "HandleTCPIP.hpp"
#include "TCPIPSessionRaw.hpp"
#include "TransferWait.hpp"
#include "VQException.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>

namespace norvex {

namespace {
const detail::TransferTexts kWriteTexts = {"Timeout during TCP write.", "Recovered from timeout during TCP write."};
}  // namespace

template <class Protocol, class Hardware>
WriteBuffer_TCPIP<Protocol, Hardware>::WriteBuffer_TCPIP(std::shared_ptr<HandleTCPIP> handle)
    : handle_i(std::move(handle)), event_i(std::make_shared<EventHandleTCPIP>()) {}

template <class Protocol, class Hardware>
WriteBuffer_TCPIP<Protocol, Hardware>::~WriteBuffer_TCPIP() = default;

template <class Protocol, class Hardware>
void WriteBuffer_TCPIP<Protocol, Hardware>::setHandle(std::shared_ptr<HandleTCPIP> handle) {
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
  event_i->reset();
  pieces_i.clear();
  // Only the list is copied: the pieces stay in the caller's buffers until
  // the write completes, and their copies here move on as they are sent.
  for (const boost::asio::const_buffer& piece : list) {
    if (piece.size() == 0) continue;
    pieces_i.push_back(iovec{const_cast<void*>(piece.data()), piece.size()});
  }
  first_i = 0;
  written_i = 0;
  pending_i = true;
  attempt();
}

template <class Protocol, class Hardware>
bool WriteBuffer_TCPIP<Protocol, Hardware>::attempt() {
  if (event_i->finished()) return true;
  const int socket = handle_i->socket().native_handle();
  while (first_i < pieces_i.size()) {
    msghdr message{};
    message.msg_iov = &pieces_i[first_i];
    // The kernel takes at most IOV_MAX pieces a call; the loop sends the rest.
    message.msg_iovlen = std::min<std::size_t>(pieces_i.size() - first_i, IOV_MAX);
    // Never blocks the thread, and a peer that has gone shows as an error
    // here rather than as SIGPIPE, which would end the whole server.
    const ssize_t sent = ::sendmsg(socket, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return false;
      event_i->transfer_wait_handler(boost::system::error_code(errno, boost::system::system_category()), written_i);
      return true;
    }
    written_i += static_cast<std::size_t>(sent);
    // A short send ends inside a piece: its start moves on, so the next
    // attempt sends from there.
    for (std::size_t left = static_cast<std::size_t>(sent); left > 0;) {
      iovec& piece = pieces_i[first_i];
      const std::size_t taken = std::min(left, piece.iov_len);
      piece.iov_base = static_cast<char*>(piece.iov_base) + taken;
      piece.iov_len -= taken;
      left -= taken;
      if (piece.iov_len == 0) ++first_i;
    }
  }
  event_i->transfer_wait_handler({}, written_i);
  return true;
}

template <class Protocol, class Hardware>
bool WriteBuffer_TCPIP<Protocol, Hardware>::progress() {
  if (!pending_i) return true;
  return attempt();
}

template <class Protocol, class Hardware>
void WriteBuffer_TCPIP<Protocol, Hardware>::waitAsync() {
  if (handle_i) {
    detail::waitTransfer(
        handle_i->socket().native_handle(), POLLOUT, [this] { return attempt(); }, pending_i, timeoutReported_i,
        kWriteTexts);
  }
  const boost::system::error_code& error = event_i->error();
  switch (detail::classifyTransferError(error)) {
    case detail::TransferOutcome_enum::success: return;
    case detail::TransferOutcome_enum::remoteClosed:
      VQ_THROW(VQIOConnectionResetException("Remote error " + std::to_string(error.value()) +
                                            " during waitAsync() of read."));
    case detail::TransferOutcome_enum::connectionReset:
      VQ_THROW(VQIOConnectionResetException("Connection reset by peer."));
    case detail::TransferOutcome_enum::other: break;
  }
  VQ_THROW(VQIOInternalException("Write error " + std::to_string(error.value()) + " during waitAsync()."));
}

// The one instance the servers use, made here so that the header needs
// no socket headers.
template class WriteBuffer_TCPIP<ProtocolSessionRaw, HardwareTCPIP>;

}  // namespace norvex
