#pragma once
// Read engine of the first family's bulk read stream (endpoint 0x86). The
// stream is a sequence of packages:
//   sync 0x5A47 | reserved 0 | length word | address | payload | spacer 0 | packet counter
// all little-endian; bit 0 of the length word says the response continues in
// the next package. process() copies each package's payload into the
// caller's buffer and stops after one complete package, keeping its state
// between calls so a package may be spread over any number of reads.

#include "ReadBuffer_LibUSB.hpp"

#include <cstddef>
#include <cstdint>

namespace norvex {

class StateEngineRD_USB {
public:
  using ReadBuffer = ReadBuffer_LibUSBImpl;

  static constexpr std::uint16_t kSyncWord = 0x5A47;
  // Largest length word a package may carry, flag bits included.
  static constexpr std::uint32_t kMaxLengthWord = 4096;
  static constexpr std::uint32_t kLengthFlagMask = 0x3;
  static constexpr std::uint32_t kFlagContinued = 0x1;
  static constexpr std::uint32_t kFlagUncounted = 0x2;

  enum State_enum : std::uint32_t {
    STATE_SYNC = 0,
    STATE_RESERVED = 1,
    STATE_HEADER = 2,
    STATE_DATA = 3,
    STATE_COUNT = 4,
    STATE_END = 5,
  };

  // Decodes from the read position until one package is complete or the
  // block is used up. Payload byte k of the package goes to buffer[offset + k];
  // a null buffer consumes the payload without copying it.
  void process(ReadBuffer& readBuffer, std::uint8_t* buffer, std::uint32_t bufferSize, std::uint32_t offset);

  // The steps of states 1 to 4. The bool results: decoding goes on in this
  // pass (bytes left and the package not dropped).
  bool decodeReservedWord(ReadBuffer& readBuffer);
  void decodeHeaderState(ReadBuffer& readBuffer);
  void decodeDataState(ReadBuffer& readBuffer, std::uint8_t* buffer, std::uint32_t bufferSize, std::uint32_t offset);
  bool decodePacketCount(ReadBuffer& readBuffer);
  // Drops the current package; the next pass searches for a sync word.
  void skipMessage(const char* reason);
  void logState() const;

  std::uint32_t state() const noexcept { return state_i; }
  std::uint32_t previousState() const noexcept { return previousState_i; }
  std::uint64_t bytes() const noexcept { return bytes_i; }
  std::uint64_t packages() const noexcept { return packages_i; }
  std::uint64_t wordIndex() const noexcept { return wordIndex_i; }
  std::uint32_t lengthWord() const noexcept { return lengthWord_i; }
  std::uint32_t address() const noexcept { return address_i; }
  std::int32_t packetCount() const noexcept { return packetCount_i; }
  std::uint64_t skipped() const noexcept { return skipped_i; }
  bool firstPackage() const noexcept { return firstPackage_i; }
  // The next packet counter is taken as it comes.
  void setFirstPackage() noexcept { firstPackage_i = true; }

private:
  void setState(std::uint32_t state) noexcept {
    previousState_i = state_i;
    state_i = state;
  }
  void searchSync(ReadBuffer& readBuffer);
  void checkEnd(ReadBuffer& readBuffer, bool& complete);
  // A word whose second byte lies beyond the block: the stream lost its
  // 16-bit alignment. The rest of the block goes, the search starts anew.
  bool wordAvailable(ReadBuffer& readBuffer);
  std::uint16_t takeWord(ReadBuffer& readBuffer);
  void rejectLength();
  void logBufferState(const ReadBuffer& readBuffer) const;

  std::uint32_t state_i = STATE_SYNC;
  std::uint32_t previousState_i = STATE_SYNC;
  std::uint64_t bytes_i = 0;
  std::uint64_t packages_i = 0;
  std::uint64_t wordIndex_i = 0;
  bool firstPackage_i = true;
  std::uint32_t lengthWord_i = 0;
  std::uint32_t address_i = 0;
  std::int32_t packetCount_i = 0;
  std::uint64_t skipped_i = 0;
};

}  // namespace norvex
