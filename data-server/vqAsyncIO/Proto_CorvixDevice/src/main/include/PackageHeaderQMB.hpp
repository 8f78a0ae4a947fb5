#pragma once
// The two headers of the second family's wire format. Every package, in both
// directions and on every transport, is
//     sync word 47 5A 00 00 | package header (16 bytes) | blocks
// and every block is a block header (12 bytes) followed by its data words.
// All fields are little-endian; lengths in headers count 32-bit words.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace norvex {

namespace qmb {
// The sync word as bytes on the wire, and as the 32-bit word the host writes.
constexpr std::uint8_t kSyncBytes[4] = {0x47, 0x5A, 0x00, 0x00};
constexpr std::uint32_t kSyncWord = 0x00005A47;
// Package flag bit 0 selects the UDP stream; with bit 1 too the payload is skipped.
constexpr std::uint32_t kFlagUdpStream = 0x1;
constexpr std::uint32_t kFlagSkipPayload = 0x2;
// Block flag bit 3: the firmware refused an access to an illegal address space.
constexpr std::uint16_t kBlockFlagIllegalAccess = 0x0008;
// Block address bits: 0 marks a read request and its reply, 1 is set on host blocks.
constexpr std::uint32_t kAddressRead = 0x1;
constexpr std::uint32_t kAddressHost = 0x2;
// Limits of a received package's payload, in bytes.
constexpr std::uint64_t kMinPayloadBytes = 4;
constexpr std::uint64_t kMaxPayloadBytes = 0x40000;
}  // namespace qmb

struct PackageHeaderQMB {
  static constexpr std::size_t sizeBytes() noexcept { return 16; }

  // Bits 0-23 payload length in words, 24-27 flags, 28-31 version.
  std::uint32_t firstWord_i = 0;
  std::uint64_t timeStamp_i = 0;
  std::uint16_t count_i = 0;
  // Count of the latest package of the other stream of a TCP/UDP pair.
  std::uint16_t orthogonalCount_i = 0;

  PackageHeaderQMB() = default;
  // Exactly sizeBytes() bytes; another size throws VQInternalException "Illegal package header.".
  explicit PackageHeaderQMB(const std::vector<std::uint8_t>& bytes);
  // Decodes sizeBytes() bytes at p.
  static PackageHeaderQMB decode(const std::uint8_t* p) noexcept;
  // Appends the 16 header bytes.
  void encode(std::vector<std::uint8_t>& out) const;

  std::uint64_t getLength() const noexcept { return std::uint64_t(firstWord_i & 0xFFFFFF) * 4; }
  std::uint32_t flags() const noexcept { return (firstWord_i >> 24) & 0xF; }
  std::uint32_t version() const noexcept { return firstWord_i >> 28; }
  std::size_t streamIndex() const noexcept { return flags() & qmb::kFlagUdpStream; }
  bool skipsPayload() const noexcept {
    return (flags() & (qmb::kFlagUdpStream | qmb::kFlagSkipPayload)) == (qmb::kFlagUdpStream | qmb::kFlagSkipPayload);
  }

  // One status record with every field.
  void log() const;
};

struct BlockHeaderQMB {
  static constexpr std::size_t sizeBytes() noexcept { return 12; }

  std::uint16_t id_i = 0;
  std::uint16_t flags_i = 0;
  // Data words; for a host read request the number of words requested.
  std::uint32_t length_i = 0;
  // Device address with the flag bits 0 and 1.
  std::uint32_t address_i = 0;

  BlockHeaderQMB() = default;
  BlockHeaderQMB(std::uint16_t id, std::uint16_t flags, std::uint32_t length, std::uint32_t address) noexcept
      : id_i(id), flags_i(flags), length_i(length), address_i(address) {}
  // Exactly sizeBytes() bytes; another size throws VQInternalException "Illegal block header.".
  explicit BlockHeaderQMB(const std::vector<std::uint8_t>& bytes);
  static BlockHeaderQMB decode(const std::uint8_t* p) noexcept;
  void encode(std::vector<std::uint8_t>& out) const;
  void encode(std::uint8_t* p) const noexcept;

  std::uint64_t getLength() const noexcept { return std::uint64_t(length_i) * 4; }

  // The block a host sends: a read request when readWords is not 0 (address
  // | 3, no data), else a write of dataBytes / 4 words (address | 2).
  static BlockHeaderQMB forHost(std::uint16_t id, std::uint16_t flags, std::uint32_t address, std::uint32_t readWords,
                                std::size_t dataBytes) noexcept;

  void log() const;
};

}  // namespace norvex
