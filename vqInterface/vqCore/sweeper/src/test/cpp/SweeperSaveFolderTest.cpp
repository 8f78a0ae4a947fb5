// The sweeper's own save folder and file name against the real data server
// and simulated instrument, with a data root set as the web server does:
// folders that leave the root (by "..", an absolute path or a link) and names
// that are not one plain name are refused, before the start and when a sweep
// ends, and nothing is written; a good save is read back by Octave.
#include "ConnectionDevice.hpp"
#include "DAQServer.hpp"
#include "ExternalReaders.hpp"
#include "ModuleFixture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace norvex {
namespace test {
namespace {

namespace fs = boost::filesystem;
constexpr const char* kSample = "/dev0/demods/0/sample";

std::vector<fs::path> filesBelow(const fs::path& folder) {
  std::vector<fs::path> found;
  if (!fs::exists(folder)) return found;
  for (fs::recursive_directory_iterator it(folder), end; it != end; ++it) {
    if (fs::is_regular_file(it->path())) found.push_back(it->path());
  }
  return found;
}

class SweeperSaveFolder : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    setUpFailure_s = startDeviceAndServer(VQ_SIMDEVICE_PATH, VQ_DATASERVER_PATH, device_s, server_s, "2000",
                                          {"--resonance", "100000,10,0.5", "--tc-limits", "1e-6,100"});
  }
  static void TearDownTestSuite() {
    server_s.reset();
    device_s.reset();
  }
  void SetUp() override {
    ASSERT_EQ(setUpFailure_s, "") << server_s->output();
    fs::create_directories(root_i / "sub");
    fs::create_directories(home_i.path() / "elsewhere");
    fs::create_symlink(home_i.path() / "elsewhere", root_i / "out");
    fs::create_symlink(root_i / "sub", root_i / "inlink");
    client_i = std::make_unique<vqDAQServer>("127.0.0.1", server_s->port(), VQ_API_VERSION_5);
    client_i->setDataRoot(root_i.string());
    handle_i = client_i->sweep(100);
    client_i->set(handle_i, "sweep/device", std::string("dev0"));
    client_i->set(handle_i, "sweep/start", 80000.0);
    client_i->set(handle_i, "sweep/stop", 120000.0);
    client_i->set(handle_i, "sweep/samplecount", std::int64_t(5));
    client_i->subscribe(handle_i, kSample);
  }
  void TearDown() override {
    if (client_i) client_i->clear(handle_i);
  }

