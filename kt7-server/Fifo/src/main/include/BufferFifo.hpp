#pragma once
// Fixed ring of whole blocks between one producer and one consumer thread.
// Each block is contiguous in storage, so a reader gets one pointer and one
// length per block. A block never overlaps an unread byte: when it does not
// fit before the end of storage it goes to the start, and only if every unread
// byte lies behind it.

#include "VQFifo.hpp"

#include <atomic>
#include <cassert>
#include <cstdint>
#include <memory>

namespace norvex {

class BufferFifoBase : public VQAccessibleFifo<1u, 1u> {
public:
  virtual ~BufferFifoBase() = default;
  // Joins the oldest blocks that follow each other in storage while their sum
  // stays below `limit` (0: no limit). A consumer operation.
  virtual void coalesce(std::uint32_t limit) = 0;
};

template <std::uint32_t MaxDepth, std::uint32_t BufferSize>
class BufferFifo final : public BufferFifoBase {
  static_assert((MaxDepth & (MaxDepth - 1)) == 0, "MaxDepth must be a power of two");

public:
  BufferFifo() : blocks_i(new Block[MaxDepth]), storage_i(new std::uint8_t[BufferSize]()) {}

  std::uint32_t clear() override {
    writeIndex_i.store(0, std::memory_order_relaxed);
    readIndex_i.store(0, std::memory_order_relaxed);
    writeCursor_i = 0;
    pendingRead_i = 0;
    return 0;
  }
  std::uint32_t blockCount() const override {
    return writeIndex_i.load(std::memory_order_acquire) - readIndex_i.load(std::memory_order_acquire);
  }
  std::uint32_t maxDepth() const override { return MaxDepth; }

  bool beginWrite(std::uint8_t** block, std::uint32_t n) override {
    const std::uint32_t write = writeIndex_i.load(std::memory_order_relaxed);
    const std::uint32_t read = readIndex_i.load(std::memory_order_acquire);
    if (write - read >= MaxDepth || n == 0 || n > BufferSize) return false;
    std::uint32_t place = writeCursor_i + n < BufferSize ? writeCursor_i : 0;
    if (write != read &&
        !fitsBesideUnread(place, n, blocks_i[read % MaxDepth].offset.load(std::memory_order_acquire))) {
      return false;
    }
    Block& entry = blocks_i[write % MaxDepth];
    entry.offset.store(place, std::memory_order_relaxed);
    entry.length.store(n, std::memory_order_relaxed);
    reserved_i = n;
    *block = storage_i.get() + place;
    return true;
  }
  void endWrite(std::uint32_t n) override {
    assert(n <= reserved_i && "Part is bigger than the whole fifo, such a pile of data cannot be written.");
    blocks_i[writeIndex_i.load(std::memory_order_relaxed) % MaxDepth].length.store(n, std::memory_order_relaxed);
    reserved_i = n;
    commitWrite();
  }
  std::uint32_t commitWrite() override {
    const std::uint32_t write = writeIndex_i.load(std::memory_order_relaxed);
    const Block& entry = blocks_i[write % MaxDepth];
    writeCursor_i = entry.offset.load(std::memory_order_relaxed) + entry.length.load(std::memory_order_relaxed);
    writeIndex_i.store(write + 1, std::memory_order_release);
    reserved_i = 0;
    return write + 1;
  }
  void abortWrite() override { reserved_i = 0; }

  bool beginRead(std::uint8_t** block, std::uint32_t* length) override {
    const std::uint32_t read = readIndex_i.load(std::memory_order_relaxed);
    if (writeIndex_i.load(std::memory_order_acquire) == read) return false;
    const Block& entry = blocks_i[read % MaxDepth];
    const std::uint32_t blockLength = entry.length.load(std::memory_order_relaxed);
    pendingRead_i = *length != 0 && *length < blockLength ? *length : blockLength;
    *block = storage_i.get() + entry.offset.load(std::memory_order_relaxed);
    *length = pendingRead_i;
    return true;
  }
  void endRead(std::uint32_t n) override {
    const std::uint32_t read = readIndex_i.load(std::memory_order_relaxed);
    Block& entry = blocks_i[read % MaxDepth];
    const std::uint32_t blockLength = entry.length.load(std::memory_order_relaxed);
    assert(n <= blockLength && "Part is bigger than the whole fifo, such a pile of data cannot be delivered.");
    if (n >= blockLength) {
      readIndex_i.store(read + 1, std::memory_order_release);
    } else {
      entry.length.store(blockLength - n, std::memory_order_relaxed);
      entry.offset.store(entry.offset.load(std::memory_order_relaxed) + n, std::memory_order_release);
    }
    pendingRead_i = 0;
  }
  void commitRead() override { endRead(pendingRead_i); }
  void abortRead() override { pendingRead_i = 0; }

  void coalesce(std::uint32_t limit) override {
    std::uint32_t read = readIndex_i.load(std::memory_order_relaxed);
    const std::uint32_t write = writeIndex_i.load(std::memory_order_acquire);
    while (write - read >= 2) {
      Block& oldest = blocks_i[read % MaxDepth];
      Block& next = blocks_i[(read + 1) % MaxDepth];
      const std::uint32_t oldestOffset = oldest.offset.load(std::memory_order_relaxed);
      const std::uint32_t oldestLength = oldest.length.load(std::memory_order_relaxed);
      const std::uint32_t nextLength = next.length.load(std::memory_order_relaxed);
      if (next.offset.load(std::memory_order_relaxed) != oldestOffset + oldestLength) break;
      const std::uint64_t sum = static_cast<std::uint64_t>(oldestLength) + nextLength;
      if (limit != 0 && sum >= limit) break;
      next.length.store(static_cast<std::uint32_t>(sum), std::memory_order_relaxed);
      next.offset.store(oldestOffset, std::memory_order_relaxed);
      ++read;
      readIndex_i.store(read, std::memory_order_release);
    }
  }

private:
  struct Block {
    std::atomic<std::uint32_t> offset{0};
    std::atomic<std::uint32_t> length{0};
  };

  // Unread bytes lie from `oldest` up to the write cursor, wrapped when the
  // cursor is not behind the oldest block.
  bool fitsBesideUnread(std::uint32_t place, std::uint32_t n, std::uint32_t oldest) const {
    const std::uint32_t end = place + n;
    if (oldest < writeCursor_i) {
      // [oldest, cursor) unread: room behind the cursor or before the oldest.
      return place >= writeCursor_i || end <= oldest;
    }
    // Wrapped: [oldest, BufferSize) and [0, cursor) unread; room only between.
    return place >= writeCursor_i && end <= oldest;
  }

  std::atomic<std::uint32_t> writeIndex_i{0};
  std::atomic<std::uint32_t> readIndex_i{0};
  std::unique_ptr<Block[]> blocks_i;
  std::unique_ptr<std::uint8_t[]> storage_i;
  std::uint32_t writeCursor_i = 0;
  std::uint32_t pendingRead_i = 0;
  std::uint32_t reserved_i = 0;
};

}  // namespace norvex
