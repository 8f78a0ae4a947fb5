// What the poll loop of a device worker delivers to the sessions: streamed
// records to the sessions that subscribed them, in order and complete; the
// nodes the sessions share; the time-stamp gate of a sync; the statistics
// once a second; the background tasks; the end of a device that goes silent.

#include "DeviceWorkerTestSupport.hpp"

#include "DeviceBackgroundTask.hpp"
#include "LittleEndian.hpp"
#include "LogRecorder.hpp"
#include "VQException.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace norvex {
namespace workertest {
namespace {

using test::StubDeviceModel;
using NodeMap = impl::SessionDataImpl::NodeMap;

// The tests attach sessions to a worker on a fake transport, subscribe paths, start or silence the
// stream, and check what each session's reads hand out. Where completeness counts, a first read
// follows the subscription and precedes the stream, so that the buffers exist before the first
// record. Batches are then gathered until enough samples have arrived. The test with a waker
// shares its flags with the worker under a mutex. The last test checks the address routing alone,
// without a worker.
constexpr std::uint32_t kDemodSample1 = StubDeviceModel::kDemodSample0 + 1;

// Appends instead of replacing, because a batch holds what arrived since the previous read and the
// checks need the samples of many reads in one row.
template <class T>
void collect(const NodeMap& batch, std::uint32_t address, std::vector<T>& into) {
  const auto samples = samplesOf<T>(batch, address);
  into.insert(into.end(), samples.begin(), samples.end());
}

TEST(DeviceWorkerStream, EachSessionGetsWhatItSubscribedInOrderAndComplete) {
  WorkerHarness harness;
  const auto aux = harness.attach();
  const auto demod = harness.attach();
  ASSERT_TRUE(aux && demod);
  impl::vqAsyncDeviceImpl& worker = harness.worker();
  worker.subscribe(harness.path("/auxins/0/sample"), *aux);
  worker.subscribe(harness.path("/demods/1/sample"), *demod);
  worker.subscribe(harness.path("/pids/0/stream"), *demod);
  NodeMap ignored;
  aux->read(ignored);  // the subscriptions have their buffers from here on
  demod->read(ignored);
  harness.transport().setStreamRate(5000.0);

  std::vector<doubleDeviceAll> auxSamples;
  std::vector<SingleDemodDeviceQMB> demodSamples;
  std::vector<StreamPIDValueDeviceQMB> pidValues;
  std::vector<StreamPIDErrorDeviceQMB> pidErrors;
  ASSERT_TRUE(WorkerHarness::readUntil(*aux, [&](NodeMap& batch) {
    EXPECT_EQ(batch.count(StubDeviceModel::kDemodSample0), 0u);
    EXPECT_EQ(batch.count(kDemodSample1), 0u);
    collect(batch, StubDeviceModel::kAuxSample, auxSamples);
    return auxSamples.size() >= 2000;
  }));
  // These records were streamed while the loop above read the other session, so they have been
  // waiting in this session's own buffers.
  ASSERT_TRUE(WorkerHarness::readUntil(*demod, [&](NodeMap& batch) {
    EXPECT_EQ(batch.count(StubDeviceModel::kAuxSample), 0u);
    EXPECT_EQ(batch.count(StubDeviceModel::kDemodSample0), 0u) << "only demodulator 1 was subscribed";
    collect(batch, kDemodSample1, demodSamples);
    collect(batch, StubDeviceModel::kPidValue0, pidValues);
    // The single subscription of /pids/0/stream fills two nodes: the values at kPidValue0 and the
    // errors four addresses above it.
    collect(batch, StubDeviceModel::kPidValue0 + 4, pidErrors);
    return demodSamples.size() >= 2000 && pidValues.size() >= 2000;
  }));

  // Running numbers without gap, time stamps rising.
  for (std::size_t i = 0; i < auxSamples.size(); ++i) {
    // The stream numbers its records from 0, so a lost one shows at once: without record 5, index
    // 5 would hold 6.0.
    ASSERT_EQ(auxSamples[i].value, static_cast<double>(i)) << "sample " << i;
    if (i > 0) {
      ASSERT_GT(auxSamples[i].timeStamp, auxSamples[i - 1].timeStamp);
    }
  }
  for (std::size_t i = 1; i < demodSamples.size(); ++i) {
    ASSERT_GT(demodSamples[i].timeStamp, demodSamples[i - 1].timeStamp) << "sample " << i;
  }
  // Equal first time stamps show that neither session missed the start of the stream.
  EXPECT_EQ(demodSamples.front().timeStamp, auxSamples.front().timeStamp);
  ASSERT_GE(pidErrors.size(), 2u);
  // The opposite signs of value and error show that the two parts of a record are not swapped.
  EXPECT_EQ(pidValues[1].value, 1.0);
  EXPECT_EQ(pidErrors[1].value, -1.0);
}

// A record is decoded once for every session: sessions that subscribed the
// same demodulator get equal samples, whatever else each subscribed.
TEST(DeviceWorkerStream, SessionsOfOneDemodulatorGetEqualSamples) {
  WorkerHarness harness;
  const auto one = harness.attach();
  const auto both = harness.attach();
  ASSERT_TRUE(one && both);
  impl::vqAsyncDeviceImpl& worker = harness.worker();
  worker.subscribe(harness.path("/demods/1/sample"), *one);
  worker.subscribe(harness.path("/demods/0/sample"), *both);
  worker.subscribe(harness.path("/demods/1/sample"), *both);
  NodeMap ignored;
  one->read(ignored);
  both->read(ignored);
  harness.transport().setStreamRate(5000.0);

  std::vector<SingleDemodDeviceQMB> fromOne;
  std::vector<SingleDemodDeviceQMB> fromBoth;
  std::vector<SingleDemodDeviceQMB> zeroOfBoth;
  ASSERT_TRUE(WorkerHarness::readUntil(*one, [&](NodeMap& batch) {
    collect(batch, kDemodSample1, fromOne);
    return fromOne.size() >= 1000;
  }));
  ASSERT_TRUE(WorkerHarness::readUntil(*both, [&](NodeMap& batch) {
    collect(batch, kDemodSample1, fromBoth);
    collect(batch, StubDeviceModel::kDemodSample0, zeroOfBoth);
    return fromBoth.size() >= 1000;
  }));
  // Confirms that the second session really had other data between the samples being compared.
  ASSERT_FALSE(zeroOfBoth.empty());
  // Each loop above stopped at its own count of at least 1000, so only the first 1000 samples are
  // sure to exist in both.
  for (std::size_t i = 0; i < 1000; ++i) {
    ASSERT_EQ(fromOne[i].timeStamp, fromBoth[i].timeStamp) << "sample " << i;
    ASSERT_EQ(fromOne[i].x, fromBoth[i].x) << "sample " << i;
    ASSERT_EQ(fromOne[i].y, fromBoth[i].y) << "sample " << i;
    ASSERT_EQ(fromOne[i].frequency, fromBoth[i].frequency) << "sample " << i;
  }
}

// A session that reads whenever it is woken: a fast stream wakes it at most
// about once a millisecond, yet every record reaches it, the last ones too
// (through a wake-up of their own once the stream stops).
TEST(DeviceWorkerStream, AFastStreamWakesASessionAtMostOnceAMillisecondAndLosesNothing) {
  // Declared first: the worker may still wake the session while the harness ends.
  std::mutex mutex;
  std::condition_variable woken;
  std::uint64_t wakes = 0;
  bool pending = false;
  WorkerHarness harness;
  const auto session = harness.attach();
  ASSERT_TRUE(session);
  harness.worker().subscribe(harness.path("/demods/0/sample"), *session);
  NodeMap batch;
  session->read(batch);
  // The lock is released before the notify, so the woken reader does not run straight into a held
  // mutex. pending is a flag and not a count: several wake-ups before a read merge into one, which
  // takes all that has arrived.
  session->setWaker([&] {
    {
      std::lock_guard<std::mutex> lock(mutex);
      ++wakes;
      pending = true;
    }
    woken.notify_one();
  });
  std::vector<SingleDemodDeviceQMB> samples;
  const auto readWhenWoken = [&](std::chrono::milliseconds limit) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      // The predicate catches a wake-up that came before the wait began, whose notify would
      // otherwise be missed. On a timeout nothing is read.
      if (!woken.wait_for(lock, limit, [&] { return pending; })) return false;
      // Cleared before the read, under the lock: a wake-up during the read sets it again and
      // causes another one. Clearing it afterwards could erase that wake-up and leave its records
      // unread.
      pending = false;
    }
    session->read(batch);
    collect(batch, StubDeviceModel::kDemodSample0, samples);
    return true;
  };

