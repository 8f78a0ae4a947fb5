#include "AsciiCase.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace norvex {
namespace {

// Only A to Z change: digits, signs, the letters next to them in the code
// table and every byte above 0x7F (UTF-8) pass as they are, whatever C
// locale the program runs in.
TEST(AsciiCaseTest, LowersTheAsciiLettersAloneInAnyLocale) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"/DEV0/Demods/0/SAMPLE", "/dev0/demods/0/sample"},
      {"@AZ[`az{", "@az[`az{"},
      {"gr\xc3\x9c\xc3\x9f \xc3\x89T\xc3\x89", "gr\xc3\x9c\xc3\x9f \xc3\x89t\xc3\x89"},
      {"\xc9\xc0\xd6", "\xc9\xc0\xd6"},
      {std::string("A\0B", 3), std::string("a\0b", 3)},
      {"", ""},
  };
  const char* const locales[] = {"C", "de_DE.ISO-8859-1", "de_DE.UTF-8", "C.UTF-8"};
  for (const char* name : locales) {
    if (std::setlocale(LC_ALL, name) == nullptr) continue;
    for (const Case& c : cases) EXPECT_EQ(lowerAscii(c.in), c.out) << name << ": " << c.in;
  }
  std::setlocale(LC_ALL, "C");
}

}  // namespace
}  // namespace norvex
