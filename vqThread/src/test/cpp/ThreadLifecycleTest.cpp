// Start, run, stop and the life of thread objects and their children.
#include "TestThreads.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

namespace norvex {
namespace test {
namespace {

// Drives thread objects through start, stop, failure and release, and checks their three state
// flags and the events noted by their probes. A start runs pre once, then run repeatedly until a
// stop, then post, on a worker thread. Children start and stop with their parent, which counts as
// stopped only when they have ended too. Gates hold a worker inside a step, so that states which
// would otherwise pass quickly can be observed.
struct StateCase {
  const char* name;
  // Drives a fresh object into the state; the gate holds a blocking run.
  std::function<void(Made&, Gate&)> drive;
  bool illegal;
  bool loopRunning;
  bool stopped;
};

// loopRunning means that no stop or failure has ended the loop, not that a thread exists: a fresh
// object has loopRunning and stopped both true. A stop clears the first at once, while stopped
// turns true only after the worker has left its step.
const StateCase stateCases[] = {
    {"created", [](Made&, Gate&) {}, false, true, true},
    {"running",
     [](Made& m, Gate&) {
       m.thread->start();
       ASSERT_TRUE(waitFor([&] { return m.probe->runs > 2; }));
     },
     false, true, false},
    {"stopping",
     [](Made& m, Gate& gate) {
       // The step is set before start, so the worker cannot be reading it while it is assigned.
       m.thread->testImpl().onRun = [&gate](TestImpl&) { gate.pass(); };
       m.thread->start();
       ASSERT_TRUE(waitFor([&] { return m.probe->inRun.load(); }));
       m.thread->stop();  // the loop is still inside run
     },
     false, false, false},
    {"ended",
     [](Made& m, Gate&) {
       m.thread->start();
       ASSERT_TRUE(waitFor([&] { return m.probe->runs > 0; }));
       m.thread->stop();
       ASSERT_TRUE(waitFor([&] { return m.thread->stopped(); }));
     },
     false, false, true},
    {"failed",
     [](Made& m, Gate&) {
       m.thread->testImpl().onRun = [](TestImpl&) { throw std::runtime_error("broken"); };
       m.thread->start();
       ASSERT_TRUE(waitFor([&] { return m.thread->stopped(); }));
     },
     true, false, true},
    {"stopped before start",
     [](Made& m, Gate&) {
       m.thread->stop();
       m.thread->start();  // creates no thread
     },
     false, false, true},
};

TEST(ThreadLifecycle, StateTable) {
  for (const auto& c : stateCases) {
    SCOPED_TRACE(c.name);
    exception::ExceptionCarrier carrier;
    Gate gate;
    Made m = makeThread("State", carrier);
    c.drive(m, gate);
    EXPECT_EQ(m.thread->illegal(), c.illegal);
    EXPECT_EQ(m.thread->loopRunning(), c.loopRunning);
    EXPECT_EQ(m.thread->stopped(), c.stopped);

    // The "stopping" case still has its worker inside run. Without opening the gate first, the
    // wait below could not succeed before the gate gives up. For cases that already ended, stop is
    // simply called again.
    gate.open();
    m.thread->stop();
    ASSERT_TRUE(waitFor([&] { return m.thread->stopped(); }));
  }
}

TEST(ThreadLifecycle, PreOnceThenRunsThenPostOnTheWorkerThread) {
  exception::ExceptionCarrier carrier;
  Made m = makeThread("Order", carrier);
  EXPECT_EQ(m.thread->getName(), "Order");
  m.thread->start();
  // Three or more iterations still give a single "run" event, because the probe records only the
  // first. The event list compared below therefore has a fixed length.
  ASSERT_TRUE(waitFor([&] { return m.probe->runs >= 3; }));
  m.thread->stop();
  ASSERT_TRUE(waitFor([&] { return m.thread->stopped(); }));

  EXPECT_EQ(m.probe->eventsCopy(), (std::vector<std::string>{"pre", "run", "post"}));
  EXPECT_EQ(m.probe->pres, 1);
  EXPECT_EQ(m.probe->posts, 1);
  EXPECT_NE(m.probe->workerId, boost::this_thread::get_id());
  EXPECT_FALSE(m.thread->illegal());
  EXPECT_FALSE(carrier.holdsException());
}

TEST(ThreadLifecycle, StopBeforeTheFirstIterationStillRunsPreAndPost) {
  exception::ExceptionCarrier carrier;
  Gate gate;
  Made m = makeThread("Early", carrier, [&](TestImpl& t) { t.onPre = [&](TestImpl&) { gate.pass(); }; });
  m.thread->start();
  ASSERT_TRUE(waitFor([&] { return m.probe->inPre.load(); }));
  // The worker is held in pre, so the stop arrives before the loop's first check. run is then
  // skipped altogether, but post still follows because pre completed without an exception.
  m.thread->stop();
  gate.open();
  ASSERT_TRUE(waitFor([&] { return m.thread->stopped(); }));
  EXPECT_EQ(m.probe->runs, 0);
  EXPECT_EQ(m.probe->eventsCopy(), (std::vector<std::string>{"pre", "post"}));
}

TEST(ThreadLifecycle, StopBeforeStartCreatesNoThreadButALaterStartStartsTheChildren) {
  exception::ExceptionCarrier carrier;
  Made parent = makeThread("Parent", carrier);
  Made child = makeThread("Child", carrier);
  parent.thread->stop();
  EXPECT_TRUE(parent.thread->stopped());
  parent.thread->testImpl().addChild(child.thread);
  // The earlier stop keeps the parent from getting a thread, yet start is still passed on to the
  // child added since.
  parent.thread->start();

  ASSERT_TRUE(waitFor([&] { return child.probe->runs > 0; }));
  EXPECT_EQ(parent.probe->pres, 0);
  EXPECT_FALSE(parent.thread->stopped());  // its child runs

  // A second stop is needed: the first came before the child was added and did not reach it.
  parent.thread->stop();
  ASSERT_TRUE(waitFor([&] { return parent.thread->stopped(); }));
  EXPECT_EQ(child.probe->posts, 1);
  // post runs on an object's own worker, and the parent never had one.
  EXPECT_EQ(parent.probe->posts, 0);
}

TEST(ThreadLifecycle, ChildrenStartWithTheirParentOrAtOnceWhenAddedStarted) {
  exception::ExceptionCarrier carrier;
  Made parent = makeThread("Parent", carrier);
  Made a = makeThread("A", carrier);
  Made b = makeThread("B", carrier);
  Made c = makeThread("C", carrier);
  parent.thread->testImpl().addChildren({a.thread, b.thread});
  // A started thread is no longer stopped from the moment start() returns.
  EXPECT_TRUE(a.thread->stopped() && b.thread->stopped()) << "started before their parent";
  EXPECT_EQ(a.probe->pres + b.probe->pres, 0);

  parent.thread->start();
  ASSERT_TRUE(waitFor([&] { return a.probe->runs > 0 && b.probe->runs > 0; }));
  // The parent is already running, so no later start would reach this child; addStartChild has to
  // start it itself.
  parent.thread->testImpl().addStartChild(c.thread);
  ASSERT_TRUE(waitFor([&] { return c.probe->runs > 0; }));

  parent.thread->stop();
  ASSERT_TRUE(waitFor([&] { return parent.thread->stopped(); }));
  // One post each shows that the stop reached all three children, including the one added late,
  // and that their loops ended without an exception.
  for (Made* m : {&parent, &a, &b, &c}) EXPECT_EQ(m->probe->posts, 1) << m->thread->getName();
}

TEST(ThreadLifecycle, ABusyParentKeepsTheChildrenItStarts) {
  // The parent's loop removes stopped children after every step; children
  // that are about to be started must not look like such zombies.
  exception::ExceptionCarrier carrier;
  // Yielding in place of the default 1 ms sleep makes the parent's loop, and with it the removal
  // of stopped children, run as often as possible while the children start.
  Made parent = makeThread("Parent", carrier,
                           [](TestImpl& t) { t.onRun = [](TestImpl&) { boost::this_thread::yield(); }; });
  std::vector<Made> children;
  std::vector<std::shared_ptr<VQBase>> facades;
  for (int i = 0; i < 32; ++i) {
    children.push_back(makeThread("Child", carrier));
    facades.push_back(children.back().thread);
  }
  parent.thread->testImpl().addChildren(facades);
  facades.clear();
  std::vector<std::shared_ptr<Probe>> probes;
  // The probes are copied out first, as they must remain readable after the thread objects are
  // released.
  for (auto& child : children) probes.push_back(child.probe);
  // With the facades cleared too, a child the parent wrongly dropped would be destroyed at once
  // and show in its probe. A pointer left here would hide that.
  children.clear();  // only the parent holds them

  parent.thread->start();
  ASSERT_TRUE(waitFor([&] {
    for (const auto& probe : probes) {
      if (probe->runs == 0) return false;
    }
    return true;
  }));
  // Many more steps of the parent, each of which would drop a child it took
  // for stopped.
  const int steps = parent.probe->runs;
  // If the parent had made 40 steps by now, this waits for step 141, which gives its clean-up at
  // least a hundred more chances to drop a child.
  ASSERT_TRUE(waitFor([&] { return parent.probe->runs > steps + 100; }));
  for (const auto& probe : probes) EXPECT_FALSE(probe->destroyed);

  parent.thread->stop();
  ASSERT_TRUE(waitFor([&] { return parent.thread->stopped(); }));
}

TEST(ThreadLifecycle, ParentIsNotStoppedWhileAChildStillRuns) {
  exception::ExceptionCarrier carrier;
  Gate gate;
  Made parent = makeThread("Parent", carrier);
  Made child = makeThread("Child", carrier, [&](TestImpl& t) { t.onRun = [&](TestImpl&) { gate.pass(); }; });
  parent.thread->testImpl().addChild(child.thread);
  parent.thread->start();
  ASSERT_TRUE(waitFor([&] { return child.probe->inRun.load(); }));

  parent.thread->stop();
  // post marks the end of the parent's loop, so the only thing that can keep it from being stopped
  // is the child held at the gate.
  ASSERT_TRUE(waitFor([&] { return parent.probe->posts == 1; }));
  EXPECT_FALSE(child.thread->loopRunning());
  // The parent's loop has ended, but the child is still inside run.
  EXPECT_FALSE(parent.thread->stopped());

  gate.open();
  ASSERT_TRUE(waitFor([&] { return parent.thread->stopped(); }));
  EXPECT_TRUE(child.thread->stopped());
}

TEST(ThreadLifecycle, ReleasingEveryOwnerEndsTheLoopAndDestroysTheObjectBeforeTheReleaseReturns) {
  exception::ExceptionCarrier carrier;
  Made parent = makeThread("Parent", carrier);
  Made child = makeThread("Child", carrier);
  parent.thread->testImpl().addChild(child.thread);
  parent.thread->start();
  ASSERT_TRUE(waitFor([&] { return parent.probe->runs > 2 && child.probe->runs > 2; }));

  // No stop. Were the objects destroyed on their workers after the release,
  // they would outlive what their owner tears down next (here the carrier; at
  // exit the process's statics).
  std::shared_ptr<Probe> parentProbe = parent.probe;
  std::shared_ptr<Probe> childProbe = child.probe;
  // Releasing the parent destroys it and ends its hold on the child, which lives on through the
  // pointer in this test.
  parent.thread.reset();
  EXPECT_FALSE(childProbe->destroyed) << "still held by its own facade";
  child.thread.reset();

  for (const auto& probe : {parentProbe, childProbe}) {
    // Checked without waiting, because destruction must be complete when the reset above returns.
    ASSERT_TRUE(probe->destroyed);
    std::lock_guard<std::mutex> lock(probe->mutex);
    // The last owner's thread ran the destructor, not the worker. The final "post" event shows
    // that the loop had ended in the normal way first.
    EXPECT_EQ(probe->destroyerId, boost::this_thread::get_id());
    EXPECT_EQ(probe->events.back(), "post");
  }
  EXPECT_FALSE(carrier.holdsException());
}

}  // namespace
}  // namespace test
}  // namespace norvex
