#pragma once
// The distinct entries of a selection string (signal paths joined by ","),
// sorted, as the figures' add and delete handlers keep them.

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>

#include <set>
#include <string>
#include <vector>

namespace norvex {
namespace detail {

// An empty text gives an empty set (not one holding the empty string); any
// other text the tokens boost's split gives for the same separators and
// compression, each once.
template <typename Separator>
std::set<std::string> tokenizeToSetIfAny(const std::string& text, Separator separator,
                                         boost::algorithm::token_compress_mode_type compress) {
  std::set<std::string> entries;
  if (text.empty()) return entries;
  std::vector<std::string> tokens;
  boost::algorithm::split(tokens, text, separator, compress);
  entries.insert(tokens.begin(), tokens.end());
  return entries;
}

}  // namespace detail
}  // namespace norvex
