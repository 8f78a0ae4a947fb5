#pragma once
// Deadlines of the client connection. A TimeTracker is not a clock: it holds
// the steady-clock time its owner last stored, and every timer of the
// connection is judged against that stored time, so one wait round sees one
// consistent "now".

#include "VQLogger.hpp"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

namespace norvex {
namespace vqAPI_AsyncSocket {

class IntervalTimer;

class TimeTracker : public std::enable_shared_from_this<TimeTracker> {
public:
  // Reads the steady clock at construction.
  TimeTracker();

  // Stores the steady clock's time.
  void update();
  // Stores the given time (nanoseconds of the steady clock).
  void store(std::int64_t nanoseconds) noexcept { current_i = nanoseconds; }
  std::int64_t current() const noexcept { return current_i; }

  IntervalTimer startIntervalTimer(std::chrono::milliseconds duration);
  IntervalTimer startIntervalTimer(std::chrono::microseconds duration);
  IntervalTimer startIntervalTimer(std::chrono::seconds duration);

private:
  IntervalTimer startNs(std::int64_t nanoseconds);

  std::int64_t current_i = 0;
};

// A deadline on a TimeTracker. An empty timer (never started) never expires.
class IntervalTimer {
public:
  IntervalTimer() = default;
  IntervalTimer(std::shared_ptr<TimeTracker> tracker, std::int64_t deadline)
      : tracker_i(std::move(tracker)), deadline_i(deadline) {}

  bool hasExpired() const noexcept { return tracker_i && deadline_i < tracker_i->current(); }
  bool running() const noexcept { return static_cast<bool>(tracker_i); }
  void clear() noexcept {
    tracker_i.reset();
    deadline_i = 0;
  }
  // Nanoseconds from the tracker's stored time to the deadline; 0 once passed
  // or for an empty timer.
  std::int64_t remainingNs() const noexcept;

private:
  std::shared_ptr<TimeTracker> tracker_i;
  std::int64_t deadline_i = 0;
};

// Suspends the calling thread for ms milliseconds.
void steadySleep(std::uint64_t ms);

// Collects one message and writes it as a log record when it goes out of
// scope, if the TimedLogger let it through.
class TimedLoggerProxyStream : public std::ostringstream {
public:
  TimedLoggerProxyStream(bool enabled, logging::severity_level severity, std::uint64_t similar)
      : enabled_i(enabled), severity_i(severity), similar_i(similar) {}
  TimedLoggerProxyStream(TimedLoggerProxyStream&& other) noexcept;
  ~TimedLoggerProxyStream() override;

private:
  bool enabled_i;
  logging::severity_level severity_i;
  std::uint64_t similar_i;
};

// Lets one record per key and interval through and counts the others; the
// next record of the key reports how many were suppressed.
class TimedLogger {
public:
  TimedLogger(std::shared_ptr<TimeTracker> tracker, std::chrono::microseconds interval)
      : tracker_i(std::move(tracker)), interval_i(interval) {}

  TimedLoggerProxyStream log(const std::string& key, logging::severity_level severity);

private:
  std::shared_ptr<TimeTracker> tracker_i;
  std::chrono::microseconds interval_i;
  std::map<std::string, std::pair<IntervalTimer, std::uint64_t>> entries_i;
};

}  // namespace vqAPI_AsyncSocket
}  // namespace norvex
