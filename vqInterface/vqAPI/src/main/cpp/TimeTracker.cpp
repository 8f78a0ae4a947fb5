/*
 * Keeps a cached steady-clock reading that interval timers measure against, and builds
 * rate-limited logging on it. Time stands still for every timer of a tracker until update is
 * called, so a waiting loop has to call it each round.
 */
#include "TimeTracker.hpp"

#include <ctime>
#include <exception>

namespace norvex {
namespace vqAPI_AsyncSocket {

namespace {
std::int64_t steadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

TimeTracker::TimeTracker() : current_i(steadyNowNs()) {}

void TimeTracker::update() { current_i = steadyNowNs(); }

IntervalTimer TimeTracker::startIntervalTimer(std::chrono::milliseconds duration) {
  return startNs(duration.count() * 1000000);
}

IntervalTimer TimeTracker::startIntervalTimer(std::chrono::microseconds duration) {
  return startNs(duration.count() * 1000);
}

IntervalTimer TimeTracker::startIntervalTimer(std::chrono::seconds duration) {
  return startNs(duration.count() * 1000000000);
}

// Counts from the cached reading, not from now: if that is 5 ms old, a 20 ms timer has 15 ms left.
// shared_from_this needs the tracker to be owned by a shared_ptr.
IntervalTimer TimeTracker::startNs(std::int64_t nanoseconds) {
  return IntervalTimer(shared_from_this(), current_i + nanoseconds);
}

std::int64_t IntervalTimer::remainingNs() const noexcept {
  if (!tracker_i) return 0;
  const std::int64_t left = deadline_i - tracker_i->current();
  return left > 0 ? left : 0;
}

void steadySleep(std::uint64_t ms) {
  timespec request{};
  request.tv_sec = static_cast<time_t>(ms / 1000);
  // The nanosecond part must stay below one second: 2500 ms becomes 2 s and 500000000 ns.
  request.tv_nsec = static_cast<long>((ms % 1000) * 1000000);
  ::nanosleep(&request, nullptr);
}

TimedLoggerProxyStream::TimedLoggerProxyStream(TimedLoggerProxyStream&& other) noexcept
    : std::ostringstream(std::move(other)),
      enabled_i(other.enabled_i),
      severity_i(other.severity_i),
      similar_i(other.similar_i) {
  // NOLINTNEXTLINE(bugprone-use-after-move): only the stream base was moved; the flag is this class's own.
  other.enabled_i = false;
}

TimedLoggerProxyStream::~TimedLoggerProxyStream() {
  if (!enabled_i || !logging::isEnabled(severity_i)) return;
  try {
    logging::Record record(severity_i);
    record.stream() << str();
    if (similar_i != 0) record.stream() << " (+" << similar_i << " similar)";
  } catch (const std::exception&) {
    // Out of memory while formatting a log line: the line is lost, nothing else.
  }
}

// A new key has no running timer, so its first line is written. If three more follow within the
// interval, they are only counted, and the next one after it ends with "(+3 similar)".
TimedLoggerProxyStream TimedLogger::log(const std::string& key, logging::severity_level severity) {
  auto& entry = entries_i[key];
  if (entry.first.running() && !entry.first.hasExpired()) {
    ++entry.second;
    return TimedLoggerProxyStream(false, severity, 0);
  }
  entry.first = tracker_i->startIntervalTimer(interval_i);
  const std::uint64_t similar = entry.second;
  entry.second = 0;
  return TimedLoggerProxyStream(true, severity, similar);
}

}  // namespace vqAPI_AsyncSocket
}  // namespace norvex
