// The page root's settings files: the user-interface part with its columns,
// preferences and streamed nodes (saved with one device, loaded with
// another), the last session's file, the refusals of names that lead out of
// the setting folder, and the command batch, off unless the operator names
// one.

#include "ConnectionFakeServer.hpp"
#include "HTMLLayout.hpp"
#include "HTMLObjectDiv.hpp"
#include "HTMLObjectRoot.hpp"
#include "LogRecorder.hpp"
#include "PageFixture.hpp"
#include "RootFixture.hpp"
#include "Settings.hpp"
#include "WebServerProperties.hpp"

#include <gtest/gtest.h>
#include <boost/algorithm/string/replace.hpp>
#include <boost/filesystem.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <boost/regex.hpp>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace norvex {
namespace test {
namespace {

namespace fs = boost::filesystem;
namespace pt = boost::property_tree;

// The file's text without the indentation between elements.
std::string readFile(const fs::path& file) {
  // A file that cannot be opened gives an empty text instead of an error, so a caller's search for
  // a part of it fails. The expression takes out white space between a closing and an opening
  // bracket, so an element that holds nothing but white space loses it too.
  std::ifstream in(file.string());
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return boost::regex_replace(text, boost::regex(">\\s+<"), "><");
}

// A page root of a session on a scripted data server with one device.
struct SettingsRoot {
  // The base of the tests here. The initialisers run in the order the members are declared, so
  // serverFor() has scripted the fake's answers before the session gets its port.
  explicit SettingsRoot(const std::string& serial)
      : session(serverFor(serial).port()),
        folder(fs::path(session.folder) / "server"),
        props(folderProperties(session, folder)) {
    session.connection.connect();
    // The device's features are read from the scripted nodes, which needs the connection made
    // above. The rule and the page file are in place before the root starts: they give a tab of
    // single.html its name "Single".
    session.device = Device(session.context);
    session.device.detectFeatures(session.connection, serial);
    session.readRules(R"(<config><rule data-vqconfig="single" displayName="Single"/></config>)");
    std::ofstream(session.folder + "/single.html") << "<div/>";
    root = startRoot(session, props);
  }
  // The subscriptions are given up while the session and the fake server still live; the members
  // are destroyed only after this body.
  ~SettingsRoot() { root->deactivateSubscriptions(); }

  // The scripted data server of the device: two demodulators and two
  // signal outputs, and the leaves it lists for the streamed nodes.
  ConnectionFakeServer& serverFor(const std::string& serial) {
    const std::string s = "/" + serial;
    fake.setValue(s + "/clockbase", doubleValue(60e6));
    fake.setValue(s + "/features/devtype", byteValue("QMBLI"));
    fake.setValue(s + "/system/activeinterface", byteValue("1GbE"));
    // The first listing holds the device's demodulators and outputs, the second the leaves a
    // streamed node is checked against. Both are in upper case while the tests write lower-case
    // paths, so a comparison that heeds the case would find no node.
    fake.setListing(s, upper(s + "/demods/0\n" + s + "/demods/1\n" + s + "/sigouts/0\n" + s + "/sigouts/1"));
    fake.setListing("/", upper(s + "/demods/0/sample\n" + s + "/demods/1/sample\n" + s + "/sigouts/0/on"));
    return fake;
  }
  static std::string upper(std::string text) {
    // The cast to unsigned char is needed, since std::toupper is undefined for a negative char.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
  }
  std::string local(const std::string& path) { return session.paths.getString(path); }
  // Sets a value as the page does, with the link's default command source; tests that act for the
  // server call link() themselves with CommandSource::server. The value is encoded to survive as
  // one parameter of the command, and the update follows so that the next line can check the
  // effects.
  void set(const std::string& path, const std::string& value) {
    root->link("/?action=set&path=" + path + "&format=string&data=" + CmdParser::encodeValue(value));
    session.update();
  }
  fs::path settingFile(const std::string& name) const { return fs::path(props.settingFolder) / (name + ".xml"); }
  // The ids of the root's columns and, per column, its rows' heights.
  std::string columns() const {
    // Two rows of 470 and 600 in column c1 give "c1(470;600;)", a column without rows gives
    // "c3()". Children that are not columns are left out, so their survival has to be checked
    // apart.
    std::string text;
    for (const auto& child : root->children()) {
      const auto* column = dynamic_cast<const impl::HTMLColumn*>(child.get());
      if (column == nullptr) continue;
      text += (text.empty() ? "" : " ") + column->id() + "(";
      for (const auto& row : column->children()) text += std::to_string(row->height()) + ";";
      text += ")";
    }
    return text;
  }

