// The one-slot hand-over of thread failures to their owner.
#include "ExceptionCarrier.hpp"
#include "VQException.hpp"

#include <boost/thread/thread_only.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

namespace norvex {
namespace exception {
namespace {

// Raises and catches for real, so the returned pointer keeps the dynamic type that was thrown. It
// is null when `raise` returns normally.
std::exception_ptr captured(const std::function<void()>& raise) {
  try {
    raise();
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

TEST(ExceptionCarrier, ReportRethrowsOnceWithItsOwnTypeAndCloses) {
  ExceptionCarrier carrier;
  // With an empty slot the report neither throws nor closes the carrier, so an owner can call it
  // repeatedly while its threads are healthy.
  EXPECT_NO_THROW(reportThreadException(carrier));
  EXPECT_FALSE(carrier.closed());  // nothing was reported

  ASSERT_TRUE(carrier.deposit(captured([] { VQ_THROW(VQTimeoutException("late reply")); })));
  EXPECT_TRUE(carrier.holdsException());
  try {
    reportThreadException(carrier);
    FAIL() << "nothing rethrown";
  } catch (const VQTimeoutException& e) {
    EXPECT_STREQ(e.what(), "late reply");
  }
  EXPECT_TRUE(carrier.closed());
  EXPECT_FALSE(carrier.holdsException());
  // The rethrow emptied the slot, so a second report on the closed carrier stays silent instead of
  // raising the same failure again.
  EXPECT_NO_THROW(reportThreadException(carrier));

  // Closed: later failures are dropped.
  EXPECT_FALSE(carrier.deposit(captured([] { throw std::runtime_error("after"); })));
  // The refused deposit must not have left its failure in the slot either.
  std::exception_ptr e;
  EXPECT_FALSE(carrier.error(e));
}

// `error` hands the failure over as a pointer and leaves the carrier open, unlike
// `reportThreadException`, which rethrows and closes.
TEST(ExceptionCarrier, ErrorTakesWithoutClosing) {
  ExceptionCarrier carrier;
  std::exception_ptr e;
  EXPECT_FALSE(carrier.error(e));
  ASSERT_TRUE(carrier.deposit(captured([] { throw std::runtime_error("one"); })));
  ASSERT_TRUE(carrier.error(e));
  EXPECT_THROW(std::rethrow_exception(e), std::runtime_error);
  EXPECT_FALSE(carrier.closed());
  EXPECT_FALSE(carrier.error(e));
  // Taking "one" freed the slot. If it were still full, this deposit would wait on the test's own
  // thread with nobody left to empty it.
  EXPECT_TRUE(carrier.deposit(captured([] { throw std::runtime_error("two"); })));
}

TEST(ExceptionCarrier, WaitForTheSlotIsInterruptible) {
  ExceptionCarrier carrier;
  ASSERT_TRUE(carrier.deposit(captured([] { throw std::runtime_error("first"); })));
  // Atomic because the depositor thread writes it while the test thread owns it.
  std::atomic<bool> interrupted{false};
  boost::thread depositor([&] {
    try {
      carrier.deposit(captured([] { throw std::runtime_error("second"); }));
    } catch (const boost::thread_interrupted&) {
      interrupted = true;
    }
  });
  // Gives the depositor time to reach its wait on the full slot. If the interrupt comes sooner,
  // Boost keeps the request pending until the thread's next interruption point, so the outcome is
  // the same.
  boost::this_thread::sleep_for(boost::chrono::milliseconds(20));
  depositor.interrupt();
  // The bounded join turns a wait that ignores interruption into a test failure after 5 s.
  ASSERT_TRUE(depositor.try_join_for(boost::chrono::seconds(5)));
  EXPECT_TRUE(interrupted);
  std::exception_ptr e;
  // The interrupted deposit must leave the slot as it was: still holding "first", not "second".
  ASSERT_TRUE(carrier.error(e));
  try {
    std::rethrow_exception(e);
  } catch (const std::runtime_error& ex) {
    EXPECT_STREQ(ex.what(), "first");
  }
}

// A thread that waits for the slot when the owner closes the carrier (as a
// stopping server does) gives up at once instead of waiting for ever.
TEST(ExceptionCarrier, CloseWakesAThreadWaitingForTheSlot) {
  ExceptionCarrier carrier;
  ASSERT_TRUE(carrier.deposit(captured([] { throw std::runtime_error("first"); })));
  // -1 means that deposit has not returned, 0 that it was refused and 1 that it was accepted.
  std::atomic<int> deposited{-1};
  boost::thread depositor(
      [&] { deposited = carrier.deposit(captured([] { throw std::runtime_error("second"); })) ? 1 : 0; });
  boost::this_thread::sleep_for(boost::chrono::milliseconds(50));
  carrier.close();
  const bool joined = depositor.try_join_for(boost::chrono::seconds(5));
  if (!joined) {
    // Lets the test end: the slot is emptied.
    std::exception_ptr e;
    carrier.error(e);
    // The thread uses `carrier` and `deposited` by reference, so it has to end before they go out
    // of scope.
    depositor.join();
  }
  EXPECT_TRUE(joined) << "the depositor still waited after the close";
  EXPECT_EQ(deposited, 0);
}

// What a log line tells of a thread's failure: its type and its text, also
// for exceptions outside the standard family.
TEST(ExceptionCarrier, DescribeNamesTheTypeAndTheText) {
  // `parts` are substrings that must all occur in the description. The thrown int is checked by
  // type name alone, and a null pointer has its own wording.
  struct Case {
    std::exception_ptr failure;
    std::vector<std::string> parts;
  };
  const Case cases[] = {
      {captured([] { throw std::runtime_error("socket gone"); }), {"std::runtime_error", "socket gone"}},
      {captured([] { VQ_THROW(VQTimeoutException("late reply")); }), {"VQTimeoutException", "late reply"}},
      {captured([] { throw boost::thread_interrupted(); }), {"boost::thread_interrupted"}},
      {captured([] { throw 7; }), {"int"}},
      {nullptr, {"no exception"}},
  };
  for (const Case& c : cases) {
    const std::string text = describe(c.failure);
    for (const std::string& part : c.parts) EXPECT_NE(text.find(part), std::string::npos) << text;
    EXPECT_EQ(text.find("Unknown exception"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace exception
}  // namespace norvex
