// The decisions about the dialog's rows without a session: the sort rule of
// both tables, the device list read from the data server's documents and
// merged into the shown list, and the settings file head.

#include "DialogRows.hpp"

#include "VQException.hpp"

#include <gtest/gtest.h>
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <sstream>

namespace norvex {
namespace test {
namespace {

// The id stays empty and the row unselected: ids come from mergeDeviceRows, and a test that needs
// a selection sets it itself.
DeviceRow device(const std::string& serial, const std::string& interface, bool connected, bool available = true,
                 const std::string& status = "", const std::string& owner = "") {
  DeviceRow row;
  row.device = serial;
  row.interface = interface;
  row.connected = connected;
  row.available = available;
  row.status = status;
  row.owner = owner;
  return row;
}

// Puts the rows' order into one string, so that a single comparison checks the whole sequence.
// Each row ends with a blank, the last one too, which is why the expected strings below do as
// well.
std::string serials(const std::vector<DeviceRow>& rows) {
  std::string text;
  for (const DeviceRow& row : rows) text += row.device + "/" + row.interface + " ";
  return text;
}

TEST(DialogRows, SortRule) {
  struct Case {
    std::int64_t column;
    std::string direction;
    std::string expected;
  };
  // Traced on the three rows below: by status the smallest key up is A, B, C, which gives b, ba,
  // a; by owner, which column 7 falls back to, it is x, y, z, which gives ba, a, b. "sideways"
  // must give the same order as "ascending".
  const std::vector<Case> cases = {
      // "descending" runs from the smallest key up, every other word down.
      {1, "descending", "a/PCIe b/1GbE ba/USB "},
      {1, "ascending", "ba/USB b/1GbE a/PCIe "},
      {1, "sideways", "ba/USB b/1GbE a/PCIe "},
      {2, "descending", "b/1GbE a/PCIe ba/USB "},
      {2, "ascending", "ba/USB a/PCIe b/1GbE "},
      // Connected rows first in "ascending".
      {0, "ascending", "a/PCIe "},
      {3, "descending", "b/1GbE ba/USB a/PCIe "},
      {7, "descending", "ba/USB a/PCIe b/1GbE "},
  };
  for (const Case& c : cases) {
    // Serial, interface, status and owner each rank these three rows differently, so sorting by
    // the wrong column shows. The serials "b" and "ba" also pin down that a prefix comes before
    // the longer text.
    std::vector<DeviceRow> rows = {device("b", "1GbE", false, true, "A", "z"),
                                   device("a", "PCIe", true, true, "C", "y"),
                                   device("ba", "USB", false, true, "B", "x")};
    sortDeviceRows(rows, c.column, c.direction);
    const std::string got = serials(rows);
    // Two of the three rows are not connected and tie under this key. Only the leading row is
    // compared, since the rule says nothing about the order of equal rows.
    if (c.column == 0) {
      EXPECT_EQ(got.substr(0, c.expected.size()), c.expected) << c.direction;
    } else {
      EXPECT_EQ(got, c.expected) << c.column << " " << c.direction;
    }
  }

  std::vector<SettingsRow> settings(3);
  settings[0].name = "old";
  settings[0].modified = 100;
  settings[1].name = "new";
  settings[1].modified = 300;
  settings[1].favorite = false;
  settings[2].name = "fav";
  settings[2].modified = 200;
  settings[2].favorite = true;
  // The dates are 100, 300 and 200, and "ascending" runs from the largest key down, so 300 leads
  // here and 100 leads after the opposite word.
  sortSettingsRows(settings, 2, "ascending");
  EXPECT_EQ(settings.front().name, "new") << "newest first";
  sortSettingsRows(settings, 2, "descending");
  EXPECT_EQ(settings.front().name, "old");
  sortSettingsRows(settings, 0, "ascending");
  EXPECT_EQ(settings.front().name, "fav") << "favourites first";

  // A device this data server holds is not shown as free.
  for (const bool connected : {true, false}) {
    // The status text is "Free" in both rounds and only the connected flag changes. The flag has
    // to win over the text in the status cell, and without it the server's own word has to come
    // through.
    DeviceRow held;
    held.device = "dev7";
    held.interface = "1GbE";
    held.status = "Free";
    held.connected = connected;
    EXPECT_NE(deviceRowMarkup(held, false).find(connected ? "<td>Connected</td>" : "<td>Free</td>"), std::string::npos)
        << connected;
  }

  // Earlier sessions' files come after the user's own in every order.
  SettingsRow last;
  // On the sort keys alone this row would lead or tie for the lead in all three orders below: it
  // is a favourite, "a" is the smallest name and 300 the latest date. It is also inserted at the
  // front, so it ends up last only if the sort treats such files apart. The file name is what
  // marks it, not the display name.
  last.name = "a";
  last.file = "last_session_a.xml";
  last.modified = 300;
  last.favorite = true;
  settings.insert(settings.begin(), last);
  for (const auto& order :
       {std::make_pair(0, "ascending"), std::make_pair(1, "descending"), std::make_pair(2, "ascending")}) {
    sortSettingsRows(settings, order.first, order.second);
    EXPECT_EQ(settings.back().file, "last_session_a.xml") << order.first;
  }
  EXPECT_NE(settingsRowMarkup(settings.back()).find("class=\"selectable last-session\""), std::string::npos);

  // aria-sort only ever gets one of the two words, whatever was sent.
  EXPECT_STREQ(ariaSortWord("descending"), "descending");
  EXPECT_STREQ(ariaSortWord("ascending"), "ascending");
  // An unknown word becomes "ascending", which matches how the sort rule treats it: the header
  // then names the order the rows really have.
  EXPECT_STREQ(ariaSortWord("\" onmouseover=\"x"), "ascending");
  const std::string header = devicesHeaderMarkup(2, "\"><script>");
  EXPECT_EQ(header.find("<script>"), std::string::npos) << header;
  EXPECT_NE(header.find("aria-sort=\"ascending\" data-action=\"devicesort\"><div>Interface"), std::string::npos)
      << header;
  EXPECT_NE(header.find("aria-sort=\"none\" data-action=\"devicesort\"><div>Device"), std::string::npos) << header;
}

TEST(DialogRows, DeviceListFromTheServersDocuments) {
  // INTERFACES decides the number of rows: two for DEV0, none for DEV1, one for DEV2. INTERFACE
  // names the one in use, and AVAILABLE may come as a number or as quoted digits.
  const std::string json = R"({
    "DEV0": {"AVAILABLE": 1, "INTERFACE": "1GbE", "INTERFACES": "1GbE,USB", "OWNER": "me", "STATUS": "ok"},
    "DEV1": {"AVAILABLE": "0", "INTERFACES": "", "STATUS": "x"},
    "DEV2": {"INTERFACES": "PCIe", "STATUS": "upgrade device FW"}
  })";
  const std::vector<DeviceRow> rows = parseDeviceList("DEV0", json);
  ASSERT_EQ(rows.size(), 3u) << serials(rows) << " (DEV1 offers no interface)";
  // A row counts as connected when its serial is in the connected text and its interface is the
  // one in use, which here holds for DEV0 over 1GbE and not for its USB row.
  EXPECT_TRUE(rows[0].connected && rows[0].available) << "the interface in use";
  EXPECT_EQ(rows[0].owner, "me");
  EXPECT_FALSE(rows[1].connected) << "connected, but not over USB";
  EXPECT_EQ(rows[1].interface, "USB");
  EXPECT_FALSE(rows[2].available) << "no AVAILABLE member";
  // The same document without a connected serial: INTERFACE alone does not make a row connected.
  EXPECT_TRUE(parseDeviceList("", json)[0].connected == false);

