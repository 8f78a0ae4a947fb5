/*
 * Checks command line input and turns mistakes into messages for the user. The checks throw
 * std::invalid_argument quoting the offending text, and refuseCommandLine prints an exception's
 * text with a pointer to --help and returns 1. The functions share no state.
 */
#include "ProgramOptions.hpp"

#include <boost/asio/ip/address.hpp>

#include <iostream>
#include <stdexcept>

namespace norvex {
namespace cli {

void rejectPositional(const boost::program_options::parsed_options& parsed) {
  for (const boost::program_options::option& option : parsed.options) {
    // Named options carry a position_key of -1; a bare argument has its place, counted from 0.
    if (option.position_key < 0) continue;
    const std::string text = option.original_tokens.empty() ? "" : option.original_tokens.front();
    throw std::invalid_argument("Unexpected argument '" + text + "'; options are given as --name value.");
  }
}

boost::program_options::typed_value<bool>* switchOption(bool* target, bool fallback) {
  // The value after a bare switch is taken only where it is no option's
  // name, so "--open-override --port 8004" leaves --port its own.
  return boost::program_options::value<bool>(target)->default_value(fallback)->implicit_value(true);
}

std::uint32_t portNumber(const std::string& text, std::uint32_t lowest, std::uint32_t highest) {
  const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
  // Told apart so that -5 is reported as out of range rather than as no number; a lone "-" stays
  // no number.
  const bool negative = text.size() > 1 && text[0] == '-' &&
                        text.find_first_not_of("0123456789", 1) == std::string::npos;
  if (!digits && !negative) throw std::invalid_argument("Port " + text + " is not a number.");
  // The length is tested before std::stoul runs, so at most 99999 is converted and a long run of
  // digits gets this message instead of std::out_of_range.
  if (negative || text.size() > 5 || std::stoul(text) > highest || std::stoul(text) < lowest) {
    throw std::invalid_argument("Port " + text + " is out of range. A port is " + std::to_string(lowest) + " to " +
                                std::to_string(highest) + ".");
  }
  return static_cast<std::uint32_t>(std::stoul(text));
}

void checkAddress(const std::string& option, const std::string& text) {
  boost::system::error_code error;
  // This overload reports failure through error instead of throwing. It parses address literals
  // only, so a host name such as localhost is refused.
  boost::asio::ip::make_address(text, error);
  if (error) throw std::invalid_argument("--" + option + " " + text + " is not an IP address.");
}

void checkDebugLevel(std::int64_t level) {
  if (level < 0 || level > kHighestDebugLevel) {
    throw std::invalid_argument("--debug " + std::to_string(level) +
                                " is no debug level. The levels are 0 (trace) to 6 (status).");
  }
}

int refuseCommandLine(const char* program, const std::exception& mistake) {
  std::cerr << "Exception: " << mistake.what() << "\n"
            << "See '" << program << " --help' for the options." << std::endl;
  return 1;
}

}  // namespace cli
}  // namespace norvex
