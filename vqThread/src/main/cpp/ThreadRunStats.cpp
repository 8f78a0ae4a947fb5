/*
 * Gathers loop durations and turns them into a one-line report once their sum exceeds the report
 * interval. Each measure call closes the iteration begun by the previous call, so the caller calls
 * it once per loop. Minimum, maximum, sum and count cover the current period, while totalLoops_i
 * runs on across periods. There is no locking here.
 */
#include "ThreadRunStats.hpp"

#include "VQLogger.hpp"

#include <chrono>
#include <cstdio>
#include <utility>
#include <vector>

namespace norvex {

ThreadRunStats::ThreadRunStats(std::string name) : name_i(std::move(name)) {}

std::uint64_t ThreadRunStats::timeOfDayUs() {
  const auto sinceEpoch = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  // The remainder stays below kDay, so a smaller value than before tells measure that midnight has
  // passed.
  return static_cast<std::uint64_t>(sinceEpoch.count()) % kDay;
}

void ThreadRunStats::measure() { measure(timeOfDayUs()); }

std::string ThreadRunStats::measure(std::uint64_t t) {
  ++loops_i;
  // An iteration across midnight still yields its true duration.
  if (t < lastTime_i) t += kDay;
  const auto d = static_cast<std::uint32_t>(t - lastTime_i);
  sum_i += d;
  if (d > maximum_i) {
    maximum_i = d;
    maximumStart_i = lastTime_i;
  }
  if (d < minimum_i) minimum_i = d;
  lastTime_i = t;

  if (sum_i <= reportInterval_i) return std::string();
  // Added before the report is built, so the total includes the period being reported. A call to
  // log in mid-period shows the total without the current loops.
  totalLoops_i += loops_i;
  std::string report;
  // The first period after switching on measures from a stale time stamp;
  // when it holds a single iteration it says nothing and is not reported.
  if (totalLoops_i > 1) {
    report = reportText();
    if (!report.empty()) VQLOG(status) << report;
  }
  sum_i = 0;
  maximum_i = 0;
  // Starting at the largest value lets the next period's first iteration set the minimum.
  minimum_i = std::numeric_limits<std::uint32_t>::max();
  loops_i = 0;
  return report;
}

void ThreadRunStats::log() const {
  const std::string report = reportText();
  if (!report.empty()) VQLOG(status) << report;
}

std::string ThreadRunStats::reportText() const {
  if (loops_i == 0) return std::string();
  const double average = static_cast<double>(sum_i) / loops_i;
  const char* const pattern =
      "Loop statistic of %12s (%s): loops = %6lld/%8lld, min = %7.2fms, avg = %7.2fms, "
      "max = %7.2fms (%lld).";
  auto format = [&](char* buffer, std::size_t size) {
    return std::snprintf(buffer, size, pattern, name_i.c_str(), tag_i.c_str(), static_cast<long long>(loops_i),
                         static_cast<long long>(totalLoops_i), minimum_i * 0.001, average * 0.001, maximum_i * 0.001,
                         static_cast<long long>(maximumStart_i));
  };
  // The first pass only measures the length, which excludes the terminating zero; hence the extra
  // byte below. Durations are microseconds, so 2500 prints as 2.50ms.
  const int length = format(nullptr, 0);
  if (length <= 0) return std::string();
  std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
  format(buffer.data(), buffer.size());
  std::string text(buffer.data(), static_cast<std::size_t>(length));

  // The stricter test comes first: with an average of 0.4ms, a maximum of 50ms exceeds 40ms and
  // gets four marks, one of 5ms gets two. A single iteration has its maximum equal to its average
  // and gets the stars.
  if (maximum_i > 100 * average) {
    text += " !!!!";
  } else if (maximum_i > 10 * average) {
    text += " !!";
  } else if (loops_i <= 1) {
    text += " ***";
  }
  return text;
}

}  // namespace norvex
