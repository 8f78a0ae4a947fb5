// Starting a device session from the page's start code: the codes that do
// nothing or fail before a device is reached, and starts against the real
// data server with the simulated device, from the dialog's choice and from
// the preferences' auto-start entry.

#include "BuiltinModules.hpp"
#include "ConnectionDevice.hpp"
#include "ControlMakers.hpp"
#include "DataServerProcess.hpp"
#include "Device.hpp"
#include "DeviceHandler.hpp"
#include "HTMLFooter.hpp"
#include "HTMLIdMap.hpp"
#include "LogRecorder.hpp"
#include "ModuleSeams.hpp"
#include "PageBuilder.hpp"
#include "PathSubscription.hpp"
#include "RootFixture.hpp"
#include "Settings.hpp"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

namespace norvex {
namespace test {
namespace {

struct StartCase {
  const char* what;
  const char* show;
  const char* autoStart;
  const char* device;
  const char* deviceInterface;
  const char* code;
  // After the start code was set:
  const char* showAfter;
  const char* codeAfter;
  const char* autoStartAfter;
  logging::severity_level level;
  const char* logged;  // empty: no line of that level
};

TEST_F(RootFixture, StartCodesThatReachNoDevice) {
  const StartCase cases[] = {
      {"dialog hidden", "0", "0", "dev0", "1GbE", "1", "0", "1", "0", logging::warning, ""},
      {"start already running", "3", "0", "dev0", "1GbE", "0", "3", "0", "0", logging::warning, ""},
      {"idle value without auto-start", "1", "0", "dev0", "1GbE", "-1", "1", "-1", "0", logging::error, ""},
      {"unknown code", "1", "0", "dev0", "1GbE", "7", "1", "7", "0", logging::warning,
       "onChangeSessionDialogStart Received not defined action"},
      {"empty interface", "2", "1", "dev0", "", "1", "1", "-1", "0", logging::error,
       "Device serial or interface is not provided."},
      {"empty device", "1", "0", "", "1GbE", "2", "1", "-1", "0", logging::error,
       "Device serial or interface is not provided."},
      {"auto-start without an entry", "1", "1", "dev0", "1GbE", "-1", "1", "-1", "0", logging::error,
       "Device serial or interface is not provided."},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.what);
    set("/local/sessiondialog/start", "-1");
    set("/local/autostart", c.autoStart);
    set("/local/seshdialog/show", c.show);
    set("/local/seshdialog/selecteddevice", c.device);
    set("/local/seshdialog/selectedinterface", c.deviceInterface);
    LogRecorder log;
    set("/local/sessiondialog/start", c.code);
    EXPECT_EQ(local("/local/seshdialog/show"), c.showAfter);
    EXPECT_EQ(local("/local/sessiondialog/start"), c.codeAfter);
    EXPECT_EQ(local("/local/autostart"), c.autoStartAfter);
    if (std::string(c.logged).empty()) {
      EXPECT_TRUE(log.startingWith(logging::warning, "").empty() && log.startingWith(logging::error, "").empty());
    } else {
      EXPECT_EQ(log.count(c.level, c.logged), 1u);
    }
    EXPECT_EQ(root->mainObject(), nullptr);
  }
}

// The page root of a session on the real data server with the simulated
// device, connected as the page connects it.
class SessionStartOnTheServer : public RootFixture {
protected:
  void SetUp() override {
    const std::string failure = startDeviceAndServer(VQ_SIMDEVICE_PATH, VQ_DATASERVER_PATH, device_i, server_i);
    ASSERT_EQ(failure, "") << (server_i ? server_i->output() : std::string());
    installDefaultModuleMakers(impl::builtinModuleMakers());
    std::ofstream(props.resourcePath("sidebar.html")) << "<div class=\"bar\">side</div>";
    // The device's own time in the footer, as the shipped one shows it.
    std::ofstream(props.resourcePath("footer.html"))
        << "<div class=\"foot\">$device$<span id=\"fttime\" data-vqpath=\"/$device$/status/time\" "
           "data-vqconfig=\"deviceint\"/></div>";
    session.readRules("<config><rule data-vqconfig=\"deviceint\" format=\"int\"/></config>");
    installFooterMaker(&makeLoadedFooter);
    set("/local/dataserver/ipaddress", "127.0.0.1");
    set("/local/dataserver/port", std::to_string(server_i->port()));
    set("/local/dataserver/connect", "1");
    ASSERT_EQ(local("/local/seshdialog/show"), "1");
    ASSERT_NE(root->deviceSettingsModule(), nullptr);
    // The module's device parameter, which the root sets but does not watch.
    watcher_i = std::make_shared<Recorder>(&session.context, "string");
    watcher_i->addPath("/module/mainframe/devicesettings/device");
    watcher_i->activateSubscriptions();
  }
  void TearDown() override {
    installFooterMaker(nullptr);
    if (watcher_i) watcher_i->deactivateSubscriptions();
    // A start runs the device-settings module's thread, which a session's
    // own thread would stop; it must end before the fixture is taken down.
    const auto settings = root ? root->deviceSettingsModule() : nullptr;
    if (settings && !settings->stopped()) {
      settings->stop();
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (!settings->stopped() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      EXPECT_TRUE(settings->stopped());
    }
  }
  std::string module(const std::string& name) { return local("/module/mainframe/devicesettings/" + name); }

  std::unique_ptr<SimDeviceProcess> device_i;
  std::unique_ptr<DataServerProcess> server_i;
  std::shared_ptr<Recorder> watcher_i;
};

TEST_F(SessionStartOnTheServer, TheDialogsChoiceBuildsTheDevicesPageAndLoadsTheSettings) {
  struct Case {
    const char* code;
    const char* setting;
    const char* settingsFileAfter;
    const char* loaded;
    const char* command;
    const char* applied;
  };
  // In order, each on what the one before left.
  const Case cases[] = {
      {"1", "mine", "mine", "mine", "load_none", "mine"},
      {"0", "theirs", "theirs", "theirs", "load", "mine"},
      {"2", "ignored", "theirs", "default_ui", "load_none", "mine"},
  };
  // Only "mine" exists, with a user interface part: the other starts find no
  // file and apply nothing, so the name shown stays the one last applied.
  SettingsTree mine;
  makeSettingsPtree(mine, 1).put_child("uiSettings", SettingsTree());
  ptreeToFile(mine, props.settingPath("mine.xml"));
  std::shared_ptr<detail::HTMLFooter> previousFooter;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    set("/local/seshdialog/show", "1");
    set("/local/seshdialog/selecteddevice", "DEV0");
    set("/local/seshdialog/selectedinterface", "1GbE");
    set("/local/seshdialog/selectedsetting", c.setting);
    LogRecorder log;
    set("/local/sessiondialog/start", c.code);
    EXPECT_EQ(local("/local/seshdialog/show"), "3");
    EXPECT_EQ(local("/local/sessiondialog/start"), "-1");
    const auto handler = std::dynamic_pointer_cast<DeviceHandler>(root->mainObject());
    ASSERT_NE(handler, nullptr);
    const auto footer = std::dynamic_pointer_cast<detail::HTMLFooter>(root->footer());
    ASSERT_NE(footer, nullptr);
    const std::vector<std::shared_ptr<HTMLObjectBase>> children(root->children().begin(), root->children().end());
    EXPECT_EQ(children, (std::vector<std::shared_ptr<HTMLObjectBase>>{handler, footer}))
        << "the previous page's handler and footer are gone";
    EXPECT_NE(footer, previousFooter);
    previousFooter = footer;
    EXPECT_EQ(footer->id(), "footer");
    EXPECT_NE(footer->markup().find(">dev0<"), std::string::npos) << footer->markup();
    ASSERT_TRUE(session.ids.has("fttime"));
    EXPECT_EQ(session.ids.get("fttime")->paths(), std::vector<std::string>{"/dev0/status/time"});
    EXPECT_EQ(session.device.deviceSerial(), "dev0");
    EXPECT_EQ(session.device.deviceFamily(), "QMB");
    EXPECT_EQ(log.count(logging::status, "Device: dev0, device type: " + session.device.deviceType()), 1u);
    EXPECT_EQ(local("/local/settingsfile"), c.settingsFileAfter);
    session.update();  // what the start set reaches the module with the next poll
    EXPECT_EQ(module("device"), "dev0");
    EXPECT_EQ(module("filename"), c.loaded);
    EXPECT_EQ(module("command"), c.command);
    // The load stays the dialog's until the module reports it done; what it
    // applied then is the chosen file, or the default one in its place.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (root->sessionStartLoad() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      session.update();
    }
    EXPECT_FALSE(root->sessionStartLoad()) << "the module's finish never reached the page";
    EXPECT_EQ(local("/local/loadedsettingsfname"), c.applied);
    EXPECT_EQ(local("/local/seshdialog/show"), "0") << "a start that queues no tab still ends the dialog";
  }
}

// A start without the device part has nothing for the module to load: its
// layout is applied in the start's own poll, so that the next poll already
// brings the first tab, and the dialog stays loading until the last tab.
TEST_F(SessionStartOnTheServer, AStartWithoutTheDevicePartQueuesItsTabsInItsOwnPoll) {
  SettingsTree file;
  SettingsTree& ui = makeSettingsPtree(file, 1).put_child("uiSettings", SettingsTree());
  SettingsTree& row = ui.put_child("columns.column.rows.row", SettingsTree());
  row.put("row_height", 300);
  for (const char* page : {"lockin.html", "plotter.html"}) {
    row.add_child("tabs.tab", SettingsTree()).put("<xmlattr>.html-name", page);
  }
  ptreeToFile(file, props.settingPath("tabs.xml"));
  const struct {
    const char* code;
    const char* setting;
    std::size_t queuedAtOnce;
  } cases[] = {
      {"1", "tabs", 2u},  // the dialog's settings without their device part
      {"0", "tabs", 0u},  // with it: the module loads the device first
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    session.delayed.clear();
    set("/local/seshdialog/show", "1");
    set("/local/seshdialog/selecteddevice", "dev0");
    set("/local/seshdialog/selectedinterface", "1GbE");
    set("/local/seshdialog/selectedsetting", c.setting);
    set("/local/sessiondialog/start", c.code);
    EXPECT_EQ(session.delayed.size(), c.queuedAtOnce);
    EXPECT_EQ(local("/local/seshdialog/show"), "3");
    // The module's finish, whenever it comes, leaves the queued tabs to
    // close the dialog.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (root->sessionStartLoad() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      session.update();
    }
    EXPECT_FALSE(root->sessionStartLoad()) << "the module's finish never reached the page";
    EXPECT_EQ(session.delayed.size(), 2u);
    EXPECT_EQ(local("/local/seshdialog/show"), "3") << "the tabs are still to come";
  }
}

