// The second family's USB transport against a simulated device: opening,
// write frames, the read ring, decoding the device's stream into records,
// and the keep-alive.

#include "DeviceList_QMBUSB.hpp"
#include "HostPackageQMB.hpp"
#include "IOQMB_USB.hpp"
#include "LittleEndian.hpp"
#include "QMBUSBFixture.hpp"
#include "VQException.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace norvex {
namespace test {
namespace {

// One device package with one block per entry of `blocks` (address, words).
std::vector<std::uint8_t> devicePackage(std::uint16_t count, std::uint64_t timeStamp,
                                        const std::vector<std::pair<std::uint32_t, std::uint32_t>>& blocks,
                                        std::uint16_t id = 0) {
  // Each block counts as three header words plus its payload, and the 20-byte package prefix is
  // left out: blocks of 0 and 3 words give 3 + 6 = 9.
  std::uint32_t words = 0;
  for (const auto& block : blocks) words += 3 + block.second;
  PackageHeaderQMB header;
  header.firstWord_i = words;
  header.timeStamp_i = timeStamp;
  header.count_i = count;
  std::vector<std::uint8_t> out;
  qmb::appendPackagePrefix(out, header);
  for (const auto& block : blocks) {
    BlockHeaderQMB(id, 0, block.second, block.first).encode(out);
    // Payload word w holds the block's address plus w, so a test can check any word knowing only
    // the address: a block at 0x2000 carries 0x2000, 0x2001 and so on.
    for (std::uint32_t w = 0; w < block.second; ++w) le::putU32(out, block.first + w);
  }
  return out;
}

class QMBUSBTransport : public QMBUSBFixture {
protected:
  std::unique_ptr<IOQMB_USB> open() {
    id = identifier();
    return std::make_unique<IOQMB_USB>(id);
  }
  // Polls until the device has nothing left to send and the transport
  // nothing left to decode; keeps copies of the records' bytes, which are
  // only valid until the next poll.
  std::vector<Seq_t> drain(IOQMB_USB& io, std::vector<std::vector<std::uint8_t>>& copies) {
    // The returned records keep their metadata, but their data_i is stale after the next poll, so
    // payloads must be read from `copies`. That vector is appended to, not cleared: a caller that
    // collects the records of several calls keeps both lists in step by index.
    std::vector<Seq_t> all;
    int quiet = 0;
    // Three idle polls in a row end the loop, and one busy poll starts the count again. The limit
    // of 1000 polls keeps a transport that never falls idle from hanging the test; what was
    // decoded until then is returned.
    for (int i = 0; i < 1000 && quiet < 3; ++i) {
      std::vector<Seq_t> records;
      std::vector<Seq_t> unused;
      io.poll(records, unused);
      // Over USB everything is delivered through the first list; a record in the second one is a
      // failure.
      EXPECT_TRUE(unused.empty());
      for (const Seq_t& record : records) {
        copies.emplace_back(record.data_i, record.data_i + record.length_i);
        all.push_back(record);
      }
      // An empty poll alone proves little: bytes may still be queued in the device, or be read but
      // not yet decoded.
      const bool idle = records.empty() && io.isReadIdle() && device->queuedDeviceBytes() == 0;
      quiet = idle ? quiet + 1 : 0;
    }
    return all;
  }

