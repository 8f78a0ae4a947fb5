#pragma once
// What the router's neighbours use of the device listener: the thread that
// keeps the list of visible devices and queues connect and disconnect
// requests. The listener is a thread object, so the interface is one too.

#include "VQBase.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace norvex {

namespace exception {
class ExceptionCarrier;
}
class DeviceListBase;
class DeviceRequestQueues;
struct DataServerProperties;

struct DeviceListChanges {
  bool connectedChanged = false;
  std::string connected;
  bool visibleChanged = false;
  std::string visible;
};

class DeviceListenerBase : public VQBase {
public:
  using VQBase::VQBase;

  // Current connected and visible texts; clears both changed flags.
  virtual DeviceListChanges getDeviceListChanges() = 0;
  // The discovered devices as JSON text.
  virtual std::string getDeviceListJson() = 0;
  // Items ID, INTERFACE, INTERFACES, INTERFACEPARAMS, OWNER, STATUS.
  virtual std::string getDeviceInfoString(const std::string& serial, const std::string& name) = 0;
  // Items AVAILABLE, CONNECT.
  virtual std::int32_t getDeviceInfoInt(const std::string& serial, const std::string& name) = 0;
  // Keys INTERFACE, INTERFACEPARAMS.
  virtual void setDeviceInfoString(const std::string& serial, const std::string& key, const std::string& value) = 0;
  // Key CONNECT: non-zero queues a connect request, zero a disconnect request.
  virtual void setDeviceInfoInt(const std::string& serial, const std::string& key, std::int64_t value) = 0;
};

// Builds the listener thread object (not started) for the given device
// serial (may be empty) and device lists.
using DeviceListenerFactory = std::function<std::shared_ptr<DeviceListenerBase>(
    exception::ExceptionCarrier& carrier, const DataServerProperties* properties, DeviceRequestQueues* queues,
    const std::string& serial, const std::vector<std::shared_ptr<DeviceListBase>>& lists)>;

}  // namespace norvex
