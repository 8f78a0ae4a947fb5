#pragma once
// Connect and disconnect requests travelling from the device listener to the
// router, and the connected-devices text travelling back. Each part has its
// own lock and every operation takes exactly one of them, so no caller can
// ever hold two queue locks, or a queue lock together with a router lock.

#include <deque>
#include <memory>
#include <mutex>
#include <string>

namespace norvex {

class DeviceID;

class DeviceRequestQueues {
public:
  DeviceRequestQueues() = default;
  DeviceRequestQueues(const DeviceRequestQueues&) = delete;
  DeviceRequestQueues& operator=(const DeviceRequestQueues&) = delete;

  // Listener side.
  void pushConnect(std::shared_ptr<DeviceID> device);
  // Serial text "DEV" followed by the decimal serial number.
  void pushDisconnect(const std::string& serial);
  std::string connectedDevices() const;

  // Router side. Each returns the oldest request, or empty / false when none.
  std::shared_ptr<DeviceID> popConnect();
  bool popDisconnect(std::string& serial);
  void setConnectedDevices(const std::string& text);

private:
  mutable std::mutex connectMutex_i;
  mutable std::mutex disconnectMutex_i;
  mutable std::mutex connectedMutex_i;
  std::deque<std::shared_ptr<DeviceID>> connectRequests_i;
  std::deque<std::string> disconnectRequests_i;
  std::string connectedDevices_i;
};

}  // namespace norvex
