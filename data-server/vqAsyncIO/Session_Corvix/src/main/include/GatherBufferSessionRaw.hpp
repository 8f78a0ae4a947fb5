#pragma once
// One batch of outgoing session bytes. A batch is filled slot by slot (a
// framed message takes a header slot and, with a payload, a payload slot; a
// raw write one slot) and then written with one gathered write. Slots keep
// their storage from one batch to the next, and payloads are taken over by
// exchanging storage, so a steady stream of messages allocates nothing.

#include "WriteBuffer_TCPIP.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace norvex {

class HandleTCPIP;

template <class Transport>
class GatherBufferSessionRaw {
public:
  static constexpr std::size_t kMaxSlots = 64;
  // A batch with this many used slots takes no further message: a framed
  // message may need two slots.
  static constexpr std::size_t kAlmostFullSlots = kMaxSlots - 1;

  explicit GatherBufferSessionRaw(std::uint64_t byteLimit);

  void setHandle(std::shared_ptr<HandleTCPIP> handle);

  // Appends one framed message and takes payload's storage; payload comes
  // back empty, holding recycled storage.
  void transfer(std::uint16_t type, std::uint16_t reference, std::vector<std::uint8_t>& payload);
  // Appends the bytes as they are, without header.
  void transfer(const std::uint8_t* bytes, std::uint32_t count);

  // The batch should be flushed before the next message.
  bool almostFull() const noexcept { return usedSlots_i >= kAlmostFullSlots || bytesHeld_i >= byteLimit_i; }
  bool empty() const noexcept { return usedSlots_i == 0; }

  // Marks the batch in flight and starts one gathered write of all used slots.
  void startWrite();
  // Completes the write started last (may block) and throws its failure.
  void waitWrite();
  // Moves the write started last on as far as the socket takes it, without waiting.
  void progressWrite();
  // The write started last still has bytes to go.
  bool writing() const noexcept;
  // Forgets the batch's content; the slots keep their storage.
  void clear() noexcept;

  bool pending() const noexcept { return pending_i; }
  std::size_t usedSlots() const noexcept { return usedSlots_i; }
  std::uint64_t bytesHeld() const noexcept { return bytesHeld_i; }
  std::uint64_t byteLimit() const noexcept { return byteLimit_i; }
  const std::vector<std::uint8_t>& slot(std::size_t index) const { return slots_i.at(index); }

private:
  void checkRoom(std::size_t slotsNeeded) const;
  std::vector<std::uint8_t>& nextSlot();

  bool pending_i = false;
  std::size_t usedSlots_i = 0;
  std::vector<std::vector<std::uint8_t>> slots_i;
  GatherList gatherList_i;
  std::uint64_t byteLimit_i;
  std::uint64_t bytesHeld_i = 0;
  typename Transport::WriteBuffer writeBuffer_i;
};

}  // namespace norvex
