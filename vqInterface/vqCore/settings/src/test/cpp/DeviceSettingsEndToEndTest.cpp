// The device settings module end to end: the real data server with the
// simulated device; files read back by Python's xml.etree.
#include "ConnectionDevice.hpp"
#include "DAQServer.hpp"
#include "ExternalReaders.hpp"
#include "ModuleFixture.hpp"
#include "Settings.hpp"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>

namespace norvex {
namespace test {
namespace {

namespace fs = boost::filesystem;

// One simulated device and one data server serve the whole suite, while every test gets its own
// client, home and folder. A test calls module() for a handle with device, folder and error mode
// set. It then calls command(), which sets file name and command, executes, polls until finished
// and returns the error text. The device outlives each test, so a node left changed is still
// changed in the next one.
class DeviceSettingsEndToEnd : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // A start failure is only kept here as text, and SetUp reports it for every test. Empty text
    // means both processes are up.
    setUpFailure_s = startDeviceAndServer(VQ_SIMDEVICE_PATH, VQ_DATASERVER_PATH, device_s, server_s);
  }
  static void TearDownTestSuite() {
    // Reverse order of use: the server goes before the device it is connected to.
    server_s.reset();
    device_s.reset();
  }
  void SetUp() override {
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs with server_s or
    // client_i still null.
    ASSERT_EQ(setUpFailure_s, "");
    client_i = std::make_unique<vqDAQServer>("127.0.0.1", server_s->port(), VQ_API_VERSION_5);
  }

  // File name and command are left to command(). With 0, a failed command only leaves its error
  // text and the handle can take further commands. With 1, finished() throws the error, so tests
  // using 1 call command() only for commands that must succeed.
  std::uint64_t module(std::int64_t throwOnError) {
    const std::uint64_t handle = client_i->deviceSettings(0);
    client_i->set(handle, "devicesettings/device", std::string("dev0"));
    client_i->set(handle, "devicesettings/path", dir_i.path());
    client_i->set(handle, "devicesettings/throwonerror", throwOnError);
    return handle;
  }

  // Runs one command and waits for its end; the error text afterwards.
  std::string command(std::uint64_t handle, const std::string& name, const std::string& fileName = "s") {
    // The name goes in without its extension: "s" ends up as s.xml in the folder set by module().
    client_i->set(handle, "devicesettings/filename", fileName);
    client_i->set(handle, "devicesettings/command", name);
    client_i->execute(handle);
    // The deadline turns a command that hangs into a failed check naming the command, instead of a
    // test run that never ends.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!client_i->finished(handle) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(client_i->finished(handle)) << name;
    return text(handle, "devicesettings/errortext");
  }

  std::string text(std::uint64_t handle, const std::string& path) {
    DAQNodeTree tree;
    client_i->get(handle, path, tree);
    // The cast gives null for a node that is not a string, hence the fallback text. The path must
    // name one existing node, since the first one returned is taken.
    auto node = std::dynamic_pointer_cast<vqData<std::string>>(tree.begin()->second);
    return node ? node->latestChunk().samples.back() : "(no text)";
  }

  // Every enable and autorange node of the device with its value.
  std::map<std::string, std::int64_t> switches() {
    std::vector<std::string> paths;
    client_i->listNodes("/dev0", 15, paths);
    std::map<std::string, std::int64_t> values;
    // The finder matches whole paths and ignores case. "/dev0/sigouts/1/enables/3" matches through
    // the optional S and the optional index, while a path that goes on after the index does not.
    const NodeFinder isSwitch(".*/ENABLES?(/[0-9]+)?|.*/AUTORANGE");
    for (const std::string& path : paths) {
      if (isSwitch(path)) values[path] = client_i->getInt(path);
    }
    return values;
  }

