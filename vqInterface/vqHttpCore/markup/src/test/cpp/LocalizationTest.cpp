// The localisation table: reading the file, replacing placeholders for a
// device type, list tokens and the numeric entity forms.

#include "Localization.hpp"
#include "LogRecorder.hpp"
#include "SVGCommons.hpp"
#include "VQAPIException.hpp"

#include <gtest/gtest.h>
#include <boost/property_tree/detail/file_parser_error.hpp>

#include <cstdio>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace norvex {
namespace test {
namespace {

namespace pt = boost::property_tree;

// Puts the same text into an element's content and its title attribute, so one call covers both
// places. Whatever the replacement logs for a text is therefore logged twice per call, which the
// warning and error lists below rely on.
std::string replaced(const std::string& text, const std::string& deviceType, const LocalizationMap_t& map,
                     const std::map<std::string, std::string>& parameters = {}) {
  pt::ptree tree;
  tree.put("div", text);
  tree.put("div.<xmlattr>.title", text);
  replaceLocalizeParams(tree, parameters, map, deviceType);
  EXPECT_EQ(tree.get<std::string>("div.<xmlattr>.title"), tree.get<std::string>("div")) << "attributes alike";
  return tree.get<std::string>("div");
}

TEST(Localization, ReplacesPlaceholdersForTheDeviceType) {
  LogRecorder log;
  const LocalizationMap_t map{{"ampl", {"Amp", "QMBLI|WXLI"}}, {"a", {"A", ""}}, {"b", {"B", ""}}};
  // A parameter passed by the caller wins over the map: KT7LI is not in the entry's device list,
  // yet "5 V" goes in.
  EXPECT_EQ(replaced("Amplitude $ampl$", "KT7LI", map, {{"ampl", "5 V"}}), "Amplitude 5 V");
  EXPECT_EQ(replaced("Amplitude $ampl$", "WXLI", map), "Amplitude Amp");
  // Without a parameter, a known name whose list lacks the device becomes empty text. The blank
  // before it stays and no warning is logged.
  EXPECT_EQ(replaced("Amplitude $ampl$", "KT7LI", map), "Amplitude ");
  // An empty device list means the entry holds for any device type. The two inner '$' close one
  // placeholder and open the next.
  EXPECT_EQ(replaced("$a$$b$", "WXLI", map), "AB");
  EXPECT_EQ(replaced("plain text", "WXLI", map), "plain text");
  EXPECT_TRUE(log.startingWith(logging::warning, "Could not").empty());
  // A lone '$' opens a placeholder that runs to the end of the text. The name "5" is unknown, so
  // it is put back between two '$', giving "$5$".
  EXPECT_EQ(replaced("cost $5", "WXLI", map), "cost $5$");
  EXPECT_EQ(log.startingWith(logging::warning, "Could not replace"),
            (std::vector<std::string>{"Could not replace '5'.", "Could not replace '5'."}));
  EXPECT_EQ(log.startingWith(logging::error, "Odd number"),
            (std::vector<std::string>{"Odd number of '$' for element 'cost $5'.",
                                      "Odd number of '$' for element 'cost $5'."}));
}

TEST(Localization, TokensAndEntities) {
  // Blanks around a token are ignored, but case counts, and an empty token is not found even in a
  // list with empty fields.
  EXPECT_TRUE(containsToken("QMBLI | WXLI", "WXLI"));
  EXPECT_FALSE(containsToken("QMBLI|WXLI", "wxli"));
  EXPECT_FALSE(containsToken("", ""));
  EXPECT_FALSE(containsToken("QMBLI||", ""));
  EXPECT_EQ(convertNamedEntities("&Omega;&deg;&Theta;&plusmn;&lt;&gt;&amp;"),
            "&#937;&#176;&#952;&#177;&#60;&#62;&amp;");
  std::ostringstream out;
  out << SVGImageElement{"i1", 1, -2, 30, 40};
  EXPECT_EQ(out.str(), std::string("<image id=\"i1\" xlink:href=\"") + singleTransparentPixelPNG +
                           "\" x=\"1\" y=\"-2\" width=\"30px\" height=\"40px\" preserveAspectRatio=\"none\"/>");
  // The literal rounds to 2^63 as a double. Scaled by 0.8 it is back inside the range of int64, so
  // the cast is defined.
  EXPECT_EQ(kScreenCoordinateMax, static_cast<std::int64_t>(0.8 * 9223372036854775807.0));
}

class LocalizationFile : public ::testing::Test {
protected:
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // test reads it. A second call replaces the earlier content.
  void write(const std::string& text) { std::ofstream(path_i) << text; }
  void TearDown() override { std::remove(path_i.c_str()); }
  // The process id keeps test processes that run at the same time from sharing a file.
  std::string path_i = testing::TempDir() + "localization_" + std::to_string(::getpid()) + ".xml";
};

TEST_F(LocalizationFile, OnlyDescriptionsMakeEntriesWithTheLabelBeforeThem) {
  LogRecorder log;
  write(R"(<?xml version="1.0"?>
<resources><blocks>
  <block>
    <element id="gain" device="QMBLI">
      <label target="ui">ignored</label>
      <desc>alone</desc>
      <label>Gain&amp;deg;</label>
      <desc target="um">not for the page</desc>
      <desc device="WXLI">x &amp;lt; y</desc>
    </element>
    <element id="two"><desc>first</desc><desc target="ui">second</desc></element>
    <other id="x"><desc>no</desc></other>
  </block>
  <notablock><element id="y"><desc>no</desc></element></notablock>
</blocks></resources>)");
  LocalizationMap_t map;
  fillLocalizeReplaceParams(map, path_i);
  // The size is asserted before the look-ups because operator[] would add a missing id. The
  // <other> element and the one outside a <block> make no entry.
  ASSERT_EQ(map.size(), 2u);
  // The later description replaces "alone". The XML parser turns "&amp;deg;" into "&deg;", which
  // then becomes "&#176;", and label and description are joined by ": ".
  EXPECT_EQ(map["gain"].text, "Gain&#176;: x &#60; y");
  // The description's own device attribute takes precedence over the element's QMBLI.
  EXPECT_EQ(map["gain"].devices, "WXLI");
  EXPECT_EQ(map["two"].text, "second");
  // One warning for each description taken up without a usable label: "alone" for 'gain', then
  // both descriptions of 'two'.
  EXPECT_EQ(log.startingWith(logging::warning, "Found empty label"),
            (std::vector<std::string>{"Found empty label for 'gain'.", "Found empty label for 'two'.",
                                      "Found empty label for 'two'."}));
}

TEST_F(LocalizationFile, BadFilesFailNamingTheProblem) {
  LocalizationMap_t map;
  EXPECT_THROW(fillLocalizeReplaceParams(map, path_i + ".missing"), pt::file_parser_error);
  write(
      "<resources><blocks><block><element id='a'><desc>A</desc></element>"
      "<element><desc>B</desc></element></block></blocks></resources>");
  // The exception is caught by hand so that its message can be checked. An element without an id
  // is reported with an empty name.
  try {
    fillLocalizeReplaceParams(map, path_i);
    FAIL() << "no error";
  } catch (const VQAPIException& e) {
    EXPECT_NE(std::string(e.what()).find("Illegal or missing localization attribute name ''."), std::string::npos);
  }
  // Entries go into the map while the file is walked, so a failure halfway leaves the earlier ones
  // in place.
  EXPECT_EQ(map.count("a"), 1u) << "what came before stays";
  write("<resources><nothing/></resources>");
  try {
    fillLocalizeReplaceParams(map, path_i);
    FAIL() << "no error";
  } catch (const VQException& e) {
    EXPECT_NE(std::string(e.what()).find(path_i), std::string::npos) << "names the file";
  }
}

}  // namespace
}  // namespace test
}  // namespace norvex
