// The instrument's settings saved into a settings file and restored from it
// over a connection of their own, against the real data server with the
// simulated device; what a save or restore does when the server is gone; and
// where a settings file is looked up.

#include "ConnectionDevice.hpp"
#include "DAQConnection.hpp"
#include "DataServerProcess.hpp"
#include "Device.hpp"
#include "ExternalReaders.hpp"
#include "LogRecorder.hpp"
#include "Settings.hpp"
#include "WebServerProperties.hpp"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace norvex {
namespace test {
namespace {

// The two values of an entry must differ: the restore is proved by the device going from changed
// back to saved.
struct Setting {
  const char* path;
  double saved;
  double changed;
};
// The first entry is checked again by hand in the tree and in the file, where its path becomes
// nodes.demods.ch1.order, so a new value here has to be changed there too.
const Setting kSettings[] = {
    {"/dev0/demods/1/order", 4, 2},
    {"/dev0/sigouts/0/amplitudes/0", 0.25, 0.5},
    {"/dev0/oscs/1/freq", 12345.0, 777.0},
};

class TempFolder {
public:
  // Each % becomes a random hex digit, so two folders of one test, or of tests running side by
  // side, stay apart.
  TempFolder() : path_i(boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("devset-%%%%%%%%")) {
    boost::filesystem::create_directories(path_i);
  }
  ~TempFolder() { boost::filesystem::remove_all(path_i); }
  std::string file(const std::string& name) const { return (path_i / name).string(); }
  std::string path() const { return path_i.string(); }

private:
  boost::filesystem::path path_i;
};

TEST(DeviceSettings, SavedToAFileAndRestoredOnTheDevice) {
  std::unique_ptr<SimDeviceProcess> simDevice;
  std::unique_ptr<DataServerProcess> server;
  const std::string failure = startDeviceAndServer(VQ_SIMDEVICE_PATH, VQ_DATASERVER_PATH, simDevice, server);
  ASSERT_EQ(failure, "") << (server ? server->output() : std::string());
  DAQConnection session("127.0.0.1", server->port(), VQ_API_VERSION_5);
  session.connect();
  Device device;
  device.detectFeatures(session, "dev0");
  std::vector<double> held;  // as the device took them
  // The final comparison is with the values returned here, not with the table, as a device may
  // settle on a value near the one asked for.
  for (const Setting& s : kSettings) held.push_back(session.syncSetDouble(s.path, s.saved));

  SettingsTree document;
  // put_child returns a reference to the node stored inside the document, so what saveSettings
  // adds to the element is written with the document later.
  SettingsTree& element = makeSettingsPtree(document, 1).put_child(deviceSettingsTag, SettingsTree());
  const auto started = std::chrono::steady_clock::now();
  device.saveSettings(element);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // What a page's save holds its session (and so every poll) for.
  std::cout << "device settings save took " << seconds << " s" << std::endl;
  RecordProperty("save_seconds", std::to_string(seconds));
  EXPECT_EQ(element.get<std::string>("<xmlattr>.deviceSerial"), "dev0");
  EXPECT_EQ(element.get<std::string>("<xmlattr>.deviceType"), device.deviceType());
  EXPECT_EQ(element.get<int>("nodes.demods.ch1.order"), 4);

  TempFolder folder;
  ptreeToFile(document, folder.file("device.xml"));
  // The file as Python's XML reader sees it.
  std::string order;
  // A missing element makes find return None, the script then raises, and the nonzero exit status
  // fails the assertion with the output shown.
  ASSERT_EQ(run(std::string(kPython) +
                    " -c \"import sys, xml.etree.ElementTree as E; "
                    "d = E.parse(sys.argv[1]).getroot().find('" +
                    std::string(deviceSettingsTag) +
                    "'); "
                    "print(d.get('deviceSerial'), d.find('nodes/demods/ch1/order').text)\" " +
                    folder.file("device.xml"),
                order),
            0)
      << order;
  EXPECT_EQ(order, "dev0 4\n");
  // Without this step the device would still hold the saved values and the last loop would pass
  // even if nothing was restored.
  for (const Setting& s : kSettings) session.syncSetDouble(s.path, s.changed);

  SettingsTree read;
  std::string problem;
  ASSERT_TRUE(readSettingsFile(read, folder.file("device.xml"), problem)) << problem;
  const auto saved = getSettingsNodeConst(read, deviceSettingsTag);
  // The result is dereferenced below, so a file without the device's element has to end the test
  // here.
  ASSERT_TRUE(saved);
  LogRecorder log;
  device.loadSettings(*saved, 4);
  // A failed restore is logged and not thrown, so the log is the place to notice it.
  EXPECT_TRUE(log.startingWith(logging::warning, "Error restoring").empty());
  for (std::size_t i = 0; i < held.size(); ++i) {
    // The tolerance is relative above 1 and absolute below: about 1.2e-5 for 12345, but 1e-9 for
    // 0.25.
    EXPECT_NEAR(session.getDouble(kSettings[i].path), held[i], 1e-9 * std::max(1.0, held[i])) << kSettings[i].path;
  }
}

TEST(DeviceSettings, AServerGoneIsLoggedAndTheCallerGoesOn) {
  std::unique_ptr<SimDeviceProcess> simDevice;
  std::unique_ptr<DataServerProcess> server;
  const std::string failure = startDeviceAndServer(VQ_SIMDEVICE_PATH, VQ_DATASERVER_PATH, simDevice, server);
  ASSERT_EQ(failure, "") << (server ? server->output() : std::string());
  Device device;
  {
    DAQConnection session("127.0.0.1", server->port(), VQ_API_VERSION_5);
    session.connect();
    device.detectFeatures(session, "dev0");
  }
  // Detection has to come before the stop, since the device takes its serial and the server's
  // address from it; the save then fails at connecting and not for want of a device.
  server->stopWithin(std::chrono::seconds(10));

  LogRecorder log;
  SettingsTree element;
  EXPECT_NO_THROW(device.saveSettings(element));
  // The default turns a missing attribute into a failed comparison instead of an exception.
  EXPECT_EQ(element.get<std::string>("<xmlattr>.deviceSerial", ""), "dev0") << "the header stays";
  EXPECT_EQ(element.count("nodes"), 0u);
  EXPECT_EQ(log.startingWith(logging::status, "  *** Connecting to 127.0.0.1:").size(), 1u);
  // The quote in the prefix keeps this count apart from the "Error restoring" warning that the
  // same recorder picks up below.
  EXPECT_EQ(log.startingWith(logging::warning, "Error '").size(), 1u);

  EXPECT_NO_THROW(device.loadSettings(element, 4));
  EXPECT_EQ(log.startingWith(logging::warning,
                             "Error restoring device settings - ignored, device settings may be restored partially. ")
                .size(),
            1u);

  // A chosen device never detected: the save refuses at the header.
  LogRecorder quiet;
  Device undetected;
  DAQConnection unused("127.0.0.1", 1, VQ_API_VERSION_1);
  // The connection was never opened, so detection throws and leaves the device without a
  // description to save.
  EXPECT_THROW(undetected.detectFeatures(unused, "dev0"), std::exception);
  SettingsTree other;
  // Unlike a lost server, which is logged, this error reaches the caller.
  EXPECT_THROW(undetected.saveSettings(other), VQException);
}

TEST(DeviceSettings, TheUserFileBeforeTheFactoryFile) {
  TempFolder user, html;
  WebServerProperties properties("127.0.0.1", 8006, true, "127.0.0.1", 8005, html.path(), user.path(), user.path(), 0,
                                 1, "");
  properties.settingFolder = user.path();
  properties.htmlFolder = html.path();
  // The temporary streams close at the end of their statements, so both files are on disk before
  // the first lookup. Each name exists in one folder only.
  std::ofstream(html.file("default_ui.xml")) << "<settings/>";
  std::ofstream(user.file("mine.xml")) << "<settings/>";
  struct Case {
    const char* name;
    std::string expected;
    std::size_t statusLines;
  };
  // A name found in neither folder still yields the path in the factory folder, so a returned path
  // is no proof that the file exists.
  const Case cases[] = {
      {"mine.xml", user.file("mine.xml"), 0},
      {"default_ui.xml", html.file("default_ui.xml"), 1},
      {"missing &\"gone\".xml", html.file("missing &\"gone\".xml"), 1},
  };
  for (const Case& c : cases) {
    // A recorder for each case keeps the count to the lines of that one lookup.
    LogRecorder log;
    EXPECT_EQ(findSettingsFile(properties, c.name), c.expected) << c.name;
    const auto lines = log.startingWith(logging::status, "User settings file ");
    ASSERT_EQ(lines.size(), c.statusLines) << c.name;
    if (c.statusLines == 0) continue;
    // Quoted with '&' escaping itself and the quote.
    const auto quoted = [](std::string path) {
      // The insert moves the special character one place on, so stepping by two passes both; a
      // smaller step would find the same character forever. For example a&"b becomes a&&"b with at
      // 3, then a&&&"b.
      for (std::size_t at = 0; (at = path.find_first_of("&\"", at)) != std::string::npos; at += 2) path.insert(at, "&");
      return "\"" + path + "\"";
    };
    EXPECT_EQ(lines[0], "User settings file " + quoted(user.file(c.name)) +
                            " not found. Will load factory default settings from " + quoted(c.expected) + ".")
        << c.name;
  }
}

}  // namespace
}  // namespace test
}  // namespace norvex
