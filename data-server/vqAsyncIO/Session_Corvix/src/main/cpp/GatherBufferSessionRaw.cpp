#include "GatherBufferSessionRaw.hpp"

#include "SessionMessage.hpp"
#include "TCPIPSessionRaw.hpp"
#include "VQException.hpp"

#include <limits>
#include <string>

namespace norvex {

template <class Transport>
GatherBufferSessionRaw<Transport>::GatherBufferSessionRaw(std::uint64_t byteLimit) : byteLimit_i(byteLimit) {
  // Reserved once: the gather list points into the slots, and a slot that
  // moved while a write is out would leave the socket reading freed memory.
  slots_i.reserve(kMaxSlots);
  gatherList_i.reserve(kMaxSlots);
}

template <class Transport>
void GatherBufferSessionRaw<Transport>::setHandle(std::shared_ptr<HandleTCPIP> handle) {
  writeBuffer_i.setHandle(std::move(handle));
}

template <class Transport>
void GatherBufferSessionRaw<Transport>::checkRoom(std::size_t slotsNeeded) const {
  // The socket may still be reading the slots of the batch in flight.
  if (pending_i) VQ_THROW(VQInternalException("Transfer into a batch that is being written."));
  if (usedSlots_i + slotsNeeded > kMaxSlots) {
    VQ_THROW(VQIOException("Transfer buffer is full. Check first for capacity before transfering data."));
  }
}

template <class Transport>
std::vector<std::uint8_t>& GatherBufferSessionRaw<Transport>::nextSlot() {
  if (slots_i.size() <= usedSlots_i) slots_i.emplace_back();
  std::vector<std::uint8_t>& slot = slots_i[usedSlots_i];
  slot.clear();
  ++usedSlots_i;
  return slot;
}

template <class Transport>
void GatherBufferSessionRaw<Transport>::transfer(std::uint16_t type, std::uint16_t reference,
                                                 std::vector<std::uint8_t>& payload) {
  // The length field is 32 bits wide; a longer message cannot be framed.
  if (payload.size() > std::numeric_limits<std::uint32_t>::max() - kSessionHeaderSize) {
    VQ_THROW(VQIOException("Message payload of " + std::to_string(payload.size()) +
                           " bytes is too long for a session message."));
  }
  checkRoom(payload.empty() ? 1 : 2);

  std::vector<std::uint8_t>& header = nextSlot();
  header.resize(kSessionHeaderSize);
  writeHeader(header.data(), type, static_cast<std::uint32_t>(payload.size() + kSessionHeaderSize), reference);
  bytesHeld_i += kSessionHeaderSize;
  if (payload.empty()) return;

  std::vector<std::uint8_t>& data = nextSlot();
  // The caller gets the slot's old storage back for its next message.
  data.swap(payload);
  bytesHeld_i += data.size();
}

template <class Transport>
void GatherBufferSessionRaw<Transport>::transfer(const std::uint8_t* bytes, std::uint32_t count) {
  checkRoom(1);
  std::vector<std::uint8_t>& slot = nextSlot();
  slot.assign(bytes, bytes + count);
  bytesHeld_i += count;
}

template <class Transport>
void GatherBufferSessionRaw<Transport>::startWrite() {
  pending_i = true;
  gatherList_i.clear();
  for (std::size_t i = 0; i < usedSlots_i; ++i) {
    const std::vector<std::uint8_t>& slot = slots_i[i];
    gatherList_i.emplace_back(slot.empty() ? nullptr : slot.data(), slot.size());
  }
  writeBuffer_i.writeAsync(gatherList_i);
}

template <class Transport>
void GatherBufferSessionRaw<Transport>::waitWrite() {
  writeBuffer_i.waitAsync();
}

template <class Transport>
void GatherBufferSessionRaw<Transport>::progressWrite() {
  if (pending_i) writeBuffer_i.progress();
}

template <class Transport>
bool GatherBufferSessionRaw<Transport>::writing() const noexcept {
  return pending_i && !writeBuffer_i.finished();
}

template <class Transport>
void GatherBufferSessionRaw<Transport>::clear() noexcept {
  usedSlots_i = 0;
  bytesHeld_i = 0;
  pending_i = false;
  gatherList_i.clear();
}

template class GatherBufferSessionRaw<TCPIPSessionRaw>;

}  // namespace norvex
