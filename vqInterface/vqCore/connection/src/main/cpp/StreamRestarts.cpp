#include "StreamRestarts.hpp"

#include "SampleLoss.hpp"

#include <algorithm>
#include <cctype>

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

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() > tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string lowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  return text;
}

}  // namespace

void StreamRestarts::noteUnsubscribe(const std::string& path) {
  std::string lower = lowerCase(path);
  if (!lower.empty() && lower.back() == '*') lower.pop_back();
  if (!lower.empty()) units_i.insert(lower);
}

void StreamRestarts::noteSet(const std::string& path, double value) {
  if (value != 0) return;
  const std::string lower = lowerCase(path);
  for (const char* setting : {"/enable", "/rate"}) {
    if (endsWith(lower, setting)) units_i.insert(lower.substr(0, lower.size() - std::string(setting).size() + 1));
  }
}

void StreamRestarts::markStream(const std::string& path, vqNode& node) {
  if (units_i.empty()) return;
  // A few units at most: the ones set since their streams last came.
  const auto unit = std::find_if(units_i.begin(), units_i.end(),
                                 [&](const std::string& u) { return path.compare(0, u.size(), u) == 0; });
  if (unit == units_i.end()) return;
  ContinousTime* header = streamHeader(node);
  if (header == nullptr) return;
  const double timeBase = node.getTimeBase();
  if (!(timeBase > 0)) return;
  header->markRestart(tickType(kRestartSeconds / timeBase), tickType(kPauseSeconds / timeBase));
  units_i.erase(unit);
}

}  // namespace norvex
