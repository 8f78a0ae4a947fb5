#include "worker_pool.hpp"

#include <algorithm>
#include <system_error>

namespace http {
namespace server {

worker_pool::worker_pool(std::size_t max_threads, std::chrono::steady_clock::duration idle_end)
    : max_threads_i(std::max<std::size_t>(max_threads, 1)), idle_end_i(idle_end) {}

worker_pool::~worker_pool() {
  join();
  // The strands' service goes while no thread can reach it any more.
  shutdown();
  destroy();
}

std::size_t worker_pool::thread_count() const {
  const std::lock_guard<std::mutex> lock(mutex_i);
  return threads_i.size();
}

void worker_pool::enqueue(std::unique_ptr<job_base> next) {
  join_ended();
  const std::lock_guard<std::mutex> lock(mutex_i);
  jobs_i.push_back(std::move(next));
  if (!idle_i.empty()) {
    idle_thread* idle = idle_i.back();
    idle_i.pop_back();
    idle->woken = true;
    ++coming_i;
    idle->wake.notify_one();
    return;
  }
  // A thread on its way takes a job; so do busy threads when they are done
  // with theirs, but a job of theirs may wait long.
  if (jobs_i.size() <= coming_i || threads_i.size() >= max_threads_i) return;
  threads_i.emplace_front();
  const thread_list::iterator self = threads_i.begin();
  try {
    *self = std::thread([this, self] { work(self); });
    ++coming_i;
  } catch (const std::system_error&) {
    threads_i.erase(self);
    // With a thread left, the job waits for it; with none, it would never run.
    if (threads_i.empty()) {
      jobs_i.pop_back();
      throw;
    }
  }
}

void worker_pool::work(thread_list::iterator self) {
  idle_thread me;
  std::unique_lock<std::mutex> lock(mutex_i);
  --coming_i;
  for (;;) {
    if (!jobs_i.empty()) {
      std::unique_ptr<job_base> next = std::move(jobs_i.front());
      jobs_i.pop_front();
      lock.unlock();
      next->run();
      next.reset();
      lock.lock();
      continue;
    }
    if (ending_i) break;
    me.woken = false;
    idle_i.push_back(&me);
    if (me.wake.wait_for(lock, idle_end_i, [&me] { return me.woken; })) {
      --coming_i;
      continue;
    }
    idle_i.erase(std::find(idle_i.begin(), idle_i.end(), &me));
    // Idle for long: the thread's allocator cache goes with it.
    if (jobs_i.empty()) break;
  }
  ended_threads_i.push_back(std::move(*self));
  threads_i.erase(self);
  ended_i.notify_all();
}

void worker_pool::join_ended() {
  std::vector<std::thread> ended;
  {
    const std::lock_guard<std::mutex> lock(mutex_i);
    ended.swap(ended_threads_i);
  }
  for (std::thread& thread : ended) thread.join();
}

void worker_pool::join() {
  {
    std::unique_lock<std::mutex> lock(mutex_i);
    ending_i = true;
    for (idle_thread* idle : idle_i) {
      idle->woken = true;
      ++coming_i;
      idle->wake.notify_one();
    }
    idle_i.clear();
    ended_i.wait(lock, [this] { return threads_i.empty(); });
    ending_i = false;
  }
  join_ended();
}

}  // namespace server
}  // namespace http
