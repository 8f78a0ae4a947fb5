// The command-line checks the servers share: each mistake is refused with a
// sentence naming what was given, each good value passes.

#include "ProgramOptions.hpp"

#include <boost/program_options.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace norvex {
namespace {

namespace po = boost::program_options;

// The refusal's text, or "" when the check let the value pass.
template <class Check>
std::string refusal(Check check) {
  // Only std::invalid_argument becomes text. An exception of another type leaves this function and
  // fails the test, so a check that throws the wrong type cannot pass for a refusal.
  try {
    check();
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
  return "";
}

TEST(ProgramOptionsTest, PortsAreNumbersWithinTheirRange) {
  struct Row {
    const char* text;
    // Both bounds are inclusive: with lowest 1 the text "0" is refused, and with highest 32767 the
    // text "32767" is taken.
    std::uint32_t lowest;
    std::uint32_t highest;
    const char* refused;  // "" for a port taken
  };
  // The texts at the edges matter most. "4294967296" is 2^32, which would become 0 and be taken if
  // the number were cut to 32 bits before the range test. "-1" has to be reported as out of range,
  // not as something other than a number. The empty text leaves two spaces in its sentence,
  // because nothing stands between "Port" and "is".
  const Row rows[] = {
      {"8004", 0, 65535, ""},
      {"0", 0, 65535, ""},
      {"65535", 0, 65535, ""},
      {"65536", 0, 65535, "Port 65536 is out of range. A port is 0 to 65535."},
      {"-1", 0, 65535, "Port -1 is out of range. A port is 0 to 65535."},
      {"4294967296", 0, 65535, "Port 4294967296 is out of range. A port is 0 to 65535."},
      {"x", 0, 65535, "Port x is not a number."},
      {"80a", 0, 65535, "Port 80a is not a number."},
      {"", 0, 65535, "Port  is not a number."},
      {"0", 1, 65535, "Port 0 is out of range. A port is 1 to 65535."},
      {"32767", 1, 32767, ""},
      {"40000", 1, 32767, "Port 40000 is out of range. A port is 1 to 32767."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    std::uint32_t port = 0;
    EXPECT_EQ(refusal([&] { port = cli::portNumber(row.text, row.lowest, row.highest); }), row.refused);
    // The number is compared for accepted rows only, since std::stoul would itself throw on texts
    // such as "x" or "".
    if (*row.refused == '\0') {
      EXPECT_EQ(port, std::stoul(row.text));
    }
  }
}

TEST(ProgramOptionsTest, AddressesAreAddressesNotNames) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"127.0.0.1", ""},
      {"0.0.0.0", ""},
      {"::1", ""},
      {"192.0.2.300", "--ip 192.0.2.300 is not an IP address."},
      {"webpc.lab", "--ip webpc.lab is not an IP address."},
      {"127.0.0.2:8010", "--ip 127.0.0.2:8010 is not an IP address."},
      {"", "--ip  is not an IP address."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.first);
    // The option's name is passed without dashes; the expected sentences show that the check puts
    // them in front.
    EXPECT_EQ(refusal([&] { cli::checkAddress("ip", row.first); }), row.second);
  }
}

TEST(ProgramOptionsTest, DebugLevelsAreZeroToSix) {
  for (std::int64_t level = 0; level <= 6; ++level) EXPECT_EQ(refusal([&] { cli::checkDebugLevel(level); }), "");
  EXPECT_EQ(refusal([] { cli::checkDebugLevel(9); }),
            "--debug 9 is no debug level. The levels are 0 (trace) to 6 (status).");
  // The level is signed, so a negative one is quoted as it was given and does not wrap to a large
  // number.
  EXPECT_EQ(refusal([] { cli::checkDebugLevel(-1); }),
            "--debug -1 is no debug level. The levels are 0 (trace) to 6 (status).");
}

