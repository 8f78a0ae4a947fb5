// Request router: the device list and its upkeep, the attaching of sessions
// and the routing of requests by the device their path names. Connecting a
// device and retrying refused session records are classes of their own.

#include "vqAsyncServer.hpp"

#include "DeviceConnector.hpp"
#include "MonotonicClock.hpp"
#include "NodePaths.hpp"
#include "RecordRetries.hpp"
#include "SessionDataImpl.hpp"
#include "SessionRecords.hpp"
#include "SleepMs.hpp"
#include "VQAsyncDeviceImplBase.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"
#include "vqAsyncDevice.hpp"
#include "vqAsyncSession.hpp"

#include <boost/exception/diagnostic_information.hpp>

#include <algorithm>

namespace norvex {

namespace {

const char* const kPseudoSerial = "VQ";
const char* const kAsterisks = "**********************************************";

}  // namespace

vqAsyncServer::vqAsyncServer(const DataServerProperties* properties, const PseudoDeviceFactory& pseudoDeviceFactory,
                             DeviceFactory deviceFactory, Timing timing)
    : properties_i(properties),
      startTime_i(monotonicNs()),
      pseudoDevice_i(createPseudoDevice(pseudoDeviceFactory)),
      connector_i(std::make_unique<DeviceConnector>(deviceListMutex_i, std::move(deviceFactory), timing)),
      retries_i(std::make_unique<RecordRetries>(sessionListMutex_i, sessions_i, deviceListMutex_i, devices_i,
                                                timing.recordRetryNs)) {
  pseudoDevice_i->start();
  std::lock_guard<std::recursive_mutex> lock(deviceListMutex_i);
  devices_i.push_back(pseudoDevice_i);
}

std::shared_ptr<vqAsyncDevice> vqAsyncServer::createPseudoDevice(const PseudoDeviceFactory& factory) {
  auto pseudo = factory ? factory(deviceCarrier_i, properties_i, &queues_i) : nullptr;
  if (!pseudo) VQ_THROW(VQInternalException("The server pseudo-device could not be created."));
  return std::make_shared<vqAsyncDevice>(std::move(pseudo));
}

vqAsyncServer::~vqAsyncServer() {
  sleepMs(100);
  while (!stopAllDevices()) {
    sleepMs(100);
    VQLOG(status) << "vqAsyncServer: Waiting for child threads to terminate in vqAsyncServer.";
  }
  // A retry still waiting ends with its device's thread, stopped now.
  retries_i->wait();
}

// --- Device connection management -------------------------------------------

void vqAsyncServer::manageDevices() {
  logDeviceFailure();
  takeDisconnectRequest();
  removeStoppedDevices();
  // Before the connection steps: a device listed in this step has just
  // given every session its record, or tried to.
  retries_i->step();
  connector_i->start(queues_i, deviceCarrier_i,
                     [this](const std::string& serial) { return findDevice(serial, false) != devices_i.end(); });
  if (const auto device = connector_i->supervise()) completeConnection(device);
}

void vqAsyncServer::logDeviceFailure() {
  std::exception_ptr failure;
  if (!deviceCarrier_i.error(failure) || !failure) return;
  try {
    std::rethrow_exception(failure);
  } catch (const VQException& e) {
    VQLOG(error) << e.getInfo();
  } catch (...) {
    VQLOG(error) << "Device thread caught non-VQ exception:\n"
                 << boost::current_exception_diagnostic_information()
                 << "\nThis may be due to IP configuration is wrong, as a result device is recognized via UDP "
                    "multicast, but direct connection can not be established\n";
  }
}

void vqAsyncServer::takeDisconnectRequest() {
  std::string serial;
  if (!queues_i.popDisconnect(serial) || serial.empty()) return;
  std::lock_guard<std::recursive_mutex> lock(deviceListMutex_i);
  const auto it = findDevice(serial, false);
  if (it != devices_i.end()) (*it)->stop();
}

void vqAsyncServer::removeStoppedDevices() {
  DeviceList removed;  // released after the lock, where their threads are joined
  std::string connected;
  {
    std::lock_guard<std::recursive_mutex> lock(deviceListMutex_i);
    for (auto it = devices_i.begin(); it != devices_i.end();) {
      const auto& device = *it;
      if (device->stopped()) {
        VQLOG(status) << "Device " << device->getSerialStr() << " disconnected.";
        device->abortWaitingSessions();
        removed.splice(removed.end(), devices_i, it++);
        continue;
      }
      const std::string serial = device->getSerialStr();
      if (serial != kPseudoSerial) {
        if (!connected.empty()) connected += ",";
        connected += serial;
      }
      ++it;
    }
    connector_i->takeEnded(removed);
  }
  queues_i.setConnectedDevices(connected);
}

void vqAsyncServer::completeConnection(const std::shared_ptr<vqAsyncDevice>& device) {
  std::lock_guard<std::mutex> sessionsLock(sessionListMutex_i);
  for (auto it = sessions_i.begin(); it != sessions_i.end();) {
    const auto session = it->lock();
    if (!session) {
      it = sessions_i.erase(it);
      continue;
    }
    ++it;
    // One session that gets no record must not cost the later ones theirs:
    // they would wait for the device to connect again before their
    // subscriptions to it are restored or their requests to it served. A
    // device thread that has ended fails each try at once; a busy one may
    // well serve the next try after this one's hand-over time-out.
    const auto record = createSessionRecord(device);
    if (record) session->sessionData().append(record);
  }
  {
    std::lock_guard<std::recursive_mutex> lock(deviceListMutex_i);
    devices_i.push_back(device);
    connector_i->listed();
  }
}

bool vqAsyncServer::stopAllDevices() {
  deviceCarrier_i.close();
  std::exception_ptr failure;
  if (deviceCarrier_i.error(failure) && failure) {
    VQLOG(error) << kAsterisks;
    VQLOG(error) << "Error: " << exception::describe(failure);
    VQLOG(error) << kAsterisks;
  }
  std::lock_guard<std::recursive_mutex> lock(deviceListMutex_i);
  bool result = connector_i->stop();
  for (const auto& device : devices_i) {
    device->stop();
    result = device->stopped() && result;
  }
  return result;
}

bool vqAsyncServer::allDevicesStopped() const {
  std::lock_guard<std::recursive_mutex> lock(deviceListMutex_i);
  if (!connector_i->stopped()) return false;
  for (const auto& device : devices_i) {
    if (!device->stopped()) return false;
  }
  return true;
}

vqAsyncServer::DeviceList::iterator vqAsyncServer::findDevice(const std::string& serial, bool pseudoFallback) {
  std::lock_guard<std::recursive_mutex> lock(deviceListMutex_i);
  for (auto it = devices_i.begin(); it != devices_i.end(); ++it) {
    if ((*it)->getSerialStr() == serial) return it;
  }
  if (!pseudoFallback || serial == kPseudoSerial) return devices_i.end();
  return findDevice(kPseudoSerial, false);
}

// --- Sessions ---------------------------------------------------------------

SessionDataList::Records vqAsyncServer::attachSession(const std::shared_ptr<impl::vqAsyncSession>& session) {
  // Holding the session-list lock across the device walk keeps a device
  // that completes its connection meanwhile from attaching this session
  // twice or not at all.
  std::lock_guard<std::mutex> sessionsLock(sessionListMutex_i);
  // An ended session's entry would keep the session's memory (its control
  // block and, made together, the object) for as long as the server runs.
  sessions_i.erase(std::remove_if(sessions_i.begin(), sessions_i.end(),
                                  [](const std::weak_ptr<impl::vqAsyncSession>& entry) { return entry.expired(); }),
                   sessions_i.end());
  sessions_i.push_back(session);
  DeviceList devices;
  {
    std::lock_guard<std::recursive_mutex> lock(deviceListMutex_i);
    devices = devices_i;
  }
  // The walk leaves the device list free: a device that does not serve
  // holds each record up to its hand-over time-out, and the server thread
  // takes that list at every step. Only a connection adds to it, and that
  // waits for the session list.
  SessionDataList::Records records;
  for (const auto& device : devices) {
    const auto record = createSessionRecord(device);
    if (record) records.push_back(record);
  }
  session->sessionData().replace(records);
  return records;
}

std::shared_ptr<impl::SessionDataImpl> vqAsyncServer::findDeviceSession(const std::shared_ptr<vqAsyncDevice>& device,
                                                                        const SessionDataList& sessionData) {
  auto record = sessionData.find(device);
  if (!record) {
    VQ_THROW(VQIOException("Session data corresponding to device '" + (device ? device->getSerialStr() : "") +
                           "' is not found"));
  }
  return record;
}

// --- Request routing --------------------------------------------------------

std::string vqAsyncServer::getDeviceKey(const std::string& path) {
  if (path.empty()) VQ_THROW(VQNotFoundException("Empty path is not allowed."));
  const std::size_t start = path[0] == '/' ? 1 : 0;
  const std::size_t end = path.find('/', start);
  return impl::upperCase(path.substr(start, end == std::string::npos ? std::string::npos : end - start));
}

std::shared_ptr<vqAsyncDevice> vqAsyncServer::getDeviceByKey(const std::string& path) {
  std::shared_ptr<vqAsyncDevice> device = findUsableDevice(getDeviceKey(path));
  return device ? device : usablePseudoDevice();
}

std::shared_ptr<vqAsyncDevice> vqAsyncServer::findUsableDevice(const std::string& key) {
  // The pseudo-device's own paths skip the list and its lock: every
  // session's server-node request would contend on them.
  if (key == kPseudoSerial) return nullptr;
  std::shared_ptr<vqAsyncDevice> device;
  {
    std::lock_guard<std::recursive_mutex> lock(deviceListMutex_i);
    const auto it = findDevice(key, false);
    if (it != devices_i.end()) device = *it;
  }
  return isUsableDevice(device) ? device : nullptr;
}

const std::shared_ptr<vqAsyncDevice>& vqAsyncServer::usablePseudoDevice() const {
  // The list drops the pseudo-device only once it has stopped, and a stopped
  // device is not usable, so the list need not be asked.
  if (!isUsableDevice(pseudoDevice_i)) VQ_THROW(VQDeviceException("Server pseudo-device invalid."));
  return pseudoDevice_i;
}

template <class Call>
void vqAsyncServer::fanOut(const std::string& path, const SessionDataList& sessionData, Call call) {
  const bool wildcard = path.find('*') != std::string::npos;
  const std::string key = wildcard ? std::string() : getDeviceKey(path);
  std::lock_guard<std::recursive_mutex> lock(deviceListMutex_i);
  bool called = false;
  for (const auto& device : devices_i) {
    if (!wildcard && device->getSerialStr() != key) continue;
    const auto record = findDeviceSession(device, sessionData);
    call(*device, *record);
    called = true;
  }
  if (!called) VQ_THROW(VQNotFoundException("The path " + path + " does not exist."));
}

double vqAsyncServer::set(const std::string& path, double value, bool sync, const SessionDataList& sessionData) {
  double result = 0.0;
  fanOut(path, sessionData, [&](const vqAsyncDevice& device, impl::SessionDataImpl& record) {
    result = device.set(path, value, sync, record);
  });
  return result;
}

std::string vqAsyncServer::set(const std::string& path, const std::string& value, bool sync,
                               const SessionDataList& sessionData) {
  std::string result;
  fanOut(path, sessionData, [&](const vqAsyncDevice& device, impl::SessionDataImpl& record) {
    result = device.set(path, value, sync, record);
  });
  return result;
}

void vqAsyncServer::subscribe(const std::string& path, const SessionDataList& sessionData) {
  fanOut(path, sessionData,
         [&](const vqAsyncDevice& device, impl::SessionDataImpl& record) { device.subscribe(path, record); });
}

void vqAsyncServer::unsubscribe(const std::string& path, const SessionDataList& sessionData) {
  fanOut(path, sessionData,
         [&](const vqAsyncDevice& device, impl::SessionDataImpl& record) { device.unsubscribe(path, record); });
}

std::string vqAsyncServer::listNodes(const std::string& path, std::uint32_t flags) {
  std::string listing;
  std::lock_guard<std::recursive_mutex> lock(deviceListMutex_i);
  for (const auto& device : devices_i) {
    const std::string text = device->listNodes(path, flags);
    if (text.empty()) continue;
    if (!listing.empty()) listing += '\n';
    listing += text;
  }
  return listing;
}

void vqAsyncServer::sync(const SessionDataList& sessionData) {
  std::lock_guard<std::recursive_mutex> lock(deviceListMutex_i);
  for (const auto& device : devices_i) {
    const auto record = findDeviceSession(device, sessionData);
    device->sync(*record);
  }
}

std::uint64_t vqAsyncServer::getTimeStamp() const { return (monotonicNs() - startTime_i) / 1000; }

}  // namespace norvex
