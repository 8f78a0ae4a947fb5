#pragma once
// A device list and a device listener whose devices a test chooses. The
// listener answers the pseudo-device's questions from its lists and, like
// the real one, turns CONNECT sets into connect and disconnect requests.

#include "DeviceListBase.hpp"
#include "DeviceListenerBase.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace norvex {

class DeviceID;

namespace test {

class ScriptedDeviceList : public DeviceListBase {
public:
  void add(std::shared_ptr<DeviceID> device);
  // The device whose serial text ("DEV" and digits) is `serial`, or empty.
  std::shared_ptr<DeviceID> find(const std::string& serial) const;
  std::vector<std::shared_ptr<DeviceID>> devices() const;

private:
  mutable std::mutex mutex_i;
  std::vector<std::shared_ptr<DeviceID>> devices_i;
};

class ScriptedDeviceListener : public DeviceListenerBase {
public:
  ScriptedDeviceListener(exception::ExceptionCarrier& carrier, const DataServerProperties* properties,
                         DeviceRequestQueues* queues, const std::string& serial,
                         std::vector<std::shared_ptr<DeviceListBase>> lists);
  // Matches DeviceListenerFactory.
  static std::shared_ptr<DeviceListenerBase> create(exception::ExceptionCarrier& carrier,
                                                    const DataServerProperties* properties,
                                                    DeviceRequestQueues* queues, const std::string& serial,
                                                    const std::vector<std::shared_ptr<DeviceListBase>>& lists);

  void pre() override;
  void run() override;

  // The visible-devices text is "," joined serials of the lists' devices.
  DeviceListChanges getDeviceListChanges() override;
  std::string getDeviceListJson() override;
  std::string getDeviceInfoString(const std::string& serial, const std::string& name) override;
  std::int32_t getDeviceInfoInt(const std::string& serial, const std::string& name) override;
  void setDeviceInfoString(const std::string& serial, const std::string& key, const std::string& value) override;
  void setDeviceInfoInt(const std::string& serial, const std::string& key, std::int64_t value) override;

  const std::string& deviceSerial() const { return serial_i; }

private:
  std::shared_ptr<DeviceID> find(const std::string& serial) const;
  std::string visibleText() const;

  DeviceRequestQueues* queues_i;
  std::string serial_i;
  std::vector<std::shared_ptr<DeviceListBase>> lists_i;
  mutable std::mutex mutex_i;
  std::string lastConnected_i;
  std::string lastVisible_i;
  std::map<std::string, std::map<std::string, std::string>> texts_i;
};

}  // namespace test
}  // namespace norvex