  const auto start = std::chrono::steady_clock::now();
  // The reader reads only after a wake-up, so records left without one would keep the sample count
  // short of the number handed out.
  const std::uint64_t handedOut = harness.streamThenDrain(50000.0, readWhenWoken,
                                                          [&](std::uint64_t count) { return samples.size() >= count; });
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);

  // With only a handful of records, the limit on wake-ups below would hold without any spacing.
  ASSERT_GT(handedOut, 1000u);
  ASSERT_EQ(samples.size(), handedOut) << "every record, the last ones too";
  for (std::size_t i = 1; i < samples.size(); ++i) {
    ASSERT_GT(samples[i].timeStamp, samples[i - 1].timeStamp) << "record " << i << " in order, once";
  }
  // The worker may still call the waker, so the count is read under the lock. A run of 400 ms
  // allows 410 wake-ups, while 50000 records a second would make 20000 in that time.
  std::lock_guard<std::mutex> lock(mutex);
  // The statistics, once a second, wake it besides.
  EXPECT_LE(wakes, std::uint64_t(elapsed.count()) + 10) << "in " << elapsed.count() << " ms";
}

// Every session of a device clones from one set of the device's nodes, apart
// from the tree: what the worker publishes reaches the subscriber's buffer and
// the tree, and leaves the shared nodes as they were built.
TEST(DeviceWorkerStream, SessionsCloneFromOneSetOfNodesThatNothingChanges) {
  test::FakeDeviceSettings settings = test::stubDeviceSettings();
  settings.processing = 3;
  WorkerHarness harness(settings);
  const auto first = harness.attach();
  const auto second = harness.attach();
  ASSERT_TRUE(first && second);
  ASSERT_EQ(first->copies_i, second->copies_i);
  const std::uint32_t address = 0xF0002128;  // /STATS/CMDSTREAM/PROCESSING, held by the server
  const std::string path = harness.path("/stats/cmdstream/processing");
  harness.worker().subscribe(path, *first);

  std::vector<uint32DeviceAll> published;
  ASSERT_TRUE(WorkerHarness::readUntil(*first, [&](NodeMap& batch) {
    collect(batch, address, published);
    return !published.empty();
  }));
  EXPECT_EQ(published.back().value, 3u);
  // The second session has not subscribed the node, yet get answers with the published 3.
  EXPECT_EQ(harness.worker().get(path, *second)->value(), 3.0);
  // Taken through the subscribing session on purpose: had the publication been written into the
  // shared node instead of the session's own buffer, hasValue() would be true here.
  const NodeBase& shared = *first->copies_i->at(address);
  EXPECT_FALSE(shared.hasValue());
  EXPECT_EQ(shared.value(), 0.0);
  std::lock_guard<std::mutex> lock(second->dataMutex_i);
  EXPECT_EQ(second->buffers_i.count(address), 0u) << "a node the session has not subscribed holds no buffer";
}

