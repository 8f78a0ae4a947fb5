#include "StateEngineRD_USB.hpp"

#include "VQException.hpp"
#include "VQLogger.hpp"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

namespace norvex {

namespace {

std::string positionLine(std::size_t position, std::uint64_t bytes, std::uint64_t skipped, std::uint64_t count,
                         std::uint32_t address) {
  std::ostringstream line;
  line << "Bufferpos: " << position << ", Bytes: " << bytes << ", MsgSkipped: " << skipped << ", Count: " << count
       << ", Address: " << address;
  return line.str();
}

}  // namespace

void StateEngineRD_USB::process(ReadBuffer& readBuffer, std::uint8_t* buffer, std::uint32_t bufferSize,
                                std::uint32_t offset) {
  for (;;) {
    if (readBuffer.position() >= readBuffer.blockSize()) {
      readBuffer.rewind();
      return;
    }
    switch (state_i) {
      case STATE_SYNC: searchSync(readBuffer); break;
      case STATE_RESERVED: decodeReservedWord(readBuffer); break;
      case STATE_HEADER: decodeHeaderState(readBuffer); break;
      case STATE_DATA: decodeDataState(readBuffer, buffer, bufferSize, offset); break;
      case STATE_COUNT: decodePacketCount(readBuffer); break;
      default: {
        bool complete = false;
        checkEnd(readBuffer, complete);
        if (complete) return;
        break;
      }
    }
  }
}

void StateEngineRD_USB::searchSync(ReadBuffer& readBuffer) {
  const std::uint8_t* const begin = readBuffer.data() + readBuffer.position();
  const std::uint8_t* const end = readBuffer.data() + readBuffer.blockSize();
  // The sync word 0x5A47 travels little-endian: 0x47 comes first.
  const auto* found = static_cast<const std::uint8_t*>(std::memchr(begin, 0x47, std::size_t(end - begin)));
  // Only the first candidate is looked at; a broken one drops the block's rest.
  if (found == nullptr || found + 1 >= end || found[1] != 0x5A) {
    readBuffer.setPosition(readBuffer.blockSize());
    return;
  }
  readBuffer.setPosition(std::size_t(found - readBuffer.data()) + 2);
  bytes_i += 2;
  setState(STATE_RESERVED);
}

bool StateEngineRD_USB::wordAvailable(ReadBuffer& readBuffer) {
  if (readBuffer.position() + 2 <= readBuffer.blockSize()) return true;
  readBuffer.setPosition(readBuffer.blockSize());
  skipMessage("Odd byte at the end of a read");
  return false;
}

std::uint16_t StateEngineRD_USB::takeWord(ReadBuffer& readBuffer) {
  const auto word = readBuffer.get<std::uint16_t>(0);
  readBuffer.setPosition(readBuffer.position() + 2);
  return word;
}

bool StateEngineRD_USB::decodeReservedWord(ReadBuffer& readBuffer) {
  if (!wordAvailable(readBuffer)) return false;
  const std::uint16_t word = takeWord(readBuffer);
  if (word == 0) {
    bytes_i += 2;
    wordIndex_i = 0;
    setState(STATE_HEADER);
    return readBuffer.position() < readBuffer.blockSize();
  }
  logBufferState(readBuffer);
  skipMessage("Wrong reserved word");
  return false;
}

void StateEngineRD_USB::rejectLength() {
  // The header is consumed; without a fresh sync search the next pass would
  // take the bad length's payload as data.
  skipMessage("Too long package length");
  VQ_THROW(VQIOInternalException("Too long package length detected (>4096)."));
}

void StateEngineRD_USB::decodeHeaderState(ReadBuffer& readBuffer) {
  // A header whole in this read is taken at once; one split across two
  // reads goes word by word.
  if (wordIndex_i == 0 && readBuffer.blockSize() - readBuffer.position() >= 8) {
    lengthWord_i = readBuffer.get<std::uint32_t>(0);
    address_i = readBuffer.get<std::uint32_t>(4);
    readBuffer.setPosition(readBuffer.position() + 8);
    bytes_i += 8;
    setState(STATE_DATA);
    if (lengthWord_i > kMaxLengthWord) rejectLength();
    return;
  }
  while (state_i == STATE_HEADER && readBuffer.position() < readBuffer.blockSize()) {
    if (!wordAvailable(readBuffer)) return;
    const std::uint32_t word = takeWord(readBuffer);
    bytes_i += 2;
    switch (wordIndex_i++) {
      case 0: lengthWord_i = word; break;
      case 1:
        lengthWord_i |= word << 16;
        if (lengthWord_i > kMaxLengthWord) rejectLength();
        break;
      case 2: address_i = word; break;
      default:
        address_i |= word << 16;
        wordIndex_i = 0;
        setState(STATE_DATA);
        break;
    }
  }
}

void StateEngineRD_USB::decodeDataState(ReadBuffer& readBuffer, std::uint8_t* buffer, std::uint32_t bufferSize,
                                        std::uint32_t offset) {
  const std::uint64_t length = lengthWord_i & ~kLengthFlagMask;
  const std::uint64_t done = wordIndex_i;
  const std::uint64_t left = readBuffer.blockSize() - readBuffer.position();
  const std::uint64_t take = std::min(length - done, left);
  if (buffer != nullptr && take > 0) {
    if (std::uint64_t(offset) + done + take >= bufferSize) {
      VQ_THROW(VQIOInternalException("Too small write buffer."));
    }
    std::memcpy(buffer + offset + done, readBuffer.data() + readBuffer.position(), take);
  }
  wordIndex_i += take;
  readBuffer.setPosition(readBuffer.position() + take);
  bytes_i += take;
  if (wordIndex_i == length) {
    wordIndex_i = 0;
    setState(STATE_COUNT);
  }
}

bool StateEngineRD_USB::decodePacketCount(ReadBuffer& readBuffer) {
  if (wordIndex_i == 0) {
    if (!wordAvailable(readBuffer)) return false;
    const std::uint16_t spacer = takeWord(readBuffer);
    wordIndex_i = 1;
    bytes_i += 2;
    if (spacer != 0) {
      packetCount_i = -1;
      skipMessage("Incorrect space before packetcount");
      return false;
    }
    if (readBuffer.position() >= readBuffer.blockSize()) return false;
  }
  if (!wordAvailable(readBuffer)) return false;
  const std::uint16_t counter = takeWord(readBuffer);
  bytes_i += 2;
  if (firstPackage_i) {
    firstPackage_i = false;
    packetCount_i = counter;
  } else {
    std::int32_t expected = packetCount_i + 1;
    if (expected > 0xFFFF) expected = 0;
    packetCount_i = expected;
    if (counter != expected) {
      std::printf("Incorrect packet count (%d, %d).\n", int(counter), int(expected));
      std::printf("%s\n", positionLine(readBuffer.position(), bytes_i, skipped_i, wordIndex_i, address_i).c_str());
      const std::size_t from = readBuffer.position() >= 50 ? readBuffer.position() - 50 : 0;
      const std::size_t to = std::min(readBuffer.position() + 5, readBuffer.blockSize());
      for (std::size_t i = from; i < to; ++i) std::printf("0x%04x ", unsigned(readBuffer.data()[i]));
      std::printf("\n");
      // The count goes on from what came: one lost packet is told once, not
      // at every packet after it.
      packetCount_i = counter;
    }
  }
  setState(STATE_END);
  return readBuffer.position() < readBuffer.blockSize();
}

void StateEngineRD_USB::checkEnd(ReadBuffer& readBuffer, bool& complete) {
  if (!wordAvailable(readBuffer)) return;
  const std::uint16_t next = readBuffer.get<std::uint16_t>(0);
  if (next == 0 || next == kSyncWord) {
    ++packages_i;
    wordIndex_i = 0;
    setState(STATE_SYNC);
    complete = true;
    return;
  }
  skipMessage("validate wrong nextRD");
}

void StateEngineRD_USB::skipMessage(const char* reason) {
  ++skipped_i;
  char text[160];
  std::snprintf(text, sizeof text, "Message skipped! (%s) - %llu total.", reason,
                static_cast<unsigned long long>(skipped_i));
  VQLOG(error) << text;
  setState(STATE_SYNC);
  wordIndex_i = 0;
}

void StateEngineRD_USB::logBufferState(const ReadBuffer& readBuffer) const {
  const std::size_t position = readBuffer.position();
  VQLOG(error) << positionLine(position, bytes_i, skipped_i, wordIndex_i, address_i);
  std::string dump = "Buffer: ";
  // Positions relative to the read position, from 50 before to 9 after it.
  for (long long i = -50; i < 10; ++i) {
    if (i == 0) {
      dump += "\nFail -> ";
    } else if (i % 10 == 0) {
      dump += "\n        ";
    }
    const long long at = static_cast<long long>(position) + i;
    if (at >= 0 && static_cast<std::size_t>(at) < readBuffer.blockSize()) {
      char byte[8];
      std::snprintf(byte, sizeof byte, "0x%02x ", unsigned(readBuffer.data()[at]));
      dump += byte;
    } else {
      dump += "       ";
    }
  }
  VQLOG(error) << dump;
}

void StateEngineRD_USB::logState() const {
  VQLOG(status) << "RD eng count:  " << wordIndex_i;
  VQLOG(status) << "RD eng length: " << lengthWord_i;
  VQLOG(status) << "RD eng address:" << address_i;
  VQLOG(status) << "RD msg skipped:" << skipped_i;
}

}  // namespace norvex
