// The block FIFO: placement, the overlap rule, partial reads, merge limits,
// and one producer and one consumer thread passing a checksum.

#include "BufferFifo.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <thread>
#include <vector>

namespace norvex {
namespace {

using SmallFifo = BufferFifo<8u, 1000u>;

// Writes and commits one block filled with a single value. The returned address is for comparing
// placements, since the block is already published; nullptr means the FIFO refused it.
std::uint8_t* write(SmallFifo& fifo, std::uint32_t n, std::uint8_t fill = 0) {
  std::uint8_t* block = nullptr;
  if (!fifo.beginWrite(&block, n)) return nullptr;
  std::memset(block, fill, n);
  fifo.commitWrite();
  return block;
}

TEST(BufferFifoTest, EmptyFifoTakesAWholeStorageBlockAtTheStart) {
  SmallFifo fifo;
  std::uint8_t* block = nullptr;
  std::uint32_t length = 0;
  EXPECT_EQ(fifo.blockCount(), 0u);
  EXPECT_FALSE(fifo.beginRead(&block, &length));
  // One byte more than the storage is refused, and the refusal must leave nothing reserved, or the
  // full-size write that follows would fail.
  EXPECT_FALSE(fifo.beginWrite(&block, 1001));
  ASSERT_TRUE(fifo.beginWrite(&block, 1000));
  fifo.commitWrite();
  EXPECT_EQ(fifo.blockCount(), 1u);
}

// Eight blocks of 10 bytes use 80 of the 1000, so only the slot limit can refuse the ninth.
TEST(BufferFifoTest, BlockSlotsRunOutBeforeStorage) {
  SmallFifo fifo;
  for (int i = 0; i < 8; ++i) ASSERT_NE(write(fifo, 10), nullptr);
  EXPECT_EQ(write(fifo, 10), nullptr);
  EXPECT_EQ(fifo.blockCount(), 8u);
}

// Each case: blocks written (length; 0 consumes the oldest) before the probe,
// then whether a probe block of the given length fits and where.
struct PlacementCase {
  const char* name;
  std::vector<std::uint32_t> steps;
  std::uint32_t probe;
  bool fits;
  std::int64_t expectedStart;  // -1: not checked
};

class BufferFifoPlacement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(BufferFifoPlacement, PlacesOrRefuses) {
  const PlacementCase& c = GetParam();
  SmallFifo fifo;
  std::uint8_t* base = nullptr;
  for (std::uint32_t n : c.steps) {
    if (n == 0) {
      std::uint8_t* block = nullptr;
      std::uint32_t length = 0;
      ASSERT_TRUE(fifo.beginRead(&block, &length));
      fifo.commitRead();
      continue;
    }
    std::uint8_t* block = write(fifo, n);
    ASSERT_NE(block, nullptr);
    // The first block goes to the start of storage, so its address serves as offset 0 for the
    // probe.
    if (base == nullptr) base = block;
  }
  std::uint8_t* probe = nullptr;
  const bool fits = fifo.beginWrite(&probe, c.probe);
  EXPECT_EQ(fits, c.fits);
  if (fits && c.expectedStart >= 0) {
    EXPECT_EQ(probe - base, c.expectedStart);
  }
}

// In the {300, 600, 0} cases the last block ends at 900 and the reader has freed 0 to 300, so 250
// goes to the start and 301 fits nowhere. In the {400, 400, 0, 300} cases the 300 does not fit
// behind 800 and lands at 0, while the oldest unread block starts at 400. That leaves a gap from
// 300 to 400: a probe of 100 fills it exactly, 150 is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, BufferFifoPlacement,
    ::testing::Values(PlacementCase{"behind the last block", {100, 100}, 100, true, 200},
                      // A block that would end exactly at the end of storage goes to the start.
                      PlacementCase{"exact end wraps to a free start", {500, 300, 0}, 200, true, 0},
                      PlacementCase{"wrap refused while the start is unread", {500, 300}, 200, false, -1},
                      PlacementCase{"wrap fits before the oldest unread", {300, 600, 0}, 250, true, 0},
                      PlacementCase{"wrap larger than the gap", {300, 600, 0}, 301, false, -1},
                      // Oldest unread near the end, a newer unread block at the start:
                      // nothing may overwrite the newer block.
                      PlacementCase{"newer blocks at the start are kept", {400, 400, 0, 300}, 700, false, -1},
                      PlacementCase{"the gap after the newer blocks is too small", {400, 400, 0, 300}, 150, false, -1},
                      PlacementCase{"the gap between newer and oldest is used", {400, 400, 0, 300}, 100, true, 300}),
    [](const ::testing::TestParamInfo<PlacementCase>& info) {
      // GoogleTest does not accept spaces or punctuation in parameter names, so they become
      // underscores. Names that differ only in such characters would collide.
      std::string name = info.param.name;
      for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

TEST(BufferFifoTest, PartialReadLeavesTheRestOfTheBlock) {
  SmallFifo fifo;
  std::uint8_t* written = write(fifo, 64);
  std::uint8_t* block = nullptr;
  std::uint32_t length = 10;
  ASSERT_TRUE(fifo.beginRead(&block, &length));
  EXPECT_EQ(length, 10u);
  fifo.commitRead();
  // The length goes in as a limit and comes back as the size read. Left at 10 it would cap this
  // read too; 0 asks for the rest, 64 - 10 = 54 bytes.
  length = 0;
  ASSERT_TRUE(fifo.beginRead(&block, &length));
  EXPECT_EQ(length, 54u);
  EXPECT_EQ(block, written + 10);
}

struct MergeCase {
  std::uint32_t limit;
  std::vector<std::uint32_t> expected;
};

class BufferFifoMerge : public ::testing::TestWithParam<MergeCase> {};

// Three blocks of 100 are merged, then read back whole to see which lengths remain.
TEST_P(BufferFifoMerge, JoinsWhileBelowTheLimit) {
  SmallFifo fifo;
  for (int i = 0; i < 3; ++i) write(fifo, 100);
  fifo.coalesce(GetParam().limit);
  std::vector<std::uint32_t> lengths;
  std::uint8_t* block = nullptr;
  std::uint32_t length = 0;
  while (fifo.beginRead(&block, &length)) {
    lengths.push_back(length);
    fifo.commitRead();
    // Reset so that the size of the last block does not limit the next one.
    length = 0;
  }
  EXPECT_EQ(lengths, GetParam().expected);
}

// Limit 250 allows 100 + 100 = 200 but not 300, so one block stays alone; 150 allows no join at
// all, and 301 just admits all three. Limit 0 means no limit.
INSTANTIATE_TEST_SUITE_P(Limits, BufferFifoMerge,
                         ::testing::Values(MergeCase{0, {300}}, MergeCase{250, {200, 100}},
                                           MergeCase{150, {100, 100, 100}}, MergeCase{301, {300}}));

TEST(BufferFifoTest, ProducerAndConsumerThreadsPassEveryByteInOrder) {
  using Fifo = BufferFifo<64u, 4096u>;
  auto fifo = std::make_shared<Fifo>();
  constexpr std::uint32_t kBlocks = 20000;
  std::uint64_t sent = 0;
  std::uint64_t received = 0;
  std::thread producer([&] {
    for (std::uint32_t i = 0; i < kBlocks;) {
      // Lengths run from 1 to 300: block 0 has 1 byte, block 1 has 38. The consumer computes the
      // same formula from its own count, so a lost, doubled or reordered block shows up as a wrong
      // length or wrong bytes.
      const std::uint32_t n = 1 + (i * 37) % 300;
      FifoWriter writer(fifo, n);
      if (!writer.valid()) {
        std::this_thread::yield();
        continue;
      }
      for (std::uint32_t k = 0; k < n; ++k) {
        writer[k] = static_cast<std::uint8_t>(i + k);
        // The weight k + 1 makes the sum depend on where a byte stands, not only on its value.
        sent += std::uint64_t(writer[k]) * (k + 1);
      }
      writer.commit();
      // Advances only after a commit; a refused writer tries again with the same block.
      ++i;
    }
  });
  std::uint32_t blocks = 0;
  while (blocks < kBlocks) {
    FifoReader reader(fifo, 0);
    if (!reader.valid()) {
      std::this_thread::yield();
      continue;
    }
    ASSERT_EQ(reader.length(), 1 + (blocks * 37) % 300);
    for (std::uint32_t k = 0; k < reader.length(); ++k) {
      ASSERT_EQ(reader[k], static_cast<std::uint8_t>(blocks + k));
      received += std::uint64_t(reader[k]) * (k + 1);
    }
    reader.commit();
    ++blocks;
  }
  // The join must come before the comparison: it ends the producer's writes to sent and makes them
  // visible here.
  producer.join();
  EXPECT_EQ(sent, received);
}

}  // namespace
}  // namespace norvex
