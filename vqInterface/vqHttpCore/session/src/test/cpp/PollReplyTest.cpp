// The poll reply's exact bytes, its binary blocks, and the session's
// statistics readers.

#include "HTMLObjectRoot.hpp"
#include "PageFixture.hpp"
#include "PollReply.hpp"
#include "SessionStatistics.hpp"
#include "WebSession.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/sysinfo.h>

namespace norvex {
namespace {

// Writes `blocks` binary chunks, each one byte of its number, when changed.
class RasterObject : public HTMLObjectBase {
public:
  RasterObject(SessionContext* context, int blocks) : HTMLObjectBase("raster", "none", "", context), blocks_i(blocks) {}
  void write(ResponseChunk& chunk, ResponseBuilder& builder) override {
    HTMLData data(chunk, id_i, "replace", false);
    chunk << "raster";
    // Over AJAX the fragment's text still goes out but no block is made, so the same object serves
    // both kinds of reply.
    if (!builder.binaryAllowed()) return;
    // One digit per chunk makes the order of the blocks visible: with two blocks the first holds
    // '0' and the second '1'. Past ten blocks the bytes would no longer be digits.
    for (int i = 0; i < blocks_i; ++i) builder.createResponseChunkBinary() << char('0' + i);
  }

private:
  int blocks_i;
};

struct ReplyFixture : ::testing::Test {
  ReplyFixture() : root(std::make_shared<HTMLObjectRoot>("mainframe", "root", session.context)) {
    root->init();
    root->registerId();
  }
  // Runs before the members are destroyed, so the session is still alive while the root gives up
  // its subscriptions.
  ~ReplyFixture() override { root->deactivateSubscriptions(); }

  // Returns the text part of the reply; binary chunks go to `blocks`, provided the caller put a
  // vector in it.
  std::string poll(BinaryResponse_t& blocks) {
    std::ostringstream reply;
    writePollReply(reply, blocks, *root, 0.0f, 0.0f);
    return reply.str();
  }

