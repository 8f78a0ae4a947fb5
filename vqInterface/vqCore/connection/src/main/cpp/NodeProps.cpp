#include "NodeProps.hpp"

#include "VQLogger.hpp"

#include <cctype>
#include <cstddef>
#include <exception>

namespace norvex {

std::vector<std::string> signalNames(const SignalProps& signals) {
  std::vector<std::string> names;
  names.reserve(signals.size());
  for (const auto& signal : signals) names.push_back(signal.first);
  return names;
}

namespace {

bool sameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

const NodeProps* findSignal(const SignalProps& signals, const std::string& name) {
  for (const auto& signal : signals)
    if (signal.first == name) return &signal.second;
  // The node trees and the settings files saved from them spell a signal in
  // lower case, as the data server spells its paths ("sample.r"); the lists
  // and the rows that add a signal spell it "R". Both name one signal.
  for (const auto& signal : signals)
    if (sameIgnoringCase(signal.first, name)) return &signal.second;
  return nullptr;
}

namespace detail {

bool matchesWhole(const boost::regex& pattern, const std::string& path) noexcept {
  try {
    return boost::regex_match(path, pattern);
  } catch (const std::exception& e) {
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
