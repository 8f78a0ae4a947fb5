// The device family's read buffers over TCP and UDP: one receive at a time
// into storage the buffer keeps, completed through the handle's event loop.

#include "EventHandleTCPIP.hpp"
#include "HandleTCPIP.hpp"
#include "HandleUDP.hpp"
#include "IOBufferQMB.hpp"
#include "TransferWait.hpp"
#include "TransferWaitQMB.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <type_traits>

namespace norvex {

namespace {
const detail::WaitTextsQMB kReadTexts = {"Timeout during TCP read.", "Recovered from timeout during TCP read.",
                                         "Timeout during TCP read. Connection to the device given up."};
constexpr auto kDestroyWait = std::chrono::seconds(2);
}  // namespace

template <class Hardware>
ReadBuffer_TCPIP<ProtocolQMB, Hardware>::ReadBuffer_TCPIP() : event_i(std::make_shared<EventHandleTCPIP>()) {}

template <class Hardware>
ReadBuffer_TCPIP<ProtocolQMB, Hardware>::~ReadBuffer_TCPIP() {
  if (!handle_i || event_i->finished()) return;
  // The receive writes into buffer_i until it completes; its socket is
  // closed by now, so it completes at the next run of the event loop.
  try {
    const auto end = std::chrono::steady_clock::now() + kDestroyWait;
    while (!event_i->finished() && std::chrono::steady_clock::now() < end) {
      if (handle_i->updateEvent() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  } catch (const std::exception& e) {
    VQLOG(error) << "Waiting for an outstanding read failed: " << e.what();
  }
  if (!event_i->finished()) VQLOG(error) << "Read buffer destroyed while its read is still outstanding.";
}

template <class Hardware>
bool ReadBuffer_TCPIP<ProtocolQMB, Hardware>::finished() const noexcept {
  return event_i->finished();
}

template <class Hardware>
void ReadBuffer_TCPIP<ProtocolQMB, Hardware>::updateMaxSize(std::size_t n) {
  if (pending_i) VQ_THROW(VQInternalException("Transfer is still pending!"));
  maxSize_i = n;
  buffer_i.reserve(n);
  position_i = 0;
}

template <class Hardware>
void ReadBuffer_TCPIP<ProtocolQMB, Hardware>::readAsync(std::size_t n) {
  if (pending_i || !event_i->finished()) VQ_THROW(VQInternalException("Transfer is still pending!"));
  if (!handle_i) VQ_THROW(VQInternalException("readAsync() called on a read buffer without connection."));
  if (n > maxSize_i) VQ_THROW(VQIOException("Requested a too large data package."));
  blockSize_i = n;
  if (buffer_i.size() < n) buffer_i.resize(n);
  position_i = 0;
  event_i->reset();
  // The handler holds the event, not the buffer: it may run after the
  // buffer has begun to go.
  std::shared_ptr<EventHandleTCPIP> event = event_i;
  auto handler = [event](const boost::system::error_code& error, std::size_t bytes) {
    event->transfer_wait_handler(error, bytes);
  };
  if constexpr (std::is_same_v<Hardware, HardwareUDP>) {
    handle_i->socket().async_receive_from(boost::asio::buffer(buffer_i.data(), n), sender_i, handler);
  } else {
    handle_i->socket().async_receive(boost::asio::buffer(buffer_i.data(), n), handler);
  }
  pending_i = true;
}

template <class Hardware>
std::uint8_t* ReadBuffer_TCPIP<ProtocolQMB, Hardware>::prepareDirect(std::size_t n) {
  if (pending_i) VQ_THROW(VQInternalException("Transfer is still pending!"));
  if (n > maxSize_i) VQ_THROW(VQIOException("Requested a too large data package."));
  if (buffer_i.size() < n) buffer_i.resize(n);
  blockSize_i = 0;
  position_i = 0;
  return buffer_i.data();
}

template <class Hardware>
void ReadBuffer_TCPIP<ProtocolQMB, Hardware>::takeDirect(std::size_t n, const boost::asio::ip::udp::endpoint& sender) {
  position_i = 0;
  blockSize_i = std::min(n, buffer_i.size());
  if constexpr (std::is_same_v<Hardware, HardwareUDP>) {
    if (handle_i && !handle_i->acceptSender(sender)) blockSize_i = 0;
  }
}

template <class Hardware>
void ReadBuffer_TCPIP<ProtocolQMB, Hardware>::waitAsync() {
  try {
    if (handle_i) detail::waitTransferQMB(*handle_i, event_i, pending_i, timeoutReported_i, deadlines_i, kReadTexts);
  } catch (...) {
    rewind();
    throw;
  }
  position_i = 0;
  const boost::system::error_code error = event_i->error();
  switch (detail::classifyTransferError(error)) {
    case detail::TransferOutcome_enum::success:
      blockSize_i = event_i->bytes();
      if (buffer_i.size() < blockSize_i) buffer_i.resize(blockSize_i);
      if constexpr (std::is_same_v<Hardware, HardwareUDP>) {
        if (handle_i && !handle_i->acceptSender(sender_i)) blockSize_i = 0;
      }
      return;
    case detail::TransferOutcome_enum::remoteClosed:
      blockSize_i = 0;
      VQ_THROW(VQIOConnectionResetException("Remote error " + std::to_string(error.value()) +
                                            " during waitAsync() of read."));
    case detail::TransferOutcome_enum::connectionReset:
      blockSize_i = 0;
      VQ_THROW(VQIOConnectionResetException("Connection reset by peer."));
    case detail::TransferOutcome_enum::other: break;
  }
  blockSize_i = 0;
  VQ_THROW(
      VQIOInternalException("Read error " + std::to_string(error.value()) + " during waitAsync(): " + error.message()));
}

template class ReadBuffer_TCPIP<ProtocolQMB, HardwareTCPIP>;
template class ReadBuffer_TCPIP<ProtocolQMB, HardwareUDP>;

}  // namespace norvex