  // The transport's constructor takes a weak reference and throws std::bad_weak_ptr once the
  // identifier is gone, so the fixture owns the identifier here.
  std::shared_ptr<DeviceID_QMBUSB> id;
};

TEST_F(QMBUSBTransport, OpensThroughTheDeviceList) {
  plug();
  DeviceList_QMBUSB list(sim);
  list.update();
  auto io = list.getDeviceId(list.getDeviceUIDs().at(0))->createIO();
  EXPECT_EQ(io->getSerial(), 2048u);
  EXPECT_EQ(sim->counters().claims, 1u);
  io.reset();
  EXPECT_EQ(sim->counters().openHandles, 0u);
}

TEST_F(QMBUSBTransport, ConstructionFailures) {
  const int number = plug();
  SimQMBUSBInfo early;
  early.version = 1;
  device->setInfo(early);
  try {
    open();
    ADD_FAILURE() << "opened";
  } catch (const VQIOException& e) {
    EXPECT_STREQ(e.what(), "Device is not ready.");
  }
  // Restores the good device info first, so that the error code is the only reason left for the
  // next open to fail.
  device->setInfo(SimQMBUSBInfo());
  device->setErrorCode(9);
  try {
    open();
    ADD_FAILURE() << "opened";
  } catch (const VQException& e) {
    EXPECT_STREQ(e.what(), "Error 9 during vendor command.");
  }
  device->setErrorCode(0);
  auto first = open();
  EXPECT_THROW(open(), VQIOInternalException);  // the interface is claimed
  // Releases the claim; otherwise the next failure could come from the busy interface and not from
  // the missing one, as both throw the same type.
  first.reset();
  sim->faults(number).interfaces = 0;
  EXPECT_THROW(open(), VQIOInternalException);
  // An identifier nobody owns any more.
  std::weak_ptr<DeviceID> gone = identifier();
  EXPECT_THROW(IOQMB_USB io(gone), std::bad_weak_ptr);
  // This identifier is a temporary that no shared_ptr owns, so createIO() has no owner to refer to
  // and throws as well.
  EXPECT_THROW(DeviceID_QMBUSB(USBLocation{1, 2}, sim).createIO(), std::bad_weak_ptr);
}

TEST_F(QMBUSBTransport, WritesOnePackagePerRequest) {
  plug();
  auto io = open();
  std::vector<std::uint8_t> none;
  io->write(0x1000, 4, none, 7);
  std::vector<std::uint8_t> data{1, 2, 3, 4, 5, 6, 7, 8};
  io->write(0x2000, 0, data, 0);
  io->flush();
  // Two frames of 32 and 40 bytes. Each starts with the sync word and a length in words: 3 for the
  // bare block header of the read, 5 for the header plus two data words. The package count at byte
  // 16 goes from 0 to 1. The block header holds the reference, the word count and the address,
  // whose low bits are 3 for the read (0x1003) and 2 for the write (0x2002).
  const std::vector<std::uint8_t> expected{0x47, 0x5A, 0, 0, 3, 0, 0, 0, 0,    0,    0, 0, 0,    0,    0, 0, 0, 0, 0, 0,
                                           7,    0,    0, 0, 4, 0, 0, 0, 0x03, 0x10, 0, 0, 0x47, 0x5A, 0, 0, 5, 0, 0, 0,
                                           0,    0,    0, 0, 0, 0, 0, 0, 1,    0,    0, 0, 0,    0,    0, 0, 2, 0, 0, 0,
                                           0x02, 0x20, 0, 0, 1, 2, 3, 4, 5,    6,    7, 8};
  EXPECT_EQ(device->hostBytes(), expected);
}

TEST_F(QMBUSBTransport, RefusesWhatCannotBeFramed) {
  plug();
  auto io = open();
  // 8164 bytes are 2041 words, the largest payload accepted; with 32 bytes of headers the frame
  // has 8196 bytes. One word more is refused below.
  std::vector<std::uint8_t> largest(8164, 0xAB);
  io->write(0x10, 0, largest, 0);
  std::vector<std::uint8_t> tooLarge(8168, 0xAB);
  try {
    io->write(0x10, 0, tooLarge, 0);
    ADD_FAILURE() << "queued";
  } catch (const VQIOException& e) {
    EXPECT_STREQ(e.what(), "Write buffer overflow.");
  }
  // Six bytes are not a whole number of 32-bit words.
  std::vector<std::uint8_t> ragged(6, 0xCD);
  EXPECT_THROW(io->write(0x20, 0, ragged, 0), VQIOException);
  io->flush();
  const auto sent = device->hostBytes();
  // Only the accepted frame went out, and the refused ones took no count.
  ASSERT_EQ(sent.size(), 32u + 8164u);
  std::vector<std::uint8_t> next{1, 2, 3, 4};
  io->write(0x30, 0, next, 0);
  io->flush();
  const auto after = device->hostBytes();
  ASSERT_EQ(after.size(), sent.size() + 36u);
  // The accepted frame had count 0, so this one must have 1. Had the two refused writes taken
  // counts, it would be 3, and the gap would look like lost packages.
  EXPECT_EQ(le::getU16(after.data() + sent.size() + 16), 1u);
}

TEST_F(QMBUSBTransport, FullWriteBufferIsSentBeforeTheNextFrame) {
  plug();
  auto io = open();
  // With 32 bytes of headers each block becomes a frame of 4032 bytes, the unit of the sizes
  // below.
  std::vector<std::uint8_t> block(4000, 0x5A);
  io->write(0x10, 0, block, 0);
  io->write(0x10, 0, block, 0);
  EXPECT_TRUE(device->hostBytes().empty());
  io->write(0x10, 0, block, 0);  // 8064 bytes queued: one more frame fits
  EXPECT_TRUE(device->hostBytes().empty());
  io->write(0x10, 0, block, 0);  // 12096 bytes queued: flushed first
  // Only the three older frames have gone out; the fourth is queued in the emptied buffer until
  // the explicit flush.
  EXPECT_EQ(device->hostBytes().size(), 3u * 4032u);
  io->flush();
  EXPECT_EQ(device->hostBytes().size(), 4u * 4032u);
}

TEST_F(QMBUSBTransport, FirstPollQueuesTheRing) {
  plug();
  auto io = open();
  std::vector<Seq_t> records;
  std::vector<Seq_t> unused;
  io->poll(records, unused);
  EXPECT_TRUE(records.empty());
  EXPECT_EQ(sim->counters().inFlight, 511u);
  EXPECT_EQ(io->getStatistics(IO_PROTO_TCP).pending, 511u);
  io->poll(records, unused);  // nothing arrived: events only
  EXPECT_TRUE(records.empty());
  EXPECT_EQ(sim->counters().inFlight, 511u);
  // Idle does not mean that no transfer is outstanding: all 511 reads are still pending here, but
  // none has brought data.
  EXPECT_TRUE(io->isReadIdle());
}

TEST_F(QMBUSBTransport, DecodesTheDeviceStreamInOrderAcrossTransfers) {
  plug();
  auto io = open();
  // Packages cut at arbitrary points: every read completes with what arrived.
  std::vector<std::uint8_t> stream;
  std::vector<std::uint32_t> addresses;
  for (std::uint16_t n = 0; n < 40; ++n) {
    const std::uint32_t address = 0x1000 + 0x100u * n;
    // The first block's length runs from 0 to 6 words, so blocks without payload are covered too
    // (n = 0, 7, 14 and so on).
    const auto package = devicePackage(n, 1000u + n, {{address, n % 7u}, {address + 4, 3}});
    stream.insert(stream.end(), package.begin(), package.end());
    addresses.push_back(address);
    addresses.push_back(address + 4);
  }
  std::vector<Seq_t> records;
  std::vector<Seq_t> unused;
  io->poll(records, unused);
  std::vector<std::vector<std::uint8_t>> copies;
  std::vector<Seq_t> all;
  // The pieces are 1, 8, 57, 12, 85 ... bytes long, always within 1 to 97, so even the first sync
  // word is split. `at` advances by the old cut before the next one is computed, and the last
  // piece is clamped to the end of the stream.
  for (std::size_t at = 0, cut = 1; at < stream.size(); at += cut, cut = cut * 7 % 97 + 1) {
    const std::size_t end = std::min(stream.size(), at + cut);
    device->queueDeviceBytes(std::vector<std::uint8_t>(stream.begin() + at, stream.begin() + end));
    const auto got = drain(*io, copies);
    all.insert(all.end(), got.begin(), got.end());
  }

  ASSERT_EQ(all.size(), addresses.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i].address_i, addresses[i]);
    // Two blocks per package, so record i belongs to package i / 2: record 5 is the second block
    // of package 2, with address 0x1204 and time stamp 1002.
    EXPECT_EQ(all[i].packageCount_i, i / 2);
    EXPECT_EQ(all[i].timeStamp_i, 1000u + i / 2);
    ASSERT_EQ(copies[i].size(), all[i].length_i);
    for (std::size_t w = 0; w < copies[i].size() / 4; ++w) {
      EXPECT_EQ(le::getU32(copies[i].data() + 4 * w), addresses[i] + w);
    }
  }
  const IOStatistics stats = io->getStatistics(IO_PROTO_TCP);
  EXPECT_EQ(stats.bytesReceived, stream.size());
  // Packages are counted, not the USB transfers they were cut into.
  EXPECT_EQ(stats.packetsReceived, 40u);
  EXPECT_EQ(stats.packetsLost, 0u);
  EXPECT_THROW(io->getStatistics(IOProtoType_enum(3)), VQIOException);
}

