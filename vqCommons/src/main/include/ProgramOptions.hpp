#pragma once
// The command-line checks the three servers share, so that each refuses a
// mistake alike: one sentence naming what was given, then where the options
// are listed, before anything is started.

#include <boost/program_options/parsers.hpp>
#include <boost/program_options/value_semantic.hpp>

#include <cstdint>
#include <exception>
#include <string>

namespace norvex {
namespace cli {

// Every option takes its value after its name: a bare word is a mistake
// (such as a port given without --port), not something to drop silently.
void rejectPositional(const boost::program_options::parsed_options& parsed);

// A switch that is on when given alone, last or before another option, and
// that takes a switch's value (1, 0, true, off, ...) after it or after "=", so
// that one options line serves every server. Its value is written to
// `target` (may be null) and is `fallback` when the switch is not given.
boost::program_options::typed_value<bool>* switchOption(bool* target, bool fallback);

// The port as written, from `lowest` to `highest`; the text as given is
// named ("-1" is no port, not 4294967295).
std::uint32_t portNumber(const std::string& text, std::uint32_t lowest = 0, std::uint32_t highest = 65535);

// An IPv4 or IPv6 address, named with its option when it is none.
void checkAddress(const std::string& option, const std::string& text);

// The log levels run from 0 (trace) to 6 (status).
void checkDebugLevel(std::int64_t level);
constexpr std::int64_t kHighestDebugLevel = 6;

// "Exception: <what>" and the hint to --help on standard error; the exit
// status of a refused command line.
int refuseCommandLine(const char* program, const std::exception& mistake);

}  // namespace cli
}  // namespace norvex
