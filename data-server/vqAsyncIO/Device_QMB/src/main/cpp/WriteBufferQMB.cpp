#include "EventHandleTCPIP.hpp"
#include "HandleTCPIP.hpp"
#include "IOBufferQMB.hpp"
#include "TransferWait.hpp"
#include "TransferWaitQMB.hpp"
#include "VQException.hpp"

#include <boost/asio/write.hpp>

#include <string>

namespace norvex {

namespace {
const detail::WaitTextsQMB kWriteTexts = {"Timeout during TCP write.", "Recovered from timeout during TCP write.",
                                          "Timeout during TCP write. Connection to the device given up."};
}  // namespace

WriteBuffer_TCPIP<ProtocolQMB, HardwareTCPIP>::WriteBuffer_TCPIP() : event_i(std::make_shared<EventHandleTCPIP>()) {}

WriteBuffer_TCPIP<ProtocolQMB, HardwareTCPIP>::~WriteBuffer_TCPIP() = default;

void WriteBuffer_TCPIP<ProtocolQMB, HardwareTCPIP>::writeAsync(const GatherList& list) {
  if (pending_i || !event_i->finished()) VQ_THROW(VQInternalException("Transfer is still pending!"));
  if (!handle_i) VQ_THROW(VQInternalException("writeAsync() called on a write buffer without connection."));
  event_i->reset();
  list_i = list;  // keeps its capacity, so steady-state flushes do not allocate
  std::shared_ptr<EventHandleTCPIP> event = event_i;
  boost::asio::async_write(handle_i->socket(), list_i,
                           [event](const boost::system::error_code& error, std::size_t bytes) {
                             event->transfer_wait_handler(error, bytes);
                           });
  pending_i = true;
}

void WriteBuffer_TCPIP<ProtocolQMB, HardwareTCPIP>::waitAsync() {
  if (handle_i) detail::waitTransferQMB(*handle_i, event_i, pending_i, timeoutReported_i, deadlines_i, kWriteTexts);
  if (!event_i->finished()) VQ_THROW(VQIOConnectionResetException(kWriteTexts.givenUp));
  const boost::system::error_code error = event_i->error();
  switch (detail::classifyTransferError(error)) {
    case detail::TransferOutcome_enum::success: return;
    case detail::TransferOutcome_enum::remoteClosed:
      VQ_THROW(VQIOConnectionResetException("Remote error " + std::to_string(error.value()) +
                                            " during waitAsync() of read."));
    case detail::TransferOutcome_enum::connectionReset:
      VQ_THROW(VQIOConnectionResetException("Connection reset by peer."));
    case detail::TransferOutcome_enum::other: break;
  }
  VQ_THROW(VQIOInternalException("Write error " + std::to_string(error.value()) +
                                 " during waitAsync(): " + error.message()));
}

}  // namespace norvex
