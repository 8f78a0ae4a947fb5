/*
 * Keeps reassembled message bodies in a vector of slots and names each one 0x8000 + slot. swapIn
 * fills an empty slot, buffer reads it and release empties it, all going by the rule that an empty
 * slot is a free one. firstMaybeEmpty_i links them: swapIn moves it up, release moves it back
 * down.
 */
#include "TemporaryBuffers.hpp"

#include "SessionMessage.hpp"
#include "VQException.hpp"

#include <algorithm>
#include <string>
#include <utility>

namespace norvex {

std::uint16_t TemporaryBuffers::swapIn(std::vector<std::uint8_t>& data) {
  if (data.empty()) {
    // An empty slot means "free"; storing nothing would lose the slot.
    VQ_THROW(VQIOInternalException("Cannot store an empty message body in a temporary buffer."));
  }
  std::size_t slot = firstMaybeEmpty_i;
  while (slot < slots_i.size() && !slots_i[slot].empty()) ++slot;
  if (slot == slots_i.size()) {
    // The index must fit the 16-bit return value: slot 32767 gives 0xFFFF, while slot 32768 would
    // be cut to 0.
    if (kTemporaryBufferIndexBase + slot >= kIndexLimit) {
      VQ_THROW(VQIOInternalException("Too many temporary buffers (0x10000)."));
    }
    slots_i.emplace_back();
  }
  // Swapping hands the caller the slot's old storage for the next reassembly.
  slots_i[slot].swap(data);
  data.clear();
  firstMaybeEmpty_i = slot + 1;
  return static_cast<std::uint16_t>(kTemporaryBufferIndexBase + slot);
}

void TemporaryBuffers::release(std::uint64_t index) {
  const std::size_t slot = slotOf(index);
  slots_i[slot].clear();
  // Only ever lowers the mark: with it at 5, releasing slot 2 makes the next search start at 2.
  firstMaybeEmpty_i = std::min(firstMaybeEmpty_i, slot);
  while (slots_i.size() > kKeptSlots && slots_i.back().empty()) slots_i.pop_back();
  firstMaybeEmpty_i = std::min(firstMaybeEmpty_i, slots_i.size());
}

const std::vector<std::uint8_t>& TemporaryBuffers::buffer(std::uint64_t index) const { return slots_i[slotOf(index)]; }

std::size_t TemporaryBuffers::slotOf(std::uint64_t index) const {
  if (index < kTemporaryBufferIndexBase || index - kTemporaryBufferIndexBase >= slots_i.size()) {
    VQ_THROW(VQIOInternalException("No temporary buffer with index " + std::to_string(index) + "."));
  }
  return static_cast<std::size_t>(index - kTemporaryBufferIndexBase);
}

}  // namespace norvex
