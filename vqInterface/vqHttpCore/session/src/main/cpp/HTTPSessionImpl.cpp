#include "HTTPSessionImpl.hpp"

#include "BuiltinModules.hpp"
#include "CmdParser.hpp"
#include "ExceptionCarrier.hpp"
#include "FigureMakers.hpp"
#include "HTMLFooter.hpp"
#include "HTMLObjectRoot.hpp"
#include "LogText.hpp"
#include "ModuleSeams.hpp"
#include "PollReply.hpp"
#include "SaveEngine.hpp"
#include "SessionUpload.hpp"
#include "VQAPIException.hpp"
#include "VQBase.hpp"
#include "VQFolder.hpp"
#include "VQLogger.hpp"
#include "WebSession.hpp"
#include "vqAPI.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <ctime>
#include <fstream>
#include <thread>

namespace norvex {

namespace {

// The longest the session thread waits for a quiet data server, and the
// most it spends taking in what a busy one sends.
constexpr std::chrono::milliseconds kDataWait(20);
constexpr double kPollSeconds = 0.02;
// The pause before each step: a streaming data server has something new at
// almost every step, so this pause sets how often the thread wakes, and a
// wake with its wait and read costs more than the data it takes; a page
// polls every 33 ms at the most, and data 10 ms old are still new to it.
constexpr std::chrono::milliseconds kStepPause(10);
// The wait of a session that records nothing. Data, a request that calls the
// data server and the stop end any wait at once; without data the step after
// the wait has nothing new to hand over, so nothing a user sees waits longer.
constexpr std::chrono::milliseconds kIdleDataWait(250);
// How often a session whose data server went away tries to reach it again.
constexpr std::chrono::seconds kServerRetry(1);
// How often it asks a data server that answers again for the session's
// device: one started again lists its devices a moment after it answers.
constexpr std::chrono::milliseconds kDeviceRetry(200);
// How long a device the data server sees again may take to be connected by
// the data server itself before the session asks for it.
constexpr std::chrono::seconds kOwnDeviceConnect(2);
// The longest an empty poll is answered from the change snapshot before one
// reaches the page again (what shows the time passing).
constexpr std::chrono::milliseconds kQuietSpan(100);

std::int64_t steadyNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

const std::string kStars(46, '*');

// Device sets are refused while a viewer's commands run; a view-only
// session refuses them throughout.
class SetsRefused {
public:
  SetsRefused(DAQConnection& connection, bool refuse) : connection_i(connection), before_i(connection.setsRefused()) {
    if (refuse) connection.refuseSets(true);
  }
  ~SetsRefused() { connection_i.refuseSets(before_i); }
  SetsRefused(const SetsRefused&) = delete;
  SetsRefused& operator=(const SetsRefused&) = delete;

private:
  DAQConnection& connection_i;
  bool before_i;
};

// Counts its owner among those waiting for as long as it lives.
class WaitCount {
public:
  explicit WaitCount(std::atomic<int>& count) : count_i(count) { ++count_i; }
  ~WaitCount() { --count_i; }
  WaitCount(const WaitCount&) = delete;
  WaitCount& operator=(const WaitCount&) = delete;

private:
  std::atomic<int>& count_i;
};

CommandSource pageSource(bool viewOnly) { return viewOnly ? CommandSource::viewer : CommandSource::browser; }

}  // namespace

std::string sessionFolderName(const std::string& number, std::time_t time) {
  std::tm local{};
  localtime_r(&time, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &local);
  return std::string("session_") + stamp + "_" + (number.size() == 1 ? "0" : "") + number;
}

namespace impl {

HTTPSessionImpl::HTTPSessionImpl(exception::ExceptionCarrier& carrier, const WebServerProperties& properties,
                                 const std::string& number)
    : VQBaseImpl("HTTPSession", carrier),
      props_i(properties),
      number_i(number),
      connection_i(properties.serverIp, static_cast<unsigned int>(properties.serverPort),
                   static_cast<VQAPIVersion_enum>(properties.apiLevel)),
      sessionFolder_i(sessionFolderName(number, std::time(nullptr))),
      modules_i(carrier, &connection_i, this, sessionFolder_i, properties.settingFolder, properties.dataFolder),
      paths_i(connection_i, &props_i, modules_i),
      pollTree_i(),
      saveEngine_i(std::make_shared<SaveEngine>(carrier, properties.dataFolder, properties.apiLevel, sessionFolder_i)),
      config_i(properties.htmlFolder),
      signalProps_i(SignalProperties::shared(properties.resourcePath("vqSignalProps.xml"))),
      statistics_i(steadyNow()),
      context_i(connection_i, carrier, device_i, config_i, *signalProps_i, ids_i, paths_i, pollTree_i, display_i,
                streaming_i, modules_i, &props_i, localization_i, delayedCommands_i),
      handOver_i(pollTree_i, streaming_i),
      dataWait_i(std::chrono::nanoseconds(kDataWait).count()) {
  // A request takes the connection from the session thread's wait only when
  // it really calls the data server: an empty poll reads the page and the
  // polled tree and leaves the wait alone.
  connection_i.setBeforeUse([this] { turn_i.claim(); });
  // Called by the poll's device check, under the mutex.
  context_i.deviceAway_i = [this] { deviceLeft(); };
  // The page's modules (the device settings first) are the client core's.
  installDefaultModuleMakers(builtinModuleMakers());
  // Shipped pages hold select lists, node trees, history lists and the
  // tab figures; a test build's own table keeps precedence.
  installDefaultPageObjectMakers(figureObjectMakers());
  installFooterMaker(&makeLoadedFooter);
  device_i = Device(context_i);
  fillLocalizeReplaceParams(localization_i, properties.resourcePath("localization.xml"));
  root_i = std::make_shared<HTMLObjectRoot>(kRootObjectId, "root", context_i);
  root_i->setSessionNumber(number_i);
  root_i->init();
  root_i->registerId();
  if (const auto config = config_i.tree().get_child_optional("config")) config_i.readRules(*config);
  root_i->connectServer();
  // Only reported: the device a session works with is chosen on the page.
  if (props_i.deviceSerial.empty()) readApiConfigDevice();
}

std::string HTTPSessionImpl::readApiConfigDevice() {
  std::ifstream in(VQFolder::webServerFolder() + "/APIconfig.cfg");
  if (!in) return std::string();
  std::string serial;
  in >> serial;
  for (char& c : serial) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  VQLOG(status) << "Found 'APIconfig.cfg'. Will use device '" << escapeForLog(serial) << "'.";
  return serial;
}

HTTPSessionImpl::~HTTPSessionImpl() {
  VQLOG(debug) << "HTTPSessionImpl: Disconnecting ...";
  try {
    root_i->deactivateSubscriptions();
    root_i.reset();
    connection_i.disconnect();
    VQLOG(debug) << "HTTPSessionImpl: Disconnect successful.";
  } catch (const std::exception& e) {
    // A destructor must not throw; the registry has nothing left to tell.
    VQLOG(error) << "HTTPSessionImpl: Disconnect failed: " << e.what();
  }
}

void HTTPSessionImpl::pre() { setPriority(normal); }

void HTTPSessionImpl::stop() {
  {
    // A device connect the data server holds for many seconds would keep the
    // thread, the session's place and the web server's stop waiting.
    const std::lock_guard<std::mutex> lock(deviceConnectMutex_i);
    ending_i = true;
    if (abandonDeviceConnect_i) abandonDeviceConnect_i();
  }
  // Before the save engine is told to stop: it still writes what it was
  // given, and a recording cut off by the session's end closes its files.
  try {
    const std::unique_lock<std::mutex> lock = lockSession();
    if (root_i) handOver_i.finish(steadyNow(), connection_i.currentTimeStamp(), root_i->streamingNodes(), *this);
  } catch (const std::exception& e) {
    VQLOG(error) << "HTTPSessionImpl: The recording could not be closed: " << e.what();
  }
  VQBaseImpl::stop();
  // A session thread waiting for a quiet data server sees the stop at once.
  turn_i.wake();
}

void HTTPSessionImpl::run() {
  std::this_thread::sleep_for(kStepPause);
  std::unique_lock<std::mutex> lock(sessionMutex_i);
  if (root_i->serverUnreached()) {
    // A page opened while its data server was away: its dialog lists the
    // devices once the data server answers.
    const std::int64_t now = steadyNow();
    if (now < nextServerTry_i) return;
    nextServerTry_i = now + std::chrono::nanoseconds(kServerRetry).count();
    root_i->connectServer();
    return;
  }
  if (serverState_i != ServerState::up) {
    retryDataServer(steadyNow(), lock);
    return;
  }
  if (!connection_i.isConnected()) return;
  try {
    stepBeforePoll(steadyNow());
    waitForServer(lock);
    if (!connection_i.isConnected()) return;  // a command closed it meanwhile
    takeArrived();
    if (deviceAway_i) retryDevice(steadyNow(), lock);
  } catch (const VQAPIException& e) {
    if (!lock.owns_lock()) lock.lock();
    if (serverAnswered(e)) {
      deviceAnswerFailed(e);
    } else {
      dataServerLost(e, lock);
    }
  } catch (const VQException& e) {
    if (lock.owns_lock()) lock.unlock();
    VQLOG(error) << e.getInfo();
    stop();
  }
}

void HTTPSessionImpl::takeArrived() {
  // A busy server's stream is read in one go of up to kPollSeconds, but a
  // request that waits for the mutex gets it after the event in hand: the
  // rest stays with the connection for the next step.
  const auto noRequestWaits = [this] { return requestsWaiting_i.load() == 0; };
  if (connection_i.pollArrived(kPollSeconds, pollTree_i, 0, 1, noRequestWaits) == 0) return;
  handOver_i.dataTaken();
  // Data that arrived make the next poll go to the session.
  quiet_i = false;
  // What the page works on beside the poll (a scope shot's processing)
  // starts now, to be ready when the poll comes.
  context_i.dataArrivals_i.dataArrived();
}

bool HTTPSessionImpl::serverAnswered(const VQAPIException& failure) const {
  if (!connection_i.isConnected()) return false;
  switch (failure.status()) {
    case VQ_RESULT_NOT_FOUND:
    case VQ_RESULT_READ_ONLY:
    case VQ_RESULT_TYPE_MISMATCH: return true;
    default: return false;
  }
}

void HTTPSessionImpl::deviceAnswerFailed(const VQAPIException& failure) {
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

void HTTPSessionImpl::dataServerLost(const VQException& failure, std::unique_lock<std::mutex>& lock) {
  quiet_i = false;
  serverState_i = ServerState::away;
  nextServerTry_i = 0;
  // A data server started again on that port may serve other devices.
  Device::forgetDescriptions(connection_i.host(), connection_i.port());
  root_i->dataServerAway(failure.what(), static_cast<int>(kServerRetry.count()));
  // At once: nothing of the old connection is used again, so a request that
  // needs the data server fails at once instead of on a dead socket.
  retryDataServer(steadyNow(), lock);
}

void HTTPSessionImpl::retryDataServer(std::int64_t now, std::unique_lock<std::mutex>& lock) {
  if (now < nextServerTry_i) return;
  nextServerTry_i = now + std::chrono::nanoseconds(kServerRetry).count();
  try {
    if (serverState_i == ServerState::away) {
      connection_i.reconnect();
      serverState_i = ServerState::returning;
      root_i->dataServerReached();
      reportDeviceConnect_i = true;
    }
    // The device's paths can be subscribed once the data server has it; a
    // restarted one has it visible only, and is asked to connect it.
    if (!root_i->sessionDeviceListed() && !(connectSessionDevice(lock) && root_i->sessionDeviceListed())) {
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
  root_i->dataServerBack();
}

void HTTPSessionImpl::deviceLeft() {
  if (deviceAway_i) return;
  deviceAway_i = true;
  nextDeviceTry_i = 0;
  deviceSeenAt_i = 0;
  reportDeviceConnect_i = true;
  quiet_i = false;
  root_i->deviceAway(props_i.deviceWaitSeconds);
}

void HTTPSessionImpl::retryDevice(std::int64_t now, std::unique_lock<std::mutex>& lock) {
  if (now < nextDeviceTry_i) return;
  nextDeviceTry_i = now + std::chrono::nanoseconds(kDeviceRetry).count();
  if (!root_i->sessionDeviceListed()) {
    // A data server that connects the device by itself does so a moment
    // after it sees it again, and gives the session its data at once; the
    // session asks only when it does not, since its ask holds this thread
    // (and the views) until the device answers.
    if (deviceSeenAt_i == 0) {
      if (root_i->sessionDeviceTarget()) deviceSeenAt_i = now;
      return;
    }
    if (now - deviceSeenAt_i < std::chrono::nanoseconds(kOwnDeviceConnect).count()) return;
    deviceSeenAt_i = 0;
    if (!(connectSessionDevice(lock) && root_i->sessionDeviceListed())) return;
  }
  deviceSeenAt_i = 0;
  context_i.deviceReturns_i.dataArrived();
  // The data server gives a session back what it had subscribed of a
  // device that connects again; asked again all the same, with the values
  // a device started anew has now.
  connection_i.resubscribe();
  deviceAway_i = false;
  context_i.deviceAwaySince_i = 0;
  root_i->deviceBack();
}

HTTPSessionImpl::DeviceConnectAbandon::DeviceConnectAbandon(HTTPSessionImpl& session, std::function<void()> close)
    : session_i(session) {
  const std::lock_guard<std::mutex> lock(session_i.deviceConnectMutex_i);
  // A stop that came before the connect was opened finds it here.
  if (session_i.ending_i) close();
  session_i.abandonDeviceConnect_i = std::move(close);
}

HTTPSessionImpl::DeviceConnectAbandon::~DeviceConnectAbandon() {
  const std::lock_guard<std::mutex> lock(session_i.deviceConnectMutex_i);
  session_i.abandonDeviceConnect_i = nullptr;
}

bool HTTPSessionImpl::connectSessionDevice(std::unique_lock<std::mutex>& lock) {
  const std::optional<SessionDeviceTarget> target = root_i->sessionDeviceTarget();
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
    if (report && loopRunning()) {
      VQLOG(warning) << "The device " << escapeForLog(target->serial) << " was not connected again: " << e.what();
    }
  }
  lock.lock();
  return connected;
}

void HTTPSessionImpl::stepBeforePoll(std::int64_t now) {
  const bool streaming = root_i->streaming();
  handOver_i.noteStreaming(streaming, connection_i.currentTimeStamp());
  handOver_i.step(now, streaming, root_i->streamingNodes(), *this);
  // The engine writes after the hand-over: its folder and byte count reach
  // the page as they move on, the last save of a stopped recording too.
  if (handOver_i.engineStarted()) publishStatus();
  // Read before the mutex goes: a switch made during the wait is noted at
  // the next step.
  handOver_i.streamingSeen(root_i->streaming());
}

void HTTPSessionImpl::waitForServer(std::unique_lock<std::mutex>& lock) {
  // A recording's hand-over and its save status move on at every step.
  const bool idle = !handOver_i.engineStarted() && !root_i->streaming();
  const std::int64_t wait = idle ? std::max(dataWait_i.load(),
                                            std::int64_t(std::chrono::nanoseconds(kIdleDataWait).count()))
                                 : dataWait_i.load();
  turn_i.beginWait(connection_i.waker());
  lock.unlock();
  bool ready = true;
  try {
    // A stop requested before the wait began found nobody to wake.
    if (loopRunning()) ready = connection_i.waitForData(std::chrono::nanoseconds(wait));
  } catch (...) {
    turn_i.endWait(true);
    throw;
  }
  turn_i.endWait(ready);
  lock.lock();
}

std::unique_lock<std::mutex> HTTPSessionImpl::lockSession() {
  std::unique_lock<std::mutex> lock(sessionMutex_i, std::defer_lock);
  {
    // Counted while it waits: the session thread's read lets the mutex go.
    const WaitCount waiting(requestsWaiting_i);
    lock.lock();
  }
  // Whatever the holder does may change what the next poll sends.
  quiet_i = false;
  return lock;
}

void HTTPSessionImpl::startEngine() {
  saveEngine_i->start();
  // Stopping the session stops the engine.
  addChild(saveEngine_i);
}

void HTTPSessionImpl::setSignals(const std::vector<std::string>& paths) { saveEngine_i->setSignals(paths); }

void HTTPSessionImpl::queueData(DAQNodeTree& session, const StreamingTransitions_t& transitions,
                                DAQNodeTree& recycler) {
  saveEngine_i->queueData(session, transitions, 1, recycler);
}

void HTTPSessionImpl::publishStatus() {
  root_i->updateSaveStatus(saveEngine_i->getSaveDirectory(), saveEngine_i->getSavedBytes());
  const std::string refused = saveEngine_i->takeSaveError();
  if (!refused.empty()) root_i->showSaveError(refused);
  // A failed write keeps the recording going: its data wait for the disk.
  const SaveTrouble trouble = saveEngine_i->saveTrouble();
  if (trouble != shownTrouble_i) {
    root_i->showSaveTrouble(describeSaveTrouble(trouble), !trouble.reason.empty());
    shownTrouble_i = trouble;
  }
}

void HTTPSessionImpl::init(std::stringstream& page) {
  const std::unique_lock<std::mutex> lock = lockSession();
  try {
    root_i->buildInitialPage();
  } catch (const VQException& e) {
    VQ_THROW(VQHTTPSessionException(e));
  }
  page << root_i->initialPage();
  pageServed_i = true;
}

void HTTPSessionImpl::setViewOnly() {
  const std::unique_lock<std::mutex> lock = lockSession();
  root_i->setViewOnly();
}

void HTTPSessionImpl::linkSVG(const std::string& target, bool viewOnly) {
  const std::unique_lock<std::mutex> lock = lockSession();
  if (pageServed_i || viewOnly) {
    // A command of the page that fails fails alone: the page shows why and
    // the request is answered with the error.
    const SetsRefused refused(connection_i, viewOnly);
    const std::string failure = root_i->runGuarded([&] { root_i->link(target, pageSource(viewOnly)); });
    if (!failure.empty()) VQ_THROW(VQAPIException(failure));
    return;
  }
  try {
    root_i->link(target, CommandSource::server);
  } catch (const VQHTTPSessionException&) {
    throw;
  } catch (const VQException& e) {
    VQ_THROW(VQHTTPSessionException(e));
  }
}

void HTTPSessionImpl::download(std::ostream& body, std::string& extension, std::string& baseName,
                               const std::string& uri, bool logged) {
  const std::unique_lock<std::mutex> lock = lockSession();
  const std::size_t first = uri.find('?');
  if (first == std::string::npos) return;
  const std::size_t second = uri.find('?', first + 1);
  const CmdParser query(uri.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1));
  VQLOG(debug) << "Download action on " << escapeForLog(query.getId()) << " with target action "
               << escapeForLog(query.getAction()) << ".";
  if (logged) root_i->logCommand(uri);
  const std::shared_ptr<HTMLObjectBase> object = ids_i.get(query.getId());
  if (query.getAction() == "savefigure") {
    object->saveFigure(body, extension, baseName);
  } else {
    object->saveData(body, extension, baseName);
  }
}

void HTTPSessionImpl::upload(const std::string& fileName, const std::string& contentType, const UploadedFile& data,
                             std::ostream& messages) {
  const std::unique_lock<std::mutex> lock = lockSession();
  UploadPlaces places;
  places.settingFolder = props_i.settingFolder;
  places.updaterCommand = props_i.updaterCommand;
  places.deviceType = device_i.deviceType();
  const std::string title = acceptUpload(places, fileName, contentType, data, messages);
  try {
    paths_i.set("/local/msgdialog/title", title);
  } catch (const VQException& e) {
    VQ_THROW(VQHTTPSessionException(e));
  }
}

void HTTPSessionImpl::pollAJAX(std::stringstream& reply, BinaryResponse_t& blocks, const std::string& commands,
                               bool viewOnly) {
  const std::unique_lock<std::mutex> lock = lockSession();
  // The subscriptions and value requests a poll makes (hundreds when a
  // layout is bound) go to the data server in one write.
  const ConnectionBatch batch(connection_i);
  // Before the reply reads the triggered paths: a trigger while it is built
  // leaves the snapshot behind.
  const std::uint64_t triggers = paths_i.triggers();
  try {
    {
      const SetsRefused refused(connection_i, viewOnly);
      root_i->processCommands(commands, pageSource(viewOnly));
    }
    const std::streampos start = reply.tellp();
    const std::size_t blocksBefore = blocks ? blocks->size() : 0;
    buildPollResponse(reply, blocks);
    // Every view drew what the poll tree holds: a due hand-over takes
    // nothing the page has not seen.
    handOver_i.browserPolled(steadyNow(), root_i->streaming(), connection_i.currentTimeStamp(),
                             root_i->streamingNodes(), *this);
    if (commands.empty()) {
      noteQuiet(repliedNothing(reply, start), (blocks ? blocks->size() : 0) - blocksBefore, triggers);
    }
  } catch (const VQHTTPSessionClosedException&) {
    // The page's unload: the handler ends the session in order.
    throw;
  } catch (const VQException& e) {
    VQLOG(error) << kStars;
    VQLOG(error) << "Error: " << e.getInfo();
    VQLOG(error) << kStars;
    if (dynamic_cast<const VQHTTPSessionException*>(&e) != nullptr) throw;
    VQ_THROW(VQHTTPSessionException(e));
  } catch (...) {
    const std::string text = exception::describe(std::current_exception());
    VQLOG(error) << kStars;
    VQLOG(error) << "Unknown exception: " << text;
    VQLOG(error) << kStars;
  }
}

void HTTPSessionImpl::buildPollResponse(std::stringstream& reply, BinaryResponse_t& blocks) {
  paths_i.update(pollTree_i);
  writePollReply(reply, blocks, *root_i, statistics_i.cpuLoad(), statistics_i.memoryLoad());
}

bool HTTPSessionImpl::repliedNothing(std::stringstream& reply, std::streampos start) {
  // Told by the length first: a reply with news is not copied to be compared.
  static const std::string empty = emptyPollReply();
  const std::streampos end = reply.tellp();
  if (start < 0 || end < start || static_cast<std::size_t>(end - start) != empty.size()) return false;
  return reply.str().compare(static_cast<std::size_t>(start), std::string::npos, empty) == 0;
}

void HTTPSessionImpl::noteQuiet(bool repliedNothing, std::size_t blocks, std::uint64_t triggers) {
  // Modules and the save engine work on threads of their own and are read
  // at the poll: a module only once its last read took its final results.
  // Delayed commands run one a poll.
  const auto settled = [](const auto& module) { return module.second->finishedAtLastRead(); };
  const auto& modules = modules_i.modules();
  const bool quiet = blocks == 0 && repliedNothing && pageServed_i && serverState_i == ServerState::up &&
                     connection_i.isConnected() && delayedCommands_i.empty() &&
                     std::all_of(modules.begin(), modules.end(), settled) && !handOver_i.engineStarted() &&
                     !root_i->streaming();
  if (!quiet) return;
  quietTriggers_i = triggers;
  quietUntil_i = std::min(steadyNow() + std::chrono::nanoseconds(kQuietSpan).count(), statistics_i.nextDue());
  quiet_i = true;
}

bool HTTPSessionImpl::answerEmptyPoll(std::int64_t requestTime) {
  if (!quiet_i) return false;
  if (requestTime >= quietUntil_i || paths_i.triggers() != quietTriggers_i) return false;
  statistics_i.countPoll(requestTime);
  return true;
}

void HTTPSessionImpl::updateStatistics(std::int64_t requestTime) {
  const std::unique_lock<std::mutex> lock = lockSession();
  statistics_i.update(requestTime, paths_i);
}

void HTTPSessionImpl::autoSaveSettings() {
  const std::unique_lock<std::mutex> lock = lockSession();
  try {
    root_i->autoSaveSettings();
  } catch (const VQHTTPSessionException&) {
    throw;
  } catch (const VQException& e) {
    VQ_THROW(VQHTTPSessionException(e));
  }
}

}  // namespace impl

// ---- Facade ---------------------------------------------------------------------

namespace {

class SessionThread : public VQBase {
public:
  explicit SessionThread(std::shared_ptr<impl::HTTPSessionImpl> impl) : VQBase(std::move(impl)) {}
  void pre() override { session().pre(); }
  void run() override { session().run(); }

private:
  impl::HTTPSessionImpl& session() const { return static_cast<impl::HTTPSessionImpl&>(*impl()); }
};

}  // namespace

WebSession::WebSession(exception::ExceptionCarrier& carrier, const WebServerProperties& properties,
                       const std::string& number)
    : impl_i(std::make_shared<impl::HTTPSessionImpl>(carrier, properties, number)),
      thread_i(std::make_shared<SessionThread>(impl_i)) {}

WebSession::~WebSession() = default;

void WebSession::start() { thread_i->start(); }
void WebSession::stop() { thread_i->stop(); }
bool WebSession::stopped() { return thread_i->stopped(); }

void WebSession::init(std::stringstream& page) { impl_i->init(page); }

void WebSession::pollAJAX(std::stringstream& reply, BinaryResponse_t& blocks, const std::string& commands) {
  impl_i->pollAJAX(reply, blocks, commands);
}

void WebSession::linkSVG(const std::string& target) { impl_i->linkSVG(target); }

void WebSession::viewOnlyPoll(std::stringstream& reply, BinaryResponse_t& blocks, const std::string& commands) {
  impl_i->pollAJAX(reply, blocks, commands, true);
}

void WebSession::viewOnlyCommand(const std::string& target) { impl_i->linkSVG(target, true); }

void WebSession::setViewOnly() { impl_i->setViewOnly(); }

void WebSession::download(std::ostream& body, std::string& extension, std::string& baseName, const std::string& target,
                          bool logged) {
  impl_i->download(body, extension, baseName, target, logged);
}

void WebSession::upload(const std::string&, const std::string& fileName, const std::string& contentType,
                        const UploadedFile& data, std::ostream& messages) {
  impl_i->upload(fileName, contentType, data, messages);
}

void WebSession::updateStatistics(std::int64_t requestTime) { impl_i->updateStatistics(requestTime); }

bool WebSession::answerEmptyPoll(std::int64_t requestTime) { return impl_i->answerEmptyPoll(requestTime); }

void WebSession::autoSaveSettings() { impl_i->autoSaveSettings(); }

std::shared_ptr<HTTPSession> makeWebSession(exception::ExceptionCarrier& carrier, const WebServerProperties& properties,
                                            const std::string& number) {
  return std::make_shared<WebSession>(carrier, properties, number);
}

}  // namespace norvex
