// The configuration tab on a settings folder of its own: a hostile folder
// listed safely, the list following the folder through the real watcher, a
// typed name joining the list, the name a loaded file gives, and a folder
// that cannot be read counting as a missing one.

#include "detail/HTMLTabConfig.hpp"

#include "DialogRows.hpp"
#include "FiguresFixture.hpp"
#include "HTMLObjectSelect.hpp"
#include "LogRecorder.hpp"
#include "PageFixture.hpp"
#include "ResponseChunk.hpp"
#include "WebServerProperties.hpp"

#include <gtest/gtest.h>
#include <boost/filesystem.hpp>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include <unistd.h>

namespace norvex {
namespace test {
namespace {

namespace fs = boost::filesystem;
using detail::HTMLTabConfig;

struct ConfigSession {
  explicit ConfigSession(const std::string& folder)
      : props("127.0.0.1", 0, false, "127.0.0.1", 1, s.folder, folder, s.folder, 0, 5, "") {
    s.context.props_i = &props;
  }
  void open() {
    // As on a page: the tab binds its paths before its children exist.
    tab = std::make_shared<HTMLTabConfig>("cfg", "", "page", &s.context);
    tab->init();
    tab->activateSubscriptions();
    list = registeredSelect(s, "cfgsettingsfilelist", "/local/settingsfilelist");
    tab->onChildrenConstructed();
    s.update();
  }
  // The option values in list order, the selected one in brackets.
  std::string shown() const {
    std::string text;
    for (const auto& o : list->options()) {
      if (!text.empty()) text += ",";
      text += o->isSelected() ? "[" + o->getValue() + "]" : o->getValue();
    }
    return text;
  }
  // Updates until the list shows `expected`, about 10 s at most; `change`
  // is made again every half second, since the watcher sees only what
  // happens once its thread watches.
  bool updateUntilShown(const std::string& expected, const std::function<void()>& change) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto next = std::chrono::steady_clock::now();
    for (;;) {
      if (std::chrono::steady_clock::now() >= next) {
        change();
        next += std::chrono::milliseconds(500);
      }
      s.update();
      if (shown() == expected) return true;
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  PageSession s;
  WebServerProperties props;
  std::shared_ptr<HTMLObjectSelect> list;
  std::shared_ptr<HTMLTabConfig> tab;
};

class ConfigFolder : public ::testing::Test {
protected:
  void SetUp() override {
    root = fs::path(testing::TempDir()) / ("config_" + std::to_string(::getpid()));
    fs::remove_all(root);
    folder = root / "settings";
    fs::create_directories(folder);
    fs::create_directories(root / "outside");
  }
  void TearDown() override { fs::remove_all(root); }
  void put(const std::string& name, const std::string& text) { std::ofstream((folder / name).string()) << text; }

