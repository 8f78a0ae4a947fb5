// Browser commands as the page writes them, and the two errors of a
// malformed one.

#include "CmdParser.hpp"

#include <boost/lexical_cast.hpp>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using norvex::CmdParser;
using Strings = std::vector<std::string>;

TEST(CmdParserTest, FieldsOfWellFormedCommands) {
  struct Case {
    std::string query;
    std::string action;
    Strings paths;
    Strings data;
  };
  // Data is split at commas unless exactly one path has been read before it: "path=/a&data=1,2"
  // keeps "1,2" whole, while two paths, or data ahead of its path, give "1" and "2". Decoding
  // comes before the split, so "a%2Cb" also becomes two values. Keys are not decoded, and an
  // unknown one is skipped. The codes are upper case and replaced in a fixed order: "%2540" ends
  // as "@" because "%40" has its turn after "%25", but "%2520" stays "%20".
  const Case cases[] = {
      {"action=set&path=/dev1/sigouts/0/on&format=int&data=1", "set", {"/dev1/sigouts/0/on"}, {"1"}},
      {"path=/a,/b&data=1,2", "", {"/a", "/b"}, {"1", "2"}},
      {"path=/a&data=1,2", "", {"/a"}, {"1,2"}},
      {"path=/a&data=1&data=2", "", {"/a"}, {"1", "2"}},
      {"data=1,2&path=/a", "", {"/a"}, {"1", "2"}},
      {"path=/a,/b&data=a%2Cb", "", {"/a", "/b"}, {"a", "b"}},
      {"path=/a&data=%2f%3A%2540%2520", "", {"/a"}, {"%2f:@%20"}},
      {"ac%74ion=set", "", {}, {}},
      {"", "", {}, {}},
      {"path=", "", {""}, {}},
  };
  for (const Case& c : cases) {
    const CmdParser parser(c.query);
    EXPECT_EQ(parser.getAction(), c.action) << c.query;
    EXPECT_EQ(parser.getPaths(), c.paths) << c.query;
    EXPECT_EQ(parser.getData(), c.data) << c.query;
  }
}

TEST(CmdParserTest, NumbersAndBools) {
  // Coordinates are cut towards zero, not rounded, so 12.9 gives 12 and -3.7 gives -3.
  const CmdParser parser("x=12.9&y=-3.7&scale=2.5&rotation=1e1&velocity=-0.5&live=001&format=double&id=i&parent=p");
  EXPECT_EQ(parser.getX(), 12);
  EXPECT_EQ(parser.getY(), -3);
  EXPECT_DOUBLE_EQ(parser.getScale(), 2.5);
  EXPECT_DOUBLE_EQ(parser.getRotation(), 10.0);
  EXPECT_DOUBLE_EQ(parser.getVelocity(), -0.5);
  EXPECT_TRUE(parser.getLive());
  EXPECT_EQ(parser.getFormat(), "double");
  EXPECT_EQ(parser.getId(), "i");
  EXPECT_EQ(parser.getParent(), "p");
  EXPECT_FALSE(CmdParser("live=-0").getLive());
  // The lowest 64-bit value is accepted, while its positive counterpart, one beyond the highest,
  // is refused in the next test.
  EXPECT_EQ(CmdParser("x=-9223372036854775808").getX(), INT64_MIN);
}

TEST(CmdParserTest, MalformedCommandsThrowTheirTwoErrors) {
  // A key left without a value is the error here. The "&" at the end opens an empty key, and
  // "a==b&c=d" falls into a, an empty text, b, c and d, which leaves d as a key alone.
  for (const char* query : {"action", "abc", "action=set&path", "action=set&", "a==b&c=d"}) {
    EXPECT_THROW(CmdParser{query}, std::out_of_range) << query;
  }
  // Coordinates beyond 64 bits and NaN cannot become integers.
  for (const char* query : {"scale=abc", "x=", "live=2", "live=-1", "live=", "x=1e19", "y=-1e300", "x=nan", "y=-NaN",
                            "x=inf", "x=9223372036854775808"}) {
    EXPECT_THROW(CmdParser{query}, boost::bad_lexical_cast) << query;
  }
}

TEST(CmdParserTest, EncodedValuesArriveWhole) {
  const std::string text = "a&b=c?d%e [x]";
  const CmdParser parser("path=/p&data=" + CmdParser::encodeValue(text));
  ASSERT_EQ(parser.getData().size(), 1u);
  EXPECT_EQ(parser.getData()[0], text);
}

// What the gate checks and what the session runs is one parse: an item that
// could be read as two commands is none.
TEST(CmdParserTest, AnItemIsExactlyOneCommandOrRefused) {
  // A raw second "?" refuses the item, but "%3F" within a value does not. Repeated data keys are
  // refused here although the constructor accepts them, and a bare "?" is one empty command.
  const struct {
    const char* item;
    const char* action;  // null: refused
  } cases[] = {
      {"?action=set&path=/a&data=1", "set"},
      {"/?action=unload", "unload"},
      {"?action=set&path=/a&data=why%3F", "set"},
      {"?", ""},
      {"?action=set&path=/dev0/sigouts/0/on&format=int&data=1?&action=register", nullptr},
      {"/?action=set&path=/a&data=1?action=register", nullptr},
      {"?action=set&path=/a&data=1&action=register", nullptr},
      {"?action=set&path=/a&path=/b&data=1", nullptr},
      {"?path=/a&data=1&data=2", nullptr},
      {"action=register", nullptr},
      {"/x?action=register", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    if (c.action == nullptr) {
      EXPECT_THROW(CmdParser::parseItem(c.item), std::invalid_argument) << c.item;
    } else {
      EXPECT_EQ(CmdParser::parseItem(c.item).getAction(), c.action) << c.item;
    }
  }
  EXPECT_EQ(CmdParser::parseItem("?action=set&path=/a&data=why%3F").getData(), Strings{"why?"});
  // A key without a value passes the one-command check and still fails with the constructor's own
  // error.
  EXPECT_THROW(CmdParser::parseItem("?action=set&path"), std::out_of_range);
}
