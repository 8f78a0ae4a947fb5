/*
 * Blocks the calling thread for at least the given milliseconds.
 */
#include "SleepMs.hpp"

#include <chrono>
#include <thread>

namespace norvex {

void sleepMs(std::uint64_t milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

}  // namespace norvex