  // Declared before `root`, because the root is built from this session's context and must be
  // destroyed before it.
  test::PageSession session;
  std::shared_ptr<HTMLObjectRoot> root;
};

TEST_F(ReplyFixture, AReplyWithoutChangesIsThePrologAndAnEmptyEnvelope) {
  // The tests below use this length as the offset at which the envelope starts.
  EXPECT_EQ(std::strlen(kPollReplyProlog), 196u);
  BinaryResponse_t none;
  const std::string first = poll(none);
  // The new root counts as changed, so the first poll carries its whole fragment. Only after that
  // has been sent can a poll be empty.
  EXPECT_NE(first.find("<data childid=\"mainframe\" type=\"replace\">"), std::string::npos) << first;
  const std::string second = poll(none);
  EXPECT_EQ(second, std::string(kPollReplyProlog) + "<vq>\n</vq>\n");
  // The web server answers an empty poll of a busy session with the same.
  EXPECT_EQ(emptyPollReply(), second);
  // The 11 bytes are "<vq>" and "</vq>", each with its line feed: 5 + 6.
  EXPECT_EQ(second.size(), 196u + 11u);
  EXPECT_EQ(second.substr(0, 55), "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?><");
}

TEST_F(ReplyFixture, BinaryChunksBecomeBlocksInOrderOnlyOverAWebSocket) {
  auto raster = std::make_shared<RasterObject>(&session.context, 2);
  root->addChild(raster);
  BinaryResponse_t blocks = std::make_unique<std::vector<std::vector<std::uint8_t>>>();
  const std::string text = poll(blocks);
  ASSERT_EQ(blocks->size(), 2u);
  EXPECT_EQ((*blocks)[0], std::vector<std::uint8_t>{'0'});
  EXPECT_EQ((*blocks)[1], std::vector<std::uint8_t>{'1'});
  EXPECT_EQ(text.compare(text.size() - 6, 6, "</vq>\n"), 0);
  // The envelope names the blocks that follow the text.
  EXPECT_EQ(text.substr(196, 16), "<vq blocks=\"2\">\n") << text;

  // The first poll already sent the raster; without this the next reply would leave it out and the
  // search for its text would fail.
  raster->invalidate();
  // A null pointer stands for a poll that is not on a WebSocket: it must stay null, and the
  // envelope must not announce blocks.
  BinaryResponse_t none;
  const std::string ajax = poll(none);
  EXPECT_FALSE(none);
  EXPECT_NE(ajax.find("raster"), std::string::npos);
  EXPECT_EQ(ajax.substr(196, 5), "<vq>\n") << ajax;

  // A WebSocket reply without binary chunks names none.
  BinaryResponse_t unchanged = std::make_unique<std::vector<std::vector<std::uint8_t>>>();
  // The AJAX poll before it took the raster's change, so nothing is left to send. An empty vector
  // alone must not alter the envelope.
  EXPECT_EQ(poll(unchanged), emptyPollReply());
  EXPECT_TRUE(unchanged->empty());
}

TEST(SessionFolder, AOneCharacterNumberGetsAZeroInFront) {
  std::tm day{};
  day.tm_year = 115;
  day.tm_mon = 2;
  day.tm_mday = 1;
  day.tm_hour = 9;
  day.tm_min = 5;
  day.tm_sec = 3;
  // A negative value lets mktime find out whether daylight saving applies. The name is formed in
  // local time too, so the expected text holds in any time zone.
  day.tm_isdst = -1;
  const std::time_t time = std::mktime(&day);
  EXPECT_EQ(sessionFolderName("7", time), "session_20150301_090503_07");
  EXPECT_EQ(sessionFolderName("12", time), "session_20150301_090503_12");
  EXPECT_EQ(sessionFolderName("123", time), "session_20150301_090503_123");
}

std::string writeFile(const std::string& name, const std::string& text) {
  const std::string path = testing::TempDir() + "/" + name;
  // The temporary stream is closed at the end of this statement, so the text is on disk before a
  // reader gets the path.
  std::ofstream(path) << text;
  return path;
}

TEST(SessionStatistics, ProcReadersTakeTheirFieldsAndReadOddFieldsAsZero) {
  std::string stat = "1 (vqWebServer) S";
  // Fills fields 4 to 13 with their own numbers, so that what a test appends starts at field 14,
  // the user time, followed by the system time.
  for (int i = 4; i <= 13; ++i) stat += " " + std::to_string(i);
  EXPECT_EQ(readProcessCpuTicks(writeFile("stat_ok", stat + " 100 23 1 1")), 123);
  // An odd field counts as 0 and the other is still added: 0 + 23.
  EXPECT_EQ(readProcessCpuTicks(writeFile("stat_bad", stat + " 1x0 23 1 1")), 23);
  EXPECT_EQ(readProcessCpuTicks(writeFile("stat_short", "1 (a) S 4")), 0);
  // The per-processor line "cpu0" is passed over, and the first "cpu" line is summed with x as 0:
  // 1 + 2 + 3 + 0 + 4 = 10. The later "cpu 100" adds nothing.
  EXPECT_EQ(readTotalCpuTicks(writeFile("cpu", "cpu0 9 9\ncpu  1 2 3 x 4\ncpu 100\n")), 10);
  EXPECT_EQ(readMemTotal(writeFile("mem", "MemFree: 5 kB\nMemTotal:   16 kB\n")), 16 * 1024);
  EXPECT_EQ(readMemTotal(writeFile("mem_bad", "MemTotal: lots kB\n")), 0);
  EXPECT_EQ(readProcessMemory(writeFile("statm_bad", "many 2 3\n")), 0);
  EXPECT_EQ(readMemTotal(testing::TempDir() + "/no_such_file"), 0);
  EXPECT_GT(readTotalCpuTicks(), 0) << "the machine's own /proc";
}

// A session started at 1 s, polled every 0.5 s: every poll sets the running
// time in microseconds; the device-list tick goes at the first poll strictly
// later than 2 s after the previous one (the first: after the start), so at
// every fifth poll.
TEST(SessionStatistics, TheRunningTimeAndTheDeviceListTickReachThePage) {
  test::PageSession session;
  const std::string time = "/local/systemtime";
  const std::string tick = "/local/seshdialog/devicelistrefresh";
  session.paths.addHandler(time, "int");
  session.paths.addHandler(tick, "int");
  constexpr std::int64_t kMs = 1000000;
  SessionStatistics statistics(1000 * kMs);
  std::string ticks;
  for (std::int64_t now = 1500 * kMs; now <= 8500 * kMs; now += 500 * kMs) {
    // Cleared before each poll, so a 1 read afterwards was set by this very update.
    session.paths.set(tick, std::int64_t(0));
    statistics.update(now, session.paths);
    EXPECT_EQ(session.paths.getInt(time), (now - 1000 * kMs) / 1000);
    if (session.paths.getInt(tick) == 1) ticks += std::to_string(now / kMs) + " ";
  }
  // The poll at 3000 is exactly 2 s after the start and does not tick, 3500 does; from there 5500
  // is again too early and 6000 ticks.
  EXPECT_EQ(ticks, "3500 6000 8500 ");
}

TEST(SessionStatistics, RatesOfAWindowReachThePage) {
  test::PageSession session;
  auto root = std::make_shared<HTMLObjectRoot>("mainframe", "root", session.context);
  root->init();
  constexpr std::int64_t kMs = 1000000;
  SessionStatistics statistics(0);
  // Polls every 100 ms, one gap of 250 ms; the window closes at the first
  // poll after 5 s.
  std::int64_t now = 0;
  for (int i = 0; i < 40; ++i) statistics.update(now += 100 * kMs, session.paths);
  statistics.update(now += 250 * kMs, session.paths);
  // The poll at 4250 ms is still inside the first window, and the loads stay NaN until a window
  // closes.
  EXPECT_TRUE(std::isnan(statistics.cpuLoad()));
  for (int i = 0; i < 10; ++i) statistics.update(now += 100 * kMs, session.paths);
  EXPECT_EQ(now, 5250 * kMs);
  session.update();
  EXPECT_DOUBLE_EQ(session.paths.getDouble("/local/minframerate"), 4.0) << "1 s / 250 ms";
  // The window closes at 5050 ms with 40 + 1 + 8 polls; 49 / 5.05 is about 9.7, and the page gets
  // the whole part. The last two polls belong to the next window.
  EXPECT_DOUBLE_EQ(session.paths.getDouble("/local/avgframerate"), 9.0) << "49 polls in a window of 5.05 s";
  EXPECT_FALSE(std::isnan(statistics.memoryLoad()));
  root->deactivateSubscriptions();
}

// The rates of each window as the page gets them: when a window closes, its
// lowest and average poll rates in Hz, from polls given in ms.
TEST(SessionStatistics, EachWindowClosesAtThePollAfterItsEndAndStartsAfresh) {
  struct Polls {
    // Both ends are included, in ms; a run with equal ends is a single poll.
    std::int64_t from, to, step;
  };
  const struct Case {
    const char* name;
    // May be negative: a start at -6000 puts the window's end at -1000, so a poll at time 0 closes
    // it with a gap of 0, which must give a rate of 0 and not a division by zero.
    std::int64_t start;
    std::vector<Polls> polls;
    // In the third case the second window runs from 5050 to 10050. The poll at 10050 leaves it
    // open, and the one at 10250 closes it with 26 polls in 5.2 s, hence 5.
    std::string closed;  // "ms:lowest/average " per closed window
  } cases[] = {
      {"the first gap counts from time 0", 10000, {{10100, 15100, 100}}, "15100:0/10 "},
      {"a poll at the end time leaves the window open", 0, {{100, 5000, 100}, {5200, 5200, 1}}, "5200:5/9 "},
      {"the next window has its own gaps and count",
       0,
       {{100, 4000, 100}, {4250, 4250, 1}, {4350, 5050, 100}, {5250, 10250, 200}},
       "5050:4/9 10250:5/5 "},
      {"a window whose only gap is 0", -6000, {{0, 0, 1}}, "0:0/0 "},
  };
  constexpr std::int64_t kMs = 1000000;
  const std::string lowest = "/local/minframerate";
  const std::string average = "/local/avgframerate";
  for (const Case& c : cases) {
    test::PageSession session;
    session.paths.addHandler(lowest, "double");
    session.paths.addHandler(average, "double");
    SessionStatistics statistics(c.start * kMs);
    std::string closed;
    for (const Polls& run : c.polls) {
      for (std::int64_t now = run.from; now <= run.to; now += run.step) {
        // No rate is negative, so a value still at -1 after the update means that this poll closed
        // no window.
        session.paths.set(lowest, -1.0);
        statistics.update(now * kMs, session.paths);
        if (session.paths.getDouble(lowest) < 0) continue;
        closed += std::to_string(now) + ":" + std::to_string(std::int64_t(session.paths.getDouble(lowest))) + "/" +
                  std::to_string(std::int64_t(session.paths.getDouble(average))) + " ";
      }
    }
    EXPECT_EQ(closed, c.closed) << c.name;
  }
}

std::int64_t cpuMicroseconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  // User and system time of all the process's threads together.
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000 + usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
}

std::int64_t wallMicroseconds() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The loads against the process's own accounts: CPU time over the window's
// wall time (a process busy on one processor shows 100), and the program
// size over the machine's memory.
TEST(SessionStatistics, TheLoadsOfAWindowAreTheProcesssShareOfOneProcessorAndOfTheMemory) {
  test::PageSession session;
  // Taken just before the statistics are made, so that both measure nearly the same stretch of
  // time.
  const std::int64_t cpuBefore = cpuMicroseconds();
  const std::int64_t wallBefore = wallMicroseconds();
  SessionStatistics statistics(0);
  // Ends by CPU time used, half a second, not by a count of rounds, so it does not depend on the
  // machine's speed; `volatile` keeps the loop from being optimized away.
  for (volatile std::uint64_t spin = 0; cpuMicroseconds() - cpuBefore < 500000; spin = spin + 1) {
  }
  // Claims 6 s so that this one call closes the 5 s window, though far less real time may have
  // passed. The load must therefore not be reckoned from the time passed in: 0.5 s of 6 s would
  // show about 8, not nearly 100.
  statistics.update(6000000000, session.paths);
  const double cpu = double(cpuMicroseconds() - cpuBefore) / double(wallMicroseconds() - wallBefore) * 100;
  // At a load of 100 this allows 30 points either way, as the kernel's tick counts are coarse over
  // so short a run.
  EXPECT_NEAR(statistics.cpuLoad(), cpu, 0.25 * cpu + 5) << "CPU time over wall time, in percent";

  std::ifstream status("/proc/self/status");
  double programSize = 0;
  for (std::string line; std::getline(status, line);) {
    // The number follows the seven characters of the label; stod skips the blanks before it and
    // stops at the unit, kB.
    if (line.rfind("VmSize:", 0) == 0) programSize = std::stod(line.substr(7)) * 1024;
  }
  struct sysinfo machine {};
  ASSERT_EQ(::sysinfo(&machine), 0);
  const double memory = programSize / (double(machine.totalram) * machine.mem_unit) * 100;
  // Without a VmSize line the expected share would be 0 and so would the tolerance below.
  ASSERT_GT(memory, 0);
  EXPECT_NEAR(statistics.memoryLoad(), memory, 0.02 * memory) << "program size over the machine's memory";
}

}  // namespace
}  // namespace norvex
