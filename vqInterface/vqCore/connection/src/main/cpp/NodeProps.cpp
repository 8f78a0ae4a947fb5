/*
 * Reads named signals out of an ordered list and tests a path against a pattern, with a matcher
 * exception counting as no match.
 */
#include "NodeProps.hpp"

#include "VQLogger.hpp"

#include <exception>

namespace norvex {

std::vector<std::string> signalNames(const SignalProps& signals) {
  std::vector<std::string> names;
  names.reserve(signals.size());
  for (const auto& signal : signals) names.push_back(signal.first);
  return names;
}

// The pointer leads into `signals`; of duplicate names the first wins.
const NodeProps* findSignal(const SignalProps& signals, const std::string& name) {
  for (const auto& signal : signals)
    if (signal.first == name) return &signal.second;
  return nullptr;
}

namespace detail {

bool matchesWhole(const boost::regex& pattern, const std::string& path) noexcept {
  try {
    return boost::regex_match(path, pattern);
  } catch (const std::exception& e) {
    // Logging may throw too, and an exception leaving a noexcept function ends the program.
    try {
      VQLOG(warning) << "Node property lookup: a path of " << path.size() << " bytes matches no pattern (" << e.what()
                     << ").";
    } catch (...) {
    }
    return false;
  }
}

}  // namespace detail
}  // namespace norvex
