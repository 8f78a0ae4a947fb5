#pragma once
// The framed session transport over TCP, shared by the clients and the data
// server: typed messages with a reference number go out through two batches
// that are written alternately; arriving bytes are decoded into records that
// point into the read buffers until the caller has consumed them.
//
// No thread and no event loop of its own: every transfer runs on the socket
// directly, inside the calls of the one thread that uses the session at a
// time.

#include "SessionMessage.hpp"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace boost {
namespace asio {
namespace ip {
class tcp;
template <typename InternetProtocol>
class basic_endpoint;
}  // namespace ip
}  // namespace asio
}  // namespace boost

namespace norvex {

class HandleTCPIP;

namespace impl {
class IOSessionRawImpl;
}

class IOSessionRaw {
public:
  using Endpoint = boost::asio::ip::basic_endpoint<boost::asio::ip::tcp>;

  // Connects to the endpoint; a failure is thrown as VQSocketException.
  explicit IOSessionRaw(const Endpoint& endpoint);
  // Takes over a connection the acceptor opened (the handle must still be alive).
  explicit IOSessionRaw(const std::weak_ptr<HandleTCPIP>& accepted);
  ~IOSessionRaw();

  // Queues one framed message. The payload's storage is taken over: the
  // caller's vector comes back empty. For a path-bearing type the payload
  // starts with the u16 path length and the path.
  void write(std::uint16_t type, std::uint16_t reference, std::vector<std::uint8_t>& payload);
  // Queues the bytes as they are, without header.
  void write(const std::uint8_t* bytes, std::uint32_t count);
  // Starts writing what is queued; waits only for the write started before.
  void flush();
  // The next message would flush first.
  bool almostFull() const;

  // Releases the buffers of consumed records, keeps reads outstanding and
  // appends what has arrived to queue. Never waits for data. The caller sets
  // kSessionSeqConsumed on records it is done with and never removes records.
  void poll(std::deque<SessionRawSeqRD_t>& queue);
  // Waits until arrived bytes (or the end of the connection) are ready for
  // the next poll, or until timeout has passed; true when something is ready.
  // One wait on the socket and the wake-up descriptor; an outstanding write
  // goes on meanwhile. Decodes nothing, so an idle loop can wait here instead
  // of sleeping and still answer at once.
  bool waitForData(std::chrono::nanoseconds timeout);
  // A wake-up that any thread may call: it ends the current or the next
  // waitForData early. Harmless after the session has gone.
  std::function<void()> waker() const;
  // A close that any thread may call: it shuts the connection down, so that
  // the owner's wait ends and its next read finds the connection ended, as
  // if the peer had closed it. Harmless after the session has gone.
  std::function<void()> closer() const;
  // A check that any thread may call: whether the peer has closed or reset
  // the connection (or a closer shut it), whatever is still unread; it reads
  // nothing, so it sees an end no read has met yet. False while the
  // connection is open and after the session has gone.
  std::function<bool()> endedCheck() const;
  // The same question on the owner's thread, as a poll: also where the
  // peer's close waits behind data this side left unread. A peer whose
  // window the unread bytes may have shut (they fill a quarter of the
  // receive buffer) sends its close only after the rest of its data, so
  // what has arrived is read into queue first, as poll reads it, and read
  // on as long as the peer's next bytes come within 50 ms of the last read,
  // at most 0.25 s and 64 read buffers in all; then the close shows. The
  // records stay for the caller's next look at the queue, and an end the
  // reads met stays for its next poll. Sends nothing.
  bool endedReadingAhead(std::deque<SessionRawSeqRD_t>& queue);
  // Blocking read of one text line (the handshake); see Interface_sessionRaw.
  std::string readLineSync(std::chrono::milliseconds timeout = std::chrono::seconds(10));

  bool emptyRD() const;
  void synchronize();

  const std::shared_ptr<impl::IOSessionRawImpl>& implementation() const noexcept { return impl_i; }

private:
  std::shared_ptr<impl::IOSessionRawImpl> impl_i;
};

}  // namespace norvex
