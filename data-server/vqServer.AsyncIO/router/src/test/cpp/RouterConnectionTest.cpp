// Device connection management of the router: connect and disconnect
// requests through the request queues, supervision with time limits and
// retries, session attachment, and stopping every device.

#include "RouterTestSupport.hpp"

#include "DeviceListener.hpp"
#include "LogRecorder.hpp"
#include "MonotonicClock.hpp"
#include "NodeBase.hpp"
#include "ScriptedDeviceListener.hpp"
#include "SessionDataImpl.hpp"
#include "VQException.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace norvex {
namespace routertest {
namespace {

using test::StandInBehaviour;

StandInBehaviour starting(StandInBehaviour::Start_enum start) {
  StandInBehaviour behaviour;
  behaviour.start = start;
  return behaviour;
}

vqAsyncServer::Timing fastTiming(std::uint64_t retries) {
  vqAsyncServer::Timing timing;
  timing.connectTimeoutNs = 200'000'000;
  timing.failureGraceNs = 20'000'000;
  timing.maxRetries = retries;
  return timing;
}

const char* const kDropped =
    "Device could not be connected due to severe fails at startup for several retrials. Will drop the device out "
    "of the list. Use manual connect if problem is solved.";
const char* const kRefused = "Failed to create session on device 'DEV123'";

TEST(RouterConnection, ConnectAttachesLiveSessionsAndPublishesTheConnectedText) {
  RouterHarness harness;
  auto early = harness.attach();
  std::atomic<int> wakes{0};
  early->setWaker([&wakes] { ++wakes; });
  ASSERT_EQ(early->sessionData().size(), 1u);  // the pseudo-device's
  EXPECT_EQ(harness.router().requestQueues().connectedDevices(), "");

  ASSERT_TRUE(harness.connect(123));
  EXPECT_EQ(early->sessionData().size(), 2u);
  EXPECT_GE(wakes.load(), 1) << "a session takes up a new device at once, not at its next idle wake-up";
  EXPECT_NO_THROW(vqAsyncServer::findDeviceSession(harness.device("DEV123"), early->sessionData()));
  harness.router().manageDevices();
  EXPECT_EQ(harness.router().requestQueues().connectedDevices(), "DEV123");

  ASSERT_TRUE(harness.connect(456));
  harness.router().manageDevices();
  EXPECT_EQ(harness.router().requestQueues().connectedDevices(), "DEV123,DEV456");
  const auto late = harness.attach();
  const auto records = late->sessionData().snapshot();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0]->getAssociatedDevice()->getSerialStr(), "VQ");
  EXPECT_EQ(records[1]->getAssociatedDevice()->getSerialStr(), "DEV123");
  EXPECT_EQ(records[2]->getAssociatedDevice()->getSerialStr(), "DEV456");
}

TEST(RouterConnection, DisconnectRequestStopsAndRemovesTheDevice) {
  test::LogRecorder log;
  RouterHarness harness;
  auto session = harness.attach();
  ASSERT_TRUE(harness.connect(123));
  harness.releaseWorkers();

  harness.router().requestQueues().pushDisconnect("DEV999");  // not listed: nothing happens
  harness.router().manageDevices();
  EXPECT_TRUE(harness.listed("DEV123"));

  harness.router().requestQueues().pushDisconnect("DEV123");
  ASSERT_TRUE(harness.stepUntil([&] { return !harness.listed("DEV123"); }));
  EXPECT_EQ(harness.router().requestQueues().connectedDevices(), "");
  EXPECT_EQ(log.count(logging::status, "Device DEV123 disconnected."), 1u);

  // The gone device's record is dropped by the session's next pass.
  LookupList lookup;
  ASSERT_TRUE(waitUntil([&] {
    session->read(lookup);
    return session->sessionData().size() == 1;
  }));
  EXPECT_THROW(harness.router().set("/dev123/demods/0/rate", 1.0, false, session->sessionData()), VQNotFoundException);
}

