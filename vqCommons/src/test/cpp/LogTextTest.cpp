#include "LogText.hpp"

#include <gtest/gtest.h>

#include <string>

namespace norvex {
namespace {

TEST(LogTextTest, ControlCharactersAreEscapedAndPrintableTextKept) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"/VQ/CONFIG/PORT", "/VQ/CONFIG/PORT"},
      {"line\nforged [status] entry", "line\\nforged [status] entry"},
      {"a\rb\tc", "a\\rb\\tc"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"\x1b[2J", "\\x1B[2J"},
      {"del\x7f", "del\\x7F"},
      {"back\\slash", "back\\\\slash"},
      {"gr\xc3\xbc\xc3\x9f", "gr\xc3\xbc\xc3\x9f"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(escapeForLog(c.in), c.out) << c.out;
}

}  // namespace
}  // namespace norvex
