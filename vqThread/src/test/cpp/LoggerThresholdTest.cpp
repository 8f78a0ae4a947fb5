// Threshold and life cycle of the process logger: which records reach the sinks.
#include "LoggerTestSupport.hpp"

#include "VQLogSetup.hpp"
#include "VQLogger.hpp"
#include "VQLoggerCore.hpp"

#include <boost/log/sources/logger.hpp>
#include <boost/log/sources/record_ostream.hpp>

#include <regex>

using namespace norvex;
using namespace norvex::logtest;

namespace {

// Sends one record per level through the logger and compares the captured console text with what
// isEnabled and checkSeverityLevel report. Tests that configure the logger do so inside
// runInChild, in the order initLogs, optional setSeverity, records, closeLogs. The levels below
// stand in ascending numeric order, which is also the order in which the expected name lists are
// written.
const logging::severity_level allLevels[] = {logging::trace, logging::info,  logging::debug, logging::warning,
                                             logging::error, logging::fatal, logging::status};

// The text must stay "one" and the order ascending: levelsOnConsole picks lines by that ending,
// and its result is compared in sequence.
void writeOneOfEach() {
  VQLOG(trace) << "one";
  VQLOG(info) << "one";
  VQLOG(debug) << "one";
  VQLOG(warning) << "one";
  VQLOG(error) << "one";
  VQLOG(fatal) << "one";
  VQLOG(status) << "one";
}

// The level names of the console lines, in order.
std::vector<std::string> levelsOnConsole(const std::string& text) {
  // Matches the bracketed level directly before the final " one", so "[0] [warning] one" yields
  // "warning" and other console lines are skipped. Digits are allowed because a level without a
  // name prints as its number.
  static const std::regex levelField(R"(\[([a-z0-9]+)\] one$)");
  std::vector<std::string> names;
  for (const std::string& line : splitLines(text)) {
    std::smatch m;
    if (std::regex_search(line, m, levelField)) names.push_back(m[1]);
  }
  return names;
}

std::string nameOf(logging::severity_level level) {
  std::ostringstream out;
  out << level;
  return out.str();
}

}  // namespace

TEST(LoggerThreshold, SetSeverityClampsAtStatusAndKeepsNegatives) {
  struct Case {
    int set;
    std::vector<std::string> passing;
  };
  const std::vector<std::string> all = {"trace", "info", "debug", "warning", "error", "fatal", "status"};
  // The threshold is inclusive: 4 passes levels 4, 5 and 6, which are error, fatal and status.
  // Values above 6 act like 6, so status still gets through, and negative values act like 0.
  const Case cases[] = {
      {9, {"status"}},
      {7, {"status"}},
      {6, {"status"}},
      {4, {"error", "fatal", "status"}},
      {3, {"warning", "error", "fatal", "status"}},
      {1, {"info", "debug", "warning", "error", "fatal", "status"}},
      {0, all},
      {-1, all},
      {-100, all},
  };
  const std::string name = uniqueName("Thr");
  Cleanup cleanup({userLogDir(name)});
  runInChild([&] {
    ::setenv("USER", testUser(), 1);
    {
      // Keeps what initLogs prints out of the test output. The scope ends this capture before the
      // loop opens its own.
      ClogCapture quiet;
      testing::internal::CaptureStdout();
      ASSERT_TRUE(logging::initLogs(name));
      testing::internal::GetCapturedStdout();
    }
    for (const Case& c : cases) {
      SCOPED_TRACE("setSeverity(" + std::to_string(c.set) + ")");
      // A new capture for each case, so the text holds only the lines written under this
      // threshold.
      ClogCapture console;
      logging::setSeverity(c.set);
      writeOneOfEach();
      EXPECT_EQ(levelsOnConsole(console.text()), c.passing);
      for (logging::severity_level level : allLevels) {
        // The expectation comes from the same name list as the console check, so the macro,
        // isEnabled and checkSeverityLevel must agree on each level.
        const bool passes = std::find(c.passing.begin(), c.passing.end(), nameOf(level)) != c.passing.end();
        EXPECT_EQ(logging::isEnabled(level), passes) << nameOf(level);
        EXPECT_EQ(logging::checkSeverityLevel(boost::log::value_ref<logging::severity_level>(level)), passes)
            << nameOf(level);
      }
    }
    // The last case left the threshold at -100, the most permissive setting, so only the missing
    // severity can cause the refusal.
    EXPECT_FALSE(logging::checkSeverityLevel(boost::log::value_ref<logging::severity_level>()))
        << "a record without a severity must not pass, whatever the threshold";
  });
}

