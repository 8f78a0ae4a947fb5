#pragma once
// A device list and a device listener whose devices a test chooses. The
// listener answers the pseudo-device's questions from its lists and, like
// the real one, turns CONNECT sets into connect and disconnect requests.

#include "DeviceID.hpp"
#include "DeviceListBase.hpp"
#include "DeviceListenerBase.hpp"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace norvex {
namespace test {

// An identifier whose key and information record the test chooses; its
// transport cannot be opened.
class ScriptedDeviceID : public DeviceID {
public:
  ScriptedDeviceID(const DeviceUID& uid, const DeviceInfo& info) : DeviceID(uid) { setDeviceInfo(info); }
  std::shared_ptr<IODeviceBase> createIO() override;
};

// The record of a ready device that offers itself on `interfaceCode` and
// that nobody uses.
DeviceInfo freeDeviceInfo(std::uint32_t serial, std::uint32_t interfaceCode);

// A device list whose devices the test chooses. add and remove change the
// script at once (devices and find see it); the list's entries follow the
// script at the next update, as a real list follows its interface.
class ScriptedDeviceList : public DeviceListBase {
public:
  explicit ScriptedDeviceList(std::uint16_t interfaces = 0xF, std::uint16_t families = 0x7);

  // The list's entries are keyed by the device's UID: of two devices with
  // one UID the later added is listed.
  void add(std::shared_ptr<DeviceID> device);
  void remove(const DeviceUID& uid);
  // The device whose serial text ("DEV" and digits) is `serial`, or empty.
  std::shared_ptr<DeviceID> find(const std::string& serial) const;
  std::vector<std::shared_ptr<DeviceID>> devices() const;
  // The next discover or update throws `failure` (once).
  void failNextDiscover(std::exception_ptr failure);
  void failNextUpdate(std::exception_ptr failure);
  std::size_t updates() const;

  void discover() override;
  void update() override;

private:
  mutable std::mutex mutex_i;
  std::vector<std::shared_ptr<DeviceID>> devices_i;
  std::exception_ptr discoverFailure_i;
  std::exception_ptr updateFailure_i;
  std::size_t updates_i = 0;
};

class ScriptedDeviceListener : public DeviceListenerBase {
public:
  ScriptedDeviceListener(exception::ExceptionCarrier& carrier, const DataServerProperties* properties,
                         DeviceRequestQueues* queues, const std::string& serial,
                         std::vector<std::shared_ptr<DeviceListBase>> lists);
  // Matches DeviceListenerFactory.
  static std::shared_ptr<DeviceListenerBase> create(exception::ExceptionCarrier& carrier,
                                                    const DataServerProperties* properties, DeviceRequestQueues* queues,
                                                    const std::string& serial,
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
