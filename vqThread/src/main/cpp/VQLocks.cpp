/*
 * Takes a shared mutex in the constructor and gives it back in the destructor, so a hold ends with
 * its scope, also when an exception leaves it.
 */
#include "VQLocks.hpp"

#include <boost/thread/thread_only.hpp>

namespace norvex {
namespace threading {

WriteLock::WriteLock(boost::shared_mutex& mutex) : mutex_i(mutex) {
  boost::this_thread::disable_interruption noInterruption;
  // If this throws, the destructor does not run, so nothing is unlocked that was not locked.
  mutex_i.lock();
}

WriteLock::~WriteLock() { mutex_i.unlock(); }

ReadLock::ReadLock(boost::shared_mutex& mutex) : mutex_i(mutex) {
  boost::this_thread::disable_interruption noInterruption;
  mutex_i.lock_shared();
}

ReadLock::~ReadLock() { mutex_i.unlock_shared(); }

}  // namespace threading
}  // namespace norvex