  // The order of these members matters: the session is built from the fake's port, the folder from
  // the session, the properties from both. Destruction runs backwards, so the root goes first and
  // the fake server last.
  ConnectionFakeServer fake;
  PageSession session;
  fs::path folder;
  WebServerProperties props;
  std::shared_ptr<HTMLObjectRoot> root;
};

// One root saves its user interface to a file, a second root with another serial loads it. The
// saved text is compared in fragments, the loaded state value by value.
TEST(RootSettings, TheUserInterfaceTravelsWithItsPreferencesColumnsAndStreamedNodes) {
  SettingsRoot saved("dev1234");
  // Used twice: set on the first root here, and looked up at the end as what the second root must
  // hold after the load.
  const std::vector<std::pair<std::string, std::string>> values = {
      {"/local/theme", "1"},           {"/local/gridtype", "3"},
      {"/local/logformat", "2"},       {"/local/csvdelimitersel", "2"},
      {"/local/dynamiclilayout", "0"}, {"/local/tcbw", "5"},
      {"/local/sigincol", "1"},        {"/local/fileformat", "2"},
      {"/local/outampsel/1", "3"},     {"/local/streamingnodes", "/dev1234/demods/0/sample,/dev1234/demods/1/sample"}};
  for (const auto& value : values) saved.set(value.first, value.second);
  auto column = std::make_shared<impl::HTMLColumn>("c0", "mainframe", &saved.session.context);
  saved.root->addChild(column);
  // The first row keeps its default height, which the file must show as 470, and holds the one
  // tab. The second has a height of its own and no tab, so that an empty tab list is written too.
  column->addRow()->addTab("single.html", 0);
  column->addRow()->setHeight(600);

  pt::ptree document;
  // The user-interface part is a reference into the document, so what the root saves there is in
  // the tree written to the file.
  saved.root->saveSettings(uiSettingsTree(makeSettingsPtree(document, 28929)));
  ptreeToFile(document, saved.settingFile("mine").string());
  const std::string text = readFile(saved.settingFile("mine"));
  // Each fragment is searched for on its own, so elements between two fragments may change without
  // failing the test, while order and spelling within one may not. The streamed nodes must carry
  // ${dev} in place of dev1234, and that is what lets another device load them.
  for (const char* part :
       {"<preferences><themeindex themename=\"dark\">1</themeindex><printthemeindex themename=\"light\">0"
        "</printthemeindex><gridstyle name=\"\">3</gridstyle><dynamictabs>false</dynamictabs><glockinmode>0"
        "</glockinmode><logformat name=\"Python\">2</logformat><csvdelimiter name=\"tab\">2</csvdelimiter>"
        "<showplotshortcuts>false</showplotshortcuts><autostart device=\"dev1234\" interface=\"1GbE\">false"
        "</autostart></preferences><sigincol>1</sigincol>",
        "<tcbw>5</tcbw><streamingfileformat>2</streamingfileformat><outamp0Select>0</outamp0Select>"
        "<outamp1Select>3</outamp1Select><streamingNodes>/${dev}/demods/0/sample,/${dev}/demods/1/sample"
        "</streamingNodes><columns><column><rows><row><row_height>470</row_height><tabs>"
        "<tab html-name=\"single.html\">",
        "<row><row_height>600</row_height><tabs/></row></rows></column></columns></uiSettings>"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
  }

  // Another device and session; a node the file names that this server
  // does not list is dropped.
  SettingsRoot loaded("dev77");
  // A fixed layout keeps the column flags the file restores.
  loaded.set("/local/dynamiclilayout", "0");
  // Two nodes are added that must not survive. The one with demodulator 9 becomes
  // /dev77/demods/9/sample, which the listing lacks, and the one with dev1234 written out belongs
  // to no device of this server. The two good ones remain, in their order. The temporary stream
  // closes the file at the end of the statement, before the load reads it.
  std::ofstream(loaded.settingFile("mine").string()) << boost::algorithm::replace_all_copy(
      text, "/${dev}/demods/1/sample", "/${dev}/demods/1/sample,/${dev}/demods/9/sample,/dev1234/demods/0/sample");
  // This column stands for a layout already on the page. Its id is still taken when the file's
  // column is made, hence c1 and not c0 below.
  auto old = std::make_shared<impl::HTMLColumn>("c0", "mainframe", &loaded.session.context);
  loaded.root->addChild(old);
  ASSERT_TRUE(loaded.root->settings().loadUiSettingsFile(loaded.settingFile("mine").string(), true, true));
  loaded.session.update();
  EXPECT_EQ(loaded.local("/local/streamingnodes"), "/dev77/demods/0/sample,/dev77/demods/1/sample");
  EXPECT_EQ(loaded.columns(), "c1(470;600;)") << "the old column goes, the new one takes the first free id";
  ASSERT_EQ(loaded.session.delayed.size(), 1u) << "the tab follows at the next empty poll";
  // The command sets the value the file already brought, 5, so it counts as a command without
  // disturbing the comparison further down.
  loaded.root->processCommands("/?action=set&path=/local/tcbw&format=int&data=5");
  EXPECT_EQ(loaded.session.delayed.size(), 1u) << "not in a poll with commands";
  loaded.root->processCommands("");
  EXPECT_TRUE(loaded.session.delayed.empty());
  // Looked up by id because the root may have other children. The tab sits in the first row, as it
  // was saved.
  const auto& firstRow = *(*std::find_if(loaded.root->children().begin(), loaded.root->children().end(),
                                         [](const auto& c) { return c->hasId("c1"); }))
                              ->children()
                              .begin();
  ASSERT_EQ(firstRow->children().size(), 1u);
  // The cast to a reference throws if the child is no tab, which fails the test as well.
  EXPECT_EQ(dynamic_cast<const impl::HTMLTab&>(**firstRow->children().begin()).displayName(), "Single");
  // The two remaining values are checked apart: the streamed nodes change their serial on the way,
  // and the layout flag was set by hand before the load. Each key listed here is in the table, so
  // the search below finds an entry.
  for (const char* key : {"/local/tcbw", "/local/sigincol", "/local/fileformat", "/local/outampsel/1", "/local/theme",
                          "/local/gridtype", "/local/logformat", "/local/csvdelimitersel"}) {
    const auto match = std::find_if(values.begin(), values.end(), [&](const auto& v) { return v.first == key; });
    EXPECT_EQ(loaded.local(key), match->second) << key;
  }
  EXPECT_EQ(loaded.local("/local/dynamiclilayout"), "0");
  EXPECT_EQ(loaded.session.display.theme, 1);
  // The delimiter itself is derived from the selection: 2 stands for the tab, as 0 stands for the
  // comma in the test of the preferences file.
  EXPECT_EQ(loaded.local("/local/csvdelimiter"), "\t");
}

// A load's columns take the first column ids free, the other children of
// the root stay; the output selections the file holds are taken as far as
// the device has outputs, those it lacks keep their values; a second save
// into one tree adds a second list of columns.
TEST(RootSettings, ALoadsColumnsTakeTheFreeIdsAndOutputsTheDeviceHas) {
  SettingsRoot l("dev1234");
  // With c0 and c2 taken, the three columns of the file get c1, c3 and c4; c0 goes only once they
  // have their ids.
  l.root->addChild(std::make_shared<impl::HTMLColumn>("c0", "mainframe", &l.session.context));
  const auto other = std::make_shared<impl::HTMLObjectDiv>("c2", "string", "mainframe", &l.session.context);
  l.root->addChild(other);
  l.set("/local/outampsel/1", "2");
  const std::string head = "<?xml version=\"1.0\"?><settings format=\"4\"><uiSettings>";
  // The file selects for outputs 0 and 2 and leaves out 1, while the scripted device has 0 and 1.
  // That covers a selection to take, one to ignore and one to keep, the 2 set above.
  std::ofstream(l.settingFile("three").string())
      << head << "<outamp0Select>3</outamp0Select><outamp2Select>1</outamp2Select>"
      << "<columns><column><rows/></column><column><rows/></column><column><rows/></column></columns>"
      << "</uiSettings></settings>";
  ASSERT_TRUE(l.root->settings().loadUiSettingsFile(l.settingFile("three").string(), true, false));
  l.session.update();
  EXPECT_EQ(l.columns(), "c1() c3() c4()");
  // The count compares pointers, so it is the very same object that has to be there, once, and not
  // a copy with its id.
  EXPECT_EQ(std::count(l.root->children().begin(), l.root->children().end(), other), 1) << "not a column: it stays";
  EXPECT_EQ(l.local("/local/outampsel/0"), "3");
  EXPECT_EQ(l.local("/local/outampsel/1"), "2") << "the file has no selection for it";
  EXPECT_FALSE(l.session.paths.findHandler("/local/outampsel/2")) << "the device has two outputs";

  pt::ptree document;
  pt::ptree& ui = uiSettingsTree(makeSettingsPtree(document, 28929));
  // Both saves go into one tree: single values are overwritten by the second, the list of columns
  // is appended.
  l.root->saveSettings(ui);
  l.root->saveSettings(ui);
  EXPECT_EQ(ui.count("columns"), 2u);
  EXPECT_EQ(ui.count("tcbw"), 1u) << "the keys are put, not added";
}

TEST(RootSettings, ChangedPreferencesAreWrittenAndTheNextSessionStartsWithThem) {
  SettingsRoot first("dev1234");
  first.set("/local/theme", "1");
  first.set("/local/csvdelimitersel", "0");
  first.session.update();  // the preferences mark falls back, the file is written
  const std::string text = readFile(first.settingFile("preferences"));
  // A file that was not written reads as empty text and stops the test here; otherwise the
  // comparison of positions below would hold with both searches failing.
  ASSERT_NE(text.find("<preferences>"), std::string::npos) << "no preferences file";
  // Equal positions mean that the theme comes directly after the opening tag of the preferences.
  EXPECT_EQ(text.find("<preferences><themeindex themename=\"dark\">1</themeindex>"), text.find("<preferences>"))
      << text;
  EXPECT_NE(text.find("<csvdelimiter name=\"comma\">0</csvdelimiter>"), std::string::npos) << text;

  // A new session on the same setting folder.
  PageSession session;
  WebServerProperties props = first.props;
  session.context.props_i = &props;
  // This session has a display and paths of its own on which nothing was set; only the setting
  // folder is shared with the first.
  const auto root = startRoot(session, props);
  EXPECT_EQ(session.display.theme, 1);
  EXPECT_EQ(session.paths.getString("/local/csvdelimiter"), ",");
  // There is no SettingsRoot around this root, so the step its destructor takes is made by hand.
  root->deactivateSubscriptions();
}

TEST(RootSettings, AFileIsReadWithinTheLimitsAndOnlyItsUserInterfacePartApplied) {
  SettingsRoot l("dev1234");
  const std::string head = "<?xml version=\"1.0\"?><settings format=\"4\">";
  std::string deep;
  for (int i = 0; i < 40; ++i) deep += "<a>";
  for (int i = 0; i < 40; ++i) deep += "</a>";
  // The value of tcbw tells how far a file was applied. It is 0 before each load, and the refused
  // files with a user-interface part hold a 4 that must not show: they fail as a whole, before any
  // key is taken. The nesting is 40 elements deep within two others, and the padding is 5 *
  // 1048576 = 5242880 characters.
  const struct Case {
    const char* name;
    std::string text;  // empty: no file
    bool result;
    const char* tcbw;
    const char* logged;  // the start of the line logged, of any level
  } cases[] = {
      {"missing", "", false, "0", " does not exist."},
      {"noui", head + "<deviceSettings/></settings>", false, "0", " does not contain UI settings."},
      {"broken", head + "<uiSettings><tcbw>4</tcbw>", false, "0", "Error reading settings: "},
      {"doctype",
       "<!DOCTYPE settings [<!ENTITY x \"y\">]>" + head + "<uiSettings><tcbw>4</tcbw></uiSettings></settings>", false,
       "0", "Error reading settings: "},
      {"deep", head + "<uiSettings><tcbw>4</tcbw>" + deep + "</uiSettings></settings>", false, "0",
       "Error reading settings: "},
      {"large",
       head + "<uiSettings><tcbw>4</tcbw><pad>" + std::string(5u << 20, 'x') + "</pad></uiSettings></settings>", false,
       "0", "Error reading settings: "},
      // The keys before the missing columns stay applied.
      {"nocolumns", head + "<uiSettings><tcbw>4</tcbw></uiSettings></settings>", true, "4",
       "Error reading settings: No such node (columns)"},
      {"whole", head + "<uiSettings><tcbw>6</tcbw><columns/></uiSettings></settings>", true, "6", ""},
  };
  for (const Case& c : cases) {
    // Without this reset the 4 or 6 of one case would still stand in the next.
    l.set("/local/tcbw", "0");
    if (!c.text.empty()) std::ofstream(l.settingFile(c.name).string()) << c.text;
    // Made anew for each case and after the set, so it holds the lines of this load alone.
    LogRecorder log;
    EXPECT_EQ(l.root->settings().loadUiSettingsFile(l.settingFile(c.name).string(), true, false), c.result) << c.name;
    l.session.update();
    EXPECT_EQ(l.local("/local/tcbw"), c.tcbw) << c.name;
    const std::vector<std::string> texts = log.texts();
    const bool logged = std::any_of(texts.begin(), texts.end(),
                                    [&](const std::string& text) { return text.find(c.logged) != std::string::npos; });
    // An empty text is found in any line, so a case that expects no particular line is not
    // checked.
    if (*c.logged != '\0') {
      EXPECT_TRUE(logged) << c.name;
    }
  }
  // This file was loaded with success just before, so the refusal comes from the two flags alone.
  EXPECT_FALSE(l.root->settings().loadUiSettingsFile(l.settingFile("whole").string(), false, false))
      << "nothing asked for";
}

TEST(RootSettings, TheLastSessionIsSavedUnderItsNameAndDeletedOnceApplied) {
  SettingsRoot l("dev1234");
  const fs::path outside = l.folder / "outside.xml";
  std::ofstream(outside.string()) << "<keep/>";
  // The link bears the prefix of a last session's file, so its name alone would not keep it from
  // being deleted below.
  fs::create_symlink(outside, l.settingFile("last_session_link"));
  const struct Case {
    const char* loaded;
    const char* written;  // empty: nothing written
  } cases[] = {{"mysettings", "last_session_mysettings"}, {"last_session_other", "last_session_other"}, {"", ""}};
  // A plain name gets the prefix, "mysettings" becoming "last_session_mysettings", while a name
  // that already has it is used as it stands and not prefixed twice.
  for (const Case& c : cases) {
    l.root->link(std::string("/?action=set&path=/local/loadedsettingsfname&format=string&data=") + c.loaded,
                 CommandSource::server);
    l.session.update();
    l.root->autoSaveSettings();
    if (*c.written == '\0') continue;
    EXPECT_NE(readFile(l.settingFile(c.written)).find("<uiSettings><preferences>"), std::string::npos) << c.loaded;
    l.root->settings().deleteLastSessionFile(c.written);
    EXPECT_FALSE(fs::exists(l.settingFile(c.written))) << c.written;
  }

  // A name leading out of the folder writes and deletes nothing there.
  l.root->link("/?action=set&path=/local/loadedsettingsfname&format=string&data=../escaped", CommandSource::server);
  l.session.update();
  l.root->autoSaveSettings();
  EXPECT_FALSE(fs::exists(l.folder / "escaped.xml"));
  EXPECT_FALSE(fs::exists(l.folder / "last_session_../escaped.xml"));
  // The target and the link are both checked: exists() follows a link, is_symlink() looks at the
  // link itself.
  l.root->settings().deleteLastSessionFile("last_session_link");
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_TRUE(fs::is_symlink(l.settingFile("last_session_link")));
  l.root->settings().deleteLastSessionFile("mysettings");  // not a last session's file
}

// Five last sessions' files, "last_session_old0" the oldest, an hour apart.
void writeOldLastSessions(SettingsRoot& l) {
  // The folder's own time serves as the present, so it comes from the same clock as the files'
  // times. It is read before the loop, since new files move it. File 0 is then 5 hours old and
  // file 4 one hour.
  const auto now = fs::last_write_time(l.props.settingFolder);
  for (int i = 0; i < 5; ++i) {
    const fs::path file = l.settingFile("last_session_old" + std::to_string(i));
    std::ofstream(file.string()) << "<settings/>";
    fs::last_write_time(file, now - decltype(now){3600} * (5 - i));
  }
}

// Five old files and the one saved here make six, of which the three newest stay: the new one,
// old4 and old3.
TEST(RootSettings, OnlyTheNewestLastSessionFilesAreKept) {
  SettingsRoot l("dev1234");
  const fs::path folder(l.props.settingFolder);
  const auto now = fs::last_write_time(folder);
  writeOldLastSessions(l);
  std::ofstream(l.settingFile("mine").string()) << "<settings/>";
  // At about 28 hours this is the oldest file of all. It stays because it lacks the prefix, so age
  // alone must not delete a file.
  fs::last_write_time(l.settingFile("mine"), now - 99999);
  l.root->link("/?action=set&path=/local/loadedsettingsfname&format=string&data=mysettings", CommandSource::server);
  l.session.update();
  l.root->autoSaveSettings();
  std::vector<std::string> kept;
  for (fs::directory_iterator it(folder), end; it != end; ++it) {
    const std::string name = it->path().filename().string();
    // The root's own preferences file is left out, so the test does not depend on whether it was
    // written.
    if (name != "preferences.xml") kept.push_back(name);
  }
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"last_session_mysettings.xml", "last_session_old3.xml",
                                            "last_session_old4.xml", "mine.xml"}));
}

