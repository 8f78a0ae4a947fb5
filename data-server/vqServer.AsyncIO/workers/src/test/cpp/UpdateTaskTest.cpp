// The update task against a fake device transport: a small synthetic image
// is streamed in chunks, followed by its check value and length; the test
// plays the device's busy, error and progress registers.

#include "IODeviceBase.hpp"
#include "LittleEndian.hpp"
#include "LogRecorder.hpp"
#include "MD5.hpp"
#include "MonotonicClock.hpp"
#include "Node.hpp"
#include "Resource.hpp"
#include "SessionDataImpl.hpp"
#include "SleepMs.hpp"
#include "UpdateTask.hpp"
#include "VQException.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace norvex {
namespace {

using impl::SessionDataImpl;
using impl::UpdateTask;

// The task writes the image length to this address. The device's busy, error and progress
// registers follow at offsets 4, 8 and 12.
constexpr std::uint32_t kBase = 0x1C00;
constexpr std::uint64_t kOffset = 100;  // of the image in its table
constexpr std::uint16_t kCheckValue = 0xBEEF;

// The device side of the transport: image bytes land in a memory, every
// other write is kept as one 32-bit word per address.
class FakeDeviceIO : public IODeviceBase {
public:
  struct Write {
    std::uint32_t address;
    std::size_t size;
  };

  void poll(std::vector<Seq_t>&, std::vector<Seq_t>&) override {}
  // Sorts each write by address into the image memory or the register words, and logs it in both
  // cases so that the tests can check order and size.
  void write(std::uint32_t address, std::uint32_t length, std::vector<std::uint8_t>& bytes,
             std::uint16_t flags) override {
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(flags, 0u);
    writes.push_back({address, bytes.size()});
    // The upper bound is exclusive: the check value goes directly behind the image, for 3132 bytes
    // to 0x81000C3C, and has to count as a register write. The test must therefore set imageLength
    // before the first write.
    if (address >= UpdateTask::kImageAddress && address < UpdateTask::kImageAddress + imageLength) {
      const std::size_t at = address - UpdateTask::kImageAddress;
      // Grows the memory only as far as the bytes that arrive, so its final size also shows
      // whether the image came in full.
      if (memory.size() < at + bytes.size()) memory.resize(at + bytes.size());
      std::copy(bytes.begin(), bytes.end(), memory.begin() + static_cast<std::ptrdiff_t>(at));
      return;
    }
    // On a wrong size this leaves write() at once, so no word is decoded from too few bytes.
    ASSERT_EQ(bytes.size(), 4u) << "register write at " << address;
    words[address] = le::getU32(bytes.data());
  }
  void flush() override { ++flushes; }
  IOStatistics getStatistics(IOProtoType_enum) override { return IOStatistics(); }
  void keepAlive(bool, std::uint64_t) override {}
  std::uint32_t getSerial() override { return 0; }

  // While this is zero, no write counts as image data.
  std::size_t imageLength = 0;
  std::vector<std::uint8_t> memory;
  // Keeps the last word per address; the sequence of writes is found in the list below.
  std::map<std::uint32_t, std::uint32_t> words;
  std::vector<Write> writes;
  std::size_t flushes = 0;
};

// A scrambled table holding one synthetic image, and a resource over it.
struct SyntheticImage {
  std::vector<std::uint8_t> image;
  std::vector<std::uint8_t> table;
  std::shared_ptr<Resource> resource;

