// A USB device thread serving a simulated instrument on the virtual-time bus:
// the feature list becomes the device's tree, silence ends the thread, a bad
// address starts the description over, and the RAW nodes reach registers.

#include "DeviceTestSupport.hpp"
#include "KT7DeviceFixture.hpp"
#include "LogRecorder.hpp"

#include <gmock/gmock.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace norvex {
namespace test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class DeviceThreadTest : public KT7DeviceFixture {
protected:
  // A built instrument whose aux input sends the samples the test pushes.
  void startWithAuxInput() {
    SimKT7Instrument setup;
    setup.spontaneousMs = 0;
    setup.auxIns = 1;
    open(setup);
    startAndBuild();
  }
};

TEST_F(DeviceThreadTest, FeatureListBecomesTheDeviceTreeInSortKeyOrder) {
  SimKT7Instrument setup;
  setup.spontaneousMs = 0;
  open(setup);
  startAndBuild();
  EXPECT_EQ(state().featureListState, 6);
  EXPECT_EQ(state().tree->root->name, "DEV4321");
  EXPECT_THAT(childNames(state().tree->root), ElementsAre("CLOCKBASE", "SYSTEM", "STATS", "RAW", "CPUS"));
  EXPECT_THAT(childNames(nodeAt(state().tree->root, "SYSTEM")),
              ElementsAre("EXTCLK", "SYNCENABLE", "SYNCRESET", "SYNCTIME", "HWREVISION"));
  EXPECT_EQ(nodeAt(state().tree->root, "CPUS/0/USERREGS")->children.size(), 64u);
  EXPECT_EQ(state().hwRevision, 3u);

  // The command channel opened when the kernel reported RUNNING; without an
  // image of ours only the debug status is asked for.
  const auto commands = instrument->commands();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].code, 19u);

  const auto records = exchange(deviceMessage(epOf("SYSTEM/HWREVISION"), 64));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].integer(), 3);
  EXPECT_EQ(records[0].flags, 1);
  EXPECT_EQ(records[0].reference, 7);
  const auto clock = exchange(deviceMessage(epOf("CLOCKBASE"), 64));
  ASSERT_EQ(clock.size(), 1u);
  EXPECT_EQ(clock[0].integer(), 210000000);
}

