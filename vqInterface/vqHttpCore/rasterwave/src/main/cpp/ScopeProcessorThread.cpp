#include "ScopeProcessorThread.hpp"

#include "VQException.hpp"
#include "VQLogger.hpp"

#include <boost/chrono.hpp>
#include <boost/exception/diagnostic_information.hpp>
#include <boost/thread/locks.hpp>

#include <chrono>
#include <thread>
#include <utility>

namespace norvex {

namespace impl {

namespace {

// Frees the job slot on every way out of a job.
class SlotRelease {
public:
  SlotRelease(boost::mutex& lock, bool& pending, std::atomic<std::uint64_t>& ended)
      : lock_i(lock), pending_i(pending), ended_i(ended) {}
  ~SlotRelease() {
    ++ended_i;
    boost::lock_guard<boost::mutex> guard(lock_i);
    pending_i = false;
  }
  SlotRelease(const SlotRelease&) = delete;
  SlotRelease& operator=(const SlotRelease&) = delete;

private:
  boost::mutex& lock_i;
  bool& pending_i;
  std::atomic<std::uint64_t>& ended_i;
};

// Sends a job's notice when it goes out of scope; a notice that throws is
// logged.
class NoticeSender {
public:
  explicit NoticeSender(ScopeProcessorThreadImpl::Job notice) : notice_i(std::move(notice)) {}
  ~NoticeSender() {
    if (!notice_i) return;
    try {
      notice_i();
    } catch (...) {
      VQLOG(error) << "Scope shot processing notice failed: " << boost::current_exception_diagnostic_information();
    }
  }
  NoticeSender(const NoticeSender&) = delete;
  NoticeSender& operator=(const NoticeSender&) = delete;

private:
  ScopeProcessorThreadImpl::Job notice_i;
};

}  // namespace

ScopeProcessorThreadImpl::ScopeProcessorThreadImpl(exception::ExceptionCarrier& carrier)
    : VQBaseImpl("ScopeProcessor", carrier) {}

void ScopeProcessorThreadImpl::stop() {
  VQBaseImpl::stop();
  if (worker_i.load() == std::this_thread::get_id()) return;
  for (std::size_t polls = 1; !stopped(); ++polls) {
    // Not an interruption point: an interrupted owner still waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (polls % 1000 == 0) {
      VQLOG(warning) << "Scope shot processing still busy after " << polls / 100
                     << " s; waiting for the job to finish.";
    }
  }
}

void ScopeProcessorThreadImpl::pre() { worker_i = std::this_thread::get_id(); }

void ScopeProcessorThreadImpl::run() {
  {
    boost::unique_lock<boost::mutex> lock(jobLock_i);
    // Woken by the post: a shot's job starts when it is posted, not at the
    // loop's next look. The bound lets the loop see its stop.
    if (!pending_i) posted_i.wait_for(lock, boost::chrono::milliseconds(10));
    if (!pending_i) return;
  }
  runJob();
}

void ScopeProcessorThreadImpl::runJob() {
  // postJob leaves both alone while the slot is taken. Destroyed in reverse
  // order: the slot is free before the notice goes out.
  NoticeSender notice(std::move(notice_i));
  SlotRelease release(jobLock_i, pending_i, jobsEnded_i);
  try {
    // The slot stays taken while the job runs: postJob leaves job_i alone.
    job_i();
  } catch (const boost::thread_interrupted&) {
    throw;
  } catch (const VQException& e) {
    ++failedJobs_i;
    VQLOG(error) << "Scope shot processing failed: " << e.getInfo();
  } catch (...) {
    ++failedJobs_i;
    VQLOG(error) << "Scope shot processing failed: " << boost::current_exception_diagnostic_information();
  }
}

bool ScopeProcessorThreadImpl::postJob(Job job, Job notice) {
  {
    boost::lock_guard<boost::mutex> guard(jobLock_i);
    if (pending_i) return false;
    job_i = std::move(job);
    notice_i = std::move(notice);
    pending_i = true;
    ++jobsTaken_i;
  }
  posted_i.notify_one();
  return true;
}

bool ScopeProcessorThreadImpl::pending() {
  boost::lock_guard<boost::mutex> guard(jobLock_i);
  return pending_i;
}

}  // namespace impl

ScopeProcessorThread::ScopeProcessorThread(exception::ExceptionCarrier& carrier)
    : ScopeProcessorThread(std::make_shared<impl::ScopeProcessorThreadImpl>(carrier)) {}

ScopeProcessorThread::ScopeProcessorThread(std::shared_ptr<impl::ScopeProcessorThreadImpl> impl)
    : VQBase(impl), impl_i(std::move(impl)) {}

void ScopeProcessorThread::pre() {
  const std::shared_ptr<impl::ScopeProcessorThreadImpl> held = impl_i;
  held->pre();
}

void ScopeProcessorThread::run() {
  const std::shared_ptr<impl::ScopeProcessorThreadImpl> held = impl_i;
  held->run();
}

}  // namespace norvex
