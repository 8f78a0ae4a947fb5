#pragma once
// The session message envelope shared by the writer and the reader.
//
// Wire layout, all integers little-endian:
//   offset 0  u16 type
//   offset 2  u16 reserved (written 0, ignored when read)
//   offset 4  u32 length: total message length, the 12 header bytes included
//   offset 8  u16 reference (0 for messages that answer no request)
//   offset 10 u16 reserved (written 0, ignored when read)
//   offset 12 body, length - 12 bytes
// The body of a path-bearing type starts with a u16 byte count and that many
// path bytes (no terminator); the rest is the message data.

#include "BinMsgType.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

namespace norvex {

constexpr std::size_t kSessionHeaderSize = kBinMsgHeaderSize;
// Path count of a path-bearing body.
constexpr std::size_t kSessionPathLengthSize = 2;
// Smallest length of a path-bearing message that carries a body at all.
constexpr std::uint32_t kSessionMinPathMessageLength = kSessionHeaderSize + kSessionPathLengthSize;

// Largest message length the reader accepts. A single message may exceed the
// writer's 128 KiB batch limit, but nothing the system sends comes close to
// this; a peer announcing more is broken or hostile, and collecting it would
// tie up that much memory for one session.
constexpr std::uint32_t kMaxSessionMessageLength = 256u * 1024u * 1024u;

// The path table covers types 1 to 25; 0 and every type from 26 up lie
// outside it and count as path-bearing.
constexpr std::uint16_t kSessionPathTableSize = 25;
bool isPathBearing(std::uint16_t type) noexcept;

struct SessionMessageHeader {
  std::uint16_t type_i = 0;
  std::uint16_t reserved1_i = 0;
  std::uint32_t length_i = 0;
  std::uint16_t reference_i = 0;
  std::uint16_t reserved2_i = 0;
};

// Writes the 12 header bytes to out (reserved fields 0). length counts the
// header itself.
void writeHeader(std::uint8_t* out, std::uint16_t type, std::uint32_t length, std::uint16_t reference) noexcept;
// Reads 12 header bytes from in; the reserved fields take the received values.
SessionMessageHeader readHeader(const std::uint8_t* in) noexcept;

// Bits of SessionRawSeqRD_t::flags_i. The other bits belong to the caller.
constexpr std::uint16_t kSessionSeqConsumed = 1;  // set by the caller when done with the record
constexpr std::uint16_t kSessionSeqReleased = 2;  // set by poll once the record's buffer is given back

// Buffer indices from here up name temporary buffers (0x8000 + slot); below
// it they name read buffers of the session's pool.
constexpr std::uint64_t kTemporaryBufferIndexBase = 0x8000;

// One decoded session message. It does not own its data: start_i stays valid
// until the record's buffer has been released.
struct SessionRawSeqRD_t {
  std::uint16_t type_i = 0;
  std::uint32_t length_i = 0;  // data bytes: body without the path prefix
  std::uint16_t reference_i = 0;
  const std::uint8_t* start_i = nullptr;  // first data byte; null when length_i is 0
  std::string path_i;                     // split off a path-bearing message; empty otherwise
  std::uint16_t bufferIndex_i = 0;        // pool index, or 0x8000 + temporary slot
  std::uint16_t flags_i = 0;
  std::uint64_t messageNumber_i = 0;  // messages this session decoded before this one
};

}  // namespace norvex
