// The one-slot hand-over of thread failures to their owner.
#include "ExceptionCarrier.hpp"
#include "VQException.hpp"

#include <boost/thread/thread_only.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

namespace norvex {
namespace exception {
namespace {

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
  EXPECT_NO_THROW(reportThreadException(carrier));

  // Closed: later failures are dropped.
  EXPECT_FALSE(carrier.deposit(captured([] { throw std::runtime_error("after"); })));
  std::exception_ptr e;
  EXPECT_FALSE(carrier.error(e));
}

TEST(ExceptionCarrier, ErrorTakesWithoutClosing) {
  ExceptionCarrier carrier;
  std::exception_ptr e;
  EXPECT_FALSE(carrier.error(e));
  ASSERT_TRUE(carrier.deposit(captured([] { throw std::runtime_error("one"); })));
  ASSERT_TRUE(carrier.error(e));
  EXPECT_THROW(std::rethrow_exception(e), std::runtime_error);
  EXPECT_FALSE(carrier.closed());
  EXPECT_FALSE(carrier.error(e));
  EXPECT_TRUE(carrier.deposit(captured([] { throw std::runtime_error("two"); })));
}

TEST(ExceptionCarrier, WaitForTheSlotIsInterruptible) {
  ExceptionCarrier carrier;
  ASSERT_TRUE(carrier.deposit(captured([] { throw std::runtime_error("first"); })));
  std::atomic<bool> interrupted{false};
  boost::thread depositor([&] {
    try {
      carrier.deposit(captured([] { throw std::runtime_error("second"); }));
    } catch (const boost::thread_interrupted&) {
      interrupted = true;
    }
  });
  boost::this_thread::sleep_for(boost::chrono::milliseconds(20));
  depositor.interrupt();
  ASSERT_TRUE(depositor.try_join_for(boost::chrono::seconds(5)));
  EXPECT_TRUE(interrupted);
  std::exception_ptr e;
  ASSERT_TRUE(carrier.error(e));
  try {
    std::rethrow_exception(e);
  } catch (const std::runtime_error& ex) {
    EXPECT_STREQ(ex.what(), "first");
  }
}

}  // namespace
}  // namespace exception
}  // namespace norvex
