#pragma once
// A consumer's scan position in the connection's queue of received messages.
// Messages leave the queue only from the front; the index follows by the
// sequence number of the front message, so each consumer examines every
// message once however the consumers interleave.

#include "SessionMessage.hpp"

#include <cstdint>
#include <deque>

namespace norvex {
namespace vqAPI_AsyncSocket {

struct SessionRawSeqRDQueueIndex {
  bool valid = false;
  std::uint64_t frontSequence = 0;
  std::uint64_t position = 0;

  std::uint64_t pollIndex() const noexcept { return position; }

  // Accounts for the messages removed from the front since the last scan.
  void update(const std::deque<SessionRawSeqRD_t>& queue) noexcept {
    if (queue.empty()) {
      position = 0;
      return;
    }
    const std::uint64_t front = queue.front().messageNumber_i;
    if (valid) {
      const std::uint64_t removed = front - frontSequence;
      position = removed < position ? position - removed : 0;
    } else {
      valid = true;
    }
    frontSequence = front;
  }

  void clear() noexcept {
    valid = false;
    frontSequence = 0;
    position = 0;
  }
};

// Flag bits of SessionRawSeqRD_t that belong to the client.
constexpr std::uint16_t kSeqHandled = kSessionSeqConsumed;  // taken or dropped by the client
constexpr std::uint16_t kSeqScope = 4;                      // handed to a scope-frame tracker

}  // namespace vqAPI_AsyncSocket
}  // namespace norvex