  // What ends the poll: each throws the exception a failed read throws.
  for (const std::string& bad :
       {std::string("{\"DEV0\": {\"AVAILABLE\": \"yes\", \"INTERFACES\": \"USB\"}}"),
        std::string("{\"DEV0\": {\"AVAILABLE\": -1}}"), std::string("{\"DEV0\": {\"AVAILABLE\": \"\"}}"),
        std::string("{\"DEV0\": "), std::string("<xml/>")}) {
    // Two of these documents offer no interface at all and must still throw, so an AVAILABLE value
    // is checked even for a device that yields no row.
    EXPECT_THROW(parseDeviceList("", bad), VQException) << bad;
  }
}

TEST(DialogRows, MergeKeepsIdsAndPicksTheSelection) {
  int counter = 0;
  // Captures the counter by reference, so the cases below can set the next id by assigning to it.
  const auto nextId = [&counter] { return "r" + std::to_string(counter++); };
  std::vector<DeviceRow> shown = {device("a", "USB", false), device("b", "USB", false)};
  DeviceMerge merge = mergeDeviceRows({}, shown, nextId);
  EXPECT_TRUE(merge.changed);
  EXPECT_EQ(shown[0].id + shown[1].id, "r0r1");
  EXPECT_EQ(merge.pick, "");
  // Row "b" with id r1 becomes the earlier selection that the cases below expect to be kept,
  // replaced or lost.
  shown[1].selected = true;

  struct Case {
    std::string name;
    std::vector<DeviceRow> fresh;
    bool changed;
    std::string pick;
    bool firmware;
  };
  // A row that differs in any compared field counts as new: once "a" is connected it no longer
  // equals r0, gets r2 and takes the selection. A changed status also gives a new id, but without
  // a new connection the pick stays r1. In the last case "b" is gone and nothing is connected, so
  // the pick is empty.
  const std::vector<Case> cases = {
      {"same answer", {device("a", "USB", false), device("b", "USB", false)}, false, "r1", false},
      {"a newly connected row takes the selection",
       {device("a", "USB", true), device("b", "USB", false)},
       true,
       "r2",
       false},
      {"a row gone", {device("b", "USB", false)}, true, "r1", false},
      {"firmware flag only from an unavailable row",
       {device("a", "USB", false, true, "upgrade device FW"), device("b", "USB", false)},
       true,
       "r1",
       false},
      {"firmware flag",
       {device("a", "USB", false), device("c", "USB", false, false, "please upgrade device FW")},
       true,
       "",
       true},
  };
  for (const Case& c : cases) {
    // r0 and r1 belong to the shown list, so the first new row of each case has to be r2, whatever
    // the case before used up.
    counter = 2;
    // The merge writes ids into the list it is given, so it works on a copy; the shown list is
    // only read and stays the same for each case.
    std::vector<DeviceRow> fresh = c.fresh;
    merge = mergeDeviceRows(shown, fresh, nextId);
    EXPECT_EQ(merge.changed, c.changed) << c.name;
    EXPECT_EQ(merge.pick, c.pick) << c.name;
    EXPECT_EQ(merge.firmwareUpgrade, c.firmware) << c.name;
  }
}

TEST(DialogRows, SettingsHead) {
  struct Case {
    std::string xml;
    bool accepted;
    std::string name;
    std::int64_t modified;
    bool favorite;
    std::string comment;
  };
  // 77 is the file time passed in and "file" the file name without its extension; both stand where
  // the head gives nothing usable, as with the date "soon". A negative number is still a number
  // and is taken. "1" and "true" mark a favourite, "yes" does not, and the head of a uiSettings
  // file is ignored.
  const std::vector<Case> cases = {
      {"<settings/>", true, "file", 77, false, ""},
      {"<uiSettings><head><name>x</name></head></uiSettings>", true, "file", 77, false, ""},
      {"<deviceSettings/>", true, "file", 77, false, ""},
      {"<other/>", false, "", 0, false, ""},
      {"<settings><head><name>N</name><modified>123</modified><favorite>1</favorite><comment>c</comment></head>"
       "</settings>",
       true, "N", 123, true, "c"},
      {"<settings><head><favorite>true</favorite><modified>soon</modified></head></settings>", true, "file", 77, true,
       ""},
      {"<settings><head><favorite>yes</favorite><modified>-5</modified></head></settings>", true, "file", -5, false,
       ""},
      {"<settings><head><favorite>false</favorite><comment>a&#9;b&#10;c</comment></head></settings>", true, "file", 77,
       false, "abc"},
  };
  for (const Case& c : cases) {
    std::istringstream in(c.xml);
    boost::property_tree::ptree tree;
    boost::property_tree::read_xml(in, tree, boost::property_tree::xml_parser::trim_whitespace);
    SettingsRow row;
    ASSERT_EQ(settingsRowOf(tree, "file.xml", 77, row), c.accepted) << c.xml;
    if (!c.accepted) continue;
    EXPECT_EQ(row.name, c.name) << c.xml;
    EXPECT_EQ(row.modified, c.modified) << c.xml;
    EXPECT_EQ(row.favorite, c.favorite) << c.xml;
    EXPECT_EQ(row.comment, c.comment) << c.xml;
    EXPECT_EQ(row.file, "file.xml");
  }
  // The cap cuts between characters.
  const std::string longComment = std::string(kSettingsCommentCap - 1, 'a') + "\xC3\xA9";
  EXPECT_EQ(cleanComment(longComment), std::string(kSettingsCommentCap - 1, 'a'));
}

}  // namespace
}  // namespace test
}  // namespace norvex
