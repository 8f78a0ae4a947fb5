#pragma once
// The request router: owns every device thread of the server (the
// pseudo-device "VQ" first, then the connected devices "DEV<n>"), connects
// and disconnects devices on request, attaches client sessions to them and
// routes each request to the device its path names. The connection of a
// device (DeviceConnector) and the retries for session records a device
// refused (RecordRetries) are classes of their own.
//
// Lock order: session-list lock before device-list lock. The request queues
// lock only themselves, and the router never calls them while holding one of
// its own locks.

#include "DeviceRequestQueues.hpp"
#include "ExceptionCarrier.hpp"
#include "SessionDataList.hpp"

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace norvex {

class DeviceConnector;
class DeviceID;
class RecordRetries;
class vqAsyncDevice;
struct DataServerProperties;
namespace impl {
class SessionDataImpl;
class VQAsyncDeviceImplBase;
class vqAsyncSession;
}  // namespace impl

// Limits of the supervision of one device connection.
struct DeviceConnectionTiming {
  std::int64_t connectTimeoutNs = 5'000'000'000;  // abandon a hanging connection
  std::int64_t failureGraceNs = 1'000'000'000;    // count a failure no earlier
  std::uint64_t maxRetries = 20;
  // Sessions that got no record on a listed device try again no sooner
  // after the last try ended; each further refusal in a row of a device
  // doubles its wait, up to 16 times this.
  std::int64_t recordRetryNs = 2'000'000'000;
};

class vqAsyncServer {
public:
  using DeviceImplPtr = std::shared_ptr<impl::VQAsyncDeviceImplBase>;
  // Builds the pseudo-device implementation ("ServerNodes"), not started.
  using PseudoDeviceFactory = std::function<DeviceImplPtr(
      exception::ExceptionCarrier& carrier, const DataServerProperties* properties, DeviceRequestQueues* queues)>;
  // Builds the worker of a device to connect ("Device"), not started.
  using DeviceFactory =
      std::function<DeviceImplPtr(exception::ExceptionCarrier& carrier, std::shared_ptr<DeviceID> device)>;
  using DeviceList = std::list<std::shared_ptr<vqAsyncDevice>>;

  using Timing = DeviceConnectionTiming;

  // Creates and starts the pseudo-device.
  vqAsyncServer(const DataServerProperties* properties, const PseudoDeviceFactory& pseudoDeviceFactory,
                DeviceFactory deviceFactory, Timing timing = Timing());
  ~vqAsyncServer();
  vqAsyncServer(const vqAsyncServer&) = delete;
  vqAsyncServer& operator=(const vqAsyncServer&) = delete;

  // --- Device connection management (server thread) ---------------------

  void manageDevices();
  // Asks every device to stop; true when all have stopped.
  bool stopAllDevices();
  // Position of the device whose serial text equals `serial` exactly, else
  // (with fallback) the pseudo-device's, else end(). Hold deviceListLock()
  // while using the position.
  DeviceList::iterator findDevice(const std::string& serial, bool pseudoFallback);
  DeviceList::iterator devicesEnd() { return devices_i.end(); }
  std::unique_lock<std::recursive_mutex> deviceListLock() const {
    return std::unique_lock<std::recursive_mutex>(deviceListMutex_i);
  }
  // Held by the router for its whole life.
  const std::shared_ptr<vqAsyncDevice>& pseudoDevice() const noexcept { return pseudoDevice_i; }
  // The connecting device and every listed device report stopped.
  bool allDevicesStopped() const;
  DeviceRequestQueues& requestQueues() { return queues_i; }

  // --- Sessions -----------------------------------------------------------

  // Registers the session and gives it one record per listed device. The
  // records are stored in the session's own list here (the returned list is
  // the same), so a device that connects meanwhile is attached exactly once.
  SessionDataList::Records attachSession(const std::shared_ptr<impl::vqAsyncSession>& session);
  // The session's record of `device`; throws VQIOException "Session data
  // corresponding to device '<serial>' is not found".
  static std::shared_ptr<impl::SessionDataImpl> findDeviceSession(const std::shared_ptr<vqAsyncDevice>& device,
                                                                  const SessionDataList& sessionData);

  // --- Request routing (session threads) ----------------------------------

  // First path element, upper-cased; VQNotFoundException for an empty path.
  static std::string getDeviceKey(const std::string& path);
  // The usable device the key names, else the pseudo-device.
  std::shared_ptr<vqAsyncDevice> getDeviceByKey(const std::string& path);
  // Returns call(device) for the device getDeviceByKey gives, without a
  // copy of the pseudo-device's handle (the router holds that one for its
  // whole life).
  template <class Call>
  auto callDevice(const std::string& path, Call&& call) {
    if (const auto device = findUsableDevice(getDeviceKey(path))) return call(device);
    return call(usablePseudoDevice());
  }
  double set(const std::string& path, double value, bool sync, const SessionDataList& sessionData);
  std::string set(const std::string& path, const std::string& value, bool sync, const SessionDataList& sessionData);
  void subscribe(const std::string& path, const SessionDataList& sessionData);
  void unsubscribe(const std::string& path, const SessionDataList& sessionData);
  std::string listNodes(const std::string& path, std::uint32_t flags);
  // Syncs every device in list order with the session's record of it.
  void sync(const SessionDataList& sessionData);

  // Server time stamp: microseconds since the router created the pseudo-device.
  std::uint64_t getTimeStamp() const;

private:
  std::shared_ptr<vqAsyncDevice> createPseudoDevice(const PseudoDeviceFactory& factory);
  // The usable listed device of that key, else empty (always for the
  // pseudo-device's key).
  std::shared_ptr<vqAsyncDevice> findUsableDevice(const std::string& key);
  // Throws VQDeviceException "Server pseudo-device invalid." when it is not usable.
  const std::shared_ptr<vqAsyncDevice>& usablePseudoDevice() const;
  template <class Call>
  void fanOut(const std::string& path, const SessionDataList& sessionData, Call call);
  void logDeviceFailure();
  void takeDisconnectRequest();
  void removeStoppedDevices();
  // Lists the connected device and gives every session its record on it.
  void completeConnection(const std::shared_ptr<vqAsyncDevice>& device);

  const DataServerProperties* properties_i;
  std::uint64_t startTime_i;

  exception::ExceptionCarrier deviceCarrier_i;
  DeviceRequestQueues queues_i;

  mutable std::recursive_mutex deviceListMutex_i;
  DeviceList devices_i;
  const std::shared_ptr<vqAsyncDevice> pseudoDevice_i;  // for the router's whole life
  std::unique_ptr<DeviceConnector> connector_i;         // never null

  std::mutex sessionListMutex_i;
  std::vector<std::weak_ptr<impl::vqAsyncSession>> sessions_i;
  std::unique_ptr<RecordRetries> retries_i;  // never null; server thread
};

}  // namespace norvex