TEST_F(DeviceThreadTest, RawNodesReadAndWriteRegistersWithinBounds) {
  SimKT7Instrument setup;
  setup.spontaneousMs = 0;
  open(setup);
  startAndBuild();
  const std::int32_t address = epOf("RAW/READ/ADDRESS");
  const std::int32_t request = epOf("RAW/READ/REQUEST");
  const std::int32_t data = epOf("RAW/READ/DATA");
  const std::int32_t write = epOf("RAW/WRITE");

  // The echo libvqAPI uses: 0x04001004 reads all ones after 0x04001000 is written.
  exchange(deviceMessage(write, 7, 0, {0x00, 0x10, 0x00, 0x04, 0, 0, 0, 0}));
  EXPECT_EQ(exchange(deviceMessage(address, 2, 0x04001004))[0].flags, 0);
  EXPECT_EQ(exchange(deviceMessage(address, 2, 0x04001004))[0].flags, 1) << "unchanged: requester only";
  const auto answer = exchange(deviceMessage(request, 2, 4));
  bool sawData = false;
  for (const ValueRecord& r : answer) {
    if (r.EPId != data) continue;
    sawData = true;
    EXPECT_EQ(r.session, 0xFFFF);
    EXPECT_EQ(r.value, (std::vector<std::uint8_t>{4, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
  }
  EXPECT_TRUE(sawData);

  struct Case {
    const char* what;
    std::int32_t ep;
    std::uint16_t type;
    std::int64_t value;
    std::vector<std::uint8_t> bytes;
    std::int64_t answer;
  };
  const Case refused[] = {
      {"request of 0 bytes", request, 2, 0, {}, 0},
      {"request past the read buffer", request, 2, 524289, {}, 0},
      {"write of 3 bytes", write, 7, 0, {1, 2, 3}, 0},
      {"write past the register space", write, 7, 0, {0xFC, 0xFF, 0xFF, 0x13, 1, 2, 3, 4, 5, 6, 7, 8}, 0},
      {"address past the register space", address, 2, 0x14000000, {}, 0x04001004},
  };
  for (const Case& c : refused) {
    const auto records = exchange(deviceMessage(c.ep, c.type, c.value, c.bytes));
    ASSERT_EQ(records.size(), 1u) << c.what;
    EXPECT_EQ(records[0].integer(), c.answer) << c.what;
    EXPECT_EQ(records[0].flags, 1) << c.what;
  }
  EXPECT_EQ(instrument->word(0x13FFFFFC), 0u);
}

TEST_F(DeviceThreadTest, SilentDeviceEndsInTheFiftySecondSilentPass) {
  SimKT7Instrument setup;
  setup.spontaneousMs = 0;
  open(setup);
  startAndBuild();
  // Passes with data bring the alive counter back to zero.
  const std::int32_t address = epOf("RAW/READ/ADDRESS");
  const std::int32_t request = epOf("RAW/READ/REQUEST");
  exchange(deviceMessage(address, 2, 0x05000000));
  for (int i = 0; i < 80; ++i) exchange(deviceMessage(request, 2, 4));

  instrument->setSilent(true);
  LogRecorder log;
  int passes = 0;
  try {
    for (; passes < 60; ++passes) pass();
    FAIL() << "the thread kept running";
  } catch (const VQDeviceException& e) {
    EXPECT_STREQ(e.what(), "Device does no more receive write data.");
  }
  EXPECT_EQ(passes + 1, 52);
  EXPECT_TRUE(logged(log, "Warning: Clearing bulk pipes ... (51)"));
}

TEST_F(DeviceThreadTest, BadAddressStartsTheFeatureListOver) {
  SimKT7Instrument setup;
  setup.spontaneousMs = 0;
  open(setup);
  startAndBuild();
  LogRecorder log;
  instrument->queueBadAddress();
  pass();
  EXPECT_TRUE(dev().gotBadMsg_i);
  EXPECT_TRUE(logged(log, "Got invalid address 0x14000000."));
  pass();
  EXPECT_FALSE(dev().gotBadMsg_i);
  EXPECT_LE(state().featureListState, 3);
  EXPECT_TRUE(passUntil([&] { return state().featureListState == 6; }));
  EXPECT_THAT(childNames(state().tree->root), ElementsAre("CLOCKBASE", "SYSTEM", "STATS", "RAW", "CPUS"));
}

// The stream broke while the settings' read-backs were on their way: the
// list is read again and its groups built anew, and the device is announced
// once the new read-backs are in, the lost ones counting as done.
TEST_F(DeviceThreadTest, ReadbacksLostBeforeTheListIsReadAgainStillEndInTheAnnouncement) {
  using I = SimKT7Instrument;
  SimKT7Instrument setup;
  setup.spontaneousMs = 0;
  // One group holds every setting read back, so its clearing takes them all.
  for (const auto& record :
       {I::record(1, "VERSION ", {1, 0, 0, 0}), I::record(12, "SYSTEM  ", I::descriptor(I::kSystemBlock, 64, 1))}) {
    setup.records.insert(setup.records.end(), record.begin(), record.end());
  }
  open(setup);
  dev().pre();
  ASSERT_TRUE(passUntil([&] { return state().featureListState == 6; }));
  ASSERT_FALSE(dev().initialized_i);
  ASSERT_GT(state().endpoints.readbackCount, 0);
  instrument->setSilent(true);
  pass();
  ASSERT_FALSE(dev().initialized_i) << "the read-backs went unanswered";
  instrument->setSilent(false);
  instrument->queueBadAddress();
  pass();
  ASSERT_TRUE(dev().gotBadMsg_i);
  EXPECT_TRUE(passUntil([&] { return dev().initialized_i; }, 20)) << "pending updates " << state().pendingUpdates;
  EXPECT_EQ(state().pendingUpdates, 0);
  EXPECT_EQ(state().endpoints.readbackCount, 0);
  EXPECT_THAT(childNames(state().tree->root), ElementsAre("CLOCKBASE", "SYSTEM", "STATS", "RAW"));
}

// A pass is bounded both ways: 50 client messages (a refused one logged with
// the count before it, and consumed), and 500 device messages, or 50 while
// client messages wait.
TEST_F(DeviceThreadTest, APassTakesFiftyMessagesEachWayWhileBothWait) {
  startWithAuxInput();
  const std::int32_t clock = epOf("CLOCKBASE");
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(queueMessage(dev(), deviceMessage(i == 3 ? 9999 : clock, 64)));
  takeRecords(dev().rdFifo_i);
  LogRecorder log;
  pass();
  EXPECT_EQ(dev().wrFifo_i->blockCount(), 50u);
  std::size_t answers = 0;
  for (const ValueRecord& r : takeRecords(dev().rdFifo_i)) answers += r.EPId == clock ? 1 : 0;
  EXPECT_EQ(answers, 49u) << "the refused one has no answer";
  EXPECT_THAT(log.startingWith(logging::error, "Error in DeviceStateMsgHandler"),
              ElementsAre("Error in DeviceStateMsgHandler, MessageCount=3"));

  instrument->pushSamples(600);
  EXPECT_EQ(dev().readPhase(), 50u) << "client messages wait";
  dev().wrFifo_i->clear();
  EXPECT_EQ(dev().readPhase(), 500u);
  EXPECT_EQ(dev().readPhase(), 50u) << "the rest";
}

// The statistics follow the layer's clock: every pass of 101 ms is one
// window, and messages and polls are counted over the last ten.
TEST_F(DeviceThreadTest, MessageAndPollCountsCoverTheLastTenWindows) {
  startWithAuxInput();
  for (int i = 0; i < 12; ++i) pass();  // windows without messages
  // The last messages and polls reported since the last look.
  const auto reported = [&] {
    std::pair<double, double> last{-1, -1};
    for (const ValueRecord& r : takeRecords(dev().rdFifo_i)) {
      if (r.EPId == state().statsEndpoints[2]) last.first = r.number();
      if (r.EPId == state().statsEndpoints[3]) last.second = r.number();
    }
    return last;
  };
  reported();
  for (int i = 0; i < 10; ++i) {
    instrument->pushSamples(3);
    pass();
  }
  EXPECT_EQ(reported(), std::make_pair(30.0, 10.0));
  pass();
  EXPECT_EQ(reported().first, 27.0) << "the oldest window of three left";
}

// The thread's record in a thread dump: the head every thread writes, its
// own flags and counters, and its read buffer run-length coded, 20 runs a line.
TEST_F(DeviceThreadTest, ClassLogCarriesTheHeadAndTheReadBufferInRuns) {
  open();
  std::ostringstream out;
  dev().logClassData(out);
  std::vector<std::string> lines;
  std::istringstream in(out.str());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_GE(lines.size(), 20u);
  EXPECT_THAT(std::vector<std::string>(lines.begin(), lines.begin() + 3),
              ElementsAre("-- Class Log Data Start -----------------------------", "Class name:    DeviceEncFX2",
                          "Children:      0"));
  const char* labels[] = {"Flags: illgal: ", "      stopped: ", "      running: ", "   programmed: ",
                          "   initalized: ", " need program: ", "Got bad msg:   ", "Device serial: "};
  for (std::size_t i = 0; i < std::size(labels); ++i) {
    EXPECT_EQ(lines[3 + i].rfind(labels[i], 0), 0u) << lines[3 + i];
  }
  EXPECT_EQ(lines.back(), "-- Class Log Data End   -----------------------------");

  // A zero buffer of 524288 bytes: 2056 runs of 255 zero bytes and one of 8.
  std::vector<std::string> dump;
  bool inDump = false;
  for (const std::string& line : lines) {
    if (line.rfind("Msg buffer:    ", 0) == 0) inDump = true;
    if (!inDump) continue;
    if (line.rfind("Msg buffer:    ", 0) != 0 && line.rfind("               ", 0) != 0) break;
    dump.push_back(line.substr(15));
  }
  ASSERT_EQ(dump.size(), 103u) << "2057 runs, 20 a line";
  std::string full20;
  for (int i = 0; i < 20; ++i) full20 += "ff00 ";
  EXPECT_EQ(dump.front(), full20);
  EXPECT_EQ(dump[101], full20);
  EXPECT_EQ(dump.back(), "ff00 ff00 ff00 ff00 ff00 ff00 ff00 ff00 ff00 ff00 ff00 ff00 ff00 ff00 ff00 ff00 0800");
}

struct CommandLog {
  static std::vector<std::string>& lines() {
    static std::vector<std::string> l;
    return l;
  }
  static void complete(vqDevice*, const std::uint8_t*, std::uint32_t length, void* context) {
    lines().push_back(std::string(static_cast<const char*>(context)) + " answered " + std::to_string(length));
  }
  static void timeout(vqDevice*, void* context) {
    lines().push_back(std::string(static_cast<const char*>(context)) + " timed out");
  }
};

TEST_F(DeviceThreadTest, CommandsGoOneAtATimeAndTimeOutAfterFiveSeconds) {
  SimKT7Instrument setup;
  setup.spontaneousMs = 0;
  open(setup);
  startAndBuild();
  ASSERT_TRUE(state().Cmd.Ready);
  CommandLog::lines().clear();
  const std::size_t before = instrument->commands().size();
  char first[] = "first";
  char second[] = "second";
  char third[] = "third";
  instrument->setSilent(true);
  ASSERT_EQ(DeviceStateCmdSend(&dev(), &CommandLog::complete, &CommandLog::timeout, first, 23, 0, nullptr, 0), 0);
  const std::uint8_t payload[12] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0};
  ASSERT_EQ(DeviceStateCmdSend(&dev(), &CommandLog::complete, &CommandLog::timeout, second, 21, 9, payload, 12), 0);
  ASSERT_EQ(DeviceStateCmdSend(&dev(), &CommandLog::complete, &CommandLog::timeout, third, 13, 1, nullptr, 0), 0);
  EXPECT_EQ(instrument->commands().size(), before + 1) << "only the first is written";
  EXPECT_EQ(
      DeviceStateCmdSend(&dev(), nullptr, nullptr, nullptr, 14, 0, payload, SimKT7Instrument::kDataWindowSize + 1),
      VQ_LENGTH);

  pass(4000);
  EXPECT_TRUE(CommandLog::lines().empty());
  instrument->setSilent(false);
  pass(1000);  // 5 s after the first was written
  pass();
  pass();
  EXPECT_THAT(CommandLog::lines(), ElementsAre("first timed out", "second answered 4", "third answered 4"));
  const auto commands = instrument->commands();
  ASSERT_EQ(commands.size(), before + 3);
  EXPECT_EQ(commands[before].code, 23u);
  EXPECT_EQ(commands[before + 1].code, 21u);
  EXPECT_EQ(commands[before + 1].argument, 9u);
  EXPECT_EQ(commands[before + 1].payload, std::vector<std::uint8_t>(payload, payload + 12));
  EXPECT_EQ(commands[before + 2].code, 13u);
}

// Before the command feature is known no payload fits; the feature read a
// second time takes its rows anew and the frames queued meanwhile wait for
// the channel to be ready, the oldest written first. The accessory's state
// answer asks again while any amplifier reports a state.
TEST_F(DeviceThreadTest, CommandWindowReadTwiceKeepsTheQueuedFrames) {
  using I = SimKT7Instrument;
  SimKT7Instrument setup;
  setup.spontaneousMs = 0;
  open(setup);
  dev().pre();
  const std::uint8_t word[4] = {1, 0, 0, 0};
  EXPECT_EQ(DeviceStateCmdSend(&dev(), nullptr, nullptr, nullptr, 14, 0, word, 4), VQ_LENGTH);
  const auto window = [] {
    std::vector<std::uint8_t> data = I::descriptor(I::kCommandBlock, 16, 1);
    const auto second = I::descriptor(I::kDataWindow, I::kDataWindowSize, 1);
    data.insert(data.end(), second.begin(), second.end());
    return data;
  }();
  auto rowsNamed = [&] {
    int rows = 0;
    for (std::uint32_t i = 0; i < FeatureMap::kCapacity; ++i) {
      rows += state().featureMap.rows[i].live && std::string(state().featureMap.rows[i].name) == "COMMANDS" ? 1 : 0;
    }
    return rows;
  };
  ASSERT_EQ(KT7ReadFeaturesCommand(&dev(), nullptr, nullptr, 1, "COMMANDS", window.data(), 32), VQ_SUCCESS);
  EXPECT_EQ(state().Cmd.MaxDataLength, I::kDataWindowSize);
  EXPECT_EQ(DeviceStateCmdSend(&dev(), nullptr, nullptr, nullptr, 19, 0, nullptr, 0), VQ_SUCCESS);
  EXPECT_EQ(DeviceStateCmdSend(&dev(), nullptr, nullptr, nullptr, 14, 3, word, 4), VQ_SUCCESS);
  ASSERT_EQ(KT7ReadFeaturesCommand(&dev(), nullptr, nullptr, 1, "COMMANDS", window.data(), 32), VQ_SUCCESS);
  EXPECT_EQ(rowsNamed(), 2);
  EXPECT_EQ(state().Cmd.fifo->blockCount(), 2u);
  EXPECT_EQ(KT7ReadFeaturesCommand(&dev(), nullptr, nullptr, 1, "COMMANDS", window.data(), 31), VQ_LENGTH);
  EXPECT_TRUE(instrument->commands().empty()) << "not ready yet";
  DeviceStateCmdSetReady(&dev(), true);
  ASSERT_EQ(instrument->commands().size(), 1u);
  EXPECT_EQ(instrument->commands()[0].code, 19u);
  pass();
  ASSERT_EQ(instrument->commands().size(), 2u);
  EXPECT_EQ(instrument->commands()[1].code, 14u);
  EXPECT_EQ(instrument->commands()[1].payload, std::vector<std::uint8_t>(word, word + 4));

  struct Answer {
    std::vector<std::uint8_t> words;
    int state;
  };
  const Answer answers[] = {{{}, 0}, {std::vector<std::uint8_t>(12, 0), 0}, {{0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}, 1}};
  for (const Answer& a : answers) {
    state().tampState = 2;
    TAmpUpdateComplete(&dev(), a.words.data(), std::uint32_t(a.words.size()), nullptr);
    EXPECT_EQ(state().tampState, a.state) << a.words.size() << " bytes";
  }
}

// One message of the print channel as the processor writes it: the address,
// the code, then the words, text packed with each word's bytes reversed.
std::vector<std::uint8_t> printMessage(std::uint32_t address, std::uint32_t code,
                                       const std::vector<std::uint32_t>& words, const std::string& text = "") {
  std::vector<std::uint8_t> block;
  auto put = [&](std::uint32_t w) {
    for (int b = 0; b < 4; ++b) block.push_back(std::uint8_t(w >> (8 * b)));
  };
  put(address);
  put(code);
  for (std::uint32_t w : words) put(w);
  std::vector<std::uint8_t> packed(text.begin(), text.end());
  while (packed.size() % 4 != 0) packed.push_back(0);
  for (std::size_t i = 0; i < packed.size(); i += 4) {
    for (int b = 3; b >= 0; --b) block.push_back(packed[i + std::size_t(b)]);
  }
  return block;
}

TEST_F(DeviceThreadTest, AFormattedPrintIsFilledArgumentByArgumentAndAMiscountedFormatIsRefused) {
  SimKT7Instrument setup;
  setup.spontaneousMs = 0;
  open(setup);
  startAndBuild();
  const std::int32_t output = epOf("CPUS/0/OUTPUT");
  takeRecords(dev().rdFifo_i);
  const std::uint32_t area = SimKT7Instrument::kKernelBlock + SimKT7Instrument::kKernelStride - 256;
  RTKPrintfState& print = state().print;
  auto send = [&](const std::vector<std::uint8_t>& block) {
    return RTKPrintfHandleMessage(print, &dev(), area, block.data(), std::uint32_t(block.size()));
  };
  auto printed = [&] {
    std::vector<std::string> texts;
    for (const ValueRecord& r : takeRecords(dev().rdFifo_i)) {
      if (r.EPId == output) texts.push_back(r.text());
    }
    return texts;
  };

  const std::string format = "%d V, %5.2f, %s";
  EXPECT_EQ(send(printMessage(area, 0x10000030, {3, std::uint32_t(format.size())}, format)), VQ_SUCCESS);
  EXPECT_EQ(print.mode, 2);
  EXPECT_EQ(send(printMessage(area, 0x10000032, {std::uint32_t(-3)})), VQ_SUCCESS);
  double value = 1.5;
  std::uint64_t bits;
  std::memcpy(&bits, &value, 8);
  EXPECT_EQ(send(printMessage(area, 0x10000031, {std::uint32_t(bits >> 32), std::uint32_t(bits)})), VQ_SUCCESS);
  EXPECT_TRUE(printed().empty()) << "the text waits for its last argument";
  EXPECT_EQ(send(printMessage(area, 0x10000033, {2}, "ok")), VQ_SUCCESS);
  EXPECT_THAT(printed(), ElementsAre("-3 V,  1.50, ok"));
  EXPECT_EQ(print.mode, 0);

  // An escaped "%" is text, before and after the last directive, and so is a
  // "%" an argument brings: none opens a directive of a later argument.
  const std::string escaped = "%d%% of %s, %d%%";
  EXPECT_EQ(send(printMessage(area, 0x10000030, {3, std::uint32_t(escaped.size())}, escaped)), VQ_SUCCESS);
  EXPECT_EQ(send(printMessage(area, 0x10000032, {50})), VQ_SUCCESS);
  EXPECT_EQ(send(printMessage(area, 0x10000033, {4}, "%d!%")), VQ_SUCCESS);
  EXPECT_EQ(send(printMessage(area, 0x10000032, {7})), VQ_SUCCESS);
  EXPECT_THAT(printed(), ElementsAre("50% of %d!%, 7%"));
  EXPECT_EQ(print.mode, 0);

  // An integer where the format waits for a double: refused, and the channel
  // is idle again.
  const std::string one = "%f";
  EXPECT_EQ(send(printMessage(area, 0x10000030, {1, 2}, one)), VQ_SUCCESS);
  EXPECT_EQ(send(printMessage(area, 0x10000032, {7})), VQ_LENGTH);
  EXPECT_EQ(print.mode, 0);

  // A format announcing more arguments than it has conversions.
  EXPECT_EQ(send(printMessage(area, 0x10000030, {2, 2}, one)), VQ_LENGTH);
  EXPECT_EQ(print.mode, 0);
  // A format text longer than its message.
  EXPECT_EQ(send(printMessage(area, 0x10000030, {1, 9}, one)), VQ_LENGTH);
  // A line longer than its message, in a batch of lines.
  EXPECT_EQ(send(printMessage(area, 0x10000020, {1})), VQ_SUCCESS);
  EXPECT_EQ(send(printMessage(area, 0x10000021, {9}, "abcd")), VQ_LENGTH);
  EXPECT_EQ(print.mode, 0);
  EXPECT_TRUE(printed().empty());

  // A format without conversions is printed as it comes, and the channel is
  // idle for the next print; "%n" writes nothing, after a last argument too.
  struct {
    std::string format;
    std::vector<std::uint32_t> integers;
    std::string text;
  } complete[] = {{"100%% done%n", {}, "100% done"}, {"%d%n left, 5%%", {7}, "7 left, 5%"}, {"%n", {}, ""}};
  for (const auto& c : complete) {
    const std::uint32_t count = std::uint32_t(c.integers.size());
    EXPECT_EQ(send(printMessage(area, 0x10000030, {count, std::uint32_t(c.format.size())}, c.format)), VQ_SUCCESS)
        << c.format;
    for (std::uint32_t value : c.integers) EXPECT_EQ(send(printMessage(area, 0x10000032, {value})), VQ_SUCCESS);
    EXPECT_THAT(printed(), ElementsAre(c.text)) << c.format;
    EXPECT_EQ(print.mode, 0) << c.format;
    EXPECT_EQ(send(printMessage(area, 0x10000020, {1})), VQ_SUCCESS) << c.format;
    EXPECT_EQ(send(printMessage(area, 0x10000021, {4}, "next")), VQ_SUCCESS) << c.format;
    EXPECT_THAT(printed(), ElementsAre("next")) << c.format;
  }
}

TEST_F(DeviceThreadTest, PrintedLinesAndProgramUploadsOfTheRealTimeCpu) {
  SimKT7Instrument setup;
  setup.spontaneousMs = 0;
  open(setup);
  startAndBuild();
  const std::int32_t output = epOf("CPUS/0/OUTPUT");
  takeRecords(dev().rdFifo_i);
  instrument->printLine("hello, kernel");
  pass();
  bool printed = false;
  for (const ValueRecord& r : takeRecords(dev().rdFifo_i)) {
    if (r.EPId == output) printed = r.text() == "hello, kernel";
  }
  EXPECT_TRUE(printed);

  const auto answer = exchange(deviceMessage(epOf("CPUS/0/PROGRAM"), 7, 0, {1, 2, 3, 4, 5}));
  ASSERT_FALSE(answer.empty());
  EXPECT_EQ(answer[0].integer(), 5);
  EXPECT_EQ(instrument->word(SimKT7Instrument::kProgramArea), 0x01020304u);
  EXPECT_EQ(instrument->word(SimKT7Instrument::kProgramArea + 4), 0x05000000u);
  EXPECT_EQ(instrument->word(SimKT7Instrument::kCpuControl), 0u) << "loading ended";
  // Both ways into the CPU's program area are closed to remote peers; reading stays open.
  for (const char* path : {"CPUS/0/PROGRAM", "RAW/WRITE"}) {
    EXPECT_TRUE(state().tree->endpoints.at(epOf(path))->localWriteOnly) << path;
  }
  for (const char* path : {"RAW/READ/ADDRESS", "RAW/READ/REQUEST"}) {
    EXPECT_FALSE(state().tree->endpoints.at(epOf(path))->localWriteOnly) << path;
  }
}

}  // namespace
}  // namespace test
}  // namespace norvex