TEST(RouterConnection, RefusesListedAndBusyDevices) {
  test::LogRecorder log;
  RouterHarness harness;
  ASSERT_TRUE(harness.connect(123));

  harness.router().requestQueues().pushConnect(std::make_shared<test::StandInDeviceID>(123));
  harness.router().manageDevices();
  EXPECT_EQ(log.count(logging::warning, "Device DEV123 already in the devices map!"), 1u);

  auto busy = std::make_shared<test::StandInDeviceID>(789);
  DeviceInfo info;
  info.active = true;
  info.host = "otherhost";
  busy->setDeviceInfo(info);
  harness.router().requestQueues().pushConnect(busy);
  harness.router().manageDevices();
  EXPECT_EQ(
      log.count(logging::warning, "Tried to connect to device 789, but device is already connected by otherhost."), 1u);
  EXPECT_EQ(harness.workersBuilt(), 1u);
}

TEST(RouterConnection, ConnectsOneDeviceAtATime) {
  RouterHarness harness;
  StandInBehaviour slow;
  slow.connectDelay = std::chrono::milliseconds(100);
  harness.router().requestQueues().pushConnect(std::make_shared<test::StandInDeviceID>(1, slow));
  harness.router().requestQueues().pushConnect(std::make_shared<test::StandInDeviceID>(2));
  harness.router().manageDevices();
  EXPECT_EQ(harness.workersBuilt(), 1u);
  ASSERT_TRUE(harness.stepUntil([&] { return harness.listed("DEV1") && harness.listed("DEV2"); }));
  harness.router().manageDevices();
  EXPECT_EQ(harness.router().requestQueues().connectedDevices(), "DEV1,DEV2");
}

TEST(RouterConnection, FailingDeviceIsRetriedThenDropped) {
  test::LogRecorder log;
  RouterHarness harness(fastTiming(2));
  harness.router().requestQueues().pushConnect(
      std::make_shared<test::StandInDeviceID>(321, starting(StandInBehaviour::START_FAILING)));
  ASSERT_TRUE(harness.stepUntil([&] { return log.count(logging::error, kDropped) == 1; }));
  for (int i = 0; i < 20; ++i) harness.router().manageDevices();  // nothing left to retry

  EXPECT_EQ(harness.workersBuilt(), 3u);  // the first attempt and two retries
  EXPECT_EQ(log.count(logging::status,
                      "Device connection failed (1, 1, 1) or timed out (5 seconds). Device detection will start over."),
            3u);
  EXPECT_FALSE(harness.listed("DEV321"));
}

TEST(RouterConnection, HangingConnectionIsAbandonedAfterItsTimeLimit) {
  test::LogRecorder log;
  RouterHarness harness(fastTiming(0));
  harness.router().requestQueues().pushConnect(
      std::make_shared<test::StandInDeviceID>(654, starting(StandInBehaviour::START_HANGING)));
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(harness.stepUntil([&] { return log.count(logging::error, kDropped) == 1; }));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  EXPECT_EQ(log.count(logging::status,
                      "Device connection failed (0, 0, 1) or timed out (5 seconds). Device detection will start over."),
            1u);
  // The abandoned attempt is still waited for at shut-down.
  EXPECT_TRUE(waitUntil([&] { return harness.router().stopAllDevices(); }));
  EXPECT_TRUE(harness.worker(0)->stopped());
}

// A stop of the whole server (the server thread not stepping for longer
// than the time limit) stopped the connecting device's worker too: the
// first step after it must not abandon an attempt that completes right
// after, within the limit of running time.
TEST(RouterConnection, AStopOfTheServerIsNotTakenForAHangingConnection) {
  test::LogRecorder log;
  vqAsyncServer::Timing timing = fastTiming(0);
  timing.connectTimeoutNs = 600'000'000;
  RouterHarness harness(timing);
  const auto stop = std::chrono::nanoseconds(StepGaps::kGapNs) + std::chrono::milliseconds(200);
  StandInBehaviour late;
  late.connectDelay = std::chrono::duration_cast<std::chrono::milliseconds>(stop) + std::chrono::milliseconds(300);
  harness.router().requestQueues().pushConnect(std::make_shared<test::StandInDeviceID>(987, late));
  harness.router().manageDevices();
  ASSERT_EQ(harness.workersBuilt(), 1u);
  std::this_thread::sleep_for(stop);
  harness.router().manageDevices();
  EXPECT_EQ(log.startingWith(logging::status, "Device connection failed").size(), 0u)
      << "the stop was counted as the attempt's time";
  ASSERT_TRUE(harness.stepUntil([&] { return harness.listed("DEV987"); }));
  EXPECT_EQ(harness.workersBuilt(), 1u);
}

