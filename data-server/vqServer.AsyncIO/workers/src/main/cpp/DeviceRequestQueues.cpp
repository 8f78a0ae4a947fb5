#include "DeviceRequestQueues.hpp"

namespace norvex {

void DeviceRequestQueues::pushConnect(std::shared_ptr<DeviceID> device) {
  std::lock_guard<std::mutex> lock(connectMutex_i);
  connectRequests_i.push_back(std::move(device));
}

void DeviceRequestQueues::pushDisconnect(const std::string& serial) {
  std::lock_guard<std::mutex> lock(disconnectMutex_i);
  disconnectRequests_i.push_back(serial);
}

std::string DeviceRequestQueues::connectedDevices() const {
  std::lock_guard<std::mutex> lock(connectedMutex_i);
  return connectedDevices_i;
}

std::shared_ptr<DeviceID> DeviceRequestQueues::popConnect() {
  std::lock_guard<std::mutex> lock(connectMutex_i);
  if (connectRequests_i.empty()) return nullptr;
  auto device = std::move(connectRequests_i.front());
  connectRequests_i.pop_front();
  return device;
}

bool DeviceRequestQueues::popDisconnect(std::string& serial) {
  std::lock_guard<std::mutex> lock(disconnectMutex_i);
  if (disconnectRequests_i.empty()) return false;
  serial = std::move(disconnectRequests_i.front());
  disconnectRequests_i.pop_front();
  return true;
}

void DeviceRequestQueues::setConnectedDevices(const std::string& text) {
  std::lock_guard<std::mutex> lock(connectedMutex_i);
  connectedDevices_i = text;
}

}  // namespace norvex
