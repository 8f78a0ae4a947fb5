// The module base's parameters by path, change marks, listing and finish, on a
// test module connected to a scripted server.
#include "ModuleFixture.hpp"
#include "VQAPIException.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <exception>
#include <limits>
#include <string>
#include <thread>

namespace norvex {
namespace test {
namespace {

// The cast gives null for a node of any other kind, so pass only nodes of doubles whose latest
// chunk holds a sample.
double valueOf(const vqNodePtr& node) {
  return std::dynamic_pointer_cast<vqData<CoreDouble>>(node)->latestChunk().samples.back().value;
}

// The modules are locals of the test bodies, so they are destroyed before the server and the
// carrier they were made with.
struct ModuleOnFakeServer : ::testing::Test {
  TemporaryHome home;
  ConnectionFakeServer server;
  exception::ExceptionCarrier carrier;
  // The name given here is the first element of every parameter path of the module, as in
  // "sweep/rate" for "sweep".
  std::unique_ptr<TestModule> make(const std::string& name) {
    return std::make_unique<TestModule>(carrier, "127.0.0.1", server.port(), VQ_API_VERSION_5, "", name);
  }
};

// The name must match the whole first element: "/trigger/rate" fails for its leading slash and
// "triggers/rate" for one letter more. "trigger/nothing" passes that check and fails only when the
// parameter is looked up, hence its other message.
TEST_F(ModuleOnFakeServer, AddressesParametersOnlyByTheModuleNameAsFirstElement) {
  auto module = make("trigger");
  struct Case {
    const char* path;
    const char* error;  // empty: accepted
  } const cases[] = {
      {"trigger/rate", ""},
      {"trigger/count", ""},
      {"trigger/nothing", "Path trigger/nothing not found."},
      {"/trigger/rate", "The path \"/trigger/rate\" does not address the module \"trigger\""},
      {"/dev8/triggers/in/0/level", "The path \"/dev8/triggers/in/0/level\" does not address the module \"trigger\""},
      {"/dev1/demods/0/trigger", "The path \"/dev1/demods/0/trigger\" does not address the module \"trigger\""},
      {"triggers/rate", "The path \"triggers/rate\" does not address the module \"trigger\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    if (*c.error == 0) {
      EXPECT_NO_THROW(module->set(c.path, 2.5));
    } else {
      try {
        module->set(c.path, 2.5);
        // Reached only if set did not throw; without it a wrongly accepted path would pass the
        // test unnoticed.
        ADD_FAILURE() << "accepted";
      } catch (const VQAPIException& e) {
        EXPECT_EQ(std::string(e.what()), c.error);
        // The general error every module error carries, which MATLAB scripts
        // catch; its type tells a client it names nothing.
        EXPECT_EQ(e.status(), 0x8000u);
        EXPECT_NE(dynamic_cast<const VQModulePathNotFound*>(&e), nullptr);
      }
    }
  }
  // A device path holding the name is subscribed on the module's connection,
  // not mistaken for a parameter.
  module->subscribe("/dev8/triggers/in/0/level");
  EXPECT_EQ(module->impl().subscribedDevicePaths().count("/dev8/triggers/in/0/level"), 1u);
  // One request at the server shows that the path was sent on, not just noted in the module.
  EXPECT_EQ(server.requests(ConnectionFakeServer::SUBSCRIBE, "/dev8/triggers/in/0/level").size(), 1u);
  try {
    // The path exists but holds an integer, so the error is about the type, not about a path that
    // was not found.
    module->set("trigger/count", std::string("x"));
    ADD_FAILURE() << "accepted";
  } catch (const VQAPIException& e) {
    EXPECT_EQ(std::string(e.what()), "Path trigger/count is not a string parameter.");
  }
}

TEST_F(ModuleOnFakeServer, ReadReportsEachParameterOnceAndThenOnlyChanges) {
  auto module = make("sweep");
  DAQNodeTree tree;
  module->read(tree, false);
  // The five are any, count, rate, save/directory and throw, as the listing test spells out.
  EXPECT_EQ(tree.size(), 5u) << "the first read reports every parameter";

  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // What counts as a change is relative to the value: 1.0 to 1.0 + 1e-13 is none, yet 0.0 to
  // 1e-300 is one, which a fixed tolerance would hide. NaN after NaN is no change, although the
  // two compare unequal.
  struct Case {
    double before;
    double after;
    bool reported;
  } const cases[] = {
      {1.0, 1.0, false}, {1.0, 1.0 + 1e-13, false}, {1.0, 1.0 + 1e-9, true}, {nan, nan, false},
      {1.0, nan, true},  {nan, 1.0, true},          {1.0, inf, true},        {inf, inf, false},
      {inf, -inf, true}, {0.0, 0.0, false},         {0.0, 1e-300, true},
  };
  // A user's infinity is refused; the module's own results may be one.
  const auto set = [&](double value) {
    if (std::isinf(value)) {
      module->impl().writeRate(value);
    } else {
      module->set("sweep/rate", value);
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.before) + " -> " + std::to_string(c.after));
    set(c.before);
    // This read uses up the mark that setting `before` may have left, so the next one can report
    // only the step to `after`.
    tree.clear();
    module->read(tree, false);
    set(c.after);
    tree.clear();
    module->read(tree, false);
    EXPECT_EQ(tree.count("/rate"), c.reported ? 1u : 0u);
    // Holds in both outcomes: the tree has the rate alone or nothing, so no other parameter was
    // marked along with it.
    EXPECT_EQ(tree.size(), tree.count("/rate"));
    if (c.reported) {
      const double got = valueOf(tree["/rate"]);
      // NaN equals nothing, not even itself, so that case needs isnan on both sides.
      EXPECT_TRUE(got == c.after || (std::isnan(got) && std::isnan(c.after)));
    }
  }
  module->set("sweep/rate", 2.0);
  for (const double wrong : {inf, -inf}) {
    EXPECT_THROW(module->set("sweep/rate", wrong), VQOutOfRangeException);
    DAQNodeTree rate;
    module->get("sweep/rate", rate);
    // A refused value leaves the parameter as it was, here at the 2.0 set before the loop.
    EXPECT_EQ(valueOf(rate["/rate"]), 2.0);
  }
  // An unsubscribed parameter is not reported; an integer takes a double
  // truncated toward zero.
  module->unsubscribe("sweep/rate");
  // The rate does change here, from 2.0 to 42.0, so only the missing subscription can keep it out
  // of the read below.
  module->set("sweep/rate", 42.0);
  module->set("sweep/count", -2.9);
  tree.clear();
  module->read(tree, false);
  ASSERT_EQ(tree.size(), 1u);
  // Rounding down would give -3 for -2.9; truncation gives -2.
  EXPECT_EQ(std::dynamic_pointer_cast<vqData<CoreInteger>>(tree["/count"])->latestChunk().samples.back().value, -2);
}

TEST_F(ModuleOnFakeServer, GetAndListByKeyAndPattern) {
  auto module = make("sweep");
  DAQNodeTree tree;
  module->get("sweep/*", tree);
  EXPECT_EQ(tree.size(), 5u);
  module->get("sweep/rate", tree);
  // The tree still held five entries before this call, so a size of 1 shows that get replaces the
  // content and does not add to it.
  ASSERT_EQ(tree.size(), 1u);
  EXPECT_EQ(valueOf(tree["/rate"]), 1.0);
  // A name or a pattern that names no parameter is told, not answered
  // with nothing; the module's name alone gives all.
  for (const char* path : {"sweep/none", "sweep/no*", "sweep/rate/x"}) {
    SCOPED_TRACE(path);
    EXPECT_THROW(module->get(path, tree), VQModulePathNotFound);
  }
  for (const char* path : {"sweep", "sweep/"}) {
    module->get(path, tree);
    EXPECT_EQ(tree.size(), 5u) << path;
  }

  // Unlike get, listNodes appends: the entry already in the vector stays in front of the new ones.
  std::vector<std::string> paths{"kept"};
  module->listNodes("sweep", 1, paths);
  EXPECT_EQ(paths, (std::vector<std::string>{"kept", "sweep/any", "sweep/count", "sweep/rate", "sweep/save/directory",
                                             "sweep/throw"}));
  paths.clear();
  // With 0 as second argument nothing is listed, and a single parameter has nothing below it to
  // list even with 1. Both calls append to the same vector, so one check covers the two.
  module->listNodes("sweep", 0, paths);
  module->listNodes("sweep/rate", 1, paths);
  EXPECT_TRUE(paths.empty());
  // An inner node lists what lies below it, with full paths from the module name on.
  module->listNodes("sweep/save", 1, paths);
  EXPECT_EQ(paths, std::vector<std::string>{"sweep/save/directory"});
}

TEST_F(ModuleOnFakeServer, FinishReturnsWhenIdleAndFailsWhenTheThreadDoesNotReact) {
  auto module = make("sweep");
  // No thread was started and nothing was executed yet, so there is nothing to wait for.
  module->finish();
  // Running but without a thread: nobody answers the finish request.
  module->impl().setTimeout(1);
  module->execute();
  try {
    module->finish();
    ADD_FAILURE() << "finished";
  } catch (const VQAPIException& e) {
    EXPECT_EQ(std::string(e.what()), "Could not stop the module thread.");
  }
  // With its thread running it finishes.
  module->start();
  // This is the same module whose finish failed above: that failure must not keep a later finish
  // from succeeding.
  module->finish();
  EXPECT_TRUE(module->finished());
  module->stop();
}

TEST_F(ModuleOnFakeServer, DeviceSubscriptionsOnlyWhileIdle) {
  auto module = make("sweep");
  module->subscribe("/dev8/demods/0/sample");
  module->subscribe("/dev8/demods/1/sample");
  module->subscribe("/dev8/demods/*/sample");
  // Three calls leave two entries, not three; the pattern matches both paths subscribed before it.
  EXPECT_EQ(module->impl().subscribedDevicePaths().size(), 2u);
  module->unsubscribe("/dev8/demods/*/sample");
  EXPECT_TRUE(module->impl().subscribedDevicePaths().empty());
  // The pattern itself goes to the server, in one request.
  EXPECT_EQ(server.requests(ConnectionFakeServer::UNSUBSCRIBE, "/dev8/demods/*/sample").size(), 1u);
  // No thread is started in this test, so execute alone is enough to have device subscriptions
  // refused.
  module->execute();
  EXPECT_THROW(module->subscribe("/dev8/demods/0/sample"), VQAPIException);
  EXPECT_THROW(module->unsubscribe("/dev8/demods/0/sample"), VQAPIException);
  module->subscribe("sweep/*");  // parameters any time
}

// A failure of the module's thread ends its measurement, not the thread: the
// owner hears it once, of its own type; the carrier (whose holder, a web
// session, ends on what it gets) gets nothing.
TEST_F(ModuleOnFakeServer, AThreadFailureReachesTheOwnerOnce) {
  auto module = make("sweep");
  module->start();
  // Setting this parameter makes the module's thread fail, with the message checked below.
  module->set("sweep/throw", std::int64_t(1));
  std::string heard;
  // The failure arises on the other thread, so the owner polls: up to 500 tries 10 ms apart, about
  // 5 s. If none throws, `heard` stays empty and the comparison below fails.
  for (int i = 0; i < 500 && heard.empty(); ++i) {
    try {
      module->reportError();
    } catch (const VQException& e) {
      heard = e.what();
    }
    if (heard.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(heard, "The test module failed on request.");
  // Reporting uses the error up, so a second call has nothing left to throw.
  EXPECT_NO_THROW(module->reportError());
  std::exception_ptr failure;
  EXPECT_FALSE(carrier.error(failure)) << exception::describe(failure);
  // The thread outlives the failure and ends only with the stop below.
  EXPECT_FALSE(module->stopped());
  module->stop();
}

TEST_F(ModuleOnFakeServer, AllDemodulatorsOfTheDeviceAreMarkedEvenBeyondTheList) {
  // The listing has an empty line, which is skipped, and index 5, which lies beyond the two infos
  // given, so the vector must grow to six.
  server.setListing("/dev8/demods/", "0\n1\n\n5\n");
  auto module = make("sweep");
  std::vector<DemodInfo> infos(2);
  std::vector<std::uint64_t> indices;
  impl::handleDemodInfoSubscriptions("/dev8/demods/*/sample", infos, indices, module->impl().connection(), "dev8",
                                     impl::SubscribeOneDemodInfo, impl::SubscribeAllDemodInfo);
  ASSERT_EQ(infos.size(), 6u);
  EXPECT_EQ(indices, (std::vector<std::uint64_t>{0, 1, 2, 3, 4, 5}));
  // Entries 2, 3 and 4 exist only to reach index 5; the device did not list them, so they stay
  // unmarked.
  const bool marked[] = {true, true, false, false, false, true};
  for (std::size_t i = 0; i < infos.size(); ++i) EXPECT_EQ(infos[i].subscribed, marked[i]) << i;
  server.setListing("/dev8/demods/", "0\nx\n");
  // A listing line that is no number is an error, unlike the empty line above.
  EXPECT_THROW(impl::SubscribeAllDemodInfo(infos, module->impl().connection(), "dev8"), VQAPIException);
}

TEST_F(ModuleOnFakeServer, HistoryFollowsTheResultRecordsAndTakesWaveProperties) {
  auto module = make("sweep");
  DAQNodeTree results;
  auto data = std::make_shared<vqData<CoreDouble>>(true);
  data->grow(2);
  results["/a"] = data;
  module->impl().updateHistory(results, 5);
  auto history = std::dynamic_pointer_cast<vqData<vqWaveProperty>>(results["/history"]);
  ASSERT_TRUE(history);
  EXPECT_TRUE(history->allChunks());
  ASSERT_EQ(history->size(), 2u);
  // The history gets a chunk for each of the two result chunks, but only the newest gets an entry.
  EXPECT_TRUE(history->chunks().front()->samples.empty());
  ASSERT_EQ(history->latestChunk().samples.size(), 1u);
  EXPECT_EQ(history->latestChunk().samples[0].id, 5u);
  EXPECT_EQ(history->latestChunk().samples[0].status, 1u);
  module->impl().updateHistory(results, 6);  // the latest record has its entry
  EXPECT_EQ(history->latestChunk().samples[0].id, 5u);

  // Ids 5, 4, 3 from the newest chunk back; 5 and 3 are renamed, 4 of the
  // list comes after 3 and is not found.
  data->grow(1);
  module->impl().updateHistory(results, 7);
  // The oldest chunk is still empty; without an entry here, samples.back() in the loops below
  // would act on an empty vector.
  history->chunks().front()->samples.push_back(vqWaveProperty{0, "", 3, 1, 0, 0});
  for (auto& chunk : history->chunks()) chunk->samples.back().id = 0;
  auto chunk = history->chunks().begin();
  // The chunks run from oldest to newest, so the newest gets id 5.
  for (std::uint64_t id : {3u, 4u, 5u}) (*chunk++)->samples.back().id = id;
  auto property = [](std::uint64_t id, const char* name) {
    vqWaveProperty p;
    p.id = id;
    p.name = name;
    return p;
  };
  module->impl().setWavePropertiesImpl(results, "sweep/history",
                                       {property(5, "five"), property(3, "three"), property(4, "four")});
  chunk = history->chunks().begin();
  EXPECT_EQ((*chunk++)->samples.back().name, "three");
  // Id 4 keeps its empty name: the search has already passed its chunk on the way back to 3.
  EXPECT_EQ((*chunk++)->samples.back().name, "");
  EXPECT_EQ((*chunk++)->samples.back().name, "five");
  // An unsorted list is refused, the host goes on.
  EXPECT_THROW(module->impl().setWavePropertiesImpl(results, "sweep/history", {property(3, ""), property(5, "")}),
               VQAPIException);
  // A path without a history node is refused even when the list is empty.
  EXPECT_THROW(module->impl().setWavePropertiesImpl(results, "sweep/nothing", {}), VQAPIException);
}

}  // namespace
}  // namespace test
}  // namespace norvex
