#include "ThreadClass.hpp"

#include "ExceptionCarrier.hpp"
#include "VQBaseImpl.hpp"
#include "VQException.hpp"
#include "VQLocks.hpp"
#include "VQLogger.hpp"

#include <boost/exception/diagnostic_information.hpp>

#include <sstream>
#include <utility>

namespace norvex {

namespace {

std::string threadIdText(const boost::thread::id& id) {
  if (id == boost::thread::id()) return "{Not-any-thread}";
  std::ostringstream text;
  text << std::hex << id;
  return text.str();
}

}  // namespace

ThreadClass::ThreadClass(std::weak_ptr<impl::VQBaseImpl> owner, std::string name, exception::ExceptionCarrier& carrier)
    : owner_i(std::move(owner)), name_i(std::move(name)), carrier_i(carrier), runStats_i(name_i) {}

void ThreadClass::start() {
  threading::WriteLock lock(threadLock_i);
  if (stop_i) return;
  finished_i = false;
  // A creation failure (thread_resource_error) goes to the caller.
  thread_i = std::make_shared<boost::thread>([this] { loop(); });
}

void ThreadClass::loop() {
  std::shared_ptr<impl::VQBaseImpl> self;
  std::exception_ptr failure;
  {
    threading::WriteLock lock(threadLock_i);
    self = owner_i.lock();
    if (self) {
      try {
        self->pre();
        while (!stop_i) {
          if (runStats_i.enabled()) runStats_i.measure();
          self->loopStep();
          self->removeZombies();
          // Every owner has let go: nobody could stop or join us any more.
          if (self.use_count() == 1) stop_i = true;
        }
        self->post();
      } catch (const VQException&) {
        try {
          self->translateVQException(std::current_exception());
        } catch (...) {
          failure = std::current_exception();
        }
      } catch (...) {
        failure = std::current_exception();
      }
    }
  }
  if (failure) handOver(failure);
  stop_i = true;
  finished_i = true;
  // When this was the last reference the owner, and with it this object, is
  // destroyed here on the worker thread: touch no member after this line.
  self.reset();
}

void ThreadClass::handOver(const std::exception_ptr& failure) {
  illegal_i = true;
  try {
    if (carrier_i.deposit(failure)) return;
    VQLOG(error) << "Thread " << name_i
                 << " failed after its owner closed the carrier. Dropped: " << exception::describe(failure);
  } catch (const boost::thread_interrupted&) {
    VQLOG(error) << "Thread " << name_i
                 << " was interrupted while handing over its exception. Dropped: " << exception::describe(failure);
  } catch (...) {
    // Nothing may escape the thread function; the carrier itself failed.
    VQLOG(error) << "Thread " << name_i
                 << " could not hand over its exception. Dropped: " << exception::describe(failure);
  }
}

ThreadClass::~ThreadClass() {
  try {
    stop_i = true;
    // Taking the thread lock waits until a running loop has called post.
    { threading::WriteLock lock(threadLock_i); }
    if (!thread_i || !thread_i->joinable()) return;
    if (thread_i->get_id() == boost::this_thread::get_id()) {
      // Destroyed by our own loop after the last owner let go.
      thread_i->detach();
      return;
    }
    joinWorker();
  } catch (const std::exception&) {
    logDestructorFailure();
  } catch (const boost::exception&) {
    logDestructorFailure();
  } catch (...) {
    VQLOG(error) << "Severe error: ~ThreadClass did throw.";
  }
}

void ThreadClass::logDestructorFailure() {
  VQLOG(error) << "**********************************************";
  VQLOG(error) << "Error: " << boost::current_exception_diagnostic_information();
  VQLOG(error) << "**********************************************";
  VQLOG(error) << "Severe error: ~ThreadClass did throw.";
}

void ThreadClass::stopAndJoin() {
  // Only the owner's thread starts the loop, so thread_i is not written now.
  if (!thread_i || !thread_i->joinable() || thread_i->get_id() == boost::this_thread::get_id()) return;
  stop_i = true;
  joinWorker();
}

void ThreadClass::joinWorker() {
  const boost::thread::id id = thread_i->get_id();
  bool joined = false;
  try {
    joined = thread_i->try_join_for(boost::chrono::seconds(10));
  } catch (const boost::thread_exception&) {
    joined = false;
  }
  if (joined) return;
  VQLOG(error) << "Severe error: Could not join thread " << name_i << " with id " << threadIdText(id) << ". Timeout.";
  // Never terminate the process from a destructor; the thread is left to run out.
  if (thread_i->joinable()) thread_i->detach();
}

}  // namespace norvex