TEST(DeviceWorkerStream, SyncDropsOlderDataOfTheSyncingSessionOnly) {
  test::FakeDeviceSettings settings = test::stubDeviceSettings();
  settings.streamLagNs = 100'000'000;  // data arrive 100 ms after their time stamp
  WorkerHarness harness(settings);
  const auto syncing = harness.attach();
  const auto other = harness.attach();
  ASSERT_TRUE(syncing && other);
  for (const auto& session : {syncing, other}) {
    harness.worker().subscribe(harness.path("/demods/0/sample"), *session);
    NodeMap ignored;
    session->read(ignored);
  }
  harness.transport().setStreamRate(2000.0);
  // Longer than the lag of 100 ms, so samples from before the sync have already been delivered and
  // the gap has a left edge to show up against.
  sleepMs(300);

  harness.worker().sync(*syncing);
  std::uint64_t answer = 0;
  {
    std::lock_guard<std::mutex> lock(syncing->syncMutex_i);
    // The time stamp of the sync answer divides old data from new in the checks below.
    answer = dynamic_cast<const Node<uint32DeviceAll>&>(*syncing->syncNode_i).current().timeStamp;
  }
  ASSERT_GT(answer, 0u);

  std::vector<SingleDemodDeviceQMB> gated;
  std::vector<SingleDemodDeviceQMB> whole;
  const auto later = [&](const std::vector<SingleDemodDeviceQMB>& samples) {
    // Reading on until 50 ms past the answer makes sure that samples from beyond the gate are
    // included, not just those buffered before the sync.
    return !samples.empty() && samples.back().timeStamp > answer + 50'000'000;
  };
  ASSERT_TRUE(WorkerHarness::readUntil(*syncing, [&](NodeMap& batch) {
    collect(batch, StubDeviceModel::kDemodSample0, gated);
    return later(gated);
  }));
  ASSERT_TRUE(WorkerHarness::readUntil(*other, [&](NodeMap& batch) {
    collect(batch, StubDeviceModel::kDemodSample0, whole);
    return later(whole);
  }));

  // At 2000 records a second the samples are 500,000 ns apart. A step of up to 500,001 ns still
  // counts as regular, which leaves room for rounding.
  const std::uint64_t period = 500'000;
  std::size_t gaps = 0;
  for (std::size_t i = 1; i < gated.size(); ++i) {
    const std::uint64_t step = gated[i].timeStamp - gated[i - 1].timeStamp;
    if (step <= period + 1) continue;
    ++gaps;
    EXPECT_GT(gated[i].timeStamp, answer) << "the first sample after the gap is newer than the answer";
    // 40 periods are 20 ms, well below the 200 periods that 100 ms would make, so variations in
    // timing do not fail the test.
    EXPECT_GE(step, 40 * period) << "about the 100 ms in flight are dropped";
  }
  // No gap would mean that the sync dropped nothing, and a second one that data were lost
  // elsewhere.
  EXPECT_EQ(gaps, 1u);
  for (std::size_t i = 1; i < whole.size(); ++i) {
    // The other session subscribed the same node and did not sync, so its samples must run through
    // the moment of the sync without a gap.
    ASSERT_LE(whole[i].timeStamp - whole[i - 1].timeStamp, period + 1) << "sample " << i;
  }
}

