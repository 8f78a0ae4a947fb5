// Marker labels: a background block per shown character, the text beside it.

#include "WaveLabel.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace norvex {
namespace {

TEST(WaveLabel, BackgroundWidthAnchorShiftAndId) {
  struct Case {
    WaveLabel label;
    std::string expected;
  };
  const Case cases[] = {
      // An entity is one character: three shown, two blocks.
      {{"", "a&#916;b", 10, 20, "start"},
       "<text class=\"label-bg\" x=\"10\" y=\"20\" text-anchor=\"start\">&#9608;&#9608;</text>\n"
       "<text  x=\"13\" y=\"20\" text-anchor=\"start\">a&#916;b</text>\n"},
      {{"m1", "", 10, 20, "end"},
       "<text class=\"label-bg\" x=\"10\" y=\"20\" text-anchor=\"end\"></text>\n"
       "<text id=\"m1\" x=\"7\" y=\"20\" text-anchor=\"end\"></text>\n"},
      // The id is plain text: it cannot end its attribute.
      {{"m\"><script>&", "", 0, 0, "start"},
       "<text class=\"label-bg\" x=\"0\" y=\"0\" text-anchor=\"start\"></text>\n"
       "<text id=\"m&quot;&gt;&lt;script&gt;&amp;\" x=\"3\" y=\"0\" text-anchor=\"start\"></text>\n"},
      {{"", "xy", -4, 0, "middle"},
       "<text class=\"label-bg\" x=\"-4\" y=\"0\" text-anchor=\"middle\">&#9608;</text>\n"
       "<text  x=\"-4\" y=\"0\" text-anchor=\"middle\">xy</text>\n"},
  };
  for (const Case& c : cases) {
    std::ostringstream out;
    writeLabel(out, c.label);
    EXPECT_EQ(out.str(), c.expected);
  }
}

}  // namespace
}  // namespace norvex