// The initial page is built before a device is chosen: a start binds its
// device fields to the chosen device and tells the browser their new paths
// once, and only theirs.
TEST_F(SessionStartOnTheServer, AStartRebindsTheInitialPagesDeviceFields) {
  session.readRules(R"(<config><rule data-vqconfig="number" format="double"/>
    <rule data-vqconfig="text" format="string"/></config>)");
  std::ofstream(props.resourcePath("index.html")) << R"(<html><body data-vqdevice="$device$">
    <input id="freq" type="text" data-vqpath="/$device$/oscs/0/freq" data-vqconfig="number"/>
    <input id="nodes" type="text" data-vqpath="/local/streamingnodes" data-vqconfig="text"/>
    </body></html>)";
  root->buildInitialPage();
  const auto bound = [&](const char* id) { return session.context.ids_i.get(id)->paths(); };
  poll();
  EXPECT_EQ(bound("freq"), std::vector<std::string>{"//oscs/0/freq"});
  const std::string rebound =
      "<data childid=\"freq\" type=\"attribute\">{\"data-vqpath\": \"/dev0/oscs/0/freq\"}</data>";
  for (const bool told : {true, false}) {
    SCOPED_TRACE(told ? "first start" : "second start");
    set("/local/seshdialog/show", "1");
    set("/local/seshdialog/selecteddevice", "dev0");
    set("/local/seshdialog/selectedinterface", "1GbE");
    set("/local/sessiondialog/start", "2");
    ASSERT_EQ(local("/local/seshdialog/show"), "3");
    EXPECT_EQ(bound("freq"), std::vector<std::string>{"/dev0/oscs/0/freq"});
    EXPECT_EQ(bound("nodes"), std::vector<std::string>{"/local/streamingnodes"});
    EXPECT_EQ(session.paths.findHandler("//oscs/0/freq"), nullptr) << "the unbound path is released";
    const std::string first = poll();
    // The second start binds the same paths: nothing to tell.
    EXPECT_EQ(first.find(rebound) != std::string::npos, told) << first;
    EXPECT_EQ(first.find("childid=\"nodes\" type=\"attribute\">{\"data-vqpath"), std::string::npos) << first;
    EXPECT_EQ(poll().find("data-vqpath"), std::string::npos) << "told once";
    EXPECT_NE(root->initialPage().find("/dev0/oscs/0/freq"), std::string::npos);
  }
}

