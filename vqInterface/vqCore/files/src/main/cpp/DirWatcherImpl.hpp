#pragma once
// Inside of the directory watcher (see DirWatcher.hpp).

#include "DirWatcher.hpp"
#include "VQBaseImpl.hpp"

#include <sys/inotify.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace norvex {
namespace impl {

class DirWatcherImpl : public VQBaseImpl {
public:
  // Created, deleted, modified, closed after writing, moved away.
  static constexpr std::uint32_t kEventMask = IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_CREATE | IN_DELETE;
  // Room for many events, each with a name of up to NAME_MAX bytes.
  static constexpr std::size_t kBufferSize = 4096;

  DirWatcherImpl(const std::string& path, exception::ExceptionCarrier& carrier, const DirWatcher::Callback& callback);
  ~DirWatcherImpl() override;

  // Requests the stop, ends the loop's wait and waits for the thread to
  // end, at most 10 s.
  void stop() override;
  void pre() override;
  void run() override;
  void post() override;

private:
  // EINTR ends the loop, EAGAIN retries, anything else is logged.
  void handleError(int error);

  std::string path_i;
  DirWatcher::Callback callback_i;
  int inotifyFd_i = -1;
  int watch_i = -1;
  // Written by stop: the loop's wait ends at once instead of at its time-out
  // (a session start, which replaces its dialog's watcher, waited for it).
  int wakeFd_i = -1;
  alignas(struct inotify_event) char eventBuffer_i[kBufferSize]{};
};

}  // namespace impl
}  // namespace norvex
