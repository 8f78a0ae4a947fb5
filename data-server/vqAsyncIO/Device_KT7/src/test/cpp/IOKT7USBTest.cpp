// The transport against the simulated device: the open sequence, the
// command stream, register reads over the read stream and FPGA programming.

#include "DeviceID_KT7USB.hpp"
#include "IOKT7_USB.hpp"
#include "KT7Fixture.hpp"
#include "LogRecorder.hpp"
#include "VQException.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <numeric>
#include <vector>

namespace norvex {
namespace test {
namespace {

using Bytes = std::vector<std::uint8_t>;

class IOKT7USB : public KT7Fixture {
protected:
  std::shared_ptr<IOKT7_USB> open() {
    id = std::make_shared<DeviceID_KT7USB>(USBLocation{1, 2}, sim);
    return std::static_pointer_cast<IOKT7_USB>(id->createIO());
  }

  static Bytes pattern(std::size_t n, std::uint8_t seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = std::uint8_t(seed + i * 13);
    return b;
  }

  std::shared_ptr<DeviceID_KT7USB> id;
};

TEST_F(IOKT7USB, OpenSequenceIdentifiesLocksDrainsAndProgramsABlankImage) {
  plug();
  auto io = open();
  std::vector<std::pair<int, int>> sent;
  for (const auto& r : device->requests()) sent.emplace_back(r.request, r.value);
  const std::vector<std::pair<int, int>> expected = {{0xDA, 1},      {0xDF, 0}, {0xD5, 0x2004}, {0xD5, 0x2404},
                                                     {0xD5, 0x2804}, {0xDC, 1}, {0xDD, 0x06},   {0xDB, 0},
                                                     {0xDD, 0x06},   {0xDC, 0}, {0xDA, 0},      {0xD2, 0x1000}};
  ASSERT_GE(sent.size(), expected.size());
  const std::vector<std::pair<int, int>> head(sent.begin(), sent.begin() + std::ptrdiff_t(expected.size()));
  EXPECT_EQ(head, expected);
  EXPECT_EQ(device->requests()[11].index, 0x0100);  // mode 1
  for (std::size_t k = expected.size(); k < sent.size(); ++k) EXPECT_EQ(sent[k].first, 0xD3);

  const auto runs = device->programRuns();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].image, Bytes(4096, 0));
  EXPECT_EQ(runs[0].filler, 1500u);
  EXPECT_TRUE(runs[0].complete);
  EXPECT_FALSE(device->locked());
  EXPECT_FALSE(device->inVendorReset());

  const SimKT7Identity identity;
  EXPECT_EQ(io->getSerial(), identity.serial);
  EXPECT_EQ(io->getState(), identity.serial);
  EXPECT_EQ(io->versionInfo().partNumber, identity.partNumber);
  LogRecorder log;
  io->logPicVersion();
  EXPECT_EQ(log.startingWith(logging::status, "PIC Version:   3.14").size(), 1u);
}

TEST_F(IOKT7USB, AFailingOpenLeavesNothingOpen) {
  struct Case {
    const char* name;
    int openResult;
    int claimResult;
    int controlResult;
    int replyLength;
    std::uint8_t statusOf;  // request answered with status 1, 0: none
    const char* text;
  };
  const Case cases[] = {
      {"access denied", LIBUSB_ERROR_ACCESS, 0, 0, -1, 0,
       "The specified device could not be found. Was it disconnected meanwhile?"},
      {"busy", 0, LIBUSB_ERROR_BUSY, 0, -1, 0, "Libusb: Resource busy (LIBUSB_ERROR_BUSY)."},
      {"control time-out", 0, 0, LIBUSB_ERROR_TIMEOUT, -1, 0, "Timeout during IOCTL command."},
      {"short reply", 0, 0, 0, 1, 0, "Vendor command 218 transferred 1 of 8 bytes."},
      {"version status", 0, 0, 0, -1, 0xDF, "The IOCTL for getting the version data failed."},
      {"programming status", 0, 0, 0, -1, 0xD3, "VQIOProgramFailedException"},
  };
  const int number = plug();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim->faults(number).openResult = c.openResult;
    sim->faults(number).claimResult = c.claimResult;
    device->setControlResult(c.controlResult);
    device->setReplyLength(c.replyLength);
    if (c.statusOf != 0) device->setStatus(c.statusOf, 1);
    try {
      open();
      ADD_FAILURE() << "opened";
    } catch (const VQIOException& e) {
      EXPECT_STREQ(e.what(), c.text);
    }
    if (c.statusOf != 0) device->setStatus(c.statusOf, 0);
    const auto counters = sim->counters();
    EXPECT_EQ(counters.openHandles, 0u);
    EXPECT_EQ(counters.claims, 0u);
  }
}

