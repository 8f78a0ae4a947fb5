// How a failing step reaches the owner: translation, the carrier, the
// parent's removal of failed children.
#include "LogRecorder.hpp"
#include "TestThreads.hpp"
#include "VQException.hpp"

#include <boost/exception/errinfo_nested_exception.hpp>
#include <boost/exception/get_error_info.hpp>
#include <boost/exception_ptr.hpp>

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

namespace norvex {
namespace test {
namespace {

// Makes thread objects whose pre, run or post throws, waits until they count as stopped, and
// examines what the shared ExceptionCarrier then holds. An exception derived from VQIOException
// arrives as a VQDeviceException with its cause nested, while the other types tested arrive
// unchanged. The carrier holds one failure at a time, so a second failing thread sleeps until the
// owner takes the first. A failed child is also dropped by its parent, together with the subtree
// below it.
enum class Step { pre, run, post };

// One failing step and its expected outcome. raise runs on the worker thread, check on the test's
// thread with the exception the carrier gave back.
struct FailureCase {
  const char* name;
  Step where;
  std::function<void()> raise;
  std::function<void(const std::exception_ptr&)> check;
  // Expected entries into post: 0 when pre or run throws, since post is then skipped, and 1 when
  // post itself throws, because the probe counts before calling onPost.
  int posts;
};

// The carrier must hold a VQDeviceException with the message of the
// VQIOException `Cause`, which it carries as its nested exception.
template <class Cause>
void expectDeviceExceptionCausedBy(const std::exception_ptr& e, const std::string& text) {
  try {
    std::rethrow_exception(e);
  } catch (const VQDeviceException& device) {
    // Rules out a type that is both, so a handler for VQIOException would no longer catch the
    // translated exception.
    EXPECT_EQ(dynamic_cast<const VQIOException*>(&device), nullptr);
    EXPECT_STREQ(device.what(), text.c_str());
    EXPECT_EQ(device.errorClass(), 0x8000u);
    EXPECT_NE(boost::get_error_info<boost::throw_line>(device), nullptr);
    const boost::exception_ptr* nested = boost::get_error_info<boost::errinfo_nested_exception>(device);
    // Covers both a missing nested entry and an entry with an empty pointer. On failure ASSERT
    // leaves only this helper, and the calling test goes on.
    ASSERT_TRUE(nested && *nested);
    // With Cause set to VQIOTimeoutException this proves that nesting kept the derived type and
    // did not cut it down to VQIOException. The second rethrow below is needed to read the
    // message.
    EXPECT_THROW(boost::rethrow_exception(*nested), Cause);
    try {
      boost::rethrow_exception(*nested);
    } catch (const std::exception& cause) {
      EXPECT_STREQ(cause.what(), text.c_str());
    }
  } catch (...) {
    ADD_FAILURE() << "not a VQDeviceException";
  }
}

// Catching by reference also accepts classes derived from Expected, so the cast inside is what
// tells an untouched exception from a translated one.
template <class Expected>
void expectUnchanged(const std::exception_ptr& e, const std::string& text) {
  try {
    std::rethrow_exception(e);
  } catch (const Expected& ex) {
    // Not translated (VQ_THROW wraps the type, so no exact typeid check).
    EXPECT_EQ(dynamic_cast<const VQDeviceException*>(&ex), nullptr);
    EXPECT_STREQ(ex.what(), text.c_str());
  } catch (...) {
    ADD_FAILURE() << "wrong exception type";
  }
}

// The first two cases throw VQIOException or a subclass and expect translation; the other three
// expect the thrown type and text back. Both VQ_THROW and plain throw are covered.
const FailureCase failureCases[] = {
    {"I/O failure in run", Step::run, [] { VQ_THROW(VQIOException("link down")); },
     [](const std::exception_ptr& e) { expectDeviceExceptionCausedBy<VQIOException>(e, "link down"); }, 0},
    {"I/O subclass in pre", Step::pre, [] { VQ_THROW(VQIOTimeoutException("no answer")); },
     [](const std::exception_ptr& e) { expectDeviceExceptionCausedBy<VQIOTimeoutException>(e, "no answer"); }, 0},
    {"other VQException in run", Step::run, [] { VQ_THROW(VQNotFoundException("gone")); },
     [](const std::exception_ptr& e) { expectUnchanged<VQNotFoundException>(e, "gone"); }, 0},
    {"standard exception in run", Step::run, [] { throw std::runtime_error("boom"); },
     [](const std::exception_ptr& e) { expectUnchanged<std::runtime_error>(e, "boom"); }, 0},
    {"standard exception in post", Step::post, [] { throw std::logic_error("late"); },
     [](const std::exception_ptr& e) { expectUnchanged<std::logic_error>(e, "late"); }, 1},
};

TEST(ThreadFailure, EscapingExceptionReachesTheCarrierTranslated) {
  for (const auto& c : failureCases) {
    SCOPED_TRACE(c.name);
    exception::ExceptionCarrier carrier;
    Made m = makeThread("Failing", carrier, [&](TestImpl& t) {
      // The step keeps a reference to the table entry, which has static storage and so outlives
      // the worker.
      auto raise = [&c](TestImpl&) { c.raise(); };
      if (c.where == Step::pre) t.onPre = raise;
      if (c.where == Step::run) t.onRun = raise;
      if (c.where == Step::post) t.onPost = raise;
    });
    m.thread->start();
    // post is reached only once the loop ends, so this case needs a stop. The others end their
    // loop by throwing.
    if (c.where == Step::post) m.thread->stop();
    // A thread does not count as stopped while it waits to hand over its exception, so after this
    // wait the carrier must already hold it.
    ASSERT_TRUE(waitFor([&] { return m.thread->stopped(); }));

    EXPECT_TRUE(m.thread->illegal());
    EXPECT_FALSE(m.thread->loopRunning());
    EXPECT_EQ(m.probe->posts, c.posts);
    ASSERT_TRUE(carrier.holdsException());
    std::exception_ptr e;
    try {
      exception::reportThreadException(carrier);
      ADD_FAILURE() << "nothing rethrown";
    } catch (...) {
      e = std::current_exception();
    }
    c.check(e);
    // reportThreadException closes the carrier as well as rethrowing, which is why each case has a
    // carrier of its own.
    EXPECT_TRUE(carrier.closed());
  }
}

TEST(ThreadFailure, TranslationThatReturnsSwallowsTheException) {
  exception::ExceptionCarrier carrier;
  std::atomic<bool> translated{false};
  Made m = makeThread("Lenient", carrier, [&](TestImpl& t) {
    t.onRun = [](TestImpl&) { VQ_THROW(VQIOException("ignored")); };
    // Replaces the base translation and returns without throwing. The exception ends there: the
    // carrier stays empty and the thread is not marked illegal.
    t.onTranslate = [&](std::exception_ptr) { translated = true; };
  });
  m.thread->start();
  ASSERT_TRUE(waitFor([&] { return m.thread->stopped(); }));
  EXPECT_TRUE(translated);
  EXPECT_FALSE(m.thread->illegal());
  EXPECT_FALSE(m.thread->loopRunning());
  EXPECT_FALSE(carrier.holdsException());
  // The loop was still left by an exception and not by a stop, so post is skipped even though the
  // failure was swallowed.
  EXPECT_EQ(m.probe->posts, 0);
}

// The "Children:" record of the first object of a dump.
std::string firstChildrenRecord(const LogRecorder& log) {
  // A dump starts with the object it was called on, so the front record is that object's own
  // count. An empty string makes the caller's comparison fail where front() on an empty list would
  // be undefined.
  const auto found = log.startingWith(logging::status, "Children:");
  return found.empty() ? std::string() : found.front();
}

TEST(ThreadFailure, ParentStopsAFailedChildsSubtreeAndDropsIt) {
  exception::ExceptionCarrier carrier;
  // Declared before the thread objects whose steps refer to it, so it is destroyed after them.
  Gate fail;
  Made parent = makeThread("Parent", carrier);
  Made failing = makeThread("Failing", carrier, [&](TestImpl& t) {
    t.onRun = [&](TestImpl&) {
      // Holds the child inside its first run, so the first dump sees the whole tree before
      // anything fails.
      fail.pass();
      throw std::runtime_error("child broke");
    };
  });
  Made grandchild = makeThread("Grandchild", carrier);
  Made healthy = makeThread("Healthy", carrier);
  failing.thread->testImpl().addChild(grandchild.thread);
  parent.thread->testImpl().addChildren({failing.thread, healthy.thread});
  parent.thread->start();
  ASSERT_TRUE(waitFor([&] { return grandchild.probe->runs > 0 && healthy.probe->runs > 0; }));
  {
    LogRecorder log;
    std::ostringstream unused;
    parent.thread->logChildren(unused);
    // Counts direct children only: the failing and the healthy one. The grandchild appears just as
    // a block of its own.
    EXPECT_EQ(firstChildrenRecord(log), "Children:      2");
    // Parent, failing child, its child, healthy child: seven records each.
    EXPECT_EQ(log.count(logging::status, "-- Class Log Data Start -----------------------------"), 4u);
    EXPECT_EQ(log.count(logging::status, "Class name:    Grandchild"), 1u);
    EXPECT_TRUE(unused.str().empty());
  }

  std::shared_ptr<Probe> failingProbe = failing.probe;
  failing.thread.reset();  // only the parent holds it now
  fail.open();
  // The grandchild is still held here, so only a stop can end it.
  ASSERT_TRUE(waitFor([&] { return grandchild.thread->stopped(); }));
  EXPECT_FALSE(grandchild.thread->loopRunning());
  // The parent held the last reference, so destruction proves that it removed the child from its
  // list.
  ASSERT_TRUE(waitFor([&] { return failingProbe->destroyed.load(); }));

  {
    LogRecorder log;
    std::ostringstream unused;
    parent.thread->logChildren(unused);
    EXPECT_EQ(firstChildrenRecord(log), "Children:      1");
    // The grandchild object still exists through this test's pointer, but it was listed only by
    // way of the dropped child.
    EXPECT_EQ(log.count(logging::status, "Class name:    Grandchild"), 0u);
    EXPECT_EQ(log.count(logging::status, "Class name:    Healthy"), 1u);
  }
  EXPECT_TRUE(healthy.thread->loopRunning());
  EXPECT_TRUE(parent.thread->loopRunning());
  // The exception outlives the child object that threw it and is still there for the owner to
  // collect.
  EXPECT_THROW(exception::reportThreadException(carrier), std::runtime_error);

  parent.thread->stop();
  ASSERT_TRUE(waitFor([&] { return parent.thread->stopped(); }));
}

TEST(ThreadFailure, ClassDataRecords) {
  exception::ExceptionCarrier carrier;
  Made m = makeThread("Dumped", carrier);
  // A stop before any start fixes the flags without a worker: Stopped is 1 and Running is 0.
  m.thread->stop();
  LogRecorder log;
  std::ostringstream unused;
  m.thread->logChildren(unused);
  std::vector<std::string> texts;
  for (const auto& e : log.lines()) {
    if (e.level == logging::status) texts.push_back(e.text);
  }
  const std::vector<std::string> expected = {
      "-- Class Log Data Start -----------------------------",
      "Class name:    Dumped",
      "Children:      0",
      "Flags: Illegal: 0",
      "       Stopped: 1",
      "       Running: 0",
      "-- Class Log Data End   -----------------------------",
  };
  EXPECT_EQ(texts, expected);
}

struct SecondFailureCase {
  const char* name;
  bool ownerReports;  // reportThreadException closes the carrier; error() does not
};

TEST(ThreadFailure, SecondFailingThreadWaitsUntilTheOwnerTakesTheFirst) {
  const SecondFailureCase cases[] = {{"owner takes with error", false}, {"owner reports", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    exception::ExceptionCarrier carrier;
    // Builds a configure function for makeThread. The inner step copies the pointer, which stays
    // valid because the callers pass string literals.
    auto throwing = [](const char* text) {
      return [text](TestImpl& t) { t.onRun = [text](TestImpl&) { VQ_THROW(VQNotFoundException(text)); }; };
    };
    // Stays 0 until the second worker is about to throw; waitUntilAsleep treats 0 as not yet
    // there.
    std::atomic<pid_t> secondId{0};
    Made first = makeThread("First", carrier, throwing("first"));
    Made second = makeThread("Second", carrier, [&](TestImpl& t) {
      t.onRun = [&](TestImpl&) {
        secondId = currentThreadId();
        VQ_THROW(VQNotFoundException("second"));
      };
    });
    first.thread->start();
    // From here on the first exception occupies the carrier, which the second thread must find
    // taken.
    ASSERT_TRUE(waitFor([&] { return first.thread->stopped(); }));
    second.thread->start();
    // illegal is set before the hand-over and stopped after it, so the two together show a thread
    // that has failed but not yet delivered.
    ASSERT_TRUE(waitFor([&] { return second.thread->illegal(); }));
    // Its thread asleep, not stopped: waiting for the slot.
    ASSERT_TRUE(waitUntilAsleep(secondId));
    EXPECT_FALSE(second.thread->stopped());

    // Must exist before the slot is freed, since the second thread may log its dropped exception
    // immediately afterwards.
    LogRecorder log;
    std::exception_ptr taken;
    if (c.ownerReports) {
      try {
        exception::reportThreadException(carrier);
      } catch (...) {
        taken = std::current_exception();
      }
    } else {
      ASSERT_TRUE(carrier.error(taken));
      EXPECT_FALSE(carrier.closed());
    }
    expectUnchanged<VQNotFoundException>(taken, "first");
    // Taking the first exception is what wakes the second thread, whether or not the carrier was
    // closed in doing so.
    ASSERT_TRUE(waitFor([&] { return second.thread->stopped(); }));

    std::exception_ptr later;
    if (c.ownerReports) {
      // A closed carrier accepts nothing more, so the second failure survives only as an error
      // record naming the thread.
      EXPECT_FALSE(carrier.error(later));
      const auto dropped = log.startingWith(logging::error,
                                            "Thread Second failed after its owner closed the carrier. Dropped: ");
      ASSERT_EQ(dropped.size(), 1u);
      EXPECT_NE(dropped[0].find("second"), std::string::npos);
    } else {
      // error() left the carrier open, so the second exception moved into the freed slot and can
      // be taken in turn.
      ASSERT_TRUE(carrier.error(later));
      expectUnchanged<VQNotFoundException>(later, "second");
    }
  }
}

}  // namespace
}  // namespace test
}  // namespace norvex
