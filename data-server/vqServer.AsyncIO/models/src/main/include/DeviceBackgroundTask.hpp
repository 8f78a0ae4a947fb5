#pragma once
// A piece of work that a device worker carries out step by step between its
// polls, on its own thread, for one connected device. The worker calls
// execute once per loop pass until it returns false, then drops the task.

#include <cstdint>
#include <memory>
#include <mutex>

namespace norvex {

class IODeviceBase;
namespace impl {
class SessionDataImpl;
}

class DeviceBackgroundTask {
public:
  explicit DeviceBackgroundTask(std::shared_ptr<impl::SessionDataImpl> session = nullptr)
      : session_i(std::move(session)) {}
  DeviceBackgroundTask(const DeviceBackgroundTask&) = delete;
  DeviceBackgroundTask& operator=(const DeviceBackgroundTask&) = delete;
  virtual ~DeviceBackgroundTask() = default;

  // One step on the worker thread; false once the task has finished. The
  // task writes to the device's transport only while it holds the worker's
  // transport lock, as every other writer of the device does.
  virtual bool execute(std::mutex& transportMutex, const std::shared_ptr<IODeviceBase>& transport) = 0;

protected:
  // The task's own session on the device, through which it reads node values.
  std::shared_ptr<impl::SessionDataImpl> session_i;
  // Step of the task's state machine.
  std::uint32_t state_i = 0;
};

}  // namespace norvex
