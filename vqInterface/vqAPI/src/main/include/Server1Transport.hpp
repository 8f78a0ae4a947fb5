#pragma once
// The first-generation backend's connection: one blocking TCP socket to the
// older server, a reception window into which bytes are read, and the queue
// of messages the server sent on its own (reference 0). Every function
// returns a result code; nothing throws.

#include "BinMsgType.hpp"
#include "vqAPI.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace norvex {
namespace vqAPI_vqServer1 {

constexpr std::size_t kHeaderSize = kBinMsgHeaderSize;
// A message never exceeds the reception window.
constexpr std::size_t kWindowSize = 0x400000;
// Limits of the queue of streamed messages.
constexpr std::size_t kQueueEntryLimit = 0x40000;
constexpr std::size_t kQueueByteLimit = 0x8000000;

struct vqConnStruct {
  int socket_i = -1;
  std::uint16_t nextReference_i = 1;
  // Streamed messages, oldest first, each a whole message with its header.
  std::deque<std::vector<std::uint8_t>> queue_i;
  std::size_t queuedBytes_i = 0;
  // Bytes received and not yet sorted into replies and queued messages.
  std::vector<std::uint8_t> window_i;
  std::size_t windowUsed_i = 0;
  // The reply awaited, or the message dequeued last; empty when none.
  std::vector<std::uint8_t> temporaryBuffer_i;
  std::int32_t apiLevel_i = 0;
};

bool connected(const vqConnStruct& conn) noexcept;
void closeSocket(vqConnStruct& conn) noexcept;

VQResult_enum connectSocket(vqConnStruct& conn, const char* host, std::uint16_t port);

// Sends one message; with reference given, the next reference number is
// taken and written there.
VQResult_enum sendCommand(vqConnStruct& conn, std::uint16_t type, const std::vector<std::uint8_t>& body,
                          std::uint16_t* reference);
// One wait for readability (timeoutMs: 0 does not wait, below 0 waits
// without limit) and one read into the window.
VQResult_enum receive(vqConnStruct& conn, int timeoutMs);
// One receive, then every complete message in the window is sorted: the
// awaited reply goes to temporaryBuffer_i, streamed messages to the queue,
// other replies are dropped.
VQResult_enum receiveMessage(vqConnStruct& conn, int timeoutMs, std::uint16_t awaited);
// The reply with reference into temporaryBuffer_i, or with reference 0 the
// oldest streamed message. The whole wait is bounded by timeoutMs.
VQResult_enum waitMessage(vqConnStruct& conn, std::uint16_t reference, int timeoutMs);

// The message type of the message in temporaryBuffer_i (0: none).
std::uint16_t bufferType(const vqConnStruct& conn) noexcept;

}  // namespace vqAPI_vqServer1
}  // namespace norvex
