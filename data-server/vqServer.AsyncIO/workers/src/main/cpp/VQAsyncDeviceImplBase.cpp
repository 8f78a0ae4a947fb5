#include "VQAsyncDeviceImplBase.hpp"

#include "NodeBase.hpp"
#include "NodePaths.hpp"
#include "SessionDataImpl.hpp"
#include "SleepMs.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

namespace norvex {
namespace impl {

namespace {
// How often a session waiting for its record looks whether the device thread has ended.
constexpr std::chrono::milliseconds kEndCheck{50};
}  // namespace

VQAsyncDeviceImplBase::VQAsyncDeviceImplBase(const std::string& name, exception::ExceptionCarrier& carrier)
    : VQBaseImpl(name, carrier), wakeFd_i(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  if (wakeFd_i < 0) {
    VQ_THROW(VQInternalException(std::string("No wake-up descriptor for a device thread: ") + std::strerror(errno)));
  }
}

VQAsyncDeviceImplBase::~VQAsyncDeviceImplBase() {
  VQLOG(status) << "Device destructor called, cancelling any pending session operations.";
  abortWaitingSessions();
  ::close(wakeFd_i);
}

void VQAsyncDeviceImplBase::abortWaitingSessions() {
  std::lock_guard<std::mutex> lock(sessionListMutex_i);
  for (const auto& session : sessions_i) session->abortWaitingReader();
}

std::uint16_t VQAsyncDeviceImplBase::nextReference() {
  std::lock_guard<std::mutex> lock(referenceMutex_i);
  const std::uint16_t reference = reference_i;
  reference_i = reference_i == 0xFFFF ? 1 : static_cast<std::uint16_t>(reference_i + 1);
  return reference;
}

std::uint32_t VQAsyncDeviceImplBase::findAddress(const PathMap& paths, const std::string& path) {
  const auto it = paths.find(path);
  if (it == paths.end()) VQ_THROW(VQNotFoundException("Path " + path + " not found."));
  return it->second;
}

VQAsyncDeviceImplBase::NodeMap::iterator VQAsyncDeviceImplBase::getEmptyLookupIter(const std::string& path) {
  const auto it = nodes_i.find(findAddress(paths_i, path));
  if (it == nodes_i.end()) VQ_THROW(VQNotFoundException("The path " + path + " does not exist."));
  return it;
}

VQAsyncDeviceImplBase::NodeMap::iterator VQAsyncDeviceImplBase::getEmptyLookupIterNoCase(const std::string& path) {
  return getEmptyLookupIter(upperCase(path));
}

VQAsyncDeviceImplBase::SessionList VQAsyncDeviceImplBase::sessionSnapshot() const {
  std::lock_guard<std::mutex> lock(sessionListMutex_i);
  return sessions_i;
}

std::shared_ptr<SessionDataImpl> VQAsyncDeviceImplBase::waitForSession() {
  std::shared_ptr<SessionDataImpl> record;
  // A hand-over that timed out leaves both flags as they are: a record that
  // arrives late stays in the slot for the next caller.
  switch (awaitHandOver(record, false)) {
    case HandOver_enum::THREAD_EXITED: VQ_THROW(VQIOException("Thread exited during server nodes session creation."));
    case HandOver_enum::TIMED_OUT: VQ_THROW(VQIOException("Timeout during server nodes session creation."));
    case HandOver_enum::EMPTY: VQ_THROW(VQIOException("Session creation failed."));
    case HandOver_enum::SERVED: break;
  }
  return record;
}

VQAsyncDeviceImplBase::HandOver_enum VQAsyncDeviceImplBase::awaitHandOver(std::shared_ptr<SessionDataImpl>& record,
                                                                          bool reset) {
  std::lock_guard<std::mutex> creation(sessionCreationMutex_i);
  std::unique_lock<std::mutex> lock(handOverMutex_i);
  // An empty answer still standing came for an earlier caller, one that
  // timed out or whose record a later step took: it is no answer to this one.
  if (sessionCreated_i && !handOver_i) sessionCreated_i = false;
  sessionRequested_i = true;
  wake();
  bool timedOut = false;
  while (!sessionCreated_i) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(sessionTimeout_i);
    // A device thread that has ended serves nobody: the wait ends with it
    // rather than at the time-out.
    while (!sessionCreated_i && !stopped() && std::chrono::steady_clock::now() < deadline) {
      sessionCreatedCondition_i.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() + kEndCheck));
    }
    if (!sessionCreated_i) {
      timedOut = true;
      break;
    }
  }
  HandOver_enum result = HandOver_enum::SERVED;
  if (stopped()) {
    result = HandOver_enum::THREAD_EXITED;
  } else if (timedOut) {
    result = HandOver_enum::TIMED_OUT;
  } else if (!handOver_i) {
    result = HandOver_enum::EMPTY;
  }
  if (result != HandOver_enum::SERVED) {
    // An empty answer is taken as a record is: left in place, it would be
    // the next caller's answer too, before its own request is even seen.
    if (reset || result == HandOver_enum::EMPTY) {
      handOver_i.reset();
      sessionCreated_i = false;
      sessionRequested_i = false;
    }
    return result;
  }
  sessionCreated_i = false;
  sessionRequested_i = false;
  record = std::move(handOver_i);
  handOver_i.reset();
  return result;
}

