#pragma once
// A client session's per-device session data, one record per device the
// session is attached to. The session thread walks and trims it while the
// server thread appends records of newly connected devices, so every access
// goes through its lock.

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace norvex {

class vqAsyncDevice;
namespace impl {
class SessionDataImpl;
}

class SessionDataList {
public:
  using Records = std::vector<std::shared_ptr<impl::SessionDataImpl>>;

  SessionDataList() = default;
  SessionDataList(const SessionDataList&) = delete;
  SessionDataList& operator=(const SessionDataList&) = delete;

  // Every record added from now on, and every record already there, wakes
  // the session through `waker`.
  void setWaker(std::function<void()> waker);
  // Wakes the session.
  void append(std::shared_ptr<impl::SessionDataImpl> record);
  void replace(Records records);
  Records snapshot() const;
  std::size_t size() const;
  void remove(const std::shared_ptr<impl::SessionDataImpl>& record);

  // The first record whose associated device is `device`; empty when none.
  std::shared_ptr<impl::SessionDataImpl> find(const std::shared_ptr<vqAsyncDevice>& device) const;

private:
  mutable std::mutex mutex_i;
  Records records_i;
  std::function<void()> waker_i;  // under mutex_i
};

}  // namespace norvex
