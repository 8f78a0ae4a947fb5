// The per-session data between a session thread (read) and a device thread
// (update, appends). The test plays the device thread itself against a
// started but paused stand-in device, and hands update() its own clock.

#include "RouterTestSupport.hpp"

#include "IODeviceBase.hpp"
#include "LogRecorder.hpp"
#include "MonotonicClock.hpp"
#include "Node.hpp"
#include "NodeScalar.hpp"
#include "SessionDataImpl.hpp"
#include "VQException.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>

namespace norvex {
namespace routertest {
namespace {

using impl::SessionDataImpl;
using DoubleNode = Node<doubleDeviceAll>;

constexpr std::uint32_t kA = 0x10;
constexpr std::uint32_t kB = 0x20;
// Nanoseconds in a second. The clock handed to update() counts in the unit of monotonicNs(), so
// `start_i + 4 * kSecond` is four seconds after the fixture was built.
constexpr std::uint64_t kSecond = 1'000'000'000;

// Gives the plain values and leaves the time stamps out. A null pointer or a node of another type
// fails the cast and yields an empty vector, the same result as a node without samples.
std::vector<double> samplesOf(const std::shared_ptr<NodeBase>& node) {
  std::vector<double> values;
  const auto* typed = dynamic_cast<const DoubleNode*>(node.get());
  if (!typed) return values;
  for (const auto& sample : typed->samples()) values.push_back(sample.value);
  return values;
}

class SessionData : public ::testing::Test {
protected:
  void SetUp() override {
    device_i = std::make_shared<test::StandInDeviceImpl>(carrier_i, "DEV7");
    // Paused before start(), because pausing afterwards would leave a moment in which the device's
    // own thread could step and touch the record alongside the test.
    device_i->pause(true);
    handle_i = std::make_shared<vqAsyncDevice>(device_i);
    handle_i->start();
    ASSERT_TRUE(waitUntil([&] { return device_i->isConnected(); }));

    SessionDataImpl::NodeMap copies;
    copies[kA] = std::make_shared<DoubleNode>("/DEV7/A", 1, 0);
    copies[kB] = std::make_shared<DoubleNode>("/DEV7/B", 2, 0);
    record_i = std::make_shared<SessionDataImpl>(copies);
    // The constructor takes the nodes out of the map it is given. From here on the tests reach
    // them through the record's `copies_i`.
    EXPECT_TRUE(copies.empty());
    record_i->setAssociatedDevice(handle_i);
    // Taken after the record exists, so the times handed to update() do not lie before its
    // construction, from which the first retention period is counted.
    start_i = monotonicNs();
  }

  void TearDown() override {
    handle_i->stop();
    EXPECT_TRUE(waitUntil([&] { return handle_i->stopped(); }));
  }