bool VQAsyncDeviceImplBase::sessionRequested() const {
  std::lock_guard<std::mutex> lock(handOverMutex_i);
  return sessionRequested_i;
}

void VQAsyncDeviceImplBase::processSessions(std::uint64_t now) {
  bool zombie = false;
  for (const auto& session : sessions_i) {
    session->update(now);
    if (session.use_count() == 1) {
      // Once per record: while session requests keep the clean-up waiting,
      // the same zombie is seen on every step.
      if (reportedZombies_i.insert(session.get()).second) VQLOG(debug) << "found Zombie!";
      zombie = true;
    }
  }

  if (zombie && !sessionRequested()) {
    SessionList alive;
    for (const auto& session : sessions_i) {
      if (session.use_count() > 1) alive.push_back(session);
    }
    const std::size_t before = sessions_i.size();
    {
      std::lock_guard<std::mutex> lock(sessionListMutex_i);
      sessions_i.swap(alive);
    }
    reportedZombies_i.clear();
    VQLOG(debug) << "Cleaned up session vector from " << before << " to " << sessions_i.size() << " sessions.";
  }

  const bool requested = sessionRequested();
  sessionSteps_i.fetch_add(1, std::memory_order_relaxed);
  if (!requested) return;
  {
    std::lock_guard<std::mutex> lock(handOverMutex_i);
    sessionRequested_i = false;
  }
  createInternalSession();
  {
    std::lock_guard<std::mutex> lock(handOverMutex_i);
    sessionCreated_i = true;
  }
  sessionCreatedCondition_i.notify_one();
  sleepMs(5);
}

void VQAsyncDeviceImplBase::appendSession(const std::shared_ptr<SessionDataImpl>& session) {
  std::lock_guard<std::mutex> lock(sessionListMutex_i);
  sessions_i.push_back(session);
}

void VQAsyncDeviceImplBase::setHandOver(const std::shared_ptr<SessionDataImpl>& session) {
  std::lock_guard<std::mutex> lock(handOverMutex_i);
  handOver_i = session;
}

void VQAsyncDeviceImplBase::addPendingChange(SessionEvent event) {
  std::lock_guard<std::mutex> lock(changeMutex_i);
  pendingChanges_i.push_back(std::move(event));
}

void VQAsyncDeviceImplBase::wake() {
  const std::uint64_t one = 1;
  // Fails only when the counter is about to overflow: then a wake is pending anyway.
  [[maybe_unused]] const ssize_t written = ::write(wakeFd_i, &one, sizeof one);
}

void VQAsyncDeviceImplBase::waitForWork(std::chrono::microseconds limit, const std::vector<int>& readable) {
  constexpr std::size_t kMostHandles = 7;
  pollfd handles[kMostHandles + 1];
  nfds_t count = 0;
  handles[count++] = pollfd{wakeFd_i, POLLIN, 0};
  for (const int fd : readable) {
    if (count > kMostHandles) break;
    handles[count++] = pollfd{fd, POLLIN, 0};
  }
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit);
  const timespec timeout{
      static_cast<std::time_t>(seconds.count()),
      static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(limit - seconds).count())};
  // An interrupted wait is a short one: the caller's loop comes back.
  if (::ppoll(handles, count, &timeout, nullptr) > 0 && (handles[0].revents & POLLIN) != 0) {
    std::uint64_t wakes = 0;
    [[maybe_unused]] const ssize_t taken = ::read(wakeFd_i, &wakes, sizeof wakes);
  }
}

std::vector<SessionEvent> VQAsyncDeviceImplBase::takePendingChanges() {
  std::vector<SessionEvent> changes;
  std::lock_guard<std::mutex> lock(changeMutex_i);
  changes.swap(pendingChanges_i);
  return changes;
}

}  // namespace impl
}  // namespace norvex
