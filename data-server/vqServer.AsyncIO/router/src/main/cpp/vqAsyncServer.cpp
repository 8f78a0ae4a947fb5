#include "vqAsyncServer.hpp"

#include "DeviceID.hpp"
#include "MonotonicClock.hpp"
#include "NodePaths.hpp"
#include "SessionDataImpl.hpp"
#include "SleepMs.hpp"
#include "VQAsyncDeviceImplBase.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"
#include "vqAsyncDevice.hpp"
#include "vqAsyncSession.hpp"

#include <boost/exception/diagnostic_information.hpp>

#include <algorithm>
#include <chrono>
#include <iterator>

namespace norvex {

namespace {

const char* const kPseudoSerial = "VQ";
const char* const kAsterisks = "**********************************************";

std::string deviceSerial(const DeviceID& device) { return "DEV" + std::to_string(device.getSerial()); }

}  // namespace

vqAsyncServer::vqAsyncServer(const DataServerProperties* properties, const PseudoDeviceFactory& pseudoDeviceFactory,
                             DeviceFactory deviceFactory, Timing timing)
    : properties_i(properties),
      deviceFactory_i(std::move(deviceFactory)),
      timing_i(timing),
      startTime_i(monotonicNs()),
      pseudoDevice_i(createPseudoDevice(pseudoDeviceFactory)) {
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
  if (recordRetry_i.valid()) recordRetry_i.wait();
}

// --- Device connection management -------------------------------------------

void vqAsyncServer::manageDevices() {
  logDeviceFailure();
  takeDisconnectRequest();
  removeStoppedDevices();
  // Before the connection steps: a device listed in this step has just
  // given every session its record, or tried to.
  giveMissingRecords();
  startConnection();
  superviseConnection();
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
    for (auto it = abandoned_i.begin(); it != abandoned_i.end();) {
      if ((*it)->stopped()) {
        removed.splice(removed.end(), abandoned_i, it++);
      } else {
        ++it;
      }
    }
  }
  queues_i.setConnectedDevices(connected);
}

void vqAsyncServer::startConnection() {
  {
    std::lock_guard<std::recursive_mutex> lock(deviceListMutex_i);
    if (connecting_i) return;
  }
  if (!pending_i) pending_i = queues_i.popConnect();
  if (!pending_i) return;

  const DeviceInfo info = pending_i->getDeviceInfo();
  if (info.active) {
    VQLOG(warning) << "Tried to connect to device " << pending_i->getSerial() << ", but device is already connected by "
                   << info.host << ".";
    pending_i.reset();
    return;
  }

  const std::string serial = deviceSerial(*pending_i);
  std::lock_guard<std::recursive_mutex> lock(deviceListMutex_i);
  if (findDevice(serial, false) != devices_i.end()) {
    VQLOG(warning) << "Device " << serial << " already in the devices map!";
    pending_i.reset();
    return;
  }
  DeviceImplPtr worker;
  try {
    if (deviceFactory_i) worker = deviceFactory_i(deviceCarrier_i, pending_i);
    if (!worker) VQ_THROW(VQInternalException("No device worker for " + serial + "."));
  } catch (const std::exception& e) {
    // One device that cannot even be set up must not end the server thread.
    VQLOG(error) << "Device " << serial << " could not be set up: " << e.what();
    pending_i.reset();
    return;
  }
  connecting_i = std::make_shared<vqAsyncDevice>(std::move(worker));
  connecting_i->start();
  connectStart_i = static_cast<std::int64_t>(monotonicNs());
}

