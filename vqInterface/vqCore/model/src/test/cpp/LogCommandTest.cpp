// The command log: gating, the one header, the lines of each syntax and the
// module texts.

#include "LogCommand.hpp"
#include "LogRecorder.hpp"
#include "VQException.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

using namespace norvex;
using namespace norvex::test;

namespace {

// The log writes through pointers to the two members above it, so they have to be declared first,
// and a copy of this object would still write into the original.
struct Log {
  std::ostringstream stream;
  std::string lastLine;
  LogCommand log{&stream, &lastLine};

  // An empty line in the middle comes back as an empty string and counts, as the blank line of a
  // header does; the newline at the very end adds no extra entry.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::istringstream in(stream.str());
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
};

}  // namespace

TEST(LogCommand, LinesOfEachSyntax) {
  struct Case {
    // 0 writes Telnet commands, 1 Matlab and 2 Python.
    std::uint32_t syntax;
    std::vector<std::string> lines;
  };
  // Only Python writes the integer as plain 5; the other two use the number format of doubles.
  // Telnet turns sync and poll into comments, and a code without a text becomes a comment in all
  // three.
  const Case cases[] = {
      {0,
       {"set /dev123/demods/0/rate  100.000000000", "set /dev1/x    5.000000000", "subs /dev1/*", "# sync",
        "# poll    0.250000000 100", "set /dev1/b abc", "# unknown"}},
      {1,
       {"vqDAQ('setDouble', '/dev123/demods/0/rate',  100.000000000);", "vqDAQ('setInt', '/dev1/x',    5.000000000);",
        "vqDAQ('subscribe', '/dev1/*');", "vqDAQ('sync');", "vqDAQ('poll',    0.250000000, 100);",
        "vqDAQ('setByte', '/dev1/b', 'abc');", "% Unknown command code for vqDAQ('nnn');"}},
      {2,
       {"daq.setDouble('/dev123/demods/0/rate',  100.000000000)", "daq.setInt('/dev1/x', 5)",
        "daq.subscribe('/dev1/*')", "daq.sync()", "daq.poll(   0.250000000, 100)", "daq.setByte('/dev1/b', 'abc')",
        "# Unknown command code 8)"}},
  };
  for (const Case& c : cases) {
    Log l;
    // Each command code is one bit, and a call is logged only if its bit is set in the mask; here
    // all of them are.
    l.log.setMask(0xFFFFFFFF);
    l.log.updateStyle(c.syntax);
    l.log.log(0x1, "/dev123/demods/0/rate", 100.0);
    l.log.log(0x2, "/dev1/x", 5l);
    l.log.log(0x20000, "/dev1/*");
    l.log.log(0x2000000);
    l.log.log(0x400000, 0.25, 100);
    const std::uint8_t bytes[] = {'a', 'b', 'c'};
    // The bytes have no terminating zero, so the length given is what ends the text.
    l.log.log(0x4, "/dev1/b", bytes, 3);
    l.log.log(0x8);
    auto lines = l.lines();
    // The header comes first, once.
    ASSERT_GT(lines.size(), c.lines.size());
    // Only the last lines are compared: the header before them differs in length by syntax and
    // contains the current time.
    std::vector<std::string> calls(lines.end() - std::ptrdiff_t(c.lines.size()), lines.end());
    EXPECT_EQ(c.lines, calls) << c.syntax;
    EXPECT_EQ(lines.back(), l.lastLine);
  }
}

TEST(LogCommand, HeaderOnceAndOnlyBeforeALoggedCall) {
  Log l;
  l.log.setMask(0x1);
  l.log.updateStyle(1);
  l.log.log(0x2, "/dev1/x", 5l);  // outside the mask: nothing, not even the header
  EXPECT_EQ("", l.stream.str());
  EXPECT_EQ("", l.lastLine);
  l.log.log(0x1, "/dev1/x", 1.0);
  // Changing the syntax after the header was written does not bring a second header; just the next
  // call is in Python.
  l.log.updateStyle(2);
  l.log.log(0x1, "/dev1/x", 2.0);
  const auto lines = l.lines();
  // Four lines of header, the blank one included, and two calls.
  ASSERT_EQ(6u, lines.size());
  EXPECT_EQ("function vqHttp(host, port)", lines[0]);
  EXPECT_EQ(0u, lines[1].find("% Log sequence recorded on "));
  // The text before the time is 27 characters long and a time such as 2015/03/20 14:05:09 has 19.
  EXPECT_EQ(19u + 27, lines[1].size());
  EXPECT_EQ("vqDAQ('connect', host, port);", lines[2]);
  EXPECT_EQ("", lines[3]);
  EXPECT_EQ("daq.setDouble('/dev1/x',    2.000000000)", lines[5]);

  l.log.suspend();
  // Suspensions are counted: after two of them one resume is not enough, and the call in between
  // leaves both the stream and the last line as they were.
  l.log.suspend();
  l.log.log(0x1, "/dev1/y", 3.0);
  l.log.resume();
  l.log.log(0x1, "/dev1/y", 3.0);
  EXPECT_EQ(6u, l.lines().size());
  EXPECT_EQ("daq.setDouble('/dev1/x',    2.000000000)", l.lastLine);
  l.log.resume();
  l.log.log(0x1, "/dev1/y", 3.0);
  EXPECT_EQ(7u, l.lines().size());

  // An unknown syntax is refused before anything changes, so the next call is still written in
  // Python.
  EXPECT_THROW(l.log.updateStyle(3), VQException);
  l.log.log(0x1, "/dev1/z", 4.0);
  EXPECT_EQ("daq.setDouble('/dev1/z',    4.000000000)", l.lastLine);
}

