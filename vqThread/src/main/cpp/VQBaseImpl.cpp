/*
 * Runs a tree of thread objects: a node has an optional worker and a list of children, and start,
 * stop, stopped, the run statistics and the logging pass down that list. enableThread has to come
 * before start or stop, which throw without a worker. childrenLock_i guards the list: walkers
 * share it, adders hold it alone, and removeZombies upgrades its hold once it has something to
 * drop. childCount_i repeats the list's size, so that a node without children is recognised
 * without locking.
 */
#include "VQBaseImpl.hpp"

#include "ExceptionCarrier.hpp"
#include "ThreadClass.hpp"
#include "VQBase.hpp"
#include "VQException.hpp"
#include "VQLocks.hpp"
#include "VQLogger.hpp"

#include <boost/exception/errinfo_nested_exception.hpp>
#include <boost/exception_ptr.hpp>
#include <boost/thread/locks.hpp>

#include <cassert>
#include <utility>

namespace norvex {
namespace impl {

VQBaseImpl::VQBaseImpl(std::string name, exception::ExceptionCarrier& carrier)
    : name_i(std::move(name)), carrier_i(carrier) {}

VQBaseImpl::~VQBaseImpl() {
  // Children go first: a running child that loses its last owner here stops
  // on its own.
  children_i.clear();
  threadClass_i.reset();
}

// The worker gets a weak pointer because this object owns the worker; a shared one kept there
// would form a cycle, and neither would ever be destroyed.
void VQBaseImpl::enableThread(std::weak_ptr<VQBaseImpl> self) {
  threadClass_i = std::make_shared<ThreadClass>(std::move(self), name_i, carrier_i);
}

void VQBaseImpl::start() {
  assert(threadClass_i && "Tried to start an uninitialized thread.");
  // Still checks where NDEBUG has removed the assert, so that a null pointer is not dereferenced
  // below.
  if (!threadClass_i) VQ_THROW(VQInternalException("Tried to start an uninitialized thread."));
  // Children first: our loop drops stopped children after every step, and a
  // child that is not started yet still counts as stopped.
  {
    threading::ReadLock lock(childrenLock_i);
    for (const auto& child : children_i) child->start();
  }
  threadClass_i->start();
}

void VQBaseImpl::stop() {
  assert(threadClass_i && "Tried to stop an uninitialized thread.");
  if (!threadClass_i) VQ_THROW(VQInternalException("Tried to stop an uninitialized thread."));
  {
    threading::ReadLock lock(childrenLock_i);
    for (const auto& child : children_i) child->stop();
  }
  threadClass_i->requestStop();
}

// Does nothing when there is no worker, unlike start and stop, which throw.
void VQBaseImpl::endLoop() {
  if (threadClass_i) threadClass_i->stopAndJoin();
}

bool VQBaseImpl::illegal() const { return threadClass_i && threadClass_i->illegal(); }

// A missing worker counts as finished, so the answer then rests on the children alone; one child
// still running makes it false.
bool VQBaseImpl::stopped() {
  if (threadClass_i && !threadClass_i->finished()) return false;
  if (childCount_i == 0) return true;
  threading::ReadLock lock(childrenLock_i);
  for (const auto& child : children_i) {
    if (!child->stopped()) return false;
  }
  return true;
}

bool VQBaseImpl::loopRunning() {
  if (!threadClass_i) {
    VQLOG(error) << "Warning: Tried to access an uninitialized thread.";
    return false;
  }
  return !threadClass_i->stopRequested();
}

void VQBaseImpl::post() {}

void VQBaseImpl::translateVQException(std::exception_ptr e) {
  try {
    // Rethrowing gives access to the exception's type. Only a VQIOException is caught; anything
    // else leaves here unchanged, with its own type.
    std::rethrow_exception(std::move(e));
  } catch (const VQIOException& io) {
    // Transport failures reach the owner as device failures, with the cause.
    VQ_THROW(VQDeviceException(io.what()) << boost::errinfo_nested_exception(boost::current_exception()));
  }
}

void VQBaseImpl::addStartChild(std::shared_ptr<VQBase> child) {
  threading::WriteLock lock(childrenLock_i);
  children_i.push_back(std::move(child));
  childCount_i = children_i.size();
  // Started while the write hold is still in place: were it released first, removeZombies on the
  // loop's thread could find the child not yet started, take it for stopped and drop it.
  children_i.back()->start();
}

// The child stays unstarted until start walks the list, so add it before this object's loop runs.
void VQBaseImpl::addChild(std::shared_ptr<VQBase> child) {
  threading::WriteLock lock(childrenLock_i);
  children_i.push_back(std::move(child));
  childCount_i = children_i.size();
}

void VQBaseImpl::addChildren(const std::vector<std::shared_ptr<VQBase>>& children) {
  threading::WriteLock lock(childrenLock_i);
  children_i.insert(children_i.end(), children.begin(), children.end());
  childCount_i = children_i.size();
}

void VQBaseImpl::removeZombies() {
  if (childCount_i == 0) return;
  std::vector<std::shared_ptr<VQBase>> removed;
  {
    // An upgradable hold: readers may go on, and no other writer can enter
    // between the scan and the swap.
    boost::upgrade_lock<boost::shared_mutex> lock(childrenLock_i, boost::defer_lock);
    {
      // Waiting for a shared_mutex is an interruption point in Boost.Thread. The lock is built
      // deferred so that interruption is off for this wait only.
      boost::this_thread::disable_interruption noInterruption;
      lock.lock();
    }
    // A failed child is asked to stop first; if it has not finished by the scan below, it stays
    // listed and is looked at again on the next call.
    for (const auto& child : children_i) {
      if (child->illegal()) child->stop();
    }
    // With A running and B stopped, removed gets B and running gets A; after the swap childCount_i
    // goes from 2 to 1.
    std::vector<std::shared_ptr<VQBase>> running;
    for (const auto& child : children_i) {
      (child->stopped() ? removed : running).push_back(child);
    }
    if (removed.empty()) return;
    boost::this_thread::disable_interruption noInterruption;
    boost::upgrade_to_unique_lock<boost::shared_mutex> exclusive(lock);
    // After the swap, running holds the old list and goes away under the lock. That destroys no
    // child, because removed still shares the dropped ones.
    children_i.swap(running);
    childCount_i = children_i.size();
  }
  // The removed children are released here, outside the lock; where this was
  // the last reference they are destroyed on this thread.
  removed.clear();
}

void VQBaseImpl::enableThreadRunStats(bool flag) {
  assert(threadClass_i && "Tried to access an uninitialized thread.");
  if (!threadClass_i) VQ_THROW(VQInternalException("Tried to access an uninitialized thread."));
  threadClass_i->runStats().enable(flag);
  VQLOG(status) << "Loop statistic of " << name_i << (flag ? " enabled." : " disabled.");
  threading::ReadLock lock(childrenLock_i);
  for (const auto& child : children_i) child->enableThreadRunStats(flag);
}

// Without a worker, loopRunning adds an error record of its own and the Running line shows 0.
void VQBaseImpl::logClassData(std::ostream&) {
  VQLOG(status) << "-- Class Log Data Start -----------------------------";
  VQLOG(status) << "Class name:    " << name_i;
  VQLOG(status) << "Children:      " << childCount_i.load();
  VQLOG(status) << "Flags: Illegal: " << (illegal() ? 1 : 0);
  VQLOG(status) << "       Stopped: " << (stopped() ? 1 : 0);
  VQLOG(status) << "       Running: " << (loopRunning() ? 1 : 0);
  VQLOG(status) << "-- Class Log Data End   -----------------------------";
}

void VQBaseImpl::logChildren(std::ostream& os) {
  // Comes before the lock because logClassData takes it itself through stopped: a second shared
  // hold on one thread can block forever once a writer waits between the two.
  logClassData(os);
  threading::ReadLock lock(childrenLock_i);
  for (const auto& child : children_i) child->logChildren(os);
}

}  // namespace impl
}  // namespace norvex
