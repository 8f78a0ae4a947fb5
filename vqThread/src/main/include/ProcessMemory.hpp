#pragma once
// How a server that starts threads for its sessions keeps its memory flat.
// glibc gives a new thread an arena of its own (up to eight per core) and
// keeps what a thread freed there for later use by that arena, so RSS grew
// with every session that had come and gone although nothing leaked.

#include <chrono>

namespace norvex {

// The arenas of a server whose threads allocate at once (the data server's
// sessions and devices): enough that they seldom wait on one another's
// allocations, few enough that the arenas' kept memory stays small.
constexpr int kServerArenas = 4;
// The web server's: its session jobs run one after another on threads that
// come and go, their small blocks mostly from each thread's own cache; with
// more arenas, each one a session had used kept its memory split by the
// blocks that outlived the session, and the RSS crept up over an hour of
// page reloads.
constexpr int kWebServerArenas = 1;

// Caps the allocator's arenas at `arenas`; call at the start of main,
// before any thread starts. An arena count the environment sets
// (MALLOC_ARENA_MAX) is kept.
void boundAllocatorArenas(int arenas = kServerArenas);

// Fixes the allocator's thresholds for large blocks (from 1 MiB on, mapped
// on their own), for a server whose sessions each make and free blocks of a
// megabyte and more: without this, the first such block freed raises them,
// the later ones come from an arena and leave its top grown by megabytes,
// which releaseFreedMemory does not reach in the arenas of other threads
// than the first. Thresholds the environment
// sets (MALLOC_MMAP_THRESHOLD_, MALLOC_TRIM_THRESHOLD_) are kept.
void fixLargeBlockThresholds();

// Hands pages that freed memory leaves unused, in every arena, back to the
// system. Costs a walk of the heap: call it when sessions have ended.
void releaseFreedMemory();

// Releases freed memory at most once a period after sessions ended, for a
// loop that sees many short sessions end (one release per step at most).
class FreedMemoryRelease {
public:
  explicit FreedMemoryRelease(std::chrono::steady_clock::duration period = std::chrono::seconds(1))
      : period_i(period) {}

  void sessionsEnded() noexcept { pending_i = true; }
  // True when it released memory in this step.
  bool step(std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

private:
  std::chrono::steady_clock::duration period_i;
  std::chrono::steady_clock::time_point last_i{};
  bool pending_i = false;
};

}  // namespace norvex