TEST(LogCommand, HeadersOfTelnetAndPython) {
  Log telnet;
  telnet.log.setMask(1);
  // No syntax was chosen, so this also shows that Telnet is the default.
  telnet.log.log(1, "/a", 1.0);
  auto lines = telnet.lines();
  ASSERT_EQ(3u, lines.size());
  EXPECT_EQ(0u, lines[0].find("# Log sequence recorded on "));
  EXPECT_EQ("", lines[1]);

  Log python;
  python.log.setMask(1);
  python.log.updateStyle(2);
  python.log.log(1, "/a", 1.0);
  lines = python.lines();
  // Four lines of header and the call.
  ASSERT_EQ(5u, lines.size());
  EXPECT_EQ("#import time", lines[0]);
  EXPECT_EQ("import norvex.vqPython as vq", lines[1]);
  EXPECT_EQ("daq = vq.vqDAQServer('127.0.0.1', 8004)", lines[3]);
}

TEST(LogCommand, QuotingKeepsEveryByteAnArgument) {
  // The zero byte is added as a character, since a literal converted to a string would end there.
  const std::string path = std::string("/a'b\\c\nd") + '\0' + "\x7f\xe9";
  // Matlab doubles the quote and leaves the backslash alone. Bytes outside printable ASCII cannot
  // stand inside its quotes, so they become char(n) pieces, joined with the quoted parts in
  // brackets.
  EXPECT_EQ("['/a''b\\c' char(10) 'd' char(0) char(127) char(233)]", LogFormaterMatlab().stringParam(path));
  EXPECT_EQ("'/a\\'b\\\\c\\nd\\x00\\x7f\\xe9'", LogFormaterPython().stringParam(path));
  EXPECT_EQ("''", LogFormaterMatlab().stringParam(""));
  // A string of control bytes alone needs no quoted piece, but it keeps the brackets.
  EXPECT_EQ("[char(10)]", LogFormaterMatlab().stringParam("\n"));
  // Telnet cannot quote: the call becomes a comment without raw control bytes.
  Log l;
  l.log.setMask(0xFFFFFFFF);
  // Written raw, the text after the newline would be a command line of its own, and replaying the
  // log would set a second node.
  l.log.log(0x1, "/dev1/x\nset /dev1/y", 1.0);
  EXPECT_EQ("# set /dev1/x\\x0aset /dev1/y    1.000000000", l.lastLine);
  const std::uint8_t bytes[] = {'o', 0, 'k'};
  l.log.log(0x4, "/dev1/b", bytes, 3);
  EXPECT_EQ("# set /dev1/b o\\x00k", l.lastLine);
  // The same array with length 1 ends before the zero byte, so a real command can be written.
  l.log.log(0x4, "/dev1/b", bytes, 1);
  EXPECT_EQ("set /dev1/b o", l.lastLine);
}

