// Saves of the module base into numbered folders: the handover with the
// module thread, the counter scan, refused names and the data root.
#include "ModuleFixture.hpp"
#include "VQAPIException.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace norvex {
namespace test {
namespace {

namespace fs = boost::filesystem;

vqNodePtr doubleNode(double value) {
  CoreDouble sample;
  sample.value = value;
  return singleSampleNode(sample);
}

std::size_t entries(const fs::path& folder) {
  if (!fs::exists(folder)) return 0;
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// Waits (at most 20 s) until a whole step of the module thread began after
// the call, so that it has taken what changed before.
bool aWholeStepSawTheChange(const TestModuleImpl& module) {
  const std::uint64_t begun = module.steps();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (module.steps() < begun + 2) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Stops the module and waits (at most 20 s) until its thread has let go of
// it, so that the module is destroyed by the test, while the fake server it
// unsubscribes from still runs, and not by its own thread after the test
// program has begun to exit.
void stopAndLetTheThreadGo(TestModule& module) {
  module.stop();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!module.heldByFacadeOnly() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(module.heldByFacadeOnly()) << "The module thread did not let go of the module within 20 s.";
}

struct ModuleSave : ::testing::Test {
  TemporaryHome home;
  ConnectionFakeServer server;
  exception::ExceptionCarrier carrier;
  RecordingWriter writer;
  std::unique_ptr<TestModule> module = std::make_unique<TestModule>(carrier, "127.0.0.1", server.port(),
                                                                    VQ_API_VERSION_5, "session_1");
  void SetUp() override {
    module->impl().putResult("/a", doubleNode(1));
    module->start();
  }
  void TearDown() override { stopAndLetTheThreadGo(*module); }
};

TEST_F(ModuleSave, NumbersFoldersAfterTheLargestNumberPresent) {
  const fs::path session = home.saveFolder() / "session_1";
  module->save("N", FileFormatProperties{});
  module->save("N", FileFormatProperties{});
  EXPECT_TRUE(fs::is_directory(session / "N_000"));
  EXPECT_TRUE(fs::is_directory(session / "N_001"));
  // Folders of the user's own: a number that does not fit, no number at all,
  // another base name's higher number (which still counts: it holds "N").
  for (const char* name : {"N_007", "N_99999999999999999999999", "N_final", "N", "other_3"}) {
    fs::create_directories(session / name);
  }
  module->save("N", FileFormatProperties{1, ","});
  const auto saves = writer.saves();
  ASSERT_EQ(saves.size(), 3u);
  EXPECT_EQ(saves[0].target.counter, 0u);
  EXPECT_EQ(saves[1].target.counter, 1u);
  EXPECT_EQ(saves[2].target.counter, 8u);
  EXPECT_EQ(saves[2].format, SaveFormat::csv);
  EXPECT_EQ(saves[2].target.separator, ",");
  EXPECT_EQ(saves[0].format, SaveFormat::mat);
  EXPECT_EQ(saves[0].target.folder, session);
  EXPECT_EQ(saves[0].paths, std::vector<std::string>{"/a"});
  // The write probe leaves nothing behind.
  EXPECT_FALSE(fs::exists(home.saveFolder() / "Info.txt"));
}

TEST_F(ModuleSave, RefusesNamesThatLeaveTheirFolderAndWritesNothing) {
  for (const char* name : {"a/b", "..", ".", "", "../x", "a b", "x\\y"}) {
    SCOPED_TRACE(name);
    EXPECT_THROW(module->save(name, FileFormatProperties{}), VQAPIException);
  }
  EXPECT_TRUE(writer.saves().empty());
  EXPECT_EQ(entries(home.saveFolder()), 0u);
  EXPECT_THROW(TestModule(carrier, "127.0.0.1", server.port(), VQ_API_VERSION_5, "../up"), VQAPIException);
}

TEST_F(ModuleSave, KeepsSavesInsideTheDataRoot) {
  const fs::path root = home.path() / "data";
  fs::create_directories(root);
  fs::create_directories(home.path() / "elsewhere");
  fs::create_symlink(home.path() / "elsewhere", root / "link");
  module->setDataRoot(root.string());
  for (const std::string& directory :
       std::vector<std::string>{"../x", "link", (home.path() / "elsewhere").string(), "/tmp"}) {
    SCOPED_TRACE(directory);
    module->set("sweep/save/directory", directory);
    ASSERT_TRUE(aWholeStepSawTheChange(module->impl()));
    try {
      module->save("N", FileFormatProperties{});
      ADD_FAILURE() << "saved";
    } catch (const VQAPIException& e) {
      EXPECT_NE(std::string(e.what()).find(directory), std::string::npos) << e.what();
    }
  }
  EXPECT_TRUE(writer.saves().empty());
  EXPECT_FALSE(fs::exists(home.path() / "x"));
  EXPECT_EQ(entries(home.path() / "elsewhere"), 0u);
  module->set("sweep/save/directory", std::string("inside"));
  ASSERT_TRUE(aWholeStepSawTheChange(module->impl()));
  module->save("N", FileFormatProperties{});
  EXPECT_TRUE(fs::is_directory(root / "inside" / "session_1" / "N_000"));
}

TEST_F(ModuleSave, ATimedOutSaveIsWithdrawnSoTheNextOneTakesAFreshSnapshot) {
  module->impl().setTimeout(1);
  module->impl().holdSaves(true);
  try {
    module->save("N", FileFormatProperties{});
    ADD_FAILURE() << "saved";
  } catch (const VQAPIException& e) {
    EXPECT_EQ(std::string(e.what()), "Timeout during save.");
  }
  module->impl().holdSaves(false);
  // A whole step without the hold: the withdrawn request, were it still
  // there, would have been answered by now.
  ASSERT_TRUE(aWholeStepSawTheChange(module->impl()));
  module->impl().putResult("/b", doubleNode(2));
  module->save("N", FileFormatProperties{});
  const auto saves = writer.saves();
  ASSERT_EQ(saves.size(), 1u);
  EXPECT_EQ(saves[0].paths, (std::vector<std::string>{"/a", "/b"}));
}

TEST(ModuleSaveFiles, WithoutAnotherWriterSavesAreMATFilesOrCSVFolders) {
  TemporaryHome home;
  ConnectionFakeServer server;
  exception::ExceptionCarrier carrier;
  TestModule module(carrier, "127.0.0.1", server.port(), VQ_API_VERSION_5, "");
  module.impl().putResult("/dev0/a", doubleNode(1));
  module.start();
  module.save("N", FileFormatProperties{});
  EXPECT_TRUE(fs::is_regular_file(home.saveFolder() / "N_000" / "N_00000.mat"));
  module.save("N", FileFormatProperties{1, ";"});
  std::size_t structures = 0;
  for (fs::recursive_directory_iterator it(home.saveFolder()), end; it != end; ++it) {
    if (it->path().filename() == "structure.xml") ++structures;
  }
  EXPECT_EQ(structures, 1u);
  stopAndLetTheThreadGo(module);
}

}  // namespace
}  // namespace test
}  // namespace norvex
