#pragma once
// A device listener stand-in for the pseudo-device's tests: the test scripts
// the connected and visible texts, the JSON list and each device's
// information items, and reads back every per-device set the pseudo-device
// passed on. Sets for a serial it does not know fail with
// VQNotFoundException.

#include "DeviceListenerBase.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace norvex {
namespace test {

class RecordingDeviceListener : public DeviceListenerBase {
public:
  struct SetCall {
    std::string serial;
    std::string key;
    std::string text;         // setDeviceInfoString
    std::int64_t number = 0;  // setDeviceInfoInt
    bool isText = false;
  };

  // Builds listeners for the pseudo-device and keeps, for the test, the last
  // one with the serial and device lists the pseudo-device passed.
  class Factory {
  public:
    DeviceListenerFactory function();
    // The listener once built; empty when none came within the time-out.
    std::shared_ptr<RecordingDeviceListener> waitForListener(std::chrono::milliseconds timeout);
    std::string serial() const;
    std::vector<std::shared_ptr<DeviceListBase>> lists() const;
    // Applied to each listener right after it is built.
    void script(std::function<void(RecordingDeviceListener&)> setUp);

  private:
    mutable std::mutex mutex_i;
    std::condition_variable built_i;
    std::shared_ptr<RecordingDeviceListener> listener_i;
    std::string serial_i;
    std::vector<std::shared_ptr<DeviceListBase>> lists_i;
    std::function<void(RecordingDeviceListener&)> setUp_i;
  };

  explicit RecordingDeviceListener(exception::ExceptionCarrier& carrier);

  void pre() override;
  void run() override;

  // --- Script (test thread) ---
  void setConnected(const std::string& text);
  void setVisible(const std::string& text);
  void setJson(const std::string& json);
  // A known device with its text items (ID, INTERFACE, ...) and number items
  // (AVAILABLE, CONNECT); missing items answer empty text or 0.
  void addDevice(const std::string& serial, std::map<std::string, std::string> texts,
                 std::map<std::string, std::int32_t> numbers);
  std::vector<SetCall> setCalls() const;
  std::size_t changeQueries() const;

  // --- The listener seam ---
  DeviceListChanges getDeviceListChanges() override;
  std::string getDeviceListJson() override;
  std::string getDeviceInfoString(const std::string& serial, const std::string& name) override;
  std::int32_t getDeviceInfoInt(const std::string& serial, const std::string& name) override;
  void setDeviceInfoString(const std::string& serial, const std::string& key, const std::string& value) override;
  void setDeviceInfoInt(const std::string& serial, const std::string& key, std::int64_t value) override;

private:
  struct Device {
    std::map<std::string, std::string> texts;
    std::map<std::string, std::int32_t> numbers;
  };
  const Device& known(const std::string& serial) const;

  mutable std::mutex mutex_i;
  std::string connected_i;
  std::string visible_i;
  std::string reportedConnected_i;
  std::string reportedVisible_i;
  std::string json_i = "{}";
  std::map<std::string, Device> devices_i;
  std::vector<SetCall> setCalls_i;
  std::size_t changeQueries_i = 0;
};

}  // namespace test
}  // namespace norvex
