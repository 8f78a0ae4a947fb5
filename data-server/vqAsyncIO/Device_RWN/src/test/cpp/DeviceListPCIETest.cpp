// The PCIe device list against the simulated driver: which nodes count, how
// the feature list becomes the information record, and how devices in use
// are left alone.

#include "DeviceList_PCIE.hpp"
#include "LogRecorder.hpp"
#include "PCIeFixture.hpp"
#include "SelfDescription.hpp"
#include "VQException.hpp"

#include <gtest/gtest.h>

namespace norvex {
namespace {

using test::SimPCIeDriver;

// Runs the PCIe device list against a simulated driver and checks which devices it lists, what it
// reads from them and what it logs. pcieDescription() supplies the feature list the device answers
// with, and cases vary it with without() and values(). plug() wraps that description in a fresh
// driver and list, and has to run before a fault is injected or bytes are queued, since both live
// in the driver. Most tests then call update() and look at the single listed device through
// only(), while the last ones call the static getDeviceInfo() directly and leave the list aside.
test::SelfDescriptionBuilder pcieDescription() {
  test::SelfDescriptionBuilder d;
  d.values("DEVICEID", {4711})
      .values("INTERFAC", {8})
      .values("DEV_TYPE", {4})
      .values("FW_VER", {0x80000000u | 291})
      .values("VERSION", {17})
      .values("SERV_VER", {20000})
      .values("DEV_SFC", {0x40, 0x2})
      .block("DEMOD", 0x3500, 0x40, 4);
  return d;
}

class DeviceListPCIETest : public testing::Test {
protected:
  // May be called repeatedly in one test: each call replaces driver and list, so no fault, counter
  // or listed device carries over between cases. The description is laid out as 3200 bytes, the
  // 800 words of a whole feature list, and the short wait limit keeps cases with a silent device
  // quick.
  void plug(const test::SelfDescriptionBuilder& description) {
    driver = std::make_shared<SimPCIeDriver>(test::quietConfig(), description.bytes(3200));
    driver->setWaitLimit(std::chrono::milliseconds(200));
    list = std::make_unique<DeviceList_PCIE>(driver);
  }
  // Returns null for an empty list and also for more than one device, so a non-null result proves
  // that exactly one is listed. The returned pointer shares ownership, and holding on to it makes
  // the device count as in use.
  std::shared_ptr<DeviceID> only() {
    const auto uids = list->getDeviceUIDs();
    if (uids.size() != 1) return nullptr;
    return list->getDeviceId(uids.front());
  }

