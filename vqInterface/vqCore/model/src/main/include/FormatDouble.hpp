#pragma once
// The fixed-width number texts of the command log and the displays, and the
// time texts of headers and time-stamped names.

#include <boost/date_time/posix_time/ptime.hpp>

#include <cstddef>
#include <string>
#include <utility>

namespace norvex {

// Number text and prefix text (an SI letter, or an exponent text for units
// that carry an exponent themselves). The unit "Hz" forces 12 decimals.
std::pair<std::string, std::string> formatDouble(double value, bool prefix, const std::string& unit, int precision);
// The command log's number: no prefix, 9 decimals, at least 14 characters.
std::string formatDouble(double value);

// "%Y/%m/%d %H:%M:%S", or "%Y%m%d_%H%M%S" when compact.
std::string formatTime(const boost::posix_time::ptime& time, bool compact);

namespace impl {
// Shortens the exponent of a printed number in place to `keep` digits (never
// dropping a significant one); the positive variant drops the plus sign too.
// Returns the new length.
template <bool negative>
std::size_t shrinkExponent(char* text, std::size_t length, int keep);
}  // namespace impl

}  // namespace norvex
