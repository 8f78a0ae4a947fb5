// A module's thread through a device that leaves the data server and comes
// back, on a test module connected to a scripted server: its device answers
// once the test gives it its clock, and the setting the running measurement
// gets at every step once the test gives it a value.
#include "ModuleFixture.hpp"
#include "VQAPIException.hpp"
#include "WaitSupport.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace norvex {
namespace test {
namespace {

constexpr const char* kSample = "/dev8/demods/0/sample";
constexpr const char* kSetting = "/dev8/demods/0/rate";
constexpr const char* kClock = "/dev8/clockbase";

struct ModuleThroughADeviceReturn : ::testing::Test {
  // A running measurement of the device's demodulator.
  void SetUp() override {
    module = std::make_unique<TestModule>(carrier, "127.0.0.1", server.port(), VQ_API_VERSION_5, "", "sweep");
    module->subscribe(kSample);
    module->start();
    module->execute();
  }
  void TearDown() override {
    module->stop();
    EXPECT_TRUE(waitUntil([&] { return module->stopped(); }));
  }
  // Subscriptions of the sample asked for, plain or tagged.
  std::size_t subscriptions() {
    return server.requests(ConnectionFakeServer::SUBSCRIBE, kSample).size() +
           server.requests(ConnectionFakeServer::SUBSCRIBE_TAGGED, kSample).size();
  }
  std::string failure() {
    std::exception_ptr error;
    if (!carrier.error(error)) return std::string();
    return messageOf([&] { std::rethrow_exception(error); });
  }

  TemporaryHome home;
  ConnectionFakeServer server;
  exception::ExceptionCarrier carrier;
  std::unique_ptr<TestModule> module;
};

// The setting is refused while the device does not answer either: the
// module waits, asking for the device, instead of handing the refusal to its
// owner; once the device answers it subscribes again what it had and its
// measurement goes on.
TEST_F(ModuleThroughADeviceReturn, ARefusalWhileTheDeviceIsAwayWaitsForItAndTheMeasurementGoesOnOnceItIsBack) {
  module->impl().readEachStep(kSetting);
  ASSERT_TRUE(waitUntil([&] { return module->impl().deviceAway() || carrier.holdsException(); }));
  ASSERT_EQ(failure(), "") << "the module handed the refusal on";
  const std::size_t asked = server.requests(ConnectionFakeServer::GET, kClock).size();
  ASSERT_TRUE(waitUntil([&] { return server.requests(ConnectionFakeServer::GET, kClock).size() >= asked + 3; }))
      << "the module does not ask for its device";
  const std::uint64_t steps = module->impl().steps();
  const std::size_t subscribed = subscriptions();
  EXPECT_TRUE(module->impl().deviceAway());
  EXPECT_FALSE(carrier.holdsException());

  server.setValue(kSetting, doubleValue(1e3));
  server.setValue(kClock, doubleValue(60e6));
  ASSERT_TRUE(waitUntil([&] { return !module->impl().deviceAway(); }));
  // The server takes the subscription in its own time.
  EXPECT_TRUE(waitUntil([&] { return subscriptions() > subscribed; })) << "not subscribed again";
  ASSERT_TRUE(waitUntil([&] { return module->impl().steps() >= steps + 2; })) << "the measurement does not go on";
  EXPECT_EQ(failure(), "");
  EXPECT_FALSE(module->stopped());
  EXPECT_FALSE(module->finished());
}

// A step that fails for good, the device answering: its setting refused, or
// a fault of the module's own. The measurement stops, the thread does not:
// its owner hears which module stopped and why once, in a sentence, not the
// client core's raw text of the refusal; nothing reaches the carrier (a web
// session ends on what reaches it), and the module executes again.
TEST_F(ModuleThroughADeviceReturn, AFailedStepStopsTheMeasurementWithASentenceAndTheModuleRunsAgain) {
  struct Case {
    const char* cause;
    bool refusal;
    const char* sentence;
  } const cases[] = {
      {"a refusal while the device answers", true,
       "The sweeper stopped: the data server refused its request of /dev8/demods/0/rate (Value or Node not found)."},
      {"a fault of its own", false, "The test module failed on request."},
  };
  server.setValue(kClock, doubleValue(60e6));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cause);
    if (c.refusal) {
      // The setting has no value: the server refuses it.
      module->impl().readEachStep(kSetting);
    } else {
      module->set("sweep/throw", std::int64_t(1));
    }
    std::string heard;
    ASSERT_TRUE(waitUntil([&] {
      heard = messageOf([&] { module->reportError(); });
      return heard != "(no exception)" || carrier.holdsException();
    }));
    EXPECT_EQ(failure(), "") << "the failure reached the carrier";
    EXPECT_EQ(heard, c.sentence);
    EXPECT_EQ(messageOf([&] { module->reportError(); }), "(no exception)") << "told twice";
    EXPECT_TRUE(waitUntil([&] { return module->finished(); })) << "the measurement goes on";
    EXPECT_FALSE(module->stopped()) << "the thread ended";
    EXPECT_FALSE(module->impl().deviceAway());

