#include "DirWatcher.hpp"

#include "DirWatcherImpl.hpp"
#include "VQFolder.hpp"
#include "VQLogger.hpp"

#include <sys/eventfd.h>
#include <sys/select.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>

namespace norvex {

DirWatcher::DirWatcher(const std::string& path, exception::ExceptionCarrier& carrier, const Callback& callback)
    : VQBase(std::make_shared<impl::DirWatcherImpl>(path, carrier, callback)) {
  VQLOG(debug) << "Created new directory watcher";
}

DirWatcher::~DirWatcher() { VQLOG(debug) << "Destroying directory watcher"; }

void DirWatcher::pre() { impl()->pre(); }
void DirWatcher::run() { impl()->run(); }

namespace impl {

DirWatcherImpl::DirWatcherImpl(const std::string& path, exception::ExceptionCarrier& carrier,
                               const DirWatcher::Callback& callback)
    : VQBaseImpl("Directory Watcher", carrier),
      path_i(path),
      callback_i(callback),
      wakeFd_i(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

DirWatcherImpl::~DirWatcherImpl() {
  // post closes it; a watcher whose loop never ran still holds nothing open,
  // but one ended by a failure in pre may.
  if (inotifyFd_i >= 0) ::close(inotifyFd_i);
  if (wakeFd_i >= 0) ::close(wakeFd_i);
}

void DirWatcherImpl::stop() {
  VQBaseImpl::stop();
  if (wakeFd_i >= 0) {
    const std::uint64_t one = 1;
    // A full counter has woken the loop already.
    if (::write(wakeFd_i, &one, sizeof one) < 0) VQLOG(debug) << "Directory watcher wake-up not written";
  }
  // Joined, not polled: a session start stops its dialog's watcher before it
  // answers, and a pause between checks would hold that answer back.
  endLoop();
}

void DirWatcherImpl::pre() {
  VQLOG(debug) << "Starting directory watcher";
  VQFolder::createDirectories(path_i);
  // A wake-up left from an earlier stop would end every wait of this run.
  std::uint64_t left = 0;
  if (wakeFd_i >= 0 && ::read(wakeFd_i, &left, sizeof left) < 0) left = 0;
  // A failure here leaves the descriptors invalid: the watcher then only
  // waits out its time-outs.
  inotifyFd_i = ::inotify_init1(IN_CLOEXEC);
  if (inotifyFd_i >= 0) watch_i = ::inotify_add_watch(inotifyFd_i, path_i.c_str(), kEventMask);
}

void DirWatcherImpl::run() {
  if (!loopRunning()) {
    VQLOG(debug) << "Watch must stop. Terminating thread.";
    return;
  }
  fd_set readable;
  FD_ZERO(&readable);
  if (inotifyFd_i >= 0) FD_SET(inotifyFd_i, &readable);
  if (wakeFd_i >= 0) FD_SET(wakeFd_i, &readable);
  const int highest = std::max(inotifyFd_i, wakeFd_i);
  if (highest < 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return;
  }
  timeval timeout{0, 500000};
  const int ready = ::select(highest + 1, &readable, nullptr, nullptr, &timeout);
  if (ready == 0) return;
  if (ready < 0) return handleError(errno);
  // The stop's wake-up: the loop sees the stop at its next step.
  if (wakeFd_i >= 0 && FD_ISSET(wakeFd_i, &readable)) return;
  if (inotifyFd_i < 0 || !FD_ISSET(inotifyFd_i, &readable)) return;
  const ssize_t length = ::read(inotifyFd_i, eventBuffer_i, sizeof eventBuffer_i);
  if (length < 0) return handleError(errno);
  // One call per read, however many events it brought.
  for (ssize_t offset = 0; offset + ssize_t(sizeof(inotify_event)) <= length;) {
    inotify_event event{};
    std::memcpy(&event, eventBuffer_i + offset, sizeof event);
    if (event.wd == watch_i) {
      VQLOG(debug) << "Got dir watch event";
      callback_i(path_i);
      return;
    }
    offset += ssize_t(sizeof(inotify_event) + event.len);
  }
}

void DirWatcherImpl::handleError(int error) {
  if (error == EINTR) {
    VQLOG(debug) << "Watch signalled. Terminating thread.";
    // Only the request: the watcher must not wait for its own end.
    VQBaseImpl::stop();
    return;
  }
  if (error == EAGAIN) return;
  VQLOG(error) << "Directory watcher select() returned with errorno: " << error;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

void DirWatcherImpl::post() {
  if (inotifyFd_i >= 0) {
    if (watch_i >= 0) ::inotify_rm_watch(inotifyFd_i, watch_i);
    ::close(inotifyFd_i);
  }
  inotifyFd_i = -1;
  watch_i = -1;
  VQLOG(debug) << "Stopping directory watcher";
}

}  // namespace impl
}  // namespace norvex
