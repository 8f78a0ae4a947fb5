// Uploads: settings files stored under their own name or the next free one,
// names that would leave the setting folder refused, files that are no
// settings file or too large refused; installers handed to a fake updater
// for the simulated WX-family instrument, refused for the second-family one.

#include "ConnectionDevice.hpp"
#include "DAQConnection.hpp"
#include "DataServerProcess.hpp"
#include "Device.hpp"
#include "SessionUpload.hpp"
#include "Settings.hpp"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace norvex {
namespace {

namespace fs = boost::filesystem;

const char kSettings[] = "<?xml version=\"1.0\"?><settings><format>4</format><ui/></settings>";
const char kInstaller[] = "CorvixLinuxARM32-16.04.12345.tar.gz";

std::vector<std::uint8_t> bytes(const std::string& text) { return std::vector<std::uint8_t>(text.begin(), text.end()); }

std::string readText(const fs::path& file) {
  std::ifstream in(file.string(), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> listing(const fs::path& folder) {
  std::vector<std::string> names;
  if (!fs::exists(folder)) return names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class ScopedVariable {
public:
  ScopedVariable(const char* name, const std::string& value) : name_i(name) {
    if (const char* old = std::getenv(name)) old_i = old, had_i = true;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() {
    if (had_i) {
      ::setenv(name_i, old_i.c_str(), 1);
    } else {
      ::unsetenv(name_i);
    }
  }

private:
  const char* name_i;
  std::string old_i;
  bool had_i = false;
};

struct Folder {
  Folder() : path(fs::path(testing::TempDir()) / ("upload_" + std::to_string(::getpid()) + "_" + std::to_string(next++))) {
    fs::create_directories(path / "tmp");
  }
  ~Folder() { fs::remove_all(path); }
  fs::path path;
  static int next;
};
int Folder::next = 0;

TEST(SettingsUpload, NamesTypesContentAndSize) {
  const std::string big = std::string("<settings><ui>") + std::string(kMaxSettingsFileBytes, ' ') + "</ui></settings>";
  struct Case {
    const char* what;
    std::string name;
    std::string type;
    std::string content;
    std::vector<std::string> before;  // settings folder before the upload
    std::vector<std::string> after;   // and after it
    const char* title;
    std::string message;
  };
  const Case cases[] = {
      {"a new name", "device.xml", "text/xml", kSettings, {}, {"device.xml"}, "Corvix Settings File Upload",
       "Saving uploaded settings file device.xml\n"},
      {"a taken name", "device.xml", "text/xml", kSettings, {"device.xml"}, {"device.xml", "device_1.xml"},
       "Corvix Settings File Upload", "User settings file 'device.xml' already exists, saving as 'device_1.xml'\n"},
      {"two taken names", "device.xml", "text/xml", kSettings, {"device.xml", "device_1.xml"},
       {"device.xml", "device_1.xml", "device_2.xml"}, "Corvix Settings File Upload", "saving as 'device_2.xml'"},
      {"a dotted stem", "a.b.xml", "text/xml", kSettings, {"a.b.xml"}, {"a.b.xml", "a.b_1.xml"},
       "Corvix Settings File Upload", "saving as 'a.b_1.xml'"},
      {"a parent step", "../x.xml", "text/xml", kSettings, {}, {}, "Corvix Settings File Upload",
       "The settings file name '../x.xml' is refused: "},
      {"a sub folder", "sub/x.xml", "text/xml", kSettings, {}, {}, "Corvix Settings File Upload", "is refused: "},
      {"an absolute path", "/etc/x.xml", "text/xml", kSettings, {}, {}, "Corvix Settings File Upload", "is refused: "},
      {"not a settings file", "page.xml", "text/xml", "<html/>", {}, {}, "Invalid Upload",
       "Uploaded file 'page.xml' is not a settings file: it has no 'settings' element\n"
       "Uploaded file type 'text/xml' is not supported. Ignoring upload.\n"},
      {"not XML", "bad.xml", "text/xml", "<settings>", {}, {}, "Invalid Upload", "is not a settings file: "},
      {"a document type", "dtd.xml", "text/xml", "<!DOCTYPE settings [<!ENTITY e \"x\">]><settings>&e;</settings>",
       {}, {}, "Invalid Upload", "is not a settings file: "},
      {"over the reader's limit", "big.xml", "text/xml", big, {}, {}, "Corvix Settings File Upload",
       "Uploaded settings file is larger than 4194304 bytes. Ignoring upload.\n"},
      {"upper-case ending", "device.XML", "text/xml", kSettings, {}, {}, "Invalid Upload",
       "Uploaded file type 'text/xml' is not supported. Ignoring upload.\n"},
      {"another type", "device.xml", "application/xml", kSettings, {}, {}, "Invalid Upload",
       "Uploaded file type 'application/xml' is not supported. Ignoring upload.\n"},
      {"empty", "device.xml", "text/xml", "", {}, {}, "Invalid Upload", "Uploaded file is empty. Ignoring upload.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Folder folder;
    const ScopedVariable tmp("TMPDIR", (folder.path / "tmp").string());
    const fs::path settings = folder.path / "setting";
    fs::create_directories(settings);
    for (const std::string& name : c.before) std::ofstream((settings / name).string()) << "old " << name;
    UploadPlaces places;
    places.settingFolder = settings.string();
    std::ostringstream messages;
    EXPECT_EQ(acceptUpload(places, c.name, c.type, bytes(c.content), messages), c.title);
    const std::string head = "Uploaded file: " + c.name + "\nType: " + c.type + "\nSize: " +
                             std::to_string(c.content.size()) + " bytes\n";
    EXPECT_EQ(messages.str().substr(0, head.size()), head);
    EXPECT_NE(messages.str().find(c.message), std::string::npos) << messages.str();
    EXPECT_EQ(listing(settings), c.after);
    // Earlier files keep their content; the new one holds the upload.
    for (const std::string& name : c.before) EXPECT_EQ(readText(settings / name), "old " + name);
    if (c.after.size() > c.before.size()) EXPECT_EQ(readText(settings / c.after.back()), c.content);
    EXPECT_EQ(listing(folder.path / "tmp"), std::vector<std::string>{}) << "the check's copy is gone";
    EXPECT_FALSE(fs::exists(folder.path / "x.xml"));
  }
}

// A link in the setting folder is a taken name: nothing is written through it.
TEST(SettingsUpload, LinkIsNeverFollowed) {
  Folder folder;
  const fs::path settings = folder.path / "setting";
  fs::create_directories(settings);
  fs::create_symlink(folder.path / "outside.xml", settings / "device.xml");
  UploadPlaces places;
  places.settingFolder = settings.string();
  std::ostringstream messages;
  acceptUpload(places, "device.xml", "text/xml", bytes(kSettings), messages);
  EXPECT_FALSE(fs::exists(folder.path / "outside.xml"));
  EXPECT_EQ(readText(settings / "device_1.xml"), kSettings);
}

// The device type of each family's simulated instrument, as a session sees it.
std::string wxDeviceType(const std::string& serial) {
  const ScopedVariable pcie("VQ_TEST_SIM_PCIE", serial);
  test::DataServerProcess server(VQ_DATASERVER_FAKEDEVICES_PATH, {"--interface-pcie", "1"});
  DAQConnection conn("127.0.0.1", server.port(), VQ_API_VERSION_5);
  conn.connect();
  test::connectListedDevice(conn, serial);
  Device device;
  device.detectFeatures(conn, serial);
  EXPECT_EQ(device.deviceFamily(), "WXLI") << device.deviceType();
  return device.deviceType();
}

std::string qmbDeviceType() {
  std::unique_ptr<test::SimDeviceProcess> sim;
  std::unique_ptr<test::DataServerProcess> server;
  const std::string failure = test::startDeviceAndServer(VQ_SIMDEVICE_PATH, VQ_DATASERVER_PATH, sim, server);
  EXPECT_EQ(failure, "");
  DAQConnection conn("127.0.0.1", server->port(), VQ_API_VERSION_5);
  conn.connect();
  Device device;
  device.detectFeatures(conn, "dev0");
  EXPECT_EQ(device.deviceFamily(), "QMB") << device.deviceType();
  return device.deviceType();
}

// Installs a fake updater first on PATH: it writes what it got into a record
// file and then ends as `ending` says.
struct FakeUpdater {
  FakeUpdater(const fs::path& folder, const std::string& ending)
      : bin(folder / "bin"), record(folder / "record.txt"),
        path("PATH", bin.string() + ":" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")),
        recordVariable("VQ_TEST_UPDATER_RECORD", record.string()) {
    fs::create_directories(bin);
    const fs::path script = bin / "corvix_update";
    std::ofstream(script.string())
        << "#!/bin/sh\n"
           "{ echo \"args=$#\"; echo \"env=$1\"; cat \"$1\"; line=$(cat \"$1\");\n"
           "  echo \"bytes=$(cat \"${line#INSTALLER_FILE=}\")\"; echo \"mode=$(stat -c %a \"$(dirname \"$1\")\")\";\n"
           "} > \"$VQ_TEST_UPDATER_RECORD\"\n"
        << ending << "\n";
    fs::permissions(script, fs::owner_all);
  }
  fs::path bin;
  fs::path record;
  ScopedVariable path;
  ScopedVariable recordVariable;
};

TEST(SoftwareUpdate, UpdaterRunsForTheWXInstrumentOnly) {
  const std::string wx = wxDeviceType("dev3012");
  const std::string qmb = qmbDeviceType();
  ASSERT_FALSE(wx.empty());
  const std::string installer = "installer bytes \x01\x02";
  struct Case {
    const char* what;
    std::string deviceType;
    std::string updater;  // empty: not configured
    std::string ending;   // of the fake updater
    std::string fileName;
    std::string type;
    std::uint64_t cap;
    bool runs;
    std::string message;
  };
  const Case cases[] = {
      {"success", wx, "corvix_update", "exit 0", kInstaller, "application/gzip", kMaxInstallerBytes, true,
       "Corvix software update successful. The servers will be restarted...\n"
       "Refresh your browser window to access the newly installed Corvix installation\n"},
      {"other type name", wx, "corvix_update", "exit 0", kInstaller, "application/x-gzip", kMaxInstallerBytes, true,
       "Corvix software update successful."},
      {"non-zero exit", wx, "corvix_update", "exit 3", kInstaller, "application/gzip", kMaxInstallerBytes, true,
       "Corvix update failed with exit status 768, child exit status 3\n"},
      {"killed by a signal", wx, "corvix_update", "kill -9 $$", kInstaller, "application/gzip", kMaxInstallerBytes,
       true, "Corvix update failed with exit status 9, terminated by signal 9\n"},
      {"updater missing", wx, "no_such_updater", "exit 0", kInstaller, "application/gzip", kMaxInstallerBytes, false,
       "Corvix software update executable 'no_such_updater' (web server option --updater) could not be started"},
      {"not configured", wx, "", "exit 0", kInstaller, "application/gzip", kMaxInstallerBytes, false,
       "Corvix software update is off: no updater is configured (web server option --updater). Ignoring upload.\n"},
      {"over the cap", wx, "corvix_update", "exit 0", kInstaller, "application/gzip", 10, false,
       "Corvix software installer CorvixLinuxARM32-16.04.12345.tar.gz is larger than 10 bytes. Ignoring upload.\n"},
      {"second family", qmb, "corvix_update", "exit 0", kInstaller, "application/gzip", kMaxInstallerBytes, false,
       "Corvix software update is not supported for device type " + qmb + ". Ignoring upload.\n"},
      {"one-digit group", wx, "corvix_update", "exit 0", "CorvixLinuxARM32-6.04.12345.tar.gz", "application/gzip",
       kMaxInstallerBytes, false, "Uploaded file type 'application/gzip' is not supported. Ignoring upload.\n"},
      {"two groups", wx, "corvix_update", "exit 0", "CorvixLinuxARM32-16.04.tar.gz", "application/gzip",
       kMaxInstallerBytes, false, "is not supported. Ignoring upload.\n"},
      {"octet stream", wx, "corvix_update", "exit 0", kInstaller, "application/octet-stream", kMaxInstallerBytes,
       false, "Uploaded file type 'application/octet-stream' is not supported. Ignoring upload.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Folder folder;
    const ScopedVariable tmp("TMPDIR", (folder.path / "tmp").string());
    const FakeUpdater updater(folder.path, c.ending);
    UploadPlaces places;
    places.settingFolder = (folder.path / "setting").string();
    places.updaterCommand = c.updater;
    places.deviceType = c.deviceType;
    places.maxInstallerBytes = c.cap;
    std::ostringstream messages;
    const std::string title = acceptUpload(places, c.fileName, c.type, bytes(installer), messages);
    EXPECT_NE(messages.str().find(c.message), std::string::npos) << messages.str();
    EXPECT_EQ(listing(folder.path / "tmp"), std::vector<std::string>{}) << "the private folder is removed";
    EXPECT_EQ(fs::exists(updater.record), c.runs);
    if (c.runs) {
      EXPECT_EQ(title, "Corvix Software Update");
      EXPECT_NE(messages.str().find("Starting Corvix software update using  installer file " + c.fileName + "\n"),
                std::string::npos);
      // One argument, the environment file's path in a private folder of
      // its own; its one line names the installer beside it.
      std::istringstream record(readText(updater.record));
      std::string args, env, line, content, mode;
      std::getline(record, args);
      std::getline(record, env);
      std::getline(record, line);
      std::getline(record, content);
      std::getline(record, mode);
      EXPECT_EQ(args, "args=1");
      const std::string prefix = "env=" + (folder.path / "tmp").string() + "/vqWebServer-upload-";
      ASSERT_EQ(env.substr(0, prefix.size()), prefix) << env;
      const std::string envFile = env.substr(4);
      const std::string privateFolder = envFile.substr(0, envFile.rfind('/'));
      EXPECT_EQ(envFile, privateFolder + "/corvix_update.env");
      EXPECT_EQ(line, "INSTALLER_FILE=" + privateFolder + "/" + c.fileName);
      EXPECT_EQ(content, "bytes=" + installer);
      EXPECT_EQ(mode, "mode=700");
    }
  }
}

}  // namespace
}  // namespace norvex
