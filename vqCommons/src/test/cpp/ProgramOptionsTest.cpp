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
    std::uint32_t lowest;
    std::uint32_t highest;
    const char* refused;  // "" for a port taken
  };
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
    EXPECT_EQ(refusal([&] { cli::checkAddress("ip", row.first); }), row.second);
  }
}

TEST(ProgramOptionsTest, DebugLevelsAreZeroToSix) {
  for (std::int64_t level = 0; level <= 6; ++level) EXPECT_EQ(refusal([&] { cli::checkDebugLevel(level); }), "");
  EXPECT_EQ(refusal([] { cli::checkDebugLevel(9); }),
            "--debug 9 is no debug level. The levels are 0 (trace) to 6 (status).");
  EXPECT_EQ(refusal([] { cli::checkDebugLevel(-1); }),
            "--debug -1 is no debug level. The levels are 0 (trace) to 6 (status).");
}

TEST(ProgramOptionsTest, AWordWithoutAnOptionIsNamed) {
  po::options_description desc("Options");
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
      const po::parsed_options parsed = po::parse_command_line(static_cast<int>(row.argv.size()), row.argv.data(),
                                                               desc);
      cli::rejectPositional(parsed);
    });
    EXPECT_EQ(text, row.refused);
  }
}

}  // namespace
}  // namespace norvex
