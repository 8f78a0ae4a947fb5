#pragma once
// Optional measurement of how long each iteration of a worker loop takes,
// reported to the process log about every 20 s of loop time. Switched off it
// costs one flag test per iteration.

#include <atomic>
#include <cstdint>
#include <limits>
#include <string>

namespace norvex {

class ThreadRunStats {
public:
  static constexpr std::uint32_t kReportInterval = 20000000;     // us of loop time
  static constexpr std::uint64_t kDay = 86400ull * 1000 * 1000;  // us

  explicit ThreadRunStats(std::string name);

  void enable(bool flag) noexcept { enabled_i = flag; }
  bool enabled() const noexcept { return enabled_i; }

  // One measurement at the start of a loop iteration, with the current time.
  void measure();
  // The same with a given time stamp (us since midnight UTC). Returns the text
  // of the report written by this step, empty when none was written.
  std::string measure(std::uint64_t timeOfDayUs);

  // Writes the report of the current period at level status (nothing when no
  // iteration was counted).
  void log() const;
  // The report text of the current period; empty when no iteration was counted.
  std::string reportText() const;

  // Time of day in microseconds since midnight UTC, from the system clock.
  static std::uint64_t timeOfDayUs();

private:
  std::string name_i;
  std::string tag_i;
  std::atomic<bool> enabled_i{false};
  std::uint32_t reportInterval_i = kReportInterval;
  std::uint64_t lastTime_i = 0;
  std::uint64_t totalLoops_i = 0;
  std::uint32_t loops_i = 0;
  std::uint32_t maximum_i = 0;
  std::uint32_t sum_i = 0;
  std::uint32_t minimum_i = std::numeric_limits<std::uint32_t>::max();
  std::uint64_t maximumStart_i = 0;
};

}  // namespace norvex
