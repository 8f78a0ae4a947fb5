/*
 * Compares and matches node paths without regard to case: prefixes by upper-casing both sides,
 * wildcard patterns by turning them into a case-insensitive regular expression in which '*' stands
 * for one or more characters other than '/'.
 */
#include "NodePaths.hpp"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/replace.hpp>

#include <locale>

namespace norvex {
namespace impl {

std::string upperCase(const std::string& text) { return boost::algorithm::to_upper_copy(text, std::locale()); }

bool startsWithNoCase(const std::string& text, const std::string& prefix) {
  if (text.size() < prefix.size()) return false;
  return upperCase(text.substr(0, prefix.size())) == upperCase(prefix);
}

boost::regex makePathRegex(const std::string& pattern, bool recursive) {
  static const std::string element = "[^\\/]+";
  std::string text = boost::algorithm::replace_all_copy(pattern, "*", element);
  if (recursive) {
    const bool trailingWildcard =
        text.size() >= element.size() && text.compare(text.size() - element.size(), element.size(), element) == 0;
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
