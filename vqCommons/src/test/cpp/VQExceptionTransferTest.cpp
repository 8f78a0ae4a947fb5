// An exception captured on one thread and rethrown on another is the same value.
#include "VQException.hpp"

#include <gtest/gtest.h>

#include <boost/exception/errinfo_nested_exception.hpp>
#include <boost/exception_ptr.hpp>

#include <exception>
#include <stdexcept>
#include <thread>

using namespace norvex;

namespace {

// Fails on a worker thread and hands the exception out, as a thread object does.
boost::exception_ptr failOnWorker() {
  // Starts out null, so a worker that captured nothing is noticed by the caller's ASSERT_TRUE.
  boost::exception_ptr captured;
  std::thread worker([&captured] {
    // The outer catch takes everything, because an exception that leaves a thread's function ends
    // the process through std::terminate.
    try {
      try {
        throw std::runtime_error("connection refused");
      } catch (...) {
        VQDeviceInUseException inUse("DEV1234 is in use");
        // The cause and the appended text are added before VQ_THROW, so that they are part of the
        // exception that gets captured.
        inUse << boost::errinfo_nested_exception(boost::current_exception());
        inUse.append(" by another host");
        VQ_THROW(inUse);
      }
    } catch (...) {
      captured = boost::current_exception();
    }
  });
  // Joining makes the worker's write to captured visible here, so no lock is needed.
  worker.join();
  return captured;
}

}  // namespace

TEST(VQExceptionTransfer, RethrownOnAnotherThreadKeepsTypeMessageClassAndCause) {
  const boost::exception_ptr captured = failOnWorker();
  ASSERT_TRUE(captured);

  // Rethrown twice: the pointer holds a value, not the worker's object.
  for (int round = 0; round < 2; ++round) {
    try {
      boost::rethrow_exception(captured);
    } catch (const VQDeviceInUseException& e) {
      EXPECT_STREQ(e.what(), "DEV1234 is in use by another host");
      EXPECT_EQ(e.errorClass(), 0x8015u);
      // The cause survives the transfer as well: its message replaces the outer one, and it has no
      // source line because it was thrown plainly.
      EXPECT_EQ(e.getInfo(), "Exception: connection refused");
      const int* line = boost::get_error_info<boost::throw_line>(e);
      ASSERT_NE(line, nullptr) << "throw location lost";
      EXPECT_GT(*line, 0);
      continue;
    } catch (...) {
      ADD_FAILURE() << "rethrown with another type";
    }
  }
}

TEST(VQExceptionTransfer, StandardExceptionPointerWorksToo) {
  std::exception_ptr captured;
  std::thread worker([&captured] {
    try {
      VQ_THROW(VQReadOnlyException("/DEV1234/FEATURES/SERIAL"));
    } catch (...) {
      captured = std::current_exception();
    }
  });
  worker.join();
  try {
    std::rethrow_exception(captured);
  } catch (const VQReadOnlyException& e) {
    EXPECT_STREQ(e.what(), "/DEV1234/FEATURES/SERIAL");
    EXPECT_EQ(e.errorClass(), 0x8013u);
    // Only the presence of a source line is checked, since its path and number depend on where the
    // file is built and on edits above the throw.
    EXPECT_NE(e.getInfo().find("\nSource: "), std::string::npos) << e.getInfo();
  } catch (...) {
    ADD_FAILURE() << "rethrown with another type";
  }
}
