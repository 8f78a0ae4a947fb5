#pragma once
// The data server's device listener: a thread that runs the discovery and
// update of the per-interface device lists every 2 s, merges what they
// report into one state per device, connects new devices automatically
// where configured, and answers the pseudo-device's questions about the
// visible devices. It never connects a device itself: it queues connect
// and disconnect requests for the server thread.

#include "DeviceListenerBase.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace norvex {

namespace impl {
class DeviceListenerImpl;
}

class DeviceListener : public DeviceListenerBase {
public:
  static constexpr std::chrono::milliseconds defaultUpdatePeriod{2000};

  // properties and queues must outlive the listener. The thread is not
  // started. updatePeriod: time between the starts of two update passes.
  DeviceListener(exception::ExceptionCarrier& carrier, const DataServerProperties* properties,
                 DeviceRequestQueues* queues, const std::string& deviceSerial,
                 const std::vector<std::shared_ptr<DeviceListBase>>& lists,
                 std::chrono::milliseconds updatePeriod = defaultUpdatePeriod);
  ~DeviceListener() override;

  // Matches DeviceListenerFactory.
  static std::shared_ptr<DeviceListenerBase> create(exception::ExceptionCarrier& carrier,
                                                    const DataServerProperties* properties, DeviceRequestQueues* queues,
                                                    const std::string& deviceSerial,
                                                    const std::vector<std::shared_ptr<DeviceListBase>>& lists);

  // One step of the thread: a short sleep, then an update pass when due.
  void pre() override;
  void run() override;

  DeviceListChanges getDeviceListChanges() override;
  std::string getDeviceListJson() override;
  // Unknown devices answer the empty text or 0 (and log a warning).
  std::string getDeviceInfoString(const std::string& device, const std::string& key) override;
  std::int32_t getDeviceInfoInt(const std::string& device, const std::string& key) override;
  // Unknown devices log a warning and throw VQNotFoundException.
  void setDeviceInfoString(const std::string& device, const std::string& key, const std::string& value) override;
  void setDeviceInfoInt(const std::string& device, const std::string& key, std::int64_t value) override;

private:
  std::shared_ptr<impl::DeviceListenerImpl> listener_i;
};

}  // namespace norvex
