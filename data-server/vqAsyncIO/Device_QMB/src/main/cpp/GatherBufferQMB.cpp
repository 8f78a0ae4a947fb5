#include "GatherBufferQMB.hpp"

#include "HostPackageQMB.hpp"
#include "VQException.hpp"

#include <string>

namespace norvex {

void GatherBufferQMB<TCPQMB>::transfer(std::uint32_t address, std::uint32_t length, std::vector<std::uint8_t>& data,
                                       std::uint16_t id) {
  if (pending_i) VQ_THROW(VQInternalException("Transfer is still pending!"));
  if (full()) VQ_THROW(VQIOException("Transfer buffer is full. Check first for capacity before transfering data."));
  // A partial word would be sent but not counted in the block length: the
  // device would read everything after it out of step.
  if (length == 0 && data.size() % 4 != 0) {
    VQ_THROW(VQIOException("Write of " + std::to_string(data.size()) + " bytes to address " + std::to_string(address) +
                           " is not a whole number of 32-bit words."));
  }
  if (slots_i.size() < slotCount_i + 2) slots_i.resize(slotCount_i + 2);
  std::vector<std::uint8_t>& header = slots_i[slotCount_i];
  header.resize(BlockHeaderQMB::sizeBytes());
  BlockHeaderQMB::forHost(id, 0x0001, address, length, data.size()).encode(header.data());
  std::vector<std::uint8_t>& payload = slots_i[slotCount_i + 1];
  if (length != 0) {
    payload.clear();
  } else {
    dataWords_i += data.size() / 4;
    payload.swap(data);
  }
  slotCount_i += 2;
}

void GatherBufferQMB<TCPQMB>::send(std::uint16_t count) {
  pending_i = true;
  header_i.clear();
  PackageHeaderQMB header;
  header.firstWord_i = lengthWords();
  header.count_i = count;
  qmb::appendPackagePrefix(header_i, header);
  scatter_i.clear();
  scatter_i.push_back(boost::asio::buffer(header_i));
  for (std::size_t i = 0; i < slotCount_i; ++i) scatter_i.push_back(boost::asio::buffer(slots_i[i]));
  writeBuffer_i.writeAsync(scatter_i);
}

void GatherBufferQMB<TCPQMB>::completeAndClear() {
  writeBuffer_i.waitAsync();
  slotCount_i = 0;
  dataWords_i = 0;
  scatter_i.clear();
  pending_i = false;
}

}  // namespace norvex
