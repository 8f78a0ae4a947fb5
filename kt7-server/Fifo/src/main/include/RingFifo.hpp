/*
 * Keeps the bytes in one fixed array and counts them with two 32-bit positions, one moved by the
 * writer and one by the reader; a position modulo the size is the array index. Each side works in
 * steps: a begin reserves a range and hands out a pointer, then a commit or end moves that side's
 * position, or an abort drops the reservation and moves nothing. A side holds one reservation at a
 * time. Reservation and bounce buffer belong to one side, so writer and reader meet in the two
 * atomic positions and the array.
 */
#pragma once
// The byte ring a client session sends from: writers queue whole blocks, the
// session thread takes any number of bytes across block boundaries. A block
// that wraps the ring's end goes through a bounce buffer on either side.

#include "VQFifo.hpp"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <memory>

namespace norvex {

class RingFifoBase : public VQAccessibleFifo<1u, 1u> {
protected:
  // Protected and not virtual: a ring cannot be deleted through this size-independent base, only
  // as its concrete type.
  ~RingFifoBase() = default;
};

template <std::uint32_t BufferSize>
class RingFifo final : public RingFifoBase {
  // With a size of 48, the index would jump from 15 to 0 when a position passes 2^32, and blocks
  // would land on the wrong bytes.
  static_assert((BufferSize & (BufferSize - 1)) == 0, "BufferSize must divide 2^32");

public:
  RingFifo() : buffer_i(new std::uint8_t[BufferSize]()) {}
  RingFifo(const RingFifo&) = delete;
  RingFifo& operator=(const RingFifo&) = delete;

  std::uint32_t clear() override {
    writePosition_i.store(0);
    readPosition_i.store(0);
    writeReservation_i = 0;
    readReservation_i = 0;
    return 0;
  }
  // The ring keeps no block boundaries: its blocks are its bytes.
  std::uint32_t blockCount() const override { return used(); }
  std::uint32_t maxDepth() const override { return BufferSize; }
  // Unsigned subtraction gives the fill even when only the writer has wrapped: write 5 and read
  // 2^32 - 3 give 8.
  std::uint32_t used() const {
    return writePosition_i.load(std::memory_order_acquire) - readPosition_i.load(std::memory_order_acquire);
  }
  std::uint32_t freeSpace() const { return BufferSize - used(); }

  bool beginWrite(std::uint8_t** block, std::uint32_t length) override {
    // A reservation of 0 means none is open, so an empty block cannot be reserved.
    if (writeReservation_i != 0 || length == 0 || freeSpace() < length) return false;
    const std::uint32_t index = writePosition_i.load(std::memory_order_relaxed) % BufferSize;
    if (index + static_cast<std::uint64_t>(length) <= BufferSize) {
      *block = buffer_i.get() + index;
    } else {
      // Allocates before any state changes, so a throwing new leaves the write side unreserved.
      growBounce(writeBounce_i, writeBounceCapacity_i, length);
      *block = writeBounce_i.get();
      writeWrapped_i = true;
    }
    writeReservation_i = length;
    return true;
  }
  void endWrite(std::uint32_t n) override {
    assert(n <= writeReservation_i && "Part is bigger than the whole fifo, such a pile of data cannot be written.");
    writeReservation_i = n;
    commitWrite();
  }
  std::uint32_t commitWrite() override {
    const std::uint32_t position = writePosition_i.load(std::memory_order_relaxed);
    if (writeWrapped_i) {
      const std::uint32_t index = position % BufferSize;
      // endWrite may have shortened the block until it no longer wraps: size 16, index 11, 10
      // reserved but 3 kept gives first = 3, and the second copy moves 0 bytes.
      const std::uint32_t first = std::min(BufferSize - index, writeReservation_i);
      std::memcpy(buffer_i.get() + index, writeBounce_i.get(), first);
      std::memcpy(buffer_i.get(), writeBounce_i.get() + first, writeReservation_i - first);
      writeWrapped_i = false;
    }
    // Released after the bytes are in: a reader that sees the new position
    // sees them too.
    writePosition_i.store(position + writeReservation_i, std::memory_order_release);
    const std::uint32_t next = position + writeReservation_i;
    writeReservation_i = 0;
    return next;
  }
  void abortWrite() override {
    // If this stayed set, the next commit would copy old bounce bytes over a block written
    // straight into the ring.
    writeWrapped_i = false;
    writeReservation_i = 0;
  }

  bool beginRead(std::uint8_t** block, std::uint32_t* length) override {
    if (readReservation_i != 0) return false;
    const std::uint32_t held = used();
    const std::uint32_t reservation = *length == 0 || *length > held ? held : *length;
    if (reservation == 0) return false;
    const std::uint32_t index = readPosition_i.load(std::memory_order_relaxed) % BufferSize;
    if (index + static_cast<std::uint64_t>(reservation) <= BufferSize) {
      *block = buffer_i.get() + index;
    } else {
      growBounce(readBounce_i, readBounceCapacity_i, reservation);
      const std::uint32_t first = BufferSize - index;
      std::memcpy(readBounce_i.get(), buffer_i.get() + index, first);
      std::memcpy(readBounce_i.get() + first, buffer_i.get(), reservation - first);
      *block = readBounce_i.get();
    }
    readReservation_i = reservation;
    *length = reservation;
    return true;
  }
  void endRead(std::uint32_t n) override {
    assert(n <= readReservation_i && "Part is bigger than the available data, such a pile of data cannot be read.");
    readReservation_i = n;
    commitRead();
  }
  void commitRead() override {
    // Pairs with the acquire in used(): a writer that sees the freed space also knows the reader
    // is done with those bytes.
    readPosition_i.store(readPosition_i.load(std::memory_order_relaxed) + readReservation_i, std::memory_order_release);
    readReservation_i = 0;
  }
  void abortRead() override { readReservation_i = 0; }

private:
  // Drops the old contents, so it may run only while that side has no reservation open.
  static void growBounce(std::unique_ptr<std::uint8_t[]>& bounce, std::uint32_t& capacity, std::uint32_t length) {
    if (capacity >= length) return;
    bounce.reset(new std::uint8_t[length]);
    capacity = length;
  }

  // Free-running: their difference stays the fill after they wrap, because
  // the size divides 2^32.
  std::atomic<std::uint32_t> writePosition_i{0};
  std::atomic<std::uint32_t> readPosition_i{0};
  std::unique_ptr<std::uint8_t[]> buffer_i;
  std::uint32_t writeReservation_i = 0;
  std::uint32_t readReservation_i = 0;
  bool writeWrapped_i = false;
  std::uint32_t writeBounceCapacity_i = 0;
  std::unique_ptr<std::uint8_t[]> writeBounce_i;
  std::uint32_t readBounceCapacity_i = 0;
  std::unique_ptr<std::uint8_t[]> readBounce_i;
};

}  // namespace norvex
