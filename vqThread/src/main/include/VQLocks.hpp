#pragma once
// Scoped holds on a shared (read/write) mutex. Thread interruption is disabled
// while the hold is being acquired, so an interruption request never surfaces
// from a lock constructor; it is honoured at the next interruption point.

#include <boost/thread/shared_mutex.hpp>

namespace norvex {
namespace threading {

class WriteLock {
public:
  explicit WriteLock(boost::shared_mutex& mutex);
  ~WriteLock();
  WriteLock(const WriteLock&) = delete;
  WriteLock& operator=(const WriteLock&) = delete;

private:
  boost::shared_mutex& mutex_i;
};

class ReadLock {
public:
  explicit ReadLock(boost::shared_mutex& mutex);
  ~ReadLock();
  ReadLock(const ReadLock&) = delete;
  ReadLock& operator=(const ReadLock&) = delete;

private:
  boost::shared_mutex& mutex_i;
};

}  // namespace threading
}  // namespace norvex
