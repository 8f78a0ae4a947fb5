// Freed memory goes back after sessions end: never without an end, at most
// once a period however many end, and an end within the period is not lost.
// A session thread's blocks of a megabyte and more are mapped on their own.
#include "ProcessMemory.hpp"

#include <gtest/gtest.h>

#include <malloc.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VQ_SANITIZER_ALLOCATOR 1
#endif
#endif

namespace norvex {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

TEST(FreedMemoryRelease, ReleasesOnceAPeriodAfterSessionsEndedAndKeepsALateEnd) {
  FreedMemoryRelease release(milliseconds(1000));
  const Clock::time_point t0 = Clock::now();
  struct Step {
    int at_ms;
    bool ended;  // sessions ended just before this step
    bool released;
  };
  const std::vector<Step> steps = {
      {0, false, false},     // nothing ended yet
      {100, true, true},     // the first end is released at once
      {200, true, false},    // another within the period waits...
      {1000, false, false},  // ...for the whole period
      {1100, false, true},   // ...and is released then, without a new end
      {1200, false, false},  // nothing pending any more
      {5000, false, false}, {5100, true, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.at_ms);
    if (step.ended) release.sessionsEnded();
    EXPECT_EQ(release.step(t0 + milliseconds(step.at_ms)), step.released);
  }
}

// The heaps of the allocator's arenas, as it lists them.
std::size_t arenaHeaps() {
  char* text = nullptr;
  std::size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  if (out == nullptr) return 0;
  malloc_info(0, out);
  std::fclose(out);
  const std::string info(text, size);
  std::free(text);
  std::size_t heaps = 0;
  for (std::size_t at = info.find("<heap nr="); at != std::string::npos; at = info.find("<heap nr=", at + 1)) {
    ++heaps;
  }
  return heaps;
}

// The web server's threads, all allocating at once, share its one arena:
// none makes an arena of its own beside those the process already has.
TEST(AllocatorArenas, TheWebServersThreadsMakeNoArenaBesideItsOne) {
#ifdef VQ_SANITIZER_ALLOCATOR
  GTEST_SKIP() << "the sanitizer's allocator stands in for the C library's";
#endif
  if (std::getenv("MALLOC_ARENA_MAX") != nullptr) GTEST_SKIP() << "the environment sets the arenas";
  boundAllocatorArenas(kWebServerArenas);
  const std::size_t before = arenaHeaps();
  ASSERT_GE(before, 1u);
  constexpr int kThreads = 8;
  std::mutex mutex;
  std::condition_variable allHold;
  int holding = 0;
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      void* block = std::malloc(4096);
      std::unique_lock<std::mutex> lock(mutex);
      ++holding;
      allHold.notify_all();
      // Each holds its block until all have one, so that none can reuse
      // an arena another thread let go.
      allHold.wait(lock, [&] { return holding == kThreads; });
      lock.unlock();
      std::free(block);
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(arenaHeaps(), before);
}

// The read buffers of a session's data-server connection (1 MiB) come and
// go by the dozen in every session: carved from an arena they split it
// among smaller blocks; mapped on their own they leave nothing behind.
TEST(LargeBlockThresholds, ASessionThreadsMegabyteBlocksAreMappedOnTheirOwn) {
#ifdef VQ_SANITIZER_ALLOCATOR
  GTEST_SKIP() << "the sanitizer's allocator stands in for the C library's";
#endif
  if (std::getenv("MALLOC_MMAP_THRESHOLD_") != nullptr) GTEST_SKIP() << "the environment sets the threshold";
  fixLargeBlockThresholds();
  constexpr std::size_t kKiB = 1024;
  struct Case {
    std::size_t bytes;
    bool mapped;
  };
  const Case cases[] = {
      {64 * kKiB, false},   // a session's small buffers stay in its arena
      {kKiB * kKiB, true},  // a connection's read buffer
      {4 * kKiB * kKiB + 400, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    std::size_t before = 0;
    std::size_t held = 0;
    std::size_t after = 0;
    // On a thread of its own, as a session's: its blocks come from another
    // arena than the first.
    std::thread([&] {
      before = mallinfo2().hblkhd;
      void* block = std::malloc(c.bytes);
      ASSERT_NE(block, nullptr);
      std::memset(block, 1, c.bytes);
      held = mallinfo2().hblkhd;
      std::free(block);
      after = mallinfo2().hblkhd;
    }).join();
    if (c.mapped) {
      EXPECT_GE(held - before, c.bytes);
    } else {
      EXPECT_EQ(held, before);
    }
    EXPECT_EQ(after, before) << "a mapped block goes back when freed";
  }
}

}  // namespace
}  // namespace norvex
