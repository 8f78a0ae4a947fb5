#pragma once
// The threads the sessions' strands run on. A fixed pool hands each job to
// whichever of its threads has waited longest, so over a day every one of
// them ran every kind of session work, and each kept the allocator's
// per-thread cache of freed blocks that work leaves: the web server grew by
// megabytes that no release of freed memory could hand back. Here the thread
// that waited the shortest takes the next job, threads are made only when
// no idle one is there (up to a cap), and one idle for a while ends, which
// hands its cache back.

#include <boost/asio/execution_context.hpp>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace http {
namespace server {

class worker_pool : public boost::asio::execution_context {
public:
  // An executor for boost::asio::strand: every job is queued (dispatch and
  // defer as post). The pool's threads live while they have work, so a
  // count of outstanding work is not kept.
  class executor_type {
  public:
    worker_pool& context() const noexcept { return *pool_i; }
    void on_work_started() const noexcept {}
    void on_work_finished() const noexcept {}
    template <typename Function, typename Allocator>
    void post(Function&& function, const Allocator& /*allocator*/) const {
      pool_i->enqueue(std::make_unique<job<std::decay_t<Function>>>(std::forward<Function>(function)));
    }
    template <typename Function, typename Allocator>
    void dispatch(Function&& function, const Allocator& allocator) const {
      post(std::forward<Function>(function), allocator);
    }
    template <typename Function, typename Allocator>
    void defer(Function&& function, const Allocator& allocator) const {
      post(std::forward<Function>(function), allocator);
    }
    friend bool operator==(const executor_type& a, const executor_type& b) noexcept { return a.pool_i == b.pool_i; }
    friend bool operator!=(const executor_type& a, const executor_type& b) noexcept { return a.pool_i != b.pool_i; }

  private:
    friend class worker_pool;
    explicit executor_type(worker_pool& pool) noexcept : pool_i(&pool) {}
    worker_pool* pool_i;
  };

  static constexpr std::chrono::seconds default_idle_end{10};

  explicit worker_pool(std::size_t max_threads, std::chrono::steady_clock::duration idle_end = default_idle_end);
  // Joins.
  ~worker_pool();
  worker_pool(const worker_pool&) = delete;
  worker_pool& operator=(const worker_pool&) = delete;

  executor_type get_executor() noexcept { return executor_type(*this); }

  // Waits until every queued job, and every job those post, has run; then
  // the threads end. Jobs posted later make threads again.
  void join();

  // Threads that run or wait for jobs.
  std::size_t thread_count() const;

private:
  struct job_base {
    virtual ~job_base() = default;
    virtual void run() = 0;
  };
  template <typename Function>
  struct job final : job_base {
    explicit job(Function&& f) : function(std::move(f)) {}
    explicit job(const Function& f) : function(f) {}
    void run() override { function(); }
    Function function;
  };
  // An idle thread, on its own stack.
  struct idle_thread {
    std::condition_variable wake;
    bool woken = false;
  };
  using thread_list = std::list<std::thread>;

  void enqueue(std::unique_ptr<job_base> next);
  void work(thread_list::iterator self);
  // Joins the threads that have ended; not under the mutex.
  void join_ended();

  const std::size_t max_threads_i;
  const std::chrono::steady_clock::duration idle_end_i;
  mutable std::mutex mutex_i;
  std::condition_variable ended_i;
  std::deque<std::unique_ptr<job_base>> jobs_i;
  // The last to come is woken first.
  std::vector<idle_thread*> idle_i;
  // Threads woken or made that have not yet looked at the queue: as many
  // queued jobs are as good as taken.
  std::size_t coming_i = 0;
  thread_list threads_i;
  std::vector<std::thread> ended_threads_i;
  // Asked by join: threads end once nothing is queued.
  bool ending_i = false;
};

}  // namespace server
}  // namespace http
