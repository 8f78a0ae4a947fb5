#pragma once
// How a browser session is served, measured once per browser poll: the
// session's running time, the lowest and average poll rates of a 5 s window,
// a device-list tick every 2 s, and the process's CPU and memory load read
// from /proc. Figures go to the page's local paths when it registers them.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <string>

namespace norvex {

class HTMLPathSubscription;

// Readers of /proc; 0 when the file cannot be read, lacks the line, or a
// field that should be a number is none.
std::int64_t readProcessCpuTicks(const std::string& file = "/proc/self/stat");
std::int64_t readTotalCpuTicks(const std::string& file = "/proc/stat");
std::int64_t readMemTotal(const std::string& file = "/proc/meminfo");
std::int64_t readProcessMemory(const std::string& file = "/proc/self/statm");

class SessionStatistics {
public:
  // `start`: steady clock, ns.
  explicit SessionStatistics(std::int64_t start);

  // One step at the browser poll that arrived at `now`.
  void update(std::int64_t now, HTMLPathSubscription& paths);
  // Counts a poll that arrived at `now` in the poll rates only; from any
  // thread, beside update().
  void countPoll(std::int64_t now);
  // When update() has something to set next (the device-list tick or the
  // end of the window), steady clock, ns.
  std::int64_t nextDue() const { return std::min(nextDeviceListRefresh_i.load(), statsWindowEnd_i.load()); }

  float cpuLoad() const { return cpuLoad_i; }
  float memoryLoad() const { return memoryLoad_i; }

private:
  void closeWindow(std::int64_t now, HTMLPathSubscription& paths);

  std::int64_t startTime_i;
  // Polls answered without the session count here as well.
  std::atomic<std::int64_t> lastRequestTime_i{0};
  std::atomic<std::uint64_t> requestCount_i{0};
  std::atomic<std::uint64_t> maxRequestInterval_i{0};
  std::atomic<std::int64_t> nextDeviceListRefresh_i;
  std::atomic<std::int64_t> statsWindowEnd_i;
  float cpuLoad_i = std::numeric_limits<float>::quiet_NaN();
  float memoryLoad_i = std::numeric_limits<float>::quiet_NaN();
  std::int64_t lastTotalTicks_i;
  std::int64_t lastProcessTicks_i;
};

}  // namespace norvex
