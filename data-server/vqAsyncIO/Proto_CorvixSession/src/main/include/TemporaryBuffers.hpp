#pragma once
// Slots holding the data of messages that arrived split across reads. A slot
// is named by 0x8000 + its position, so its index never collides with a read
// buffer of the pool. Emptied slots keep their storage for the next message.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace norvex {

class TemporaryBuffers {
public:
  // Slots kept even when empty; only trailing empty slots beyond this many are freed.
  static constexpr std::size_t kKeptSlots = 4;
  // First index that can no longer be handed out (32768 slots).
  static constexpr std::uint64_t kIndexLimit = 0x10000;

  // Moves data (non-empty) into the first empty slot, or a new slot at the
  // end, and returns 0x8000 + slot. data comes back empty, holding the slot's
  // previous storage. Throws VQIOInternalException when all 32768 slots are in use.
  std::uint16_t swapIn(std::vector<std::uint8_t>& data);

  // Empties the slot of index (storage kept), then frees trailing empty slots
  // down to kKeptSlots. Throws VQIOInternalException for an index naming no slot.
  void release(std::uint64_t index);

  // The data held under index (as returned by swapIn).
  const std::vector<std::uint8_t>& buffer(std::uint64_t index) const;

  std::size_t slotCount() const noexcept { return slots_i.size(); }

private:
  std::size_t slotOf(std::uint64_t index) const;

  // A slot is in use exactly while it holds bytes: swapIn never stores an empty body.
  std::vector<std::vector<std::uint8_t>> slots_i;
  // Every slot below this one is in use: swapIn starts its search here.
  std::size_t firstMaybeEmpty_i = 0;
};

}  // namespace norvex
