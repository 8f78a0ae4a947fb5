#pragma once
// Device self-descriptions for tests: a builder for well-formed and
// malformed feature lists, and the description of a complete DeviceBrandol
// lock-in as a fake transport serves it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace norvex {
namespace test {

class SelfDescriptionBuilder {
public:
  // An entry with one register block.
  SelfDescriptionBuilder& block(const std::string& key, std::uint32_t base, std::uint32_t stride, std::uint32_t count,
                                std::uint16_t version = 0);
  // An entry with single 32-bit values.
  SelfDescriptionBuilder& values(const std::string& key, const std::vector<std::uint32_t>& values,
                                 std::uint16_t version = 0);
  // Words appended as they are, for malformed entries.
  SelfDescriptionBuilder& raw(const std::vector<std::uint32_t>& words);
  // Drops the entries of the key.
  SelfDescriptionBuilder& without(const std::string& key);
  // Sets the unit count of the key's block.
  SelfDescriptionBuilder& withCount(const std::string& key, std::uint32_t count);

  // Header and entries; the header's length field covers exactly the entries.
  std::vector<std::uint32_t> words() const;
  // The words as little-endian bytes, zero-padded to `size` (a device block
  // is 3200 bytes); std::length_error when the list does not fit.
  std::vector<std::uint8_t> bytes(std::size_t size = 3200) const;

private:
  struct Entry {
    std::string key;  // empty for raw words
    std::vector<std::uint32_t> words;
  };
  std::vector<Entry> entries_i;
};

// Every block a DeviceBrandol lock-in lists (8 demodulators, 4 PIDs, 2 of most
// other units, one scope), firmware 28900, bitstream 28400, device flags 0x40.
// The demodulator stream is at 0xC000 and the PID streams at 0xA800 + 0x100 n,
// where the device worker looks for them.
SelfDescriptionBuilder brandolDescription(std::uint32_t serial = 2001);

// Every block a DeviceVosmer lock-in lists (4 demodulators, 2 PIDs, 2 scopes
// sharing one stream unit, one boxcar with data out of two, 11 self-test
// calibration entries and 12 debug words), firmware 28600, bitstream 28400,
// device flags 0x40. The demodulator stream is at 0xC000 and the PID streams
// at 0xA800 + 0x100 n, as for brandolDescription.
SelfDescriptionBuilder vosmerDescription(std::uint32_t serial = 3001);

// The 3200-byte block of brandolDescription.
std::vector<std::uint8_t> makeBrandolSelfDescription(std::uint32_t serial = 2001);

}  // namespace test
}  // namespace norvex