TEST(RouterConnection, StopAllDevicesStopsThePseudoDeviceAndEveryDevice) {
  RouterHarness harness;
  ASSERT_TRUE(harness.connect(1));
  ASSERT_TRUE(harness.connect(2));
  EXPECT_FALSE(harness.router().allDevicesStopped());
  EXPECT_TRUE(waitUntil([&] { return harness.router().stopAllDevices(); }));
  EXPECT_TRUE(harness.router().allDevicesStopped());
  EXPECT_TRUE(harness.pseudo().stopped());
  EXPECT_TRUE(harness.worker(0)->stopped());
  EXPECT_TRUE(harness.worker(1)->stopped());
}

TEST(RouterConnection, ListenerConnectNodeDrivesTheQueues) {
  RouterHarness harness;
  auto list = std::make_shared<test::ScriptedDeviceList>();
  list->add(std::make_shared<test::StandInDeviceID>(2001));
  exception::ExceptionCarrier carrier;
  const DataServerProperties properties;
  const auto listener = test::ScriptedDeviceListener::create(carrier, &properties, &harness.router().requestQueues(),
                                                             "", {list});

  listener->setDeviceInfoInt("dev2001", "connect", 1);
  ASSERT_TRUE(harness.stepUntil([&] { return harness.listed("DEV2001"); }));
  harness.router().manageDevices();
  EXPECT_EQ(listener->getDeviceInfoInt("DEV2001", "CONNECT"), 1);
  const DeviceListChanges changes = listener->getDeviceListChanges();
  EXPECT_TRUE(changes.connectedChanged);
  EXPECT_EQ(changes.connected, "DEV2001");
  EXPECT_EQ(changes.visible, "DEV2001");
  EXPECT_FALSE(listener->getDeviceListChanges().connectedChanged);

  listener->setDeviceInfoInt("DEV2001", "CONNECT", 0);
  ASSERT_TRUE(harness.stepUntil([&] { return !harness.listed("DEV2001"); }));
  listener->setDeviceInfoInt("DEV7", "CONNECT", 1);  // unknown: logged, nothing queued
  EXPECT_THROW(listener->setDeviceInfoInt("DEV2001", "OWNER", 1), VQException);
  harness.router().manageDevices();
  EXPECT_EQ(harness.workersBuilt(), 1u);
}