TEST(DeviceWorkerStream, StatisticsArePublishedOnceASecond) {
  test::FakeDeviceSettings settings = test::stubDeviceSettings();
  settings.processing = 3;
  WorkerHarness harness(settings);
  const auto session = harness.attach();
  ASSERT_TRUE(session);
  // /stats/cmdstream is a branch: subscribing it brings both 0xF0002128 and 0xF0002100, which are
  // collected below.
  for (const char* path :
       {"/raw/system/loops", "/stats/cmdstream", "/status/flags/packetlosstcp", "/raw/system/avgprocessing"}) {
    harness.worker().subscribe(harness.path(path), *session);
  }
  std::vector<uint32DeviceAll> loops;
  std::vector<uint32DeviceAll> processing;
  std::vector<uint32DeviceAll> loss;
  std::vector<uint64DeviceAll> bytes;
  bool lost = false;
  ASSERT_TRUE(WorkerHarness::readUntil(
      *session,
      [&](NodeMap& batch) {
        collect(batch, 0xF0007010, loops);
        collect(batch, 0xF0002128, processing);
        collect(batch, 0xF0004100, loss);
        collect(batch, 0xF0002100, bytes);
        // The loss is injected after the first publication has been seen, so a later one has to
        // report it. The lost flag keeps further batches from injecting another.
        if (!loops.empty() && !lost) {
          harness.transport().losePackets(2, 0);
          lost = true;
        }
        return loops.size() >= 2;
      },
      std::chrono::milliseconds(3000)));
  // Equal counts show that the two nodes are published together.
  ASSERT_EQ(processing.size(), loops.size());
  for (const auto& sample : processing) EXPECT_EQ(sample.value, 3u);
  for (const auto& sample : loops) EXPECT_GT(sample.value, 0u);
  // One publication saw the loss, the others did not.
  std::size_t flagged = 0;
  // Two packets are lost at once, yet the sum must be 1: the node is a flag and not a counter, and
  // it is down again in the other publications.
  for (const auto& sample : loss) flagged += sample.value;
  EXPECT_EQ(flagged, 1u);
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_GT(bytes.back().value, bytes.front().value);
  EXPECT_GE(harness.transport().keepAlives(), 2u);
}

