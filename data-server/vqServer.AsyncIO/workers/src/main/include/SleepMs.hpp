#pragma once

#include <cstdint>

namespace norvex {

// Sleeps the calling thread.
void sleepMs(std::uint64_t milliseconds);

}  // namespace norvex
