// Colours of the history list: shown as "#RRGGBB" without alpha, read back
// from the browser's text as opaque ARGB.

#include "HTMLHistoryList.hpp"

#include <gtest/gtest.h>

namespace norvex {
namespace test {
namespace {

using detail::HTMLHistoryList;

TEST(HistoryColor, TextAndBack) {
  struct Case {
    std::string text;
    std::uint32_t color;
  };
  const Case parsed[] = {
      {"#00ff80", 0xFF00FF80u}, {"#ABCDEF", 0xFFABCDEFu}, {"0x12", 0xFF000012u},  {"#12zz", 0xFF000012u},
      {"red", 0xFF000000u},     {"", 0xFF000000u},        {"x#fff", 0xFF000000u}, {"ff", 0xFF0000FFu},
  };
  for (const Case& c : parsed) EXPECT_EQ(HTMLHistoryList::parseColor(c.text), c.color) << "'" << c.text << "'";
  const Case shown[] = {{"#7F7F7F", 0xCD7F7F7Fu}, {"#000000", 0u}, {"#00FF80", 0x0000FF80u}};
  for (const Case& c : shown) EXPECT_EQ(HTMLHistoryList::colorText(c.color), c.text);
}

}  // namespace
}  // namespace test
}  // namespace norvex
