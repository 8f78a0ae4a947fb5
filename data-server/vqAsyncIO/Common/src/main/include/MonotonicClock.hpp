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

// The gaps in the steps of a thread that keeps a time-out: a gap of more than
// kGapNs between two steps (a thread that steps every millisecond or so) is
// time in which the whole server was stopped or the machine slept. Whatever
// it waits for may have come meanwhile and waits unread, so that time is left
// out of the time-out rather than taken for silence.
class StepGaps {
public:
  static constexpr std::uint64_t kGapNs = 1'000'000'000;

  // Once per step, with monotonicNs(): the time since the previous step when
  // it is a gap, else 0.
  std::uint64_t step(std::uint64_t now) noexcept {
    const std::uint64_t last = last_i;
    last_i = now;
    return last != 0 && now > last + kGapNs ? now - last : 0;
  }

private:
  std::uint64_t last_i = 0;
};

}  // namespace norvex