  fs::path root, folder;
};

TEST_F(ConfigFolder, OnlyRegularSettingsFilesDirectlyInsideAreListedAndNamesReachThePageEscaped) {
  put("b.xml", "<settings><head><name>../x</name></head></settings>");
  put("a.xml", "<uiSettings/>");
  put("c.xml", "<other/>");
  put("d.txt", "<settings/>");
  put("E.XML", "<settings/>");
  put("broken.xml", "not xml <");
  put("<i>&amp.xml", "<deviceSettings/>");
  std::ofstream((root / "outside" / "victim.xml").string()) << "<settings/>";
  fs::create_symlink(root / "outside" / "victim.xml", folder / "link.xml");
  fs::create_directories(folder / "sub.xml");
  {
    // Sparse: above the cap by its size, without writing it.
    std::ofstream((folder / "big.xml").string()) << "<settings/>";
    ASSERT_EQ(::truncate((folder / "big.xml").c_str(), kSettingsFileSizeCap + 1), 0);
  }

  LogRecorder log;
  ConfigSession c(folder.string());
  c.open();
  EXPECT_EQ(c.shown(), "<i>&amp,a,b");
  for (const std::string file : {"broken.xml", "link.xml", "big.xml"}) {
    EXPECT_EQ(log.startingWith(logging::error, "Error reading settings file: " + file).size(), 1u) << file;
  }

  ResponseBuilder builder(false);
  c.list->invalidate();
  c.list->writeUpdate(builder.createResponseChunk(), builder);
  std::string reply;
  for (const auto& chunk : builder.chunks()) reply += chunk->str();
  EXPECT_EQ(reply.find("<i>"), std::string::npos) << reply;
  EXPECT_NE(reply.find("&lt;i&gt;&amp;amp"), std::string::npos) << reply;
}

// The list holds the folder's files and nothing else: no "settings" that
// was never saved, no name typed but not saved yet.
TEST_F(ConfigFolder, TheListFollowsTheFolderSortedAndKeepsTheNameWhenTheChoiceGoes) {
  put("b.xml", "<settings/>");
  put("a.xml", "<uiSettings/>");
  ConfigSession c(folder.string());
  c.open();
  ASSERT_EQ(c.shown(), "a,b");

  c.s.paths.set("/local/settingsfilelist", std::string("b"));
  c.s.update();
  EXPECT_EQ(c.tab->settingsFile(), "b");
  EXPECT_EQ(c.shown(), "a,[b]");

  // A new file: a full rebuild in byte order, the choice kept.
  EXPECT_TRUE(c.updateUntilShown("a,[b],t", [&] { put("t.xml", "<settings/>"); })) << c.shown();
  // The chosen file goes: none is chosen, the name stays for a save.
  EXPECT_TRUE(c.updateUntilShown("a,t", [&] {
    fs::remove(folder / "b.xml");
    // Another event, should the removal have come before the watch.
    put("t.xml", "<settings/>");
  })) << c.shown();
  EXPECT_EQ(c.tab->settingsFile(), "b");
}

TEST_F(ConfigFolder, ATypedNameChoosesItsFileAndANameWithoutFileChoosesNone) {
  put("zz.xml", "<settings/>");
  ConfigSession c(folder.string());
  c.open();
  EXPECT_TRUE(c.tab->includeDevice());
  EXPECT_TRUE(c.tab->includeUi());
  EXPECT_EQ(c.shown(), "zz");

  c.s.paths.set("/local/settingsfile", std::string("run5"));
  c.s.update();
  EXPECT_EQ(c.shown(), "zz") << "a name not saved yet is no file";
  EXPECT_EQ(c.tab->settingsFile(), "run5");

  c.s.paths.set("/local/settingsfile", std::string("zz"));
  c.s.update();
  EXPECT_EQ(c.shown(), "[zz]");
}

TEST_F(ConfigFolder, TheLoadedFileNamesTheSettingsFile) {
  const struct {
    const char* loaded;
    const char* name;
  } cases[] = {{"last_session_dev8", "dev8"},
               {"default_ui", "settings"},
               {"last_session_default_ui", "settings"},
               {"my_last_session_x", "my_last_session_x"},
               {"", ""}};
  ConfigSession c(folder.string());
  c.open();
  for (const auto& k : cases) {
    c.s.paths.set("/local/loadedsettingsfname", std::string(k.loaded));
    c.s.update();
    EXPECT_EQ(c.tab->settingsFile(), k.name) << k.loaded;
  }
  EXPECT_EQ(c.shown(), "") << "names without a file are not listed";
}

TEST_F(ConfigFolder, AFolderThatCannotBeReadIsAMissingOne) {
  LogRecorder log;
  // A file where the folder should be: listing it fails.
  std::ofstream((root / "plain").string()) << "x";
  EXPECT_TRUE(HTMLTabConfig::listSettingsFiles((root / "plain").string()).empty());
  EXPECT_TRUE(HTMLTabConfig::listSettingsFiles((root / "none").string()).empty());
  EXPECT_EQ(log.startingWith(logging::warning, "User settings directory \"" + (root / "plain").string()).size(), 1u);
  EXPECT_EQ(
      log.startingWith(logging::warning, "User settings directory \"" + (root / "none").string() + "\" not found.")
          .size(),
      1u);
}

}  // namespace
}  // namespace test
}  // namespace norvex
