#pragma once
// The server's one clock for time-outs and deadlines: the monotonic clock,
// which no change of the wall-clock time moves.

#include <chrono>
#include <cstdint>

namespace norvex {

// Nanoseconds of the monotonic clock; time-outs and retention deadlines of
// the server are measured on it.
inline std::uint64_t monotonicNs() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

}  // namespace norvex