// A session opened with view-only access leaves the setting folder and the
// device as they are, whatever its commands and its end ask for.
TEST(RootSettings, AViewOnlySessionWritesDeletesAndPrunesNoFileAndSetsNoNode) {
  SettingsRoot l("dev1234");
  const fs::path folder(l.props.settingFolder);
  writeOldLastSessions(l);
  // The time is listed with the name, so that a file written again under its old name shows as a
  // change too.
  const auto listing = [&folder] {
    std::vector<std::string> names;
    for (fs::directory_iterator it(folder), end; it != end; ++it) {
      names.push_back(it->path().filename().string() + "@" + std::to_string(fs::last_write_time(it->path())));
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> before = listing();
  // The role is set before the first command, so each step below runs as a view-only session. The
  // listing to compare with was taken before it.
  l.root->setRole(Role::view);
  l.root->link("/?action=set&path=/local/loadedsettingsfname&format=string&data=last_session_old4",
               CommandSource::server);
  l.root->link("/?action=set&path=/local/streaming&format=bool&data=1", CommandSource::server);
  l.session.update();
  // Its own start from a last session's file, a save, the preferences, its
  // end: each would write, delete or prune a file.
  l.root->settings().deleteLastSessionFile("last_session_old4");
  l.root->settings().saveSettingsFile(pt::ptree(), "written");
  l.root->savePreferencesFile();
  l.root->autoSaveSettings();
  EXPECT_EQ(listing(), before);
  EXPECT_FALSE(l.root->streaming()) << "a view-only session records nothing";
  // A device node is not set even where the page's own command would set it.
  l.root->link("/?action=set&path=/dev1234/sigouts/0/on&format=int&data=1", CommandSource::server);
  l.session.update();
  EXPECT_TRUE(l.fake.requests(ConnectionFakeServer::SET_INT, "/dev1234/sigouts/0/on").empty());
  // Without a path the requests for all nodes count, so a set that went to another node would fail
  // here.
  EXPECT_TRUE(l.fake.requests(ConnectionFakeServer::SET_INT).empty() &&
              l.fake.requests(ConnectionFakeServer::SET_DOUBLE).empty());
}

// Each bad name must leave the value as it was and put a refusal into the message dialog; a good
// name must then pass on the same path, so that a check refusing everything fails too.
TEST(RootSettings, SettingsNamesThePageSetsStayInTheSettingFolder) {
  SettingsRoot l("dev1234");
  const fs::path outside = l.folder / "outside.xml";
  // The link's target is not created in this test. The name "linked" has nothing suspicious in it,
  // so it can only be refused by looking at the file.
  fs::create_symlink(outside, l.settingFile("linked"));
  // Without a device-settings module its file name has no value to set: a
  // set that gets past the check fails.
  const std::string modulePath = "/module/mainframe/devicesettings/filename";
  for (const std::string& path :
       {std::string("/local/seshdialog/selectedsetting"), std::string("/local/loadedsettingsfname"), modulePath}) {
    for (const char* name : {"../x", "/etc/passwd", "..", "linked", "a/b"}) {
      // Emptied before each try, so that the refusal found below belongs to this name and not to
      // the one before.
      l.set("/local/msgdialog/text", "");
      const std::string before = path == modulePath ? "" : l.local(path);
      l.set(path, name);
      if (path != modulePath) {
        EXPECT_EQ(l.local(path), before) << path << " " << name;
      }
      EXPECT_NE(l.local("/local/msgdialog/text").find("is refused"), std::string::npos) << path << " " << name;
    }
    if (path == modulePath) {
      // The good name gets past the check and fails at the missing node, which shows that the
      // refusals above came from the check and not from the node.
      EXPECT_NE(failureOf([&] { l.set(path, "good-name"); }).find("does not exist"), std::string::npos);
    } else {
      l.set(path, "good-name");
      EXPECT_EQ(l.local(path), "good-name") << path;
    }
  }
  // The settings file of a save or load named by the page, too.
  for (const char* flag : {"/local/settingssave", "/local/settingsload"}) {
    l.set("/local/settingsfile", "../x");
    // Emptied after the file name is set, so the refusal found comes from the save or load flag.
    // The two button texts must read as at rest, with no save or load left pending.
    l.set("/local/msgdialog/text", "");
    l.set(flag, "1");
    EXPECT_NE(l.local("/local/msgdialog/text").find("is refused"), std::string::npos) << flag;
    EXPECT_EQ(l.local("/local/settingsloadtext"), "Load") << flag;
    EXPECT_EQ(l.local("/local/settingssavetext"), "Save") << flag;
  }
}

TEST(RootSettings, ABatchIsReplayedOnlyFromTheOperatorsFile) {
  SettingsRoot l("dev1234");
  const fs::path batch = l.folder / "batch.txt";
  std::ofstream(batch.string()) << "1\t/?action=set&path=/local/tcbw&format=int&data=7\n"
                                << "no tab, skipped\n"
                                << "2\t?action=set&path=/local/sigincol&format=int&data=1\tignored\n"
                                << "3\t/?action=set&path=/local/footermessage&format=string&data=a\x1b[2Jb\n"
                                << "4\t/?action=set&path=/local/nosuchpath&format=string&data=x\n"
                                << "5\t/?action=set&path=/local/tcbw&format=int&data=9\n";
  LogRecorder log;
  l.set("/local/batch", "1");
  EXPECT_EQ(l.local("/local/tcbw"), "0") << "no batch without the option";
  EXPECT_NE(l.local("/local/msgdialog/text").find("--batch-file"), std::string::npos);

  l.props.batchFile = batch.string();
  // Lowered first, so that the 1 after it is a change of the flag again.
  l.set("/local/batch", "0");
  l.set("/local/batch", "1");
  EXPECT_EQ(l.local("/local/tcbw"), "7") << "the replay stops at the failing command";
  EXPECT_EQ(l.local("/local/sigincol"), "1");
  EXPECT_EQ(l.local("/local/footermessage"), "a\x1b[2Jb");
  // The value set on the page keeps the raw escape character, while the log shows it, and the tab,
  // as printable text.
  EXPECT_EQ(log.count(logging::status, "3\\t/?action=set&path=/local/footermessage&format=string&data=a\\x1B[2Jb"), 1u)
      << "replayed lines are logged escaped";

  // Set back to 0, so that a replay would show as 7.
  l.set("/local/tcbw", "0");
  l.root->setSessionNumber("0");
  l.root->link("/?action=set&path=/local/sessionid&format=string&data=0", CommandSource::server);
  l.set("/local/batch", "0");
  l.set("/local/batch", "1");
  EXPECT_EQ(l.local("/local/tcbw"), "0") << "session 0 writes the batch itself";
}

}  // namespace
}  // namespace test
}  // namespace norvex
