// A session's unread data wait 5 s for its read; the time the device thread
// did not step (the whole server stopped) does not count against them.

#include "LogRecorder.hpp"
#include "MonotonicClock.hpp"
#include "SessionDataImpl.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace norvex {
namespace {

constexpr std::uint64_t kMs = 1'000'000;

// The device thread's steps at the given times (ms after the session's
// last read): whether one of them dropped the session's unread data.
bool dropsAt(const std::vector<std::uint64_t>& steps) {
  const std::uint64_t start = monotonicNs();
  impl::SessionDataImpl session(impl::SessionDataImpl::SharedNodes{});
  test::LogRecorder log;
  for (const std::uint64_t at : steps) session.update(start + at * kMs);
  const std::vector<std::string> texts = log.texts();
  return std::any_of(texts.begin(), texts.end(),
                     [](const std::string& text) { return text.find("Executed a buffer swap") != std::string::npos; });
}

std::vector<std::uint64_t> everyStep(std::uint64_t from, std::uint64_t to, std::vector<std::uint64_t> steps = {}) {
  for (std::uint64_t at = from; at <= to; at += 100) steps.push_back(at);
  return steps;
}

TEST(SessionDataDeadline, AStallOfTheServerDoesNotCountAgainstTheSessionsReads) {
  const struct Case {
    const char* name;
    std::vector<std::uint64_t> steps;
    bool drops;
  } cases[] = {
      {"steps on past the time-out", everyStep(0, 5200), true},
      {"steps within it", everyStep(0, 4800), false},
      // Stopped from 1 s to 7 s (SIGSTOP and SIGCONT): the time-out runs
      // from there.
      {"a stall longer than the time-out", everyStep(7000, 9800, everyStep(0, 1000)), false},
      {"the time-out after a stall", everyStep(7000, 11200, everyStep(0, 1000)), true},
  };
  for (const Case& c : cases) EXPECT_EQ(dropsAt(c.steps), c.drops) << c.name;
}

}  // namespace
}  // namespace norvex