// A device that hangs while it stays visible (its port accepts, it answers
// discovery) is given up by the router as a drop but is never reported
// gone by the lists: the listener takes the drop for the end of the
// detection, so the device is connected again as if switched off and on,
// under the same rules, and once. A client's disconnection is no drop.
TEST(RouterConnection, ADeviceGivenUpWhileVisibleIsDetectedAnew) {
  enum How_enum { HANGS, IN_USE_AFTER_IT_HUNG, CLIENT_DISCONNECTS };
  struct Case {
    const char* name;
    const char* deviceSerial;
    std::uint16_t interfaceCode;
    bool byClient;  // connected by a client's CONNECT 1, not by detection
    How_enum how;
    bool takenBack;
  };
  const Case cases[] = {
      {"auto-connected over USB, hangs", "", 1, false, HANGS, true},
      {"named by --device-serial over 1GbE, hangs", "DEV2001", 2, false, HANGS, true},
      {"hangs, then in use by another host for a pass", "DEV2001", 2, false, IN_USE_AFTER_IT_HUNG, true},
      {"connected by a client over 1GbE, hangs", "", 2, true, HANGS, false},
      {"a client disconnects it", "", 1, false, CLIENT_DISCONNECTS, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RouterHarness harness;
    exception::ExceptionCarrier carrier;
    DataServerProperties options;
    options.interfaces_i = 0xF;
    options.autoConnect_i = true;
    auto list = std::make_shared<test::ScriptedDeviceList>(c.interfaceCode, 2);
    const auto show = [&](std::uint8_t active) {
      DeviceInfo info = test::freeDeviceInfo(2001, c.interfaceCode);
      info.active = active;
      list->add(std::make_shared<test::ScriptedDeviceID>(DeviceUID{c.interfaceCode, 2, 2001}, info));
    };
    show(0);
    DeviceListener listener(carrier, &options, &harness.router().requestQueues(), c.deviceSerial, {list},
                            std::chrono::milliseconds(0));
    listener.run();
    if (c.byClient) listener.setDeviceInfoInt("DEV2001", "CONNECT", 1);
    ASSERT_TRUE(harness.stepUntil([&] { return harness.listed("DEV2001"); }));
    harness.router().manageDevices();
    listener.run();

    if (c.how == CLIENT_DISCONNECTS) {
      listener.setDeviceInfoInt("DEV2001", "CONNECT", 0);
    } else {
      harness.device("DEV2001")->stop();  // its streams timed out
    }
    ASSERT_TRUE(harness.stepUntil([&] { return !harness.listed("DEV2001"); }));
    if (c.how == IN_USE_AFTER_IT_HUNG) {
      show(2);
      listener.run();
      harness.router().manageDevices();
      EXPECT_EQ(harness.workersBuilt(), 1u) << "connected while in use";
      show(0);
    }
    for (int pass = 0; pass < 3; ++pass) {
      listener.run();
      harness.router().manageDevices();
    }
    if (c.takenBack) {
      EXPECT_TRUE(harness.stepUntil([&] { return harness.listed("DEV2001"); })) << "never connected again";
    }
    for (int pass = 0; pass < 3; ++pass) {
      listener.run();
      harness.router().manageDevices();
    }
    EXPECT_EQ(harness.listed("DEV2001"), c.takenBack);
    EXPECT_EQ(harness.workersBuilt(), c.takenBack ? 2u : 1u);
  }
}

TEST(RouterConnection, SessionsAttachingWhileDevicesConnectGetOneRecordPerDevice) {
  RouterHarness harness;
  std::vector<std::shared_ptr<impl::vqAsyncSession>> sessions;
  std::thread attacher([&] {
    for (int i = 0; i < 12; ++i) {
      auto session = std::make_shared<impl::vqAsyncSession>(harness.routerPtr());
      harness.router().attachSession(session);
      sessions.push_back(session);
    }
  });
  for (std::uint32_t serial = 1; serial <= 3; ++serial) EXPECT_TRUE(harness.connect(serial));
  attacher.join();

  for (const auto& session : sessions) {
    std::multiset<std::string> serials;
    for (const auto& record : session->sessionData().snapshot()) {
      serials.insert(record->getAssociatedDevice()->getSerialStr());
    }
    EXPECT_EQ(serials, (std::multiset<std::string>{"DEV1", "DEV2", "DEV3", "VQ"}));
  }
  sessions.clear();
}

// Emits a value of `path`'s node on the worker, waits until its thread has
// stepped past it, and tells whether the session's next read brings it.
bool readsNewSample(test::StandInDeviceImpl& worker, impl::vqAsyncSession& session, const std::string& path) {
  const std::uint64_t steps = worker.steps();
  worker.emit(test::StandInDeviceImpl::addressOf(path.substr(path.find('/', 1))), 2.5);
  if (!waitUntil([&] { return worker.steps() > steps + 1; })) return false;
  LookupList lookup;
  session.read(lookup);
  for (const auto& map : lookup) {
    for (const auto& entry : map) {
      if (entry.second->path() == path && !entry.second->isEmpty()) return true;
    }
  }
  return false;
}

// Sessions subscribed to DEV123 see it go and come back; on its return it
// gives the first of them no record.
void returnRefusingTheFirstRecord(RouterHarness& harness,
                                  const std::vector<std::shared_ptr<impl::vqAsyncSession>>& sessions,
                                  const std::string& path, StandInBehaviour refusing = StandInBehaviour()) {
  ASSERT_TRUE(harness.connect(123));
  for (const auto& session : sessions) harness.router().subscribe(path, session->sessionData());

  // The device goes: each session's reads drop its record and keep its subscription.
  harness.releaseWorkers();
  harness.router().requestQueues().pushDisconnect("DEV123");
  ASSERT_TRUE(harness.stepUntil([&] { return !harness.listed("DEV123"); }));
  for (const auto& session : sessions) {
    ASSERT_TRUE(waitUntil([&] {
      LookupList lookup;
      session->read(lookup);
      return session->sessionData().size() == 1;
    }));
  }

  refusing.refusedSession = 1;
  ASSERT_TRUE(harness.connect(123, refusing));
}

TEST(RouterConnection, ASessionRefusedARecordOnAReturningDeviceCostsTheOthersNothing) {
  test::LogRecorder log;
  RouterHarness harness;
  std::vector<std::shared_ptr<impl::vqAsyncSession>> sessions;
  for (int i = 0; i < 3; ++i) sessions.push_back(harness.attach());
  const std::string rate = "/DEV123/DEMODS/0/RATE";
  returnRefusingTheFirstRecord(harness, sessions, rate);
  if (HasFatalFailure()) return;
  const auto worker = harness.worker(0);
  ASSERT_TRUE(worker);
  EXPECT_EQ(log.count(logging::error, kRefused), 1u);

  EXPECT_EQ(sessions[0]->sessionData().size(), 1u);
  EXPECT_THROW(harness.router().subscribe(rate, sessions[0]->sessionData()), VQIOException);
  for (std::size_t i = 1; i < sessions.size(); ++i) {
    EXPECT_EQ(sessions[i]->sessionData().size(), 2u) << i;
    LookupList lookup;
    sessions[i]->read(lookup);  // restores the kept subscription
    EXPECT_TRUE(readsNewSample(*worker, *sessions[i], rate)) << "session " << i << " never streams again";
  }
}

TEST(RouterConnection, ASessionRefusedARecordGetsOneAtALaterStepAndStreamsAgain) {
  vqAsyncServer::Timing timing;
  timing.recordRetryNs = 0;
  RouterHarness harness(timing);
  std::vector<std::shared_ptr<impl::vqAsyncSession>> sessions;
  for (int i = 0; i < 2; ++i) sessions.push_back(harness.attach());
  const std::string rate = "/DEV123/DEMODS/0/RATE";
  returnRefusingTheFirstRecord(harness, sessions, rate);
  if (HasFatalFailure()) return;
  const auto worker = harness.worker(0);
  ASSERT_TRUE(worker);
  ASSERT_EQ(sessions[0]->sessionData().size(), 1u) << "refused at the connection";

  ASSERT_TRUE(harness.stepUntil([&] { return sessions[0]->sessionData().size() == 2; }))
      << "the refused session never gets a record while the device serves";
  LookupList lookup;
  sessions[0]->read(lookup);  // restores the kept subscription
  EXPECT_TRUE(readsNewSample(*worker, *sessions[0], rate));
  // The others keep the one record they have.
  harness.router().manageDevices();
  EXPECT_EQ(sessions[1]->sessionData().size(), 2u);
  EXPECT_EQ(worker->sessionCount(), 2u);
}

const char* const kRate = "/DEV123/DEMODS/0/RATE";

// Retries of a missing record: DEV123 came back refusing the first of the
// sessions subscribed to its rate a record, and as many calls in a row as
// the behaviour says.
class RecordRetry : public ::testing::Test {
protected:
  void returnRefusing(std::int64_t retryNs, std::size_t sessionCount, StandInBehaviour refusing) {
    vqAsyncServer::Timing timing;
    timing.recordRetryNs = retryNs;
    harness_i = std::make_unique<RouterHarness>(timing);
    for (std::size_t i = 0; i < sessionCount; ++i) sessions_i.push_back(harness_i->attach());
    returnRefusingTheFirstRecord(*harness_i, sessions_i, kRate, refusing);
    if (HasFatalFailure()) return;
    worker_i = harness_i->worker(0);
    ASSERT_TRUE(worker_i);
  }

  // The device thread takes no step from here on, until resumed.
  bool pauseDevice() {
    worker_i->pause(true);
    return waitUntil([&] { return worker_i->pauseSeen(); });
  }

  // The first session streams the device's rate again.
  bool firstStreamsAgain() {
    LookupList lookup;
    sessions_i[0]->read(lookup);  // restores the kept subscription
    return readsNewSample(*worker_i, *sessions_i[0], kRate);
  }

  test::LogRecorder log_i;
  std::unique_ptr<RouterHarness> harness_i;
  std::vector<std::shared_ptr<impl::vqAsyncSession>> sessions_i;
  std::shared_ptr<test::StandInDeviceImpl> worker_i;
};

// The server thread admits new clients between its device steps: a retry
// that waits on a device that does not serve must not hold a step, or every
// client connecting meanwhile waits for the device too.
TEST_F(RecordRetry, AWaitOnADeviceThatDoesNotServeHoldsUpNoServerStep) {
  StandInBehaviour refusing;
  refusing.sessionTimeout = 20;  // far beyond anything the step may take
  returnRefusing(0, 2, refusing);
  if (HasFatalFailure()) return;
  ASSERT_EQ(log_i.count(logging::error, kRefused), 1u);

  const std::uint32_t asked = worker_i->sessionsAsked();
  ASSERT_TRUE(pauseDevice());
  const auto start = std::chrono::steady_clock::now();
  harness_i->router().manageDevices();
  const auto took = std::chrono::steady_clock::now() - start;
  RecordProperty("serverStepMicroseconds",
                 std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(took).count()));
  // The paused device serves no hand-over: once asked, the retry waits until
  // the device steps again or its time-out gives up (and logs the refusal).
  ASSERT_TRUE(waitUntil([&] { return worker_i->sessionsAsked() > asked; })) << "no retry";
  ASSERT_EQ(log_i.count(logging::error, kRefused), 1u) << "the server step came back only when the retry gave up";
  EXPECT_EQ(sessions_i[0]->sessionData().size(), 1u);
  // Steps while it waits start no second retry beside it.
  for (int i = 0; i < 20; ++i) harness_i->router().manageDevices();
  EXPECT_EQ(worker_i->sessionsAsked(), asked + 1);

  worker_i->pause(false);
  ASSERT_TRUE(harness_i->stepUntil([&] { return sessions_i[0]->sessionData().size() == 2; }))
      << "the waiting retry's record never reached the session";
  EXPECT_TRUE(firstStreamsAgain());
  EXPECT_EQ(log_i.count(logging::error, kRefused), 1u);
  EXPECT_EQ(sessions_i[1]->sessionData().size(), 2u);
  EXPECT_EQ(worker_i->sessionCount(), 2u);
}

