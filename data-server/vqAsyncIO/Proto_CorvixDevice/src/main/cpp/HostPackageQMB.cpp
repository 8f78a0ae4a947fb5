#include "HostPackageQMB.hpp"

#include "LittleEndian.hpp"
#include "VQException.hpp"

namespace norvex {
namespace qmb {

void appendPackagePrefix(std::vector<std::uint8_t>& out, const PackageHeaderQMB& header) {
  le::putU32(out, kSyncWord);
  header.encode(out);
}

void appendHostPackage(std::vector<std::uint8_t>& out, std::uint16_t count, std::uint16_t id, std::uint32_t address,
                       std::uint32_t readWords, const std::uint8_t* data, std::size_t dataBytes) {
  if (readWords == 0 && dataBytes % 4 != 0) {
    VQ_THROW(VQIOException("Data of " + std::to_string(dataBytes) + " bytes for address " + std::to_string(address) +
                           " is not a whole number of 32-bit words."));
  }
  const BlockHeaderQMB block = BlockHeaderQMB::forHost(id, 0, address, readWords, readWords ? 0 : dataBytes);
  PackageHeaderQMB header;
  header.firstWord_i = (3 + (readWords ? 0 : block.length_i)) & 0xFFFFFF;
  header.count_i = count;
  appendPackagePrefix(out, header);
  block.encode(out);
  if (readWords == 0 && dataBytes > 0) out.insert(out.end(), data, data + dataBytes);
}

std::vector<std::uint8_t> discoveryQuery() {
  std::vector<std::uint8_t> out;
  PackageHeaderQMB header;
  header.firstWord_i = 3;
  appendPackagePrefix(out, header);
  BlockHeaderQMB(0, 0, 0x32, kAddressRead).encode(out);
  return out;
}

}  // namespace qmb
}  // namespace norvex
