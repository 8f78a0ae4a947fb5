#pragma once
// Path helpers shared by the listing, subscription and set operations of the
// pseudo-device and the device workers.

#include <boost/regex.hpp>

#include <cstdint>
#include <functional>
#include <string>

namespace norvex {
namespace impl {

// Every character through the upper-case mapping of the classic locale
// (ASCII letters; the process never installs another locale).
std::string upperCase(const std::string& text);

// True when text begins with prefix after both are upper-cased.
bool startsWithNoCase(const std::string& text, const std::string& prefix);

// Regular expression (Perl syntax, case-insensitive) for a node path pattern
// in which "*" stands for one path element. Recursive: a trailing "*" matches
// the rest of any path below its level, any other pattern also matches the
// paths below it. Characters other than "*" keep their regex meaning; a text
// that does not compile throws boost::regex_error.
boost::regex makePathRegex(const std::string& pattern, bool recursive);

// Calls fn with the address of path when it is a key of the map, otherwise
// with the address of every key below path + "/" in ascending order. The
// boundary keeps /A/DEV1 from reaching /A/DEV10.
template <class PathMap>
void forEachAddress(const PathMap& paths, const std::string& path, const std::function<void(std::uint32_t)>& fn) {
  const auto exact = paths.find(path);
  if (exact != paths.end()) {
    fn(exact->second);
    return;
  }
  const std::string below = path + "/";
  for (auto it = paths.lower_bound(below); it != paths.end(); ++it) {
    if (it->first.compare(0, below.size(), below) != 0) break;
    fn(it->second);
  }
}

}  // namespace impl
}  // namespace norvex