void vqAsyncServer::superviseConnection() {
  std::shared_ptr<vqAsyncDevice> device;
  {
    std::lock_guard<std::recursive_mutex> lock(deviceListMutex_i);
    device = connecting_i;
  }
  if (!device) return;

  const bool failed = device->illegal();
  const bool stopped = device->stopped();
  const bool connected = device->isConnected();
  if (!failed && !stopped && connected) {
    completeConnection(device);
    return;
  }

  const auto now = static_cast<std::int64_t>(monotonicNs());
  if (!failed && !stopped && now <= connectStart_i + timing_i.connectTimeoutNs) return;
  if (now <= connectStart_i + timing_i.failureGraceNs) return;

  VQLOG(status) << "Device connection failed (" << failed << ", " << stopped << ", " << !connected
                << ") or timed out (5 seconds). Device detection will start over.";
  abandonConnection(device);
  if (++retries_i > timing_i.maxRetries) {
    VQLOG(error) << "Device could not be connected due to severe fails at startup for several retrials. "
                 << "Will drop the device out of the list. Use manual connect if problem is solved.";
    pending_i.reset();
    retries_i = 0;
  }
}

void vqAsyncServer::abandonConnection(const std::shared_ptr<vqAsyncDevice>& device) {
  device->stop();
  std::lock_guard<std::recursive_mutex> lock(deviceListMutex_i);
  connecting_i.reset();
  if (!device->stopped()) abandoned_i.push_back(device);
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
    const auto record = createRecord(device);
    if (record) session->sessionData().append(record);
  }
  {
    std::lock_guard<std::recursive_mutex> lock(deviceListMutex_i);
    devices_i.push_back(device);
    connecting_i.reset();
  }
  pending_i.reset();
  retries_i = 0;
}

