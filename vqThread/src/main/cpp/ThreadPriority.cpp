// Scheduling of the calling thread.
#include "VQBaseImpl.hpp"

#include "VQException.hpp"
#include "VQLogger.hpp"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <sched.h>
#endif

namespace norvex {
namespace impl {

namespace {

bool realtimeOffByEnvironment() {
  const char* value = std::getenv("VQ_NO_REALTIME");
  return value && *value && std::strcmp(value, "0") != 0;
}

std::atomic<bool>& realtimeFlag() {
  static std::atomic<bool> allowed{!realtimeOffByEnvironment()};
  return allowed;
}

}  // namespace

void VQBaseImpl::setRealtimeAllowed(bool allowed) noexcept { realtimeFlag() = allowed; }

bool VQBaseImpl::realtimeAllowed() noexcept { return realtimeFlag(); }

#ifdef _WIN32

void VQBaseImpl::setPriorityOfCurrentThread(VQPriority priority) {
  int level = 0;
  switch (static_cast<int>(priority)) {
    case high: level = THREAD_PRIORITY_TIME_CRITICAL; break;
    case normal: level = THREAD_PRIORITY_NORMAL; break;
    case low: level = THREAD_PRIORITY_LOWEST; break;
    default: return;
  }
  if (!SetThreadPriority(GetCurrentThread(), level)) VQ_THROW(VQException());
}

#else

void VQBaseImpl::setPriorityOfCurrentThread(VQPriority priority) {
  int policy = SCHED_OTHER;
  sched_param param{};
  if (priority >= high) {
    // A real-time thread can starve the machine (FIFO outranks everything for
    // root); tests and CI switch it off.
    if (!realtimeAllowed()) {
      VQLOG(debug) << "Real-time priorities are disabled. Thread priority not raised.";
      return;
    }
    policy = SCHED_FIFO;
    param.sched_priority = 50;
  } else if (priority == normal || priority == low) {
    // SCHED_OTHER accepts only priority 0.
    param.sched_priority = 0;
  } else {
    return;
  }
  const int error = pthread_setschedparam(pthread_self(), policy, &param);
  if (error == EPERM) {
    VQ_THROW(VQException("real-time priority " + std::to_string(param.sched_priority) +
                         " takes root, CAP_SYS_NICE or a real-time limit at least as high (ulimit -r; "
                         "LimitRTPRIO= of a service unit)"));
  }
  if (error != 0) VQ_THROW(VQException(std::strerror(error)));
}

#endif

void VQBaseImpl::setPriority(VQPriority priority) {
  try {
    setPriorityOfCurrentThread(priority);
  } catch (const std::exception& e) {
    // At the default level: the thread runs on at normal priority, which
    // whoever starts the program can change.
    VQLOG(warning) << "Couldn't set priority of thread " << name_i << ": " << e.what() << ".";
  }
}

}  // namespace impl
}  // namespace norvex
