/*
 * Receives one block at a time from a TCP connection into a buffer of fixed capacity. readAsync()
 * starts a receive, its handler records the result in the shared event, and waitAsync() drives the
 * event loop until then and turns the result into a block size or an exception. pending_i stays
 * set from the start until waitAsync(), so even a completed receive has to be collected before the
 * next one starts.
 */
#include "ReadBuffer_TCPIP.hpp"

#include "EventHandleTCPIP.hpp"
#include "HandleTCPIP.hpp"
#include "TCPIPSessionRaw.hpp"
#include "TransferWait.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"

#include <chrono>
#include <string>
#include <thread>

namespace norvex {

namespace {
const detail::TransferTexts kReadTexts = {"Timeout during TCP read.", "Recovered from timeout during TCP read."};
// How long a buffer being destroyed waits for its receive to be cancelled.
constexpr int kDestroyTries = 400;
// 400 tries of 5 ms bound the sleeping at 2 s.
constexpr auto kDestroyPollInterval = std::chrono::milliseconds(5);
}  // namespace

template <class Protocol, class Hardware>
ReadBuffer_TCPIP<Protocol, Hardware>::ReadBuffer_TCPIP(std::shared_ptr<HandleTCPIP> handle, std::size_t capacity)
    : handle_i(std::move(handle)), event_i(std::make_shared<EventHandleTCPIP>()), capacity_i(capacity) {
  buffer_i.reserve(capacity_i);
}

template <class Protocol, class Hardware>
ReadBuffer_TCPIP<Protocol, Hardware>::~ReadBuffer_TCPIP() {
  if (!pending_i || !handle_i) return;
  // The receive writes into buffer_i when it completes: let it complete first.
  // The connection is closed by then, so the receive ends with an error.
  try {
    // Only a poll that returns zero uses up a try; after any other the loop polls again at once.
    for (int tries = 0; !event_i->finished() && tries < kDestroyTries;) {
      if (handle_i->updateEvent() > 0) continue;  // other buffers' handlers may come first
      std::this_thread::sleep_for(kDestroyPollInterval);
      ++tries;
    }
  } catch (const std::exception& e) {
    VQLOG(error) << "Waiting for an outstanding read failed: " << e.what();
  }
  if (!event_i->finished()) VQLOG(error) << "Read buffer destroyed while its read is still outstanding.";
}

template <class Protocol, class Hardware>
bool ReadBuffer_TCPIP<Protocol, Hardware>::finished() const noexcept {
  return event_i->finished();
}

template <class Protocol, class Hardware>
void ReadBuffer_TCPIP<Protocol, Hardware>::readAsync(std::uint64_t size) {
  if (pending_i) VQ_THROW(VQInternalException("readAsync() called while a read is still pending."));
  if (!handle_i) VQ_THROW(VQInternalException("readAsync() called on a read buffer without connection."));
  if (size > capacity_i) VQ_THROW(VQIOException("Requested a too large data package."));
  blockSize_i = static_cast<std::size_t>(size);
  // The vector only grows, and within the capacity reserved by the constructor, so its memory does
  // not move; after a request for 4096 bytes, one for 100 leaves the size at 4096.
  if (buffer_i.size() < blockSize_i) buffer_i.resize(blockSize_i);
  position_i = 0;
  event_i->reset();
  // The handler owns a share of the event, so a completion that runs after this object is gone
  // still has a valid event to write to.
  std::shared_ptr<EventHandleTCPIP> event = event_i;
  handle_i->socket().async_receive(
      boost::asio::buffer(buffer_i.data(), blockSize_i),
      [event](const boost::system::error_code& error, std::size_t bytes) { event->transfer_wait_handler(error, bytes); });
  // Set last, so an exception while starting leaves nothing to wait for.
  pending_i = true;
}

template <class Protocol, class Hardware>
void ReadBuffer_TCPIP<Protocol, Hardware>::waitAsync() {
  if (handle_i) detail::waitTransfer(*handle_i, event_i, pending_i, timeoutReported_i, kReadTexts);
  position_i = 0;
  const boost::system::error_code& error = event_i->error();
  switch (detail::classifyTransferError(error)) {
    case detail::TransferOutcome_enum::success:
      // A receive may deliver less than was asked for: 100 bytes of a requested 4096 give a block
      // size of 100.
      blockSize_i = event_i->bytes();
      return;
    case detail::TransferOutcome_enum::remoteClosed:
      blockSize_i = 0;
      VQ_THROW(VQIOConnectionResetException("Remote error " + std::to_string(error.value()) +
                                            " during waitAsync() of read."));
    // Unlike in the write buffer, a reset ends in the general read error below.
    case detail::TransferOutcome_enum::connectionReset:
    case detail::TransferOutcome_enum::other:
      break;
  }
  blockSize_i = 0;
  VQ_THROW(VQIOInternalException("Read error " + std::to_string(error.value()) + " during waitAsync()."));
}

// The template bodies are in this source file, so a combination used elsewhere has to be
// instantiated here.
template class ReadBuffer_TCPIP<ProtocolSessionRaw, HardwareTCPIP>;

}  // namespace norvex