  static std::unique_ptr<SimDeviceProcess> device_s;
  static std::unique_ptr<DataServerProcess> server_s;
  static std::string setUpFailure_s;
  // Members are built before SetUp creates the client. client_i is declared last and so destroyed
  // first, while the home and the folder still exist.
  TemporaryHome home_i;
  TempDir dir_i;
  std::unique_ptr<vqDAQServer> client_i;
};

std::unique_ptr<SimDeviceProcess> DeviceSettingsEndToEnd::device_s;
std::unique_ptr<DataServerProcess> DeviceSettingsEndToEnd::server_s;
std::string DeviceSettingsEndToEnd::setUpFailure_s;

TEST_F(DeviceSettingsEndToEnd, SaveReadByXmlEtreeThenLoadRestoresChangedNodes) {
  const std::uint64_t handle = module(1);
  ASSERT_EQ(command(handle, "save"), "");
  const std::string file = dir_i.file("s.xml");
  // The script prints one line for the root, one for the device type and one per value, six in
  // all, and the checks below read them in that order. Node /dev0/demods/0/rate is looked up as
  // demods/ch0/rate, because an XML element name cannot begin with a digit.
  const std::string script =
      "import sys, xml.etree.ElementTree as E\n"
      "root = E.parse(sys.argv[1]).getroot()\n"
      "ds = root.find('deviceSettings')\n"
      "print(root.tag, root.get('format'), ds.get('deviceSerial'))\n"
      "print(ds.get('deviceType'))\n"
      "for p in ('demods/ch0/rate', 'demods/ch0/timeconstant', 'demods/ch0/order', 'demods/ch1/harmonic'):\n"
      "  print(float(ds.find('nodes/' + p).text))\n";
  writeFile(dir_i.file("check.py"), script);
  std::string output;
  ASSERT_EQ(run(std::string(kPython) + " " + dir_i.file("check.py") + " " + file, output), 0) << output;
  std::istringstream lines(output);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "settings 4 dev0");
  std::getline(lines, line);
  std::vector<std::uint8_t> type;
  client_i->getByte("/dev0/features/devtype", type);
  EXPECT_EQ(line, std::string(type.begin(), type.end()));
  // Must keep the order of the script's tuple: values and paths are paired only by line position.
  for (const char* path :
       {"/dev0/demods/0/rate", "/dev0/demods/0/timeconstant", "/dev0/demods/0/order", "/dev0/demods/1/harmonic"}) {
    std::getline(lines, line);
    // The file's text holds a double to its last unit or so.
    EXPECT_DOUBLE_EQ(std::stod(line), client_i->getDouble(path)) << path;
  }

  const double timeConstant = client_i->getDouble("/dev0/demods/0/timeconstant");
  const std::int64_t order = client_i->getInt("/dev0/demods/0/order");
  client_i->setDouble("/dev0/demods/0/timeconstant", 0.25);
  // Picks a value that surely differs: 4 becomes 5, anything else becomes 4.
  client_i->setInt("/dev0/demods/0/order", order == 4 ? 5 : 4);
  client_i->sync();
  // Without this check, a device that ignored the change would let the load below pass without
  // restoring anything.
  ASSERT_NE(client_i->getDouble("/dev0/demods/0/timeconstant"), timeConstant);
  ASSERT_EQ(command(handle, "load"), "");
  // Compared exactly, unlike the file's text above: the device must report the very value it had
  // before.
  EXPECT_EQ(client_i->getDouble("/dev0/demods/0/timeconstant"), timeConstant);
  EXPECT_EQ(client_i->getInt("/dev0/demods/0/order"), order);

  // "read" hands every settings node over once.
  ASSERT_EQ(command(handle, "read"), "");
  DAQNodeTree tree;
  client_i->read(handle, tree);
  EXPECT_EQ(tree.count("/dev0/demods/0/timeconstant"), 1u);
  // Emptied so that a node left over from the first read cannot pass for a second handover.
  tree.clear();
  client_i->read(handle, tree);
  EXPECT_EQ(tree.count("/dev0/demods/0/timeconstant"), 0u);

