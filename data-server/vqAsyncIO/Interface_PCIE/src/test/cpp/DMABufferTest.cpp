// The interface and its DMA buffers against the simulated driver: opening,
// the buffers' life cycle, failures as exceptions, and closing.

#include "Interface_RWNPCIE.hpp"
#include "LogRecorder.hpp"
#include "SimPCIeDriver.hpp"
#include "VQException.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace norvex {
namespace {

using test::SimPCIeDriver;

class DMABufferTest : public testing::Test {
protected:
  DMABufferTest() {
    test::SimQMBConfig config;
    config.demodRate = 0;
    config.statusInterval = std::chrono::hours(1);
    driver = std::make_shared<SimPCIeDriver>(config);
    driver->core().setSilent(true);  // the test queues every device byte itself
    driver->setWaitLimit(std::chrono::milliseconds(50));
  }

  void open() {
    pcie = std::make_unique<Interface_RWNPCIE>(driver);
    pcie->openDevice(pcie::kControlNode);
    pcie->enableDevice();
  }

  std::shared_ptr<SimPCIeDriver> driver;
  std::unique_ptr<Interface_RWNPCIE> pcie;
};

TEST_F(DMABufferTest, BuffersArePageAlignedAndSized) {
  open();
  for (std::size_t i = 0; i < Interface_RWNPCIE::kReadBuffers; ++i) {
    ReadBuffer_PCIE& buffer = pcie->readBuffer(i);
    EXPECT_EQ(buffer.maxSize(), 16384u);
    ASSERT_FALSE(buffer.readAsync(16384));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.data()) % 4096, 0u);
  }
  EXPECT_EQ(pcie->ringMask(), 7u);
  EXPECT_EQ(driver->queuedTransfers(), 8u);
}

TEST_F(DMABufferTest, ReadsOfZeroOrTooManyBytesQueueNothing) {
  open();
  ReadBuffer_PCIE& buffer = pcie->readBuffer(0);
  EXPECT_TRUE(buffer.readAsync(0));
  EXPECT_FALSE(buffer.pending());
  try {
    buffer.readAsync(16385);
    FAIL() << "no exception";
  } catch (const VQIOException& e) {
    EXPECT_STREQ(e.what(), "Requested a too large data package.");
  }
  EXPECT_FALSE(buffer.pending());
  EXPECT_EQ(driver->requests(pcie::READ_TRANSFER), 0u);
}

TEST_F(DMABufferTest, ReadDeliversTheDeviceBytesAndReadySparesTheWait) {
  open();
  ReadBuffer_PCIE& buffer = pcie->readBuffer(0);
  ASSERT_FALSE(buffer.readAsync(16384));
  EXPECT_FALSE(buffer.ready());  // nothing sent yet
  driver->queueDeviceBytes({1, 2, 3, 4, 5});
  EXPECT_TRUE(buffer.ready());
  const std::size_t asked = driver->requests(pcie::TRANSFER_STATUS);
  buffer.waitAsync();
  EXPECT_EQ(driver->requests(pcie::TRANSFER_STATUS), asked);
  EXPECT_FALSE(buffer.pending());
  ASSERT_EQ(buffer.blockSize(), 5u);
  EXPECT_EQ(buffer.data()[4], 5);
  EXPECT_EQ(buffer.position(), 0u);
}

TEST_F(DMABufferTest, WriteReachesTheDeviceAndEmptiesTheBuffer) {
  open();
  WriteBuffer_PCIE& buffer = pcie->writeBuffer(0);
  EXPECT_TRUE(buffer.writeAsync());  // empty: nothing to send
  buffer.waitAsync();
  EXPECT_EQ(driver->requests(pcie::WRITE_TRANSFER), 0u);
  const std::vector<std::uint8_t> frame{0x47, 0x5A, 0, 0, 3, 0, 0, 0};
  buffer.buffer().assign(frame.begin(), frame.end());
  EXPECT_FALSE(buffer.writeAsync());
  buffer.waitAsync();
  EXPECT_TRUE(buffer.buffer().empty());
  EXPECT_EQ(driver->hostBytes(), frame);
}

struct FailureCase {
  const char* name;
  unsigned long request;
  std::function<void(Interface_RWNPCIE&, SimPCIeDriver&)> action;
  const char* message;
  bool leftPending;
};

