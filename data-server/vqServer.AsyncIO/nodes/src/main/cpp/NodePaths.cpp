#include "NodePaths.hpp"

#include <boost/algorithm/string/replace.hpp>

#include <cstddef>

namespace norvex {
namespace impl {

namespace {
// The classic locale's mapping, which the process never changes; without a
// locale object per call, since every request's path goes through here.
char upperOf(char c) noexcept { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
}  // namespace

std::string upperCase(const std::string& text) {
  std::string upper(text);
  for (char& c : upper) c = upperOf(c);
  return upper;
}

bool startsWithNoCase(const std::string& text, const std::string& prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (upperOf(text[i]) != upperOf(prefix[i])) return false;
  }
  return true;
}

boost::regex makePathRegex(const std::string& pattern, bool recursive) {
  static const std::string element = "[^\\/]+";
  std::string text = boost::algorithm::replace_all_copy(pattern, "*", element);
  if (recursive) {
    const bool trailingWildcard = text.size() >= element.size() &&
                                  text.compare(text.size() - element.size(), element.size(), element) == 0;
    if (trailingWildcard) {
      text.replace(text.size() - element.size(), element.size(), ".*");
    } else {
      // Only whole elements below the pattern, not names that merely extend it.
      text += "(/.*)?";
    }
  }
  return boost::regex(text, boost::regex::perl | boost::regex::icase);
}

}  // namespace impl
}  // namespace norvex
