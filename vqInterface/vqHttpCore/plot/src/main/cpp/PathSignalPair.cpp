#include "PathSignalPair.hpp"

#include "NodePropertyManager.hpp"

#include <boost/regex.hpp>

#include <tuple>

namespace norvex {

PathSignalPair::PathSignalPair(const std::string& text) {
  const auto first = text.find('.');
  path = text.substr(0, first);
  if (first == std::string::npos) return;
  const auto second = text.find('.', first + 1);
  signal = text.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
}

std::string PathSignalPair::toString() const { return signal.empty() ? path : path + "." + signal; }

bool operator==(const PathSignalPair& a, const PathSignalPair& b) { return a.path == b.path && a.signal == b.signal; }

bool operator!=(const PathSignalPair& a, const PathSignalPair& b) { return !(a == b); }

bool PathSignalPairSortCriteria(const PathSignalPair& a, const PathSignalPair& b) {
  // std::string compares as unsigned bytes (char_traits<char>::lt).
  return a.path + a.signal < b.path + b.signal;
}

bool PathSignalPairMemberLess::operator()(const PathSignalPair& a, const PathSignalPair& b) const {
  return std::tie(a.path, a.signal) < std::tie(b.path, b.signal);
}

std::string getSignalLabel(const NodePropertyManagerBase& properties, const PathSignalPair& pair) {
  const std::string node = properties.getPropertyString(pair.path, "display", "unknown");
  const std::string part = pair.signal.empty()
                               ? properties.getPropertyString(pair.path, "signal", "unknown")
                               : properties.getPropertyString(pair.path + "." + pair.signal, "display", "unknown");
  return node + " " + part;
}

std::string replaceUnitInLabel(const std::string& label, const std::string& oldUnit, const std::string& newUnit) {
  // The old unit goes between \Q and \E: only a literal \E inside it could
  // end the quoting, so that one is split into \E\\E\Q.
  std::string quoted;
  for (std::size_t i = 0; i < oldUnit.size(); ++i) {
    if (oldUnit.compare(i, 2, "\\E") == 0) {
      quoted += "\\E\\\\E\\Q";
      ++i;
    } else {
      quoted += oldUnit[i];
    }
  }
  const boost::regex unitPattern("(.*?) *\\(\\Q" + quoted + "\\E\\)(.*)");
  static const boost::regex indexPattern("(.*?)(?: *\\[[0-9]+\\])+$");
  // The new unit is put in as text, never as a format: a "$" in a unit
  // stays a "$".
  boost::smatch match;
  if (boost::regex_search(label, match, unitPattern)) {
    const std::string result = match.prefix().str() + match[1].str() + " (" + newUnit + ")" + match[2].str();
    return boost::regex_replace(result, indexPattern, "$1");
  }
  return boost::regex_replace(label, indexPattern, "$1") + " (" + newUnit + ")";
}

}  // namespace norvex
