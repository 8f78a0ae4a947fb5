// The SYSTEM and CPUS groups of a first-family instrument, served in process
// on the virtual-time bus and driven as a client drives them: the clock and
// time-stamp settings, the debug status the firmware reports while the tree
// is built, and the real-time CPU's user registers, processor load and kernel
// flag words.

#include "DeviceTestSupport.hpp"
#include "KT7DeviceFixture.hpp"
#include "LogRecorder.hpp"

#include <gmock/gmock.h>

#include <cstring>
#include <string>
#include <vector>

namespace norvex {
namespace test {
namespace {

using ::testing::ElementsAreArray;

std::vector<std::uint8_t> bytesOf(std::uint64_t value, std::size_t width) {
  std::vector<std::uint8_t> bytes(width);
  std::memcpy(bytes.data(), &value, width);
  return bytes;
}

class SystemCpuGroupsTest : public KT7DeviceFixture {
protected:
  void build(const SimKT7Instrument& setup = quiet()) {
    open(setup);
    startAndBuild();
    takeRecords(dev().rdFifo_i);
  }
  static SimKT7Instrument quiet() {
    SimKT7Instrument setup;
    setup.spontaneousMs = 0;
    return setup;
  }
  // Register data as the instrument sends it, and every record it produced.
  std::vector<ValueRecord> deviceData(std::uint32_t address, const std::vector<std::uint8_t>& bytes) {
    takeRecords(dev().rdFifo_i);
    EXPECT_EQ(DeviceStateDataHandler(&dev(), address, std::uint32_t(bytes.size()), bytes.data()), VQ_SUCCESS);
    return takeRecords(dev().rdFifo_i);
  }
  std::vector<ValueRecord> recordsOf(const std::vector<ValueRecord>& records, const std::string& path) {
    std::vector<ValueRecord> out;
    for (const ValueRecord& r : records) {
      if (r.EPId == epOf(path)) out.push_back(r);
    }
    return out;
  }
  std::uint64_t registerAt(std::uint32_t address, std::size_t width) {
    std::uint64_t value = instrument->word(address);
    if (width == 8) value |= std::uint64_t(instrument->word(address + 4)) << 32;
    return value;
  }
};

// Each write is answered with the value in effect, changed or not, and the
// register is written at the next pass even when the value did not change:
// the instrument's word is spoiled before every write to show it.
TEST_F(SystemCpuGroupsTest, SettingsAreConvertedAnsweredAndWrittenEveryTime) {
  build();
  constexpr std::uint32_t sys = SimKT7Instrument::kSystemBlock;
  constexpr std::uint32_t regs = SimKT7Instrument::kKernelBlock + 128;
  const struct Case {
    const char* path;
    bool integer;
    double written;
    std::uint32_t address;
    std::size_t width;
    std::uint64_t stored;
    double answer;
    std::uint16_t flags;
  } cases[] = {
      {"SYSTEM/EXTCLK", true, 5, sys, 4, 1, 1, 0},
      {"SYSTEM/EXTCLK", true, -3, sys, 4, 0, 0, 0},
      {"SYSTEM/EXTCLK", true, -3, sys, 4, 0, 0, 1},
      {"SYSTEM/SYNCENABLE", true, 5, sys + 20, 4, 5, 5, 0},
      {"SYSTEM/SYNCENABLE", true, -1, sys + 20, 4, 0, 0, 0},
      {"SYSTEM/SYNCRESET", true, 1, sys + 24, 4, 1, 1, 0},
      {"SYSTEM/SYNCTIME", false, 1.0, sys + 32, 8, 210000000, 1.0, 0},
      {"SYSTEM/SYNCTIME", false, -2.5, sys + 32, 8, 0, 0.0, 0},
      {"SYSTEM/SYNCTIME", false, 30.0, sys + 32, 8, 6300000000ull, 30.0, 0},
      {"SYSTEM/SYNCTIME", false, 30.0, sys + 32, 8, 6300000000ull, 30.0, 1},
      {"CPUS/0/USERREGS/0", true, 7, regs, 4, 7, 7, 0},
      {"CPUS/0/USERREGS/0", true, 7, regs, 4, 7, 7, 1},
      {"CPUS/0/USERREGS/3", true, -1, regs + 12, 4, 0xFFFFFFFFu, 4294967295.0, 0},
  };
  for (const Case& c : cases) {
    const std::string what = std::string(c.path) + " " + std::to_string(c.written);
    instrument->setWord(c.address, 0xA5A5A5A5u);
    if (c.width == 8) instrument->setWord(c.address + 4, 0xA5A5A5A5u);
    const auto answers = recordsOf(write(c.path, c.written, c.integer), c.path);
    ASSERT_EQ(answers.size(), 1u) << what;
    EXPECT_EQ(answers[0].flags, c.flags) << what;
    EXPECT_EQ(answers[0].type, c.path == std::string("SYSTEM/SYNCTIME") ? 1 : 2) << what;
    EXPECT_EQ(answers[0].type == 1 ? answers[0].number() : double(answers[0].integer()), c.answer) << what;
    pass();
    EXPECT_EQ(registerAt(c.address, c.width), c.stored) << what;
  }
}

// The instrument's words become node values once per change: EXTCLK whole,
// SYNCENABLE bit 0, SYNCRESET bit 1, SYNCTIME in ticks, a user register with
// flag 2 and the processor load, kernel word 1, as a fraction of 0xFFFFFF.
TEST_F(SystemCpuGroupsTest, InstrumentWordsAreReportedOncePerChange) {
  build();
  constexpr std::uint32_t sys = SimKT7Instrument::kSystemBlock;
  constexpr std::uint32_t kernel = SimKT7Instrument::kKernelBlock;
  const struct Case {
    const char* path;
    std::uint32_t address;
    std::uint64_t word;
    std::size_t width;
    bool reported;
    double value;
    std::uint16_t flags;
  } cases[] = {
      {"SYSTEM/SYNCENABLE", sys + 20, 0x2, 4, false, 0, 0},
      {"SYSTEM/SYNCRESET", sys + 24, 0x2, 4, true, 1, 0},
      {"SYSTEM/SYNCRESET", sys + 24, 0x3, 4, false, 1, 0},
      {"SYSTEM/EXTCLK", sys, 7, 4, true, 7, 0},
      {"SYSTEM/SYNCTIME", sys + 32, 420000000, 8, true, 2.0, 0},
      {"SYSTEM/SYNCTIME", sys + 32, 420000000, 8, false, 2.0, 0},
      {"CPUS/0/USERREGS/1", kernel + 132, 5, 4, true, 5, 2},
      {"CPUS/0/USERREGS/1", kernel + 132, 5, 4, false, 5, 2},
      {"CPUS/0/WORKLOAD", kernel + 4, 0x00FFFFFF, 4, true, 1.0, 0},
      {"CPUS/0/WORKLOAD", kernel + 4, 0x00FFFFFF, 4, false, 1.0, 0},
      {"CPUS/0/WORKLOAD", kernel + 4, 0, 4, true, 0.0, 0},
  };
  for (const Case& c : cases) {
    const std::string what = std::string(c.path) + " " + std::to_string(c.word);
    const auto reports = deviceData(c.address, bytesOf(c.word, c.width));
    EXPECT_EQ(reports.size(), c.reported ? 1u : 0u) << what;
    const auto mine = recordsOf(reports, c.path);
    if (c.reported) {
      ASSERT_EQ(mine.size(), 1u) << what;
      EXPECT_EQ(mine[0].session, 0xFFFF) << what;
      EXPECT_EQ(mine[0].flags, c.flags) << what;
      EXPECT_EQ(mine[0].type == 1 ? mine[0].number() : double(mine[0].integer()), c.value) << what;
    }
    const auto replies = exchange(deviceMessage(epOf(c.path), 64));
    ASSERT_EQ(replies.size(), 1u) << what;
    EXPECT_EQ(replies[0].flags, 1) << what;
    EXPECT_EQ(replies[0].type == 1 ? replies[0].number() : double(replies[0].integer()), c.value) << what;
  }
}

// The kernel's status word opens the command channel when it reads running;
// the other known states are only logged, an unknown one not even that, and
// a trailing part of a word is no word.
TEST_F(SystemCpuGroupsTest, KernelStatusOpensTheCommandChannelOnlyWhenRunning) {
  build();
  constexpr std::uint32_t kernel = SimKT7Instrument::kKernelBlock;
  const struct Case {
    std::uint32_t address;
    std::vector<std::uint8_t> bytes;
    const char* logLine;
    bool ready;
  } cases[] = {
      {kernel + 8, bytesOf(1, 4), "KT7_RTKFLAG_INDEX_STATUS: KT7_RTKSTATUS_INITIALIZING_RTK.", false},
      {kernel + 8, bytesOf(4, 4), nullptr, false},
      {kernel + 4, {0, 0, 0, 0, 3, 0}, nullptr, false},
      // Words 0 to 2 in one transfer: load 0x800000, then running.
      {kernel, {0, 0, 0, 0, 0, 0, 0x80, 0, 3, 0, 0, 0}, "KT7_RTKFLAG_INDEX_STATUS: KT7_RTKSTATUS_RUNNING.", true},
  };
  for (const Case& c : cases) {
    DeviceStateCmdSetReady(&dev(), false);
    LogRecorder log;
    deviceData(c.address, c.bytes);
    const auto status = log.startingWith(logging::debug, "KT7_RTKFLAG_INDEX_STATUS");
    if (c.logLine != nullptr) {
      EXPECT_THAT(status, ElementsAreArray({std::string(c.logLine)})) << c.bytes.size();
    } else {
      EXPECT_TRUE(status.empty()) << c.bytes.size();
    }
    EXPECT_EQ(state().Cmd.Ready, c.ready) << (c.logLine != nullptr ? c.logLine : "no status");
  }
}

// An upload fills the program area at most: a program of exactly its size
// is written, one byte more is answered with 0 and reaches nothing, the
// processor's control word included.
TEST_F(SystemCpuGroupsTest, ProgramUploadsFillTheProgramAreaAtMost) {
  build();
  constexpr std::uint32_t area = SimKT7Instrument::kProgramAreaSize;
  constexpr std::uint32_t lastWord = SimKT7Instrument::kProgramArea + area - 4;
  const std::int32_t program = epOf("CPUS/0/PROGRAM");
  const auto size = exchange(deviceMessage(program, 64));
  ASSERT_EQ(size.size(), 1u);
  EXPECT_EQ(size[0].integer(), area);
  const struct Case {
    std::uint32_t length;
    std::int64_t answer;
    bool written;
  } cases[] = {{area + 1, 0, false}, {area, area, true}};
  for (const Case& c : cases) {
    instrument->setWord(lastWord, 0xA5A5A5A5u);
    instrument->setWord(SimKT7Instrument::kCpuControl, 7);
    std::vector<std::uint8_t> bytes(c.length);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t(i * 13 + 1);
    const auto answers = exchange(deviceMessage(program, 7, 0, bytes));
    ASSERT_EQ(answers.size(), 1u) << c.length;
    EXPECT_EQ(answers[0].integer(), c.answer) << c.length;
    // Each word goes with its bytes reversed.
    const std::uint8_t* w = bytes.data() + area - 4;
    const std::uint32_t sent = std::uint32_t(w[0]) << 24 | std::uint32_t(w[1]) << 16 | std::uint32_t(w[2]) << 8 | w[3];
    EXPECT_EQ(instrument->word(lastWord), c.written ? sent : 0xA5A5A5A5u) << c.length;
    EXPECT_EQ(instrument->word(SimKT7Instrument::kCpuControl), c.written ? 0u : 7u) << c.length;
  }
}

// The debug status the firmware answers while the tree is built: revision 3
// and the flags of bits 0 and 10. Each of the twenty named bits has a line,
// its name padded to 38 characters; bits 11 to 15 and 23 to 29 have none.
TEST_F(SystemCpuGroupsTest, DebugStatusIsLoggedBitByBit) {
  LogRecorder log;
  build();
  const std::string equals(44, '=');
  std::vector<std::string> report;
  for (const auto& line : log.lines()) {
    if (line.level != logging::debug) continue;
    if (report.empty() && line.text != equals) continue;
    report.push_back(line.text);
    if (report.size() > 1 && line.text == equals) break;
  }
  ASSERT_EQ(report.size(), 4u + 20u + 1u);
  EXPECT_THAT(std::vector<std::string>(report.begin(), report.begin() + 4),
              ElementsAreArray({equals,
                                std::string("void DebugStatusRequestComplete(vqDevice*, unsigned char*, "
                                            "unsigned int, void*)"),
                                std::string(44, '-'), std::string("HWRevision: 3")}));
  std::vector<std::string> set;
  for (std::size_t i = 4; i < 24; ++i) {
    const std::string& line = report[i];
    const bool on = line.size() > 6 && line.compare(line.size() - 6, 6, ": TRUE") == 0;
    EXPECT_EQ(line.size(), 38u + (on ? 6u : 7u)) << line;
    if (on) set.push_back(line);
  }
  EXPECT_THAT(set, ElementsAreArray({std::string("read calibration data                 : TRUE"),
                                     std::string("init command handler                  : TRUE")}));
  // The last named bit before the unnamed ones, the first after them, and the last.
  EXPECT_EQ(report[14], "init command handler                  : TRUE");
  EXPECT_EQ(report[15], "valid gain corrections (hw < 1.2)     : FALSE");
  EXPECT_EQ(report[21], "initialized communication pointers    : FALSE");
  EXPECT_EQ(report[22], "default gain range set 1              : FALSE");
  EXPECT_EQ(report[24], equals);
}

TEST_F(SystemCpuGroupsTest, DebugStatusOfTheWrongLengthEndsTheDevice) {
  const struct Case {
    std::uint32_t bytes;
    const char* logLine;
  } cases[] = {{4, "Illegal length of debug status packet detected! Length = 4, Data 3."},
               {12, "Illegal length of debug status packet detected! Length = 12."}};
  for (const Case& c : cases) {
    instrument = std::make_shared<SimKT7USBDevice>();
    sim = std::make_shared<SimLibUSB>();
    thread.reset();
    SimKT7Instrument setup = quiet();
    setup.debugStatusReplyBytes = c.bytes;
    LogRecorder log;
    open(setup);
    dev().pre();
    bool ended = false;
    try {
      for (int i = 0; i < 100 && !ended; ++i) pass();
    } catch (const VQDeviceException& e) {
      ended = true;
      EXPECT_STREQ(e.what(), "Illegal length of debug status packet.") << c.bytes;
    }
    EXPECT_TRUE(ended) << c.bytes;
    EXPECT_EQ(log.count(logging::error, c.logLine), 1u) << c.logLine;
    EXPECT_EQ(log.count(logging::debug, "HWRevision: 3"), 0u) << c.bytes;
  }
}

}  // namespace
}  // namespace test
}  // namespace norvex
