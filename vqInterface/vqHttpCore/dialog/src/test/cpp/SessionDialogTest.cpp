// The session dialog in a page session: a hostile settings folder listed
// safely, comments and favourites written into the files themselves, the
// folder followed through its watcher; and devices connected and
// disconnected on the real data server with the simulated device.

#include "detail/HTMLSessionDialog.hpp"

#include "CmdParser.hpp"
#include "ConnectionDevice.hpp"
#include "ConnectionFakeServer.hpp"
#include "DataServerProcess.hpp"
#include "DeviceServerSuite.hpp"
#include "LogRecorder.hpp"
#include "PageFixture.hpp"
#include "ResponseChunk.hpp"
#include "WebServerProperties.hpp"

#include <gtest/gtest.h>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/filesystem.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

namespace norvex {
namespace test {
namespace {

namespace fs = boost::filesystem;
using detail::HTMLSessionDialog;

// Calls the condition at once and then about every 50 ms. The condition may do work of its own, as
// several callers' do, so it must bear being repeated. The limit is looked at only after a failed
// call, so a condition that has come true by the last call still counts even if the time is up.
// The steady clock keeps changes of the system time out of the limit.
bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// Reads the bytes unchanged, white space included. A file that cannot be opened gives an empty
// string, not an error.
std::string fileText(const fs::path& path) {
  std::ifstream in(path.string());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A dialog in a page session whose settings folder is `folder`.
struct DialogSession {
  // The props are built from s.folder, so s has to be declared before them. The context then
  // points at the props inside this object, which therefore must stay where it is: a copy would
  // still refer to the first one's props.
  explicit DialogSession(const std::string& folder, std::uint16_t port = 1)
      : s(port), props("127.0.0.1", 0, false, "127.0.0.1", port, s.folder, folder, s.folder, 0, 5, "") {
    s.context.props_i = &props;
  }
  // Kept apart from the constructor so that a test can connect the session or set the device check
  // first. The final update handles what building the dialog has set before the test looks at it.
  void open() {
    dialog = std::make_shared<HTMLSessionDialog>("seshdialog", "none", "mainframe", &s.context);
    dialog->init();
    dialog->onChildrenConstructed();
    s.update();
  }
  // Encodes the data, so commas, markup and control bytes reach the dialog as part of the value
  // instead of breaking the request. The action runs before the update, so the command still meets
  // the list as it was when the caller looked up the row id.
  void command(const std::string& format, const std::string& data) {
    dialog->action(
        CmdParser("action=command&id=seshdialog&format=" + format + "&data=" + CmdParser::encodeValue(data)));
    s.update();
  }
  // Joins the chunks of one update into a single text, so a search does not depend on how the
  // reply was split.
  std::string write() {
    ResponseBuilder builder(false);
    dialog->writeUpdate(builder.createResponseChunk(), builder);
    std::string text;
    for (const auto& chunk : builder.chunks()) text += chunk->str();
    return text;
  }
  // Searches by display name, not by file name. The pointer leads into the dialog's own list and
  // holds only until that list is rebuilt, so callers use it at once or copy the id.
  const SettingsRow* row(const std::string& name) const {
    for (const SettingsRow& r : dialog->settings()) {
      if (r.name == name) return &r;
    }
    return nullptr;
  }

  PageSession s;
  WebServerProperties props;
  std::shared_ptr<HTMLSessionDialog> dialog;
};

class HostileFolder : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id keeps test runs that share a temporary folder apart, and the removal clears
    // what an aborted run with the same id left behind.
    root = fs::path(testing::TempDir()) / ("dialog_" + std::to_string(::getpid()));
    fs::remove_all(root);
    folder = root / "settings";
    outside = root / "outside";
    fs::create_directories(folder);
    fs::create_directories(outside);
    std::ofstream((outside / "victim.xml").string()) << "<settings><head><name>victim</name></head></settings>";
    // The name in the head would lead out of the folder if it were used as a path. The extra
    // element beside the head shows later whether a write-back keeps the rest of the file.
    std::ofstream((folder / "dotdot.xml").string()) << "<settings><head><name>../x</name></head><a>1</a></settings>";
    std::ofstream((folder / "markup.xml").string())
        << "<settings><head><name>&lt;b&gt;\"n\"&amp;&lt;/b&gt;</name>"
           "<comment>&lt;script&gt;alert(1)&lt;/script&gt;</comment></head></settings>";
    // The target is a well-formed settings file, so it can only be left out of the list because it
    // is reached through a link.
    fs::create_symlink(outside / "victim.xml", folder / "link.xml");
    {
      // The filler alone is as long as the cap, so the tags around it push the file over. The
      // block closes the stream, which puts the whole size on disk before the folder is read.
      std::ofstream big((folder / "big.xml").string());
      big << "<settings><pad>" << std::string(kSettingsFileSizeCap, 'p') << "</pad></settings>";
    }
    std::ofstream((folder / "notes.txt").string()) << "<settings/>";
    std::ofstream((folder / "broken.xml").string()) << "no xml at all <";
    std::ofstream((folder / "upper.XML").string()) << "<settings/>";
    // Kept to show after the write-backs that the file behind the link was not touched.
    victimBefore = fileText(outside / "victim.xml");
  }
  void TearDown() override { fs::remove_all(root); }