const FailureCase failures[] = {
    {"read start", pcie::READ_TRANSFER, [](Interface_RWNPCIE& p, SimPCIeDriver&) { p.readBuffer(0).readAsync(64); },
     "Read error -1 during PCIe read.", false},
    {"write start", pcie::WRITE_TRANSFER,
     [](Interface_RWNPCIE& p, SimPCIeDriver&) {
       p.writeBuffer(0).buffer().assign(4, 0);
       p.writeBuffer(0).writeAsync();
     },
     "Write error -1 during PCIe write.", false},
    {"status", pcie::TRANSFER_STATUS,
     [](Interface_RWNPCIE& p, SimPCIeDriver&) {
       p.readBuffer(0).readAsync(64);
       p.readBuffer(0).ready();
     },
     "PCIe driver failed to get transfer status", true},
    {"read wait", pcie::TRANSFER_STATUS,
     [](Interface_RWNPCIE& p, SimPCIeDriver&) {
       p.readBuffer(0).readAsync(64);
       p.readBuffer(0).waitAsync();
     },
     "PCIe driver failed to wait for read transfer completion", true},
    {"write wait", pcie::TRANSFER_STATUS,
     [](Interface_RWNPCIE& p, SimPCIeDriver&) {
       p.writeBuffer(0).buffer().assign(4, 0);
       p.writeBuffer(0).writeAsync();
       p.writeBuffer(0).waitAsync();
     },
     "PCIe driver failed to wait for write transfer completion", true},
    {"silent device", 0,
     [](Interface_RWNPCIE& p, SimPCIeDriver&) {
       p.readBuffer(0).readAsync(64);
       p.readBuffer(0).waitAsync();
     },
     "PCIe driver failed to wait for read transfer completion", true},
};

class DMABufferFailureTest : public DMABufferTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(DMABufferFailureTest, BecomesAnIOException) {
  const FailureCase& c = GetParam();
  open();
  if (c.request != 0) driver->failRequest(c.request);
  try {
    c.action(*pcie, *driver);
    FAIL() << "no exception";
  } catch (const VQIOException& e) {
    EXPECT_STREQ(e.what(), c.message);
  }
  const bool pending = pcie->readBuffer(0).pending() || pcie->writeBuffer(0).pending();
  EXPECT_EQ(pending, c.leftPending);
  // A read that could not be queued leaves no bytes to decode.
  if (c.request == pcie::READ_TRANSFER) {
    EXPECT_EQ(pcie->readBuffer(0).blockSize(), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DMABufferFailureTest, testing::ValuesIn(failures),
                         [](const testing::TestParamInfo<FailureCase>& info) {
                           std::string name = info.param.name;
                           for (char& ch : name) {
                             if (ch == ' ') ch = '_';
                           }
                           return name;
                         });

TEST_F(DMABufferTest, OpenFailuresNameTheNodeAndLeakNothing) {
  struct Case {
    SimPCIeDriver::ControlNode_enum control;
    const char* failingNode;
    const char* named;
  };
  const Case cases[] = {
      {SimPCIeDriver::CONTROL_MISSING, nullptr, pcie::kControlNode},
      {SimPCIeDriver::CONTROL_CHARACTER_DEVICE, pcie::kGlobalNode, pcie::kGlobalNode},
  };
  for (const Case& c : cases) {
    driver->setControlNode(c.control);
    if (c.failingNode) driver->failOpen(c.failingNode);
    test::LogRecorder log;
    {
      Interface_RWNPCIE device(driver);
      try {
        device.openDevice(pcie::kControlNode);
        FAIL() << "no exception";
      } catch (const VQIOInternalException& e) {
        EXPECT_STREQ(e.what(), "The specified device could not be found. Was it disconnected meanwhile?");
      }
    }
    EXPECT_EQ(log.startingWith(logging::error, "Could not open the device "),
              std::vector<std::string>{std::string("Could not open the device ") + c.named +
                                       ".Are the access rights correct?"});
    EXPECT_EQ(driver->openDescriptors(), 0u);
    driver->setControlNode(SimPCIeDriver::CONTROL_CHARACTER_DEVICE);
    driver->failOpen(pcie::kGlobalNode, false);
  }
}

TEST_F(DMABufferTest, StreamThatCannotOpenClosesTheControlNode) {
  driver->failRequest(pcie::OPEN_STREAM);
  Interface_RWNPCIE device(driver);
  try {
    device.openDevice(pcie::kControlNode);
    FAIL() << "no exception";
  } catch (const VQIOInternalException& e) {
    EXPECT_STREQ(e.what(), "Failed to open the PCIe stream on device /dev/vqRwn.0.Stream0");
  }
  EXPECT_EQ(driver->openDescriptors(), 1u);  // the global node, until the interface goes
}

TEST_F(DMABufferTest, CloseCancelsQueuedReadsAndAFailingCancelIsOnlyLogged) {
  for (const bool cancelFails : {false, true}) {
    open();
    for (std::size_t i = 0; i < Interface_RWNPCIE::kReadBuffers; ++i) pcie->readBuffer(i).readAsync(16384);
    ASSERT_EQ(driver->queuedTransfers(), 8u);
    if (cancelFails) driver->failRequest(pcie::CLOSE_STREAM);
    test::LogRecorder log;
    pcie.reset();
    EXPECT_EQ(log.startingWith(logging::error, "Caught an exception during cancelling all pending transfers. ").size(),
              cancelFails ? 1u : 0u);
    // The stream closes with the last buffer, which also drops what a failed cancel left.
    EXPECT_EQ(driver->queuedTransfers(), 0u);
    EXPECT_EQ(driver->openDescriptors(), 0u);
  }
}

}  // namespace
}  // namespace norvex
