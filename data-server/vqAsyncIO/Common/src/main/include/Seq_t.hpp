#pragma once
// One decoded device record, as a transport's poll hands it to the device
// worker and the worker hands it to a node's append. The record only points
// into the transport's receive buffers: the bytes are valid until the next
// poll of that transport, so nodes copy what they keep.

#include <cstddef>
#include <cstdint>

namespace norvex {

struct Seq_t {
  // Bit 0 of the address word: the record answers a read request.
  static constexpr std::uint32_t kAddressResponse = 0x1;
  // Both low bits of the address word are flags; node addresses have them clear.
  static constexpr std::uint32_t kAddressFlagMask = 0x3;
  // Flags: end of a multi-record answer.
  static constexpr std::uint16_t kFlagEndMarker = 0x1;
  // Flags: the worker looks at this bit before it takes the record's time
  // stamp as the device's latest.
  static constexpr std::uint16_t kFlagTimeStamp = 0x10;

  const std::uint8_t* data_i = nullptr;  // payload, owned by the transport; not to be read when length_i is 0
  std::uint64_t length_i = 0;            // payload length in bytes, a multiple of 4
  std::uint32_t address_i = 0;           // device address with flag bits 0 and 1
  std::uint32_t packageCount_i = 0;      // count field of the package that carried the record
  std::uint16_t id_i = 0;                // request id the device echoes, 0 for none
  std::uint16_t flags_i = 0;
  std::uint64_t timeStamp_i = 0;  // of the package, device clock ticks

  std::uint32_t address() const noexcept { return address_i & ~kAddressFlagMask; }
  bool isResponse() const noexcept { return (address_i & kAddressResponse) != 0; }

  // A record of one value the server itself produces (statistics).
  static Seq_t ofValue(std::uint32_t address, const void* bytes, std::size_t size, std::uint64_t timeStamp) noexcept {
    Seq_t record;
    record.data_i = static_cast<const std::uint8_t*>(bytes);
    record.length_i = size;
    record.address_i = address;
    record.timeStamp_i = timeStamp;
    return record;
  }
};

static_assert(offsetof(Seq_t, data_i) == 0, "Seq_t layout");
static_assert(offsetof(Seq_t, length_i) == 8, "Seq_t layout");
static_assert(offsetof(Seq_t, address_i) == 16, "Seq_t layout");
static_assert(offsetof(Seq_t, packageCount_i) == 20, "Seq_t layout");
static_assert(offsetof(Seq_t, id_i) == 24, "Seq_t layout");
static_assert(offsetof(Seq_t, flags_i) == 26, "Seq_t layout");
static_assert(offsetof(Seq_t, timeStamp_i) == 32, "Seq_t layout");

}  // namespace norvex
