// The PCIe transport against the simulated driver: the frames it writes, its
// limits, the read ring, and a whole exchange with the simulated device.

#include "IORWN_PCIE.hpp"
#include "LittleEndian.hpp"
#include "PCIeFixture.hpp"
#include "VQException.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace norvex {
namespace {

using test::SimPCIeDriver;

// Drives the PCIe transport on a simulated driver and checks the bytes it sends, its refusals, its
// queued reads and a full exchange. The fixture builds the driver, then the device ID on it, then
// the transport on that ID, and tests reach the transport through io. Written frames gather in
// pendingFrames() until flush() or a full buffer hands them to the driver, where hostBytes() and
// the request counts show the result. In the other direction poll() queues reads and returns the
// records that have arrived. The stream test reuses the fixture with a configuration that makes
// the device send data by itself.
class IORWNPCIETest : public testing::Test {
protected:
  // The serial is put into the device information before the transport is created, because no
  // feature list is read here that could supply it.
  explicit IORWNPCIETest(test::SimQMBConfig config = test::quietConfig())
      : driver(std::make_shared<SimPCIeDriver>(config)),
        id(std::make_shared<DeviceID_RWNPCIE>(pcie::kControlNode, driver)) {
    driver->setWaitLimit(std::chrono::milliseconds(200));
    DeviceInfo info = id->getDeviceInfo();
    info.serial = 4711;
    id->setDeviceInfo(info);
    io = std::make_unique<IORWN_PCIE>(id);
  }

  // Declared before id, whose initializer uses it. It also outlives io, so tests can still query
  // it after destroying the transport.
  std::shared_ptr<SimPCIeDriver> driver;
  std::shared_ptr<DeviceID_RWNPCIE> id;
  std::unique_ptr<IORWN_PCIE> io;
};

// One write() call, given by its address, length and data size, and the sizes and words expected
// in its frame.
struct FrameCase {
  const char* name;
  std::uint32_t address;
  std::uint32_t length;
  std::size_t dataBytes;
  std::size_t frameBytes;
  std::uint32_t packageWords;
  std::uint32_t blockWords;
  std::uint32_t addressWord;
};

// A length other than 0 makes a read request, which sends no data even if some is passed. A frame
// is 32 bytes of headers plus the data, so two words give 40. The package word count is five less
// than the frame's words: 32 bytes are 8 words and give 3, 40 bytes are 10 and give 5. The low
// bits of the address word tell the kinds apart, 3 for a read and 2 for a write.
const FrameCase frames[] = {
    {"read request", 0x2000, 5, 0, 32, 3, 5, 0x2003},
    {"read request ignores data", 0x2000, 5, 8, 32, 3, 5, 0x2003},
    {"write of two words", 0x1000, 0, 8, 40, 5, 2, 0x1002},
    {"empty write", 0x1000, 0, 0, 32, 3, 0, 0x1002},
};

TEST_F(IORWNPCIETest, FramesMatchTheirLengths) {
  std::size_t offset = 0;
  std::uint16_t count = 0;
  for (const FrameCase& c : frames) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> data(c.dataBytes, 0xAB);
    io->write(c.address, c.length, data, 0x0102);
    // Fetched anew for each frame, and the data pointer with it, since appending may move the
    // storage.
    const DMAStorage& out = io->pendingFrames();
    ASSERT_EQ(out.size() - offset, c.frameBytes);
    const std::uint8_t* f = out.data() + offset;
    EXPECT_EQ(le::getU32(f), qmb::kSyncWord);
    EXPECT_EQ(le::getU32(f + 4), c.packageWords);  // flags and version 0
    EXPECT_EQ(le::getU64(f + 8), 0u);
    // The count runs on over reads and writes alike, one per frame.
    EXPECT_EQ(le::getU16(f + 16), count);
    EXPECT_EQ(le::getU16(f + 18), 0u);
    EXPECT_EQ(le::getU16(f + 20), 0x0102u);
    EXPECT_EQ(le::getU16(f + 22), 0u);
    EXPECT_EQ(le::getU32(f + 24), c.blockWords);
    EXPECT_EQ(le::getU32(f + 28), c.addressWord);
    // Nothing is flushed in this test, so the next frame starts where this one ends.
    offset = out.size();
    ++count;
  }
}

