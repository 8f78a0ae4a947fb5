#include "ProcessMemory.hpp"

#include <malloc.h>

#include <cstdlib>

namespace norvex {

namespace {
// Blocks from this size on are mapped on their own and go back to the
// system when freed. The read buffers of a session's data-server
// connection (1 MiB, made and given back by the dozen as a session reads a
// device's settings) are among them: carved from the arenas, each session
// left their space split among smaller blocks, and a live session's RSS
// crept up session after session.
constexpr int kMapFromBytes = 1024 * 1024;
// An arena's free top beyond this goes back when a large block is freed.
constexpr int kTrimFromBytes = 1024 * 1024;

bool chosenByEnvironment(const char* name) {
  const char* chosen = std::getenv(name);
  return chosen != nullptr && *chosen != '\0';
}
}  // namespace

void boundAllocatorArenas(int arenas) {
  if (chosenByEnvironment("MALLOC_ARENA_MAX")) return;
  mallopt(M_ARENA_MAX, arenas);
}

void fixLargeBlockThresholds() {
  if (!chosenByEnvironment("MALLOC_MMAP_THRESHOLD_")) mallopt(M_MMAP_THRESHOLD, kMapFromBytes);
  if (!chosenByEnvironment("MALLOC_TRIM_THRESHOLD_")) mallopt(M_TRIM_THRESHOLD, kTrimFromBytes);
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
