#include "SessionReturns.hpp"

#include "DAQConnection.hpp"
#include "Device.hpp"
#include "HTMLObjectRoot.hpp"
#include "LogText.hpp"
#include "SessionClock.hpp"
#include "SessionContext.hpp"
#include "VQAPIException.hpp"
#include "VQLogger.hpp"
#include "WebServerProperties.hpp"
#include "vqAPI.h"

#include <chrono>
#include <optional>
#include <utility>

namespace norvex {

namespace {

// How often a session whose data server went away tries to reach it again.
constexpr std::chrono::seconds kServerRetry(1);
// How often it asks a data server that answers again for the session's
// device: one started again lists its devices a moment after it answers.
constexpr std::chrono::milliseconds kDeviceRetry(200);
// How long a device the data server sees again may take to be connected by
// the data server itself before the session asks for it.
constexpr std::chrono::seconds kOwnDeviceConnect(2);

}  // namespace

namespace impl {

SessionReturns::SessionReturns(DAQConnection& connection, SessionContext& context,
                               const WebServerProperties& properties, const std::shared_ptr<HTMLObjectRoot>& root,
                               std::atomic<bool>& quiet, std::function<bool()> running)
    : connection_i(connection),
      context_i(context),
      props_i(properties),
      root_i(root),
      quiet_i(quiet),
      running_i(std::move(running)) {}

void SessionReturns::connectUnreached(std::int64_t now) {
  if (now < nextServerTry_i) return;
  nextServerTry_i = now + std::chrono::nanoseconds(kServerRetry).count();
  root_i->connectServer();
}

void SessionReturns::retryStart(std::int64_t now) {
  detail::SessionStartDialog& start = root_i->startDialog();
  if (start.startWaits()) {
    if (now < nextStartTry_i) return;
    start.retryWaitingStart();
  }
  // From the try's end; a start that begins to wait is taken again one
  // interval after it did.
  nextStartTry_i = steadyNow() + std::chrono::nanoseconds(kServerRetry).count();
}

void SessionReturns::abandonDeviceConnect() {
  const std::lock_guard<std::mutex> lock(deviceConnectMutex_i);
  ending_i = true;
  if (abandonDeviceConnect_i) abandonDeviceConnect_i();
}

bool SessionReturns::serverAnswered(const VQAPIException& failure) const {
  if (!connection_i.isConnected()) return false;
  switch (failure.status()) {
    case VQ_RESULT_NOT_FOUND:
    case VQ_RESULT_READ_ONLY:
    case VQ_RESULT_TYPE_MISMATCH: return true;
    default: return false;
  }
}

void SessionReturns::deviceAnswerFailed(const VQAPIException& failure) {
  // Said once: a device that went away fails every step until the page
  // learns it.
  const std::string text = failure.what();
  if (text != lastAnswerFailure_i) VQLOG(warning) << "The data server refused the session's request: " << text;
  lastAnswerFailure_i = text;
  // Most often a path of a device the data server no longer has: the next
  // poll asks for the device instead of waiting for its time stamp to stop,
  // and reaches the session for it.
  context_i.deviceCheckCountdown_i = 0;
  quiet_i = false;
}

void SessionReturns::dataServerLost(const VQException& failure, std::unique_lock<std::mutex>& lock) {
  quiet_i = false;
  serverState_i = ServerState::away;
  nextServerTry_i = 0;
  // A data server started again on that port may serve other devices.
  Device::forgetDescriptions(connection_i.host(), connection_i.port());
  root_i->dataServer().serverAway(failure.what(), static_cast<int>(kServerRetry.count()));
  // At once: nothing of the old connection is used again, so a request that
  // needs the data server fails at once instead of on a dead socket.
  retryDataServer(steadyNow(), lock);
}

void SessionReturns::retryDataServer(std::int64_t now, std::unique_lock<std::mutex>& lock) {
  if (now < nextServerTry_i) return;
  nextServerTry_i = now + std::chrono::nanoseconds(kServerRetry).count();
  try {
    if (serverState_i == ServerState::away) {
      connection_i.reconnect();
      serverState_i = ServerState::returning;
      root_i->dataServer().serverReached();
      reportDeviceConnect_i = true;
    }
    // The device's paths can be subscribed once the data server has it; a
    // restarted one has it visible only, and is asked to connect it.
    if (!root_i->dataServer().deviceListed() && !(connectSessionDevice(lock) && root_i->dataServer().deviceListed())) {
      nextServerTry_i = now + std::chrono::nanoseconds(kDeviceRetry).count();
      return;
    }
    connection_i.resubscribe();
  } catch (const VQException&) {
    // Not there, or gone again: the next try starts over.
    serverState_i = ServerState::away;
    return;
  }
  serverState_i = ServerState::up;
  deviceAway_i = false;
  context_i.deviceAwaySince_i = 0;
  root_i->dataServer().serverBack();
}

void SessionReturns::deviceLeft() {
  if (deviceAway_i) return;
  deviceAway_i = true;
  // One that comes back counts from its start again.
  connection_i.deviceWentAway(context_i.device_i.deviceSerial());
  nextDeviceTry_i = 0;
  deviceSeenAt_i = 0;
  reportDeviceConnect_i = true;
  quiet_i = false;
  root_i->dataServer().deviceAway(props_i.deviceWaitFor(RoleRules::watches(context_i.role_i)));
}

void SessionReturns::retryDevice(std::int64_t now, std::unique_lock<std::mutex>& lock) {
  if (now < nextDeviceTry_i) return;
  nextDeviceTry_i = now + std::chrono::nanoseconds(kDeviceRetry).count();
  if (!root_i->dataServer().deviceListed()) {
    // A data server that connects the device by itself does so a moment
    // after it sees it again, and gives the session its data at once; the
    // session asks only when it does not, since its ask holds this thread
    // (and the views) until the device answers.
    if (deviceSeenAt_i == 0) {
      if (root_i->dataServer().deviceTarget()) deviceSeenAt_i = now;
      return;
    }
    if (now - deviceSeenAt_i < std::chrono::nanoseconds(kOwnDeviceConnect).count()) return;
    deviceSeenAt_i = 0;
    if (!(connectSessionDevice(lock) && root_i->dataServer().deviceListed())) return;
  }
  deviceSeenAt_i = 0;
  context_i.deviceReturns_i.dataArrived();
  // The data server gives a session back what it had subscribed of a
  // device that connects again; asked again all the same, with the values
  // a device started anew has now.
  connection_i.resubscribe();
  deviceAway_i = false;
  context_i.deviceAwaySince_i = 0;
  root_i->dataServer().deviceBack();
}

SessionReturns::DeviceConnectAbandon::DeviceConnectAbandon(SessionReturns& returns, std::function<void()> close)
    : returns_i(returns) {
  const std::lock_guard<std::mutex> lock(returns_i.deviceConnectMutex_i);
  // A stop that came before the connect was opened finds it here.
  if (returns_i.ending_i) close();
  returns_i.abandonDeviceConnect_i = std::move(close);
}

SessionReturns::DeviceConnectAbandon::~DeviceConnectAbandon() {
  const std::lock_guard<std::mutex> lock(returns_i.deviceConnectMutex_i);
  returns_i.abandonDeviceConnect_i = nullptr;
}

bool SessionReturns::connectSessionDevice(std::unique_lock<std::mutex>& lock) {
  const std::optional<SessionDeviceTarget> target = root_i->dataServer().deviceTarget();
  if (!target) return false;
  const bool report = reportDeviceConnect_i;
  reportDeviceConnect_i = false;
  const std::string host = connection_i.host();
  const unsigned int port = connection_i.port();
  const auto level = static_cast<VQAPIVersion_enum>(props_i.apiLevel);
  // A device that is visible but does not come keeps the data server's
  // connect waiting for many seconds: on a connection of its own and
  // without the mutex, so that the page is answered meanwhile.
  lock.unlock();
  bool connected = false;
  try {
    DAQConnection apart(host, port, level);
    apart.connect();
    const DeviceConnectAbandon abandon(*this, apart.closer());
    if (report) VQLOG(status) << "Asking the data server to connect the device " << escapeForLog(target->serial) << ".";
    apart.connectDevice(target->serial, target->deviceInterface, "");
    connected = true;
  } catch (const VQException& e) {
    if (report && running_i()) {
      VQLOG(warning) << "The device " << escapeForLog(target->serial) << " was not connected again: " << e.what();
    }
  }
  lock.lock();
  return connected;
}

}  // namespace impl
}  // namespace norvex
