#include "DynamicUnit.hpp"

#include "NodePropertyManager.hpp"

#include <boost/regex.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <vector>

namespace norvex {

namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;

std::vector<std::string> split(const std::string& text, const char* separators) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find_first_of(separators, start), text.size());
    pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

bool isNumber(const std::string& name) {
  static const boost::regex kNumber("[-+]?[0-9]*\\.?[0-9]+");
  return boost::regex_match(name, kNumber);
}

bool fitsExponent(std::int64_t value) {
  return value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max();
}

// The integer at the start of the text after "^"; false when there is none
// (s^x) or it does not fit.
bool readExponent(const std::string& text, std::int64_t& exponent) {
  if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '-' || text[0] == '+'))
    return false;
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  if (end == text.c_str() || errno == ERANGE || !fitsExponent(value)) return false;
  exponent = value;
  return true;
}

std::string factor(const std::string& name, std::int64_t exponent) {
  const std::int64_t magnitude = exponent < 0 ? -exponent : exponent;
  // A name stays as written (a user's text, a reference of the table's):
  // each writer escapes the unit once for where it goes.
  std::string text = name;
  if (magnitude == 1) return text;
  if (magnitude == 2) return text + "&#178;";
  if (magnitude == 3) return text + "&#179;";
  return text + "^" + std::to_string(magnitude);
}

}  // namespace

DynamicUnit::DynamicUnit(const std::string& path, const NodePropertyManagerBase& properties)
    : power_i(properties.getPropertyBool(path, "pwr", false)),
      unitText_i(properties.getPropertyString(path, "unit", "")),
      scaling_i(properties.getPropertyDouble(path, "unitScaling", 1.0)) {}

DynamicUnit::DynamicUnit(const std::string& text) { combine(parse(text).units_i, 1); }

DynamicUnit::DynamicUnit(const UnitMap& units) : units_i(units) {
  for (auto it = units_i.begin(); it != units_i.end();) it = it->second == 0 ? units_i.erase(it) : std::next(it);
}

DynamicUnit::DynamicUnit(const DynamicUnit& other) : valid_i(other.valid_i) { combine(other.units_i, 1); }

void DynamicUnit::combine(const UnitMap& other, std::int64_t sign) {
  for (const auto& entry : other) {
    if (entry.first.empty()) continue;
    auto& exponent = units_i[entry.first];
    const std::int64_t sum = std::int64_t(exponent) + sign * entry.second;
    if (fitsExponent(sum)) {
      exponent = static_cast<std::int32_t>(sum);
    } else {
      valid_i = false;
    }
  }
  for (auto it = units_i.begin(); it != units_i.end();) it = it->second == 0 ? units_i.erase(it) : std::next(it);
}

DynamicUnit& DynamicUnit::operator*=(const DynamicUnit& other) {
  valid_i = valid_i && other.valid_i;
  combine(other.units_i, 1);
  return *this;
}

DynamicUnit& DynamicUnit::operator/=(const DynamicUnit& other) {
  valid_i = valid_i && other.valid_i;
  combine(other.units_i, -1);
  return *this;
}

DynamicUnit& DynamicUnit::operator+=(const DynamicUnit& other) {
  valid_i = valid_i && other.valid_i && units_i == other.units_i;
  return *this;
}

DynamicUnit DynamicUnit::parse(const std::string& text) {
  UnitMap found;
  for (const std::string& piece : split(text, "* ")) {
    if (piece.empty()) continue;
    bool first = true;
    for (const std::string& part : split(piece, "/")) {
      if (part.empty()) continue;
      const std::int64_t sign = first ? 1 : -1;
      first = false;
      const std::size_t caret = part.find('^');
      const std::string name = part.substr(0, caret);
      std::int64_t exponent = 1;
      if (caret != std::string::npos) {
        const std::size_t next = part.find('^', caret + 1);
        // An exponent that is no integer (s^x, s^^2) cannot be shown
        // truthfully: the unit becomes invalid rather than guessing.
        if (!readExponent(part.substr(caret + 1, next == std::string::npos ? std::string::npos : next - caret - 1),
                          exponent)) {
          valid_i = false;
          continue;
        }
      }
      if (isNumber(name)) {
        if (name != "1") valid_i = false;
        continue;
      }
      const std::int64_t sum = found[name] + sign * exponent;
      if (fitsExponent(sum)) {
        found[name] = static_cast<std::int32_t>(sum);
      } else {
        valid_i = false;
      }
    }
  }
  return DynamicUnit(found);
}

std::string DynamicUnit::str() const {
  if (!valid_i) return "#Invalid!";
  std::map<std::string, std::int64_t> shown(units_i.begin(), units_i.end());
  const auto rad = shown.find("rad");
  if (rad != shown.end()) {
    shown["deg"] += rad->second;
    shown.erase("rad");
  }
  std::string numerator;
  std::string denominator;
  std::size_t below = 0;
  for (const auto& entry : shown) {
    if (entry.second == 0) continue;
    const std::int64_t exponent = power_i && unitText_i.empty() ? 2 * entry.second : entry.second;
    std::string& side = exponent > 0 ? numerator : denominator;
    if (exponent < 0) ++below;
    if (!side.empty()) side += "&#8201;";
    side += factor(entry.first, exponent);
  }
  if (denominator.empty()) return numerator;
  if (below > 1) denominator = "(" + denominator + ")";
  return (numerator.empty() ? std::string("1") : numerator) + "/" + denominator;
}

double DynamicUnit::getScaling() const {
  const auto rad = units_i.find("rad");
  if (rad == units_i.end()) return scaling_i;
  return std::pow(kDegreesPerRadian, rad->second);
}

}  // namespace norvex
