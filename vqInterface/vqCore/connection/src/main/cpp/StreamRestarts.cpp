#include "StreamRestarts.hpp"

#include "SampleLoss.hpp"

#include <fnmatch.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <iterator>

namespace norvex {

namespace {

// How long a marked stream may still run on its grid (the samples sent
// before it stopped come first, held up on their way from the device) before
// the mark lapses: a set that did not stop the stream excuses no later loss.
constexpr double kRestartSeconds = 10.0;
// The shortest pause taken for a restart: a set and the next one take their
// round trips to the device, while a few samples dropped right after a set
// that never stopped the stream stay a loss.
constexpr double kPauseSeconds = 0.01;
// How long an unsubscribed stream may run on past what the server sent
// before a poll last found nothing left, before its mark lapses: the samples still on their
// way from the device when it was unsubscribed.
constexpr double kUnsubscribedSeconds = 1.0;

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() > tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string lowered(const std::string& path) {
  std::string lower(path);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  return lower;
}

}  // namespace

void StreamRestarts::note(const std::string& unit, const Mark& mark) {
  const auto found = units_i.find(unit);
  if (found == units_i.end() || found->second.pauseSeconds > mark.pauseSeconds) units_i[unit] = mark;
}

void StreamRestarts::noteSet(const std::string& path, double value) {
  const std::string lower = lowered(path);
  for (const char* setting : {"/enable", "/rate"}) {
    if (!endsWith(lower, setting)) continue;
    if (value != 0) {
      off_i.erase(lower);
      continue;
    }
    off_i.insert(lower);
    note(lower.substr(0, lower.size() - std::string(setting).size() + 1), {kPauseSeconds, kRestartSeconds});
  }
}

void StreamRestarts::noteUnsubscribe(const std::string& path, double unreadSeconds) {
  const std::string lower = lowered(path.substr(0, path.find('*')));
  // Nothing of the stream is wanted after it: any gap is where it began
  // again, however quickly it was subscribed again. What was on its way
  // comes first: all the server sent since the connection last took
  // everything, and a short time of the stream more, after which the mark lapses and a
  // gap is a loss again.
  if (!lower.empty()) note(lower, {0, kUnsubscribedSeconds + std::max(unreadSeconds, 0.0)});
}

namespace {

// The unit of a stream path ("/dev0/demods/0/" of "/dev0/demods/0/sample"),
// lower case; empty for any other path or a pattern.
std::string streamUnit(const std::string& path) {
  const std::string lower = lowered(path);
  if (lower.find('*') != std::string::npos) return {};
  if (!endsWith(lower, "/sample") && !endsWith(lower, "/input")) return {};
  return lower.substr(0, lower.rfind('/') + 1);
}

// The last value of a number event; false for any other event.
bool numberOf(const VQEvent& event, double& value) {
  if (event.count == 0) return false;
  const std::uint32_t last = event.count - 1;
  switch (event.valueType) {
    case VQ_VALUE_TYPE_DOUBLE_DATA: value = event.value.doubleData[last]; return true;
    case VQ_VALUE_TYPE_INTEGER_DATA: value = double(event.value.integerData[last]); return true;
    case VQ_VALUE_TYPE_DOUBLE_DATA_TS: value = event.value.doubleDataTS[last].value; return true;
    case VQ_VALUE_TYPE_INTEGER_DATA_TS: value = double(event.value.integerDataTS[last].value); return true;
    default: return false;
  }
}

}  // namespace

std::vector<std::string> StreamRestarts::watch(const std::string& path) {
  const std::string unit = streamUnit(path);
  std::vector<std::string> added;
  if (unit.empty()) return added;
  for (const char* setting : {"enable", "rate"}) {
    std::set<std::string>& streams = watchers_i[unit + setting];
    if (streams.empty()) added.push_back(unit + setting);
    streams.insert(lowered(path));
  }
  return added;
}

std::vector<std::string> StreamRestarts::unwatch(const std::string& path) {
  const std::string unit = streamUnit(path);
  std::vector<std::string> dropped;
  if (unit.empty()) return dropped;
  for (const char* setting : {"enable", "rate"}) {
    const auto found = watchers_i.find(unit + setting);
    if (found == watchers_i.end()) continue;
    found->second.erase(lowered(path));
    if (!found->second.empty()) continue;
    watchers_i.erase(found);
    // One the user subscribed stays subscribed.
    if (wanted_i.count(unit + setting) == 0) dropped.push_back(unit + setting);
  }
  return dropped;
}

bool StreamRestarts::switchedOff(const std::string& path) const {
  if (off_i.empty()) return false;
  const std::string unit = streamUnit(path);
  return !unit.empty() && (off_i.count(unit + "enable") != 0 || off_i.count(unit + "rate") != 0);
}

bool StreamRestarts::watched(const std::string& path) const {
  return !watchers_i.empty() && watchers_i.count(lowered(path)) != 0;
}

void StreamRestarts::want(const std::string& path, bool on) {
  if (on) {
    wanted_i.insert(lowered(path));
  } else {
    wanted_i.erase(lowered(path));
  }
}

bool StreamRestarts::takeSetting(const VQEvent& event) {
  double value = 0;
  if (watchers_i.empty() || !numberOf(event, value)) return false;
  const std::string path = lowered(event.path);
  if (watchers_i.count(path) == 0) return false;
  noteSet(path, value);
  if (wanted_i.count(path) != 0) return false;
  // A pattern of the user's that covers the setting wants it too.
  return std::none_of(wanted_i.begin(), wanted_i.end(), [&](const std::string& w) {
    return w.find('*') != std::string::npos && ::fnmatch(w.c_str(), path.c_str(), 0) == 0;
  });
}

void StreamRestarts::markStream(const std::string& path, vqNode& node) {
  if (units_i.empty()) return;
  // A few units at most: the ones set since their streams last came. Every
  // mark that covers the stream (its unit's set to 0, its own unsubscribe) is
  // used up by this one event, as the one that tells the least pause: left
  // behind, a second would arm the stream again after it began anew and take
  // a later gap for its restart.
  auto chosen = units_i.end();
  for (auto u = units_i.begin(); u != units_i.end(); ++u) {
    if (path.compare(0, u->first.size(), u->first) != 0) continue;
    if (chosen == units_i.end() || chosen->second.pauseSeconds > u->second.pauseSeconds) chosen = u;
  }
  if (chosen == units_i.end()) return;
  ContinousTime* header = streamHeader(node);
  if (header == nullptr) return;
  const double timeBase = node.getTimeBase();
  if (!(timeBase > 0)) return;
  const Mark mark = chosen->second;
  header->markRestart(tickType(mark.spanSeconds / timeBase), tickType(mark.pauseSeconds / timeBase));
  for (auto u = units_i.begin(); u != units_i.end();) {
    u = path.compare(0, u->first.size(), u->first) == 0 ? units_i.erase(u) : std::next(u);
  }
}

}  // namespace norvex