void vqAsyncServer::giveMissingRecords() {
  if (recordRetry_i.valid()) {
    // A pass that still waits on a device: the next step looks again.
    if (recordRetry_i.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
    retried_i = recordRetry_i.get();
  }
  // A session that attaches holds the list while it waits for its records,
  // as long as a device that does not serve makes it: the step goes on.
  std::unique_lock<std::mutex> sessionsLock(sessionListMutex_i, std::try_to_lock);
  if (!sessionsLock.owns_lock()) return;
  const auto now = static_cast<std::int64_t>(monotonicNs());
  if (!retried_i.empty()) {
    takeRetriedRecords(retried_i, now);
    retried_i.clear();
    nextRecordRetry_i = now + timing_i.recordRetryNs;
    return;
  }
  if (now < nextRecordRetry_i) return;
  nextRecordRetry_i = now + timing_i.recordRetryNs;
  std::vector<RecordRetryTurn> turns;
  {
    std::lock_guard<std::recursive_mutex> lock(deviceListMutex_i);
    for (const auto& device : devices_i) {
      if (!isUsable(device)) continue;
      RecordRetryTurn turn{device, {}, device->sessionSteps()};
      // A device that refused is asked again only once its thread has
      // stepped since (one that does not step would hold the try for its
      // whole time-out) and its wait is over.
      const auto streak = retryStreaks_i.find(device);
      if (streak != retryStreaks_i.end() && (turn.steps == streak->second.steps || now < streak->second.nextTryNs)) {
        continue;
      }
      // A session without a record on a device it is attached to is deaf
      // to it: its kept subscriptions come back only with a record.
      for (const auto& entry : sessions_i) {
        const auto session = entry.lock();
        if (session && !session->sessionData().find(device)) turn.sessions.push_back(entry);
      }
      if (!turn.sessions.empty()) turns.push_back(std::move(turn));
    }
  }
  sessionsLock.unlock();
  for (auto it = retryStreaks_i.begin(); it != retryStreaks_i.end();) {
    it = it->first.expired() ? retryStreaks_i.erase(it) : std::next(it);
  }
  if (!turns.empty()) recordRetry_i = std::async(std::launch::async, &vqAsyncServer::retryRecords, std::move(turns));
}

std::vector<vqAsyncServer::RecordRetryOutcome> vqAsyncServer::retryRecords(std::vector<RecordRetryTurn> turns) {
  std::vector<RecordRetryOutcome> outcomes;
  for (auto& turn : turns) {
    RecordRetryOutcome outcome;
    // A refusal ends the device's turn: the next try of a device that does
    // not serve would wait for its time-out again.
    for (std::size_t i = 0; i < turn.sessions.size() && !outcome.refused; ++i) {
      auto record = createRecord(turn.device, &outcome.reason);
      if (record) {
        outcome.records.push_back(std::move(record));
      } else {
        outcome.refused = true;
      }
    }
    outcome.turn = std::move(turn);
    outcomes.push_back(std::move(outcome));
  }
  return outcomes;
}

void vqAsyncServer::takeRetriedRecords(const std::vector<RecordRetryOutcome>& outcomes, std::int64_t now) {
  for (const auto& outcome : outcomes) {
    const auto& device = outcome.turn.device;
    std::size_t given = 0;
    for (std::size_t i = 0; i < outcome.records.size(); ++i) {
      // A session that ended meanwhile leaves its record to the device's
      // clean-up of records nobody holds.
      const auto session = outcome.turn.sessions[i].lock();
      if (!session || session->sessionData().find(device)) continue;
      session->sessionData().append(outcome.records[i]);
      ++given;
    }
    const auto streak = retryStreaks_i.find(device);
    if (given != 0) {
      VQLOG(status) << "Gave " << given << " session(s) their missing record on device '" << device->getSerialStr()
                    << "'.";
    }
    if (!outcome.refused) {
      if (streak != retryStreaks_i.end()) retryStreaks_i.erase(streak);
      continue;
    }
    // Every few seconds for as long as a device refuses is a log nobody can
    // read: the first refusal in a row is logged, and the records given.
    RecordRetryStreak& row = retryStreaks_i[device];
    if (row.failures == 0) {
      if (!outcome.reason.empty()) VQLOG(error) << outcome.reason;
      VQLOG(error) << "Failed to create session on device '" << device->getSerialStr() << "'";
      VQLOG(status) << "Sessions without a record on device '" << device->getSerialStr()
                    << "' get one once it serves; further refusals are not logged.";
    }
    constexpr std::uint32_t kMostDoublings = 4;
    row.nextTryNs = now + (timing_i.recordRetryNs << std::min(row.failures, kMostDoublings));
    row.steps = outcome.turn.steps;
    ++row.failures;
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
  bool result = true;
  std::lock_guard<std::recursive_mutex> lock(deviceListMutex_i);
  if (connecting_i) {
    connecting_i->stop();
    result = connecting_i->stopped();
  }
  for (const auto* list : {&abandoned_i, &devices_i}) {
    for (const auto& device : *list) {
      device->stop();
      result = device->stopped() && result;
    }
  }
  return result;
}

bool vqAsyncServer::allDevicesStopped() const {
  std::lock_guard<std::recursive_mutex> lock(deviceListMutex_i);
  if (connecting_i && !connecting_i->stopped()) return false;
  for (const auto* list : {&abandoned_i, &devices_i}) {
    for (const auto& device : *list) {
      if (!device->stopped()) return false;
    }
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
    const auto record = createRecord(device);
    if (record) records.push_back(record);
  }
  session->sessionData().replace(records);
  return records;
}

std::shared_ptr<impl::SessionDataImpl> vqAsyncServer::createRecord(const std::shared_ptr<vqAsyncDevice>& device,
                                                                   std::string* reason) {
  std::shared_ptr<impl::SessionDataImpl> record;
  try {
    record = device->createSession();
  } catch (const VQException& e) {
    if (reason) {
      *reason = e.getInfo();
    } else {
      VQLOG(error) << e.getInfo();
    }
  }
  if (!record) {
    if (!reason) VQLOG(error) << "Failed to create session on device '" << device->getSerialStr() << "'";
    return nullptr;
  }
  record->setAssociatedDevice(device);
  return record;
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

bool vqAsyncServer::isUsable(const std::shared_ptr<vqAsyncDevice>& device) const {
  return device && device->isConnected() && !device->stopped() && !device->illegal();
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
  return isUsable(device) ? device : nullptr;
}

const std::shared_ptr<vqAsyncDevice>& vqAsyncServer::usablePseudoDevice() const {
  // The list drops the pseudo-device only once it has stopped, and a stopped
  // device is not usable, so the list need not be asked.
  if (!isUsable(pseudoDevice_i)) VQ_THROW(VQDeviceException("Server pseudo-device invalid."));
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