  explicit SyntheticImage(std::size_t length, bool damaged = false) : image(length) {
    // The product alone repeats every 256 bytes. Mixing in i >> 8 makes the blocks differ, so
    // chunks that are swapped or sent twice show up in the comparison.
    for (std::size_t i = 0; i < length; ++i) image[i] = static_cast<std::uint8_t>((i * 131 + 17) ^ (i >> 8));
    // The image lies between filler bytes, 100 before and 32 after it, so a reader that starts or
    // ends at the wrong place picks up foreign data.
    table.assign(kOffset + length + 32, 0x5A);
    const std::string& key = resourceKey();
    for (std::size_t i = 0; i < length; ++i) {
      // The key position counts from the start of the table, not of the image: the first image
      // byte uses key[100 % key.size()]. Applying the same XOR again restores the plain byte.
      table[kOffset + i] = image[i] ^ static_cast<std::uint8_t>(key[(kOffset + i) % key.size()]);
    }
    // One flipped bit is enough, because the digest below is taken from the undamaged plain image.
    if (damaged) table[kOffset + length / 2] ^= 0x01;
    resource = std::make_shared<Resource>("qmb_bitstream", table.data(), table.size(), kOffset, length, kCheckValue,
                                          MD5::digest(image.data(), image.size()));
  }
};

// A session holding the device's three update registers.
std::shared_ptr<SessionDataImpl> registerSession(bool withBusy = true) {
  SessionDataImpl::NodeMap copies;
  std::int32_t creation = 0;
  for (const std::uint32_t offset : {4u, 8u, 12u}) {
    // Leaves out the busy register for the test of a missing node.
    if (offset == 4 && !withBusy) continue;
    copies[kBase + offset] = std::make_shared<Node<doubleDeviceAll>>("/DEV1/RAW/UPGRADING/BS/" + std::to_string(offset),
                                                                     ++creation, 0);
  }
  return std::make_shared<SessionDataImpl>(copies);
}

// Joins one task to its image, session and fake device. The test alternates between report(),
// which plays the device, and step(), which lets the task react.
struct TaskRig {
  SyntheticImage synthetic;
  std::shared_ptr<SessionDataImpl> session = registerSession();
  std::shared_ptr<FakeDeviceIO> device = std::make_shared<FakeDeviceIO>();
  // The same object as device, held in the pointer type that execute() takes.
  std::shared_ptr<IODeviceBase> transport = device;
  std::mutex transportMutex;
  std::unique_ptr<UpdateTask> task;

  // The default length is 3132 bytes, which gives three full chunks of 1024 and a rest of 60.
  explicit TaskRig(std::size_t length = 3 * 1024 + 60, UpdateTask::Timeouts timeouts = UpdateTask::Timeouts())
      : synthetic(length) {
    device->imageLength = length;
    task = std::make_unique<UpdateTask>(synthetic.resource, session, kBase, "/DEV1/RAW/UPGRADING/BS/", timeouts);
    session->update(monotonicNs());  // the worker's step makes the subscribed buffers
  }

  // The step that reaches an end state still returns true; the one after it returns false.
  bool step() { return task->execute(transportMutex, transport); }

  // Executes until the task reaches `state`; at most `limit` steps.
  void runUntil(std::uint32_t state, int limit = 100) {
    // A failed fatal assertion leaves only this helper, not the test that called it. The limit
    // keeps a task that never gets to the state from looping forever.
    for (int i = 0; i < limit && task->state() != state; ++i) ASSERT_TRUE(step());
    ASSERT_EQ(task->state(), state);
  }

