// FPGA programming with the stand-in image, the digest stored in and read
// back from the instrument, and the device group that programs after an old
// bitstream ended a thread.

#include "DeviceTestSupport.hpp"
#include "EmbeddedResources.hpp"
#include "KT7DeviceFixture.hpp"
#include "LogRecorder.hpp"
#include "StandInImage.hpp"

#include <gmock/gmock.h>

namespace norvex {
namespace test {
namespace {

// The configuration data of an image, read independently of the parser:
// preamble, four fields with 16-bit lengths, then 'e' and a 32-bit length.
std::vector<std::uint8_t> configurationData(const std::uint8_t* image, std::uint32_t size) {
  std::uint32_t at = 13;
  for (int field = 0; field < 4; ++field) at += 3 + (std::uint32_t(image[at + 1]) << 8 | image[at + 2]);
  EXPECT_EQ(image[at], 'e');
  const std::uint32_t length = std::uint32_t(image[at + 1]) << 24 | std::uint32_t(image[at + 2]) << 16 |
                               std::uint32_t(image[at + 3]) << 8 | image[at + 4];
  EXPECT_EQ(at + 5 + length, size);
  std::vector<std::uint8_t> data;
  for (std::uint32_t i = 0; i < length; ++i) {
    std::uint8_t reversed = 0;
    for (int bit = 0; bit < 8; ++bit) {
      if (image[at + 5 + i] & (1 << bit)) reversed |= std::uint8_t(0x80 >> bit);
    }
    data.push_back(reversed);
  }
  return data;
}

std::vector<std::uint8_t> digestBytes() {
  const MD5::Digest d = standInImageDigest();
  return std::vector<std::uint8_t>(d.begin(), d.end());
}

class ProgrammingTest : public KT7DeviceFixture {
protected:
  void registerImage(bool rightDigest) {
    MD5::Digest digest = standInImageDigest();
    if (!rightDigest) digest[0] ^= 0xFF;
    registerEmbeddedResource(bitstreamName(), standInImage(), standInImageSize(), digest);
  }
  void TearDown() override { embeddedResourceTable().erase(bitstreamName()); }
  std::vector<std::uint32_t> commandCodes() {
    std::vector<std::uint32_t> codes;
    for (const auto& c : instrument->commands()) codes.push_back(c.code);
    return codes;
  }
};

TEST_F(ProgrammingTest, BlankFpgaGetsTheBitReversedImageAndThenItsDigest) {
  ASSERT_EQ(MD5::digest(standInImage(), standInImageSize()), standInImageDigest());
  ASSERT_EQ(standInImageSize(), 1464902u);
  registerImage(true);
  SimKT7Instrument setup;
  setup.bitstreamRunning = false;
  setup.spontaneousMs = 0;
  open(setup);
  dev().pre();
  const auto runs = instrument->programRuns();
  ASSERT_EQ(runs.size(), 3u) << "the open's blank image, the blank image before programming, the image";
  EXPECT_EQ(runs[1].mode, 1);
  EXPECT_EQ(runs[1].image, std::vector<std::uint8_t>(4096, 0));
  EXPECT_EQ(runs[2].mode, 0);
  EXPECT_TRUE(runs[2].complete);
  EXPECT_EQ(runs[2].image, configurationData(standInImage(), standInImageSize()));
  EXPECT_TRUE(dev().programmed_i);
  EXPECT_EQ(state().inputProtection, 0);

  ASSERT_TRUE(passUntil([&] { return instrument->commands().size() >= 2; }));
  EXPECT_THAT(commandCodes(), ::testing::ElementsAre(19u, 17u));
  EXPECT_EQ(instrument->commands()[1].payload, digestBytes());
  EXPECT_EQ(instrument->storedHash(), digestBytes());
}

// A blank FPGA sends nothing, even when its user program is asked to print
// while several instruments come up at once; a line on the read stream would
// pass for a running bitstream and the FPGA would never be programmed.
TEST_F(ProgrammingTest, BlankFpgaAskedToPrintIsStillProgrammed) {
  registerImage(true);
  SimKT7Instrument setup;
  setup.bitstreamRunning = false;
  setup.spontaneousMs = 0;
  open(setup);
  instrument->printLine("hello before the bitstream");
  dev().pre();
  EXPECT_TRUE(dev().programmed_i);
  ASSERT_EQ(instrument->programRuns().size(), 3u);
  EXPECT_EQ(instrument->programRuns()[2].mode, 0);
  ASSERT_TRUE(passUntil([&] { return dev().initialized_i; })) << "state " << state().featureListState;
}

TEST_F(ProgrammingTest, RunningBitstreamWithOurDigestIsKept) {
  registerImage(true);
  SimKT7Instrument setup;
  setup.storedHash = digestBytes();
  setup.spontaneousMs = 0;
  open(setup);
  startAndBuild();
  for (int i = 0; i < 5; ++i) pass();
  EXPECT_EQ(instrument->programRuns().size(), 1u) << "only the blank image of the open";
  EXPECT_FALSE(dev().programmed_i);
  EXPECT_THAT(commandCodes(), ::testing::ElementsAre(19u, 18u));
  EXPECT_FALSE(dev().needProgram_i);
}

TEST_F(ProgrammingTest, OldBitstreamEndsTheThreadUnlessNoValidImageIsCarried) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> stored;
    bool validImage;
    bool ends;
  };
  std::vector<std::uint8_t> stale = digestBytes();
  stale[15] ^= 1;
  const Case cases[] = {
      {"a digest differing in its last byte", stale, true, true},
      {"a 12-byte digest", std::vector<std::uint8_t>(stale.begin(), stale.end() - 4), true, true},
      {"no digest stored", {}, true, true},
      {"a stale digest, but our image failed its check", stale, false, false},
  };
  for (const Case& c : cases) {
    thread.reset();
    list.reset();
    sim = std::make_shared<SimLibUSB>();
    instrument = std::make_shared<SimKT7USBDevice>();
    registerImage(c.validImage);
    SimKT7Instrument setup;
    setup.storedHash = c.stored;
    setup.spontaneousMs = 0;
    open(setup);
    dev().pre();
    bool ended = false;
    try {
      passUntil([&] { return dev().initialized_i && instrument->commands().size() >= (c.validImage ? 2u : 1u); });
      for (int i = 0; i < 3; ++i) pass();
    } catch (const VQDeviceException& e) {
      ended = true;
      EXPECT_STREQ(e.what(), "There is an old bitstream running!") << c.what;
    }
    EXPECT_EQ(ended, c.ends) << c.what;
    EXPECT_EQ(dev().needProgram_i, c.ends) << c.what;
  }
}

TEST_F(ProgrammingTest, ImageThatFailedItsDigestCheckIsNotProgrammed) {
  registerImage(false);
  SimKT7Instrument setup;
  setup.bitstreamRunning = false;
  open(setup);
  EXPECT_THROW(dev().pre(), VQBitstreamException);
  EXPECT_EQ(instrument->programRuns().size(), 2u) << "blank images only";
}

// Only the done bit together with INIT counts as configured; without both
// the supplies are logged, the controller reset and the pipes cleared, and
// the thread ends.
TEST_F(ProgrammingTest, ConfigurationCountsOnlyWithBothStatusBits) {
  registerImage(true);
  struct Case {
    std::uint8_t flags;
    bool programmed;
  };
  const Case cases[] = {{0x88, true}, {0xFF, true}, {0x80, false}};
  for (const Case& c : cases) {
    thread.reset();
    list.reset();
    sim = std::make_shared<SimLibUSB>();
    instrument = std::make_shared<SimKT7USBDevice>();
    SimKT7Instrument setup;
    setup.bitstreamRunning = false;
    setup.spontaneousMs = 0;
    open(setup);
    instrument->setConfiguredPicFlags(c.flags);
    const std::size_t resets = instrument->resets();
    LogRecorder log;
    std::string ended;
    try {
      dev().pre();
    } catch (const VQDeviceException& e) {
      ended = e.what();
    }
    SCOPED_TRACE(testing::Message() << "PIC flags " << std::hex << unsigned(c.flags));
    EXPECT_EQ(dev().programmed_i, c.programmed);
    EXPECT_EQ(ended,
              c.programmed ? "" : "Device bitstream programming was not successful. Will restart the device ...");
    EXPECT_EQ(instrument->resets(), resets + (c.programmed ? 0 : 1));
    EXPECT_EQ(log.startingWith(logging::error, "EncFX2Configure failed with PIC flags 0x80").size(),
              c.programmed ? 0u : 1u);
    EXPECT_EQ(log.startingWith(logging::error, "1.2V = ").size(), c.programmed ? 0u : 1u);
    EXPECT_EQ(log.startingWith(logging::error, "Temp = ").size(), c.programmed ? 0u : 1u);
    EXPECT_EQ(log.count(logging::status, "Reset of FX2 successful."), c.programmed ? 0u : 1u);
  }
}

// ---- the device group ----

class DeviceGroupTest : public ::testing::Test {
protected:
  DeviceGroupTest() : sim(std::make_shared<SimLibUSB>()) {
    for (std::uint32_t serial : {2001u, 2002u}) {
      SimKT7Identity identity;
      identity.serial = serial;
      auto device = std::make_shared<SimKT7USBDevice>(identity);
      device->makeInstrument(SimKT7Instrument());
      devices.push_back(device);
      numbers.push_back(sim->plug(kt7Bus(std::uint8_t(2 + devices.size())), device));
    }
  }
  // The always-program flags of the threads the next scan creates, in the
  // device list's order.
  static std::vector<bool> nextThreadsProgram(DeviceGroupEncFX2& group) {
    std::vector<std::shared_ptr<DeviceEncFX2>> created;
    group.update(created);
    std::vector<bool> flags;
    flags.reserve(created.size());
    for (const auto& thread : created) flags.push_back(thread->device().progAlways_i);
    return flags;
  }
  std::shared_ptr<SimLibUSB> sim;
  std::vector<std::shared_ptr<SimKT7USBDevice>> devices;
  std::vector<int> numbers;
  exception::ExceptionCarrier carrier;
};

TEST_F(DeviceGroupTest, RefusedOpenIsRetriedAndOldBitstreamsAreProgrammedNext) {
  DeviceGroupEncFX2 group(carrier, std::make_shared<DeviceList_KT7USB>(sim));
  sim->faults(numbers[1]).openResult = LIBUSB_ERROR_BUSY;
  std::vector<std::shared_ptr<DeviceEncFX2>> created;
  group.update(created);
  ASSERT_EQ(created.size(), 1u) << "the busy device is skipped, the server goes on";
  EXPECT_EQ(group.size(), 1u);

  sim->faults(numbers[1]).openResult = 0;
  std::vector<std::shared_ptr<DeviceEncFX2>> next;
  group.update(next);
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(group.size(), 2u);

  // Both threads end on an old bitstream and are released by their owner.
  created[0]->device().needProgram_i = true;
  next[0]->device().needProgram_i = true;
  const std::uint32_t firstSerial = created[0]->device().usb().getSerial();
  created.clear();
  next.clear();
  group.removeZombies();
  EXPECT_EQ(group.pendingProgram(), 2u);
  EXPECT_EQ(group.size(), 0u);
  EXPECT_EQ(nextThreadsProgram(group), (std::vector<bool>{true, true}));
  EXPECT_EQ(group.pendingProgram(), 0u);
  EXPECT_NE(firstSerial, 0u);
}

// Threads still held are kept; of the devices found at once, only as many
// as ended on an old bitstream are given the always-program flag, in the
// device list's order.
TEST_F(DeviceGroupTest, PendingProgramsGoToTheFirstNewThreadsOnly) {
  DeviceGroupEncFX2 group(carrier, std::make_shared<DeviceList_KT7USB>(sim));
  std::vector<std::shared_ptr<DeviceEncFX2>> created;
  group.update(created);
  ASSERT_EQ(created.size(), 2u);
  group.removeZombies();
  EXPECT_EQ(group.size(), 2u) << "running threads stay";
  std::vector<std::shared_ptr<DeviceEncFX2>> none;
  group.update(none);
  EXPECT_TRUE(none.empty()) << "no device is taken twice";

  created[0]->device().needProgram_i = true;
  created.clear();
  group.removeZombies();
  EXPECT_EQ(group.pendingProgram(), 1u);
  EXPECT_EQ(nextThreadsProgram(group), (std::vector<bool>{true, false}));
  EXPECT_EQ(group.pendingProgram(), 0u);
}

}  // namespace
}  // namespace test
}  // namespace norvex
