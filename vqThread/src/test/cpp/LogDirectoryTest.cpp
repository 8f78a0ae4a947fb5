// Choice and safety of the log directory.
#include "LoggerTestSupport.hpp"

#include "SkipCheck.hpp"
#include "VQLogSetup.hpp"

#include <sys/stat.h>

using namespace norvex;
using namespace norvex::logtest;

namespace {

// The quoted form in which the warnings show a path.
std::string quoted(const fs::path& p) { return "'\"" + p.string() + "\"'"; }

// Builds the complete stderr output expected for a refused folder, newline included, because
// `identifyInChild` compares for equality and not for a substring.
std::string refusal(const fs::path& p, const std::string& reason) {
  return "Warning: Will not use log directory " + quoted(p) + " because " + reason +
         ". Will not be able to create the log file.\n";
}

// `lstat` describes a symbolic link itself, so a link to a good directory does not pass as a
// directory. After a failed call the zeroed result makes the `S_ISDIR` check fail as well.
struct stat statOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st;
}

// Runs identifyLogDirectory in a child with USER set to `user` (or unset).
void identifyInChild(const std::string& name, const char* user, const std::string& expectedDir,
                     const std::string& expectedErrors) {
  // The environment changes stay in the child, so neither the test process nor later cases see the
  // altered USER.
  runInChild([&] {
    if (user) {
      ::setenv("USER", user, 1);
    } else {
      ::unsetenv("USER");
    }
    testing::internal::CaptureStderr();
    const std::string dir = logging::identifyLogDirectory(name);
    // The whole output is compared, so an empty `expectedErrors` demands that no warning at all
    // was written.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), expectedErrors);
    EXPECT_EQ(dir, expectedDir);
  });
}

// A usable directory: ours, owner only, with the empty probe file.
void expectUsable(const fs::path& dir, const std::string& name) {
  const struct stat st = statOf(dir);
  EXPECT_TRUE(S_ISDIR(st.st_mode)) << dir;
  // The mask 07777 also covers the set-id and sticky bits, so the mode must be exactly 0700.
  EXPECT_EQ(st.st_mode & 07777, 0700u) << dir;
  EXPECT_EQ(st.st_uid, ::geteuid()) << dir;
  const fs::path probe = dir / (name + "Log.log");
  EXPECT_TRUE(fs::is_regular_file(probe)) << probe;
  EXPECT_EQ(fs::file_size(probe), 0u) << probe;
}

}  // namespace

TEST(LoggerDirectory, PerUserFolderUnderTmp) {
  struct Case {
    const char* user;
    const char* suffix;
  };
  // With the user "vqtest" the folder is /tmp/<name>Log_vqtest; with USER unset both the
  // underscore and the user part disappear, which gives /tmp/<name>Log.
  const Case cases[] = {{"vqtest", "Log_vqtest"}, {nullptr, "Log"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user ? c.user : "USER unset");
    const std::string name = uniqueName("Dir");
    const fs::path dir = fs::path("/tmp") / (name + c.suffix);
    // Owned by the parent. The child leaves through `_exit` without unwinding this frame, so the
    // folder still exists when `expectUsable` inspects it.
    Cleanup cleanup({dir});
    identifyInChild(name, c.user, dir.string(), "");
    expectUsable(dir, name);
  }
}

TEST(LoggerDirectory, AServicesLogsFolderIsTakenAsTheServiceManagerNamesIt) {
  // LOGS_DIRECTORY holds the folders of LogsDirectory=, the first one first.
  const std::string name = uniqueName("Svc");
  const fs::path given = fs::path("/tmp") / (name + "Given");
  const fs::path fallback = userLogDir(name);
  Cleanup cleanup({given, fallback});
  ASSERT_EQ(::mkdir(given.c_str(), 0700), 0);
  // The second value is a colon-separated list, of which just the part before the first colon may
  // be used. The folder is taken as given, with neither program nor user name appended.
  for (const std::string& value : {given.string(), given.string() + ":/tmp/other"}) {
    SCOPED_TRACE(value);
    runInChild([&] {
      ::setenv("USER", testUser(), 1);
      ::setenv("LOGS_DIRECTORY", value.c_str(), 1);
      testing::internal::CaptureStderr();
      EXPECT_EQ(logging::identifyLogDirectory(name), given.string());
      EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    });
    expectUsable(given, name);
  }
  EXPECT_FALSE(fs::exists(fallback)) << "the per-user folder was made as well";
}

TEST(LoggerDirectory, OwnExistingFolderIsRestrictedToOwnerAndProbeTruncated) {
  const std::string name = uniqueName("Own");
  const fs::path dir = userLogDir(name);
  Cleanup cleanup({dir});
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  // 0755 lets others read but not write. Such a folder is accepted and tightened to 0700, whereas
  // the writable ones in the next test are refused.
  ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
  // Leaves nine bytes in the probe file; `expectUsable` later wants size 0, which shows the
  // truncation.
  std::ofstream(dir / (name + "Log.log")) << "left over";
  identifyInChild(name, testUser(), dir.string(), "");
  expectUsable(dir, name);
}

