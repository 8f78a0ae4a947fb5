/*
 * Measures how often a session is polled and what share of processor and memory its process uses,
 * read from files in the /proc layout. Each update counts a poll, and after a window of at least
 * five seconds turns counts and tick differences into rates and percentages. Times come in
 * nanoseconds, while poll intervals are kept in microseconds. Polls are counted on atomics because
 * empty polls are counted without the session mutex.
 */
#include "SessionStatistics.hpp"

#include "PathSubscription.hpp"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include <unistd.h>

namespace norvex {

namespace {

constexpr std::int64_t kSecond = 1000000000;

std::vector<std::string> fields(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string field; in >> field;) out.push_back(field);
  return out;
}

// A decimal field; a field that is not a whole number reads as 0, so one
// odd /proc line cannot fail a browser's poll.
std::int64_t number(const std::string& field) {
  if (field.empty()) return 0;
  // strtoll reports overflow through errno and never clears it, so an older error would turn a
  // good field into 0.
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(field.c_str(), &end, 10);
  if (errno != 0 || end == nullptr || *end != '\0') return 0;
  return value;
}

std::string firstLine(const std::string& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

bool registered(HTMLPathSubscription& paths, const char* path) { return paths.findHandler(path) != nullptr; }

}  // namespace

std::int64_t readProcessCpuTicks(const std::string& file) {
  const std::vector<std::string> f = fields(firstLine(file));
  // The user and system ticks are the 14th and 15th fields.
  if (f.size() < 15) return 0;
  return number(f[13]) + number(f[14]);
}

std::int64_t readTotalCpuTicks(const std::string& file) {
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    const std::vector<std::string> f = fields(line);
    // Only the summary line matches exactly; the cpu0, cpu1 lines would count the same ticks
    // again.
    if (f.empty() || f.front() != "cpu") continue;
    std::int64_t sum = 0;
    for (std::size_t i = 1; i < f.size(); ++i) sum += number(f[i]);
    return sum;
  }
  return 0;
}

std::int64_t readMemTotal(const std::string& file) {
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    const std::vector<std::string> f = fields(line);
    if (f.size() >= 2 && f.front() == "MemTotal:") return number(f[1]) * 1024;
  }
  return 0;
}

std::int64_t readProcessMemory(const std::string& file) {
  const std::vector<std::string> f = fields(firstLine(file));
  if (f.empty()) return 0;
  // The first field counts pages: 2500 pages of 4096 bytes give 10240000.
  return number(f.front()) * static_cast<std::int64_t>(::sysconf(_SC_PAGESIZE));
}

SessionStatistics::SessionStatistics(std::int64_t start)
    : startTime_i(start),
      nextDeviceListRefresh_i(start + 2 * kSecond),
      statsWindowEnd_i(start + 5 * kSecond),
      lastTotalTicks_i(readTotalCpuTicks()),
      lastProcessTicks_i(readProcessCpuTicks()) {}

void SessionStatistics::countPoll(std::int64_t now) {
  const std::int64_t previous = lastRequestTime_i.exchange(now);
  // Polls counted on two threads may swap places by a little.
  const auto interval = static_cast<std::uint64_t>(std::max<std::int64_t>(now - previous, 0) / 1000);
  // The first poll of a window replaces the old maximum instead of competing with it.
  if (requestCount_i.fetch_add(1) == 0) {
    maxRequestInterval_i = interval;
    return;
  }
  std::uint64_t longest = maxRequestInterval_i.load();
  // A failed exchange reloads longest, so the loop ends once this interval is stored or another
  // thread's is at least as long.
  while (interval > longest && !maxRequestInterval_i.compare_exchange_weak(longest, interval)) {
  }
}

void SessionStatistics::update(std::int64_t now, HTMLPathSubscription& paths) {
  if (registered(paths, "/local/systemtime")) paths.set("/local/systemtime", std::int64_t((now - startTime_i) / 1000));
  countPoll(now);
  if (now > nextDeviceListRefresh_i) {
    if (registered(paths, "/local/seshdialog/devicelistrefresh")) {
      paths.set("/local/seshdialog/devicelistrefresh", std::int64_t(1));
    }
    // Moves on even when nobody registered the path.
    nextDeviceListRefresh_i = now + 2 * kSecond;
  }
  if (now > statsWindowEnd_i) closeWindow(now, paths);
}

void SessionStatistics::closeWindow(std::int64_t now, HTMLPathSubscription& paths) {
  const std::uint64_t longest = maxRequestInterval_i.load();
  // Whole polls per second: a longest gap of 40000 microseconds gives 25, one above a second gives
  // 0.
  const std::uint64_t lowest = longest == 0 ? 0 : 1000000 / longest;
  // Five seconds plus the lateness of this poll: 0.2 s late makes 5200000, and 130 polls then
  // average 25.
  const std::int64_t window = (now - statsWindowEnd_i) / 1000 + 5000000;
  const std::uint64_t count = requestCount_i.exchange(0);
  if (window > 0) {
    const std::uint64_t average = count * 1000000 / static_cast<std::uint64_t>(window);
    if (registered(paths, "/local/minframerate")) paths.set("/local/minframerate", double(lowest));
    if (registered(paths, "/local/avgframerate")) paths.set("/local/avgframerate", double(average));
  }
  const std::int64_t totalTicks = readTotalCpuTicks();
  const auto processors = static_cast<float>(::sysconf(_SC_NPROCESSORS_ONLN));
  const std::int64_t processTicks = readProcessCpuTicks();
  const std::int64_t memory = readMemTotal();
  const std::int64_t programSize = readProcessMemory();
  // Total ticks add up all processors, so 100 means one processor fully used and several busy
  // threads can exceed it. With 4 processors, 250 of 2000 ticks give 250 / 500, or 50.
  cpuLoad_i = static_cast<float>(processTicks - lastProcessTicks_i) /
              (static_cast<float>(totalTicks - lastTotalTicks_i) / processors) * 100.0f;
  memoryLoad_i = static_cast<float>(programSize) / static_cast<float>(memory) * 100.0f;
  lastTotalTicks_i = readTotalCpuTicks();
  lastProcessTicks_i = readProcessCpuTicks();
  // Counted from now, so a long pause makes one long window, not several overdue ones.
  statsWindowEnd_i = now + 5 * kSecond;
}

}  // namespace norvex
