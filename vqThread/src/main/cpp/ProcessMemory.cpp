#include "ProcessMemory.hpp"

#include <malloc.h>

#include <cstdlib>

namespace norvex {

namespace {
// Enough that the server's busy threads (I/O, session threads polling at
// once) seldom wait on one another's allocations; few enough that the
// arenas' kept memory stays small beside the server's own.
constexpr int kArenas = 4;
}  // namespace

void boundAllocatorArenas() {
  const char* chosen = std::getenv("MALLOC_ARENA_MAX");
  if (chosen != nullptr && *chosen != '\0') return;
  mallopt(M_ARENA_MAX, kArenas);
}

void releaseFreedMemory() { malloc_trim(0); }

bool FreedMemoryRelease::step(std::chrono::steady_clock::time_point now) {
  if (!pending_i || now - last_i < period_i) return false;
  pending_i = false;
  last_i = now;
  releaseFreedMemory();
  return true;
}

}  // namespace norvex
