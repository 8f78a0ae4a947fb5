// The session's life and its step: construction, the thread's run (the
// hand-over of a recording, the wait for the data server, the read of what
// it sent) and the stop. The returns of a data server or device that went
// away are SessionReturns', the page's requests are in PageRequests.cpp.

#include "HTTPSessionImpl.hpp"

#include "BuiltinModules.hpp"
#include "ExceptionCarrier.hpp"
#include "FigureMakers.hpp"
#include "HTMLFooter.hpp"
#include "HTMLObjectRoot.hpp"
#include "LogText.hpp"
#include "ModuleSeams.hpp"
#include "ProcessMemory.hpp"
#include "SaveEngine.hpp"
#include "SessionClock.hpp"
#include "VQAPIException.hpp"
#include "VQFolder.hpp"
#include "VQLogger.hpp"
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
      sessionFolder_i(claimSessionFolder(properties.dataFolder, sessionFolderName(number, std::time(nullptr)))),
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
      dataWait_i(std::chrono::nanoseconds(kDataWait).count()),
      returns_i(connection_i, context_i, props_i, root_i, quiet_i, [this] { return loopRunning(); }),
      deviceCheck_i(context_i, [this] { returns_i.deviceLeft(); }) {
  // A request takes the connection from the session thread's wait only when
  // it really calls the data server: an empty poll reads the page and the
  // polled tree and leaves the wait alone.
  connection_i.setBeforeUse([this] { turn_i.claim(); });
  // A stream another client (a script, another page) switches off and on
  // begins again in the views and recordings, where a gap would be filled
  // and flagged as lost samples.
  connection_i.watchStreamStops();
  // Turned by the poll's device-list clock, under the mutex.
  context_i.deviceCheck_i = [this] { deviceCheck_i.tick(); };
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
  // A device connect the data server holds for many seconds would keep the
  // thread, the session's place and the web server's stop waiting.
  returns_i.abandonDeviceConnect();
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
  if (root_i->dataServer().unreached()) {
    // A page opened while its data server was away: its dialog lists the
    // devices once the data server answers.
    returns_i.connectUnreached(steadyNow());
    return;
  }
  if (!returns_i.serverUp()) {
    returns_i.retryDataServer(steadyNow(), lock);
    return;
  }
  if (!connection_i.isConnected()) return;
  returns_i.retryStart(steadyNow());
  try {
    stepBeforePoll(steadyNow());
    waitForServer(lock);
    if (!connection_i.isConnected()) return;  // a command closed it meanwhile
    takeArrived();
    if (returns_i.deviceAway()) returns_i.retryDevice(steadyNow(), lock);
  } catch (const VQAPIException& e) {
    if (!lock.owns_lock()) lock.lock();
    if (returns_i.serverAnswered(e)) {
      returns_i.deviceAnswerFailed(e);
    } else {
      returns_i.dataServerLost(e, lock);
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
  // Holes are filled and flagged as a script's poll fills them: a recording
  // tells the samples a data server's restart lost, where they were lost.
  const std::size_t taken = connection_i.pollArrived(kPollSeconds, pollTree_i, pollflag::fillHoles, 1, noRequestWaits);
  if (taken == 0) return;
  handOver_i.dataTaken(taken);
  // Data that arrived make the next poll go to the session.
  quiet_i = false;
  // What the page works on beside the poll (a scope shot's processing)
  // starts now, to be ready when the poll comes.
  context_i.dataArrivals_i.dataArrived();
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

void HTTPSessionImpl::releaseFreedMemory() { norvex::releaseFreedMemory(); }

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

}  // namespace impl
}  // namespace norvex