TEST_F(QMBUSBTransport, ReplyCarriesTheRequestsIdAndAGapCountsAsLoss) {
  plug();
  auto io = open();
  std::vector<Seq_t> records;
  std::vector<Seq_t> unused;
  io->poll(records, unused);
  auto stream = devicePackage(0, 10, {{0x1001, 4}}, 7);
  const auto later = devicePackage(5, 20, {{0x2000, 1}});
  stream.insert(stream.end(), later.begin(), later.end());
  device->queueDeviceBytes(stream);
  std::vector<std::vector<std::uint8_t>> copies;
  const auto got = drain(*io, copies);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_TRUE(got[0].isResponse());
  EXPECT_EQ(got[0].id_i, 7);
  // The raw address 0x1001 has its lowest bit set, which marks a response; address() returns it
  // without that bit.
  EXPECT_EQ(got[0].address(), 0x1000u);
  // The count jumps from 0 to 5, so packages 1 to 4 are missing.
  EXPECT_EQ(io->getStatistics(IO_PROTO_TCP).packetsLost, 4u);
}

// The simulated device core behind the USB substitute: its answer to a read
// of the self-description and its demodulator stream come out as records.
TEST_F(QMBUSBTransport, DecodesTheSimulatedDevicesAnswerAndStream) {
  SimQMBConfig config;
  config.demodRate = 2000;
  config.demodMask = 0x3;
  auto live = std::make_shared<SimQMBUSBDevice>(SimQMBUSBInfo(), config);
  plug(live, 3, 4);
  // Built directly, because open() has no way to name the location 3, 4. drain() is not used
  // either, as it watches the fixture's own `device`.
  auto io = std::make_unique<IOQMB_USB>(identifier(3, 4));
  std::vector<std::uint8_t> none;
  io->write(0, 800, none, 5);
  io->flush();

  std::vector<std::uint8_t> description;
  bool answered = false;
  std::size_t demodRecords = 0;
  std::uint64_t lastStamp = 0;
  // The simulated device produces its stream in real time, so the loop is bounded by a clock; the
  // checks after it tell a complete run from one that ran out of time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while ((!answered || demodRecords < 50) && std::chrono::steady_clock::now() < deadline) {
    std::vector<Seq_t> records;
    std::vector<Seq_t> unused;
    io->poll(records, unused);
    for (const Seq_t& record : records) {
      if (record.isResponse() && record.id_i == 5) {
        ASSERT_FALSE(answered) << "data after the end marker";
        description.insert(description.end(), record.data_i, record.data_i + record.length_i);
        // The answer may be spread over several records; only the one with the end marker
        // completes it.
        answered = (record.flags_i & Seq_t::kFlagEndMarker) != 0;
      } else if (record.address() == SimQMBDeviceCore::kDemodAddress) {
        ASSERT_GE(record.length_i, 8u);
        const std::uint64_t stamp = le::getU64(record.data_i);
        // The first stamp has no predecessor to be compared with.
        if (demodRecords > 0) {
          EXPECT_GT(stamp, lastStamp);
        }
        lastStamp = stamp;
        ++demodRecords;
      }
    }
  }
  ASSERT_TRUE(answered);
  EXPECT_EQ(description, live->core().selfDescription());
  EXPECT_GE(demodRecords, 50u);
  EXPECT_EQ(io->getStatistics(IO_PROTO_TCP).packetsLost, 0u);
}