  // A second save keeps the document and its head.
  const std::string first = readFile(file);
  ASSERT_EQ(command(handle, "save"), "");
  // Cuts from the opening tag up to, but not including, the closing one. Revision and modification
  // time lie in between, so the second save must leave both as they were.
  const std::string head = first.substr(first.find("<head>"), first.find("</head>") - first.find("<head>"));
  EXPECT_NE(readFile(file).find(head), std::string::npos);
}

TEST_F(DeviceSettingsEndToEnd, BadFilesAndNamesAreReportedAndLeaveTheDeviceAlone) {
  // Failures are expected here, and with 0 one handle can go through all of them.
  const std::uint64_t handle = module(0);
  // On, so that a load switching automatic ranging off would show.
  std::vector<std::string> paths;
  client_i->listNodes("/dev0", 15, paths);
  const NodeFinder isAutorange(".*/SIGOUTS/.*/AUTORANGE");
  int on = 0;
  for (const std::string& path : paths) {
    if (!isAutorange(path)) continue;
    client_i->setInt(path, 1);
    ++on;
  }
  client_i->sync();
  const std::map<std::string, std::int64_t> before = switches();
  // If no node matched, the comparison after the refused loads would prove nothing.
  ASSERT_GT(on, 0);
  for (const auto& [path, value] : before) {
    if (isAutorange(path)) {
      EXPECT_EQ(value, 1) << path;
    }
  }
  std::string deep;
  // 100 levels against the 32 allowed by kMaxSettingsDepth.
  for (int i = 0; i < 100; ++i) deep += "<a>";
  struct Case {
    const char* name;
    std::string content;
    std::string errorText;
  };
  // Well formed and for the right device, but without a nodes element. It gets past the file
  // checks and is refused by the load itself, so its text is a general headline without the file's
  // name.
  const std::string noNodes =
      "<settings format=\"4\"><deviceSettings deviceSerial=\"dev0\"><options/>"
      "</deviceSettings></settings>";
  const Case cases[] = {
      {"nonodes", noNodes, "Error loading settings."},
      {"notxml", "not a settings file", "Settings file " + dir_i.file("notxml.xml") + " is not a valid settings file."},
      {"deep", deep, "Settings file " + dir_i.file("deep.xml") + " is not a valid settings file."},
      {"large", std::string(kMaxSettingsFileBytes + 1, ' '),
       "Settings file " + dir_i.file("large.xml") + " is not a valid settings file."},
      {"nodevice", "<settings format=\"4\"><ui/></settings>",
       "Settings file " + dir_i.file("nodevice.xml") + " does not contain device settings."},
  };
  for (const Case& c : cases) {
    writeFile(dir_i.file(std::string(c.name) + ".xml"), c.content);
    EXPECT_EQ(command(handle, "load", c.name), c.errorText) << c.name;
  }
  // No refused load switched anything (nothing switches them back between).
  EXPECT_EQ(switches(), before);
  EXPECT_EQ(command(handle, "load", "missing"), "Settings file " + dir_i.file("missing.xml") + " does not exist.");
  // A save keeps the web server's sections, and leaves a file of them alone
  // when it is of the old layout.
  writeFile(dir_i.file("old.xml"), "<ui><tab>1</tab></ui>");
  EXPECT_EQ(command(handle, "save", "old"),
            "Settings file " + dir_i.file("old.xml") + " is an old format file containing only ui settings.");
  EXPECT_EQ(readFile(dir_i.file("old.xml")), "<ui><tab>1</tab></ui>");
  // This file has the settings element, so the save adds the device's section beside ui instead of
  // refusing as it did for old.xml.
  writeFile(dir_i.file("shared.xml"), "<settings format=\"4\"><ui><tab>1</tab></ui></settings>");
  EXPECT_EQ(command(handle, "save", "shared"), "");
  const std::string shared = readFile(dir_i.file("shared.xml"));
  EXPECT_NE(shared.find("<tab>1</tab>"), std::string::npos);
  // The search text also fixes deviceType as the first attribute.
  EXPECT_NE(shared.find("<deviceSettings deviceType="), std::string::npos);
  // The device is shared with the other tests, so ranging is switched off again.
  for (const std::string& path : paths) {
    if (isAutorange(path)) client_i->setInt(path, 0);
  }

  // Names that would leave the folder, and folders outside the data root.
  EXPECT_EQ(command(handle, "save", "../escape"), "Error during saving of settings.");
  EXPECT_FALSE(fs::exists(fs::path(dir_i.path()).parent_path() / "escape.xml"));
  fs::create_directories(fs::path(dir_i.path()) / "root" / "sub");
  // The path parameter still names the parent of this root, so the next save is refused although
  // the same folder served before.
  client_i->setDataRoot(dir_i.file("root"));
  EXPECT_EQ(command(handle, "save", "s"), "Error during saving of settings.") << "the folder lies outside";
  EXPECT_FALSE(fs::exists(dir_i.file("s.xml")));
  // A relative folder is taken from the data root, giving root/sub/s.xml.
  client_i->set(handle, "devicesettings/path", std::string("sub"));
  EXPECT_EQ(command(handle, "save", "s"), "");
  EXPECT_TRUE(fs::exists(dir_i.file("root/sub/s.xml")));
  // The default settings folder stays admitted.
  fs::create_directories(home_i.saveFolder() / "setting");
  client_i->set(handle, "devicesettings/path", (home_i.saveFolder() / "setting").string());
  EXPECT_EQ(command(handle, "save", "s"), "");
  EXPECT_TRUE(fs::exists(home_i.saveFolder() / "setting" / "s.xml"));
}

