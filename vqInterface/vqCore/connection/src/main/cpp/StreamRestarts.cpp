#include "StreamRestarts.hpp"

#include "AsciiCase.hpp"
#include "SampleLoss.hpp"

#include <fnmatch.h>

#include <algorithm>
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

// Whether the server's unsubscribe of `pattern` (lower case) ends the
// subscription of `path` (lower case), a leading "/" or not on either.
bool covers(const std::string& pattern, const std::string& path) {
  const auto rooted = [](const std::string& p) { return p.compare(0, 1, "/") == 0 ? p : "/" + p; };
  return ::fnmatch(rooted(pattern).c_str(), rooted(path).c_str(), 0) == 0;
}

}  // namespace

void StreamRestarts::note(const std::string& unit, const Mark& mark) {
  const auto found = units_i.find(unit);
  if (found == units_i.end() || found->second.pauseSeconds > mark.pauseSeconds) units_i[unit] = mark;
}

void StreamRestarts::noteSet(const std::string& path, double value) {
  const std::string lower = lowerAscii(path);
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

void StreamRestarts::noteUnsubscribe(const std::string& path, const std::set<std::string>& subscribed,
                                     double unreadSeconds) {
  const std::string lower = lowerAscii(path);
  const bool pattern = lower.find('*') != std::string::npos;
  // Only what the connection subscribed is on its way: a stream it had not
  // subscribed comes with nothing before it, and no gap would use its mark
  // up but a later loss.
  bool ends = false;
  for (const std::string& each : subscribed) {
    const std::string kept = lowerAscii(each);
    // A pattern ends each subscription it matches, each its own mark: one
    // for the pattern's head (none for "*") would be used up by the first
    // of them to come again.
    if (pattern && covers(lower, kept)) markUnsubscribed(kept, unreadSeconds);
    // The path itself, or a pattern subscribed that covers it.
    if (covers(kept, lower)) ends = true;
  }
  if (ends) markUnsubscribed(lower, unreadSeconds);
}

void StreamRestarts::markUnsubscribed(const std::string& path, double unreadSeconds) {
  const std::string lower = lowerAscii(path.substr(0, path.find('*')));
  // Nothing of the stream is wanted after it: any gap is where it began
  // again, however quickly it was subscribed again. What was on its way
  // comes first: all the server sent since the connection last took
  // everything, and a short time of the stream more, after which the mark lapses and a
  // gap is a loss again.
  if (!lower.empty()) note(lower, {0, kUnsubscribedSeconds + std::max(unreadSeconds, 0.0)});
}

void StreamRestarts::noteDisconnect(const std::string& serial, const std::set<std::string>& subscribed,
                                    double unreadSeconds) {
  const std::string device = lowerAscii(serial) + "/";
  // Each stream its own mark: one for the device would be used up by the
  // first of its streams to come again.
  for (const std::string& path : subscribed) {
    const std::string lower = lowerAscii(path);
    const std::size_t from = lower.compare(0, 1, "/") == 0 ? 1 : 0;
    if (lower.compare(from, device.size(), device) == 0) markUnsubscribed(lower, unreadSeconds);
  }
}

namespace {

// The settings whose 0 stops the stream `path`, lower case: a unit's
// "sample" or "input" stream (of a demodulator, boxcar, aux input, DIO, ...)
// stops with the unit's enable or rate, a controller's "stream/error",
// "stream/value" or "stream/shift" with its enable or its stream's rate.
// None for any other path or a pattern.
std::vector<std::string> stopSettings(const std::string& path) {
  const std::string lower = lowerAscii(path);
  if (lower.find('*') != std::string::npos) return {};
  if (endsWith(lower, "/sample") || endsWith(lower, "/input")) {
    const std::string unit = lower.substr(0, lower.rfind('/') + 1);
    return {unit + "enable", unit + "rate"};
  }
  constexpr char kBranch[] = "/stream/";
  const std::size_t branch = lower.rfind(kBranch);
  if (branch == std::string::npos || branch == 0) return {};
  const std::size_t name = branch + sizeof kBranch - 1;
  if (name == lower.size() || lower.find('/', name) != std::string::npos) return {};
  const std::string unit = lower.substr(0, branch + 1);
  return {unit + "enable", unit + "stream/rate"};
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
  std::vector<std::string> added;
  for (const std::string& setting : stopSettings(path)) {
    std::set<std::string>& streams = watchers_i[setting];
    if (streams.empty()) added.push_back(setting);
    streams.insert(lowerAscii(path));
  }
  return added;
}

std::vector<std::string> StreamRestarts::unwatch(const std::string& path) {
  const std::string lower = lowerAscii(path);
  // A pattern ends every watched stream it matches, as the server ends
  // their subscriptions: subscribed again, each is watched again.
  std::set<std::string> streams;
  if (lower.find('*') == std::string::npos) {
    streams.insert(lower);
  } else {
    for (const auto& entry : watchers_i) {
      for (const std::string& stream : entry.second) {
        if (covers(lower, stream)) streams.insert(stream);
      }
    }
  }
  std::vector<std::string> dropped;
  for (const std::string& stream : streams) {
    for (const std::string& setting : stopSettings(stream)) {
      const auto found = watchers_i.find(setting);
      if (found == watchers_i.end()) continue;
      found->second.erase(stream);
      if (!found->second.empty()) continue;
      watchers_i.erase(found);
      // One the user subscribed stays subscribed; one the pattern matches
      // the server has ended with it.
      if (wanted_i.count(setting) == 0 && !covers(lower, setting)) dropped.push_back(setting);
    }
  }
  return dropped;
}

std::vector<std::string> StreamRestarts::endedStillWatched(const std::string& pattern) const {
  const std::string lower = lowerAscii(pattern);
  std::vector<std::string> settings;
  if (lower.find('*') == std::string::npos) return settings;
  for (const auto& entry : watchers_i) {
    if (covers(lower, entry.first)) settings.push_back(entry.first);
  }
  return settings;
}

bool StreamRestarts::switchedOff(const std::string& path) const {
  if (off_i.empty()) return false;
  const std::vector<std::string> settings = stopSettings(path);
  return std::any_of(settings.begin(), settings.end(),
                     [&](const std::string& setting) { return off_i.count(setting) != 0; });
}

bool StreamRestarts::watched(const std::string& path) const {
  return !watchers_i.empty() && watchers_i.count(lowerAscii(path)) != 0;
}

void StreamRestarts::want(const std::string& path, bool on) {
  const std::string lower = lowerAscii(path);
  if (on) {
    wanted_i.insert(lower);
    return;
  }
  wanted_i.erase(lower);
  // A pattern's unsubscribe ends all it matches.
  if (lower.find('*') == std::string::npos) return;
  for (auto w = wanted_i.begin(); w != wanted_i.end();) {
    w = covers(lower, *w) ? wanted_i.erase(w) : std::next(w);
  }
}

bool StreamRestarts::wanted(const std::string& setting) const {
  if (wanted_i.count(setting) != 0) return true;
  // A pattern of the user's that covers the setting wants it too.
  return std::any_of(wanted_i.begin(), wanted_i.end(), [&](const std::string& w) {
    return w.find('*') != std::string::npos && ::fnmatch(w.c_str(), setting.c_str(), 0) == 0;
  });
}

std::vector<std::string> StreamRestarts::watchedAlone() const {
  std::vector<std::string> settings;
  for (const auto& entry : watchers_i) {
    if (!wanted(entry.first)) settings.push_back(entry.first);
  }
  return settings;
}

bool StreamRestarts::takeSetting(const VQEvent& event) {
  double value = 0;
  if (watchers_i.empty() || !numberOf(event, value)) return false;
  const std::string path = lowerAscii(event.path);
  if (watchers_i.count(path) == 0) return false;
  noteSet(path, value);
  return !wanted(path);
}

void StreamRestarts::noteDeviceAway(const std::string& device) {
  const std::string name = lowerAscii(device);
  if (name.empty()) return;
  // Gone again: every node's next event may begin a new clock once more.
  awayDevices_i["/" + name + "/"].clear();
}

void StreamRestarts::markStream(const std::string& path, vqNode& node) {
  for (auto& away : awayDevices_i) {
    if (path.compare(0, away.first.size(), away.first) == 0 && away.second.insert(path).second) {
      node.clockBeginsAgain();
    }
  }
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
