#pragma once
// The steady clock the session's step, its returns and its requests count
// in.

#include <chrono>
#include <cstdint>

namespace norvex {
namespace impl {

inline std::int64_t steadyNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace impl
}  // namespace norvex
