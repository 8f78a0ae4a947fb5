/*
 * Turns the query text of a command into typed fields, and encodes single values for such a text.
 * The constructor cuts the query into alternating keys and values and decodes each value only
 * after the cut, so an encoded "&" or "=" stays inside its value. Keys it does not know are passed
 * over, while a missing value or a number that does not convert throws. parseItem() puts stricter
 * rules in front of the same constructor: one leading "?", no second one, and no repeated key.
 */
#include "CmdParser.hpp"

#include <boost/algorithm/string/replace.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/lexical_cast.hpp>

#include <cmath>
#include <set>
#include <stdexcept>

namespace norvex {

namespace {

// Matching is exact, so only these upper-case spellings are decoded: "%2B" becomes "+", while
// "%2b" and a plain "+" stay as they are.
const std::pair<const char*, const char*> kCodes[] = {
    {"%20", " "}, {"%22", "\""}, {"%23", "#"}, {"%24", "$"}, {"%25", "%"}, {"%26", "&"}, {"%2B", "+"}, {"%2C", ","},
    {"%2F", "/"}, {"%3A", ":"},  {"%3B", ";"}, {"%3C", "<"}, {"%3D", "="}, {"%3E", ">"}, {"%3F", "?"}, {"%40", "@"},
    {"%5B", "["}, {"%5C", "\\"}, {"%5D", "]"}, {"%5E", "^"}, {"%60", "`"}, {"%7B", "{"}, {"%7C", "|"}, {"%7D", "}"}};

// Empty pieces are kept: "a,,b" gives three pieces, and an empty text gives one empty piece.
std::vector<std::string> splitAt(const std::string& text, const char* separators) {
  std::vector<std::string> pieces;
  boost::algorithm::split(pieces, text, [separators](char c) {
    for (const char* s = separators; *s != '\0'; ++s) {
      if (c == *s) return true;
    }
    return false;
  });
  return pieces;
}

// A coordinate outside the 64-bit range, or NaN, cannot be truncated to an
// integer: it is refused like any other value that does not convert.
std::int64_t toCoordinate(const std::string& value) {
  const double number = boost::lexical_cast<double>(value);
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  // 2^63 is exact as a double, whereas the largest 64-bit integer is not, hence ">=" above and "<"
  // below: -2^63 itself still fits. What passes is cut towards zero, 12.9 to 12 and -12.9 to -12.
  if (std::isnan(number) || number >= kLimit || number < -kLimit) {
    boost::throw_exception(boost::bad_lexical_cast(typeid(std::string), typeid(double)));
  }
  return static_cast<std::int64_t>(number);
}

}  // namespace

std::string CmdParser::decodeValue(std::string value) {
  if (value.find('%') == std::string::npos) return value;
  for (const auto& code : kCodes) boost::algorithm::replace_all(value, code.first, code.second);
  return value;
}

// Escapes just the characters that would break the command's structure or start an escape: "a=b&c"
// becomes "a%3Db%26c". Commas are left alone, so they still separate list entries.
std::string CmdParser::encodeValue(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '%': out += "%25"; break;
      case '&': out += "%26"; break;
      case '=': out += "%3D"; break;
      case '?': out += "%3F"; break;
      default: out += c;
    }
  }
  return out;
}

CmdParser::CmdParser(const std::string& query) {
  if (query.empty()) return;
  // Both separators cut alike: "action=set&path=/a" gives action, set, path, /a, with keys at even
  // and values at odd places.
  tokens_i = splitAt(query, "&=");
  std::set<std::string> keys;
  for (std::size_t i = 0; i < tokens_i.size(); i += 2) {
    const std::string& key = tokens_i.at(i);
    // Only noted here, not refused; parseItem() turns the flag into an error.
    if (!keys.insert(key).second) repeatedKey_i = true;
    // at() throws std::out_of_range when the last key has no value, as in "action" alone.
    const std::string value = decodeValue(tokens_i.at(i + 1));
    if (key == "action") {
      action_i = value;
    } else if (key == "path") {
      paths_i = splitAt(value, ",");
    } else if (key == "id") {
      id_i = value;
    } else if (key == "parent") {
      parent_i = value;
    } else if (key == "data") {
      // Depends on the path coming earlier in the query. After exactly one path the value is kept
      // whole, commas included, so "path=/a&data=1,2" holds one entry "1,2"; with no path yet, or
      // several, it is split into "1" and "2".
      if (paths_i.size() == 1) {
        data_i.push_back(value);
      } else {
        data_i = splitAt(value, ",");
      }
    } else if (key == "format") {
      format_i = value;
    } else if (key == "x") {
      x_i = toCoordinate(value);
    } else if (key == "y") {
      y_i = toCoordinate(value);
    } else if (key == "scale") {
      scale_i = boost::lexical_cast<double>(value);
    } else if (key == "rotation") {
      rotation_i = boost::lexical_cast<double>(value);
    } else if (key == "velocity") {
      velocity_i = boost::lexical_cast<double>(value);
    } else if (key == "live") {
      // Accepts "1" and "0" only; a word such as "true" throws.
      live_i = boost::lexical_cast<bool>(value);
    }
  }
}

CmdParser CmdParser::parseItem(const std::string& item) {
  const std::size_t start = item.rfind("/?", 0) == 0 ? 2 : (item.rfind('?', 0) == 0 ? 1 : std::string::npos);
  if (start == std::string::npos) throw std::invalid_argument("A command starts with '?'.");
  // A value's own '?' travels as "%3F": a second one would start a command
  // of its own.
  if (item.find('?', start) != std::string::npos) throw std::invalid_argument("A command holds one '?' only.");
  CmdParser command(item.substr(start));
  if (command.repeatedKey_i) throw std::invalid_argument("A command names each of its fields once.");
  return command;
}

}  // namespace norvex
