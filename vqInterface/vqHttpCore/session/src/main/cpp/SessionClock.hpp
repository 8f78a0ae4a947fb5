#pragma once
// The steady clock the session's files count in, and the retry interval of
// a data server that went away, which both the step and the returns keep.

#include <chrono>
#include <cstdint>

namespace norvex {
namespace impl {

// How often a session whose data server went away tries to reach it again.
constexpr std::chrono::seconds kServerRetry(1);

inline std::int64_t steadyNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace impl
}  // namespace norvex