TEST(DeviceWorkerStream, SilentDeviceEndsTheWorkerWithAConnectionReset) {
  test::LogRecorder logs;
  test::FakeDeviceSettings settings = test::stubDeviceSettings();
  settings.silenceTimeoutNs = 200'000'000;
  WorkerHarness harness(settings);
  // The device goes silent only after the harness has connected, so the failure comes from the 200
  // ms limit in the poll loop and not from start-up.
  harness.transport().goSilent();
  ASSERT_TRUE(waitUntil([&] { return harness.handle().stopped(); }));
  EXPECT_TRUE(harness.handle().illegal());
  EXPECT_EQ(logs.startingWith(logging::status, "Lost TCPIP socket connection ( TCP receive timeout).").size(), 1u);
  std::exception_ptr failure;
  ASSERT_TRUE(harness.carrier().error(failure));
  EXPECT_THROW(std::rethrow_exception(failure), VQDeviceException);
}

// execute returns true as long as it wants another call: with 3 steps the calls give true, true,
// false. The counter is shared with the test because the task itself is destroyed once it is
// dropped.
class CountingTask : public DeviceBackgroundTask {
public:
  CountingTask(int steps, std::shared_ptr<std::atomic<int>> executed) : steps_i(steps), executed_i(executed) {}
  bool execute(std::mutex&, const std::shared_ptr<IODeviceBase>&) override { return ++*executed_i < steps_i; }

private:
  const int steps_i;
  std::shared_ptr<std::atomic<int>> executed_i;
};

TEST(DeviceWorkerStream, FinishedBackgroundTaskIsHandedBackAndDropped) {
  test::LogRecorder logs;
  auto executed = std::make_shared<std::atomic<int>>(0);
  std::weak_ptr<DeviceBackgroundTask> watched;
  WorkerHarness harness(test::stubDeviceSettings(), true, [&](test::StubDeviceModel& model) {
    auto task = std::make_shared<CountingTask>(3, executed);
    // A weak pointer, so that the test does not keep the task alive. The local shared_ptr ends
    // with this callback, and watched expires when the last owner behind the harness lets go.
    watched = task;
    model.addBackgroundTask(task);
  });
  ASSERT_TRUE(waitUntil([&] { return watched.expired(); }));
  // Exactly 3: the task is not called again after it has returned false.
  EXPECT_EQ(*executed, 3);
  EXPECT_TRUE(harness.model().backgroundTasks().empty());
  EXPECT_EQ(logs.startingWith(logging::debug, "is done").size(), 1u);
  EXPECT_EQ(logs.startingWith(logging::debug, "is unique").size(), 1u);
}

}  // namespace
}  // namespace workertest
}  // namespace norvex

TEST(DeviceWorkerStream, PidStreamRoutingCoversEveryControllerTheTreeCanHave) {
  struct Case {
    std::uint32_t address;
    bool pidStream;
  };
  // Controllers lie 0x100 apart from 0xA800, so 0xA903 is controller 1 at offset 3 and 0xB100 is
  // controller 9. Offsets 0 to 3 belong to the stream; 0xA804 and 0xA880 are inside controller 0's
  // range but beyond them. 0xA7FC lies just below the first controller, and 0xB200 would be a
  // controller 10.
  const Case cases[] = {
      {0xA800, true},  {0xA801, true},  {0xA903, true},  {0xAB00, true},  {0xAC00, true},
      {0xAD02, true},  {0xB100, true},  // controllers 4 to 9
      {0xB200, false}, {0xA804, false}, {0xA880, false}, {0xA7FC, false}, {0xC000, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(norvex::impl::vqAsyncDeviceImpl::isPidStreamAddress(c.address), c.pidStream) << std::hex << c.address;
  }
}