// The connect switch of the session dialog: off does nothing; on connects
// once, falls back to off and shows the device choice; a server that does
// not answer shows the address dialog; the device-settings module made at
// the first success stays the one module across every later connect.
TEST_F(SessionStartOnTheServer, TheConnectSwitchReconnectsKeepingTheSettingsModule) {
  const auto settings = root->deviceSettingsModule();
  ASSERT_NE(settings, nullptr);
  const std::string port = std::to_string(server_i->port());
  const struct Case {
    const char* what;
    std::string port;
    const char* connect;
    const char* show;
  } cases[] = {
      {"off does nothing", port, "0", "5"},
      {"on reconnects", port, "1", "1"},
      {"nothing listens on port 1", "1", "1", "1000"},
      {"the server again", port, "1", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    set("/local/seshdialog/show", "5");
    set("/local/dataserver/port", c.port);
    set("/local/dataserver/connect", c.connect);
    EXPECT_EQ(local("/local/dataserver/connect"), "0");
    EXPECT_EQ(local("/local/seshdialog/show"), c.show);
    EXPECT_EQ(session.connection.isConnected(), std::string(c.show) != "1000");
    EXPECT_EQ(root->deviceSettingsModule(), settings);
  }
}

// A page whose session did not reach its data server asks for one; a start
// sent meanwhile (a page of many made at once, its connect timed out)
// waits for the data server and says so, and goes on once it answers,
// instead of ending without its page or a word.
TEST_F(SessionStartOnTheServer, AStartBeforeTheSessionReachesItsDataServerWaitsForIt) {
  const std::string port = std::to_string(server_i->port());
  set("/local/dataserver/port", "1");
  set("/local/dataserver/connect", "1");
  ASSERT_EQ(local("/local/seshdialog/show"), "1000");
  ASSERT_TRUE(root->dataServer().unreached());
  set("/local/seshdialog/selecteddevice", "dev0");
  set("/local/seshdialog/selectedinterface", "1GbE");
  set("/local/sessiondialog/start", "2");
  EXPECT_TRUE(root->startDialog().startWaits());
  EXPECT_EQ(local("/local/seshdialog/message").rfind("The data server does not answer: the start goes on", 0), 0u)
      << local("/local/seshdialog/message");
  EXPECT_EQ(local("/local/sessiondialog/start"), "-1");
  EXPECT_EQ(root->mainObject(), nullptr);
  // Taken again while the data server is still not reached: it keeps waiting.
  root->startDialog().retryWaitingStart();
  EXPECT_TRUE(root->startDialog().startWaits());

  // The session's next connect reaches it, and the retry starts the device.
  set("/local/dataserver/port", port);
  set("/local/dataserver/connect", "1");
  ASSERT_EQ(local("/local/seshdialog/show"), "1");
  root->startDialog().retryWaitingStart();
  EXPECT_FALSE(root->startDialog().startWaits());
  EXPECT_EQ(local("/local/seshdialog/show"), "3");
  EXPECT_NE(root->mainObject(), nullptr);
  EXPECT_EQ(session.device.deviceSerial(), "dev0");
}

// A disconnect request on a data server that lists its devices asks the
// page for the dialog that changes the device once a device is in use, and
// for the dialog that picks the first one before.
TEST_F(SessionStartOnTheServer, ADisconnectRequestAsksForTheDeviceChangeOnceADeviceIsInUse) {
  std::vector<std::string> listed;
  session.connection.listNodes("/VQ/DEVICES/", 2, listed);
  ASSERT_GE(listed.size(), 2u) << "the server lists its devices' nodes";
  const auto disconnect = [&] {
    set("/local/seshdialog/show", "0");
    set("/local/dataserver/disconnect", "1");
    EXPECT_EQ(local("/local/dataserver/disconnect"), "0") << "the request is taken back";
    return local("/local/seshdialog/show");
  };
  ASSERT_EQ(session.device.deviceSerial(), "");
  EXPECT_EQ(disconnect(), "1000") << "no device in use yet";

  set("/local/seshdialog/show", "1");
  set("/local/seshdialog/selecteddevice", "dev0");
  set("/local/seshdialog/selectedinterface", "1GbE");
  set("/local/sessiondialog/start", "2");
  ASSERT_EQ(local("/local/seshdialog/show"), "3");
  ASSERT_EQ(session.device.deviceSerial(), "dev0");
  EXPECT_EQ(disconnect(), "1001");
  EXPECT_TRUE(session.connection.isConnected()) << "the request itself keeps the connection";
}

// The toolbar's tree of recorded nodes stands outside the layout a settings
// load writes anew, and the browser keeps what it shows: a start sends it
// once, with the device's nodes, and a load that changes nothing in it
// sends it not at all. A rerender the page asks for sends it again, and so
// does a load whose nodes bring one the view filter hides.
TEST_F(SessionStartOnTheServer, TheRecordedNodesTreeTravelsOncePerContent) {
  session.readRules(R"(<config>
    <rule data-vqconfig="recordnodes" backingClass="HTMLObjectTree" format="string">
      <predefined-filter name="All nodes">.*</predefined-filter><path-matcher>/$device$/.*</path-matcher></rule>
    </config>)");
  std::ofstream(props.resourcePath("index.html")) << R"(<html><body data-vqdevice="$device$">
    <div id="recnodes" data-vqpath="/local/streamingnodes" data-vqconfig="recordnodes"/></body></html>)";
  struct Makers {
    Makers() { installPageObjectMakers(controlObjectMakers()); }
    ~Makers() { installPageObjectMakers(widgetObjectMakers()); }
  } makers;
  const auto writeSettings = [&](const std::string& name, const std::string& nodes) {
    SettingsTree file;
    SettingsTree& ui = makeSettingsPtree(file, 1).put_child("uiSettings", SettingsTree());
    ui.put_child("columns", SettingsTree());
    ui.put("streamingNodes", nodes);
    ptreeToFile(file, props.settingPath(name + ".xml"));
  };
  writeSettings("samples", "/${dev}/demods/0/sample");
  writeSettings("freq", "/${dev}/oscs/0/freq");
  root->buildInitialPage();
  poll();

  // The polls until `done`, at most a minute, and two more, which hand
  // what it set to its handlers: the trees they carried, the last one's
  // JSON.
  std::string lastTree;
  const auto treesUntil = [&](const std::function<bool()>& done) {
    int trees = 0;
    int after = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    do {
      if (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (done()) ++after;
      const std::string reply = poll();
      const std::string open = "<data childid=\"recnodestree\" type=\"tree\">";
      for (std::size_t at = reply.find(open); at != std::string::npos; at = reply.find(open, at + 1)) {
        ++trees;
        lastTree = reply.substr(at + open.size(), reply.find("</data>", at) - at - open.size());
      }
    } while (after < 3 && std::chrono::steady_clock::now() < until);
    EXPECT_TRUE(done());
    return trees;
  };

  set("/local/seshdialog/show", "1");
  set("/local/seshdialog/selecteddevice", "dev0");
  set("/local/seshdialog/selectedinterface", "1GbE");
  set("/local/seshdialog/selectedsetting", "samples");
  set("/local/sessiondialog/start", "1");
  ASSERT_EQ(local("/local/seshdialog/show"), "3");
  EXPECT_EQ(treesUntil([&] { return !root->sessionStartLoad(); }), 1) << "the start and its settings load";
  EXPECT_NE(lastTree.find("/dev0/oscs/0/freq"), std::string::npos) << lastTree.substr(0, 500);
  EXPECT_EQ(local("/local/streamingnodes"), "/dev0/demods/0/sample");

  root->link("/?action=command&id=mainframe&format=rerender");
  EXPECT_EQ(treesUntil([] { return true; }), 1) << "a rerender writes everything";

  const auto load = [&](const std::string& name) {
    set("/local/settingsfile", name);
    set("/local/settingsdevice", "0");
    set("/local/settingsui", "1");
    set("/local/settingsload", "1");
    EXPECT_EQ(local("/local/settingsloadtext"), "Loading");
    return treesUntil([&] { return local("/local/settingsloadtext") == "Load"; });
  };
  EXPECT_EQ(load("freq"), 0) << "a node the tree shows: its selection only";
  EXPECT_EQ(local("/local/streamingnodes"), "/dev0/oscs/0/freq");
  EXPECT_EQ(load("samples"), 0);
  set("/local/recnodes/filter", ".*/sample");
  EXPECT_EQ(treesUntil([] { return true; }), 1) << "another filter";
  EXPECT_EQ(lastTree.find("/dev0/oscs/0/freq"), std::string::npos) << lastTree.substr(0, 500);
  EXPECT_EQ(load("freq"), 1) << "a selected node the filter hides";
  EXPECT_NE(lastTree.find("\"key\":\"/dev0/oscs/0/freq\""), std::string::npos) << lastTree.substr(0, 500);
}

// A start whose page cannot be built (here its side bar; under load a data
// server that answers too late) ends in the dialog with the reason and the
// start offered again, not in "starting" for good; the next start works.
TEST_F(SessionStartOnTheServer, AStartWhosePageCannotBeBuiltSaysWhyInTheDialog) {
  const std::string sidebar = props.resourcePath("sidebar.html");
  struct Case {
    const char* what;
    const char* content;  // null: no file
  };
  const Case cases[] = {{"an unreadable side bar", "<div class=\"bar\">side"}, {"no side bar", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove(sidebar.c_str());
    if (c.content != nullptr) std::ofstream(sidebar) << c.content;
    set("/local/seshdialog/message", "");
    set("/local/seshdialog/show", "1");
    set("/local/seshdialog/selecteddevice", "dev0");
    set("/local/seshdialog/selectedinterface", "1GbE");
    LogRecorder log;
    set("/local/sessiondialog/start", "2");
    EXPECT_EQ(local("/local/seshdialog/show"), "1");
    EXPECT_EQ(local("/local/sessiondialog/start"), "-1");
    EXPECT_EQ(local("/local/seshdialog/message").rfind("The session could not be started: ", 0), 0u)
        << local("/local/seshdialog/message");
    EXPECT_EQ(log.startingWith(logging::error, "The session could not be started: ").size(), 1u);
    EXPECT_FALSE(root->sessionStartLoad());
  }
  std::ofstream(sidebar) << "<div class=\"bar\">side</div>";
  set("/local/seshdialog/show", "1");
  set("/local/sessiondialog/start", "2");
  EXPECT_EQ(local("/local/seshdialog/show"), "3");
  EXPECT_TRUE(root->sessionStartLoad());
}

// A settings name the load refuses would leave the start waiting for a load
// that never runs: the dialog says why and offers the start again, and the
// running page stays; a plain name starts as before.
TEST_F(SessionStartOnTheServer, AStartWithARefusedSettingsNameSaysWhyInTheDialog) {
  set("/local/seshdialog/show", "1");
  set("/local/seshdialog/selecteddevice", "dev0");
  set("/local/seshdialog/selectedinterface", "1GbE");
  set("/local/sessiondialog/start", "2");
  ASSERT_EQ(local("/local/seshdialog/show"), "3");
  const auto page = root->mainObject();
  ASSERT_NE(page, nullptr);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (root->sessionStartLoad() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    session.update();
  }
  ASSERT_FALSE(root->sessionStartLoad());
  // No name chosen, and a name that became a link out of the setting folder
  // after it was chosen (the choice itself refuses such a name).
  const std::string outside = props.resourcePath("elsewhere.xml");
  std::ofstream(outside) << "<settings/>";
  struct Case {
    const char* code;
    const char* setting;
    bool link;
  };
  const Case cases[] = {{"1", "", false}, {"0", "", false}, {"1", "moved", true}, {"0", "moved", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.code) + " '" + c.setting + "'");
    set("/local/seshdialog/message", "");
    set("/local/seshdialog/show", "1");
    std::remove(props.settingPath("moved.xml").c_str());
    set("/local/seshdialog/selectedsetting", c.setting);
    ASSERT_EQ(local("/local/seshdialog/selectedsetting"), c.setting);
    if (c.link) fs::create_symlink(outside, props.settingPath("moved.xml"));
    LogRecorder log;
    set("/local/sessiondialog/start", c.code);
    EXPECT_EQ(local("/local/seshdialog/show"), "1") << "the start must not stay at \"starting\"";
    EXPECT_EQ(local("/local/sessiondialog/start"), "-1");
    EXPECT_EQ(
        local("/local/seshdialog/message")
            .rfind("The session could not be started: The settings name '" + std::string(c.setting) + "' is refused: ",
                   0),
        0u)
        << local("/local/seshdialog/message");
    EXPECT_EQ(log.startingWith(logging::error, "The session could not be started: ").size(), 1u);
    EXPECT_FALSE(root->sessionStartLoad());
    EXPECT_EQ(root->mainObject(), page) << "the running page stays";
  }
  set("/local/seshdialog/show", "1");
  set("/local/seshdialog/selectedsetting", "mine");
  set("/local/sessiondialog/start", "1");
  EXPECT_EQ(local("/local/seshdialog/show"), "3");
  EXPECT_TRUE(root->sessionStartLoad());
  EXPECT_EQ(local("/local/settingsfile"), "mine");
}

TEST_F(SessionStartOnTheServer, AutoStartUsesThePreferencesEntryAndAnUnlistedDeviceFails) {
  std::ofstream(props.settingPath("preferences.xml"))
      << "<preferences><themeindex themename=\"\">0</themeindex><printthemeindex themename=\"\">0</printthemeindex>"
         "<gridstyle>0</gridstyle><dynamictabs>1</dynamictabs><glockinmode>0</glockinmode><logformat>1</logformat>"
         "<csvdelimiter>1</csvdelimiter><showplotshortcuts>0</showplotshortcuts>"
         "<autostart device=\"dev0\" interface=\"1GbE\">1</autostart></preferences>";
  root->loadPreferencesFile();
  session.update();
  ASSERT_EQ(local("/local/autostart"), "1");
  set("/local/sessiondialog/start", "-1");
  EXPECT_EQ(local("/local/seshdialog/show"), "3");
  ASSERT_NE(root->mainObject(), nullptr);
  const auto footer = root->footer();
  ASSERT_NE(footer, nullptr);
  EXPECT_EQ(session.device.deviceSerial(), "dev0");
  session.update();
  EXPECT_EQ(module("filename"), "default_ui");

  // A device the server does not list: the dialog says which and why.
  set("/local/seshdialog/show", "1");
  set("/local/seshdialog/selecteddevice", "dev999");
  set("/local/seshdialog/selectedinterface", "1GbE");
  LogRecorder log;
  set("/local/sessiondialog/start", "2");
  EXPECT_EQ(local("/local/seshdialog/show"), "1");
  EXPECT_EQ(local("/local/autostart"), "0");
  EXPECT_EQ(local("/local/sessiondialog/start"), "-1");
  EXPECT_EQ(local("/local/seshdialog/message").rfind("The device DEV999 is not visible to the data server: ", 0), 0u)
      << local("/local/seshdialog/message");
  EXPECT_EQ(log.startingWith(logging::error, "").size(), 1u);
  EXPECT_EQ(session.device.deviceSerial(), "dev0") << "the running page stays";
  EXPECT_EQ(root->footer(), footer);
}

}  // namespace
}  // namespace test
}  // namespace norvex
