// Routing of requests by device key, fan-out and listing, over a router whose
// pseudo-device ("VQ") and device ("DEV123") are stand-ins with the same tree.

#include "RouterTestSupport.hpp"

#include "NodeBase.hpp"
#include "SessionDataImpl.hpp"
#include "VQException.hpp"

#include <gtest/gtest.h>

namespace norvex {
namespace routertest {
namespace {

using test::StandInDeviceImpl;

TEST(RouterDeviceKey, FirstElementUpperCased) {
  struct Case {
    const char* path;
    const char* key;
  };
  const Case cases[] = {
      {"/dev2004/demods/0/sample", "DEV2004"},
      {"dev2004/demods/0/rate", "DEV2004"},
      {"/DEV2004/demods/0/rate", "DEV2004"},
      {"vq/about", "VQ"},
      {"/Vq", "VQ"},
      {"/", ""},
      {"//x", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(vqAsyncServer::getDeviceKey(c.path), c.key) << c.path;

  try {
    vqAsyncServer::getDeviceKey("");
    FAIL() << "an empty path has no key";
  } catch (const VQNotFoundException& e) {
    EXPECT_STREQ(e.what(), "Empty path is not allowed.");
  }
}

class RouterRouting : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(harness_i.connect(123));
    session_i = harness_i.attach();
    ASSERT_EQ(session_i->sessionData().size(), 2u);
  }

  double deviceValue(const std::string& serial, const std::string& element) {
    return harness_i.device(serial)->getVirtualNode("/" + serial + element)->value();
  }

  RouterHarness harness_i;
  std::shared_ptr<impl::vqAsyncSession> session_i;
};

TEST_F(RouterRouting, GetRoutesByKeyWithPseudoDeviceFallback) {
  struct Case {
    const char* path;
    const char* serial;  // device expected to answer
  };
  const Case cases[] = {
      {"/dev123/demods/0/rate", "DEV123"}, {"DEV123/demods/0/rate", "DEV123"}, {"/vq/demods/0/rate", "VQ"},
      {"/dev999/demods/0/rate", "VQ"},  // no such device: the pseudo-device answers
      {"/dev12/demods/0/rate", "VQ"},   // keys compare whole, not as prefixes
  };
  for (const Case& c : cases) {
    EXPECT_EQ(harness_i.router().getDeviceByKey(c.path)->getSerialStr(), c.serial) << c.path;
  }

  // The answering device looks the path up itself: an unknown device's path
  // fails there as not found.
  EXPECT_THROW(session_i->get("/dev999/demods/0/rate"), VQNotFoundException);
  EXPECT_EQ(session_i->get("/dev123/demods/0/rate")->path(), "/DEV123/DEMODS/0/RATE");
}

TEST_F(RouterRouting, SetReachesOnlyTheKeyedDevice) {
  const double result = harness_i.router().set("/dev123/demods/0/rate", 2.5, false, session_i->sessionData());
  EXPECT_EQ(result, 2.5);
  EXPECT_EQ(deviceValue("DEV123", "/DEMODS/0/RATE"), 2.5);
  EXPECT_EQ(deviceValue("VQ", "/DEMODS/0/RATE"), 0.0);

  harness_i.router().set("/vq/name", std::string("server"), false, session_i->sessionData());
  EXPECT_EQ(nodeStringValue(harness_i.device("VQ")->getVirtualNode("/VQ/NAME")), "server");
}

TEST_F(RouterRouting, SetOfUnknownDeviceIsNotFoundWithThePathAsWritten) {
  try {
    harness_i.router().set("/dev9999/demods/0/rate", 1.0, false, session_i->sessionData());
    FAIL() << "no device DEV9999";
  } catch (const VQNotFoundException& e) {
    EXPECT_STREQ(e.what(), "The path /dev9999/demods/0/rate does not exist.");
  }
  EXPECT_THROW(harness_i.router().subscribe("/dev9999/demods", session_i->sessionData()), VQNotFoundException);
  EXPECT_THROW(harness_i.router().unsubscribe("/dev9999/demods", session_i->sessionData()), VQNotFoundException);
}

TEST_F(RouterRouting, DeviceFailurePassesThrough) {
  EXPECT_THROW(harness_i.router().set("/dev123/stats/clock", 1.0, false, session_i->sessionData()),
               VQReadOnlyException);
}

TEST_F(RouterRouting, WildcardFansOutToEveryDevice) {
  harness_i.router().set("/*/demods/0/rate", 7.0, false, session_i->sessionData());
  EXPECT_EQ(deviceValue("DEV123", "/DEMODS/0/RATE"), 7.0);
  EXPECT_EQ(deviceValue("VQ", "/DEMODS/0/RATE"), 7.0);

  harness_i.router().subscribe("/*/demods/0/rate", session_i->sessionData());
  for (const auto& record : session_i->sessionData().snapshot()) {
    std::lock_guard<std::mutex> lock(record->dataMutex_i);
    EXPECT_EQ(record->subscribed_i.size(), 1u);
    EXPECT_EQ(record->subscribed_i.count(StandInDeviceImpl::addressOf("/DEMODS/0/RATE")), 1u);
  }
}

TEST_F(RouterRouting, SubscriptionPrefixStopsAtElementBoundary) {
  harness_i.router().subscribe("/dev123/demods/1", session_i->sessionData());
  const auto record = vqAsyncServer::findDeviceSession(harness_i.device("DEV123"), session_i->sessionData());
  std::lock_guard<std::mutex> lock(record->dataMutex_i);
  EXPECT_EQ(record->subscribed_i.count(StandInDeviceImpl::addressOf("/DEMODS/1/RATE")), 1u);
  EXPECT_EQ(record->subscribed_i.count(StandInDeviceImpl::addressOf("/DEMODS/1/SAMPLE")), 1u);
  EXPECT_EQ(record->subscribed_i.count(StandInDeviceImpl::addressOf("/DEMODS/10/RATE")), 0u);
  EXPECT_EQ(record->subscribed_i.size(), 2u);
}

TEST_F(RouterRouting, ListingAsksEveryDeviceAndJoinsAnswers) {
  EXPECT_EQ(harness_i.router().listNodes("/", 0), "VQ\nDEV123");
  // Only the pseudo-device holds matching nodes: no stray line feeds.
  EXPECT_EQ(harness_i.router().listNodes("/vq/sigouts", 0), "0");
  EXPECT_EQ(harness_i.router().listNodes("/nothing", 0), "");
}

TEST_F(RouterRouting, SyncReachesEveryDevice) {
  harness_i.router().sync(session_i->sessionData());
  EXPECT_EQ(harness_i.pseudo().syncs(), 1u);
  EXPECT_EQ(harness_i.worker(0)->syncs(), 1u);
}

TEST_F(RouterRouting, RecordOfUnattachedDeviceIsNotFound) {
  SessionDataList empty;
  try {
    vqAsyncServer::findDeviceSession(harness_i.device("DEV123"), empty);
    FAIL() << "no record";
  } catch (const VQIOException& e) {
    EXPECT_STREQ(e.what(), "Session data corresponding to device 'DEV123' is not found");
  }
}

TEST_F(RouterRouting, StoppedDeviceIsNotUsableForGets) {
  harness_i.device("DEV123")->stop();
  ASSERT_TRUE(waitUntil([&] { return harness_i.device("DEV123")->stopped(); }));
  EXPECT_EQ(harness_i.router().getDeviceByKey("/dev123/demods/0/rate")->getSerialStr(), "VQ");
}

TEST_F(RouterRouting, StoppedPseudoDeviceAnswersNoGet) {
  const auto pseudo = harness_i.device("VQ");
  pseudo->stop();
  ASSERT_TRUE(waitUntil([&] { return pseudo->stopped(); }));
  // Its own paths and those of unknown devices fail; a usable device still answers.
  for (const char* path : {"/vq/demods/0/rate", "/dev999/demods/0/rate"}) {
    try {
      session_i->get(path);
      FAIL() << path;
    } catch (const VQDeviceException& e) {
      EXPECT_STREQ(e.what(), "Server pseudo-device invalid.") << path;
    }
    EXPECT_THROW(session_i->request(path, 0), VQDeviceException) << path;
  }
  EXPECT_EQ(session_i->get("/dev123/demods/0/rate")->path(), "/DEV123/DEMODS/0/RATE");
}

}  // namespace
}  // namespace routertest
}  // namespace norvex