  fs::path root, folder, outside;
  std::string victimBefore;
};

TEST_F(HostileFolder, ListedSafelyAndWrittenIntoTheFileItself) {
  // Created before the dialog, so it also catches what the first reading of the folder logs.
  LogRecorder log;
  DialogSession d(folder.string());
  d.open();
  d.s.paths.set("/local/seshdialog/show", std::int64_t(1));
  d.s.update();

  std::string names;
  for (const SettingsRow& r : d.dialog->settings()) names += r.name + "|";
  // Of the seven entries in the folder two become rows. The link, the oversized file and the
  // broken one are each reported once; notes.txt and upper.XML hold valid settings but lack the
  // exact extension ".xml".
  ASSERT_EQ(d.dialog->settings().size(), 2u) << names;
  ASSERT_NE(d.row("../x"), nullptr) << names;
  ASSERT_NE(d.row("<b>\"n\"&</b>"), nullptr) << names;
  for (const std::string file : {"link.xml", "big.xml", "broken.xml"}) {
    EXPECT_EQ(log.startingWith(logging::error, "Error reading settings file: " + file).size(), 1u) << file;
  }

  const std::string reply = d.write();
  // The name lands in a cell and the comment in an attribute value, so both places must escape
  // markup, quotes included.
  EXPECT_EQ(reply.find("<script>"), std::string::npos) << reply;
  EXPECT_EQ(reply.find("<b>"), std::string::npos) << reply;
  EXPECT_NE(reply.find("&lt;b&gt;&quot;n&quot;&amp;&lt;/b&gt;"), std::string::npos) << reply;
  EXPECT_NE(reply.find("value=\"&lt;script&gt;alert(1)&lt;/script&gt;\""), std::string::npos) << reply;
  // Without any sort command the list starts on the date column, latest first.
  EXPECT_NE(reply.find("aria-sort=\"ascending\" data-action=\"seshsort\"><div>Date"), std::string::npos);

  // The head names "../x": the comment goes into the file the row came from.
  d.command("seshcomment", d.row("../x")->id + ",new <one>, with\x01 comma");
  boost::property_tree::ptree back;
  boost::property_tree::read_xml((folder / "dotdot.xml").string(), back);
  EXPECT_EQ(back.get<std::string>("settings.head.comment"), "new <one>, with comma");
  EXPECT_EQ(back.get<std::string>("settings.a"), "1") << "the rest of the file stays";
  // This is where "../x" would lead if the name in the head chose the file to write.
  EXPECT_FALSE(fs::exists(root / "x.xml"));
  EXPECT_FALSE(fs::exists(outside / "x.xml"));
  EXPECT_EQ(fileText(outside / "victim.xml"), victimBefore);
  EXPECT_TRUE(fs::is_symlink(folder / "link.xml"));

  // Only the two words are stored.
  // Each write makes the folder's watcher rebuild the list with new row ids,
  // so the row is looked up again before each command.
  d.command("seshfavorite", d.row("<b>\"n\"&</b>")->id + ",<yes>");
  boost::property_tree::read_xml((folder / "markup.xml").string(), back);
  EXPECT_EQ(back.get<std::string>("settings.head.favorite"), "false");
  d.command("seshfavorite", d.row("<b>\"n\"&</b>")->id + ",true");
  boost::property_tree::read_xml((folder / "markup.xml").string(), back);
  EXPECT_EQ(back.get<std::string>("settings.head.favorite"), "true");

  // A sort word that is none of the two is sorted by but never written.
  d.command("seshsort", "1,\"><script>x</script>");
  const std::string sorted = d.write();
  EXPECT_EQ(sorted.find("<script>"), std::string::npos) << sorted;
  EXPECT_NE(sorted.find("aria-sort=\"ascending\" data-action=\"seshsort\"><div>Name"), std::string::npos) << sorted;

  // A file gone before its write-back: logged and shown.
  const std::string dotdotId = d.row("../x")->id;
  fs::remove(folder / "dotdot.xml");
  d.command("seshcomment", dotdotId + ",late");
  EXPECT_FALSE(log.startingWith(logging::error, "Error writing settings file: dotdot.xml").empty());
  EXPECT_TRUE(boost::algorithm::contains(d.s.paths.getString("/local/seshdialog/message"), "dotdot.xml"))
      << d.s.paths.getString("/local/seshdialog/message");

  try {
    // Calls the action directly because the helper always sends a data field, and here that field
    // has to be missing. A malformed command throws to the caller, unlike the failed write above,
    // which is logged and shown.
    d.dialog->action(CmdParser("action=command&id=seshdialog&format=seshsort"));
    ADD_FAILURE() << "no throw";
  } catch (const VQAPIException& e) {
    EXPECT_EQ(std::string(e.what()), "No data for sorting provided!");
  }
}

TEST_F(HostileFolder, FollowsTheFolder) {
  DialogSession d(folder.string());
  d.open();
  // The watcher reports files made after it started; keep writing until it
  // has set up its watch.
  int written = 0;
  // Each round adds another file, so sooner or later one falls after the watch is set up. The
  // notice makes the dialog read the whole folder again, and that brings in later0 even if it was
  // written too early to be noticed itself. Its row is named after the file, as a uiSettings file
  // gives only the defaults.
  const bool listed = waitFor(
      [&] {
        std::ofstream((folder / ("later" + std::to_string(written++) + ".xml")).string()) << "<uiSettings/>";
        d.s.update();
        return d.row("later0") != nullptr;
      },
      std::chrono::seconds(20));
  EXPECT_TRUE(listed) << d.dialog->settings().size();
  EXPECT_NE(d.s.paths.getString("/local/seshdialog/selectedsetting"), "");
}

// A document the dialog cannot read ends the poll like a failed read: a log
// line, the list emptied, and the dialog says why until a list is read.
TEST(DialogPolling, UnreadableAnswersEmptyTheList) {
  ConnectionFakeServer fake;
  // The listing has to be in place before the dialog opens, which is when it works out the kind of
  // server from it.
  fake.setListing("/VQ/DEVICES/", "/VQ/DEVICES/CONNECTED\n/VQ/DEVICES/VISIBLE\n");
  fake.setValue("/VQ/DEVICES/CONNECTED", byteValue("DEV7"));
  const std::string good = R"({"DEV7": {"AVAILABLE": 1, "INTERFACE": "USB", "INTERFACES": "USB", "STATUS": ""}})";
  fake.setValue("/VQ/DEVICES", byteValue(good));
  const fs::path folder = fs::path(testing::TempDir()) / ("dialogpoll_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  DialogSession d(folder.string(), fake.port());
  d.s.connection.connect();
  d.open();
  ASSERT_EQ(d.dialog->serverKind(), "vqDataServer");
  d.s.paths.set("/local/seshdialog/show", std::int64_t(1));
  d.s.update();
  ASSERT_EQ(d.dialog->devices().size(), 1u);
  EXPECT_TRUE(d.dialog->devices()[0].connected);

  for (const std::string& bad :
       {std::string("{\"DEV7\": "), std::string(R"({"DEV7": {"AVAILABLE": "yes", "INTERFACES": "USB"}})")}) {
    // Each round starts from a list with one row, so an empty list afterwards can only come from
    // the bad answer.
    fake.setValue("/VQ/DEVICES", byteValue(good));
    d.dialog->refreshDeviceList();
    ASSERT_EQ(d.dialog->devices().size(), 1u);
    // Begins after the good refresh, so the count of one covers the failed refresh alone.
    LogRecorder log;
    fake.setValue("/VQ/DEVICES", byteValue(bad));
    EXPECT_NO_THROW(d.dialog->refreshDeviceList()) << bad;
    EXPECT_TRUE(d.dialog->devices().empty()) << bad;
    EXPECT_EQ(log.startingWith(logging::error, "Session Dialog - polling device data failed: ").size(), 1u) << bad;
    EXPECT_NE(d.s.paths.getString("/local/seshdialog/message").find("No device available"), std::string::npos);
    // The dialog says why, the parser's words only as the detail.
    EXPECT_EQ(d.s.paths.getString("/local/seshdialog/problem"),
              "The device list could not be refreshed: the data server's answer could not be read.");
    // Only checked for being present, since its wording comes from the parser and may differ
    // between library versions.
    EXPECT_NE(d.s.paths.getString("/local/seshdialog/problemdetail"), "");
  }
  // A list read again clears it.
  fake.setValue("/VQ/DEVICES", byteValue(good));
  d.dialog->refreshDeviceList();
  EXPECT_EQ(d.dialog->devices().size(), 1u);
  EXPECT_EQ(d.s.paths.getString("/local/seshdialog/problem"), "");
  fs::remove_all(folder);
}

// The dialog's title, its information line and its help anchor, as the page
// root's show value and the device list decide them.
TEST(DialogPolling, TitleMessageAndHelpFollowTheShowValueAndTheList) {
  ConnectionFakeServer fake;
  fake.setListing("/VQ/DEVICES/", "/VQ/DEVICES/CONNECTED\n/VQ/DEVICES/VISIBLE\n");
  fake.setValue("/VQ/DEVICES/CONNECTED", byteValue(""));
  fake.setValue("/VQ/DEVICES", byteValue("{}"));
  const fs::path folder = fs::path(testing::TempDir()) / ("dialogtitle_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  DialogSession d(folder.string(), fake.port());
  d.s.connection.connect();
  d.open();
  // The three fragments have no outer braces, so a case can join several into one document. They
  // stand for a device that can be selected, one that is unavailable and asks for new firmware,
  // and one that is merely unavailable.
  const std::string usable = R"("DEV7": {"AVAILABLE": 1, "INTERFACES": "USB", "STATUS": ""})";
  const std::string old = R"("DEV8": {"AVAILABLE": 0, "INTERFACES": "USB", "STATUS": "please upgrade device FW"})";
  const std::string busy = R"("DEV9": {"AVAILABLE": 0, "INTERFACES": "USB", "STATUS": "in use"})";
  const std::string none = "[Info] No device available.";
  const std::string firmware = "Some devices need a FW upgrade. Please follow the steps described in the help.\n";
  // The show values 3, 400, 500, 1000 and 1001 settle title and message by themselves; with 5 the
  // device list decides. The firmware hint comes before the other help anchors: a usable device
  // beside an old one gives only the hint, an old one alone gives "No device available" as well.
  // An empty list and a list with nothing selectable lead to different anchors.
  const struct {
    std::int64_t show;
    std::string devices;
    const char* title;
    std::string message;
    const char* anchor;
  } cases[] = {
      {5, "{" + usable + "}", "Device and Settings", "", "#deviceAndSettingsDialog"},
      {3, "{" + usable + "}", "Loading...", "", ""},
      {400, "{}", "Restarting...", "[Info] Corvix User Interface is restarting.\n", ""},
      {500, "{}", "Restarting...", "[Info] Corvix User Interface is restarting.\n", ""},
      {1000, "{}", "Corvix Data Server Connect",
       "[Info] The data server does not answer: the dialog lists its devices once it does, or type another "
       "data server's address and press Connect.\n",
       ""},
      {1001, "{}", "Corvix Data Server Change", "[Info] Type the data server's address and press Connect.\n", ""},
      {5, "{}", "Device and Settings",
       none + " Ensure that the device is switched on and connected to the network / computer which runs the "
              "Corvix Data Server.\n",
       "#noDevicesDiscovered.device.messages"},
      {5, "{" + usable + "," + old + "}", "Device and Settings", "[Info] " + firmware,
       "#firmwareUpgradeNeeded.device.messages"},
      {5, "{" + old + "}", "Device and Settings", none + " " + firmware, "#firmwareUpgradeNeeded.device.messages"},
      {5, "{" + busy + "}", "Device and Settings", none + "\n", "#noDevicesAvailable.device.messages"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.show) + " " + c.devices);
    fake.setValue("/VQ/DEVICES", byteValue(c.devices));
    d.dialog->refreshDeviceList();
    // Closes the dialog between the cases so that the next value is a real change. The last four
    // cases all use 5, and setting it again would otherwise change nothing.
    d.s.paths.set("/local/seshdialog/show", std::int64_t(0));
    d.s.update();
    d.s.paths.set("/local/seshdialog/show", c.show);
    d.s.update();
    EXPECT_EQ(d.s.paths.getString("/local/seshdialog/title"), c.title);
    EXPECT_EQ(d.s.paths.getString("/local/seshdialog/message"), c.message);
    EXPECT_EQ(d.dialog->helpLink(), std::string("help?section=deviceAndSettingsDialog") + c.anchor);
  }
  fs::remove_all(folder);
}

// The dialog's version text, and its "discovering" flag raised again at
// each refresh tick while the dialog shows its device list, not while it
// is closed; every tick turns the session's device check.
TEST(DialogPolling, EachRefreshWhileShownRaisesTheDiscoveringFlag) {
  ConnectionFakeServer fake;
  fake.setListing("/VQ/DEVICES/", "/VQ/DEVICES/CONNECTED\n/VQ/DEVICES/VISIBLE\n");
  fake.setValue("/VQ/DEVICES/CONNECTED", byteValue(""));
  fake.setValue("/VQ/DEVICES", byteValue("{}"));
  const fs::path folder = fs::path(testing::TempDir()) / ("dialogflag_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  DialogSession d(folder.string(), fake.port());
  d.s.connection.connect();
  int checks = 0;
  // Set before the dialog opens, as opening may already turn the check; the count taken after
  // opening is therefore the base for the ticks counted below.
  d.s.context.deviceCheck_i = [&checks] { ++checks; };
  d.open();
  EXPECT_EQ(d.s.paths.getString("/local/corvixversion"), "Version 15.01.28929");
  EXPECT_EQ(d.s.paths.getInt("/local/seshdialog/discoveringmsg"), 1);
  const int checksAtOpen = checks;
  const struct {
    std::int64_t show;
    bool raised;
  } cases[] = {{0, false}, {1, true}, {2, true}, {3, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.show);
    d.s.paths.set("/local/seshdialog/show", c.show);
    d.s.update();
    // Cleared after the show value has been handled, so that a 1 read at the end of the round
    // comes from the refresh tick and not from the change of state.
    d.s.paths.set("/local/seshdialog/discoveringmsg", std::int64_t(0));
    d.s.update();
    d.s.paths.set("/local/seshdialog/devicelistrefresh", std::int64_t(1));
    d.s.update();
    EXPECT_EQ(d.s.paths.getInt("/local/seshdialog/discoveringmsg"), c.raised ? 1 : 0);
  }
  // Each tick turns the session's device check too, whether shown or not.
  EXPECT_EQ(checks - checksAtOpen, 4);
  fs::remove_all(folder);
}

// ---- Devices on the real data server

class DialogDevices : public DeviceServerSuite<DialogDevices> {
protected:
  static void SetUpTestSuite() { startSuite(VQ_SIMDEVICE_PATH, VQ_DATASERVER_PATH); }
};

// Asks the data server itself instead of the dialog's list. Case is ignored because the server may
// spell the serial differently, and the text is searched because the node can hold several
// serials.
bool connectedOnServer(DAQConnection& other) {
  return boost::algorithm::icontains(byteText(other, "/vq/devices/connected"), "dev0");
}

TEST_F(DialogDevices, ConnectAndDisconnectFromTheList) {
  const fs::path folder = fs::path(testing::TempDir()) / ("dialogdev_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  DialogSession d(folder.string(), server_s->port());
  d.s.connection.connect();
  d.open();
  EXPECT_EQ(d.dialog->serverKind(), "vqDataServer");
  d.s.paths.set("/local/seshdialog/show", std::int64_t(1));
  d.s.update();
  // A device has one row for each interface it offers, so the connected row is preferred and any
  // other row is the fallback. The pointer goes stale when the list is refreshed, which is why the
  // lambda is called anew each time.
  const auto dev0 = [&]() -> const DeviceRow* {
    for (const DeviceRow& row : d.dialog->devices()) {
      if (boost::algorithm::iequals(row.device, "dev0") && row.connected) return &row;
    }
    for (const DeviceRow& row : d.dialog->devices()) {
      if (boost::algorithm::iequals(row.device, "dev0")) return &row;
    }
    return nullptr;
  };
  ASSERT_NE(dev0(), nullptr);
  EXPECT_TRUE(dev0()->connected);
  EXPECT_TRUE(boost::algorithm::iequals(d.s.paths.getString("/local/seshdialog/selecteddevice"), "dev0"));
  const std::string reply = d.write();
  EXPECT_NE(reply.find("data-vqchecked=\"true\" data-action=\"deviceconnect\""), std::string::npos) << reply;

  // Another client sees what the dialog did.
  DAQConnection other("127.0.0.1", server_s->port(), VQ_API_VERSION_5);
  other.connect();
  // Copied because the command ends in an update that may rebuild the list the row lives in.
  const std::string rowId = dev0()->id;
  d.command("deviceconnect", rowId + ",false");
  EXPECT_TRUE(waitFor([&] { return !connectedOnServer(other); }, std::chrono::seconds(30)));
  // Goes through the refresh parameter, the same way the page's timer does, instead of calling the
  // dialog's method.
  const auto refresh = [&] {
    d.s.paths.set("/local/seshdialog/devicelistrefresh", std::int64_t(1));
    d.s.update();
  };
  EXPECT_TRUE(waitFor(
      [&] {
        refresh();
        // The row has to stay in the list and only lose its connected mark: a disconnected device
        // is still offered.
        return dev0() != nullptr && !dev0()->connected;
      },
      std::chrono::seconds(30)));

  // The server may hold the device's stream ports for a while: ask again
  // until it takes the connect.
  const bool reconnected = waitFor(
      [&] {
        refresh();
        if (dev0() == nullptr) return false;
        // The id is read after the refresh in each round, since a row whose status changed gets a
        // new one and an old id would be refused. The connect is sent only while the server does
        // not list the device, so a round that finds it connected just ends the wait.
        if (!connectedOnServer(other)) d.command("deviceconnect", dev0()->id + ",true");
        return connectedOnServer(other);
      },
      std::chrono::seconds(90));
  EXPECT_TRUE(reconnected) << d.s.paths.getString("/local/seshdialog/message");

  // A row id the list lacks is refused without a call.
  LogRecorder log;
  // The recorder starts just before this, so the count belongs to this command alone, and the
  // device must still be connected afterwards.
  d.command("deviceconnect", "nosuchrow,false");
  EXPECT_EQ(log.count(logging::error, "Device serial or interface is not defined"), 1u);
  EXPECT_TRUE(connectedOnServer(other));
  try {
    d.dialog->action(CmdParser("action=command&id=seshdialog&format=deviceconnect"));
    ADD_FAILURE() << "no throw";
  } catch (const VQAPIException& e) {
    EXPECT_EQ(std::string(e.what()), "No data for device connect provided!");
  }
  fs::remove_all(folder);
}

}  // namespace
}  // namespace test
}  // namespace norvex
