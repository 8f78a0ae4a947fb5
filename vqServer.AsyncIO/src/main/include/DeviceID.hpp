#pragma once
// Identifier of one found device, shared between the device lists, the
// request queues and the device worker.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace norvex {

class IODeviceBase;

struct DeviceInfo {
  // The device reports that a host already holds its connection.
  bool active = false;
  // The host it reports being connected to.
  std::string host;
};

class DeviceID : public std::enable_shared_from_this<DeviceID> {
public:
  DeviceID() = default;
  DeviceID(const DeviceID&) = delete;
  DeviceID& operator=(const DeviceID&) = delete;
  virtual ~DeviceID() = default;

  // Opens the transport of the identified device.
  virtual std::shared_ptr<IODeviceBase> createIO() = 0;
  virtual std::uint32_t getSerial() const = 0;

  // The information record is refreshed by the listener's thread while the
  // router reads it, hence copies under a lock.
  DeviceInfo getDeviceInfo() const {
    std::lock_guard<std::mutex> lock(infoMutex_i);
    return info_i;
  }
  virtual void setDeviceInfo(const DeviceInfo& info) {
    std::lock_guard<std::mutex> lock(infoMutex_i);
    info_i = info;
  }

  // Set by the device lists whenever they create or refresh the identifier;
  // cleared by the device worker when it lets go of the device.
  void setListed(bool listed) noexcept { listed_i = listed; }
  bool isListed() const noexcept { return listed_i; }

private:
  mutable std::mutex infoMutex_i;
  DeviceInfo info_i;
  std::atomic<bool> listed_i{true};
};

}  // namespace norvex
