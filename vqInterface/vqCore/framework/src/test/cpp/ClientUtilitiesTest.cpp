// Path wildcards, plain names, the directory probe, demodulator records,
// device paths and the history node of module results.
#include "ClientUtilities.hpp"
#include "DAQBaseImpl.hpp"
#include "VQFolder.hpp"

#include <gtest/gtest.h>
#include <boost/filesystem.hpp>

#include <unistd.h>
#include <cstdlib>
#include <fstream>
#include <string>

namespace norvex {
namespace {

// Each row is matched on its own. A star stands for one or more characters of a single path
// element, so it takes neither "0/1" nor the empty element in "demods//sample". Flag 1 lets the
// path go on after the pattern, and not only at a slash: "/dev8/demods/1" then also takes
// "/dev8/demods/10". Letter case is ignored.
TEST(PathRegex, WildcardsStandForPathElementsAndOtherCharactersForThemselves) {
  struct Case {
    const char* pattern;
    std::uint64_t flags;
    const char* path;
    bool matches;
  } const cases[] = {
      {"/dev8/demods/*/sample", 0, "/dev8/demods/0/sample", true},
      {"/dev8/demods/*/sample", 0, "/DEV8/DEMODS/0/SAMPLE", true},
      {"/dev8/demods/*/sample", 0, "/dev8/demods/0/1/sample", false},
      {"/dev8/demods/*/sample", 0, "/dev8/demods//sample", false},
      {"/dev8/demods/*", 1, "/dev8/demods/0/sample", true},
      {"/dev8/demods/*", 0, "/dev8/demods/0/sample", false},
      {"/dev8/demods/*", 0, "/dev8/demods/0", true},
      {"/dev8/demods/1", 1, "/dev8/demods/10", true},
      {"/dev8/demods/1", 1, "/dev8/demods/1/sample", true},
      {"", 1, "/anything/at/all", true},
      {"", 0, "", true},
      {"", 0, "/x", false},
      // Regular-expression characters of a path stand for themselves.
      {"/a.b", 0, "/a.b", true},
      {"/a.b", 0, "/axb", false},
      {"/a+", 0, "/aa", false},
      {"/a+", 0, "/a+", true},
      {"/a?", 0, "/a", false},
      {"/(x)[y]{2}|z^$\\", 0, "/(x)[y]{2}|z^$\\", true},
      {"/(x", 0, "/(x", true},
  };
  // regex_match succeeds only if the whole path fits, so the prefix behaviour of flag 1 has to be
  // part of the expression createPathRegex builds.
  for (const Case& c : cases) {
    EXPECT_EQ(boost::regex_match(std::string(c.path), createPathRegex(c.pattern, c.flags)), c.matches)
        << c.pattern << " flags " << c.flags << " on " << c.path;
  }
}

TEST(PlainName, TakesOnlyNamesThatStayOneFolderEntry) {
  // Dots are fine at either end; just the two names that are nothing but "." or ".." mean a
  // folder.
  for (const char* name : {"N", "sweep_001", "a.b-c", "..x", "x..", "Data.mat"}) EXPECT_TRUE(isPlainName(name)) << name;
  // The escaped bytes are a UTF-8 letter outside ASCII, refused like blanks, line breaks, colons
  // and both kinds of slash.
  for (const char* name : {"", ".", "..", "a/b", "/a", "a\\b", "a b", "a\nb", "caf\xc3\xa9", "a:b"}) {
    EXPECT_FALSE(isPlainName(name)) << name;
  }
}

TEST(CreateDirectories, ProbesWithAFileOfItsOwnAndLeavesNothing) {
  namespace fs = boost::filesystem;
  // unique_path replaces each percent sign with a random hex digit, so parallel runs do not share
  // a folder.
  const fs::path root = fs::temp_directory_path() / fs::unique_path("vqcore-dirs-%%%%-%%%%");
  const fs::path deep = root / "a" / "b";
  EXPECT_EQ(VQFolder::createDirectories(deep), deep);
  EXPECT_TRUE(fs::is_directory(deep));
  EXPECT_TRUE(fs::is_empty(deep));
  // An existing Info.txt, even a link to a user's file, is never touched.
  { std::ofstream(root / "user.txt") << "keep me"; }
  // A probe that opened Info.txt for writing would follow this link and overwrite user.txt.
  fs::create_symlink(root / "user.txt", deep / "Info.txt");
  // The folder exists by now, so this call also shows that a repeated creation succeeds.
  VQFolder::createDirectories(deep);
  std::ifstream user((root / "user.txt").string());
  std::string text;
  std::getline(user, text);
  EXPECT_EQ(text, "keep me");

  { std::ofstream(root / "file") << "x"; }
  // A regular file stands where a parent folder is needed, so creation fails even for root.
  try {
    VQFolder::createDirectories(root / "file" / "sub");
    ADD_FAILURE() << "created below a file";
  } catch (const VQException& e) {
    EXPECT_EQ(std::string(e.what()), "Could not get create directory '\"" + (root / "file" / "sub").string() + "\"'.");
  }
  fs::remove_all(root);
}

// Exit code 0 when creating `folder` is refused for want of write access.
// Root may write anywhere, so a root process turns into nobody first.
int refusedReadOnlyFolder(const boost::filesystem::path& folder) {
  // setuid called by root cannot be undone, which is why this function runs in the child process
  // of a death test. The codes 2, 3 and 4 tell a failed user change, an unexpected success and a
  // wrong message apart.
  if (::geteuid() == 0 && ::setuid(65534) != 0) return 2;
  try {
    VQFolder::createDirectories(folder);
    return 3;  // wrote into a read-only folder
  } catch (const VQException& e) {
    return std::string(e.what()) == "Could not access directory '\"" + folder.string() + "\"'." ? 0 : 4;
  }
}

TEST(CreateDirectoriesDeathTest, RefusesAFolderNoFileCanBeMadeIn) {
  namespace fs = boost::filesystem;
  // The threadsafe style starts the test program anew for the child, which runs this body again up
  // to EXPECT_EXIT and so checks a folder it made itself.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const fs::path root = fs::temp_directory_path() / fs::unique_path("vqcore-readonly-%%%%-%%%%");
  const fs::path folder = root / "read-only";
  fs::create_directories(folder);
  const auto readAndPass = fs::owner_read | fs::owner_exe | fs::group_read | fs::group_exe | fs::others_read |
                           fs::others_exe;
  // Others must be able to pass through the parent; otherwise the child, running as nobody, would
  // fail there and not at the read-only folder.
  fs::permissions(root, readAndPass | fs::owner_write);
  fs::permissions(folder, readAndPass);
  EXPECT_EXIT(std::_Exit(refusedReadOnlyFolder(folder)), ::testing::ExitedWithCode(0), "");
  fs::permissions(folder, fs::owner_all);
  fs::remove_all(root);
}

TEST(DeviceAndDemodulatorPaths, SplitAndMarkAsTheModulesNeedThem) {
  using namespace impl;
  // The device is the element between the leading slashes and the next slash; without that next
  // slash, as in "/dev1234", the result is empty.
  EXPECT_EQ(extractDeviceFromPath("/dev1234/demods/0/sample"), "dev1234");
  EXPECT_EQ(extractDeviceFromPath("//dev1/x"), "dev1");
  EXPECT_EQ(extractDeviceFromPath("/dev1234"), "");
  EXPECT_EQ(extractDeviceFromPath("///"), "");
  // Only a relative path gets the device put in front: an empty one stays empty, and one with a
  // leading slash keeps the device it names.
  EXPECT_EQ(createDevicePath("oscs/0/freq", "dev1234"), "/dev1234/oscs/0/freq");
  EXPECT_EQ(createDevicePath("", "dev1"), "");
  EXPECT_EQ(createDevicePath("/dev1/x", "dev2"), "/dev1/x");

  std::vector<DemodInfo> infos;
  // Index 3 on an empty list grows it to four entries; those before it get default values and stay
  // unsubscribed.
  SubscribeOneDemodInfo(infos, 3);
  ASSERT_EQ(infos.size(), 4u);
  EXPECT_TRUE(infos[3].subscribed);
  EXPECT_FALSE(infos[0].subscribed);
  EXPECT_EQ(infos[0].harmonic, 1);
  EXPECT_TRUE(std::isnan(infos[0].timeConstant));
  // The list must not grow here, as the wildcard check below expects exactly the indices 0 to 3.
  UnsubscribeOneDemodInfo(infos, 9);  // beyond the list: nothing

  struct Case {
    const char* path;
    std::vector<std::uint64_t> indices;
  } const cases[] = {
      {"/dev1234/demods/2/sample", {2}},
      {"/dev1234/oscs/0/freq", {}},
      {"dev1234/demods/2/sample", {}},
  };
  DAQConnection unused("127.0.0.1", 1, VQ_API_VERSION_5);
  for (const Case& c : cases) {
    // A fresh list for each row keeps the indices of one path out of the next row's result.
    std::vector<std::uint64_t> indices;
    handleDemodInfoSubscriptions(c.path, infos, indices, unused, "dev1234", SubscribeOneDemodInfo,
                                 SubscribeAllDemodInfo);
    EXPECT_EQ(indices, c.indices) << c.path;
  }
  std::vector<std::uint64_t> indices;
  // The star selects the function for all demodulators, and the indices reported are those of the
  // whole list.
  handleDemodInfoSubscriptions("/dev1234/demods/*/sample", infos, indices, unused, "dev1234", UnsubscribeOneDemodInfo,
                               UnsubscribeAllDemodInfo);
  EXPECT_EQ(indices, (std::vector<std::uint64_t>{0, 1, 2, 3}));
  for (const DemodInfo& info : infos) EXPECT_FALSE(info.subscribed);
}

TEST(WaveProperties, SortedFromNewestToOldest) {
  auto props = [](std::initializer_list<std::uint64_t> ids) {
    std::vector<vqWaveProperty> list;
    for (std::uint64_t id : ids) {
      vqWaveProperty p;
      p.id = id;
      list.push_back(p);
    }
    return list;
  };
  EXPECT_TRUE(impl::wavePropertiesAreSorted(props({})));
  EXPECT_TRUE(impl::wavePropertiesAreSorted(props({3})));
  // 5, 3, 4 passes although 4 follows 3, so the check does not compare every pair of neighbours;
  // 3, 5 fails because the last id is above the first.
  EXPECT_TRUE(impl::wavePropertiesAreSorted(props({5, 3, 4})));
  EXPECT_FALSE(impl::wavePropertiesAreSorted(props({3, 5})));
}

}  // namespace
}  // namespace norvex
