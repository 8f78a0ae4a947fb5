// Record layout on the console and in the log files, and file rotation.
#include "LoggerTestSupport.hpp"

#include "VQLogSetup.hpp"
#include "VQLogger.hpp"

#include <regex>

using namespace norvex;
using namespace norvex::logtest;

namespace {

// One parsed record. A line that did not parse keeps the -1 values, which no real time can have.
struct Line {
  std::string date;  // empty on the console
  int hours = -1, minutes = -1, seconds = -1;
  std::string time;  // HH:MM.SS.ffffff
  std::string thread;
  unsigned number = 0;
  std::string level;
  std::string text;
};

// Parses one record line; `withDate` selects the file layout.
bool parseLine(const std::string& line, bool withDate, Line& out) {
  // Groups: 1 time, 2 hours, 3 minutes, 4 seconds, 5 thread, 6 number, 7 level, 8 text. The file
  // pattern puts the date in front as group 1, which moves the others up by one.
  static const std::regex console(R"(^((\d\d):(\d\d)\.(\d\d)\.\d{6}) \[([^\]]+)\] \[(\d+)\] \[([a-z]+)\] (.*)$)");
  static const std::regex file(
      R"(^(\d{4}-\d\d-\d\d) ((\d\d):(\d\d)\.(\d\d)\.\d{6}) \[([^\]]+)\] \[(\d+)\] \[([a-z]+)\] (.*)$)");
  std::smatch m;
  if (!std::regex_match(line, m, withDate ? file : console)) return false;
  // Index of the time group; the rest follow at fixed distances. The record number, for instance,
  // is group 1 + 5 = 6 on the console and 2 + 5 = 7 in a file.
  const int first = withDate ? 2 : 1;
  if (withDate) out.date = m[1];
  out.time = m[first];
  out.hours = std::stoi(m[first + 1]);
  out.minutes = std::stoi(m[first + 2]);
  out.seconds = std::stoi(m[first + 3]);
  out.thread = m[first + 4];
  out.number = static_cast<unsigned>(std::stoul(m[first + 5]));
  out.level = m[first + 6];
  out.text = m[first + 7];
  return true;
}

std::vector<Line> parseAll(const std::string& text, bool withDate) {
  std::vector<Line> lines;
  for (const std::string& raw : splitLines(text)) {
    Line line;
    EXPECT_TRUE(parseLine(raw, withDate, line)) << "unexpected record line: " << raw;
    // An unparsable line is added too, so the count and the positions still match the raw text.
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> logFiles(const fs::path& dir, const std::string& name) {
  std::vector<std::string> files;
  for (const std::string& file : listFiles(dir)) {
    // The underscore leaves out the probe file <name>Log.log. `listFiles` sorts, so files of one
    // date come in counter order.
    if (file.rfind(name + "_", 0) == 0) files.push_back(file);
  }
  return files;
}

// Swallows the line about the log directory that `initLogs` prints to stdout. It returns void
// because gtest's ASSERT macros need that, and a failed ASSERT leaves just this helper, not the
// calling test.
void quietInit(const std::string& name) {
  testing::internal::CaptureStdout();
  ASSERT_TRUE(logging::initLogs(name));
  testing::internal::GetCapturedStdout();
}

}  // namespace

TEST(LoggerFormat, ConsoleAndFileCarryTheSameNumberedRecords) {
  const std::string name = uniqueName("Fmt");
  const fs::path dir = userLogDir(name);
  Cleanup cleanup({dir});
  runInChild([&] {
    ::setenv("USER", testUser(), 1);
    std::string consoleText;
    {
      // Set up before `initLogs` and destroyed after `closeLogs`, so the redirected buffer
      // outlives the console sink's use of it.
      ClogCapture console;
      quietInit(name);
      VQLOG(warning) << "first record " << 42;
      VQLOG(info) << "below the default threshold";
      // Joining at once fixes the order: this record is written before "last".
      std::thread([] { VQLOG(error) << "from another thread"; }).join();
      VQLOG(status) << "last";
      logging::closeLogs();
      consoleText = console.text();
    }

    const std::vector<Line> onConsole = parseAll(consoleText, false);
    ASSERT_EQ(onConsole.size(), 3u) << consoleText;
    struct Expected {
      unsigned number;
      const char* level;
      const char* text;
    };
    // The numbers run 0, 1, 2 without a gap, so the suppressed `info` record did not use one up.
    const Expected expected[] = {
        {0, "warning", "first record 42"}, {1, "error", "from another thread"}, {2, "status", "last"}};
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(onConsole[i].number, expected[i].number);
      EXPECT_EQ(onConsole[i].level, expected[i].level);
      EXPECT_EQ(onConsole[i].text, expected[i].text);
      EXPECT_LT(onConsole[i].hours, 24);
      EXPECT_LT(onConsole[i].minutes, 60);
      // Below 61 rather than 60, which allows for a leap second.
      EXPECT_LT(onConsole[i].seconds, 61);
    }
    EXPECT_EQ(onConsole[0].thread, onConsole[2].thread);
    EXPECT_NE(onConsole[0].thread, onConsole[1].thread);

    const std::vector<std::string> files = logFiles(dir, name);
    ASSERT_EQ(files.size(), 1u);
    std::smatch m;
    // The three date groups are captured for the comparison with the first record's date; the
    // counter of a fresh folder starts at 00000.
    ASSERT_TRUE(std::regex_match(files[0], m, std::regex(name + R"(_(\d{4})(\d\d)(\d\d)_00000\.log)"))) << files[0];
    const std::vector<Line> inFile = parseAll(readFile(dir / files[0]), true);
    ASSERT_EQ(inFile.size(), 3u);
    EXPECT_EQ(inFile[0].date, m[1].str() + "-" + m[2].str() + "-" + m[3].str()) << "file named by its opening date";
    for (std::size_t i = 0; i < 3; ++i) {
      // One time stamp and one number per record, whichever sink writes it.
      EXPECT_EQ(inFile[i].time, onConsole[i].time);
      EXPECT_EQ(inFile[i].thread, onConsole[i].thread);
      EXPECT_EQ(inFile[i].number, onConsole[i].number);
      EXPECT_EQ(inFile[i].level, onConsole[i].level);
      EXPECT_EQ(inFile[i].text, onConsole[i].text);
    }
  });
}

TEST(LoggerFormat, FilesRotateAt100KiBWithoutLosingRecords) {
  const std::string name = uniqueName("Rot");
  const fs::path dir = userLogDir(name);
  Cleanup cleanup({dir});
  runInChild([&] {
    ::setenv("USER", testUser(), 1);
    // The total lies between 100 and 200 KiB, so exactly one rotation and two files are expected.
    constexpr int kRecords = 150;  // about 150 KiB
    {
      ClogCapture console;
      quietInit(name);
      const std::string filler(1000, 'x');
      for (int i = 0; i < kRecords; ++i) VQLOG(warning) << "record " << i << " " << filler;
      logging::closeLogs();
    }

    const std::vector<std::string> files = logFiles(dir, name);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_NE(files[0].find("_00000.log"), std::string::npos) << files[0];
    EXPECT_NE(files[1].find("_00001.log"), std::string::npos) << files[1];
    const auto firstSize = fs::file_size(dir / files[0]);
    EXPECT_LE(firstSize, 102400u);
    // One record line takes a little over 1000 bytes, and 1100 serves as its upper bound. A file
    // closed because the next record did not fit therefore ends between 101300 and 102400 bytes.
    EXPECT_GT(firstSize, 102400u - 1100u) << "rotated long before the limit";

    std::vector<Line> all = parseAll(readFile(dir / files[0]), true);
    const std::vector<Line> second = parseAll(readFile(dir / files[1]), true);
    // Appending the second file keeps the writing order, so the loop below finds a record that was
    // lost, doubled or swapped at the rotation.
    all.insert(all.end(), second.begin(), second.end());
    ASSERT_EQ(all.size(), static_cast<std::size_t>(kRecords));
    for (int i = 0; i < kRecords; ++i) {
      EXPECT_EQ(all[i].number, static_cast<unsigned>(i));
      // 8 counts "record " with its space and the space after the number. For i = 12 the length is
      // 8 + 2 = 10, which is "record 12 ".
      EXPECT_EQ(all[i].text.substr(0, 8 + std::to_string(i).size()), "record " + std::to_string(i) + " ");
    }
  });
}
