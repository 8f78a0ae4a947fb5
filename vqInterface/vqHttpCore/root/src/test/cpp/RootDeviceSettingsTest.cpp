// A settings save and load through the root's controls and the shipped
// device-settings module, on the real data server with the simulated device:
// the file gets the device's values and the user-interface part, and loading
// it brings both back.

#include "BuiltinModules.hpp"
#include "ConnectionDevice.hpp"
#include "DataServerProcess.hpp"
#include "ModuleAccessor.hpp"
#include "ModuleSeams.hpp"
#include "RootFixture.hpp"
#include "Settings.hpp"
#include "VQException.hpp"

#include <gtest/gtest.h>
#include <boost/filesystem.hpp>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <thread>

namespace norvex {
namespace test {
namespace {

// The simulated device, its data server and a page root on a session of it
// whose device-settings module works on dev0.
class RootDeviceSettings : public ::testing::Test {
protected:
  void SetUp() override {
    const std::string failure = startDeviceAndServer(VQ_SIMDEVICE_PATH, VQ_DATASERVER_PATH, simulated, server);
    ASSERT_EQ(failure, "") << (server ? server->output() : std::string());
    installDefaultModuleMakers(impl::builtinModuleMakers());
    session = std::make_unique<PageSession>(server->port());
    session->connection.connect();
    session->device = Device(session->context);
    session->device.detectFeatures(session->connection, "dev0");
    props.emplace(folderProperties(*session, fs::path(session->folder) / "server"));
    root = startRoot(*session, *props);
    root->connectServer();
    // The session's thread starts its modules; this test has none.
    root->deviceSettingsModule()->start();
    // The device the module works on is chosen with the session's device.
    root->deviceSettingsModule()->setString("/module/mainframe/devicesettings/device", "dev0");
    session->update();
  }
  void TearDown() override {
    if (!root) return;
    root->deviceSettingsModule()->stop();
    root->deactivateSubscriptions();
  }
  void set(const std::string& path, const std::string& value) {
    root->link("/?action=set&path=" + path + "&format=string&data=" + CmdParser::encodeValue(value));
    session->update();
  }
  std::string local(const std::string& path) { return session->paths.getString(path); }
  // Polls until `done`, at most a minute.
  bool pollUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      session->update();
    }
    return done();
  }
  std::string fileText(const std::string& name) const {
    std::ifstream in((fs::path(props->settingFolder) / (name + ".xml")).string());
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  std::unique_ptr<SimDeviceProcess> simulated;
  std::unique_ptr<DataServerProcess> server;
  std::unique_ptr<PageSession> session;
  std::optional<WebServerProperties> props;
  std::shared_ptr<HTMLObjectRoot> root;
};

TEST_F(RootDeviceSettings, SaveAndLoadThroughTheModule) {
  PageSession& session = *this->session;
  const auto local = [&](const std::string& path) { return session.paths.getString(path); };
  // Polls until `done`, at most a minute.
  const auto pollUntil = [&](const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      session.update();
    }
    return done();
  };

  const double savedFrequency = 1234567.0;
  session.connection.setDouble("/dev0/oscs/0/freq", savedFrequency);
  set("/local/tcbw", "5");
  set("/local/streamingnodes", "/dev0/demods/0/sample");
  set("/local/settingsfile", "mine");
  set("/local/settingssave", "1");
  ASSERT_TRUE(pollUntil([&] { return local("/local/settingssavetext") == "Save"; })) << "the save did not finish";
  const fs::path file = fs::path(props->settingFolder) / "mine.xml";
  std::ifstream in(file.string());
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // With the device's type and options, which a load of the device part needs.
  EXPECT_NE(text.find("<deviceSettings deviceType=\"" + session.device.deviceType() + "\" deviceSerial=\"dev0\">"),
            std::string::npos)
      << text.substr(0, 2000);
  EXPECT_NE(text.find("<options"), std::string::npos);
  EXPECT_NE(text.find("<streamingNodes>/${dev}/demods/0/sample</streamingNodes>"), std::string::npos);
  EXPECT_EQ(local("/local/loadedsettingsfname"), "mine");

