#pragma once
// Instruction counts of a benchmark's window, for `tools/bench --hardening`:
// run under callgrind, the instructions every thread of the process runs
// (the servers' as well as the clients') between `startCounting` and
// `stopCounting` become one dump of their own, labelled with the number of
// operations the window held. Counts do not swing with the machine's load as
// wall-clock figures do. Outside callgrind both are a handful of
// instructions that do nothing.

#include <benchmark/benchmark.h>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define VQ_CALLGRIND_ZERO() CALLGRIND_ZERO_STATS
#define VQ_CALLGRIND_DUMP(label) CALLGRIND_DUMP_STATS_AT(label)
#define VQ_UNDER_VALGRIND() (RUNNING_ON_VALGRIND != 0)
#else
#define VQ_CALLGRIND_ZERO()
#define VQ_CALLGRIND_DUMP(label) static_cast<void>(label)
#define VQ_UNDER_VALGRIND() false
#endif

#include <cstdint>
#include <cstdio>

namespace norvex {
namespace bench {

// Whether the process runs under valgrind: a benchmark whose work follows
// the clock asks for less there, so that what it counts stays whole.
inline bool underValgrind() { return VQ_UNDER_VALGRIND(); }

inline void startCounting() { VQ_CALLGRIND_ZERO(); }

// The label tools/bench reads: "vq-operations N".
inline void stopCounting(std::uint64_t operations) {
  char label[48];
  std::snprintf(label, sizeof label, "vq-operations %llu", static_cast<unsigned long long>(operations));
  VQ_CALLGRIND_DUMP(label);
}

// The window of a benchmark loop's iterations over all its threads: opens
// in the first iteration of thread 0, when every thread has passed its setup
// (the loop starts them together), and closes after the loop, when all have
// finished it.
class CountedLoop {
public:
  explicit CountedLoop(const benchmark::State& state) : first_i(state.thread_index() == 0) {}
  // Call at the top of each iteration.
  void iteration() {
    if (first_i) {
      first_i = false;
      startCounting();
    }
  }
  // Call after the loop: one operation per iteration of each thread.
  static void done(const benchmark::State& state) {
    if (state.thread_index() == 0) {
      stopCounting(static_cast<std::uint64_t>(state.iterations()) * static_cast<std::uint64_t>(state.threads()));
    }
  }

private:
  bool first_i;
};

}  // namespace bench
}  // namespace norvex
