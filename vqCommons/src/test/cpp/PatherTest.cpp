// Node paths from templates with $name$ macros.

#include "Pather.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace norvex {
namespace {

TEST(Pather, Expansions) {
  Pather p("device", "dev8");
  p.arg("demod", std::uint64_t{3});
  p.arg("relativepath", "");
  p.arg("a", "A");
  p.arg("b", "B");
  p.arg("", "never");
  p.arg("neg", std::int64_t{-12});
  p.arg("max", std::numeric_limits<std::uint64_t>::max());
  struct Case {
    const char* pattern;
    const char* expected;
  };
  const Case cases[] = {
      {"/$device$/demods/$demod$/order", "/dev8/demods/3/order"},
      {"/no/macros", "/no/macros"},
      {"", ""},
      {"/$device$/$relativepath$", "/dev8/"},
      {"$a$$b$", "AB"},
      {"$neg$ $max$", "-12 18446744073709551615"},
  };
  for (const auto& c : cases) EXPECT_EQ(p.str(c.pattern), c.expected) << c.pattern;

  p.arg("device", "dev9");
  EXPECT_EQ(p.str("/$device$"), "/dev9") << "the later value holds";
}

TEST(Pather, UnexpandedResultsAreRefused) {
  Pather p("device", "dev8");
  p.arg("dollar", "x$y");
  const char* refused[] = {
      "/$Device$/x",          // names are case-sensitive
      "/$device$/$missing$",  // one macro not set
      "/$dollar$",            // values are not expanded again
      "a$$b",                 // an empty name never matches
      "a$b/$device$",         // a lone dollar pairs with the next one
      "$$x$",                 // one match, no macro of that name
  };
  for (const char* pattern : refused) {
    try {
      p.str(pattern);
      ADD_FAILURE() << pattern;
    } catch (const VQException& e) {
      EXPECT_EQ(std::string(e.what()).rfind("Path ", 0), 0u);
      EXPECT_NE(std::string(e.what()).find("not fully expanded or is invalid"), std::string::npos);
    }
  }
  try {
    p.str("/$device$/$missing$");
  } catch (const VQException& e) {
    EXPECT_STREQ(e.what(), "Path /dev8/$missing$ not fully expanded or is invalid");
  }
}

}  // namespace
}  // namespace norvex
