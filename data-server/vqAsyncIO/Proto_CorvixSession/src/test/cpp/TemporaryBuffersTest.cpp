// Reassembled message data lives in temporary slots until the caller is done
// with it; slots are reused first-empty-first and shrink back once freed.

#include "TemporaryBuffers.hpp"
#include "VQException.hpp"

#include <gtest/gtest.h>

namespace norvex {
namespace {

// Stores a three-byte body, since an empty one is refused. Storage handed back by the swap dies
// with the local vector.
std::uint16_t store(TemporaryBuffers& buffers, std::uint8_t value) {
  std::vector<std::uint8_t> data(3, value);
  return buffers.swapIn(data);
}

TEST(TemporaryBuffersTest, SwapInMovesTheBodyWithoutCopy) {
  TemporaryBuffers buffers;
  std::vector<std::uint8_t> data = {1, 2, 3, 4};
  // Taken before the swap: finding the same address in the slot afterwards rules out a copy.
  const std::uint8_t* storage = data.data();
  const std::uint16_t index = buffers.swapIn(data);
  // Slot n has index 0x8000 + n, so the first body gets 0x8000.
  EXPECT_EQ(index, 0x8000);
  EXPECT_TRUE(data.empty());
  EXPECT_EQ(buffers.buffer(index).data(), storage);
  EXPECT_EQ(buffers.buffer(index), (std::vector<std::uint8_t>{1, 2, 3, 4}));
}

TEST(TemporaryBuffersTest, FirstEmptySlotIsReusedWithItsStorage) {
  TemporaryBuffers buffers;
  EXPECT_EQ(store(buffers, 1), 0x8000);
  EXPECT_EQ(store(buffers, 2), 0x8001);
  EXPECT_EQ(store(buffers, 3), 0x8002);
  buffers.release(0x8001);
  EXPECT_TRUE(buffers.buffer(0x8001).empty());
  EXPECT_EQ(buffers.buffer(0x8002), std::vector<std::uint8_t>(3, 3));

  std::vector<std::uint8_t> next(5, 9);
  EXPECT_EQ(buffers.swapIn(next), 0x8001);
  // The caller gets the released slot's storage back for the next reassembly.
  EXPECT_TRUE(next.empty());
  // Three bytes is what the released body held, so this capacity comes from its storage.
  EXPECT_GE(next.capacity(), 3u);
  // With 0x8001 filled again no gap is left, and the fourth busy slot goes to the end.
  EXPECT_EQ(store(buffers, 4), 0x8003);
}

TEST(TemporaryBuffersTest, ReleaseShrinksTrailingEmptySlotsDownToFour) {
  TemporaryBuffers buffers;
  for (int i = 0; i < 10; ++i) store(buffers, static_cast<std::uint8_t>(i));
  // Slots before a busy one stay.
  for (std::uint64_t index = 0x8000; index < 0x8009; ++index) buffers.release(index);
  // Nine slots are empty, but the busy last one keeps the count at ten, because only trailing
  // slots are dropped.
  EXPECT_EQ(buffers.slotCount(), 10u);
  buffers.release(0x8009);
  EXPECT_EQ(buffers.slotCount(), TemporaryBuffers::kKeptSlots);

  // A busy slot beyond four keeps everything before it.
  for (int i = 0; i < 6; ++i) store(buffers, 7);
  // The six stores refill the four kept slots and add 0x8004 and 0x8005. Freeing 0x8004 drops
  // nothing while 0x8005 is busy; freeing that one then drops both.
  buffers.release(0x8004);
  EXPECT_EQ(buffers.slotCount(), 6u);
  buffers.release(0x8005);
  EXPECT_EQ(buffers.slotCount(), 4u);
}

TEST(TemporaryBuffersTest, At32768SlotsInUseSwapInRefuses) {
  TemporaryBuffers buffers;
  std::uint16_t last = 0;
  // Indices run from 0x8000 to 0xFFFF, which makes 0x8000 slots. One more would need 0x10000,
  // which no longer fits the 16-bit index.
  for (int i = 0; i < 0x8000; ++i) last = store(buffers, 1);
  EXPECT_EQ(last, 0xFFFF);
  std::vector<std::uint8_t> data(2, 1);
  try {
    buffers.swapIn(data);
    FAIL() << "no exception";
  } catch (const VQIOInternalException& e) {
    EXPECT_STREQ(e.what(), "Too many temporary buffers (0x10000).");
  }
  EXPECT_EQ(data.size(), 2u);  // nothing lost
  // One free slot in the middle is enough to go on, and the body that was refused can be handed in
  // again unchanged.
  buffers.release(0x9000);
  EXPECT_EQ(buffers.swapIn(data), 0x9000);
}

TEST(TemporaryBuffersTest, MisuseIsRefusedWithoutDamage) {
  TemporaryBuffers buffers;
  store(buffers, 1);
  std::vector<std::uint8_t> empty;
  EXPECT_THROW(buffers.swapIn(empty), VQIOInternalException);
  // Only 0x8000 was filled here: 0x8001 lies past it, while 5 and 0x7FFF lie below the first valid
  // index.
  EXPECT_THROW(buffers.release(0x8001), VQIOInternalException);
  EXPECT_THROW(buffers.release(5), VQIOInternalException);
  EXPECT_THROW(buffers.buffer(0x7FFF), VQIOInternalException);
  EXPECT_EQ(buffers.buffer(0x8000), std::vector<std::uint8_t>(3, 1));
}

}  // namespace
}  // namespace norvex
