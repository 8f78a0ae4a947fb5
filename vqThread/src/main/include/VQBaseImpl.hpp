#pragma once
// Implementation base of every thread object. A concrete activity derives from
// it and supplies pre, run and post; the loop calls pre once, run until it is
// told to stop, then post, all on the object's own worker thread. Always held
// by shared_ptr, normally through its facade VQBase.

#include <boost/thread/shared_mutex.hpp>

#include <atomic>
#include <cstddef>
#include <exception>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace norvex {

class VQBase;
class ThreadClass;

namespace exception {
class ExceptionCarrier;
}

namespace impl {

class VQBaseImpl {
public:
  // Any other value requests nothing; on Linux every positive value means high.
  enum VQPriority : int { low = -1, normal = 0, high = 1 };

  // The carrier receives exceptions escaping the worker loop; it must outlive
  // this object.
  VQBaseImpl(std::string name, exception::ExceptionCarrier& carrier);
  virtual ~VQBaseImpl();
  VQBaseImpl(const VQBaseImpl&) = delete;
  VQBaseImpl& operator=(const VQBaseImpl&) = delete;

  // Starts every child, then the worker loop. Returns at once.
  virtual void start();
  // Requests a stop of every child, then of this object. Never waits.
  virtual void stop();
  // Requests a stop of this object's loop and waits for its thread, unless
  // called on it.
  void endLoop();
  // The loop ended through an exception.
  virtual bool illegal() const;
  // No loop runs here and every child reports stopped.
  virtual bool stopped();
  // No stop was requested yet; long steps poll it to end early.
  virtual bool loopRunning();

  virtual void pre() = 0;
  virtual void run() = 0;
  virtual void post();
  // What the loop calls each time round: run, unless a kind of thread wraps
  // every step (a measurement module that outlives its data server).
  virtual void loopStep() { run(); }

  // Called on the worker thread with a VQException that escaped a step; what
  // it throws goes to the carrier, returning normally swallows the exception.
  // By default a VQIOException becomes a VQDeviceException.
  virtual void translateVQException(std::exception_ptr e);

  // Seven records at level status; the stream is not written to.
  virtual void logClassData(std::ostream& os);

  std::string getName() const { return name_i; }
  std::size_t childCount() const { return childCount_i.load(); }

  // Changes the calling thread's scheduling; call it from pre. A refusal is
  // logged at level debug and otherwise ignored.
  void setPriority(VQPriority priority);
  // Throws VQException when the operating system refuses the change.
  static void setPriorityOfCurrentThread(VQPriority priority);
  // Real-time priorities are on unless the environment variable VQ_NO_REALTIME
  // is set to a non-empty value other than "0"; this overrides it.
  static void setRealtimeAllowed(bool allowed) noexcept;
  static bool realtimeAllowed() noexcept;

  void enableThread(std::weak_ptr<VQBaseImpl> self);

  void addStartChild(std::shared_ptr<VQBase> child);
  void addChild(std::shared_ptr<VQBase> child);
  void addChildren(const std::vector<std::shared_ptr<VQBase>>& children);

  void enableThreadRunStats(bool flag);
  void logChildren(std::ostream& os);
  // Stops failed children and drops those that have stopped; run by the loop
  // after every step.
  void removeZombies();

private:
  std::string name_i;
  exception::ExceptionCarrier& carrier_i;
  std::shared_ptr<ThreadClass> threadClass_i;
  std::vector<std::shared_ptr<VQBase>> children_i;
  // Lets stopped() and removeZombies() skip locking while there are no children.
  std::atomic<std::size_t> childCount_i{0};
  boost::shared_mutex childrenLock_i;
};

}  // namespace impl
}  // namespace norvex