TEST_F(IOKT7USB, WrittenRegistersReadBackThroughOneOrMorePackages) {
  plug();
  auto io = open();
  device->setInChunk(512);
  struct Case {
    std::uint32_t address;
    std::size_t bytes;
  };
  // One package; three packages (4092 + 4092 + 1816) across a counter wrap; ten packages.
  const Case cases[] = {{0x1000, 8}, {0x20000, 10000}, {0x80000, 40000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    if (c.bytes == 10000) {
      device->setPacketCounter(0xFFFE);
      io->syncPackageCount();
    }
    const Bytes data = pattern(c.bytes, std::uint8_t(c.address));
    const std::uint64_t directBefore = io->fieldAccessorB();
    io->write(c.address, std::uint32_t(c.bytes), data.data());
    EXPECT_EQ(io->wrState(), 0u);
    // The header fills the buffer's start, so one whole buffer goes out directly.
    if (c.bytes == 40000) {
      EXPECT_EQ(io->fieldAccessorB() - directBefore, 16384u);
    }
    Bytes back(c.bytes + 1);
    ::testing::internal::CaptureStdout();
    io->read(c.address, std::uint32_t(c.bytes), back.data(), std::uint32_t(back.size()));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(Bytes(back.begin(), back.end() - 1), data);
  }
  EXPECT_EQ(io->fieldAccessorC(), 0u);
  EXPECT_EQ(device->streamErrors(), 0u);
}

TEST_F(IOKT7USB, ReadSkipsOtherResponsesAndGivesUpAtItsDeadline) {
  plug();
  auto io = open();
  device->setWord(0x40, 0xCAFEF00D);
  // A stale answer to another request comes first.
  device->queueDeviceBytes(SimKT7USBDevice::encodePackage(4, 0x80, {1, 2, 3, 4}, 0x0100));
  device->queueDeviceBytes({0, 0});
  io->syncPackageCount();
  Bytes back(8);
  io->read(0x40, 4, back.data(), 8);
  EXPECT_EQ(Bytes(back.begin(), back.begin() + 4), (Bytes{0x0D, 0xF0, 0xFE, 0xCA}));

  // A device that only ever answers something else.
  for (int i = 0; i < 4; ++i) {
    device->queueDeviceBytes(SimKT7USBDevice::encodePackage(4, 0x80, {1, 2, 3, 4}, std::uint16_t(0x0101 + i)));
  }
  device->queueDeviceBytes({0, 0});
  device->setSilent(true);
  io->setReadDeadlineMs(0);
  try {
    io->read(0x40, 4, back.data(), 8);
    FAIL() << "read returned";
  } catch (const VQIOTimeoutException& e) {
    EXPECT_STREQ(e.what(), "No response to the register read within 0 ms.");
  }
  // And one that does not answer at all.
  io->setReadDeadlineMs(2000);
  EXPECT_THROW(io->read(0x44, 4, back.data(), 8), VQIOTimeoutException);
}

TEST_F(IOKT7USB, ABrokenStreamCostsOneResponseAndACounterGapIsReported) {
  plug();
  auto io = open();
  device->setWord(0x40, 7);
  Bytes back(8);
  device->corruptNextResponse(SimKT7USBDevice::CORRUPT_SYNC);
  EXPECT_THROW(io->read(0x40, 4, back.data(), 8), VQIOTimeoutException);
  io->read(0x40, 4, back.data(), 8);
  EXPECT_EQ(back[0], 7);

  device->corruptNextResponse(SimKT7USBDevice::CORRUPT_COUNTER);
  ::testing::internal::CaptureStdout();
  io->read(0x40, 4, back.data(), 8);
  EXPECT_EQ(::testing::internal::GetCapturedStdout().rfind("Incorrect packet count", 0), 0u);
  EXPECT_EQ(back[0], 7);
}

TEST_F(IOKT7USB, AnUnpluggedDeviceFailsTheNextTransfer) {
  const int number = plug();
  auto io = open();
  sim->unplug(number);
  Bytes back(8);
  EXPECT_THROW(io->read(0x40, 4, back.data(), 8), VQIOInternalException);
  EXPECT_THROW(io->getVersions(), VQIOInternalException);
}

TEST_F(IOKT7USB, TheWriteStateEngineOrdersTheCommandStream) {
  plug();
  auto io = open();
  const Bytes data = pattern(16, 1);
  EXPECT_THROW(io->queueWriteData(data.data(), 4), VQIOInternalException);
  EXPECT_THROW(io->queueWriteData(nullptr, 4), VQIOInternalException);
  io->queueWriteBegin(0x100, 8);
  EXPECT_THROW(io->queueRequestData(0x100, 4), VQIOInternalException);
  EXPECT_THROW(io->queueWriteBegin(0x100, 4), VQIOInternalException);
  EXPECT_EQ(io->wrState(), 1u);
  io->queueWriteData(data.data(), 16);  // only the announced 8 bytes go
  EXPECT_EQ(io->wrState(), 0u);
  io->queueRequestData(0x100, 8);
  io->flushWriteBuffer();
  std::uint32_t address = 0, length = 0;
  Bytes back(16);
  io->pollRead(&address, &length, back.data(), 16, 100, IOKT7_USB::getTimeUs());
  EXPECT_EQ(address, 0x100u);
  EXPECT_EQ(length, 8u);
  EXPECT_EQ(Bytes(back.begin(), back.begin() + 8), Bytes(data.begin(), data.begin() + 8));
  EXPECT_EQ(device->word(0x108), 0u);
  EXPECT_THROW(io->write(0, 4, nullptr), VQIOException);
}

TEST_F(IOKT7USB, ProgrammingOutcomes) {
  struct Case {
    const char* name;
    int failures;
    bool initBit;
    std::uint8_t mode;
    std::uint8_t retry;
    bool succeeds;
    std::size_t runs;
    std::size_t resets;
    std::size_t missingInitLogs;
  };
  const Case cases[] = {
      {"complete", 0, true, 0, 1, true, 1, 0, 0},
      {"incomplete, mode 1", 1, true, 1, 0, true, 1, 0, 0},
      {"incomplete, mode 0", 1, true, 0, 0, false, 1, 0, 0},
      {"INIT set, second run completes", 1, true, 0, 1, true, 2, 0, 0},
      {"INIT set, second run fails", 2, true, 0, 1, false, 2, 0, 0},
      {"INIT missing twice", 2, false, 0, 1, true, 3, 2, 2},
      {"INIT never comes", 1000, false, 0, 1, false, 4, 3, 4},
  };
  plug();
  auto io = open();
  Bitstream image;
  image.data_i = pattern(3000, 9);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogRecorder log;
    device->failPrograms(c.failures, c.initBit);
    const std::size_t runsBefore = device->programRuns().size();
    const std::size_t resetsBefore = device->resets();
    bool succeeded = true;
    try {
      io->program(image, c.mode, c.retry);
    } catch (const VQIOProgramFailedException&) {
      succeeded = false;
    }
    EXPECT_EQ(succeeded, c.succeeds);
    const auto runs = device->programRuns();
    EXPECT_EQ(runs.size() - runsBefore, c.runs);
    EXPECT_EQ(runs.back().image, image.data_i);
    EXPECT_EQ(runs.back().filler, 1500u);
    EXPECT_EQ(device->resets() - resetsBefore, c.resets);
    EXPECT_EQ(log.startingWith(logging::error, "Detected a missing CONFIG_STATUS_BIT_INIT").size(), c.missingInitLogs);
  }
}

TEST_F(IOKT7USB, ProgrammingEndsWhenTheDeviceNeverStopsAskingOrCannotReport) {
  plug();
  auto io = open();
  Bitstream image;
  image.data_i = pattern(256, 3);
  device->setFiller(std::numeric_limits<std::size_t>::max());
  io->setProgramDeadlineMs(20);
  EXPECT_THROW(io->program(image, 1, 0), VQIOProgramFailedException);

  device->setFiller(100);
  device->setStatus(0xD3, 1);
  LogRecorder log;
  EXPECT_THROW(io->program(image, 1, 0), VQIOProgramFailedException);
  EXPECT_EQ(log.startingWith(logging::error, "getConfigStatus after programming failed.").size(), 1u);
}

}  // namespace
}  // namespace test
}  // namespace norvex
