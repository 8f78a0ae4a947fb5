#pragma once
// The private worker of a thread object: owns the operating-system thread and
// runs the loop pre, run..., post on it.

#include "ThreadRunStats.hpp"

#include <boost/thread/shared_mutex.hpp>
#include <boost/thread/thread_only.hpp>

#include <atomic>
#include <exception>
#include <memory>
#include <string>

namespace norvex {

namespace exception {
class ExceptionCarrier;
}
namespace impl {
class VQBaseImpl;
}

class ThreadClass {
public:
  ThreadClass(std::weak_ptr<impl::VQBaseImpl> owner, std::string name, exception::ExceptionCarrier& carrier);
  ~ThreadClass();
  ThreadClass(const ThreadClass&) = delete;
  ThreadClass& operator=(const ThreadClass&) = delete;

  // Creates the thread unless a stop was requested; an object runs at most one
  // loop in its life.
  void start();
  void requestStop() noexcept { stop_i = true; }
  // Stops a started loop and waits for its thread; does nothing on the worker
  // itself or when no thread was started.
  void stopAndJoin();

  bool illegal() const noexcept { return illegal_i; }
  bool stopRequested() const noexcept { return stop_i; }
  bool finished() const noexcept { return finished_i; }
  ThreadRunStats& runStats() noexcept { return runStats_i; }

private:
  void loop();
  void handOver(const std::exception_ptr& failure);
  void joinWorker();
  // Called inside a catch block of the destructor.
  static void logDestructorFailure();

  std::weak_ptr<impl::VQBaseImpl> owner_i;
  std::shared_ptr<boost::thread> thread_i;
  std::string name_i;
  exception::ExceptionCarrier& carrier_i;
  // Held exclusively by the running loop from before pre until after post.
  boost::shared_mutex threadLock_i;
  std::atomic<bool> illegal_i{false};
  std::atomic<bool> stop_i{false};
  std::atomic<bool> finished_i{true};
  ThreadRunStats runStats_i;
};

}  // namespace norvex
