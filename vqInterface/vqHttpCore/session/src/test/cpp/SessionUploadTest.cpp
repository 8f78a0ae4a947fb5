// Uploads: settings files stored under their own name or the next free one,
// names that would leave the setting folder refused, files that are no
// settings file or too large refused; installers handed by a session to a
// fake updater for the simulated WX-family instrument, refused for the
// second-family one.

#include "ConnectionDevice.hpp"
#include "DAQConnection.hpp"
#include "DataServerProcess.hpp"
#include "Device.hpp"
#include "ExceptionCarrier.hpp"
#include "HTTPSessionImpl.hpp"
#include "SessionUpload.hpp"
#include "Settings.hpp"
#include "WebServerProperties.hpp"
#include "WebSession.hpp"

#include <gtest/gtest.h>
#include <boost/filesystem.hpp>

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace norvex {
namespace {

namespace fs = boost::filesystem;

// The smallest document used here as a settings file; the check looks for a settings element, so
// the refused cases either lack one, are not well-formed or carry a document type.
const char kSettings[] = "<?xml version=\"1.0\"?><settings><format>4</format><ui/></settings>";
// The name itself decides whether an upload counts as an installer: 16.04.12345 has three number
// groups, and the cases with 6.04.12345 or only 16.04 further down are turned away.
const char kInstaller[] = "CorvixLinuxARM32-16.04.12345.tar.gz";

// The bytes as the web server hands them over: a file of their own, outside
// the TMPDIR a case watches, gone after the call.
struct bytes : UploadedFile {
  // Passed as a temporary, the object lives until the full expression with the upload call ends,
  // so the file is there for the whole call and removed right after it.
  explicit bytes(const std::string& text) {
    // Each percent sign becomes a random hexadecimal digit, so uploads of parallel test runs do
    // not share a folder.
    folder = fs::path("/tmp") / fs::unique_path("vqupload-test-%%%%-%%%%");
    fs::create_directories(folder);
    path = (folder / "part").string();
    // Binary mode keeps the bytes as given, and the temporary stream is closed before the upload
    // reads the file, so size below matches what is on disk.
    std::ofstream(path, std::ios::binary) << text;
    size = text.size();
  }
  ~bytes() {
    boost::system::error_code ignored;
    // The overload with an error code is used because a destructor must not throw; a failed
    // clean-up is ignored.
    fs::remove_all(folder, ignored);
  }
  // Copying is ruled out since two objects would own, and delete, the same folder.
  bytes(const bytes&) = delete;
  bytes& operator=(const bytes&) = delete;
  fs::path folder;
};

std::string readText(const fs::path& file) {
  std::ifstream in(file.string(), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> listing(const fs::path& folder) {
  std::vector<std::string> names;
  // A missing folder reads as an empty one, so a case need not create it first.
  if (!fs::exists(folder)) return names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  // Directory iteration has no defined order; sorting makes the result comparable with the
  // expected lists, which therefore have to be sorted too.
  std::sort(names.begin(), names.end());
  return names;
}

// Sets an environment variable for one scope and then restores it, keeping apart a variable that
// was unset and one that was set but empty. Several of them nest correctly, as they are undone in
// reverse order.
class ScopedVariable {
public:
  ScopedVariable(const char* name, const std::string& value) : name_i(name) {
    // The comma joins both assignments under the one condition: had_i becomes true only when there
    // was a value to keep.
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
  // Only the pointer is kept, so the name must outlive the object; the callers pass string
  // literals.
  const char* name_i;
  std::string old_i;
  bool had_i = false;
};

// A test folder of its own for each object: the process id keeps parallel runs apart, the counter
// keeps apart the cases of one run. It holds a tmp folder ready for TMPDIR, which the tests watch
// for leftovers.
struct Folder {
  Folder()
      : path(fs::path(testing::TempDir()) / ("upload_" + std::to_string(::getpid()) + "_" + std::to_string(next++))) {
    fs::create_directories(path / "tmp");
  }
  ~Folder() { fs::remove_all(path); }
  fs::path path;
  static int next;
};
int Folder::next = 0;

// Each row uploads one file into a setting folder prepared with the before names, then compares
// the title, the messages, the folder's listing and the contents. A refused upload must leave the
// listing as it was.
TEST(SettingsUpload, NamesTypesContentAndSize) {
  // The blanks alone fill the limit and the tags add 14 and 16 bytes, so the file is 30 bytes
  // over. It is well-formed and has the right root, which leaves its size as the only ground for
  // refusal.
  const std::string big = std::string("<settings><ui>") + std::string(kMaxSettingsFileBytes, ' ') + "</ui></settings>";
  struct Case {
    const char* what;
    std::string name;
    std::string type;
    std::string content;
    std::vector<std::string> before;  // settings folder before the upload
    // Kept in sorted order to match listing. The full stop sorts before the underscore, so
    // device.xml comes before device_1.xml and a newly stored file is the last entry.
    std::vector<std::string> after;   // and after it
    const char* title;
    // Searched for anywhere in the messages, so a row may give just the part that matters to it.
    std::string message;
  };
  // The title shows how the upload was classed. A settings file that is refused for its name or
  // its size keeps the settings title; a wrong type, ending or content, or an empty file, is an
  // invalid upload. The number for a taken name goes before the last ending, so a.b.xml becomes
  // a.b_1.xml.
  const Case cases[] = {
      {"a new name",
       "device.xml",
       "text/xml",
       kSettings,
       {},
       {"device.xml"},
       "Corvix Settings File Upload",
       "Saving uploaded settings file device.xml\n"},
      {"a taken name",
       "device.xml",
       "text/xml",
       kSettings,
       {"device.xml"},
       {"device.xml", "device_1.xml"},
       "Corvix Settings File Upload",
       "User settings file 'device.xml' already exists, saving as 'device_1.xml'\n"},
      {"two taken names",
       "device.xml",
       "text/xml",
       kSettings,
       {"device.xml", "device_1.xml"},
       {"device.xml", "device_1.xml", "device_2.xml"},
       "Corvix Settings File Upload",
       "saving as 'device_2.xml'"},
      {"a dotted stem",
       "a.b.xml",
       "text/xml",
       kSettings,
       {"a.b.xml"},
       {"a.b.xml", "a.b_1.xml"},
       "Corvix Settings File Upload",
       "saving as 'a.b_1.xml'"},
      {"a parent step",
       "../x.xml",
       "text/xml",
       kSettings,
       {},
       {},
       "Corvix Settings File Upload",
       "The settings file name '../x.xml' is refused: "},
      {"a sub folder", "sub/x.xml", "text/xml", kSettings, {}, {}, "Corvix Settings File Upload", "is refused: "},
      {"an absolute path", "/etc/x.xml", "text/xml", kSettings, {}, {}, "Corvix Settings File Upload", "is refused: "},
      {"not a settings file",
       "page.xml",
       "text/xml",
       "<html/>",
       {},
       {},
       "Invalid Upload",
       "Uploaded file 'page.xml' is not a settings file: it has no 'settings' element\n"
       "Uploaded file type 'text/xml' is not supported. Ignoring upload.\n"},
      {"not XML", "bad.xml", "text/xml", "<settings>", {}, {}, "Invalid Upload", "is not a settings file: "},
      {"a document type",
       "dtd.xml",
       "text/xml",
       "<!DOCTYPE settings [<!ENTITY e \"x\">]><settings>&e;</settings>",
       {},
       {},
       "Invalid Upload",
       "is not a settings file: "},
      {"over the reader's limit",
       "big.xml",
       "text/xml",
       big,
       {},
       {},
       "Corvix Settings File Upload",
       "Uploaded settings file is larger than 4194304 bytes. Ignoring upload.\n"},
      {"upper-case ending",
       "device.XML",
       "text/xml",
       kSettings,
       {},
       {},
       "Invalid Upload",
       "Uploaded file type 'text/xml' is not supported. Ignoring upload.\n"},
      {"another type",
       "device.xml",
       "application/xml",
       kSettings,
       {},
       {},
       "Invalid Upload",
       "Uploaded file type 'application/xml' is not supported. Ignoring upload.\n"},
      {"empty", "device.xml", "text/xml", "", {}, {}, "Invalid Upload", "Uploaded file is empty. Ignoring upload.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Folder folder;
    // Declared after folder, so TMPDIR is restored before the directory it points to is deleted.
    const ScopedVariable tmp("TMPDIR", (folder.path / "tmp").string());
    const fs::path settings = folder.path / "setting";
    fs::create_directories(settings);
    // Each earlier file holds its own name as content, so an overwritten or swapped file shows up
    // in the comparison below.
    for (const std::string& name : c.before) std::ofstream((settings / name).string()) << "old " << name;
    UploadPlaces places;
    places.settingFolder = settings.string();
    std::ostringstream messages;
    EXPECT_EQ(acceptUpload(places, c.name, c.type, bytes(c.content), messages), c.title);
    // These three lines open the messages of every upload, refused ones included; the empty file
    // reports a size of 0 bytes.
    const std::string head = "Uploaded file: " + c.name + "\nType: " + c.type +
                             "\nSize: " + std::to_string(c.content.size()) + " bytes\n";
    EXPECT_EQ(messages.str().substr(0, head.size()), head);
    EXPECT_NE(messages.str().find(c.message), std::string::npos) << messages.str();
    EXPECT_EQ(listing(settings), c.after);
    // Earlier files keep their content; the new one holds the upload.
    for (const std::string& name : c.before) EXPECT_EQ(readText(settings / name), "old " + name);
    // One more name after than before means the upload was stored; by the sort order it is the
    // last one.
    if (c.after.size() > c.before.size()) {
      EXPECT_EQ(readText(settings / c.after.back()), c.content);
    }
    EXPECT_EQ(listing(folder.path / "tmp"), std::vector<std::string>{}) << "the check's copy is gone";
    // The setting folder lies directly in folder.path, so ../x.xml would have landed exactly here.
    EXPECT_FALSE(fs::exists(folder.path / "x.xml"));
  }
}

// A link in the setting folder is a taken name: nothing is written through it.
TEST(SettingsUpload, LinkIsNeverFollowed) {
  Folder folder;
  const fs::path settings = folder.path / "setting";
  fs::create_directories(settings);
  // The link's target does not exist. A check that follows links would report device.xml as free,
  // and writing to it would then create outside.xml.
  fs::create_symlink(folder.path / "outside.xml", settings / "device.xml");
  UploadPlaces places;
  places.settingFolder = settings.string();
  std::ostringstream messages;
  acceptUpload(places, "device.xml", "text/xml", bytes(kSettings), messages);
  EXPECT_FALSE(fs::exists(folder.path / "outside.xml"));
  // The upload went to the next free name, just as it would beside an ordinary file called
  // device.xml.
  EXPECT_EQ(readText(settings / "device_1.xml"), kSettings);
}

// A session of the web server with the updater option, connected to the
// instrument `serial` of a data server; its device is detected as a session
// does once the page chose it.
struct InstrumentSession {
  InstrumentSession(const fs::path& folder, std::uint16_t port, const std::string& serial)
      : props("127.0.0.1", 8006, true, "127.0.0.1", port, (folder / "html").string(), (folder / "setting").string(),
              (folder / "data").string(), 0, 5, "") {
    // The session reads its configuration and page from this folder when it is made, so the files
    // are written first.
    fs::create_directories(folder / "html");
    const std::pair<const char*, const char*> files[] = {
        {"vqHttpConfig.xml", "<config><themes/></config>"},
        {"vqSignalProps.xml", "<signalProps/>"},
        {"localization.xml", "<resources><blocks/></resources>"},
        {"index.html", "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body/></html>"}};
    for (const auto& file : files) std::ofstream((folder / "html" / file.first).string()) << file.second;
    // Set before the session is constructed from these properties. It is a bare program name, so
    // it is looked up on PATH, where FakeUpdater puts its script first.
    props.updaterCommand = "corvix_update";
    session = std::make_unique<WebSession>(carrier, props, "7");
    impl::HTTPSessionImpl& inside = session->implementation();
    // The connection comes first, as feature detection asks the device through it; the update rule
    // depends on the device type found there.
    test::connectListedDevice(inside.connection(), serial);
    inside.context().device_i.detectFeatures(inside.connection(), serial);
  }
  const Device& device() { return session->implementation().context().device_i; }
  // The title and the messages of one upload.
  std::pair<std::string, std::string> upload(const std::string& name, const std::string& type,
                                             const std::string& data) {
    std::ostringstream messages;
    session->upload("file", name, type, bytes(data), messages);
    // The title is not returned by the upload but left in a path of the session for the page's
    // message dialog, so it is read back after the call.
    return {session->implementation().paths().getString("/local/msgdialog/title"), messages.str()};
  }

  WebServerProperties props;
  exception::ExceptionCarrier carrier;
  // Declared last and so destroyed first, while the carrier and the properties it was built with
  // still exist.
  std::unique_ptr<WebSession> session;
};

// Installs a fake updater first on PATH: it writes what it got into a record
// file and then ends as VQ_TEST_UPDATER_ENDING says.
struct FakeUpdater {
  // The members are initialised in the order of their declaration, and PATH is built from bin, so
  // bin has to stay ahead of path. Both variables return to their old values when the object goes.
  explicit FakeUpdater(const fs::path& folder)
      : bin(folder / "bin"),
        record(folder / "record.txt"),
        path("PATH", bin.string() + ":" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")),
        recordVariable("VQ_TEST_UPDATER_RECORD", record.string()) {
    fs::create_directories(bin);
    // The script writes six lines in a fixed order: argument count, environment file, its one
    // line, the installer's bytes, the folder's mode and the blocked signals. It does so before it
    // ends, so a failing or killed run leaves a record as well. expectUpdaterRecord reads the
    // lines in the same order; change both together.
    const fs::path script = bin / "corvix_update";
    // Python, not a shell: a shell clears its signal mask when it starts.
    std::ofstream(script.string())
        << "#!/usr/bin/python3\n"
           "import os, stat, sys\n"
           "env = sys.argv[1]\n"
           "line = open(env).read().rstrip('\\n')\n"
           "installer = open(line[len('INSTALLER_FILE='):], 'rb').read().decode('latin-1')\n"
           "mode = stat.S_IMODE(os.stat(os.path.dirname(env)).st_mode)\n"
           "blocked = [l.strip() for l in open('/proc/self/status') if l.startswith('SigBlk')][0]\n"
           "with open(os.environ['VQ_TEST_UPDATER_RECORD'], 'w') as record:\n"
           "    record.write('args=%d\\nenv=%s\\n%s\\nbytes=%s\\nmode=%o\\n%s\\n' %\n"
           "                 (len(sys.argv) - 1, env, line, installer, mode, blocked))\n"
           "ending = os.environ['VQ_TEST_UPDATER_ENDING']\n"
           "if ending == 'kill':\n"
           "    os.kill(os.getpid(), 9)\n"
           "sys.exit(int(ending))\n";
    // A file written by a stream is not executable; without this the updater could not be started.
    // The statement before has already closed it.
    fs::permissions(script, fs::owner_all);
  }
  fs::path bin;
  fs::path record;
  ScopedVariable path;
  ScopedVariable recordVariable;
};

// What the fake updater recorded: one argument, the environment file's path
// in a private folder of its own below TMPDIR, whose one line names the
// installer beside it.
void expectUpdaterRecord(const fs::path& record, const fs::path& tmp, const std::string& installer,
                         const std::string& content) {
  // The installer bytes must hold no line break, or the lines after them would shift. If the
  // updater never ran, the text is empty and the checks fail.
  std::istringstream lines(readText(record));
  std::string args, env, line, bytesLine, mode, blocked;
  std::getline(lines, args);
  std::getline(lines, env);
  std::getline(lines, line);
  std::getline(lines, bytesLine);
  std::getline(lines, mode);
  std::getline(lines, blocked);
  // Sixteen zeros are an empty mask of 64 signals. A mask is inherited through fork and exec, so
  // this shows that the upload cleared the caller's mask for the child.
  EXPECT_EQ(blocked, "SigBlk:\t0000000000000000") << "signals reach the updater";
  EXPECT_EQ(args, "args=1");
  const std::string prefix = "env=" + tmp.string() + "/vqWebServer-upload-";
  // An assertion, because the steps below cut the path out of this text; it leaves this function
  // only, not the calling test.
  ASSERT_EQ(env.substr(0, prefix.size()), prefix) << env;
  // Skips the four characters of env=. From env=/t/vqWebServer-upload-X/corvix_update.env the
  // folder becomes /t/vqWebServer-upload-X, and both files are then expected directly in it.
  const std::string envFile = env.substr(4);
  const std::string privateFolder = envFile.substr(0, envFile.rfind('/'));
  EXPECT_EQ(envFile, privateFolder + "/corvix_update.env");
  EXPECT_EQ(line, "INSTALLER_FILE=" + privateFolder + "/" + installer);
  EXPECT_EQ(bytesLine, "bytes=" + content);
  // Only the owner may enter the folder, so other users of the machine cannot reach the installer
  // while the updater works.
  EXPECT_EQ(mode, "mode=700");
}

// Runs the three ways an updater can end through a whole session, then the rules that are checked
// before it starts through acceptUpload alone, and last an instrument of the other family, for
// which it must not start.
TEST(SoftwareUpdate, UpdaterRunsForTheWXInstrumentOnly) {
  Folder folder;
  const ScopedVariable tmp("TMPDIR", (folder.path / "tmp").string());
  const FakeUpdater updater(folder.path);
  // The two control bytes show that the content arrives unchanged; together with the text it is 18
  // bytes long, which the cap of 10 below relies on.
  const std::string installer = "installer bytes \x01\x02";

  // Set before the server is started, because a child process gets its environment when it is
  // created.
  const ScopedVariable pcie("VQ_TEST_SIM_PCIE", "dev3012");
  test::DataServerProcess wxServer(VQ_DATASERVER_FAKEDEVICES_PATH, {"--interface-pcie", "1"});
  InstrumentSession wx(folder.path / "wx", wxServer.port(), "dev3012");
  // A wrong device would make all the checks below meaningless, so the test stops here.
  ASSERT_EQ(wx.device().deviceFamily(), "WXLI") << wx.device().deviceType();
  struct Ending {
    const char* what;
    const char* ending;
    std::string message;
  };
  // The first number is the raw wait status: an exit code sits in its high byte, so exit 3 gives 3
  // * 256 = 768, while death by signal 9 gives plain 9. The second number is the decoded one.
  const Ending endings[] = {
      {"success", "0",
       "Corvix software update successful. The servers will be restarted...\n"
       "Refresh your browser window to access the newly installed Corvix installation\n"},
      {"non-zero exit", "3", "Corvix update failed with exit status 768, child exit status 3\n"},
      {"killed by a signal", "kill", "Corvix update failed with exit status 9, terminated by signal 9\n"},
  };
  for (const Ending& e : endings) {
    SCOPED_TRACE(e.what);
    const ScopedVariable ending("VQ_TEST_UPDATER_ENDING", e.ending);
    // Removes the record of the run before, so that a run which never started the updater cannot
    // pass with the old one.
    fs::remove(updater.record);
    // As on the web server's thread: every signal blocked.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    // SIGKILL cannot be blocked, so the killed ending still works under this mask.
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    const auto result = wx.upload(kInstaller, "application/gzip", installer);
    // Restored before any check, so the rest of the test runs with the usual signals whatever the
    // upload did.
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    EXPECT_EQ(result.first, "Corvix Software Update");
    // The outcome has to follow the starting line directly, with nothing between them.
    EXPECT_NE(result.second.find(std::string("Starting Corvix software update using  installer file ") + kInstaller +
                                 "\n" + e.message),
              std::string::npos)
        << result.second;
    expectUpdaterRecord(updater.record, folder.path / "tmp", kInstaller, installer);
    EXPECT_EQ(listing(folder.path / "tmp"), std::vector<std::string>{}) << "the private folder is removed";
  }

  // The rules before the updater runs, for the same instrument.
  struct Case {
    const char* what;
    std::string updater;  // empty: not configured
    std::string fileName;
    std::string type;
    // The installer limit is a field of UploadPlaces, so a case can lower it to 10 bytes instead
    // of writing a huge file.
    std::uint64_t cap;
    std::string message;
  };
  // Both gzip type names are accepted, and the updater may be given by name or by full path. A
  // folder as updater counts as not existing. A name that does not fit the installer pattern is
  // reported as an unsupported type, even though the type itself is a good one.
  const Case cases[] = {
      {"other type name", "corvix_update", kInstaller, "application/x-gzip", kMaxInstallerBytes,
       "Corvix software update successful."},
      {"updater by its path", (folder.path / "bin" / "corvix_update").string(), kInstaller, "application/gzip",
       kMaxInstallerBytes, "Corvix software update successful."},
      {"updater missing", "no_such_updater", kInstaller, "application/gzip", kMaxInstallerBytes,
       "Corvix software update executable 'no_such_updater' (web server option --updater) does not exist. "
       "Ignoring upload.\n"},
      {"updater not a program", (folder.path / "tmp").string(), kInstaller, "application/gzip", kMaxInstallerBytes,
       "' (web server option --updater) does not exist. Ignoring upload.\n"},
      {"not configured", "", kInstaller, "application/gzip", kMaxInstallerBytes,
       "Corvix software update executable is not configured (web server option --updater). Ignoring upload.\n"},
      {"over the cap", "corvix_update", kInstaller, "application/gzip", 10,
       "Corvix software installer CorvixLinuxARM32-16.04.12345.tar.gz is larger than 10 bytes. Ignoring upload.\n"},
      {"one-digit group", "corvix_update", "CorvixLinuxARM32-6.04.12345.tar.gz", "application/gzip", kMaxInstallerBytes,
       "Uploaded file type 'application/gzip' is not supported. Ignoring upload.\n"},
      {"two groups", "corvix_update", "CorvixLinuxARM32-16.04.tar.gz", "application/gzip", kMaxInstallerBytes,
       "is not supported. Ignoring upload.\n"},
      {"octet stream", "corvix_update", kInstaller, "application/octet-stream", kMaxInstallerBytes,
       "Uploaded file type 'application/octet-stream' is not supported. Ignoring upload.\n"},
  };
  const ScopedVariable ending("VQ_TEST_UPDATER_ENDING", "0");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(updater.record);
    // Filled by hand in place of a session, so that each row can vary the updater and the cap
    // while the device type stays that of the connected instrument.
    UploadPlaces places;
    places.settingFolder = (folder.path / "setting").string();
    places.updaterCommand = c.updater;
    places.deviceType = wx.device().deviceType();
    places.maxInstallerBytes = c.cap;
    std::ostringstream messages;
    acceptUpload(places, c.fileName, c.type, bytes(installer), messages);
    EXPECT_NE(messages.str().find(c.message), std::string::npos) << messages.str();
    // Checks both directions: the updater ran in the rows that expect success, and in no other row
    // did it leave a record.
    EXPECT_EQ(fs::exists(updater.record), c.message.find("successful") != std::string::npos);
    EXPECT_EQ(listing(folder.path / "tmp"), std::vector<std::string>{});
  }

  // The second-family instrument gets no update, whatever is configured.
  std::unique_ptr<test::SimDeviceProcess> sim;
  // Declared after the simulated device, so the server stops first, and the session made below
  // goes before either of them.
  std::unique_ptr<test::DataServerProcess> qmbServer;
  // Fills both pointers and returns an error text; empty means that both processes are up.
  ASSERT_EQ(test::startDeviceAndServer(VQ_SIMDEVICE_PATH, VQ_DATASERVER_PATH, sim, qmbServer), "");
  InstrumentSession qmb(folder.path / "qmb", qmbServer->port(), "dev0");
  ASSERT_EQ(qmb.device().deviceFamily(), "QMB") << qmb.device().deviceType();
  fs::remove(updater.record);
  // The updater is still on PATH and set to end with success, so only the device type can stop
  // this upload.
  const auto result = qmb.upload(kInstaller, "application/gzip", installer);
  // The file is still recognised as an installer, hence the update title and not the one for
  // invalid uploads.
  EXPECT_EQ(result.first, "Corvix Software Update");
  EXPECT_NE(result.second.find("Corvix software update is not supported for device type " + qmb.device().deviceType() +
                               ". Ignoring upload.\n"),
            std::string::npos)
      << result.second;
  EXPECT_FALSE(fs::exists(updater.record));
}

}  // namespace
}  // namespace norvex