// A client attaching while a device does not serve holds the session list
// for as long as it waits for its record there: the retry's part of the
// server step waits for nobody.
TEST_F(RecordRetry, AnAttachWaitingOnADeviceThatDoesNotServeHoldsUpNoServerStep) {
  StandInBehaviour refusing;
  refusing.sessionTimeout = 20;  // far beyond anything the step may take
  returnRefusing(0, 1, refusing);
  if (HasFatalFailure()) return;

  ASSERT_TRUE(pauseDevice());
  const std::uint32_t asked = worker_i->sessionsAsked();
  auto late = std::make_shared<impl::vqAsyncSession>(harness_i->routerPtr());
  std::atomic<bool> attached{false};
  std::thread attacher([&] {
    harness_i->router().attachSession(late);
    attached = true;
  });
  // The attach asks the paused device, and waits.
  ASSERT_TRUE(waitUntil([&] { return worker_i->sessionsAsked() > asked; })) << "no attach";
  harness_i->router().manageDevices();
  EXPECT_FALSE(attached) << "the server step came back only when the attach gave up";

  worker_i->pause(false);
  attacher.join();
  EXPECT_EQ(late->sessionData().size(), 2u);
  ASSERT_TRUE(harness_i->stepUntil([&] { return sessions_i[0]->sessionData().size() == 2; }));
  EXPECT_TRUE(firstStreamsAgain());
  harness_i->router().manageDevices();
  EXPECT_EQ(late->sessionData().size(), 2u);
  EXPECT_EQ(log_i.count(logging::error, kRefused), 1u);
}