TEST_F(IORWNPCIETest, RefusesWritesWhoseFrameCannotBeSent) {
  struct Case {
    std::size_t dataBytes;
    const char* refusal;  // null: accepted
  };
  // With 32 bytes of headers, 16352 bytes of data fill the 16384-byte buffer exactly, while 16356
  // would need 16388. 16353 is no whole number of words either, but the size is checked first, so
  // it reports the overflow.
  const Case cases[] = {
      {16356, "Write buffer overflow."},  // 32 bytes of headers more than a buffer holds
      {16352, nullptr},
      {6, "Data of 6 bytes for address 4096 is not a whole number of 32-bit words."},
      {16353, "Write buffer overflow."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dataBytes);
    // A copy, not a reference, so that it can show below that a refused write left no partial
    // frame behind.
    const std::vector<std::uint8_t> before(io->pendingFrames().begin(), io->pendingFrames().end());
    std::vector<std::uint8_t> data(c.dataBytes, 1);
    if (c.refusal == nullptr) {
      io->write(0x1000, 0, data, 0);
      io->flush();
      // The accepted frame goes out as one completely full buffer of 16384 bytes.
      EXPECT_EQ(driver->hostBytes().size() % 16384, 0u);
      continue;
    }
    try {
      io->write(0x1000, 0, data, 0);
      FAIL() << "accepted";
    } catch (const VQIOException& e) {
      EXPECT_EQ(std::string(e.what()), c.refusal);
    }
    EXPECT_EQ(std::vector<std::uint8_t>(io->pendingFrames().begin(), io->pendingFrames().end()), before);
  }
}

TEST_F(IORWNPCIETest, FlushSendsInOrderAndOnlyWhatWasWritten) {
  // With nothing pending, a flush must not issue an empty transfer.
  io->flush();
  EXPECT_EQ(driver->requests(pcie::WRITE_TRANSFER), 0u);
  std::vector<std::uint8_t> word{1, 2, 3, 4};
  // More frames than one buffer holds: the full buffer goes out before the next frame.
  const std::size_t frames = 16384 / 36 + 2;
  // A frame with one word takes 36 bytes, so 455 of them use 16380 bytes and the 4 left over
  // cannot hold another. Of the 457 frames, 455 leave during this loop and the last two with the
  // flush, which makes two transfers.
  for (std::size_t i = 0; i < frames; ++i) io->write(0x1000 + 4 * std::uint32_t(i), 0, word, 0);
  io->flush();
  EXPECT_EQ(driver->requests(pcie::WRITE_TRANSFER), 2u);
  EXPECT_EQ(driver->hostBytes().size(), frames * 36);
  const test::SimQMBCounters counters = driver->core().counters();
  EXPECT_EQ(counters.hostPackages, frames);
  EXPECT_EQ(counters.hostErrors, 0u);
  // The last of the 457 frames goes to 0x1000 + 4 * 456 = 0x1720, and its bytes 1, 2, 3, 4 form a
  // little-endian word.
  EXPECT_EQ(driver->core().registerWord(0x1000 + 4 * std::uint32_t(frames - 1)), 0x04030201u);
}

TEST_F(IORWNPCIETest, FirstPollQueuesSevenReads) {
  std::vector<Seq_t> records;
  std::vector<Seq_t> unused;
  io->poll(records, unused);
  EXPECT_TRUE(records.empty());
  EXPECT_EQ(driver->requests(pcie::READ_TRANSFER), 7u);
  EXPECT_EQ(io->getStatistics(IO_PROTO_TCP).pending, 7u);
  EXPECT_EQ(io->getStatistics(IO_PROTO_TCP).processing, 1u);
  // Reads that are queued but have brought no data still count as idle.
  EXPECT_TRUE(io->isReadIdle());
}

