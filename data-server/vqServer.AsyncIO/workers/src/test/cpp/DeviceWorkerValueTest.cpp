// Sets, gets and syncs of a device worker over the fake transport, as the
// session threads call them: what goes to the device, which reference comes
// back, and what a caller gets when the worker ends while it waits.

#include "DeviceWorkerTestSupport.hpp"

#include "LittleEndian.hpp"
#include "VQException.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <future>
#include <thread>

namespace norvex {
namespace workertest {
namespace {

using Block = test::FakeDeviceTransport::Block;
using test::StubDeviceModel;

std::vector<Block> blocksAt(const std::vector<Block>& sent, std::uint32_t address) {
  std::vector<Block> found;
  for (const Block& block : sent) {
    if (block.address == address) found.push_back(block);
  }
  return found;
}

std::vector<std::uint8_t> doubleBytes(double value) {
  std::vector<std::uint8_t> bytes;
  le::putF64(bytes, value);
  return bytes;
}

class DeviceWorkerValue : public ::testing::Test {
protected:
  DeviceWorkerValue() : session_i(harness_i.attach()) {}

  WorkerHarness harness_i{settings()};
  std::shared_ptr<impl::SessionDataImpl> session_i;

  static test::FakeDeviceSettings settings() {
    test::FakeDeviceSettings settings = test::stubDeviceSettings();
    settings.registers[StubDeviceModel::kDemodRate1] = doubleBytes(42.5);  // /DEMODS/1/RATE as the device holds it
    return settings;
  }
};

TEST_F(DeviceWorkerValue, SyncSetReturnsTheValueTheDeviceEchoes) {
  ASSERT_TRUE(session_i);
  impl::vqAsyncDeviceImpl& worker = harness_i.worker();
  EXPECT_EQ(worker.set(harness_i.path("/demods/0/rate"), 1234.5, true, *session_i), 1234.5);
  // The echo also updated the device tree: a get answers without asking.
  std::size_t sentBefore = harness_i.transport().sentBlocks().size();
  EXPECT_EQ(worker.get(harness_i.path("/DEMODS/0/RATE"), *session_i)->value(), 1234.5);
  EXPECT_EQ(harness_i.transport().sentBlocks().size(), sentBefore);

  EXPECT_EQ(worker.set(harness_i.path("/demods/0/rate"), 7.0, false, *session_i), 0.0);
  const auto writes = blocksAt(harness_i.transport().sentBlocks(), StubDeviceModel::kDemodRate);
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].bytes, doubleBytes(1234.5));
  EXPECT_NE(writes[0].flags, 0) << "a synchronous set carries a reference";
  EXPECT_EQ(writes[1].bytes, doubleBytes(7.0));
  EXPECT_EQ(writes[1].flags, 0);

  // A plain set is not confirmed: the tree's value is from before it, so the
  // next get reads the device once.
  sentBefore = harness_i.transport().sentBlocks().size();
  EXPECT_EQ(worker.get(harness_i.path("/DEMODS/0/RATE"), *session_i)->value(), 7.0);
  EXPECT_EQ(harness_i.transport().sentBlocks().size(), sentBefore + 1);
}

TEST_F(DeviceWorkerValue, GetOfAnUnreportedNodeAsksTheDeviceWithAReference) {
  impl::vqAsyncDeviceImpl& worker = harness_i.worker();
  const auto first = worker.get(harness_i.path("/demods/1/rate"), *session_i);
  EXPECT_EQ(first->value(), 42.5);
  const auto requests = blocksAt(harness_i.transport().sentBlocks(), StubDeviceModel::kDemodRate1);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].length, 2u);
  EXPECT_TRUE(requests[0].bytes.empty());
  EXPECT_NE(requests[0].flags, 0);

  // Two syncs in a row get different references, each completed by its own answer.
  worker.sync(*session_i);
  worker.sync(*session_i);
  const auto syncs = blocksAt(harness_i.transport().sentBlocks(), StubDeviceModel::kStatusTime);
  ASSERT_EQ(syncs.size(), 2u);
  EXPECT_NE(syncs[0].flags, syncs[1].flags);
  EXPECT_EQ(syncs[0].length, 1u);
}

struct RefusedSet {
  const char* path;
  const char* text;  // empty: no error, nothing sent
};

