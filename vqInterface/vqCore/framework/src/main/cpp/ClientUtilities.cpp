#include "ClientUtilities.hpp"

namespace norvex {

boost::regex createPathRegex(const std::string& path, std::uint64_t flags) {
  static const std::string wildcard = "[^/]+";
  static const std::string special = ".[]{}()\\*+?|^$";
  std::string text;
  text.reserve(path.size() * 2 + 4);
  bool endsInWildcard = false;
  for (char c : path) {
    endsInWildcard = false;
    if (c == '*') {
      text += wildcard;
      endsInWildcard = true;
      continue;
    }
    if (special.find(c) != std::string::npos) text += '\\';
    text += c;
  }
  if (flags & 1) {
    if (endsInWildcard) text.erase(text.size() - wildcard.size());
    text += ".*";
  }
  return boost::regex(text, boost::regex::perl | boost::regex::icase);
}

// Boost binds the conditions of this platform to the monotonic clock itself
// and computes its deadlines on that clock; rebinding here would mix clocks.
#if !defined(BOOST_THREAD_INTERNAL_CLOCK_IS_MONO)
#error "timed waits need Boost's monotonic condition variables"
#endif
steady_condition_variable::steady_condition_variable() = default;

bool isPlainName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                       c == '_' || c == '-';
    if (!plain) return false;
  }
  return true;
}

}  // namespace norvex