TEST_F(IORWNPCIETest, KeepAliveCountsCallsWithoutANewTimeStamp) {
  // The first call sets the time stamp to compare with; the seven after it are unchanged calls and
  // must still pass.
  io->keepAlive(true, 5);
  for (int i = 0; i < 7; ++i) io->keepAlive(true, 5);
  // If the count ran on here, the first call of the next loop would be the eighth and would throw
  // too early.
  io->keepAlive(true, 6);  // a change restarts the count
  for (int i = 0; i < 7; ++i) io->keepAlive(true, 6);
  try {
    io->keepAlive(true, 6);
    FAIL() << "no exception on the eighth unchanged call";
  } catch (const VQException& e) {
    EXPECT_STREQ(e.what(), "PCIe connection was terminated by the device. No timestamp change observed for 8s");
  }
}

TEST_F(IORWNPCIETest, SerialAndStatistics) {
  EXPECT_EQ(io->getSerial(), 4711u);
  EXPECT_EQ(io->getState(), 4711u);
  // A protocol value the transport keeps no statistics for is refused with an exception.
  EXPECT_THROW(io->getStatistics(IOProtoType_enum(3)), VQIOException);
}

TEST_F(IORWNPCIETest, DestructionCancelsReadsAndClosesEveryNode) {
  std::vector<Seq_t> records;
  std::vector<Seq_t> unused;
  io->poll(records, unused);
  EXPECT_EQ(driver->queuedTransfers(), 7u);
  // Destroys the transport while its seven reads are still queued; none may remain in the driver,
  // which would otherwise hold transfers into released buffers.
  io.reset();
  EXPECT_EQ(driver->queuedTransfers(), 0u);
  EXPECT_EQ(driver->openDescriptors(), 0u);
}

// The device answers a read request while it streams demodulator data; reads
// deliver odd-sized pieces, so blocks and headers span read buffers.
class IORWNPCIEStreamTest : public IORWNPCIETest {
protected:
  // Static because it runs as an argument to the base constructor, before any part of this object
  // exists. The demodulator data and the frequent status messages mix with the reply to the read
  // request.
  static test::SimQMBConfig streaming() {
    test::SimQMBConfig config = test::quietConfig();
    config.demodRate = 20000;
    config.statusInterval = std::chrono::milliseconds(5);
    return config;
  }
  IORWNPCIEStreamTest() : IORWNPCIETest(streaming()) {}
};

TEST_F(IORWNPCIEStreamTest, ReadRequestIsAnsweredWhileDataStreams) {
  // 1001 is no multiple of 4, so reads end inside words and the transport has to join the pieces.
  for (const std::size_t chunk : {std::size_t(0), std::size_t(1001)}) {
    SCOPED_TRACE(chunk);
    driver->setReadChunk(chunk);
    std::vector<std::uint8_t> none;
    // Asks for 800 words, which are the 3200 bytes awaited below. The id 0x55 comes back with the
    // reply and tells it from streamed data.
    io->write(0, 800, none, 0x55);
    io->flush();
    std::vector<std::uint8_t> reply;
    std::size_t demod = 0;
    std::vector<Seq_t> records;
    std::vector<Seq_t> unused;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Waits for the whole reply and for 50 data records, so neither may starve the other; the
    // deadline turns a hang into a failed comparison.
    while ((reply.size() < 3200 || demod < 50) && std::chrono::steady_clock::now() < deadline) {
      records.clear();
      io->poll(records, unused);
      for (const Seq_t& r : records) {
        // The reply may come in several records, which are joined in the order of arrival.
        if (r.address_i == 1 && r.id_i == 0x55) reply.insert(reply.end(), r.data_i, r.data_i + r.length_i);
        if (r.address() == test::SimQMBDeviceCore::kDemodAddress) ++demod;
      }
      if (records.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(reply, driver->core().selfDescription());
    EXPECT_GE(demod, 50u);
    EXPECT_EQ(io->getStatistics(IO_PROTO_TCP).packetsLost, 0u);
  }
}

}  // namespace
}  // namespace norvex