// A refusal has two visible results: an empty directory name and one warning with the reason.
// There is no fallback to the start directory here, unlike when the folder cannot be created.
TEST(LoggerDirectory, RefusesFoldersOthersControl) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& dir, const fs::path& elsewhere)> prepare;
    const char* reason;
  };
  const Case cases[] = {
      {"link to a directory",
       [](const fs::path& dir, const fs::path& elsewhere) {
         ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
         fs::create_directory_symlink(elsewhere, dir);
       },
       "it is a symbolic link"},
      {"dangling link",
       [](const fs::path& dir, const fs::path& elsewhere) { fs::create_directory_symlink(elsewhere, dir); },
       "it is a symbolic link"},
      {"world-writable folder",
       [](const fs::path& dir, const fs::path&) {
         ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
         // `mkdir` filters its mode through the umask: with 022, a request for 0777 yields 0755,
         // which would be accepted. `chmod` sets the bits regardless.
         ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
       },
       "it is writable by other users"},
      {"group-writable folder",
       [](const fs::path& dir, const fs::path&) {
         ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
         ASSERT_EQ(::chmod(dir.c_str(), 0770), 0);
       },
       "it is writable by other users"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = uniqueName("Ref");
    const fs::path dir = userLogDir(name);
    const fs::path elsewhere = fs::path("/tmp") / (name + "Elsewhere");
    Cleanup cleanup({dir, elsewhere});
    c.prepare(dir, elsewhere);
    identifyInChild(name, testUser(), "", refusal(dir, c.reason));
    EXPECT_FALSE(fs::exists(dir / (name + "Log.log"))) << "nothing written through a refused folder";
    // For the link cases this looks at the target directly, so a probe file written through the
    // link would show up here.
    EXPECT_FALSE(fs::exists(elsewhere / (name + "Log.log")));
  }
}

TEST(LoggerDirectory, RefusesFolderOfAnotherUser) {
  // `chown` to another user needs root, so an ordinary run skips the check instead of failing.
  if (::geteuid() != 0) VQ_SKIP_CHECK("handing a folder to another user needs root");
  const std::string name = uniqueName("Foreign");
  const fs::path dir = userLogDir(name);
  Cleanup cleanup({dir});
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  // The mode stays 0700, which leaves the ownership as the one reason for refusal.
  ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
  identifyInChild(name, testUser(), "", refusal(dir, "it belongs to another user"));
  EXPECT_FALSE(fs::exists(dir / (name + "Log.log")));
}

TEST(LoggerDirectory, FallsBackToTheStartDirectory) {
  // The forked child inherits this working directory, so the local fallback folder can be
  // predicted here.
  const fs::path start = fs::current_path();
  {
    SCOPED_TRACE("own file in the way: local folder used");
    const std::string name = uniqueName("Local");
    const fs::path blocked = userLogDir(name);
    const fs::path local = start / (name + "Log");
    Cleanup cleanup({blocked, local});
    // A regular file occupies the per-user path, so no directory can be created there and the
    // local folder <name>Log is tried next.
    std::ofstream(blocked) << "not a folder";
    identifyInChild(
        name, testUser(), local.string(),
        "Warning: Could not create directory " + quoted(blocked) + ". Will try to log into the local directory.\n");
    expectUsable(local, name);
  }
  {
    SCOPED_TRACE("neither folder can be made");
    const std::string file = uniqueName("Blocker");
    const std::string name = file + "/sub";
    const fs::path blocker = fs::path("/tmp") / file;
    Cleanup cleanup({blocker});
    std::ofstream(blocker) << "not a folder";
    identifyInChild(name, testUser(), "",
                    "Warning: Could not create directory " + quoted(userLogDir(name)) +
                        ". Will try to log into the local directory.\n"
                        "Warning: Could not get create directory " +
                        quoted(start / (name + "Log")) + ". Will not be able to create the log file.\n");
    // The missing parent must not be created on the way to the local folder.
    EXPECT_FALSE(fs::exists(start / file));
  }
}

TEST(LoggerDirectory, ProbeDoesNotFollowALink) {
  const std::string name = uniqueName("Probe");
  const fs::path dir = userLogDir(name);
  const fs::path victim = fs::path("/tmp") / (name + "Victim");
  Cleanup cleanup({dir, victim});
  // The folder itself meets the conditions, so the failure can come from the probe file alone.
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  std::ofstream(victim) << "keep me";
  // The link carries the probe's own name. Opening it with truncation through the link would empty
  // the victim file.
  fs::create_symlink(victim, dir / (name + "Log.log"));
  identifyInChild(
      name, testUser(), "",
      "Warning: Could not access directory " + quoted(dir) + ". Will not be able to create the log file.\n");
  EXPECT_EQ(readFile(victim), "keep me");
}
