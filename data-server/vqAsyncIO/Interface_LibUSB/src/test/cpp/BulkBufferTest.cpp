// Bulk reads and writes through the interface object's buffers, their
// failures, and cancelling transfers the device does not give back.

#include "LibUSBErrorText.hpp"
#include "LogRecorder.hpp"
#include "SimBusFixture.hpp"
#include "VQException.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include <numeric>

namespace norvex {
namespace test {
namespace {

// Values wrap after 255, so counting(300) holds 0 to 255 and then 0 to 43. A start value gives a
// test bytes it can tell apart from others: counting(16, 9) runs from 9 to 24.
std::vector<std::uint8_t> counting(std::size_t n, std::uint8_t first = 0) {
  std::vector<std::uint8_t> bytes(n);
  std::iota(bytes.begin(), bytes.end(), first);
  return bytes;
}

// Copies exactly blockSize() bytes, so one comparison checks both the length and the content of
// what arrived.
std::vector<std::uint8_t> block(const QMBInterface::ReadBuffer& buffer) {
  return std::vector<std::uint8_t>(buffer.data(), buffer.data() + buffer.blockSize());
}

class BulkRead : public SimBusFixture {};

// The read is submitted before the device has anything to send, so it is pending when the 300
// bytes are queued. They end a read of 8192, and the block has the length that arrived, not the
// length requested.
TEST_F(BulkRead, ReceivesWhatTheDeviceSends) {
  plug();
  auto usb = claimed();
  auto& buffer = usb->readBuffer(5);
  EXPECT_FALSE(buffer.readAsync(8192));
  EXPECT_TRUE(buffer.pending());
  device->queueDeviceBytes(counting(300));
  buffer.waitAsync();
  EXPECT_FALSE(buffer.pending());
  EXPECT_EQ(block(buffer), counting(300));
  EXPECT_EQ(buffer.position(), 0u);

  // Waiting again without a read keeps the block and only rewinds.
  buffer.setPosition(17);
  buffer.waitAsync();
  EXPECT_EQ(buffer.position(), 0u);
  EXPECT_EQ(block(buffer), counting(300));
}

// 8193 is one byte over readBufferMaxSize of USBQMB. The refusal has to come before the
// submission, which is why the bus must show no transfer in flight and the buffer must not be
// pending.
TEST_F(BulkRead, RefusesMoreThanTheMaximum) {
  plug();
  auto usb = claimed();
  auto& buffer = usb->readBuffer(0);
  try {
    buffer.readAsync(8193);
    ADD_FAILURE() << "submitted";
  } catch (const VQIOException& e) {
    EXPECT_STREQ(e.what(), "Requested a too large data package.");
  }
  EXPECT_FALSE(buffer.pending());
  EXPECT_EQ(sim->counters().inFlight, 0u);
}

// With inCompletesWhenFull, 100 bytes do not finish a read of 8192, so the wait runs into the 3 ms
// limit. The exception does not discard the partial block, and the simulated clock must have
// reached 3000 microseconds.
TEST_F(BulkRead, TimeoutKeepsTheBytesThatArrived) {
  const int number = plug();
  sim->faults(number).inCompletesWhenFull = true;
  auto usb = claimed();
  usb->setReadTimeout(3);
  auto& buffer = usb->readBuffer(1);
  buffer.readAsync(8192);
  device->queueDeviceBytes(counting(100));
  try {
    buffer.waitAsync();
    ADD_FAILURE() << "no time-out";
  } catch (const VQIOTimeoutException& e) {
    EXPECT_STREQ(e.what(), "Read timeout during waitAsync().");
  }
  EXPECT_FALSE(buffer.pending());
  EXPECT_EQ(block(buffer), counting(100));
  EXPECT_GE(sim->nowMicroseconds(), 3000u);
}

// Covers both places where a read can fail: the submission itself, and a transfer already in
// flight. Unlike after a time-out, the block is empty in both cases.
TEST_F(BulkRead, FailuresLeaveTheBufferIdleAndEmpty) {
  const int number = plug();
  auto usb = claimed();
  auto& buffer = usb->readBuffer(2);

  sim->faults(number).submitResult = LIBUSB_ERROR_NO_MEM;
  try {
    buffer.readAsync(64);
    ADD_FAILURE() << "submitted";
  } catch (const VQIOInternalException& e) {
    EXPECT_EQ(std::string(e.what()), "Read error during readAsync(). " + getLibusbErrorText(LIBUSB_ERROR_NO_MEM));
  }
  EXPECT_FALSE(buffer.pending());
  EXPECT_EQ(buffer.blockSize(), 0u);

  // Without clearing the fault, the second read would fail at submission again. That it is
  // accepted also shows that a refused submission leaves the buffer usable.
  sim->faults(number).submitResult = 0;
  buffer.readAsync(64);
  // Unplugging after the submission makes the failure arrive as a transfer status in waitAsync,
  // not as an error code from readAsync.
  sim->unplug(number);
  try {
    buffer.waitAsync();
    ADD_FAILURE() << "completed";
  } catch (const VQIOInternalException& e) {
    EXPECT_EQ(std::string(e.what()),
              "Read error during waitAsync(). " + getLibusbTransferStatusText(LIBUSB_TRANSFER_NO_DEVICE));
  }
  EXPECT_FALSE(buffer.pending());
  EXPECT_EQ(buffer.blockSize(), 0u);
}

// When event handling fails, the callback that would end the wait may never run. waitAsync
// therefore has to give up with the libusb error and leave nothing pending, where a plain loop
// until completion would hang.
TEST_F(BulkRead, FailedEventHandlingCancelsInsteadOfSpinning) {
  plug();
  auto usb = claimed();
  auto& buffer = usb->readBuffer(3);
  buffer.readAsync(64);
  sim->setEventsResult(LIBUSB_ERROR_NO_MEM);
  try {
    buffer.waitAsync();
    ADD_FAILURE() << "completed";
  } catch (const VQIOInternalException& e) {
    EXPECT_EQ(std::string(e.what()), "Read error during waitAsync(). " + getLibusbErrorText(LIBUSB_ERROR_NO_MEM));
  }
  EXPECT_FALSE(buffer.pending());
  // The local interface object is destroyed after this line, so its teardown runs with working
  // event handling again.
  sim->setEventsResult(0);
}

// Two interface objects have the same device open on one simulated bus. Handling events through
// the second returns 0 but leaves the first one's read in progress, although its 16 bytes are
// there. Only the owner's waitAsync completes it.
TEST_F(BulkRead, EachContextCompletesOnlyItsOwnTransfers) {
  plug();
  auto transport = claimed();
  QMBInterface other(sim);
  other.openDevice({1, 2});
  transport->readBuffer(0).readAsync(16);
  device->queueDeviceBytes(counting(16));
  EXPECT_EQ(other.handle()->handleEvents(std::chrono::microseconds(0)), 0);
  EXPECT_TRUE(transport->readBuffer(0).inProgress());
  transport->readBuffer(0).waitAsync();
  EXPECT_EQ(block(transport->readBuffer(0)), counting(16));
}

class BulkWrite : public SimBusFixture {};

// The wait empties the buffer but keeps transferLength at 40. The second write goes through the
// overload that takes a pointer and a count. The device collects both writes in order, 48 bytes in
// total.
TEST_F(BulkWrite, SendsTheBufferAndEmptiesIt) {
  plug();
  auto usb = claimed();
  auto* buffer = usb->writeBuffer(0);
  buffer->buffer() = counting(40);
  EXPECT_FALSE(buffer->writeAsync());
  buffer->waitAsync();
  EXPECT_TRUE(buffer->buffer().empty());
  EXPECT_EQ(buffer->transferLength(), 40u);
  // These bytes are 100 to 107 and the first write sent 0 to 39, so a repeated or swapped write
  // would show in the comparison.
  const auto copy = counting(8, 100);
  buffer->writeAsync(copy.data(), copy.size());
  buffer->waitAsync();
  auto expected = counting(40);
  expected.insert(expected.end(), copy.begin(), copy.end());
  EXPECT_EQ(device->hostBytes(), expected);
}

// One row of the failure table. For a time-out, prefix is the complete message; otherwise the text
// of the status is appended to it. The timeout flag tells which exception type must arrive.
struct WriteFailure {
  const char* name;
  libusb_transfer_status status;
  const char* prefix;
  bool timeout;
};

// Test names in CTest stay the same from run to run.
void PrintTo(const WriteFailure& c, std::ostream* os) { *os << c.name; }

class BulkWriteFailure : public SimBusFixture, public ::testing::WithParamInterface<WriteFailure> {};

// The bytes must be gone after a failure too, or the next write would send them again ahead of its
// own. None of the 12 bytes may have reached the device.
TEST_P(BulkWriteFailure, EmptiesTheBufferAndThrows) {
  const int number = plug();
  sim->faults(number).outStatus = GetParam().status;
  auto usb = claimed();
  auto* buffer = usb->writeBuffer(1);
  buffer->setTimeout(2);
  buffer->buffer() = counting(12);
  buffer->writeAsync();
  try {
    buffer->waitAsync();
    ADD_FAILURE() << "completed";
  } catch (const VQIOTimeoutException& e) {
    EXPECT_TRUE(GetParam().timeout);
    EXPECT_STREQ(e.what(), GetParam().prefix);
  } catch (const VQIOInternalException& e) {
    EXPECT_FALSE(GetParam().timeout);
    EXPECT_EQ(std::string(e.what()), GetParam().prefix + getLibusbTransferStatusText(GetParam().status));
  }
  EXPECT_TRUE(buffer->buffer().empty());
  EXPECT_FALSE(buffer->pending());
  EXPECT_TRUE(device->hostBytes().empty());
}

const WriteFailure writeFailures[] = {
    {"TimedOut", LIBUSB_TRANSFER_TIMED_OUT, "Write timeout during waitAsync().", true},
    {"Stall", LIBUSB_TRANSFER_STALL, "Write error during waitAsync(). ", false},
    {"Error", LIBUSB_TRANSFER_ERROR, "Write error during waitAsync(). ", false},
};

// The suffix takes the place of the row index in the test name. GoogleTest accepts only unique
// names of letters, digits and underscores here.
INSTANTIATE_TEST_SUITE_P(Cases, BulkWriteFailure, ::testing::ValuesIn(writeFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// A transfer whose callback has not run is still libusb's: it and the memory
// it reads or writes must stay alive until the callback ran or the device
// closed. The substitute reports any free or resubmission before that, and
// AddressSanitizer any write into freed storage.
class Cancel : public SimBusFixture {};

// handleEvents runs the callback, but nobody collects the read with waitAsync before the interface
// object is destroyed. The inner scope puts that destruction before the log check.
TEST_F(Cancel, CompletedTransferIsOnlyCollected) {
  plug();
  LogRecorder log;
  {
    auto usb = claimed();
    usb->readBuffer(3).readAsync(64);
    device->queueDeviceBytes(counting(64));
    usb->handle()->handleEvents(std::chrono::microseconds(0));
    // The two states differ here: a read stays pending until it is collected, while inProgress
    // ends as soon as the callback has run.
    EXPECT_TRUE(usb->readBuffer(3).pending());
    EXPECT_FALSE(usb->readBuffer(3).inProgress());
  }
  EXPECT_TRUE(log.startingWith(logging::error, "Error during read cancel.").empty());
}

// A delay of 60 passes lies within what cancel() is ready to wait for; the 150 of the next test do
// not. Here the transfer comes back in time, so the handle adopts nothing and no error is logged.
TEST_F(Cancel, SlowCancelCompletesWithinThePasses) {
  const int number = plug();
  sim->faults(number).cancelPasses = 60;
  LogRecorder log;
  {
    auto usb = claimed();
    usb->readBuffer(7).readAsync(8192);
    // Filled but never submitted, so the write buffer has no transfer that would need a cancel at
    // destruction.
    usb->writeBuffer(0)->buffer() = counting(8);
    const std::uint64_t before = sim->eventPasses();
    usb->readBuffer(7).cancel();
    EXPECT_EQ(sim->eventPasses() - before, 61u);
    EXPECT_FALSE(usb->readBuffer(7).pending());
    EXPECT_EQ(usb->handle()->adoptedCount(), 0u);
  }
  EXPECT_TRUE(log.startingWith(logging::error, "Could not cancel").empty());
  EXPECT_EQ(sim->droppedOnClose(), 0u);
}

// Once cancel() gives up, the old transfer moves to the handle, which counts it as adopted, and
// the buffer no longer counts as pending.
TEST_F(Cancel, TransferThatOutlivesThePassesStaysWithTheDeviceUntilItsCallback) {
  const int number = plug();
  sim->faults(number).cancelPasses = 150;
  LogRecorder log;
  auto usb = claimed();
  auto& stuck = usb->readBuffer(4);
  stuck.readAsync(8192);
  stuck.cancel();
  EXPECT_EQ(log.startingWith(logging::error, "Could not cancel all transfers. ").size(), 1u);
  EXPECT_FALSE(stuck.pending());
  EXPECT_EQ(usb->handle()->adoptedCount(), 1u);

  // The buffer is usable at once, with a transfer and storage of its own.
  sim->faults(number).cancelPasses = 0;
  stuck.readAsync(16);
  device->queueDeviceBytes(counting(16, 9));
  stuck.waitAsync();
  EXPECT_EQ(block(stuck), counting(16, 9));

  // Later event handling runs the old callback, and only then is it let go.
  for (int i = 0; i < 60 && usb->handle()->adoptedCount() > 0; ++i) {
    // The loop is bounded so that a callback that never comes fails the check below and does not
    // hang the test.
    usb->handle()->handleEvents(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(usb->handle()->adoptedCount(), 0u);
  // If the adopted transfer were not freed after its callback, this total would be one higher.
  EXPECT_EQ(sim->counters().liveTransfers, 2u + QMBInterface::kReadBuffers);
}

// One read and one write are stuck for good. Each logs its own failed cancel when the interface
// object is destroyed, and closing the device drops both, hence the two counts of 2.
TEST_F(Cancel, TransferThatNeverCompletesIsReleasedWhenTheDeviceCloses) {
  const int number = plug();
  sim->faults(number).cancelPasses = -1;
  sim->faults(number).outStatus = LIBUSB_TRANSFER_TIMED_OUT;  // the write stays in flight too
  LogRecorder log;
  {
    auto usb = claimed();
    usb->readBuffer(0).readAsync(8192);
    // A buffer with a read pending refuses another one. The first transfer stays in flight and is
    // still counted at the close.
    EXPECT_THROW(usb->readBuffer(0).readAsync(8), VQIOInternalException);
    usb->writeBuffer(1)->buffer() = counting(8);
    usb->writeBuffer(1)->writeAsync();
  }
  EXPECT_EQ(log.startingWith(logging::error, "Could not cancel all transfers. ").size(), 2u);
  EXPECT_EQ(sim->droppedOnClose(), 2u);
}

}  // namespace
}  // namespace test
}  // namespace norvex