    // What failed holds now: the module measures again.
    server.setValue(kSetting, doubleValue(1e3));
    module->execute();
    const std::uint64_t steps = module->impl().steps();
    ASSERT_TRUE(waitUntil([&] { return module->impl().steps() >= steps + 3; }));
    EXPECT_FALSE(module->finished()) << "the new measurement was ended by the old failure";
    EXPECT_EQ(messageOf([&] { module->reportError(); }), "(no exception)");
  }
  EXPECT_FALSE(carrier.holdsException());
}

// The data server hands a session a returned device's data a moment before
// its requests reach the device: a step taken then is refused as for a
// device away, and the device answers by the time the module asks for it.
// The node it refused answers too: the module takes the step again and
// measures on, without a word to its owner. A node the listing names that
// the server refuses again once the step is taken again is refused for
// good, and a step whose failure ended the measurement (a sweep restarted
// on its thread) has nothing to take again: the module stops with its
// sentence.
TEST(ModuleRefusedAsTheDeviceReturns, TakesTheStepAgainUnlessTheNodeIsRefusedAgain) {
  const char* const stopped =
      "The sweeper stopped: the data server refused its request of /dev8/demods/0/rate (Value or Node not found).";
  struct Case {
    const char* what;
    std::size_t refusals;
    bool failureEnds;
    const char* sentence;
    std::size_t gets;  // of the node, until the module stopped (0: it goes on)
  } const cases[] = {
      {"refused once, as the device was listed again", 1, false, "(no exception)", 0},
      {"refused again after the step was taken again", 1000, false, stopped, 2},
      {"refused once, the failure ending the measurement", 1, true, stopped, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TemporaryHome home;
    ConnectionFakeServer server;
    exception::ExceptionCarrier carrier;
    // The device answers, and lists the node the step reads.
    server.setValue(kClock, doubleValue(60e6));
    server.setValue(kSetting, doubleValue(1e3));
    server.setListing("/dev8/demods/0", "rate\nsample");
    TestModule module(carrier, "127.0.0.1", server.port(), VQ_API_VERSION_5, "", "sweep");
    module.subscribe(kSample);
    module.start();
    module.execute();
    server.refuseGets(kSetting, c.refusals);
    module.impl().failureEnds(c.failureEnds);
    module.impl().readEachStep(kSetting);

    // Past the refusal: the step's read answered and the measurement took
    // steps after it, or the module said why it stopped.
    std::string heard = "(no exception)";
    const auto gets = [&] { return server.requests(ConnectionFakeServer::GET, kSetting).size(); };
    ASSERT_TRUE(waitUntil([&] {
      heard = messageOf([&] { module.reportError(); });
      return heard != "(no exception)" || carrier.holdsException() || gets() > c.refusals + 3;
    }));
    EXPECT_EQ(heard, c.sentence);
    EXPECT_FALSE(carrier.holdsException());
    EXPECT_FALSE(module.stopped()) << "the thread ended";
    if (c.gets == 0) {
      EXPECT_FALSE(module.finished()) << "the measurement ended";
    } else {
      // Taken again at most once, not until the refusal happens to stop.
      EXPECT_EQ(gets(), c.gets);
      EXPECT_TRUE(waitUntil([&] { return module.finished(); })) << "the measurement goes on";
    }
    module.stop();
    EXPECT_TRUE(waitUntil([&] { return module.stopped(); }));
  }
}

}  // namespace
}  // namespace test
}  // namespace norvex