TEST_F(DeviceSettingsEndToEnd, AnErrorWithThrowOnErrorReachesTheClientAndFinishWaitsForACommand) {
  const std::uint64_t waiting = module(1);
  client_i->set(waiting, "devicesettings/command", std::string("read_none"));
  client_i->execute(waiting);
  const auto start = std::chrono::steady_clock::now();
  // Called without polling first: finish itself has to wait until the command is done.
  client_i->finish(waiting);
  EXPECT_TRUE(client_i->finished(waiting));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << "a hang guard";

  const std::uint64_t handle = module(1);
  client_i->set(handle, "devicesettings/filename", std::string("missing"));
  client_i->set(handle, "devicesettings/command", std::string("load"));
  client_i->execute(handle);
  std::string message = "(no exception)";
  // The error arrives from the module's thread at some later moment, so finished() is asked up to
  // 1000 times, 10 ms apart, until it throws.
  for (int i = 0; i < 1000 && message == "(no exception)"; ++i) {
    message = messageOf([&] { client_i->finished(handle); });
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // rfind with position 0 finds the text only at the very start, which makes this a prefix check.
  EXPECT_EQ(message.rfind("Error during loading of settings: ", 0), 0u) << message;
  EXPECT_NE(message.find("Settings file " + dir_i.file("missing.xml") + " does not exist."), std::string::npos);
  // The error is delivered once: after the throw the same call answers normally.
  EXPECT_TRUE(client_i->finished(handle));
  // The exception carries headline and detail, the parameter the headline alone. With throwonerror
  // 0, the test above finds the file's own message here for the same kind of failure.
  EXPECT_EQ(text(handle, "devicesettings/errortext"), "Error during loading of settings.");

  const std::uint64_t unset = client_i->deviceSettings(0);
  // A missing device is refused by execute itself, in the caller's thread, so no command starts
  // and the module still counts as finished.
  EXPECT_EQ(messageOf([&] { client_i->execute(unset); }),
            "Device has not been set. The parameter 'devicesettings/device' must be set to a device ID in order "
            "for the device settings module to work");
  EXPECT_TRUE(client_i->finished(unset));
}

}  // namespace
}  // namespace test
}  // namespace norvex
