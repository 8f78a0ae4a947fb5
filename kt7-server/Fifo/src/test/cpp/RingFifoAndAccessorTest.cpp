// The session's byte ring and the scoped accessors of both FIFOs.

#include "BufferFifo.hpp"
#include "RingFifo.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace norvex {
namespace {

using Ring = RingFifo<16u>;

// An empty text returns false, because the ring does not reserve zero bytes.
bool put(Ring& ring, const std::string& text) {
  std::uint8_t* block = nullptr;
  if (!ring.beginWrite(&block, static_cast<std::uint32_t>(text.size()))) return false;
  std::copy(text.begin(), text.end(), block);
  ring.commitWrite();
  return true;
}

// Length 0 takes everything held, and a larger length than that is cut to it. The text is copied
// before the commit, since afterwards a writer may reuse those bytes.
std::string take(Ring& ring, std::uint32_t length) {
  std::uint8_t* block = nullptr;
  if (!ring.beginRead(&block, &length)) return "<none>";
  std::string text(reinterpret_cast<char*>(block), length);
  ring.commitRead();
  return text;
}

TEST(RingFifoTest, FreeSpaceIsExact) {
  Ring ring;
  EXPECT_EQ(take(ring, 0), "<none>");
  EXPECT_TRUE(put(ring, "0123456789"));
  // 10 + 7 = 17 is one byte too many, while the 6 of the next line fill the ring exactly. Both
  // indexes are then 0, yet full and empty stay distinct because the positions differ by 16.
  EXPECT_FALSE(put(ring, "abcdefg"));
  EXPECT_TRUE(put(ring, "abcdef"));
  EXPECT_EQ(ring.used(), 16u);
  EXPECT_EQ(take(ring, 0), "0123456789abcdef");
}

TEST(RingFifoTest, BlocksAcrossTheEndComeBackWhole) {
  Ring ring;
  ASSERT_TRUE(put(ring, "0123456789a"));
  EXPECT_EQ(take(ring, 11), "0123456789a");
  // Starts 5 bytes before the end: written through the bounce buffer, read
  // back as one contiguous copy.
  ASSERT_TRUE(put(ring, "ABCDEFGHIJ"));
  EXPECT_EQ(take(ring, 3), "ABC");
  // The reader is at index 14 with 7 bytes left, so this read wraps as well: 2 bytes come from the
  // end and 5 from the start.
  EXPECT_EQ(take(ring, 100), "DEFGHIJ");
  EXPECT_EQ(ring.used(), 0u);
}

// Positions count every byte modulo 2^32: the write position wraps first,
// while the reader still lags behind it, and the count of bytes held holds.
TEST(RingFifoTest, PositionsWrapAfterFourGibibytes) {
  constexpr std::uint32_t kHalf = 1u << 19;
  RingFifo<2 * kHalf> ring;
  std::uint8_t* block = nullptr;
  ASSERT_TRUE(ring.beginWrite(&block, kHalf));
  ring.commitWrite();
  // Each round fills the ring, reads all of it and consumes half. In the last round the write
  // position reaches 8192 * 2^19 = 2^32 and becomes 0, as does the expected value, while the
  // reader stops at 2^32 - 2^19.
  for (std::uint32_t i = 1; i < 8192; ++i) {
    ASSERT_TRUE(ring.beginWrite(&block, kHalf)) << i;
    const std::uint32_t written = ring.commitWrite();
    ASSERT_EQ(written, (i + 1) * kHalf);
    ASSERT_EQ(ring.used(), 2 * kHalf) << i;
    std::uint32_t length = 0;
    ASSERT_TRUE(ring.beginRead(&block, &length)) << i;
    ASSERT_EQ(length, 2 * kHalf) << i;
    ring.endRead(kHalf);
    ASSERT_EQ(ring.used(), kHalf) << i;
  }
  const std::string text = "0123456789";
  ASSERT_TRUE(ring.beginWrite(&block, static_cast<std::uint32_t>(text.size())));
  std::copy(text.begin(), text.end(), block);
  EXPECT_EQ(ring.commitWrite(), text.size());
  EXPECT_EQ(ring.used(), kHalf + text.size());
  // Free space is now 2^19 - 10, ten bytes short of this block.
  EXPECT_FALSE(ring.beginWrite(&block, kHalf));
  std::uint32_t length = kHalf;
  ASSERT_TRUE(ring.beginRead(&block, &length));
  ring.commitRead();
  length = 0;
  ASSERT_TRUE(ring.beginRead(&block, &length));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block), length), text);
  ring.commitRead();
  EXPECT_EQ(ring.used(), 0u);
}