  session.connection.setDouble("/dev0/oscs/0/freq", 42.0);
  set("/local/tcbw", "0");
  set("/local/streamingnodes", "");
  set("/local/settingsload", "1");
  ASSERT_TRUE(pollUntil([&] { return local("/local/settingsloadtext") == "Load"; })) << "the load did not finish";
  EXPECT_EQ(local("/local/tcbw"), "5");
  EXPECT_EQ(local("/local/streamingnodes"), "/dev0/demods/0/sample") << "the server lists it";
  EXPECT_NEAR(session.connection.getDouble("/dev0/oscs/0/freq"), savedFrequency, 1e-3);
}

// The include switches decide what a save writes and a load applies: the
// device part only with the device switch (the module reads with "read",
// else "read_none"), the user interface part only with its switch; a save
// is written and named in either case, and a load without the user
// interface and preferences switches leaves the page's settings as they
// are while the module still loads the device part.
TEST_F(RootDeviceSettings, TheIncludeSwitchesDecideWhatASaveWritesAndALoadApplies) {
  const struct Case {
    const char* name;
    const char* device;
    const char* ui;
    const char* command;
    bool devicePart, uiPart;
  } saves[] = {{"uionly", "0", "1", "read_none", false, true},
               {"deviceonly", "1", "0", "read", true, false},
               {"both", "1", "1", "read", true, true}};
  set("/local/settingspreferences", "0");
  set("/local/tcbw", "5");
  for (const Case& c : saves) {
    SCOPED_TRACE(c.name);
    set("/local/settingsdevice", c.device);
    set("/local/settingsui", c.ui);
    set("/local/settingsfile", c.name);
    set("/local/settingssave", "1");
    ASSERT_TRUE(pollUntil([&] { return local("/local/settingssavetext") == "Save"; })) << "the save did not finish";
    EXPECT_EQ(local("/module/mainframe/devicesettings/command"), c.command);
    const std::string text = fileText(c.name);
    ASSERT_NE(text.find("<settings"), std::string::npos) << "the file is written";
    EXPECT_EQ(text.find("<deviceSettings") != std::string::npos, c.devicePart) << text.substr(0, 800);
    EXPECT_EQ(text.find("<uiSettings") != std::string::npos, c.uiPart) << text.substr(0, 800);
    EXPECT_EQ(local("/local/loadedsettingsfname"), c.name);
  }

  // Loading "both" with the device switch alone: the oscillator comes
  // back, the time constant form stays what the page has now.
  const double savedFrequency = session->connection.getDouble("/dev0/oscs/0/freq");
  session->connection.setDouble("/dev0/oscs/0/freq", savedFrequency + 1000.0);
  set("/local/tcbw", "0");
  set("/local/settingsdevice", "1");
  set("/local/settingsui", "0");
  set("/local/settingsfile", "both");
  set("/local/settingsload", "1");
  ASSERT_TRUE(pollUntil([&] { return local("/local/settingsloadtext") == "Load"; })) << "the load did not finish";
  EXPECT_EQ(local("/module/mainframe/devicesettings/command"), "load");
  EXPECT_NEAR(session->connection.getDouble("/dev0/oscs/0/freq"), savedFrequency, 1e-3);
  EXPECT_EQ(local("/local/tcbw"), "0") << "the user interface part was not asked for";
}

// A session that ends because its device went saves its layout as the last
// session's file all the same, without the device part it cannot read: a
// reload's "Start with UI settings" brings back what the user had.
TEST_F(RootDeviceSettings, ASessionWhoseDeviceWentKeepsItsLayout) {
  PageSession& session = *this->session;
  set("/local/tcbw", "5");
  set("/local/loadedsettingsfname", "default_ui");

  simulated.reset();  // the device quits
  // Gone once the data server no longer answers for it.
  const auto gone = [&] {
    try {
      getDeviceType(session.connection, "dev0");
      return false;
    } catch (const VQException&) {
      return true;
    }
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!gone() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(gone()) << "the data server still has the device";

  EXPECT_NO_THROW(root->autoSaveSettings());
  std::ifstream in((fs::path(props->settingFolder) / "last_session_default_ui.xml").string());
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("<tcbw>5</tcbw>"), std::string::npos) << text.substr(0, 2000);
  EXPECT_NE(text.find("<columns"), std::string::npos) << text.substr(0, 2000);
  EXPECT_EQ(text.find("<deviceSettings"), std::string::npos) << text.substr(0, 2000);
}

}  // namespace
}  // namespace test
}  // namespace norvex
