/*
 * Picks one element of a slash-separated path and returns it as a number, throwing when it is
 * absent or not a plain index. Empty elements do not count, so level 1 of /a//5 is 5.
 */
#include "PathIndex.hpp"

#include "VQAPIException.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace norvex {

namespace {

std::string message(const char* format, std::size_t level, const std::string& path) {
  char text[64];
  std::snprintf(text, sizeof text, format, static_cast<int>(level), "");
  // The path is appended after formatting, so the fixed buffer cannot cut a long one.
  return text + path;
}

}  // namespace

std::size_t extractIndexFromPathLevel(const std::string& path, std::size_t level) {
  std::vector<std::string> elements;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (end > start) elements.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  if (level >= elements.size())
    VQ_THROW(VQAPIException(message("Index not found at level %d in path %s", level, path)));
  const std::string& element = elements[level];
  // Checked separately because strtoull also takes a sign and leading blanks, and would turn -1
  // into a huge index.
  const bool digits = element.find_first_not_of("0123456789") == std::string::npos;
  errno = 0;
  const unsigned long long value = digits ? std::strtoull(element.c_str(), nullptr, 10) : 0;
  // A number too large for the index is as unusable as a word.
  if (!digits || errno == ERANGE || value > static_cast<unsigned long long>(static_cast<std::size_t>(-1)))
    VQ_THROW(VQAPIException(message("Invalid index string at level %d in path %s", level, path)));
  return static_cast<std::size_t>(value);
}

}  // namespace norvex