TEST(LogFormater, ModuleTexts) {
  // Has to exist before the calls below, as it collects the warnings they log.
  LogRecorder log;
  const LogFormaterMatlab matlab;
  const LogFormaterPython python;
  const LogFormaterTelnet telnet;
  // Drops the first line, which contains the current time. A text without a newline is returned
  // whole, because npos + 1 is 0.
  auto secondLine = [](const std::string& text) { return text.substr(text.find('\n') + 1); };
  // The module called trigger is started by the record command, and without arguments the text is
  // given defaults.
  EXPECT_EQ("h = vqDAQ('record' , 0.300, 1000, 0);", secondLine(matlab.initModule("h", "trigger")));
  EXPECT_EQ("h = daq.record(0.300, 1000, 0)", secondLine(python.initModule("h", "trigger")));
  EXPECT_EQ("h = vqDAQ('sweep', 1000);", secondLine(matlab.initModule("h", "sweep")));
  EXPECT_EQ("h = daq.deviceSettings(1000)", secondLine(python.initModule("h", "devicesettings")));
  // With the caller's arguments, as called.
  EXPECT_EQ("h = daq.sweep(100)", secondLine(python.initModule("h", "sweep", {"100"})));
  EXPECT_EQ("h = vqDAQ('record', 2.5, 100, 1);", secondLine(matlab.initModule("h", "trigger", {"2.5", "100", "1"})));
  EXPECT_EQ(0u, matlab.initModule("h", "sweep").find("% Starting module sweep on "));
  EXPECT_EQ(0u, telnet.initModule("h", "sweep").find("# Starting module sweep on "));
  // Every module name so far was known, so no warning may have been logged before the unknown one
  // below.
  EXPECT_EQ(0u, log.lines().size());
  // record is the command, not the name of the module, so it is not recognised: the command name
  // stays empty and each of the two calls logs a warning.
  EXPECT_EQ("h = vqDAQ('', 1000);", secondLine(matlab.initModule("h", "record")));
  EXPECT_EQ("h = daq.(1000)", secondLine(python.initModule("h", "record")));
  EXPECT_EQ(2u, log.count(logging::warning, "Unknown module name for 'record'."));

  // The bracket is left open on purpose, so that the caller can add further arguments and close
  // it.
  EXPECT_EQ("vqDAQ('execute', h", matlab.cmdModule(0x1000, "h"));
  EXPECT_EQ("h.progress(", python.cmdModule(0x400000, "h"));
  EXPECT_EQ("# module finished", telnet.cmdModule(0x100000, "h"));
  EXPECT_EQ("% Unknown command code for vqDAQ('nnn', h", matlab.cmdModule(3, "h"));
  EXPECT_EQ("# Unknown command code 3", python.cmdModule(3, "h"));
  EXPECT_EQ("# module unknown", telnet.cmdModule(3, "h"));
  // Only some commands have a commented example for reading the results; 0x1 has none, and Telnet
  // gives none for 0x1000 either.
  EXPECT_EQ("", matlab.cmdModuleReadCommented(0x1));
  EXPECT_EQ("", telnet.cmdModuleReadCommented(0x1000));
  const std::string read = python.cmdModuleReadCommented(0x1000);
  EXPECT_EQ(0u, read.find("\n#result = 0\n#while not h.finished():\n"));
  EXPECT_NE(std::string::npos, read.find("  #print(\"Progress %.2f%%\\r\" % (h.progress() * 100))\n"));
  // The text ends without a newline, so the caller has to finish the line.
  EXPECT_NE('\n', read.back());
  EXPECT_NE(std::string::npos, matlab.cmdModuleReadCommented(0x1000).find(
                                   "  %fprintf('Progress %0.0f%%\\n', vqDAQ('progress', h) * 100);"));
}

// A bounded log takes calls up to its bound, then one comment of its syntax
// that says so and nothing more, until a new file starts it anew.
TEST(LogCommand, ABoundedLogStopsWithACommentOfItsSyntax) {
  // Pairs each syntax with its comment mark, as the closing note must be a comment in the language
  // of the log.
  for (const auto& [syntax, mark] : {std::pair<std::uint32_t, std::string>{0, "# "}, {1, "% "}, {2, "# "}}) {
    Log l;
    l.log.setMask(0xFFFFFFFF);
    l.log.updateStyle(syntax);
    l.log.setMaxBytes(4096);
    // About 39 bytes or more per call make far more than 4096 in total, so the bound is reached
    // early in the loop.
    for (int i = 0; i < 1000; ++i) l.log.log(0x1, "/dev1/demods/0/rate", 100.0 + i);
    const auto lines = l.lines();
    // The allowance of 200 leaves room for the closing note, which may come on top of the bound.
    EXPECT_LE(l.stream.str().size(), 4096u + 200) << syntax;
    ASSERT_GT(lines.size(), 10u) << syntax;
    EXPECT_EQ(lines.back(), mark + "The log holds 4096 bytes: nothing more is logged.") << syntax;
    // Many calls follow after the bound is reached, but the note must appear only once.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), lines.back()), 1) << syntax;
    l.log.restartHeader();
    l.log.log(0x1, "/dev1/demods/0/rate", 1.0);
    // More than one new line shows that the header was written again along with the call, not the
    // call alone.
    EXPECT_GT(l.lines().size(), lines.size() + 1) << "a new file is bounded anew";
  }
  Log unbounded;
  unbounded.log.setMask(0xFFFFFFFF);
  for (int i = 0; i < 1000; ++i) unbounded.log.log(0x1, "/dev1/demods/0/rate", 100.0 + i);
  EXPECT_EQ(unbounded.lines().size(), 1002u) << "header, blank line and every call";
}