TEST(ProgramOptionsTest, AWordWithoutAnOptionIsNamed) {
  po::options_description desc("Options");
  // "port" takes a value and "help" takes none. This decides what counts as a stray word: in
  // "--port 8100 stray" the 8100 belongs to the option and only "stray" is left over.
  desc.add_options()("port", po::value<std::string>(), "port")("help", "help");
  struct Row {
    std::vector<const char*> argv;
    const char* refused;
  };
  const Row rows[] = {
      {{"server", "--port", "8100"}, ""},
      {{"server", "--help"}, ""},
      {{"server", "8100"}, "Unexpected argument '8100'; options are given as --name value."},
      {{"server", "--port", "8100", "stray"}, "Unexpected argument 'stray'; options are given as --name value."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.argv.back());
    const std::string text = refusal([&] {
      // The parser skips argv[0], so "server" is never reported as stray. No positional
      // description is given, which leaves it to rejectPositional to refuse the leftover words.
      const po::parsed_options parsed = po::parse_command_line(static_cast<int>(row.argv.size()), row.argv.data(),
                                                               desc);
      cli::rejectPositional(parsed);
    });
    EXPECT_EQ(text, row.refused);
  }
}

TEST(ProgramOptionsTest, ASwitchIsOnAloneAndTakesASwitchsValue) {
  struct Row {
    std::vector<const char*> argv;
    bool open;
    const char* port;     // the port the command line leaves to --port
    const char* refused;  // "" for a line taken
  };
  // The rows fix how far the switch reaches for a value. In "--open-override --port 8100" it must
  // not swallow the next option, while in "--open-override 1 --port 8100" the 1 must be taken as
  // its value, or rejectPositional would refuse it as stray. Rows without --port expect the
  // default, 8004.
  const Row rows[] = {
      {{"server"}, false, "8004", ""},
      {{"server", "--open-override"}, true, "8004", ""},
      {{"server", "--open-override", "--port", "8100"}, true, "8100", ""},
      {{"server", "--port", "8100", "--open-override"}, true, "8100", ""},
      {{"server", "--open-override", "1", "--port", "8100"}, true, "8100", ""},
      {{"server", "--open-override", "0"}, false, "8004", ""},
      {{"server", "--open-override=off", "--port", "8100"}, false, "8100", ""},
      {{"server", "--open-override", "maybe"},
       false,
       "8004",
       "the argument ('maybe') for option '--open-override' is invalid. Valid choices are 'on|off', 'yes|no', "
       "'1|0' and 'true|false'"},
  };
  for (const Row& row : rows) {
    // The whole command line is printed, because the last word alone does not tell these rows
    // apart: several end in 8100.
    SCOPED_TRACE(testing::PrintToString(std::vector<std::string>(row.argv.begin(), row.argv.end())));
    // A fresh variable for each row, so a switch turned on by one row cannot leak into the next.
    // The option keeps its address, so it has to outlive the parsing below.
    bool open = false;
    po::options_description desc("Options");
    desc.add_options()("open-override", cli::switchOption(&open, false), "open")(
        "port", po::value<std::string>()->default_value("8004"), "port");
    po::variables_map values;
    const std::string text = refusal([&] {
      try {
        const po::parsed_options parsed = po::parse_command_line(static_cast<int>(row.argv.size()), row.argv.data(),
                                                                 desc);
        // Stray words are refused before anything is stored. After that store fills the map, and
        // notify hands the stored values to the variables bound to the options.
        cli::rejectPositional(parsed);
        po::store(parsed, values);
        po::notify(values);
      } catch (const po::error& e) {
        // po::error and std::invalid_argument are siblings under std::logic_error, so refusal
        // would not catch the library's own error. It is thrown again with the same text.
        throw std::invalid_argument(e.what());
      }
    });
    EXPECT_EQ(text, row.refused);
    // The exception cut a refused line short, so the map may be incomplete. The open and port
    // columns of such a row are not compared.
    if (*row.refused != '\0') continue;
    EXPECT_EQ(open, row.open);
    EXPECT_EQ(values["port"].as<std::string>(), row.port);
  }
}

}  // namespace
}  // namespace norvex
