#pragma once
// The device listener's thread and state, behind the DeviceListener facade.
//
// Threads: the listener's own thread runs run(); session threads read and
// write device properties and the JSON text; the pseudo-device thread asks
// for the list changes every millisecond.
//
// Locks, outer first: stateMutex_i, then updateMutex_i, then one lock of the
// request queues. The lists are written only by this thread (discover and
// update), so reads on this thread need no lock; update and every read from
// another thread run under updateMutex_i. Discovery runs under no lock, so
// slow network probing never holds up a session thread.

#include "DeviceConnectivityState.hpp"
#include "DeviceList.hpp"
#include "DeviceListenerBase.hpp"
#include "VQBaseImpl.hpp"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace norvex {
namespace impl {

class DeviceListenerImpl : public VQBaseImpl {
public:
  DeviceListenerImpl(exception::ExceptionCarrier& carrier, const DataServerProperties& options,
                     DeviceRequestQueues& requests, const std::string& deviceSerial,
                     const std::vector<std::shared_ptr<DeviceListBase>>& lists,
                     std::chrono::steady_clock::duration updatePeriod);

  void pre() override {}
  void run() override;
  void post() override {}

  DeviceListChanges getDeviceListChanges();
  std::string getDeviceListJson();
  std::string getDeviceInfoString(const std::string& device, const std::string& key);
  std::int32_t getDeviceInfoInt(const std::string& device, const std::string& key);
  void setDeviceInfoString(const std::string& device, const std::string& key, const std::string& value);
  void setDeviceInfoInt(const std::string& device, const std::string& key, std::int64_t value);

private:
  using StateMap = std::map<std::string, DeviceConnectivityState>;

  void updatePass();
  void updateLists();
  // Builds the new states from the lists and the previous states; true when
  // a device appeared that the previous pass did not have.
  bool mergeStates(StateMap& next) const;
  void connectNewDevices(StateMap& next);
  void logDetectedDevices() const;
  // Once, after a few passes: the device --device-serial names is not seen,
  // and where it was looked for.
  void warnOfMissingNamedDevice(const StateMap& next);
  // Under stateMutex_i: marks the devices that left the server's
  // connected-devices text without a client's disconnection as dropped.
  void noteConnected(const std::string& connected);
  // Queues the device's identifier on that interface, if a list still holds it.
  void requestConnect(const std::string& name, std::uint64_t interfaceCode);
  // Under stateMutex_i; logs and returns nullptr for an unknown device.
  DeviceConnectivityState* findLogged(const std::string& device);

  const DataServerProperties& options_i;
  DeviceRequestQueues& requests_i;
  DeviceList deviceList_i;
  const std::string deviceSerial_i;
  const std::chrono::steady_clock::duration updatePeriod_i;
  std::chrono::steady_clock::time_point nextUpdate_i;  // listener thread
  unsigned passesWithoutNamed_i = 0;                   // listener thread

  std::mutex updateMutex_i;
  std::mutex stateMutex_i;
  StateMap devices_i;
  bool connectedChanged_i = false;
  std::string connected_i;
  bool visibleChanged_i = false;
  std::string visible_i;
  // The connected-devices text noteConnected last compared with.
  std::string seenConnected_i;
};

}  // namespace impl
}  // namespace norvex
