#pragma once
// The worker thread of a scope wave: one job slot. postJob stores a job
// unless one is pending or running (then the new one is dropped, so a slow
// machine shows fewer shots instead of queuing them); the loop runs a
// pending job and frees the slot, whether the job returns or throws. A
// failed job is logged and counted; the thread goes on with the next one.
// A job's notice is sent after its slot is free, however the job ended, so
// whoever waits for it may post the next job at once.
// stop waits for a running job to end: its buffers stay in use until then.
// A posted job wakes the idle loop, so it starts as soon as it is posted.

#include "ExceptionCarrier.hpp"
#include "VQBase.hpp"
#include "VQBaseImpl.hpp"

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread_only.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace norvex {

namespace impl {

class ScopeProcessorThreadImpl : public VQBaseImpl {
public:
  using Job = std::function<void()>;

  explicit ScopeProcessorThreadImpl(exception::ExceptionCarrier& carrier);

  // Asks the loop to stop and waits until it has, however long the running
  // job takes (a note is logged every 10 s of waiting). From the worker
  // thread itself it only asks.
  void stop() override;
  void pre() override;
  void run() override;

  bool postJob(Job job, Job notice);
  bool pending();
  std::size_t failedJobs() const { return failedJobs_i.load(); }
  std::uint64_t jobsTaken() const { return jobsTaken_i.load(); }
  std::uint64_t jobsEnded() const { return jobsEnded_i.load(); }

private:
  void runJob();

  boost::mutex jobLock_i;
  boost::condition_variable posted_i;
  bool pending_i = false;
  Job job_i;
  Job notice_i;
  std::atomic<std::size_t> failedJobs_i{0};
  std::atomic<std::uint64_t> jobsTaken_i{0};
  std::atomic<std::uint64_t> jobsEnded_i{0};
  std::atomic<std::thread::id> worker_i{};
};

}  // namespace impl

class ScopeProcessorThread : public VQBase {
public:
  using Job = impl::ScopeProcessorThreadImpl::Job;

  // The carrier must outlive the thread; the thread is not started here.
  explicit ScopeProcessorThread(exception::ExceptionCarrier& carrier);

  void pre() override;
  void run() override;

  // Takes the job when the slot is free (true); `notice` runs on the thread
  // once the job has ended and its slot is free again.
  bool postJob(Job job, Job notice = Job()) { return impl_i->postJob(std::move(job), std::move(notice)); }
  // A job waits or runs.
  bool pending() { return impl_i->pending(); }
  // Jobs that ended with an exception since construction.
  std::size_t failedJobs() const { return impl_i->failedJobs(); }
  // Jobs the slot took, and jobs that have ended (however), since construction.
  std::uint64_t jobsTaken() const { return impl_i->jobsTaken(); }
  std::uint64_t jobsEnded() const { return impl_i->jobsEnded(); }

private:
  explicit ScopeProcessorThread(std::shared_ptr<impl::ScopeProcessorThreadImpl> impl);

  std::shared_ptr<impl::ScopeProcessorThreadImpl> impl_i;
};

}  // namespace norvex
