#pragma once
// The workers' one way to sleep, in milliseconds, so that a loop's period
// is written the same everywhere.

#include <cstdint>

namespace norvex {

// Sleeps the calling thread.
void sleepMs(std::uint64_t milliseconds);

}  // namespace norvex