// A device whose thread runs yet keeps refusing is asked less and less often,
// and a row of refusals is logged once, then the record it gives at last.
TEST_F(RecordRetry, ADeviceThatKeepsRefusingIsAskedLessOftenAndLoggedOnce) {
  StandInBehaviour refusing;
  refusing.refusedSessions = 6;  // at the connection and at five retries
  returnRefusing(50'000'000, 1, refusing);
  if (HasFatalFailure()) return;

  ASSERT_TRUE(harness_i->stepUntil([&] { return sessions_i[0]->sessionData().size() == 2; }, std::chrono::seconds(30)));
  const auto asked = worker_i->sessionAskTimes();
  ASSERT_EQ(asked.size(), 7u);
  // After each refusal of a retry the wait doubles: 50, 100, 200, 400, 800 ms.
  for (std::size_t i = 2; i < asked.size(); ++i) {
    EXPECT_GE(asked[i] - asked[i - 1], std::chrono::milliseconds(50 << (i - 2))) << "retry " << i;
  }
  EXPECT_EQ(log_i.count(logging::error, kRefused), 2u) << "logged at the connection and at the first retry only";
  EXPECT_EQ(log_i.count(logging::status, "Gave 1 session(s) their missing record on device 'DEV123'."), 1u);
  EXPECT_TRUE(firstStreamsAgain());
}

