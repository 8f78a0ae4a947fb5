// The device worker's node listing with its RAW filter, the new session's
// initial subscriptions, and get-as-event requests with and without tags.

#include "DeviceWorkerTestSupport.hpp"

#include "VQException.hpp"

#include <gtest/gtest.h>

namespace norvex {
namespace workertest {
namespace {

using test::StubDeviceModel;
using NodeMap = impl::SessionDataImpl::NodeMap;

struct ListingCase {
  const char* path;
  std::uint32_t flags;
  const char* expected;
};

const ListingCase kListings[] = {
    {"", 0, "DEV2043"},
    {"/", 2, "/DEV2043"},
    {"dev2043/demods/", 0, "0\n1"},
    {"/dev2043/demods//", 0, ""},
    {"/dev2043/demods/0", 0, "RATE\nENABLE\nSAMPLE"},
    {"/dev2043/demods/*/rate", 2, ""},
    {"/dev2043/demods/*", 6,
     "/DEV2043/DEMODS/0/RATE\n/DEV2043/DEMODS/0/ENABLE\n/DEV2043/DEMODS/1/RATE\n"
     "/DEV2043/DEMODS/0/SAMPLE\n/DEV2043/DEMODS/1/SAMPLE"},
    {"/dev2043/raw", 0, "SCALING\nSYSTEM"},
    {"/dev2043/raw/calibration", 0, "GAIN"},
    {"/dev2043/raw", 5, "DEMODS\nSLEEPSTEPPING\nSLEEPCOUNTER\nSLEEPSHIFT\nAVGPROCESSING\nLOOPS"},
    {"/*/raw/system", 0, ""},
    {"/dev2043/sigouts/0", 8, "AMPLITUDE\nOFFSET"},
    {"/dev2043/status", 9, ""},
    {"/dev2043/pids", 1, "0\nSTREAM\nVALUE\nERROR\nSHIFT"},
};

TEST(DeviceWorkerListing, ListsBelowThePatternWithTheRawBranchApart) {
  WorkerHarness harness;
  for (const ListingCase& c : kListings) {
    SCOPED_TRACE(std::string(c.path) + " flags " + std::to_string(c.flags));
    EXPECT_EQ(harness.worker().listNodes(c.path, c.flags), c.expected);
  }
  // Top level: the RAW branch is not among the children of the device.
  const std::string top = harness.worker().listNodes("/dev2043", 0);
  EXPECT_EQ(top.find("RAW"), std::string::npos);
  EXPECT_NE(top.find("STATS"), std::string::npos);
}

TEST(DeviceWorkerListing, NewSessionSubscribesAndRequestsTheDemodulatorScaling) {
  WorkerHarness harness;
  const auto session = harness.attach();
  ASSERT_TRUE(session);
  {
    std::lock_guard<std::mutex> lock(session->dataMutex_i);
    EXPECT_EQ(session->subscribed_i.size(), 1u);
    EXPECT_EQ(session->subscribed_i.count(StubDeviceModel::kScalingDemods), 1u);
  }
  // The device's answer reaches the session as the scaling node's value.
  std::vector<scalingDemodDeviceQMB> scaling;
  ASSERT_TRUE(WorkerHarness::readUntil(*session, [&](NodeMap& batch) {
    const auto samples = samplesOf<scalingDemodDeviceQMB>(batch, StubDeviceModel::kScalingDemods);
    scaling.insert(scaling.end(), samples.begin(), samples.end());
    return !scaling.empty();
  }));
  ASSERT_EQ(scaling.back().values.size(), 8u);
  EXPECT_EQ(scaling.back().values[0], 1.0F);
  bool requested = false;
  for (const auto& block : harness.transport().sentBlocks()) {
    requested |= block.address == StubDeviceModel::kScalingDemods && block.length == 8 && block.flags != 0;
  }
  EXPECT_TRUE(requested);
}

TEST(DeviceWorkerListing, GetAsEventRequests) {
  WorkerHarness harness(test::stubDeviceSettings());
  const auto session = harness.attach();
  ASSERT_TRUE(session);
  impl::vqAsyncDeviceImpl& worker = harness.worker();

  // Served: from the session's own copy (server side) and from the device.
  worker.request(harness.path("/stats/cmdstream/pending"), *session, 21);
  worker.request(harness.path("/demods/0/enable"), *session, 22);
  std::vector<VQAsyncTag> tags;
  ASSERT_TRUE(WorkerHarness::readUntil(*session, [&](NodeMap& batch) {
    for (const std::uint32_t address : {0xF0002130u, StubDeviceModel::kDemodEnable}) {
      const auto it = batch.find(address);
      if (it == batch.end()) continue;
      VQAsyncReplyList replies;
      it->second->popAsyncReplies(~0ull, replies);
      for (const auto& reply : replies) tags.push_back(reply.tag);
    }
    return tags.size() >= 2;
  }));
  EXPECT_EQ(tags, (std::vector<VQAsyncTag>{21, 22}));

  // Not served: a tagged request is refused, so the client hears of it; an
  // untagged one is dropped quietly.
  const std::size_t sentBefore = harness.transport().sentBlocks().size();
  EXPECT_THROW(worker.request(harness.path("/demods/0/sample"), *session, 23), VQIOException);
  EXPECT_NO_THROW(worker.request(harness.path("/demods/0/sample"), *session, 0));
  try {
    worker.request(harness.path("/demods/0/nope"), *session, 24);
    ADD_FAILURE() << "an unknown path was accepted";
  } catch (const VQNotFoundException& e) {
    EXPECT_EQ(std::string(e.what()), "Path /DEV2043/DEMODS/0/NOPE not found.");
  }
  sleepMs(20);
  EXPECT_EQ(harness.transport().sentBlocks().size(), sentBefore);
}

}  // namespace
}  // namespace workertest
}  // namespace norvex
