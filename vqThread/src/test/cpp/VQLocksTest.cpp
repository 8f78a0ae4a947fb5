// Scoped read and write holds on a shared mutex.
#include "TestThreads.hpp"
#include "VQLocks.hpp"

#include <boost/thread/thread_only.hpp>

#include <gtest/gtest.h>

#include <atomic>

namespace norvex {
namespace threading {
namespace {

TEST(VQLocks, ReadersShareWritersExcludeAndInterruptionWaitsForTheHold) {
  boost::shared_mutex mutex;
  std::atomic<bool> acquired{false};
  std::atomic<bool> interruptedLater{false};
  std::atomic<pid_t> readerId{0};
  boost::thread reader;
  {
    WriteLock writer(mutex);
    reader = boost::thread([&] {
      readerId = test::currentThreadId();
      ReadLock lock(mutex);  // waits for the writer; must not throw when interrupted
      acquired = true;
      try {
        boost::this_thread::interruption_point();
      } catch (const boost::thread_interrupted&) {
        interruptedLater = true;
      }
    });
    // The reader asleep in its lock while the writer holds: it waits.
    ASSERT_TRUE(test::waitUntilAsleep(readerId));
    EXPECT_FALSE(acquired);
    reader.interrupt();
    EXPECT_FALSE(acquired);
  }
  ASSERT_TRUE(reader.try_join_for(boost::chrono::seconds(5)));
  EXPECT_TRUE(acquired);
  EXPECT_TRUE(interruptedLater);

  ReadLock first(mutex);
  ReadLock second(mutex);  // a second reader does not wait
  EXPECT_FALSE(mutex.try_lock());
}

}  // namespace
}  // namespace threading
}  // namespace norvex
