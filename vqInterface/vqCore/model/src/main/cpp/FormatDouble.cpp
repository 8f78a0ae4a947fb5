/*
 * Turns a double into padded text with a separate scale suffix, and a time into text. Without a
 * prefix the magnitude selects fixed or exponent notation and the suffix stays empty. With one,
 * the value is scaled into a decimal band and the suffix names that band.
 */
#include "FormatDouble.hpp"

#include <boost/date_time/posix_time/posix_time_io.hpp>
#include <boost/regex.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <locale>
#include <sstream>
#include <vector>

namespace norvex {

namespace {

// A unit with its own exponent takes exponent texts instead of SI letters.
const boost::regex unitExponent("(&#178;|&#179;|\\^)");

// printf into a buffer sized to the text: a large value in the G band can
// need far more than the usual 14 characters.
template <typename... Args>
std::string print(const char* format, Args... args) {
  char small[32];
  const int needed = std::snprintf(small, sizeof small, format, args...);
  if (needed < 0) return std::string();
  // Strictly less, because snprintf's count leaves out the terminator, which also needs a place.
  if (std::size_t(needed) < sizeof small) return std::string(small, std::size_t(needed));
  std::vector<char> large(std::size_t(needed) + 1);
  std::snprintf(large.data(), large.size(), format, args...);
  return std::string(large.data(), std::size_t(needed));
}

template <bool negative>
std::string exponentForm(const char* format, double value, int keep) {
  std::string text = print(format, value);
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back('\0');
  const std::size_t length = impl::shrinkExponent<negative>(buffer.data(), text.size(), keep);
  return std::string(buffer.data(), length);
}

struct Band {
  int lowest;  // truncated log10 of the magnitude, lowest of the band
  const char* letter;
  const char* exponent;
  double scale;
};

const Band kBands[] = {
    {10, "G", "e9", 1e-9},    {7, "M", "e6", 1e-6},       {4, "k", "e3", 1e-3},  {0, "", "", 1.0},
    {-3, "m", "e-3", 1e3},    {-6, "&#956;", "e-6", 1e6}, {-9, "n", "e-9", 1e9}, {-12, "p", "e-12", 1e12},
    {-15, "f", "e-15", 1e15}, {-18, "a", "e-18", 1e18},
};
const Band kSmallest = {-1000, "z", "e-21", 1e21};

const Band& bandOf(double magnitude) {
  const double decade = std::trunc(std::log10(magnitude));
  for (const Band& band : kBands) {
    if (decade >= band.lowest) return band;
  }
  return kSmallest;
}

}  // namespace

namespace impl {

// Shortens the exponent in place and returns the new length. A positive exponent also loses its
// sign: with keep 2, "1.5e+12" becomes "1.5e12"; a negative one keeps it: with keep 1, "1.5e-09"
// becomes "1.5e-9". Text without an exponent of the requested sign, such as "inf", is unchanged.
template <bool negative>
std::size_t shrinkExponent(char* text, std::size_t length, int keep) {
  if (keep < 0) return length;
  char* e = static_cast<char*>(std::memchr(text, 'e', length));
  if (!e) return length;
  char* end = text + length;
  char* sign = std::find(e + 1, end, negative ? '-' : '+');
  if (sign == end || sign + 1 == end) return length;
  char* digits = sign + 1;
  // Leading zeros go until `keep` digits remain; significant digits stay.
  char* first = digits;
  while (end - first > keep && *first == '0') ++first;
  char* to = negative ? digits : sign;
  const std::size_t dropped = std::size_t(first - to);
  std::memmove(to, first, std::size_t(end - first) + 1);  // with the terminator
  return length - dropped;
}

template std::size_t shrinkExponent<true>(char*, std::size_t, int);
template std::size_t shrinkExponent<false>(char*, std::size_t, int);

}  // namespace impl

std::pair<std::string, std::string> formatDouble(double value, bool prefix, const std::string& unit, int precision) {
  if (unit == "Hz") precision = 12;
  // NaN must be caught first, as every magnitude comparison below would be false for it.
  if (std::isnan(value)) return {print("%14s", "NaN"), std::string()};
  const double magnitude = std::fabs(value);
  if (!prefix) {
    if (magnitude == 0 || (magnitude >= 1e-8 && magnitude < 1e11)) return {print("% 14.*f", precision, value), ""};
    // Digits and exponent length are balanced so that each exponent form fills 14 characters. Here
    // a sign place, 9 mantissa characters and "e+100" make 15, and dropping the plus gives 14.
    if (magnitude >= 1e100) return {exponentForm<false>("% 14.7e", value, 3), ""};
    if (magnitude >= 1e11) return {exponentForm<false>("% 14.8e", value, 2), ""};
    if (magnitude >= 1e-9) return {exponentForm<true>("% 14.8e", value, 1), ""};
    if (magnitude >= 1e-99) return {exponentForm<true>("% 14.7e", value, 2), ""};
    return {print("% 14.6e", value), ""};
  }
  // Zero has no finite logarithm and would fall into the smallest band, so it returns without a
  // suffix, as infinity does.
  if (magnitude == 0 || std::isinf(magnitude)) return {print("% 14.*f", precision, value), ""};
  // A letter before a squared unit would be squared with it, so 12345 gets "e3" there instead of
  // "k".
  const bool exponentUnit = boost::regex_search(unit, unitExponent);
  const Band& band = bandOf(magnitude);
  return {print("% 14.*f", precision, value * band.scale), exponentUnit ? band.exponent : band.letter};
}

std::string formatDouble(double value) { return formatDouble(value, false, std::string(), 9).first; }

std::string formatTime(const boost::posix_time::ptime& time, bool compact) {
  auto* facet = new boost::posix_time::time_facet(compact ? "%Y%m%d_%H%M%S" : "%Y/%m/%d %H:%M:%S");
  std::ostringstream text;
  text.imbue(std::locale(std::cout.getloc(), facet));  // the locale owns the facet
  text << time;
  return text.str();
}

}  // namespace norvex