TEST_F(QMBUSBTransport, KeepAliveWatchesTheAcquisition) {
  plug();
  auto io = open();
  io->keepAlive(true, 0);
  EXPECT_TRUE(device->acquired());
  io->keepAlive(true, 0);
  device->terminateAcquisition();
  try {
    io->keepAlive(true, 0);
    ADD_FAILURE() << "still acquired";
  } catch (const VQException& e) {
    EXPECT_STREQ(e.what(), "USB connection was terminated by the device.");
  }
  // A reply of the wrong length is reported as an internal error, apart from the termination
  // message above.
  device->setReplyLength(3);
  EXPECT_THROW(io->keepAlive(true, 0), VQIOInternalException);
}

// A device that never granted the acquisition answers every keep-alive with
// "not acquired": each keep-alive still asks the device, and only losing an
// acquisition once held is the termination that throws.
TEST_F(QMBUSBTransport, KeepAliveThatNeverAcquiredDoesNotThrow) {
  plug();
  device->terminateAcquisition();
  auto io = open();
  // The second round shows that a refusal is neither remembered as a lost acquisition nor a reason
  // to stop asking.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // Compared as a difference, since opening the transport may already have made control
    // requests.
    const std::size_t asked = device->controlRequests();
    EXPECT_NO_THROW(io->keepAlive(true, 0));
    EXPECT_EQ(device->controlRequests(), asked + 1) << "the keep-alive reached the device";
    EXPECT_FALSE(device->acquired());
  }
}

TEST_F(QMBUSBTransport, ClosingWithReadsQueuedCancelsThemAll) {
  plug();
  {
    auto io = open();
    std::vector<Seq_t> records;
    std::vector<Seq_t> unused;
    io->poll(records, unused);
    ASSERT_EQ(sim->counters().inFlight, 511u);
  }
  // The inner scope has destroyed the transport by now. No read may still be in flight, and the
  // next check shows that none was left for the closing of the handle to drop.
  EXPECT_EQ(sim->counters().inFlight, 0u);
  EXPECT_EQ(sim->droppedOnClose(), 0u);
}

}  // namespace
}  // namespace test
}  // namespace norvex