  // What the device reports in one of its update registers.
  void report(std::uint32_t offset, double value) { session->buffers_i.at(kBase + offset)->set(value, monotonicNs()); }
};

TEST(UpdateTask, StreamsTheImageThenCheckValueAndLengthAndResetsTheDevice) {
  TaskRig rig;
  rig.runUntil(UpdateTask::STATE_WAIT_START);

  // Three chunks of 0x400 end at 0xC00, and the rest of 60 bytes (0x3C) ends at 0xC3C, where the
  // check value follows. The length is written last.
  const std::vector<std::uint32_t> expectedAddresses = {0x81000000, 0x81000400, 0x81000800,
                                                        0x81000C00, 0x81000C3C, kBase};
  const std::vector<std::size_t> expectedSizes = {1024, 1024, 1024, 60, 4, 4};
  ASSERT_EQ(rig.device->writes.size(), expectedAddresses.size());
  for (std::size_t i = 0; i < expectedAddresses.size(); ++i) {
    EXPECT_EQ(rig.device->writes[i].address, expectedAddresses[i]) << i;
    EXPECT_EQ(rig.device->writes[i].size, expectedSizes[i]) << i;
  }
  // Equal counts mean one flush for each write.
  EXPECT_EQ(rig.device->flushes, rig.device->writes.size());
  // The device got the image itself, unscrambled: its digest is the image's.
  EXPECT_EQ(MD5::toHex(MD5::digest(rig.device->memory.data(), rig.device->memory.size())),
            MD5::toHex(MD5::digest(rig.synthetic.image.data(), rig.synthetic.image.size())));
  EXPECT_EQ(rig.device->memory, rig.synthetic.image);
  EXPECT_EQ(rig.device->words.at(0x81000C3C), kCheckValue);
  // The length is given in 32-bit words: 3132 / 4 = 783.
  EXPECT_EQ(rig.device->words.at(kBase), (3 * 1024 + 60) / 4u);

  // Only a busy value of exactly 1 starts the wait for the device.
  test::LogRecorder log;
  rig.report(4, 2.0);
  EXPECT_TRUE(rig.step());
  EXPECT_EQ(rig.task->state(), UpdateTask::STATE_WAIT_START);
  rig.report(4, 1.0);
  EXPECT_TRUE(rig.step());
  EXPECT_EQ(rig.task->state(), UpdateTask::STATE_WAIT_DONE);

  // Progress 0 (as at the start) and a repeated value log nothing.
  const auto progressLines = [&] { return log.startingWith(logging::debug, "updateProgress, val=").size(); };
  EXPECT_TRUE(rig.step());
  EXPECT_EQ(progressLines(), 0u);
  rig.report(12, 40.0);
  EXPECT_TRUE(rig.step());
  // The second step sees the same 40 again and must not log another line.
  EXPECT_TRUE(rig.step());
  // The device's 40 is logged as 70%, so the logged figure is not the raw register value.
  EXPECT_EQ(log.startingWith(logging::debug, "updateProgress, val="),
            std::vector<std::string>{"updateProgress, val=70%"});
  EXPECT_EQ(rig.task->state(), UpdateTask::STATE_WAIT_DONE);

  // Busy falling back to 0 with no error reported is what ends the wait successfully.
  rig.report(4, 0.0);
  EXPECT_TRUE(rig.step());
  EXPECT_EQ(rig.task->state(), UpdateTask::STATE_DONE_OK);
  EXPECT_FALSE(rig.step());
  EXPECT_EQ(rig.device->words.at(UpdateTask::kSoftResetAddress), 1u);
  EXPECT_EQ(log.startingWith(logging::debug, "SOFT RESET!").size(), 1u);
}

TEST(UpdateTask, DeviceErrorsEndTheTaskWithoutReset) {
  struct Case {
    const char* name;
    double busy;  // reported before the error
    double error;
  };
  const Case cases[] = {
      {"error while waiting for the start", 0.0, 3.0},
      {"error value not a number", 0.0, std::nan("")},
      {"error after processing", 1.0, 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TaskRig rig(64);
    rig.runUntil(UpdateTask::STATE_WAIT_START);
    rig.report(4, c.busy);
    // Here the task first has to see the device busy. Busy then drops together with the error, and
    // the error must win over the normal end.
    if (c.busy == 1.0) {
      ASSERT_TRUE(rig.step());
      rig.report(4, 0.0);
    }
    rig.report(8, c.error);
    EXPECT_TRUE(rig.step());
    EXPECT_EQ(rig.task->state(), UpdateTask::STATE_DONE_FAIL);
    EXPECT_FALSE(rig.step());
    EXPECT_EQ(rig.device->words.count(UpdateTask::kSoftResetAddress), 0u);
  }
}

// Short time-outs keep the test quick: 100 ms for the start and 200 ms without progress. Each
// sleep is chosen to lie clearly on one side of them.
TEST(UpdateTask, ADeviceThatNeverStartsOrStallsFailsTheTaskAfterItsTimeOut) {
  UpdateTask::Timeouts timeouts;
  timeouts.start = std::chrono::milliseconds(100);
  timeouts.progress = std::chrono::milliseconds(200);

  {
    TaskRig rig(64, timeouts);
    rig.runUntil(UpdateTask::STATE_WAIT_START);
    test::LogRecorder log;
    EXPECT_TRUE(rig.step());
    EXPECT_EQ(rig.task->state(), UpdateTask::STATE_WAIT_START);
    sleepMs(150);
    EXPECT_TRUE(rig.step());
    EXPECT_EQ(rig.task->state(), UpdateTask::STATE_DONE_FAIL);
    EXPECT_FALSE(rig.step());
    EXPECT_EQ(
        log.startingWith(logging::error, "Update /DEV1/RAW/UPGRADING/BS/ failed: the device did not start").size(), 1u);
  }

  TaskRig rig(64, timeouts);
  rig.runUntil(UpdateTask::STATE_WAIT_START);
  rig.report(4, 1.0);
  rig.runUntil(UpdateTask::STATE_WAIT_DONE);
  // Progress that keeps changing keeps the task alive past one time-out.
  for (int percent = 1; percent <= 6; ++percent) {
    // Six rounds take at least 300 ms, more than the 200 ms allowed without progress, yet each gap
    // is only about 50 ms and each round reports a new value.
    sleepMs(50);
    rig.report(12, percent * 10.0);
    EXPECT_TRUE(rig.step());
    EXPECT_EQ(rig.task->state(), UpdateTask::STATE_WAIT_DONE);
  }
  test::LogRecorder log;
  // Now nothing changes for longer than 200 ms, so the next step must give up.
  sleepMs(250);
  EXPECT_TRUE(rig.step());
  EXPECT_EQ(rig.task->state(), UpdateTask::STATE_DONE_FAIL);
  EXPECT_EQ(
      log.startingWith(logging::error, "Update /DEV1/RAW/UPGRADING/BS/ failed: the device made no progress").size(),
      1u);
}

// The two tasks take turns on one resource. If they shared a read position, each would receive
// only some of the chunks of the 2056 bytes.
TEST(UpdateTask, TwoTasksOnOneImageReadItEachInFull) {
  TaskRig first(2 * 1024 + 8);
  // The second device's task reads the first rig's image resource.
  auto secondDevice = std::make_shared<FakeDeviceIO>();
  secondDevice->imageLength = first.synthetic.image.size();
  std::shared_ptr<IODeviceBase> secondTransport = secondDevice;
  UpdateTask second(first.synthetic.resource, registerSession(), kBase, "/DEV2/RAW/UPGRADING/BS/");
  // Both tasks are stepped in each round until both have sent everything; 20 rounds bound the loop
  // if one gets stuck.
  for (int i = 0;
       i < 20 && (first.task->state() < UpdateTask::STATE_WAIT_START || second.state() < UpdateTask::STATE_WAIT_START);
       ++i) {
    first.step();
    second.execute(first.transportMutex, secondTransport);
  }
  ASSERT_EQ(first.task->state(), UpdateTask::STATE_WAIT_START);
  ASSERT_EQ(second.state(), UpdateTask::STATE_WAIT_START);
  EXPECT_EQ(first.device->memory, first.synthetic.image);
  EXPECT_EQ(secondDevice->memory, first.synthetic.image);
}

TEST(UpdateTask, ADamagedImageOrAMissingRegisterStopsTheTask) {
  SyntheticImage damaged(256, true);
  std::mutex transportMutex;
  auto device = std::make_shared<FakeDeviceIO>();
  std::shared_ptr<IODeviceBase> transport = device;
  UpdateTask task(damaged.resource, registerSession(), kBase, "/DEV1/RAW/UPGRADING/FW/");
  // The second attempt must fail just like the first: the task stays idle and does not skip the
  // check on a retry.
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      task.execute(transportMutex, transport);
      ADD_FAILURE() << "no exception";
    } catch (const VQException& e) {
      EXPECT_EQ(std::string(e.what()), "resource not valid!");
      EXPECT_EQ(e.errorClass(), 0x8000u);
    }
    EXPECT_EQ(task.state(), UpdateTask::STATE_IDLE);
  }
  // The image is verified before the first write, so a damaged one never reaches the device.
  EXPECT_TRUE(device->writes.empty());

