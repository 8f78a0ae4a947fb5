#pragma once
// The network buffers of the second family, as specialisations of the
// session transport's buffer templates for ProtocolQMB:
//  - ReadBuffer_TCPIP<ProtocolQMB, HardwareTCPIP / HardwareUDP>: one
//    asynchronous receive (any part of the TCP stream, or one datagram) into
//    one byte store. It is a read buffer for StateEngineRD_QMB.
//  - WriteBuffer_TCPIP<ProtocolQMB, HardwareTCPIP>: one gathered write.
// Completions run only inside waitAsync or the handle's updateEvent, in the
// thread that uses the transport. A wait that blocks logs its stall at the
// deadline and gives the connection up (VQIOConnectionResetException) after
// the grace: a stalled device must not hold its transport lock for ever.

#include "ReadBuffer_TCPIP.hpp"
#include "TransferTypesQMB.hpp"
#include "WriteBuffer_TCPIP.hpp"

#include <boost/asio/ip/udp.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace norvex {

class EventHandleTCPIP;

template <class Hardware>
class ReadBuffer_TCPIP<ProtocolQMB, Hardware> {
public:
  using Handle = typename HandleOf<Hardware>::type;

  ReadBuffer_TCPIP();
  // A receive still in flight is collected first (the socket is closed by then).
  ~ReadBuffer_TCPIP();
  ReadBuffer_TCPIP(const ReadBuffer_TCPIP&) = delete;
  ReadBuffer_TCPIP& operator=(const ReadBuffer_TCPIP&) = delete;

  void assign(std::shared_ptr<Handle> handle) { handle_i = std::move(handle); }
  // The largest receive; reserves the store once. Not while a receive is pending.
  void updateMaxSize(std::size_t n);
  void setDeadlines(const TransferDeadlines& deadlines) { deadlines_i = deadlines; }

  // Posts one receive of up to n bytes. VQIOException "Requested a too large
  // data package." for n above the maximum.
  void readAsync(std::size_t n);
  // Collects the receive (blocking if it has not completed) and sets the
  // valid byte count; a datagram from a stranger counts as no data. Throws
  // VQIOConnectionResetException when the peer closed or reset the
  // connection or the wait gave up, VQIOInternalException for other errors.
  void waitAsync();

  bool pending() const noexcept { return pending_i; }
  bool finished() const noexcept;

  // A receive the owner makes itself, without the event loop (the UDP
  // ring): the store, ready for up to n bytes; then what arrived in it,
  // from whom (a stranger's datagram counts as no data).
  std::uint8_t* prepareDirect(std::size_t n);
  void takeDirect(std::size_t n, const boost::asio::ip::udp::endpoint& sender);

  // The read-buffer contract of StateEngineRD_QMB.
  std::uint8_t* data() noexcept { return buffer_i.data(); }
  std::size_t blockSize() const noexcept { return blockSize_i; }
  std::size_t position() const noexcept { return position_i; }
  void setPosition(std::size_t position) noexcept { position_i = position; }
  void rewind() noexcept {
    blockSize_i = 0;
    position_i = 0;
  }

private:
  std::shared_ptr<Handle> handle_i;
  std::shared_ptr<EventHandleTCPIP> event_i;
  std::vector<std::uint8_t> buffer_i;
  boost::asio::ip::udp::endpoint sender_i;  // of the last datagram (UDP only)
  TransferDeadlines deadlines_i;
  std::size_t maxSize_i = 0;
  std::size_t blockSize_i = 0;
  std::size_t position_i = 0;
  bool pending_i = false;
  bool timeoutReported_i = false;
};

template <>
class WriteBuffer_TCPIP<ProtocolQMB, HardwareTCPIP> {
public:
  WriteBuffer_TCPIP();
  ~WriteBuffer_TCPIP();
  WriteBuffer_TCPIP(const WriteBuffer_TCPIP&) = delete;
  WriteBuffer_TCPIP& operator=(const WriteBuffer_TCPIP&) = delete;

  void assign(std::shared_ptr<HandleTCPIP> handle) { handle_i = std::move(handle); }
  void setDeadlines(const TransferDeadlines& deadlines) { deadlines_i = deadlines; }

  // The list and the bytes it names stay untouched until waitAsync returned.
  void writeAsync(const GatherList& list);
  // Waits for the write. Throws VQIOConnectionResetException when the peer
  // is gone or the write stalled past deadline and grace (then every later
  // call throws too: the bytes are still owned by the unfinished write),
  // VQIOInternalException for other errors. Without a pending write it
  // reports the last result again.
  void waitAsync();

  bool pending() const noexcept { return pending_i; }

private:
  std::shared_ptr<HandleTCPIP> handle_i;
  std::shared_ptr<EventHandleTCPIP> event_i;
  GatherList list_i;
  TransferDeadlines deadlines_i;
  bool pending_i = false;
  bool timeoutReported_i = false;
};

}  // namespace norvex
