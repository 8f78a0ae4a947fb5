/*
 * Converts the 16-byte package header and the 12-byte block header between their structs and
 * little-endian wire bytes. The vector constructors check the size and then hand over to the
 * static decode, which reads at fixed offsets without a check of its own. The encoders write the
 * fields in the same order, so a layout change has to touch both directions. The log methods
 * format their text only when status logging is on.
 */
#include "PackageHeaderQMB.hpp"

#include "LittleEndian.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"

#include <cinttypes>
#include <cstdio>

namespace norvex {

PackageHeaderQMB::PackageHeaderQMB(const std::vector<std::uint8_t>& bytes) {
  if (bytes.size() != sizeBytes()) VQ_THROW(VQInternalException("Illegal package header."));
  *this = decode(bytes.data());
}

PackageHeaderQMB PackageHeaderQMB::decode(const std::uint8_t* p) noexcept {
  PackageHeaderQMB header;
  header.firstWord_i = le::getU32(p);
  header.timeStamp_i = le::getU64(p + 4);
  header.count_i = le::getU16(p + 12);
  header.orthogonalCount_i = le::getU16(p + 14);
  return header;
}

void PackageHeaderQMB::encode(std::vector<std::uint8_t>& out) const {
  le::putU32(out, firstWord_i);
  le::putU64(out, timeStamp_i);
  le::putU16(out, count_i);
  le::putU16(out, orthogonalCount_i);
}

void PackageHeaderQMB::log() const {
  if (!logging::isEnabled(logging::status)) return;
  char text[200];
  std::snprintf(text, sizeof text,
                "Package length: %" PRIu64 ", time stamp: %" PRIu64
                ", count %u, orthogonal count %u, flags %u, "
                "version %u",
                getLength(), timeStamp_i, unsigned(count_i), unsigned(orthogonalCount_i), unsigned(flags()),
                unsigned(version()));
  VQLOG(status) << text;
}

BlockHeaderQMB::BlockHeaderQMB(const std::vector<std::uint8_t>& bytes) {
  if (bytes.size() != sizeBytes()) VQ_THROW(VQInternalException("Illegal block header."));
  *this = decode(bytes.data());
}

BlockHeaderQMB BlockHeaderQMB::decode(const std::uint8_t* p) noexcept {
  return BlockHeaderQMB(le::getU16(p), le::getU16(p + 2), le::getU32(p + 4), le::getU32(p + 8));
}

void BlockHeaderQMB::encode(std::vector<std::uint8_t>& out) const {
  le::putU16(out, id_i);
  le::putU16(out, flags_i);
  le::putU32(out, length_i);
  le::putU32(out, address_i);
}

// Overwrites 12 bytes in place instead of appending, so p needs that much room. Shifting by 8 * i
// puts the low byte first whatever the host's byte order: address 0x1002 becomes 02 10 00 00.
void BlockHeaderQMB::encode(std::uint8_t* p) const noexcept {
  for (std::size_t i = 0; i < 2; ++i) p[i] = std::uint8_t(id_i >> (8 * i));
  for (std::size_t i = 0; i < 2; ++i) p[2 + i] = std::uint8_t(flags_i >> (8 * i));
  for (std::size_t i = 0; i < 4; ++i) p[4 + i] = std::uint8_t(length_i >> (8 * i));
  for (std::size_t i = 0; i < 4; ++i) p[8 + i] = std::uint8_t(address_i >> (8 * i));
}

BlockHeaderQMB BlockHeaderQMB::forHost(std::uint16_t id, std::uint16_t flags, std::uint32_t address,
                                       std::uint32_t readWords, std::size_t dataBytes) noexcept {
  // A nonzero readWords wins and dataBytes is then ignored: 4 words at 0x2000 give length 4 and
  // address 0x2003.
  if (readWords != 0) return BlockHeaderQMB(id, flags, readWords, address | qmb::kAddressRead | qmb::kAddressHost);
  // 8 bytes at 0x1000 give length 2 and address 0x1002. The division drops a remainder, so
  // dataBytes has to be a multiple of 4.
  return BlockHeaderQMB(id, flags, std::uint32_t(dataBytes / 4), address | qmb::kAddressHost);
}

void BlockHeaderQMB::log() const {
  if (!logging::isEnabled(logging::status)) return;
  char text[160];
  std::snprintf(text, sizeof text, "Block request length: %" PRIu64 ", address: 0x%08x, id: 0x%04x, flags: 0x%04x",
                getLength(), unsigned(address_i), unsigned(id_i), unsigned(flags_i));
  VQLOG(status) << text;
}

}  // namespace norvex