// A device thread that takes no step serves no hand-over: a retry would
// only wait out its time-out. It is asked again once it steps.
TEST_F(RecordRetry, ADeviceThatTakesNoStepIsAskedAgainOnlyOnceItSteps) {
  StandInBehaviour refusing;
  refusing.refusedSessions = 3;  // at the connection and at two retries
  returnRefusing(0, 1, refusing);
  if (HasFatalFailure()) return;

  ASSERT_TRUE(pauseDevice());
  // The stand-in refuses before it asks its thread: the first retry comes back at once.
  ASSERT_TRUE(harness_i->stepUntil([&] { return log_i.count(logging::error, kRefused) == 2; }));
  EXPECT_EQ(worker_i->sessionsAsked(), 2u);
  EXPECT_FALSE(harness_i->stepUntil([&] { return worker_i->sessionsAsked() != 2; }, std::chrono::milliseconds(300)))
      << "asked again while its thread took no step";

  worker_i->pause(false);
  ASSERT_TRUE(harness_i->stepUntil([&] { return sessions_i[0]->sessionData().size() == 2; }));
  EXPECT_EQ(worker_i->sessionsAsked(), 4u);
  EXPECT_EQ(log_i.count(logging::error, kRefused), 2u);
  EXPECT_TRUE(firstStreamsAgain());
}

// Counts the blocks it holds: allocate_shared makes a session and its
// control block in one, which goes back only when no weak_ptr is left.
template <class T>
struct CountingAllocator {
  using value_type = T;
  explicit CountingAllocator(int& live) : live(&live) {}
  template <class U>
  CountingAllocator(const CountingAllocator<U>& other) : live(other.live) {}  // NOLINT(google-explicit-constructor)
  T* allocate(std::size_t n) {
    ++*live;
    return std::allocator<T>().allocate(n);
  }
  void deallocate(T* p, std::size_t n) {
    --*live;
    std::allocator<T>().deallocate(p, n);
  }
  template <class U>
  bool operator==(const CountingAllocator<U>& other) const {
    return live == other.live;
  }
  template <class U>
  bool operator!=(const CountingAllocator<U>& other) const {
    return live != other.live;
  }
  int* live;
};

TEST(RouterConnection, EndedSessionsLeaveNothingOfThemInTheRouter) {
  int live = 0;  // outlives the router, which may let the last block go
  RouterHarness harness;
  EXPECT_TRUE(harness.connect(1));
  for (int i = 0; i < 50; ++i) {
    auto session = std::allocate_shared<impl::vqAsyncSession>(CountingAllocator<impl::vqAsyncSession>(live),
                                                              harness.routerPtr());
    harness.router().attachSession(session);
  }
  // A client connecting after they all ended finds them gone.
  auto last = std::allocate_shared<impl::vqAsyncSession>(CountingAllocator<impl::vqAsyncSession>(live),
                                                         harness.routerPtr());
  harness.router().attachSession(last);
  EXPECT_EQ(live, 1);
}

TEST(RouterConnection, TimeStampCountsMicrosecondsSinceStart) {
  RouterHarness harness;
  const std::uint64_t first = harness.router().getTimeStamp();
  sleepMs(20);
  const std::uint64_t second = harness.router().getTimeStamp();
  EXPECT_GE(second - first, 20'000u);
  EXPECT_LT(second - first, 2'000'000u);
}

}  // namespace
}  // namespace routertest
}  // namespace norvex
