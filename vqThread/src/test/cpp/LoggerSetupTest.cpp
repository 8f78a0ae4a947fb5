// initLogs: one set-up per process, default name, continuing file set.
#include "LoggerTestSupport.hpp"

#include "VQLogSetup.hpp"
#include "VQLogger.hpp"

#include <regex>

using namespace norvex;
using namespace norvex::logtest;

TEST(LoggerSetup, SecondInitWithAnotherNameChangesNothing) {
  const std::string first = uniqueName("First");
  const std::string second = uniqueName("Second");
  // The second folder is listed although it should never appear, so a failing run leaves nothing
  // behind either.
  Cleanup cleanup({userLogDir(first), userLogDir(second)});
  runInChild([&] {
    ::setenv("USER", testUser(), 1);
    ClogCapture console;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(logging::initLogs(first));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Will log to directory '" + userLogDir(first).string() + "'\n");

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // The result is kept and both captures are ended before the checks, because gtest's failure
    // messages would otherwise land in the captured output.
    const bool again = logging::initLogs(second);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    // A repeated set-up reports success although it changes nothing.
    EXPECT_TRUE(again);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
    EXPECT_FALSE(fs::exists(userLogDir(second)));

    VQLOG(warning) << "after the second set-up";
    logging::closeLogs();
    const auto lines = splitLines(console.text());
    // A second console sink would print the record twice.
    ASSERT_EQ(lines.size(), 1u) << "one console sink only: " << console.text();
    EXPECT_NE(lines[0].find("] [0] [warning] after the second set-up"), std::string::npos);
    std::string fileText;
    for (const std::string& file : listFiles(userLogDir(first))) {
      // Collects the text of all files in the first set; the underscore keeps the probe file out.
      if (file.rfind(first + "_", 0) == 0) fileText += readFile(userLogDir(first) / file);
    }
    EXPECT_NE(fileText.find("after the second set-up"), std::string::npos) << "still the first file set";
  });
}

TEST(LoggerSetup, DefaultProgramNameIsVqServer) {
  // A user name of our own keeps this clear of a real server's directory.
  const std::string user = "vqtest" + std::to_string(::getpid());
  const fs::path dir = fs::path("/tmp") / ("vqServerLog_" + user);
  Cleanup cleanup({dir});
  runInChild([&] {
    ::setenv("USER", user.c_str(), 1);
    ClogCapture console;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(logging::initLogs());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Will log to directory '" + dir.string() + "'\n");
    VQLOG(error) << "default name";
    logging::closeLogs();
    bool found = false;
    for (const std::string& file : listFiles(dir)) {
      // The probe file vqServerLog.log has no underscore after the program name, so it cannot
      // satisfy the pattern.
      found = found || std::regex_match(file, std::regex(R"(vqServer_\d{8}_00000\.log)"));
    }
    EXPECT_TRUE(found);
  });
}

TEST(LoggerSetup, FileCounterContinuesAfterExistingFiles) {
  const std::string name = uniqueName("Cnt");
  const fs::path dir = userLogDir(name);
  Cleanup cleanup({dir});
  ASSERT_TRUE(fs::create_directory(dir));
  // `create_directory` obeys the umask, and a umask of 002 would leave the folder group-writable,
  // which `identifyLogDirectory` refuses.
  fs::permissions(dir, fs::owner_all);
  std::vector<std::string> existing;
  for (int i = 0; i <= 7; ++i) {
    char file[64];
    // The days cycle 1, 2, 3 while the counter rises, so name order and counter order differ: file
    // 7 has day 02, but the last name in sorted order is day 03 with counter 5. Continuing at 8
    // requires the highest counter, not the last name.
    std::snprintf(file, sizeof file, "_2020010%d_%05d.log", 1 + i % 3, i);
    existing.push_back(name + file);
    std::ofstream(dir / existing.back()) << "old record " << i << "\n";
  }

  runInChild([&] {
    ::setenv("USER", testUser(), 1);
    ClogCapture console;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(logging::initLogs(name));
    testing::internal::GetCapturedStdout();
    VQLOG(warning) << "new record";
    logging::closeLogs();
  });

  std::vector<std::string> fresh;
  for (const std::string& file : listFiles(dir)) {
    if (std::find(existing.begin(), existing.end(), file) != existing.end()) {
      // `rfind` with position 0 is a starts-with test: it yields 0 for a match at the front and
      // `npos` otherwise.
      EXPECT_EQ(readFile(dir / file).rfind("old record ", 0), 0u) << file << " must stay untouched";
    } else if (file != name + "Log.log") {
      fresh.push_back(file);
    }
  }
  ASSERT_EQ(fresh.size(), 1u);
  EXPECT_TRUE(std::regex_match(fresh[0], std::regex(name + R"(_\d{8}_00008\.log)"))) << fresh[0];
  EXPECT_NE(readFile(dir / fresh[0]).find("new record"), std::string::npos);
  // Eight old files plus the probe and the new log file make ten.
  EXPECT_EQ(listFiles(dir).size(), existing.size() + 2) << "no old file deleted";
}

TEST(LoggerSetup, RefusedFolderLeavesTheConsoleOnly) {
  const std::string name = uniqueName("Console");
  const fs::path dir = userLogDir(name);
  const fs::path target = fs::path("/tmp") / (name + "Target");
  Cleanup cleanup({dir, target});
  ASSERT_TRUE(fs::create_directory(target));
  // The target alone would be acceptable, owned by this user and restricted to the owner, so the
  // link is the sole reason for the refusal.
  fs::permissions(target, fs::owner_all);
  fs::create_directory_symlink(target, dir);

  runInChild([&] {
    ::setenv("USER", testUser(), 1);
    ClogCapture console;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const bool configured = logging::initLogs(name);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    // The set-up still counts as successful without a log file, because the console sink works.
    EXPECT_TRUE(configured);
    // The line naming the log directory must not appear when no directory is used.
    EXPECT_EQ(out, "");
    EXPECT_NE(err.find("Warning: Will not use log directory '\"" + dir.string() + "\"' because it is a symbolic link."),
              std::string::npos)
        << err;
    VQLOG(warning) << "console only";
    logging::closeLogs();
    EXPECT_NE(console.text().find("[0] [warning] console only"), std::string::npos) << console.text();
  });
  // An empty listing also rules out the probe file.
  EXPECT_TRUE(listFiles(target).empty()) << "nothing may be written through the link";
}
