#pragma once
// Node paths from templates with $name$ macros:
//   Pather p("device", "dev8"); p.arg("demod", 3);
//   p.str("/$device$/demods/$demod$/timeconstant") == "/dev8/demods/3/timeconstant"
// Values are copied verbatim and never expanded again; a result that still
// holds a dollar sign is refused.

#include "VQException.hpp"

#include <map>
#include <string>
#include <type_traits>

namespace norvex {

class Pather {
public:
  Pather() = default;
  Pather(const std::string& key, const std::string& value) { arg(key, value); }

  void arg(const std::string& key, const std::string& value) { macros["$" + key + "$"] = value; }

  template <class Integer, class = std::enable_if_t<std::is_integral<Integer>::value>>
  void arg(const std::string& key, Integer value) {
    arg(key, std::to_string(value));
  }

  std::string str(const std::string& pattern) const {
    std::string result = expand(pattern);
    if (result.find('$') != std::string::npos) {
      throw VQException("Path " + result + " not fully expanded or is invalid");
    }
    return result;
  }
  // The known macros replaced, everything else kept as it is.
  std::string expand(const std::string& pattern) const {
    std::string result;
    result.reserve(pattern.size());
    std::size_t at = 0;
    // Matches of \$.+?\$ from left to right, not overlapping: a dollar sign,
    // at least one character, then the next dollar sign after that.
    while (at < pattern.size()) {
      const std::size_t open = pattern.find('$', at);
      const std::size_t close = open == std::string::npos ? open : pattern.find('$', open + 2);
      if (close == std::string::npos) {
        result.append(pattern, at, std::string::npos);
        break;
      }
      result.append(pattern, at, open - at);
      const std::string match = pattern.substr(open, close - open + 1);
      const ArgFinder finder{macros};
      result += finder(match);
      at = close + 1;
    }
    return result;
  }

  // Maps one matched piece of a template to its replacement.
  struct ArgFinder {
    const std::map<std::string, std::string>& macros;
    std::string operator()(const std::string& match) const {
      const auto found = macros.find(match);
      return found == macros.end() ? match : found->second;
    }
  };

  std::map<std::string, std::string> macros;
};

}  // namespace norvex