  // Shared with the list, so tests can inject faults and read counters while the list works on the
  // same driver.
  std::shared_ptr<SimPCIeDriver> driver;
  std::unique_ptr<DeviceList_PCIE> list;
};

TEST_F(DeviceListPCIETest, KeyOfTheControlNode) {
  // h ^= c + 0x9E3779B9 + (h << 6) + (h >> 2) over the path's bytes, low 32 bits (worked out by hand).
  EXPECT_EQ(DeviceID_RWNPCIE::computeId(pcie::kControlNode), 0x094861F7u);
  EXPECT_EQ(DeviceID_RWNPCIE::computeId("/dev/vqRwn.Global"), 0x84C25AEDu);
  plug(pcieDescription());
  list->update();
  ASSERT_NE(only(), nullptr);
  // The UID joins the interface type 8 and device type 4 from the feature list with the key
  // computed from the node's path.
  EXPECT_EQ(only()->getUID(), (DeviceUID{8, 4, 0x094861F7}));
  EXPECT_EQ(only()->getFamily(), 4u);
}

TEST_F(DeviceListPCIETest, FeatureListBecomesTheInformationRecord) {
  // Holds only what differs between the cases; the fields expected to be the same for all are
  // checked with constants in the loop.
  struct Case {
    const char* name;
    test::SelfDescriptionBuilder description;
    std::uint32_t interfaceType;
    std::uint64_t sfc;
  };
  // The first DEV_SFC word is the low half: {0x40, 0x2} gives 0x2 << 32 | 0x40 = 0x200000040. A
  // single word stands for itself, while three words do not fit the 64-bit field and give 0 rather
  // than a cut-off value. A missing INTERFAC also gives 0 and does not keep the device out of the
  // list.
  const Case cases[] = {
      {"complete", pcieDescription(), 8, 0x200000040ULL},
      {"without INTERFAC", pcieDescription().without("INTERFAC"), 0, 0x200000040ULL},
      {"SFC of one word", pcieDescription().without("DEV_SFC").values("DEV_SFC", {0x30}), 8, 0x30},
      {"SFC of three words", pcieDescription().without("DEV_SFC").values("DEV_SFC", {1, 2, 3}), 8, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plug(c.description);
    list->update();
    const auto id = only();
    ASSERT_NE(id, nullptr);
    const DeviceInfo info = id->getDeviceInfo();
    EXPECT_EQ(info.serial, 4711u);
    EXPECT_EQ(info.hwRevision, 17u);
    EXPECT_EQ(info.factory, 1u);
    // FW_VER is sent as 0x80000123, so the top bit must not reach the revision: 0x123 is 291.
    EXPECT_EQ(info.fwRevision, 291u);
    EXPECT_EQ(info.minServerVersion, 20000u);
    EXPECT_EQ(info.deviceType, 4u);
    EXPECT_EQ(info.interfaceType, c.interfaceType);
    EXPECT_EQ(id->getInterfaceType(), c.interfaceType);
    EXPECT_EQ(info.sfc, c.sfc);
    EXPECT_EQ(info.availability, 8u);
    // Counts the words of the description itself, not the 800 words of the padded reply.
    EXPECT_EQ(info.featureListLength, c.description.words().size());
    EXPECT_EQ(driver->openDescriptors(), 0u);  // the reading transport is gone
  }
}

TEST_F(DeviceListPCIETest, OnlyACharacterDeviceIsACandidate) {
  plug(pcieDescription());
  list->update();
  ASSERT_NE(only(), nullptr);
  for (const auto kind : {SimPCIeDriver::CONTROL_REGULAR_FILE, SimPCIeDriver::CONTROL_MISSING}) {
    // Each round first restores the character device and updates, so that the device is listed
    // again and its loss is a real change.
    driver->setControlNode(SimPCIeDriver::CONTROL_CHARACTER_DEVICE);
    list->update();
    driver->setControlNode(kind);
    // Recording starts after the restoring update, so the log holds the messages of the losing
    // update alone.
    test::LogRecorder log;
    list->update();
    EXPECT_TRUE(list->getDeviceUIDs().empty());
    std::vector<std::string> texts;
    for (const auto& line : log.lines()) texts.push_back(line.text);
    const std::vector<std::string> change{"Device list change ...", "Device serial 4711, version 0",
                                          "... updated to ..."};
    // The old list is printed before \"... updated to ...\" and nothing follows it, because the
    // new list is empty.
    EXPECT_EQ(texts, change);
  }
}

TEST_F(DeviceListPCIETest, DeviceInUseIsNotReadAgain) {
  plug(pcieDescription());
  list->update();
  // This reference is what marks the device as in use; without it the updates below would read the
  // device again.
  const auto held = only();
  ASSERT_NE(held, nullptr);
  const auto reads = driver->core().counters().readRequests;
  list->update();
  list->update();
  // The same object must survive both updates, since its holder would otherwise work with a device
  // the list no longer knows.
  EXPECT_EQ(only(), held);
  EXPECT_EQ(driver->core().counters().readRequests, reads);

  // Marked invalid by its worker: dropped from the list, with a warning.
  held->setListed(false);
  test::LogRecorder log;
  list->update();
  // The node is still present and the device still held, yet the entry goes and is not replaced in
  // the same update.
  EXPECT_TRUE(list->getDeviceUIDs().empty());
  EXPECT_EQ(log.startingWith(logging::warning, "The device DEV4711 was marked invalid.").size(), 1u);
}

TEST_F(DeviceListPCIETest, UnusedDeviceIsReadAtEveryUpdate) {
  plug(pcieDescription());
  list->update();
  // A raw pointer on purpose: a shared one would put the device in use and suppress the second
  // read.
  const DeviceID* first = only().get();
  list->update();
  ASSERT_NE(only(), nullptr);
  EXPECT_NE(only().get(), first);
  // One read request for each of the two updates.
  EXPECT_EQ(driver->core().counters().readRequests, 2u);
}

TEST_F(DeviceListPCIETest, UnreadableDeviceIsLeftOutAndTriedAgain) {
  // fault is applied to a freshly plugged driver, and cause is the text that must end the logged
  // error.
  struct Case {
    const char* name;
    std::function<void(SimPCIeDriver&)> fault;
    const char* cause;
  };
  const Case cases[] = {
      {"control node will not open", [](SimPCIeDriver& d) { d.failOpen(pcie::kControlNode); },
       "The specified device could not be found. Was it disconnected meanwhile?"},
      {"silent device", [](SimPCIeDriver& d) { d.core().setSilent(true); }, "Error reading feature list"},
      {"write refused", [](SimPCIeDriver& d) { d.failRequest(pcie::WRITE_TRANSFER); },
       "Write error -1 during PCIe write."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plug(pcieDescription());
    c.fault(*driver);
    {
      // The inner scope ends the recording before the recovery, so exactly one error must come
      // from the failing update.
      test::LogRecorder log;
      list->update();
      EXPECT_TRUE(list->getDeviceUIDs().empty());
      EXPECT_EQ(log.startingWith(logging::error, "Failed to read feature list from the device. "),
                std::vector<std::string>{std::string("Failed to read feature list from the device. The device will be "
                                                     "disabled. It will be restarted during the next update if "
                                                     "possible ") +
                                         c.cause});
    }
    // Clears the lasting faults whichever case set them. The refused write needs no clearing here,
    // as the next update is expected to get through.
    driver->failOpen(pcie::kControlNode, false);
    driver->core().setSilent(false);
    list->update();
    EXPECT_NE(only(), nullptr);
    // Checked after a failure and a success, so neither path may leave the node open.
    EXPECT_EQ(driver->openDescriptors(), 0u);
  }
}

TEST_F(DeviceListPCIETest, EndMarkerBeforeTheEndRestartsTheList) {
  plug(pcieDescription());
  driver->core().setSilent(true);  // the reply below is all the device sends
  const std::vector<std::uint8_t> whole = pcieDescription().bytes(3200);
  const std::vector<std::uint8_t> early(whole.begin(), whole.begin() + 64);
  // The first package ends the list after 64 of its 3200 bytes by setting flag 1. The second
  // starts with a block of another address, which has to be skipped, and then brings the whole
  // list without an end marker. Serial 4711 shows that the early 64 bytes were dropped and not put
  // in front of the new ones.
  std::vector<std::uint8_t> bytes = test::devicePackage({{1, 1, early}}, 0);
  const auto rest = test::devicePackage({{0x4501, 0, {1, 2, 3, 4}}, {1, 0, whole}}, 1);
  bytes.insert(bytes.end(), rest.begin(), rest.end());
  driver->queueDeviceBytes(bytes);
  test::LogRecorder log;
  const DeviceInfo info = DeviceList_PCIE::getDeviceInfo(
      std::make_shared<DeviceID_RWNPCIE>(pcie::kControlNode, driver));
  EXPECT_EQ(info.serial, 4711u);
  EXPECT_EQ(
      log.startingWith(logging::warning, "Got feature list block with end marker before end of feature list.").size(),
      1u);
}

TEST_F(DeviceListPCIETest, DeviceThatStreamsButNeverAnswersIsGivenUp) {
  plug(pcieDescription());
  driver->core().setSilent(true);
  std::vector<std::uint8_t> stream;
  // Packages carry rising counts and time stamps, so the stream looks like healthy data and lacks
  // just the answer.
  for (std::uint16_t n = 0; n < 1000; ++n) {
    const auto package = test::devicePackage({{0xC000, 0, {1, 2, 3, 4}}}, n, 1000 + n);
    stream.insert(stream.end(), package.begin(), package.end());
  }
  driver->queueDeviceBytes(stream);
  // All packages have the same size, so the total divided by 1000 is one package.
  driver->setReadChunk(stream.size() / 1000);  // one data record per poll
  try {
    DeviceList_PCIE::getDeviceInfo(std::make_shared<DeviceID_RWNPCIE>(pcie::kControlNode, driver));
    FAIL() << "accepted";
  } catch (const VQIOException& e) {
    EXPECT_STREQ(e.what(), "Error reading feature list");
  }
  // Polls with data records only count as unanswered: the read stopped long before the stream ended.
  EXPECT_GT(driver->queuedDeviceBytes(), stream.size() / 2);
}

TEST_F(DeviceListPCIETest, MalformedListsAreRefused) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> reply;
    const char* message;
  };
  std::vector<std::uint8_t> shortEntry = pcieDescription().bytes(256);
  // Byte 16 is the length field of the first entry: 12 bytes precede the entry and the field lies
  // 4 bytes into it.
  shortEntry[12 + 4] = 8;  // first entry shorter than its own header
  const Case cases[] = {
      {"entry shorter than its header", shortEntry, "Illegal length of feature list."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plug(pcieDescription());
    // Keeps the device from answering the request itself, so the malformed reply is what gets
    // parsed.
    driver->core().setSilent(true);
    driver->queueDeviceBytes(test::devicePackage({{1, 0, c.reply}}, 0));
    try {
      DeviceList_PCIE::getDeviceInfo(std::make_shared<DeviceID_RWNPCIE>(pcie::kControlNode, driver));
      FAIL() << "accepted";
    } catch (const VQIOException& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

}  // namespace
}  // namespace norvex
