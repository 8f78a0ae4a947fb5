#include "DAQBaseImpl.hpp"

#include "ConnectionLost.hpp"
#include "VQAPIException.hpp"
#include "VQLogger.hpp"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/chrono.hpp>
#include <boost/exception/get_error_info.hpp>
#include <boost/thread/locks.hpp>

#include <algorithm>
#include <iterator>
#include <thread>

namespace norvex {
namespace impl {

using Lock = boost::unique_lock<boost::mutex>;

DAQBaseImpl::DAQBaseImpl(const std::string& name, exception::ExceptionCarrier& carrier, const std::string& host,
                         unsigned int port, VQAPIVersion_enum level, const std::string& sessionName)
    : VQBaseImpl(name, carrier),
      connection_i(host, port, level),
      sessionName_i(sessionName),
      saveDirectory_i(defaultSavePath()),
      resolvedSaveDirectory_i(saveDirectory_i) {
  // The session name becomes a folder of every save: it must stay one entry.
  if (!sessionName_i.empty() && !isPlainName(sessionName_i)) {
    VQ_THROW(VQAPIException("The session name \"" + sessionName_i + "\" is not a plain folder name."));
  }
  // A stream another client switches off and on begins again in every
  // module's measurement, not a loss of the part its pause falls in.
  connection_i.watchStreamStops();
  connection_i.connect();
}

DAQBaseImpl::~DAQBaseImpl() {
  try {
    connection_i.unsubscribe("*");
  } catch (const VQException&) {
    VQLOG(error) << "Could not unsubscribe.";
  }
  try {
    VQBaseImpl::stop();
  } catch (...) {
    // Ending the host for a module that cannot be stopped loses more than it
    // saves: log and go on; the thread base joins or detaches the worker.
    VQLOG(error) << getName() << ": ~DAQBaseImpl destructor did throw.";
  }
}

void DAQBaseImpl::start() {
  everStarted_i = true;
  VQBaseImpl::start();
}

// ---- The data server's loss and return

namespace {

// Seconds between two tries to reach a data server that went away.
constexpr std::chrono::seconds kServerRetry{1};
// How often a module whose data server answers again asks for its devices:
// one started again lists them a moment after it answers, and the session's
// views are back by then (the session asks as often).
constexpr std::chrono::milliseconds kDeviceRetry{200};
// A node refused again within this of the step taken again for it was no
// device coming back: the data server refuses it for good.
constexpr std::chrono::seconds kRefusedAgain{10};

// Whether a try due at `next` is due now; otherwise a short nap, so that a
// stop is seen at once.
bool tryDue(const std::chrono::steady_clock::time_point& next) {
  const auto now = std::chrono::steady_clock::now();
  if (now >= next) return true;
  std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(next - now, std::chrono::milliseconds(10)));
  return false;
}

// What the user reads of a module that stopped.
std::string moduleTitle(const std::string& name) {
  static const std::pair<const char*, const char*> kTitles[] = {
      {"sweep", "The sweeper"},          {"zoomFFT", "The zoom FFT"},
      {"trigger", "The recorder"},       {"pidAdvisor", "The PID advisor"},
      {"pllAdvisor", "The PLL advisor"}, {"devicesettings", "The device settings module"},
  };
  for (const auto& title : kTitles) {
    if (name == title.first) return title.second;
  }
  return "The module " + name;
}

std::string joined(const std::set<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

}  // namespace

void DAQBaseImpl::loopStep() {
  if (serverState_i != ServerState::up || deviceAway_i) {
    // What needs neither the data server nor a device goes on meanwhile.
    takeStep([this] { stepWhileAway(); }, false);
    if (serverState_i != ServerState::up) {
      retryDataServer();
    } else if (deviceAway_i) {
      retryDevices();
    }
    return;
  }
  if (takeStep([this] { run(); }, true) && stoppedByFailure_i && finished_i) takeBackFailureStop();
}

void DAQBaseImpl::stepWhileAway() {
  // A stop of the measurement needs neither the data server nor a device.
  if (finishRequested_i && !finished_i) markFinished();
}

bool DAQBaseImpl::takeStep(const std::function<void()>& step, bool reachable) {
  const bool measuring = !finished_i;
  try {
    step();
    return true;
  } catch (const VQAPIException& e) {
    if (connectionLost(e)) {
      if (serverState_i == ServerState::up) dataServerLost(e);
      return false;
    }
    // A failure of the module's own is a sentence already; the refusals of
    // the data server carry the C API's text of their status.
    if (boost::get_error_info<tag_api_function_info>(e) == nullptr) {
      cannotGoOn(std::current_exception(), e.what());
    } else if (!reachable || !waitForDevices(e, measuring && finished_i)) {
      cannotGoOn(std::make_exception_ptr(refusalSentence(e, "stopped")), e.what());
    }
  } catch (const VQException& e) {
    cannotGoOn(std::current_exception(), e.what());
  } catch (const std::exception& e) {
    cannotGoOn(std::make_exception_ptr(
                   VQAPIException(moduleTitle(getName()) + " stopped on a fault of its own (" + e.what() + ").")),
               e.what());
  }
  return false;
}

std::string DAQBaseImpl::serverAddress() const {
  return connection_i.host() + ":" + std::to_string(connection_i.port());
}

std::string DAQBaseImpl::awayText(const std::string& reason) const {
  return getName() + ": the data server at " + serverAddress() + " is not reachable (" + reason +
         "). The module tries to connect again every " + std::to_string(kServerRetry.count()) +
         " s and goes on once it answers.";
}

void DAQBaseImpl::dataServerLost(const VQAPIException& failure) {
  // Noted before the state changes: the owner then hears this reason.
  {
    Lock lock(errorMutex_i);
    awayReason_i = failure.what();
  }
  serverState_i = ServerState::away;
  VQLOG(warning) << awayText(failure.what());
}

bool DAQBaseImpl::noteLostConnection(const std::exception& failure) {
  const auto* api = dynamic_cast<const VQAPIException*>(&failure);
  if (api == nullptr || !connectionLost(*api)) return false;
  if (serverState_i == ServerState::up) dataServerLost(*api);
  return true;
}

void DAQBaseImpl::refuseWhileAway() {
  if (serverState_i == ServerState::up) return;
  std::string reason;
  {
    Lock lock(errorMutex_i);
    reason = awayReason_i;
  }
  VQ_THROW(VQAPIException::withStatus(VQ_RESULT_CONNECTION, awayText(reason)));
}

void DAQBaseImpl::ownerCallFailed(const VQAPIException& failure, const std::string& outcome) {
  if (!connectionLost(failure)) {
    // A refusal of the data server is said as the thread says it.
    if (boost::get_error_info<tag_api_function_info>(failure) != nullptr) VQ_THROW(refusalSentence(failure, outcome));
    throw;
  }
  // The thread may have found it first; it connects again either way.
  if (serverState_i == ServerState::up) dataServerLost(failure);
  refuseWhileAway();
  throw;
}

// The session's own connection does the same: a new connection first, then,
// once the data server has the devices again, their subscriptions.
void DAQBaseImpl::retryDataServer() {
  if (!tryDue(nextServerTry_i)) return;
  const auto now = std::chrono::steady_clock::now();
  nextServerTry_i = now + kServerRetry;
  // The owner's calls use the connection under this lock too.
  Lock lock(paramMutex_i);
  try {
    if (serverState_i == ServerState::away) {
      connection_i.reconnect();
      serverState_i = ServerState::returning;
    }
    if (!subscribedDevicesListed()) {
      nextServerTry_i = now + kDeviceRetry;
      return;
    }
    connection_i.resubscribe();
  } catch (const VQException&) {
    // Not there, or gone again: the next try starts over.
    serverState_i = ServerState::away;
    return;
  }
  serverState_i = ServerState::up;
  VQLOG(status) << getName() << ": the data server at " << serverAddress() << " answers again.";
}

// ---- A device's loss and return

std::set<std::string> DAQBaseImpl::moduleDevices() const {
  std::set<std::string> devices;
  const auto own = params_i.find("/device");
  if (own != params_i.end()) {
    if (const auto* text = dynamic_cast<const ModuleParamString*>(own->second.get())) {
      if (!text->value().empty()) devices.insert(boost::algorithm::to_lower_copy(text->value()));
    }
  }
  for (const std::string& path : subscribedDevicePaths_i) {
    const std::string device = extractDeviceFromPath(path);
    if (!device.empty()) devices.insert(boost::algorithm::to_lower_copy(device));
  }
  return devices;
}

bool DAQBaseImpl::deviceAnswers(const std::string& device) {
  try {
    // Every device has its clock's frequency; the data server refuses the
    // request while it has not connected the device, or has not yet given
    // this connection its place on the device.
    connection_i.getDouble("/" + device + "/clockbase");
  } catch (const VQAPIException& e) {
    if (connectionLost(e)) throw;
    return false;
  }
  return true;
}

bool DAQBaseImpl::refusedNodeAnswers(const VQAPIException& failure) {
  // What the data server answers for a device it has not connected (yet):
  // a node not found, a subscription refused.
  if (failure.status() != VQ_RESULT_NOT_FOUND && failure.status() != VQ_RESULT_COMMAND) return false;
  const std::string* path = boost::get_error_info<tag_api_path_info>(failure);
  if (path == nullptr || path->empty()) return false;
  const auto now = std::chrono::steady_clock::now();
  if (*path == retriedPath_i && now < retriedUntil_i) return false;
  if (connection_i.nodeToSubscribe(*path) != VQ_RESULT_SUCCESS) return false;
  retriedPath_i = *path;
  retriedUntil_i = now + kRefusedAgain;
  return true;
}

bool DAQBaseImpl::waitForDevices(const VQAPIException& failure, bool measurementEnded) {
  std::set<std::string> devices;
  std::set<std::string> away;
  bool cameBack = false;
  try {
    Lock lock(paramMutex_i);
    devices = moduleDevices();
    for (const std::string& device : devices) {
      if (!deviceAnswers(device)) away.insert(device);
    }
    // A device the data server lists again between the refusal and this
    // check answers now, and so does the node it refused (the session may
    // have the device's data a moment before its requests reach it). A
    // measurement the failed step ended has no step to take again.
    cameBack = away.empty() && !measurementEnded && refusedNodeAnswers(failure);
  } catch (const VQAPIException& e) {
    dataServerLost(e);
    return true;
  }
  if (cameBack) {
    VQLOG(warning) << getName() << ": the data server refused " << retriedPath_i << " (" << failure.what()
                   << ") just before it listed the device again. The module takes the step again.";
    // Asked once more, with what they had subscribed, before the step.
    away = std::move(devices);
  } else if (away.empty()) {
    return false;
  } else {
    VQLOG(warning) << getName() << ": the device " << joined(away) << " does not answer on the data server at "
                   << serverAddress() << " (" << failure.what()
                   << "). The module waits for it and goes on once it is back.";
  }
  awayDevices_i = std::move(away);
  nextDeviceTry_i = std::chrono::steady_clock::now() + kDeviceRetry;
  deviceAway_i = true;
  return true;
}

void DAQBaseImpl::retryDevices() {
  if (!tryDue(nextDeviceTry_i)) return;
  nextDeviceTry_i = std::chrono::steady_clock::now() + kDeviceRetry;
  const std::string devices = joined(awayDevices_i);
  {
    // The owner's calls use the connection under this lock too.
    Lock lock(paramMutex_i);
    try {
      for (auto device = awayDevices_i.begin(); device != awayDevices_i.end();) {
        device = deviceAnswers(*device) ? awayDevices_i.erase(device) : std::next(device);
      }
      if (!awayDevices_i.empty()) return;
      // A device that connects again gets what the connection had
      // subscribed; asked again all the same, as a device started anew has
      // its streams as at its start.
      connection_i.resubscribe();
    } catch (const VQAPIException& e) {
      if (connectionLost(e)) dataServerLost(e);
      // Refused: asked again at the next try.
      return;
    }
    deviceAway_i = false;
  }
  // The step that was refused is taken again: a sweeper sets its point anew.
  VQLOG(status) << getName() << ": the device " << devices << " answers again; the module goes on.";
}

VQAPIException DAQBaseImpl::refusalSentence(const VQAPIException& failure, const std::string& outcome) const {
  const std::string* why = boost::get_error_info<tag_api_function_info>(failure);
  const std::string* path = boost::get_error_info<tag_api_path_info>(failure);
  const std::string what = path != nullptr && !path->empty() ? "its request of " + *path : "one of its requests";
  return VQAPIException::withStatus(failure.status(), moduleTitle(getName()) + " " + outcome +
                                                          ": the data server refused " + what + " (" +
                                                          (why != nullptr ? *why : std::string()) + ").");
}

void DAQBaseImpl::cannotGoOn(std::exception_ptr sentence, const std::string& cause) {
  VQLOG(warning) << getName() << " stopped: " << cause;
  keepFailure(std::move(sentence));
  // The thread goes on: its measurement ends at the next step as at an
  // owner's finish, by each module's own road, and the module can be
  // executed again. Its owner (a page, a script) hears why at its next call
  // and lives on.
  Lock lock(paramMutex_i);
  stoppedByFailure_i = true;
  finishRequested_i = true;
}

void DAQBaseImpl::takeBackFailureStop() {
  Lock lock = ownerLock();
  if (!stoppedByFailure_i) return;
  stoppedByFailure_i = false;
  // An owner's finish waiting meanwhile is answered by finished_i alone.
  finishRequested_i = false;
}

bool DAQBaseImpl::subscribedDevicesListed() {
  std::set<std::string> devices;
  for (const std::string& path : subscribedDevicePaths_i) {
    const std::string device = extractDeviceFromPath(path);
    if (!device.empty()) devices.insert(boost::algorithm::to_lower_copy(device));
  }
  if (devices.empty()) return true;
  std::vector<std::string> listed;
  connection_i.listNodes("/", 2, listed);
  for (const std::string& path : listed)
    devices.erase(boost::algorithm::to_lower_copy(extractDeviceFromPath(path + "/")));
  return devices.empty();
}

// ---- Addressing

bool DAQBaseImpl::stripModuleName(const std::string& path, std::string& key) const {
  // The name counts only as the path's first element: a device path that
  // merely holds the name further on is not ours.
  const std::string& name = getName();
  if (path.compare(0, name.size(), name) != 0) return false;
  if (path.size() > name.size() && path[name.size()] != '/') return false;
  key = path.substr(name.size());
  return true;
}

void DAQBaseImpl::throwNotAddressed(const std::string& path) const {
  VQ_THROW(VQModulePathNotFound("The path \"" + path + "\" does not address the module \"" + getName() + "\""));
}

ModuleParamPtr DAQBaseImpl::findParam(const std::string& path) {
  std::string key;
  if (!stripModuleName(path, key)) throwNotAddressed(path);
  const auto found = params_i.find(key);
  if (found == params_i.end()) VQ_THROW(VQModulePathNotFound("Path " + path + " not found."));
  return found->second;
}

// ---- Parameters

void DAQBaseImpl::registerParam(const ModuleParamPtr& param) {
  param->subscribe();
  params_i[param->key()] = param;
}

void DAQBaseImpl::set(const std::string& path, double value) {
  const ModuleParamPtr param = findParam(path);
  Lock lock = ownerLock();
  param->checkUserValue(value);
  param->set(value);
  param->markOwnerSet(++ownerSets_i);
  paramsChanged_i = true;
}

void DAQBaseImpl::set(const std::string& path, std::int64_t value) {
  const ModuleParamPtr param = findParam(path);
  Lock lock = ownerLock();
  param->set(value);
  param->markOwnerSet(++ownerSets_i);
  paramsChanged_i = true;
}

void DAQBaseImpl::set(const std::string& path, const std::string& value) {
  const ModuleParamPtr param = findParam(path);
  Lock lock = ownerLock();
  auto* text = dynamic_cast<ModuleParamString*>(param.get());
  if (text == nullptr) VQ_THROW(VQAPIException("Path " + path + " is not a string parameter."));
  text->setText(value);
  param->markOwnerSet(++ownerSets_i);
  paramsChanged_i = true;
}

void DAQBaseImpl::get(const std::string& path, DAQNodeTree& tree) {
  std::string key;
  if (!stripModuleName(path, key)) throwNotAddressed(path);
  // The module's name alone asks for all of it.
  if (key.empty() || key == "/") key = "/*";
  Lock lock = ownerLock();
  tree.clear();
  if (key.find('*') == std::string::npos) {
    const auto found = params_i.find(key);
    if (found != params_i.end()) tree[key] = found->second->get();
  } else {
    const boost::regex pattern = createPathRegex(key, 1);
    for (const auto& entry : params_i) {
      if (boost::regex_match(entry.first, pattern)) tree[entry.first] = entry.second->get();
    }
  }
  // A misspelt name is told, as a set of it is, not answered with nothing.
  if (tree.empty()) VQ_THROW(VQModulePathNotFound("Path " + path + " not found."));
}

void DAQBaseImpl::read(DAQNodeTree& tree, bool copy) {
  readCopy_i = copy;
  readSpecifics(tree);
  readChangedParams(tree);
}

bool DAQBaseImpl::readWithoutWaiting(DAQNodeTree& tree, bool copy) {
  readCopy_i = copy;
  const bool taken = readSpecificsWithoutWaiting(tree);
  if (!taken) {
    // A hand-over replaces the tree, so that a parameter is in it only when
    // it changed since the previous read: one read earlier must not come
    // back over a value the owner has set since.
    Lock lock = ownerLock();
    for (const auto& entry : params_i) tree.erase(entry.first);
  }
  readChangedParams(tree);
  return taken;
}

void DAQBaseImpl::readChangedParams(DAQNodeTree& tree) {
  Lock lock = ownerLock();
  for (const auto& entry : params_i) {
    ModuleParamBase& param = *entry.second;
    if (!param.isSubscribed()) continue;
    if (param.changed()) {
      vqNodePtr node = param.get();
      node->updateTimeStamp(param.readCounter() + 1);
      tree[entry.first] = node;
    }
    param.countRead();
  }
}

void listNodesWithWildcard(const std::string& pattern, const std::string& moduleName, std::uint64_t flags,
                           const std::map<std::string, ModuleParamPtr>& params, std::vector<std::string>& paths) {
  const boost::regex regex = createPathRegex(pattern, flags);
  for (const auto& entry : params) {
    if (boost::regex_match(entry.first, regex)) paths.push_back(moduleName + entry.first);
  }
}

void DAQBaseImpl::listNodes(const std::string& path, std::uint64_t flags, std::vector<std::string>& paths) {
  std::string key;
  if (!stripModuleName(path, key)) throwNotAddressed(path);
  Lock lock = ownerLock();
  if (key.find('*') != std::string::npos) {
    listNodesWithWildcard(key, getName(), flags, params_i, paths);
    return;
  }
  if (params_i.count(key) != 0 || (flags & 1) == 0) return;
  listNodesWithWildcard(key + "/*", getName(), flags, params_i, paths);
}

// ---- Lifecycle

void DAQBaseImpl::finish() {
  Lock lock = ownerLock();
  if (finished_i) return;
  finishRequested_i = true;
  // Woken, the wait takes the lock again: counted as an owner waiting for it.
  ++ownersWaiting_i;
  while (!finished_i) {
    const auto deadline = boost::chrono::steady_clock::now() +
                          boost::chrono::seconds(static_cast<std::int64_t>(timeout_i));
    if (paramCondition_i.wait_until(lock, deadline) == boost::cv_status::timeout && !finished_i) {
      --ownersWaiting_i;
      finishRequested_i = false;
      VQ_THROW(VQAPIException("Could not stop the module thread."));
    }
  }
  --ownersWaiting_i;
  finishRequested_i = false;
}

boost::unique_lock<boost::mutex> DAQBaseImpl::ownerLock() {
  ++ownersWaiting_i;
  Lock lock(paramMutex_i);
  --ownersWaiting_i;
  ++ownerTakes_i;
  return lock;
}

void DAQBaseImpl::makeWayForOwners() {
  while (ownersWaiting_i != 0 && finished_i) std::this_thread::yield();
}

void DAQBaseImpl::recordError(const std::string& message) {
  keepFailure(std::make_exception_ptr(VQAPIException(message)));
}

void DAQBaseImpl::keepFailure(std::exception_ptr failure) {
  Lock lock(errorMutex_i);
  error_i = std::move(failure);
  errorPending_i = true;
}

void DAQBaseImpl::reportError() {
  if (!errorPending_i) return;
  std::exception_ptr failure;
  {
    Lock lock(errorMutex_i);
    failure.swap(error_i);
    errorPending_i = false;
  }
  // Of its own type: a file the module did not find stays one.
  if (failure) std::rethrow_exception(failure);
}

void DAQBaseImpl::markFinished() {
  {
    Lock lock(paramMutex_i);
    finished_i = true;
  }
  paramCondition_i.notify_all();
}

// ---- Device settings the measurement wrote

DAQBaseImpl::SettingValues DAQBaseImpl::settingsWritten() const {
  boost::lock_guard<boost::mutex> lock(writtenMutex_i);
  return written_i;
}

void DAQBaseImpl::forgetSettingsWritten() {
  boost::lock_guard<boost::mutex> lock(writtenMutex_i);
  written_i.clear();
}

void DAQBaseImpl::keepValueBefore(const std::string& path) {
  const std::string key = boost::algorithm::to_lower_copy(path);
  const auto known = [&] {
    return std::any_of(written_i.begin(), written_i.end(), [&](const auto& entry) { return entry.first == key; });
  };
  {
    boost::lock_guard<boost::mutex> lock(writtenMutex_i);
    if (known()) return;
  }
  double before = 0;
  try {
    before = connection_i.getDouble(path);
  } catch (const VQAPIException& e) {
    // The write that follows says what is wrong with the setting, if anything.
    VQLOG(debug) << "Cannot read " << path << " before writing it: " << e.what();
    return;
  }
  boost::lock_guard<boost::mutex> lock(writtenMutex_i);
  if (!known()) written_i.emplace_back(key, before);
}

void DAQBaseImpl::writeSettingInt(const std::string& path, std::int64_t value) {
  keepValueBefore(path);
  connection_i.setInt(path, value);
}

double DAQBaseImpl::writeSettingDouble(const std::string& path, double value, SetKind kind) {
  keepValueBefore(path);
  switch (kind) {
    case SetKind::sync: return connection_i.syncSetDouble(path, value);
    case SetKind::async: connection_i.asyncSetDouble(path, value); return value;
    case SetKind::plain: break;
  }
  connection_i.setDouble(path, value);
  return value;
}

bool DAQBaseImpl::getTimeStampImpl(std::uint64_t& timestamp, std::uint64_t deviceTimestamp) {
  if (timestampReset_i) {
    if (timestamp < deviceTimestamp) timestamp = deviceTimestamp;
    timestampReset_i = false;
    return true;
  }
  if (deviceTimestamp > timestamp) {
    timestamp = deviceTimestamp;
    if (finished_i) VQLOG(debug) << "Measurement finished. Timestamp change.";
    return true;
  }
  bool changed = false;
  for (const auto& entry : params_i) {
    if (entry.second->isSubscribed() && entry.second->changed()) {
      changed = true;
      break;
    }
  }
  timestamp = deviceTimestamp;
  return changed;
}

}  // namespace impl
}  // namespace norvex
