#pragma once
// Gathers the blocks of one host package for the TCP connection of a
// network device (at most 7 blocks) and holds its pieces while the package
// is on the wire. Write data is taken over by swapping vectors, not copied;
// the package goes out as one gathered write.

#include "IOBufferQMB.hpp"
#include "TransferTypesQMB.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace norvex {

template <class T>
class GatherBufferQMB;

template <>
class GatherBufferQMB<TCPQMB> {
public:
  static constexpr std::size_t kMaxSlots = 14;  // two per block

  // Appends one block: a read request of `length` words, or with length 0 a
  // write of `data` (a whole number of words). Afterwards `data` holds what
  // the slot held before (nothing, or the data of an earlier package).
  // Throws VQIOException when the buffer is full or the data is not a whole
  // number of words; the buffer is unchanged then.
  void transfer(std::uint32_t address, std::uint32_t length, std::vector<std::uint8_t>& data, std::uint16_t id);

  std::size_t slotCount() const noexcept { return slotCount_i; }
  bool empty() const noexcept { return slotCount_i == 0; }
  bool full() const noexcept { return slotCount_i + 1 > kMaxSlots; }

  // Sends the gathered blocks as one package with the given count.
  void send(std::uint16_t count);
  // Waits for the package sent last (throws as WriteBuffer_TCPIP::waitAsync)
  // and empties the buffer for the next package.
  void completeAndClear();

  WriteBuffer_TCPIP<ProtocolQMB, HardwareTCPIP>& writeBuffer() noexcept { return writeBuffer_i; }
  // Payload length in words of the gathered package.
  std::uint32_t lengthWords() const noexcept { return std::uint32_t((slotCount_i / 2 * 3 + dataWords_i) & 0xFFFFFF); }

private:
  bool pending_i = false;
  std::size_t slotCount_i = 0;
  std::vector<std::uint8_t> header_i;  // sync word and package header
  WriteBuffer_TCPIP<ProtocolQMB, HardwareTCPIP> writeBuffer_i;
  std::vector<std::vector<std::uint8_t>> slots_i;  // only grows
  GatherList scatter_i;
  std::size_t dataWords_i = 0;
};

}  // namespace norvex