  // A read on another thread, served by update() calls on this one.
  void serveRead(SessionDataImpl::NodeMap& out, std::uint64_t now) {
    // The read gets a thread of its own because this one has to keep calling update() meanwhile.
    // `out` belongs to the reader until get() returns; only then may the test look at it.
    auto reader = std::async(std::launch::async, [&] { record_i->read(out); });
    const bool served = waitUntil([&] {
      // The same `now` is passed each time. However often this loop runs, no time passes for the
      // record, so waiting here cannot trigger a retention drop.
      record_i->update(now);
      return reader.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
    ASSERT_TRUE(served);
    reader.get();
  }

  void append(std::uint32_t address, double value, std::uint64_t timeStamp) {
    record_i->appendValue(address, value, global_i, timeStamp);
  }

  // Sets the session's current value of a node without buffering a sample, which is what tells it
  // apart from append(). The lock is the one the record's data is guarded by.
  void setCopy(std::uint32_t address, double value) {
    std::lock_guard<std::mutex> lock(record_i->dataMutex_i);
    record_i->copies_i->at(address)->set(value, 50);
  }

  // Puts an event straight into the record's queue, with no node attached, so the record has to
  // look the value up by address.
  void queue(std::uint32_t address, std::uint32_t kind, VQAsyncTag tag) {
    std::lock_guard<std::mutex> lock(record_i->dataMutex_i);
    record_i->requests_i.push_back(SessionEvent{address, kind, nullptr, tag});
  }

  exception::ExceptionCarrier carrier_i;
  std::shared_ptr<test::StandInDeviceImpl> device_i;
  std::shared_ptr<vqAsyncDevice> handle_i;
  std::shared_ptr<SessionDataImpl> record_i;
  GlobalState global_i;
  std::uint64_t start_i = 0;
};

TEST_F(SessionData, ReadHandsOverWhatTheDeviceThreadBuffered) {
  record_i->subscribe(kA);
  record_i->update(start_i);  // gives the new subscription its buffer
  append(kA, 1.0, 1);
  append(kA, 2.0, 2);
  append(kB, 9.0, 3);  // not subscribed: nowhere to go

  SessionDataImpl::NodeMap out;
  serveRead(out, start_i);
  // One entry only: the value appended for kB had no subscription and must not create a node in
  // the result.
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(samplesOf(out.at(kA)), (std::vector<double>{1.0, 2.0}));

  // Node objects travel back and forth instead of being rebuilt.
  const NodeBase* first = out.at(kA).get();
  append(kA, 3.0, 4);
  serveRead(out, start_i);
  EXPECT_EQ(samplesOf(out.at(kA)), (std::vector<double>{3.0}));
  serveRead(out, start_i);
  // Two nodes take turns. The second read gives the first node back and receives the other one, so
  // the third read returns the first node again, emptied of its old samples.
  EXPECT_EQ(out.at(kA).get(), first);
  EXPECT_TRUE(samplesOf(out.at(kA)).empty());
}

TEST_F(SessionData, DataNotReadWithinTheRetentionTimeIsDropped) {
  test::LogRecorder log;
  const std::string warning =
      "Executed a buffer swap. This may cause buffer data loss. This warning is triggered if the user poll loop "
      "is not fast enough (Once within 5s).";
  record_i->subscribe(kA);
  record_i->update(start_i);
  append(kA, 1.0, 1);
  // The device thread steps every few milliseconds; a longer gap between two
  // steps is a stall of the server, which does not count (tested apart).
  std::uint64_t stepped = start_i;
  // Advances the clock in steps of 0.1 s and ends exactly at `until`, since min() cuts the last
  // step short. Four seconds are thus 40 calls of update().
  const auto stepUntil = [&](std::uint64_t until) {
    while (stepped < until) {
      stepped = std::min(until, stepped + kSecond / 10);
      record_i->update(stepped);
    }
  };

  stepUntil(start_i + 4 * kSecond);  // within 5 s of construction: kept
  EXPECT_EQ(log.count(logging::warning, warning), 0u);
  stepUntil(start_i + 6 * kSecond);  // past it: dropped
  EXPECT_EQ(log.count(logging::warning, warning), 1u);

  // The drop must not cost the subscription: a value appended afterwards still arrives, while 1.0
  // from before it is gone.
  append(kA, 2.0, 2);
  SessionDataImpl::NodeMap out;
  serveRead(out, start_i + 6 * kSecond);
  EXPECT_EQ(samplesOf(out.at(kA)), (std::vector<double>{2.0}));

  // A session that stops reading loses its data every 5 s; the warning is
  // written for the first three drops only.
  stepUntil(start_i + 36 * kSecond);
  // One warning from before the read plus three after it. The read in between starts the count
  // afresh, and the 30 s that follow span more than three periods of 5 s.
  EXPECT_EQ(log.count(logging::warning, warning), 4u);
}

TEST_F(SessionData, ValueRequestAnswersWithTheCurrentValueAndItsTag) {
  record_i->subscribe(kA);
  record_i->update(start_i);
  append(kA, 1.0, 1);
  append(kA, 2.0, 2);
  // The current value differs from both buffered samples on purpose, so the result shows which of
  // them the request was answered from.
  setCopy(kA, 9.0);
  queue(kA, SESSION_EVENT_VALUE_REQUEST, 7);
  queue(0x99, SESSION_EVENT_VALUE_REQUEST, 8);  // no such node: dropped

  SessionDataImpl::NodeMap out;
  serveRead(out, start_i);
  ASSERT_EQ(out.size(), 1u);
  // The answer replaces the buffered 1.0 and 2.0 instead of being added behind them.
  EXPECT_EQ(samplesOf(out.at(kA)), (std::vector<double>{9.0}));
  const auto& requests = dynamic_cast<const DoubleNode&>(*out.at(kA)).asyncTags();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests.front().tag, 7u);
}

TEST_F(SessionData, ValueChangesReachOnlySubscribers) {
  record_i->subscribe(kA);
  record_i->update(start_i);
  setCopy(kA, 4.0);
  setCopy(kB, 5.0);
  // Nothing was appended for either node. A value that reaches the reader can only have come from
  // the copies, by way of these events.
  queue(kA, SESSION_EVENT_VALUE_CHANGED, 0);
  queue(kB, SESSION_EVENT_VALUE_CHANGED, 0);

  SessionDataImpl::NodeMap out;
  serveRead(out, start_i);
  EXPECT_EQ(samplesOf(out.at(kA)), (std::vector<double>{4.0}));
  EXPECT_EQ(out.count(kB), 0u);
}

TEST_F(SessionData, UnsubscribeHandsOverTheLastDataThenDropsTheBuffer) {
  record_i->subscribe(kA);
  record_i->update(start_i);
  append(kA, 1.0, 1);
  record_i->unsubscribe(kA);

  SessionDataImpl::NodeMap out;
  serveRead(out, start_i);
  EXPECT_EQ(samplesOf(out.at(kA)), (std::vector<double>{1.0}));
  // The buffer outlives unsubscribe() until a read has taken its samples, and is gone right after
  // that read.
  EXPECT_TRUE(record_i->buffers_i.empty());
  // The node left in `out` from the last read has no buffer to be exchanged with any more, so this
  // read removes it from the caller's map.
  serveRead(out, start_i);
  EXPECT_TRUE(out.empty());
}

TEST_F(SessionData, ReadTakesTheDataWithoutAStepOfTheDeviceThread) {
  // The device thread is paused: nothing but the read itself hands over.
  record_i->subscribe(kA);
  // No update() has run since subscribe(), and none follows. Both values must arrive all the same.
  append(kA, 1.0, 1);
  append(kA, 2.0, 2);

  SessionDataImpl::NodeMap out;
  auto reader = std::async(std::launch::async, [&] { record_i->read(out); });
  ASSERT_EQ(reader.wait_for(std::chrono::seconds(2)), std::future_status::ready);
  reader.get();
  EXPECT_EQ(samplesOf(out.at(kA)), (std::vector<double>{1.0, 2.0}));
}

TEST_F(SessionData, NewDataWakesTheSessionOncePerRead) {
  std::atomic<int> wakes{0};
  record_i->setWaker([&wakes] { ++wakes; });
  record_i->subscribe(kA);
  append(kA, 1.0, 1);
  record_i->notifyReader();
  append(kA, 2.0, 2);
  record_i->notifyReader();  // not read yet: already woken
  EXPECT_EQ(wakes.load(), 1);

  SessionDataImpl::NodeMap out;
  record_i->read(out);
  EXPECT_EQ(samplesOf(out.at(kA)), (std::vector<double>{1.0, 2.0}));
  append(kA, 3.0, 3);
  record_i->notifyReader();  // after a read: woken again
  EXPECT_EQ(wakes.load(), 2);

  record_i->setWaker(nullptr);
  // This read arms the wake again. Without it the next notifyReader() would be skipped as already
  // woken and would not exercise the cleared waker.
  record_i->read(out);
  record_i->notifyReader();  // nobody to wake: nothing happens
  EXPECT_EQ(wakes.load(), 2);
}

TEST_F(SessionData, ReadReturnsAtOnceWithoutARunningDevice) {
  SessionDataImpl::NodeMap out;
  // An entry put in beforehand shows that the reads below leave the caller's map as it is, neither
  // emptied nor extended.
  out[kB] = std::make_shared<DoubleNode>("/DEV7/B", 2, 0);

  SessionDataImpl::NodeMap none;
  SessionDataImpl orphan(none);  // no associated device
  orphan.read(out);
  EXPECT_EQ(out.size(), 1u);

  handle_i->stop();
  ASSERT_TRUE(waitUntil([&] { return handle_i->stopped(); }));
  auto reader = std::async(std::launch::async, [&] { record_i->read(out); });
  ASSERT_EQ(reader.wait_for(std::chrono::seconds(2)), std::future_status::ready);
  EXPECT_EQ(out.size(), 1u);
  EXPECT_EQ(out.count(kB), 1u);
}

TEST_F(SessionData, AbortWakesTheSessionEvenWhenAlreadyWoken) {
  std::atomic<int> wakes{0};
  record_i->setWaker([&wakes] { ++wakes; });
  // Nothing was appended, yet this counts as the first wake. It uses up the one wake per read, so
  // the second must come from the abort itself.
  record_i->notifyReader();
  record_i->abortWaitingReader();
  EXPECT_EQ(wakes.load(), 2);
  // The waker holds a reference to the local `wakes`, while the record lives on until the fixture
  // is destroyed. It is cleared before that reference dangles.
  record_i->setWaker(nullptr);
}

// Records the blocks a worker writes.
class RecordingIO : public IODeviceBase {
public:
  struct Block {
    std::uint32_t address;
    std::uint32_t length;
    std::uint16_t flags;
  };
  void poll(std::vector<Seq_t>&, std::vector<Seq_t>&) override {}
  void write(std::uint32_t address, std::uint32_t length, std::vector<std::uint8_t>& bytes,
             std::uint16_t flags) override {
    // A read request goes out through write() as well, with an address and a length but no data.
    EXPECT_TRUE(bytes.empty());
    blocks.push_back(Block{address, length, flags});
  }
  void flush() override { ++flushes; }
  IOStatistics getStatistics(IOProtoType_enum) override { return IOStatistics(); }
  void keepAlive(bool, std::uint64_t) override {}
  std::uint32_t getSerial() override { return 7; }