TEST(RingFifoTest, PartialConsumptionKeepsTheRest) {
  Ring ring;
  ASSERT_TRUE(put(ring, "hello world"));
  std::uint8_t* block = nullptr;
  std::uint32_t length = 0;
  ASSERT_TRUE(ring.beginRead(&block, &length));
  // Consumes "hello " out of the 11 bytes reserved; the other 5 stay for the next read.
  ring.endRead(6);
  EXPECT_EQ(take(ring, 0), "world");
}

TEST(FifoAccessorTest, WriterOnAFullFifoIsInvalidAndThrowsOnUse) {
  auto fifo = std::make_shared<BufferFifo<2u, 64u>>();
  { FifoWriter(fifo, 10).commit(); }
  { FifoWriter(fifo, 10).commit(); }
  // Only 20 of the 64 bytes are in use, so it is the two block slots that have run out.
  FifoWriter full(fifo, 10);
  EXPECT_FALSE(full.valid());
  EXPECT_THROW(full.commit(), VQException);
  // The null check runs while the base class is being initialised, before any FIFO call.
  EXPECT_THROW(FifoWriter(nullptr, 4), VQException);
}

TEST(FifoAccessorTest, IndexBoundsAndValidity) {
  auto fifo = std::make_shared<BufferFifo<4u, 64u>>();
  FifoWriter writer(fifo, 4);
  ASSERT_TRUE(writer.valid());
  writer[3] = 7;
  EXPECT_THROW(writer[4], VQException);
  // The length check throws before the FIFO is touched, so the writer stays open and can still
  // commit 2 bytes.
  EXPECT_THROW(writer.commit(5), VQException);
  writer.commit(2);
  EXPECT_THROW(writer[0], VQException);
  FifoReader reader(fifo, 0);
  ASSERT_TRUE(reader.valid());
  EXPECT_EQ(reader.length(), 2u);
}

TEST(FifoAccessorTest, AReaderCopiesOutWhatItConsumes) {
  auto fifo = std::make_shared<BufferFifo<4u, 64u>>();
  const char text[] = "abcdef";
  FifoWriter(fifo, 6).commit(text, 6);
  char out[8] = {};
  {
    FifoReader reader(fifo, 0);
    EXPECT_THROW(reader.commit(out, 7), VQException);
    reader.commit(out, 4);
    // The partial commit has already closed this reader, even though 2 bytes of the block remain
    // in the FIFO.
    EXPECT_THROW(reader.commit(out, 1), VQException) << "used up";
  }
  EXPECT_STREQ(out, "abcd");
  FifoReader rest(fifo, 0);
  ASSERT_TRUE(rest.valid());
  EXPECT_EQ(rest.length(), 2u);
  EXPECT_EQ(rest[0], 'e');
}

TEST(FifoAccessorTest, DroppedAccessorsPublishAndConsumeNothing) {
  auto fifo = std::make_shared<BufferFifo<4u, 64u>>();
  { FifoWriter dropped(fifo, 8); }
  // The destructor cancels the reservation and also frees the writer side; otherwise the next
  // writer would be invalid and its index access would throw.
  EXPECT_EQ(fifo->blockCount(), 0u);
  {
    FifoWriter writer(fifo, 3);
    writer[0] = 'a';
    writer.commit();
  }
  { FifoReader dropped(fifo, 0); }
  // Gets the same block again, because the dropped reader gave it back unread.
  FifoReader reader(fifo, 0);
  ASSERT_TRUE(reader.valid());
  EXPECT_EQ(reader[0], 'a');
  // A second reader while the first is open is refused.
  FifoReader second(fifo, 0);
  EXPECT_FALSE(second.valid());
}

}  // namespace
}  // namespace norvex