  // Waits (at most 60 s) for the sweep to end; a module error reported on the
  // way is kept in `error`.
  bool waitFinished(std::string* error = nullptr) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until) {
      try {
        if (client_i->finished(handle_i)) return true;
      } catch (const std::exception& e) {
        if (error != nullptr) *error = e.what();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // The module marks a sweep finished before it saves it; a read is served
  // only by a later step, so once it returns the save is done. The first
  // module error reported meanwhile is returned.
  std::string settle() {
    std::string error;
    for (int call = 0; call < 2; ++call) {
      try {
        DAQNodeTree tree;
        client_i->read(handle_i, tree);
      } catch (const std::exception& e) {
        if (error.empty()) error = e.what();
      }
    }
    if (error.empty()) error = messageOf([&] { client_i->progress(handle_i); });
    return error;
  }
  std::vector<fs::path> matFiles() {
    std::vector<fs::path> found;
    for (const fs::path& file : filesBelow(home_i.path())) {
      if (file.extension() == ".mat") found.push_back(file);
    }
    return found;
  }

  static std::unique_ptr<SimDeviceProcess> device_s;
  static std::unique_ptr<DataServerProcess> server_s;
  static std::string setUpFailure_s;
  TemporaryHome home_i;
  fs::path root_i = home_i.path() / "data";
  std::unique_ptr<vqDAQServer> client_i;
  std::uint64_t handle_i = 0;
};

std::unique_ptr<SimDeviceProcess> SweeperSaveFolder::device_s;
std::unique_ptr<DataServerProcess> SweeperSaveFolder::server_s;
std::string SweeperSaveFolder::setUpFailure_s;

TEST_F(SweeperSaveFolder, RefusesFoldersOutsideTheDataRootAndNamesThatAreNotPlainBeforeTheStart) {
  struct Case {
    std::string savepath;
    std::string filename;
    const char* refused;
  };
  const std::string outside = (home_i.path() / "elsewhere").string();
  const Case cases[] = {
      {"../x", "good", "'sweep/savepath'"},
      {outside, "good", "'sweep/savepath'"},
      {"/tmp", "good", "'sweep/savepath'"},
      {"out", "good", "'sweep/savepath'"},
      {"out/deeper", "good", "'sweep/savepath'"},
      {"sub/../../x", "good", "'sweep/savepath'"},
      {(root_i / "out").string(), "good", "'sweep/savepath'"},
      {"results", "../up", "'sweep/filename'"},
      {"results", "a/b", "'sweep/filename'"},
      {"results", "..", "'sweep/filename'"},
      {"results", "/etc/x", "'sweep/filename'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.savepath + " " + c.filename);
    client_i->set(handle_i, "sweep/savepath", c.savepath);
    client_i->set(handle_i, "sweep/filename", c.filename);
    const std::string message = messageOf([&] { client_i->execute(handle_i); });
    EXPECT_NE(message.find(c.refused), std::string::npos) << message;
    EXPECT_TRUE(client_i->finished(handle_i)) << "nothing started";
  }
  EXPECT_TRUE(filesBelow(home_i.path() / "elsewhere").empty());
  EXPECT_FALSE(fs::exists(home_i.path() / "x"));
  EXPECT_FALSE(fs::exists(home_i.path() / "up_000"));
  EXPECT_TRUE(matFiles().empty());

  // The module stays usable: a good folder and name run and save.
  client_i->set(handle_i, "sweep/savepath", std::string("results"));
  client_i->set(handle_i, "sweep/filename", std::string("good"));
  client_i->execute(handle_i);
  ASSERT_TRUE(waitFinished());
  EXPECT_EQ(settle(), "(no exception)");
  ASSERT_EQ(matFiles().size(), 1u);
  EXPECT_EQ(matFiles()[0].filename(), "good_00000.mat");
}

TEST_F(SweeperSaveFolder, AFolderRefusedWhenTheSweepEndsIsReportedAndTheModuleRunsOn) {
  // A sweep slow enough that its folder can be swapped for a link out while
  // it runs; the save at its end meets the link.
  client_i->set(handle_i, "sweep/gridnode", std::string("oscs/0/freq"));
  client_i->set(handle_i, "sweep/start", 80000.0);
  client_i->set(handle_i, "sweep/stop", 120000.0);
  client_i->set(handle_i, "sweep/samplecount", std::int64_t(3));
  client_i->set(handle_i, "sweep/settling/time", 0.3);
  client_i->set(handle_i, "sweep/savepath", std::string("sub"));
  client_i->set(handle_i, "sweep/filename", std::string("late"));
  client_i->execute(handle_i);
  // Between the start and the end, "sub" itself becomes a link out.
  fs::remove_all(root_i / "sub");
  fs::create_symlink(home_i.path() / "elsewhere", root_i / "sub");
  std::string error;
  ASSERT_TRUE(waitFinished(&error));
  if (error.empty()) error = settle();
  EXPECT_NE(error.find("'sweep/savepath'"), std::string::npos) << error;
  EXPECT_TRUE(filesBelow(home_i.path() / "elsewhere").empty());
  EXPECT_TRUE(matFiles().empty());

  client_i->set(handle_i, "sweep/savepath", std::string("results"));
  client_i->set(handle_i, "sweep/gridnode", std::string("oscs/0/freq"));
  client_i->set(handle_i, "sweep/start", 80000.0);
  client_i->set(handle_i, "sweep/stop", 120000.0);
  client_i->set(handle_i, "sweep/samplecount", std::int64_t(2));
  client_i->set(handle_i, "sweep/settling/time", 0.0);
  client_i->execute(handle_i);
  ASSERT_TRUE(waitFinished());
  EXPECT_EQ(settle(), "(no exception)");
  EXPECT_EQ(matFiles().size(), 1u);
}

TEST_F(SweeperSaveFolder, AGoodSaveLoadsInOctaveWithTheSweptGrid) {
  ASSERT_TRUE(have("octave-cli"));
  client_i->set(handle_i, "sweep/savepath", std::string("inlink"));
  client_i->set(handle_i, "sweep/filename", std::string("resonance"));
  client_i->execute(handle_i);
  ASSERT_TRUE(waitFinished());
  EXPECT_EQ(settle(), "(no exception)");
  const auto files = filesBelow(root_i / "sub");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].filename(), "resonance_00000.mat");
  // The logarithmic grid from 80 kHz to 120 kHz, five points, and the
  // amplitude highest at the middle point (100 kHz, the resonance).
  const std::string script = "m = load('" + files[0].string() +
                             "'); s = m.dev0.demods(1).sample; if iscell(s), s = s{end}; end; "
                             "g = s.grid; r = s.r; [~, k] = max(r); "
                             "ok = numel(g) == 5 && abs(g(1) - 80000) < 1e-6 && abs(g(end) - 120000) < 1e-6 && k == 3; "
                             "printf('%d\\n', ok);";
  std::string output;
  ASSERT_EQ(run("octave-cli --no-gui --quiet --eval \"" + script + "\"", output), 0) << output;
  EXPECT_EQ(output.rfind("1\n", 0), 0u) << output;
}

}  // namespace
}  // namespace test
}  // namespace norvex