TEST_F(DeviceWorkerValue, RefusedAndIneffectiveSets) {
  const RefusedSet cases[] = {
      {"/status/time", "The path /DEV2043/STATUS/TIME is read-only."},
      {"/nope", "Path /DEV2043/NOPE not found."},
      {"/stats/cmdstream/processing", ""},
  };
  // Only writes count: the new session's scaling read requests may go out
  // at any moment meanwhile.
  const auto writesSent = [this] {
    const auto blocks = harness_i.transport().sentBlocks();
    return std::count_if(blocks.begin(), blocks.end(), [](const auto& block) { return block.length == 0; });
  };
  for (const RefusedSet& c : cases) {
    SCOPED_TRACE(c.path);
    const auto sentBefore = writesSent();
    if (*c.text == '\0') {
      EXPECT_EQ(harness_i.worker().set(harness_i.path(c.path), 3.0, true, *session_i), 0.0);
    } else {
      try {
        harness_i.worker().set(harness_i.path(c.path), 3.0, true, *session_i);
        ADD_FAILURE() << "set did not fail";
      } catch (const VQException& e) {
        EXPECT_EQ(std::string(e.what()), c.text);
      }
    }
    EXPECT_EQ(writesSent(), sentBefore);
  }
  EXPECT_THROW(harness_i.worker().get(harness_i.path("/system/reset"), *session_i), VQInternalException);
}

TEST_F(DeviceWorkerValue, WildcardSetsKeepOutsideAndInsideTheRawBranch) {
  struct Case {
    const char* pattern;
    std::vector<std::uint32_t> written;
  };
  const Case cases[] = {
      {"/demods/*/rate", {StubDeviceModel::kDemodRate, StubDeviceModel::kDemodRate1}},
      {"/*/calibration/gain", {}},
      {"/raw/*/gain", {StubDeviceModel::kCalibrationGain}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    const std::size_t sentBefore = harness_i.transport().sentBlocks().size();
    EXPECT_EQ(harness_i.worker().set(harness_i.path(c.pattern), 2.0, false, *session_i), 0.0);
    const auto sent = harness_i.transport().sentBlocks();
    std::vector<std::uint32_t> written;
    for (std::size_t i = sentBefore; i < sent.size(); ++i) {
      if (sent[i].length == 0) written.push_back(sent[i].address);  // read requests may interleave
    }
    EXPECT_EQ(written, c.written);
  }
}

TEST_F(DeviceWorkerValue, SampleGetsOfTwoSessionsEachGetTheirSample) {
  const auto other = harness_i.attach();
  harness_i.transport().setStreamRate(1000.0);
  impl::vqAsyncDeviceImpl& worker = harness_i.worker();
  auto first = std::async(std::launch::async,
                          [&] { return worker.get(harness_i.path("/auxins/0/sample"), *session_i); });
  auto second = std::async(std::launch::async, [&] { return worker.get(harness_i.path("/demods/1/sample"), *other); });
  const auto aux = first.get();
  const auto demod = second.get();
  EXPECT_GE(aux->value(), 0.0);
  const auto* sample = dynamic_cast<const Node<SingleDemodDeviceQMB>*>(demod.get());
  ASSERT_NE(sample, nullptr);
  EXPECT_GT(sample->current().timeStamp, 0u);
}

// A caller waiting for the device when the worker ends gets an error, not a
// success with a value that never came.
TEST(DeviceWorkerEnding, WaitingCallersFailWhenTheWorkerEnds) {
  struct Case {
    const char* name;
    std::function<void(impl::vqAsyncDeviceImpl&, impl::SessionDataImpl&)> call;
    const char* text;
  };
  const Case cases[] = {
      {"sync", [](impl::vqAsyncDeviceImpl& w, impl::SessionDataImpl& s) { w.sync(s); }, "Thread exited during sync"},
      {"sync set",
       [](impl::vqAsyncDeviceImpl& w, impl::SessionDataImpl& s) { w.set("/dev2043/demods/0/rate", 1.0, true, s); },
       "Thread exited during sync set."},
      {"get", [](impl::vqAsyncDeviceImpl& w, impl::SessionDataImpl& s) { w.get("/dev2043/demods/1/rate", s); },
       "Thread exited during get."},
      {"sample get", [](impl::vqAsyncDeviceImpl& w, impl::SessionDataImpl& s) { w.get("/dev2043/auxins/0/sample", s); },
       "Thread exited during get."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::FakeDeviceSettings settings = test::stubDeviceSettings();
    settings.silenceTimeoutNs = 200'000'000;
    WorkerHarness harness(settings);
    const auto session = harness.attach();
    ASSERT_TRUE(session);
    harness.transport().goSilent();
    const auto start = std::chrono::steady_clock::now();
    try {
      c.call(harness.worker(), *session);
      ADD_FAILURE() << "the call reported success";
    } catch (const VQIOException& e) {
      EXPECT_EQ(std::string(e.what()), c.text);
    }
    // A hang guard: the device falls silent after 200 ms.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_TRUE(waitUntil([&] { return harness.handle().stopped(); }));
  }
}

}  // namespace
}  // namespace workertest
}  // namespace norvex