  TaskRig rig(64);
  // Replaces the rig's task with one whose session lacks the busy register. Streaming does not
  // need it, so the task still gets to the wait and throws only on the step after that.
  rig.session = registerSession(false);
  rig.task = std::make_unique<UpdateTask>(rig.synthetic.resource, rig.session, kBase, "/DEV1/");
  rig.runUntil(UpdateTask::STATE_WAIT_START);
  try {
    rig.step();
    ADD_FAILURE() << "no exception";
  } catch (const VQNotFoundException& e) {
    EXPECT_EQ(std::string(e.what()), "busy node not found");
  }
}

TEST(Resource, VerdictIsComputedOnceAndReadingNeedsAnOpen) {
  SyntheticImage synthetic(5000);
  Resource& resource = *synthetic.resource;
  std::vector<std::uint8_t> bytes(8192);
  EXPECT_EQ(resource.status(), Resource::NOT_VERIFIED);
  EXPECT_EQ(resource.read(bytes.data(), bytes.size()), 0u);  // before any open

  EXPECT_TRUE(resource.open(resourceKey()));
  EXPECT_EQ(resource.read(bytes.data(), 3000), 3000u);
  // Only 2000 of the 5000 bytes are left, so the read comes back short, and the next one returns
  // 0.
  EXPECT_EQ(resource.read(bytes.data() + 3000, 3000), 2000u);
  EXPECT_EQ(resource.read(bytes.data(), 10), 0u);
  bytes.resize(5000);
  EXPECT_EQ(bytes, synthetic.image);

  // The verdict stands whatever key comes later, which then unscrambles wrongly.
  EXPECT_TRUE(resource.open("another key"));
  std::vector<std::uint8_t> wrong(5000);
  // The full length is still delivered, because the stored verdict is not computed again for the
  // new key.
  EXPECT_EQ(resource.read(wrong.data(), wrong.size()), 5000u);
  EXPECT_NE(wrong, synthetic.image);

  // A reader shares the verdict but reads from its own position.
  const auto reader = resource.newReader();
  EXPECT_EQ(reader->status(), Resource::VALID);
  // The new reader has not been opened, so it delivers nothing although its status is already
  // valid.
  EXPECT_EQ(reader->read(wrong.data(), 10), 0u);

  SyntheticImage other(100);
  // The first check decides for good: made with a wrong key, it marks the resource invalid, and
  // even the right key cannot open it afterwards.
  EXPECT_FALSE(other.resource->verify("another key"));
  EXPECT_FALSE(other.resource->open(resourceKey()));
  EXPECT_EQ(other.resource->status(), Resource::INVALID);

  std::vector<std::uint8_t> table(10);
  // Offset 4 plus length 7 is 11, one byte past the end of the table of 10.
  EXPECT_THROW(Resource("x", table.data(), table.size(), 4, 7, 0, MD5::Digest()), VQOutOfRangeException);
}

TEST(Resource, LookupFindsTheExactName) {
  SyntheticImage a(16);
  SyntheticImage b(16);
  const std::vector<std::shared_ptr<Resource>> items = {a.resource, b.resource};
  // Both items bear the same name, and the first one in the list is returned.
  EXPECT_EQ(lookupResource("qmb_bitstream", items), a.resource);
  // Upper and lower case are told apart.
  EXPECT_EQ(lookupResource("QMB_BITSTREAM", items), nullptr);
  // This build carries no device images.
  EXPECT_EQ(lookupResource("qmb_bitstream"), nullptr);
  EXPECT_EQ(lookupResource("qmb_firmware"), nullptr);
}

}  // namespace
}  // namespace norvex