TEST(LoggerThreshold, RecordsBeforeInitAndAfterCloseAreDiscarded) {
  const std::string name = uniqueName("Life");
  Cleanup cleanup({userLogDir(name)});
  runInChild([&] {
    ::setenv("USER", testUser(), 1);
    ClogCapture console;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    for (logging::severity_level level : allLevels) EXPECT_FALSE(logging::isEnabled(level)) << nameOf(level);
    VQLOG(status) << "before init";
    // Bypasses VQLOG's own test: the logging core itself must be switched off.
    BOOST_LOG_SEV(vqLogger::get(), logging::status) << "before init, straight to the core";

    // The results are stored and checked after the captures end. A failure message printed now
    // would land in the captured stdout that is compared below.
    const bool configured = logging::initLogs(name);
    const bool warningEnabled = logging::isEnabled(logging::warning);
    const bool infoEnabled = logging::isEnabled(logging::info);
    VQLOG(warning) << "while configured";

    logging::closeLogs();
    bool anyEnabled = false;
    for (logging::severity_level level : allLevels) anyEnabled = anyEnabled || logging::isEnabled(level);
    VQLOG(status) << "after close";
    BOOST_LOG_SEV(vqLogger::get(), logging::status) << "after close, straight to the core";
    const std::string errors = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();

    EXPECT_TRUE(configured);
    EXPECT_TRUE(warningEnabled);
    EXPECT_FALSE(infoEnabled);
    EXPECT_FALSE(anyEnabled);
    EXPECT_EQ(errors, "");
    EXPECT_EQ(out, "Will log to directory '" + userLogDir(name).string() + "'\n");
    const auto lines = splitLines(console.text());
    // Five records were attempted and one line remains. Its number is 0, so the two discarded
    // before initLogs used up no number.
    ASSERT_EQ(lines.size(), 1u) << console.text();
    EXPECT_NE(lines[0].find("] [0] [warning] while configured"), std::string::npos) << lines[0];
  });
}

TEST(LoggerThreshold, RecordWithoutSeverityIsNotWrittenAndTakesNoNumber) {
  const std::string name = uniqueName("NoSev");
  Cleanup cleanup({userLogDir(name)});
  runInChild([&] {
    ::setenv("USER", testUser(), 1);
    ClogCapture console;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(logging::initLogs(name));
    testing::internal::GetCapturedStdout();
    // Opens the threshold fully, so that the record below can be held back only for its lack of a
    // severity.
    logging::setSeverity(-1);

    boost::log::sources::logger plain;
    BOOST_LOG(plain) << "no severity";
    VQLOG(trace) << "first";

    const auto lines = splitLines(console.text());
    ASSERT_EQ(lines.size(), 1u) << console.text();
    // The number 0 on the second record shows that the rejected one did not advance the counter.
    EXPECT_NE(lines[0].find("] [0] [trace] first"), std::string::npos) << lines[0];
  });
}

TEST(LoggerThreshold, LevelNames) {
  struct Case {
    int value;
    const char* text;
  };
  // info ranks below debug here, which is why a threshold of 1 also passes debug. The value 7 has
  // no name and prints as the number.
  const Case cases[] = {{0, "trace"}, {1, "info"},  {2, "debug"},  {3, "warning"},
                        {4, "error"}, {5, "fatal"}, {6, "status"}, {7, "7"}};
  for (const Case& c : cases) {
    EXPECT_EQ(nameOf(static_cast<logging::severity_level>(c.value)), c.text);
  }
}
