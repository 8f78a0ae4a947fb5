// Start-up and shut-down of a device worker over the fake transport: what it
// writes to the device, how it collects the self-description, and that a
// device it claimed is released again however the worker ends.

#include "DeviceWorkerTestSupport.hpp"

#include "LittleEndian.hpp"
#include "LogRecorder.hpp"
#include "VQException.hpp"

#include <gtest/gtest.h>

#include <ctime>

namespace norvex {
namespace workertest {
namespace {

using Block = test::FakeDeviceTransport::Block;
using test::FakeDeviceSettings;

// Recognises the four-byte little-endian write to address 0x1000 that tells the device whether a
// host holds it: 1 for held, 0 for released. The tests run a worker over the fake transport and
// then check the recorded blocks, the log and the carried exception. The order of the blocks
// matters: the host's time comes first, then the presence write of 1, then the request for the
// description. When the worker ends, a presence write of 0 must be the last block.
bool isHostPresent(const Block& block, std::uint32_t value) {
  return block.address == 0x1000 && block.length == 0 && block.bytes.size() == 4 &&
         le::getU32(block.bytes.data()) == value;
}

// Gives an empty text when the carrier holds no failure. The pointer is tested before the rethrow
// because rethrowing a null exception_ptr is undefined.
std::string failureText(exception::ExceptionCarrier& carrier) {
  std::exception_ptr failure;
  if (!carrier.error(failure) || !failure) return std::string();
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  }
}

struct DescriptionCase {
  const char* name;
  FakeDeviceSettings::Description_enum description;
  std::size_t records;
  bool restartWarning;
};

// All three rows must end connected; the early end marker only adds a warning.
const DescriptionCase kDescriptions[] = {
    {"one record", FakeDeviceSettings::DESCRIPTION_COMPLETE, 1, false},
    {"five records", FakeDeviceSettings::DESCRIPTION_COMPLETE, 5, false},
    {"early end marker", FakeDeviceSettings::DESCRIPTION_RESTARTED, 3, true},
};

TEST(DeviceWorkerStartup, AnnouncesTheHostReadsTheDescriptionAndConnects) {
  for (const DescriptionCase& c : kDescriptions) {
    SCOPED_TRACE(c.name);
    // Created before the harness, because the worker connects while the harness is built and its
    // status lines would otherwise be missed.
    test::LogRecorder logs;
    FakeDeviceSettings settings = test::stubDeviceSettings();
    settings.description = c.description;
    settings.descriptionRecords = c.records;
    // Whole seconds, taken before the worker starts: with 1000 here, an announced time from 1000
    // to 1005 passes.
    const auto before = static_cast<std::int64_t>(std::time(nullptr));
    WorkerHarness harness(settings);
    ASSERT_TRUE(harness.worker().isConnected());

    const std::vector<Block> sent = harness.transport().sentBlocks();
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent[0].address, 0x1010u);
    ASSERT_EQ(sent[0].bytes.size(), 8u);
    const auto announced = static_cast<std::int64_t>(le::getU64(sent[0].bytes.data()));
    EXPECT_GE(announced, before);
    EXPECT_LE(announced, before + 5);
    EXPECT_TRUE(isHostPresent(sent[1], 1));
    EXPECT_EQ(sent[2].address, 0u);
    EXPECT_EQ(sent[2].length, 800u);
    // A read request carries a length and no bytes, the reverse of the presence write, which has
    // length 0 and four bytes.
    EXPECT_TRUE(sent[2].bytes.empty());

    EXPECT_EQ(harness.worker().getSerialStr(), "DEV2043");
    EXPECT_EQ(harness.model().serialText_i, "dev2043");
    EXPECT_EQ(harness.model().demodCount_i, 2u);
    EXPECT_EQ(logs.startingWith(logging::status, "Connecting to device 2043...").size(), 1u);
    EXPECT_EQ(logs.startingWith(logging::status, "Successfully connected to device 2043.").size(), 1u);
    EXPECT_EQ(logs.startingWith(logging::warning, "Got feature list block with end marker").size(),
              c.restartWarning ? 1u : 0u);
  }
}

TEST(DeviceWorkerStartup, GarbageDescriptionFailsAndReleasesTheDevice) {
  FakeDeviceSettings settings = test::stubDeviceSettings();
  settings.description = FakeDeviceSettings::DESCRIPTION_GARBAGE;
  WorkerHarness harness(settings, false);
  // The worker fails on its own, so its state and the sent blocks are examined only once it has
  // stopped.
  ASSERT_TRUE(waitUntil([&] { return harness.handle().stopped(); }));
  EXPECT_TRUE(harness.handle().illegal());
  EXPECT_FALSE(harness.worker().isConnected());
  EXPECT_NE(failureText(harness.carrier()).find("Missing end marker in the last feature list package."),
            std::string::npos);
  // The device was told a host holds it, and is told again that none does.
  const std::vector<Block> sent = harness.transport().sentBlocks();
  ASSERT_FALSE(sent.empty());
  EXPECT_TRUE(isHostPresent(sent[1], 1));
  EXPECT_TRUE(isHostPresent(sent.back(), 0));
}

TEST(DeviceWorkerStartup, StopTellsTheDeviceAndUnlistsTheIdentifier) {
  test::LogRecorder logs;
  // Shares ownership of the identifier, so that it can still be asked after the harness is
  // destroyed.
  std::shared_ptr<test::FakeDeviceID> id;
  {
    WorkerHarness harness;
    id = std::static_pointer_cast<test::FakeDeviceID>(harness.id().shared_from_this());
    EXPECT_TRUE(id->isListed());
    harness.handle().stop();
    ASSERT_TRUE(waitUntil([&] { return harness.handle().stopped(); }));
    // A requested stop is no failure: illegal() stays false here, while the garbage description
    // makes it true.
    EXPECT_FALSE(harness.handle().illegal());
    EXPECT_FALSE(harness.worker().isConnected());
    EXPECT_TRUE(isHostPresent(harness.transport().sentBlocks().back(), 0));
  }
  EXPECT_FALSE(id->isListed());
  EXPECT_EQ(logs.startingWith(logging::debug, "Disconnected interface.").size(), 1u);
}

}  // namespace
}  // namespace workertest
}  // namespace norvex