  std::vector<Block> blocks;
  int flushes = 0;
};

TEST_F(SessionData, QueuedDeviceReadsAreSentOnceAndFiled) {
  auto io = std::make_shared<RecordingIO>();
  std::mutex ioMutex;
  {
    std::lock_guard<std::mutex> lock(record_i->readRequestMutex_i);
    // Each entry is a request number, an address and a tag. The number goes out as the block's
    // flags and later serves as the key of the pending read: 6 leads to kB and tag 11.
    record_i->readRequests_i = {{5, kA, 0}, {6, kB, 11}};
    record_i->readRequestsQueued_i = true;
  }
  record_i->dispatchRequests(ioMutex, io);
  record_i->dispatchRequests(ioMutex, io);  // nothing new queued

  ASSERT_EQ(io->blocks.size(), 2u);
  EXPECT_EQ(io->blocks[0].address, kA);
  EXPECT_EQ(io->blocks[0].length, 2u);  // one double is two words
  EXPECT_EQ(io->blocks[0].flags, 5u);
  EXPECT_EQ(io->blocks[1].flags, 6u);
  // Both blocks share one flush, and the second dispatch, having nothing to send, adds none.
  EXPECT_EQ(io->flushes, 1);
  EXPECT_TRUE(record_i->readRequests_i.empty());
  EXPECT_FALSE(record_i->readRequestsQueued_i);
  ASSERT_EQ(record_i->pendingReads_i.size(), 2u);
  EXPECT_EQ(record_i->pendingReads_i.at(6).address, kB);
  EXPECT_EQ(record_i->pendingReads_i.at(6).tag, 11u);
  // A pending read has a node of its own, distinct from the session's current copy at the same
  // address.
  EXPECT_NE(record_i->pendingReads_i.at(6).node, record_i->copies_i->at(kB));
}

}  // namespace
}  // namespace routertest
}  // namespace norvex
