// The sessions' worker threads: one job after another keeps to a few threads
// (whose allocator caches are then the only ones filled), jobs at once get
// threads up to the cap and no more, idle threads end, and a strand on the
// pool runs its jobs one at a time and in order, join waiting for them all.

#include "worker_pool.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using http::server::worker_pool;
using namespace std::chrono_literals;

namespace {

// Waits for `done` with a generous bound, for a loaded machine.
template <typename Predicate>
bool eventually(Predicate done) {
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Holds the jobs that wait on it until opened.
class Gate {
public:
  void wait() {
    std::unique_lock<std::mutex> lock(mutex_i);
    ++waiting_i;
    changed_i.notify_all();
    changed_i.wait(lock, [this] { return open_i; });
  }
  void open() {
    const std::lock_guard<std::mutex> lock(mutex_i);
    open_i = true;
    changed_i.notify_all();
  }
  int waiting() {
    const std::lock_guard<std::mutex> lock(mutex_i);
    return waiting_i;
  }

private:
  std::mutex mutex_i;
  std::condition_variable changed_i;
  bool open_i = false;
  int waiting_i = 0;
};

}  // namespace

TEST(WorkerPool, JobsOneAfterAnotherKeepToAFewThreads) {
  worker_pool pool(16);
  auto strand = boost::asio::make_strand(pool);
  std::set<std::thread::id> ran_on;
  for (int i = 0; i < 200; ++i) {
    std::promise<std::thread::id> ran;
    // As a session's polls come, each after the answer to the one before.
    boost::asio::post(i % 2 ? strand : boost::asio::make_strand(pool),
                      [&ran] { ran.set_value(std::this_thread::get_id()); });
    ran_on.insert(ran.get_future().get());
  }
  // A job that is posted while the last one's thread has not yet come back
  // from it takes another thread: a few, not one for each in turn.
  EXPECT_LE(ran_on.size(), 3u);
  EXPECT_LE(pool.thread_count(), 3u);
}

TEST(WorkerPool, JobsAtOnceGetThreadsUpToTheCapAndIdleOnesEnd) {
  worker_pool pool(3, 50ms);
  Gate gate;
  std::atomic<int> done{0};
  for (int i = 0; i < 10; ++i) {
    boost::asio::post(pool.get_executor(), [&] {
      gate.wait();
      ++done;
    });
  }
  ASSERT_TRUE(eventually([&] { return gate.waiting() == 3; }));
  EXPECT_EQ(pool.thread_count(), 3u);
  gate.open();
  ASSERT_TRUE(eventually([&] { return done == 10; }));
  EXPECT_TRUE(eventually([&] { return pool.thread_count() == 0; }));
  // An ended pool makes threads again for new work.
  std::promise<void> again;
  boost::asio::post(pool.get_executor(), [&again] { again.set_value(); });
  EXPECT_EQ(again.get_future().wait_for(30s), std::future_status::ready);
}

TEST(WorkerPool, AStrandRunsItsJobsInOrderOneAtATimeAndJoinWaitsForThemAll) {
  std::vector<int> order;
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  {
    worker_pool pool(8);
    auto strand = boost::asio::make_strand(pool);
    Gate gate;
    // A job of another strand that holds a thread meanwhile.
    boost::asio::post(boost::asio::make_strand(pool), [&gate] { gate.wait(); });
    for (int i = 0; i < 100; ++i) {
      boost::asio::post(strand, [&, i] {
        if (++inside > 1) overlapped = true;
        order.push_back(i);
        // A job that posts the next, as a deletion follows a session's last poll.
        if (i == 99) boost::asio::post(strand, [&order] { order.push_back(100); });
        --inside;
      });
    }
    gate.open();
    pool.join();
    EXPECT_EQ(pool.thread_count(), 0u);
  }
  EXPECT_FALSE(overlapped);
  ASSERT_EQ(order.size(), 101u);
  for (int i = 0; i <= 100; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
}
