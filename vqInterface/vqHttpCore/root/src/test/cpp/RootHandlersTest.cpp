// The page root's handlers: the window-width layout, the preferences and
// their file, the session's log files, a disconnect request, the save status
// and the page it writes.

#include "FreshFile.hpp"
#include "LogRecorder.hpp"
#include "RootFixture.hpp"
#include "SessionLogs.hpp"
#include "VQException.hpp"

#include <gtest/gtest.h>
#include <boost/filesystem.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace norvex {
namespace {

namespace fs = boost::filesystem;
using test::RootFixture;

// The log `kind` ("UIcommands", "APIcommands", "Performance") of session
// `id` in `logs`, named as its `attempt`th try names it.
fs::path logOf(const fs::path& logs, const std::string& kind, const std::string& id, bool view = false,
               int attempt = 1) {
  return logs / (kind + "_log_" + detail::SessionLogs::logName(id, view, attempt) + ".txt");
}

std::vector<std::string> lines(const fs::path& file) {
  std::ifstream in(file.string());
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST_F(RootFixture, TheWindowWidthChoosesTheColumns) {
  struct Case {
    std::int64_t width;  // of the window; the columns see 54 less
    const char* trig;
    const char* outAmp;
    const char* devMon;
    const char* auxLimits;
    const char* cfgSession;
  };
  const Case cases[] = {{1767, "1", "1", "1", "0", "1"},
                        {1766, "0", "1", "1", "0", "1"},
                        {1959, "1", "1", "1", "1", "1"},
                        {1100, "0", "0", "0", "0", "0"},
                        {1011, "0", "0", "0", "0", "0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    root->link("/?action=resize&x=" + std::to_string(c.width) + "&y=900");
    session.update();
    EXPECT_EQ(local("/local/trigcol"), c.trig);
    EXPECT_EQ(local("/local/outampcol"), c.outAmp);
    EXPECT_EQ(local("/local/devmoncol"), c.devMon);
    EXPECT_EQ(local("/local/auxoutlimitscol"), c.auxLimits);
    EXPECT_EQ(local("/local/cfgsessioncol"), c.cfgSession);
  }
  set("/local/dynamiclilayout", "0");
  root->link("/?action=resize&x=1959&y=900");
  session.update();
  EXPECT_EQ(local("/local/trigcol"), "0") << "a fixed layout keeps its columns";
}

// Every column flag on both sides of each edge of its table; W is the width
// the columns see (the window's less 54).
TEST_F(RootFixture, EveryColumnFlagChangesAtTheEdgesOfItsTable) {
  const char* const paths[] = {"/local/trigcol",      "/local/phasecol",      "/local/sigincol",
                               "/local/sigoutcol",    "/local/outampcol",     "/local/devmoncol",
                               "/local/devstatcol",   "/local/auxoutprogcol", "/local/auxoutlimitscol",
                               "/local/auxfeedbacks", "/local/cfgsessioncol", "/local/modgencol",
                               "/local/modphasecol"};
  const struct Case {
    std::int64_t w;
    const char* flags;  // in the order of `paths`
  } cases[] = {
      {1905, "1111111111111"}, {1904, "1111111101111"}, {1778, "1111111101111"}, {1777, "1111111100111"},
      {1713, "1111111100111"}, {1712, "0111111100111"}, {1581, "0111111100111"}, {1580, "0011111100111"},
      {1506, "0011111100111"}, {1505, "0011011100111"}, {1329, "0011011100111"}, {1328, "0001011100111"},
      {1312, "0001011100111"}, {1311, "0001001100111"}, {1188, "0001001100111"}, {1187, "0001001000111"},
      {1163, "0001001000111"}, {1162, "0001001000011"}, {1132, "0001001000011"}, {1131, "0000001000011"},
      {990, "0000001000011"},  {989, "0000000000011"},  {957, "0000000000011"},  {956, "0000000000010"},
      {883, "0000000000010"},  {882, "0000000000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w);
    root->link("/?action=resize&x=" + std::to_string(c.w + 54) + "&y=900");
    session.update();
    std::string flags;
    for (const char* path : paths) flags += local(path);
    EXPECT_EQ(flags, c.flags);
  }
}

// The three include switches of the settings file, as the page sets them:
// Save needs the device or the user interface, Load any of the three.
TEST_F(RootFixture, TheIncludeSwitchesLockSaveAndLoadWhenNothingIsIncluded) {
  const struct Case {
    const char* device;
    const char* ui;
    const char* preferences;
    bool saveLocked, loadLocked;
  } cases[] = {{"1", "1", "0", false, false}, {"0", "1", "0", false, false}, {"1", "0", "0", false, false},
               {"0", "0", "1", true, false},  {"0", "0", "0", true, true},   {"1", "0", "1", false, false},
               {"0", "1", "1", false, false}, {"1", "1", "1", false, false}};
  const auto locked = [this](const char* path) {
    const auto handler = session.paths.findHandler(path);
    return handler && handler->readOnlyUI();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.device) + c.ui + c.preferences);
    set("/local/settingsdevice", c.device);
    set("/local/settingsui", c.ui);
    set("/local/settingspreferences", c.preferences);
    EXPECT_EQ(locked("/local/settingssave"), c.saveLocked);
    EXPECT_EQ(locked("/local/settingsload"), c.loadLocked);
  }
}

TEST_F(RootFixture, PreferenceHandlersWriteTheSessionsStyleAndSettings) {
  set("/local/csvdelimitersel", "2");
  session.update();
  EXPECT_EQ(local("/local/csvdelimiter"), "\t");
  EXPECT_EQ(session.streaming.csvSeparator_i, "\t");
  set("/local/csvdelimitersel", "7");
  session.update();
  EXPECT_EQ(local("/local/csvdelimiter"), ",");

  set("/local/gridtype", "2");
  EXPECT_FALSE(session.display.gridShown);
  set("/local/gridtype", "1");
  EXPECT_TRUE(session.display.gridShown);
  set("/local/theme", "3");
  EXPECT_EQ(session.display.theme, 3);
  set("/local/fileformat", "1");
  EXPECT_EQ(session.streaming.fileFormat_i, 1);

  set("/local/logformat", "2");
  root->link("/?action=set&path=/local/logformat&format=int&data=3");
  // An unknown log syntax is refused alone: the dialog says why and the
  // syntax held comes back.
  EXPECT_NO_THROW(session.update());
  EXPECT_EQ(local("/local/msgdialog/text"), "Illegal format type for logger.");
  EXPECT_EQ(local("/local/logformat"), "2");
}

TEST_F(RootFixture, APreferencesFileAppliesUpToItsFirstMissingKey) {
  std::ofstream(props.settingFolder + "/preferences.xml")
      << "<preferences><themeindex>2</themeindex><gridstyle>2</gridstyle></preferences>";
  test::LogRecorder log;
  root->loadPreferencesFile();
  session.update();
  EXPECT_EQ(local("/local/theme"), "2");
  EXPECT_EQ(local("/local/gridtype"), "0") << "after the missing theme name nothing more applies";
  EXPECT_EQ(log.startingWith(logging::error, "Preferences file has an illegal format (").size(), 1u);

  std::ofstream(props.settingFolder + "/preferences.xml")
      << "<preferences><themeindex themename=\"a\">1</themeindex><printthemeindex themename=\"b\">x</printthemeindex>"
         "<gridstyle>2</gridstyle><csvdelimiter>0</csvdelimiter>"
         "<autostart device=\"dev0\" interface=\"1GbE\">1</autostart></preferences>";
  root->loadPreferencesFile();
  session.update();
  session.update();
  EXPECT_EQ(local("/local/theme"), "1");
  EXPECT_EQ(local("/local/printtheme"), "0") << "a value that does not convert keeps the current one";
  EXPECT_EQ(local("/local/gridtype"), "2");
  EXPECT_EQ(local("/local/csvdelimiter"), ",");
  EXPECT_EQ(local("/local/autostart"), "1");

  // A file the settings reader refuses applies nothing.
  std::ofstream(props.settingFolder + "/preferences.xml")
      << "<!DOCTYPE p [<!ENTITY e \"x\">]><preferences><themeindex themename=\"a\">0</themeindex></preferences>";
  root->loadPreferencesFile();
  session.update();
  EXPECT_EQ(local("/local/theme"), "1");
  EXPECT_EQ(log.startingWith(logging::error, "Preferences file has an illegal format (").size(), 2u);
}

TEST_F(RootFixture, TheSessionNumberOpensTheLogsAndPerformanceLinesFollowTheSetting) {
  root->logCommand("/?action=early");
  set("/local/sessionid", "token", CommandSource::server);
  const fs::path logs = folder / "data" / "Log";
  for (const char* kind : {"UIcommands", "APIcommands", "Performance"}) {
    EXPECT_TRUE(fs::exists(logOf(logs, kind, "7"))) << kind;
  }
  EXPECT_EQ(root->apiLogFile(), logOf(logs, "APIcommands", "7").string());
  root->logPerformance(0, 0, 1.5f, 2.5f);
  set("/local/logperformance", "5");
  root->logPerformance(0, 0, 1.5f, 2.5f);
  root->logPerformance(1, 300, 1.5f, 2.5f);
  const auto performance = lines(logOf(logs, "Performance", "7"));
  ASSERT_EQ(performance.size(), 2u);
  EXPECT_NE(performance[0].find("\t5\t0\t0\t1.5\t2.5"), std::string::npos) << performance[0];
  EXPECT_NE(performance[1].find("\t5\t1\t300\t1.5\t2.5"), std::string::npos) << performance[1];
  const auto commands = lines(logOf(logs, "UIcommands", "7"));
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(commands.front().find("early"), std::string::npos) << "nothing before the session number";
  EXPECT_NE(commands.back().find("\t/?action=set&path=/local/logperformance"), std::string::npos);
}

// A file or link found under the name of a log of the next session (another
// server's session on the folder, or a link planted to a file of the
// user's, or a hard link to one) is neither replaced nor written through:
// the session's logs take the next free name, as files of their own.
TEST_F(RootFixture, TheSessionLogsNeitherReplaceNorWriteThroughWhatHasTheirNames) {
  const fs::path logs = folder / "data" / "Log";
  fs::create_directories(logs);
  struct Found {
    const char* kind;
    bool hard;
  };
  const std::vector<Found> found = {{"UIcommands", false}, {"APIcommands", false}, {"Performance", true}};
  for (const Found& f : found) {
    const fs::path target = folder / (std::string("precious-") + f.kind);
    std::ofstream(target.string()) << "keep me\n";
    if (f.hard) {
      fs::create_hard_link(target, logOf(logs, f.kind, "7"));
    } else {
      fs::create_symlink(target, logOf(logs, f.kind, "7"));
    }
  }
  // The second name's API log is another session's file.
  std::ofstream(logOf(logs, "APIcommands", "7", false, 2).string()) << "another session's\n";
  set("/local/sessionid", "token", CommandSource::server);
  set("/local/logperformance", "5");
  root->logPerformance(1, 300, 1.5f, 2.5f);
  for (const Found& f : found) {
    SCOPED_TRACE(f.kind);
    EXPECT_EQ(lines(folder / (std::string("precious-") + f.kind)), std::vector<std::string>{"keep me"});
    EXPECT_TRUE(fs::exists(fs::symlink_status(logOf(logs, f.kind, "7")))) << "what was found stays";
    struct stat made {};
    ASSERT_EQ(::lstat(logOf(logs, f.kind, "7", false, 3).c_str(), &made), 0);
    EXPECT_TRUE(S_ISREG(made.st_mode));
    EXPECT_EQ(made.st_nlink, 1u);
    EXPECT_EQ(made.st_mode & 0777, 0600u);
  }
  EXPECT_EQ(lines(logOf(logs, "APIcommands", "7", false, 2)), std::vector<std::string>{"another session's"});
  EXPECT_FALSE(fs::exists(logOf(logs, "UIcommands", "7", false, 2))) << "the second name was given back whole";
  EXPECT_EQ(root->apiLogFile(), logOf(logs, "APIcommands", "7", false, 3).string());
  EXPECT_FALSE(lines(logOf(logs, "UIcommands", "7", false, 3)).empty());
  EXPECT_EQ(lines(logOf(logs, "Performance", "7", false, 3)).size(), 1u);
}

// Two servers on one folder, or a server and its earlier run, number their
// sessions alike: each session's logs are its own all the same.
TEST(SessionLogsNames, SessionsOfTheSameNumberWriteFilesOfTheirOwn) {
  const fs::path logs = fs::temp_directory_path() / fs::unique_path("vqlognames-%%%%%%%%");
  fs::create_directories(logs);
  detail::SessionLogs first;
  detail::SessionLogs second;
  detail::SessionLogs guest;
  const std::string firstApi = first.open(logs.string(), "0");
  const std::string secondApi = second.open(logs.string(), "0");
  const std::string guestApi = guest.open(logs.string(), "0", true);
  EXPECT_EQ(firstApi, logOf(logs, "APIcommands", "0").string());
  EXPECT_EQ(secondApi, logOf(logs, "APIcommands", "0", false, 2).string());
  EXPECT_EQ(guestApi, logOf(logs, "APIcommands", "0", true).string());
  EXPECT_EQ(second.apiLog(), secondApi);
  EXPECT_NE(firstApi.find("_log_0_"), std::string::npos) << "named by the number first";
  first.logCommand("?first", "");
  second.logCommand("?second", "");
  guest.logCommand("?guest", "");
  const auto only = [](const fs::path& file, const std::string& command) {
    const auto written = lines(file);
    return written.size() == 1 && written[0].find("\t" + command) != std::string::npos;
  };
  EXPECT_TRUE(only(logOf(logs, "UIcommands", "0"), "?first"));
  EXPECT_TRUE(only(logOf(logs, "UIcommands", "0", false, 2), "?second"));
  EXPECT_TRUE(only(logOf(logs, "UIcommands", "0", true), "?guest"));
  fs::remove_all(logs);
}

// What a page sends reaches the command log cut, and a log stops at its
// bound with a line that says so: a page polling large items never fills
// the disk.
TEST_F(RootFixture, TheSessionLogsAreBoundedInLineAndSize) {
  const fs::path logs = folder / "bounded";
  fs::create_directories(logs);
  detail::SessionLogs bounded;
  EXPECT_EQ(bounded.open(logs.string(), "8"), logOf(logs, "APIcommands", "8").string());
  const std::string token(32, 'k');
  const std::string large = "?action=register&vqSessionId=" + token +
                            "&id=" + std::string(std::size_t{4} * 1024 * 1024, 'x');
  bounded.logCommand(large, token);
  bounded.logCommand("?action=set&data=" + token, token);
  const fs::path file = logOf(logs, "UIcommands", "8");
  std::vector<std::string> written = lines(file);
  ASSERT_EQ(written.size(), 2u);
  EXPECT_LT(written[0].size(), detail::SessionLogs::kMaxLoggedCommand + 64);
  EXPECT_NE(written[0].find("(" + std::to_string(large.size()) + " bytes, cut)"), std::string::npos)
      << written[0].substr(4000);
  for (const std::string& line : written) EXPECT_EQ(line.find(token), std::string::npos) << line.substr(0, 100);
  // Past the bound: one line says so, nothing after it.
  const std::string item(detail::SessionLogs::kMaxLoggedCommand, 'y');
  for (std::uint64_t sent = 0; sent < 2 * detail::SessionLogs::kMaxLogBytes; sent += item.size()) {
    bounded.logCommand(item, token);
  }
  bounded.logCommand("?action=last", token);
  written = lines(file);
  ASSERT_FALSE(written.empty());
  EXPECT_NE(written.back().find("nothing more is logged"), std::string::npos);
  EXPECT_LE(fs::file_size(file), detail::SessionLogs::kMaxLogBytes + 2 * detail::SessionLogs::kMaxLoggedCommand);
  for (int i = 0; i < 100; ++i) bounded.logPerformance(1, 300, 7, 1.5f, 2.5f);
  EXPECT_EQ(lines(logOf(logs, "Performance", "8")).size(), 100u);
}

TEST_F(RootFixture, ADisconnectRequestWithoutAServerAsksForOne) {
  test::LogRecorder log;
  set("/local/dataserver/disconnect", "1");
  session.update();
  EXPECT_EQ(local("/local/seshdialog/show"), "1000");
  EXPECT_EQ(local("/local/dataserver/disconnect"), "0");
  EXPECT_FALSE(log.lines().empty());
}

// Record with no node to record records nothing: it is switched off again
// with the reason beside it, which goes once nodes are chosen; a switch-on
// with nodes records.
TEST_F(RootFixture, RecordWithoutNodesIsRefusedWithItsReason) {
  for (const char* nodes : {"", " , "}) {
    SCOPED_TRACE(std::string("nodes '") + nodes + "'");
    set("/local/streamingnodes", nodes);
    set("/local/streaming", "1");
    session.update();
    EXPECT_EQ(local("/local/streaming"), "0");
    EXPECT_FALSE(root->streaming());
    EXPECT_EQ(local("/local/streamingproblem"), "Choose the nodes to record first");
  }
  set("/local/streamingnodes", "/dev0/demods/0/sample");
  session.update();
  EXPECT_EQ(local("/local/streamingproblem"), "");
  set("/local/streaming", "1");
  session.update();
  EXPECT_EQ(local("/local/streaming"), "1");
  EXPECT_TRUE(root->streaming());
  set("/local/streaming", "0");
  session.update();
}

// Record and its nodes set in one poll, in either order, record; Record with
// the nodes taken away in the same poll is refused with its reason.
TEST_F(RootFixture, RecordAndItsNodesSetInOnePollRecordInEitherOrder) {
  const auto setItem = [](const std::string& path, const std::string& value) {
    return "?action=set&path=" + path + "&format=string&data=" + CmdParser::encodeValue(value);
  };
  const std::string demod = "/dev0/demods/0/sample";
  const struct {
    const char* what;
    std::string nodesBefore;
    std::vector<std::pair<std::string, std::string>> sets;
    bool records;
  } cases[] = {
      {"Record first", "", {{"/local/streaming", "1"}, {"/local/streamingnodes", demod}}, true},
      {"the nodes first", "", {{"/local/streamingnodes", demod}, {"/local/streaming", "1"}}, true},
      {"the nodes taken away", demod, {{"/local/streaming", "1"}, {"/local/streamingnodes", ""}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    set("/local/streaming", "0");
    set("/local/streamingnodes", c.nodesBefore);
    std::string commands;
    for (const auto& [path, value] : c.sets) commands += setItem(path, value) + ";";
    root->processCommands(commands);
    session.update();
    EXPECT_EQ(local("/local/streaming"), c.records ? "1" : "0");
    EXPECT_EQ(root->streaming(), c.records);
    EXPECT_EQ(local("/local/streamingproblem"), c.records ? "" : "Choose the nodes to record first");
  }
  set("/local/streaming", "0");
}

// A notice shown by the session, then a text set from elsewhere (the web
// server's refusal of an upload): that one reads as an error.
TEST_F(RootFixture, AMessageFromElsewhereIsAnErrorWithoutDetail) {
  root->showMessage(false, "The settings are saved as 'a'.");
  session.update();
  EXPECT_EQ(local("/local/msgdialog/kind"), "notice");
  set("/local/msgdialog/text", "Upload payload empty", CommandSource::server);
  session.update();
  EXPECT_EQ(local("/local/msgdialog/kind"), "error");
  EXPECT_EQ(local("/local/msgdialog/detail"), "");
  root->showMessage(false, "The settings 'a' are loaded.");
  session.update();
  EXPECT_EQ(local("/local/msgdialog/kind"), "notice");
}

TEST_F(RootFixture, TheSaveStatusReachesThePageOnlyWhenItMoved) {
  auto watcher = std::make_shared<test::Recorder>(&session.context, "string");
  watcher->addPath("/local/streamingfolder");
  watcher->activateSubscriptions();
  root->updateSaveStatus("/data/session_x/stream_000", 10);
  session.update();
  root->updateSaveStatus("/data/session_x/stream_000", 10);
  session.update();
  EXPECT_EQ(watcher->calls.size(), 1u);
  EXPECT_EQ(local("/local/streamingbytes"), "10");
  watcher->deactivateSubscriptions();
}

TEST_F(RootFixture, ThePageIsOneReplacementAndRerendersOnRequest) {
  ResponseBuilder builder(false);
  ResponseChunk& chunk = builder.createResponseChunk();
  root->writeUpdate(chunk, builder);
  const std::string page = chunk.str();
  EXPECT_EQ(page.rfind("<data childid=\"mainframe\" type=\"replace\">", 0), 0u) << page;
  EXPECT_NE(page.find("<div id=\"mainframe\" class=\"mainframe\">"), std::string::npos) << page;

  ResponseChunk& next = builder.createResponseChunk();
  root->writeUpdate(next, builder);
  EXPECT_EQ(next.str(), "");
  root->link("/?action=command&id=mainframe&format=rerender");
  ResponseChunk& again = builder.createResponseChunk();
  root->writeUpdate(again, builder);
  EXPECT_EQ(again.str(), page);

  ResponseChunk& nested = builder.createResponseChunk();
  nested.dataAcquire();
  root->invalidate();
  root->writeUpdate(nested, builder);
  EXPECT_EQ(nested.str().find("<data"), std::string::npos) << "an open element holds it";
}

}  // namespace
}  // namespace norvex

namespace norvex {
namespace {

// A view-only session's logs hold KiB: its commands are views. Every log
// file of it is bounded, the API command log among them.
TEST_F(RootFixture, AViewOnlySessionsLogsAreBoundedInKiB) {
  root->setRole(Role::view);
  set("/local/sessionid", "token", CommandSource::server);
  set("/local/logperformance", "5", CommandSource::server);
  const fs::path logs = folder / "data" / "Log";
  LogCommand& api = session.context.connection_i.commandLog();
  api.setMask(0xFFFFFFFF);
  const std::string item(4000, 'v');
  for (int i = 0; i < 1000; ++i) {
    root->logCommand("?action=register&id=" + item);
    root->logPerformance(1, 300, 1.5f, 2.5f);
    api.log(0x1, "/dev0/demods/0/rate" + item, 1.0);
  }
  for (int i = 0; i < 20000; ++i) root->logPerformance(1, 300, 1.5f, 2.5f);
  session.context.connection_i.logOff();
  for (const char* kind : {"UIcommands", "APIcommands", "Performance"}) {
    SCOPED_TRACE(kind);
    const fs::path file = logOf(logs, kind, "7", true);
    ASSERT_TRUE(fs::exists(file));
    EXPECT_GT(fs::file_size(file), detail::SessionLogs::kMaxViewLogBytes / 4);
    EXPECT_LE(fs::file_size(file), detail::SessionLogs::kMaxViewLogBytes + 2 * detail::SessionLogs::kMaxLoggedCommand);
  }
  EXPECT_NE(lines(logOf(logs, "UIcommands", "7", true)).back().find("nothing more is logged"), std::string::npos);
}

// The log folder keeps at most its bound: the logs of ended sessions go,
// the least recently written first, each removal logged; the logs a session
// of any process holds open and other files stay. View-only sessions' logs
// make room among themselves within their share: a guest never pushes out a
// full session's logs, however many come and go.
TEST(SessionLogsFolder, EndedSessionsLogsGoOldestFirstEachKindWithinItsShare) {
  test::LogRecorder log;
  const fs::path folder = fs::temp_directory_path() / fs::unique_path("vqlogs-%%%%%%%%");
  fs::create_directories(folder);
  const auto write = [&folder](const std::string& name, std::size_t bytes, std::time_t age) {
    std::ofstream(folder.string() + "/" + name) << std::string(bytes, 'x');
    fs::last_write_time(folder / name, std::time(nullptr) - age);
  };
  // Full sessions 1 to 4 and guests 5_view to 8_view, 3000 bytes each, the
  // guests' newer. Session 1 and guest 5_view still run: their command logs
  // are held open, as a server holds them.
  const std::vector<std::pair<std::string, std::time_t>> sessions = {{"1", 800},      {"2", 700},      {"3", 600},
                                                                     {"4", 500},      {"5_view", 400}, {"6_view", 300},
                                                                     {"7_view", 200}, {"8_view", 100}};
  FreshFile runningFull;
  FreshFile runningGuest;
  ASSERT_TRUE(runningFull.open((folder / "UIcommands_log_1.txt").string()));
  ASSERT_TRUE(runningGuest.open((folder / "UIcommands_log_5_view.txt").string()));
  for (const auto& [id, age] : sessions) {
    if (id != "1" && id != "5_view") write("UIcommands_log_" + id + ".txt", 1000, age);
    write("APIcommands_log_" + id + ".txt", 1000, age);
    write("Performance_log_" + id + ".txt", 1000, age);
  }
  runningFull << std::string(1000, 'x') << std::flush;
  runningGuest << std::string(1000, 'x') << std::flush;
  fs::last_write_time(folder / "UIcommands_log_1.txt", std::time(nullptr) - 800);
  fs::last_write_time(folder / "UIcommands_log_5_view.txt", std::time(nullptr) - 400);
  write("notes.txt", 500, 1000);
  // The guests' share 6000 of their 12000: 6_view and 7_view go (5_view
  // runs). The rest's 13000 - 6000 of 12500: 2 and 3 go (1 runs), 4 stays.
  const std::vector<std::string> removed = detail::SessionLogs::prune(folder.string(), 13000, 6000);
  EXPECT_EQ(removed, (std::vector<std::string>{"6_view", "7_view", "2", "3"}));
  std::vector<std::string> left;
  for (fs::directory_iterator it(folder), end; it != end; ++it) left.push_back(it->path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{
                      "APIcommands_log_1.txt", "APIcommands_log_4.txt", "APIcommands_log_5_view.txt",
                      "APIcommands_log_8_view.txt", "Performance_log_1.txt", "Performance_log_4.txt",
                      "Performance_log_5_view.txt", "Performance_log_8_view.txt", "UIcommands_log_1.txt",
                      "UIcommands_log_4.txt", "UIcommands_log_5_view.txt", "UIcommands_log_8_view.txt", "notes.txt"}));
  std::size_t said = 0;
  for (const auto& line : log.lines())
    said += line.text.find("Removed the logs of the ended session") != std::string::npos;
  EXPECT_EQ(said, 4u);
  // Fifty more guests, one after another: only guests' logs go, the full
  // session 4's stay, and the latest guests' too.
  for (int guest = 0; guest < 50; ++guest) {
    for (const char* kind : {"UIcommands", "APIcommands", "Performance"}) {
      write(std::string(kind) + "_log_g" + std::to_string(guest) + "_view.txt", 1000, 50 - guest);
    }
    detail::SessionLogs::prune(folder.string(), 13000, 6000);
  }
  EXPECT_TRUE(fs::exists(folder / "UIcommands_log_4.txt"));
  EXPECT_TRUE(fs::exists(folder / "UIcommands_log_g49_view.txt"));
  EXPECT_FALSE(fs::exists(folder / "UIcommands_log_g40_view.txt"));
  // Once its server has closed them, a session's logs are an ended one's.
  runningFull.close();
  runningGuest.close();
  EXPECT_EQ(detail::SessionLogs::prune(folder.string(), 3500, 0),
            (std::vector<std::string>{"5_view", "g49_view", "1"}));
  EXPECT_TRUE(detail::SessionLogs::prune(folder.string(), 1u << 20, 1u << 19).empty())
      << "within the bound nothing goes";
  fs::remove_all(folder);
}

}  // namespace
}  // namespace norvex
