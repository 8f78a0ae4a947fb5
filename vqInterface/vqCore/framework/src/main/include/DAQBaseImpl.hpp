#pragma once
// The implementation base of every measurement module: a worker thread with
// its own server connection, a registry of parameters addressed by path
// (module name, then the parameter key: sweep/start), device subscriptions,
// the finish handshake and the save of results into numbered folders. A
// module outlives its data server: when the connection is lost, its thread
// connects again every second and goes on once the data server answers and
// lists the devices the module had subscribed, subscribed to them again. It
// outlives its device too: a request the data server refuses while a device
// of the module does not answer (gone, or not yet back) makes the thread
// wait for the device and go on once it answers again, its subscriptions
// asked again. Any other failure of a step (another refusal, a fault of the
// module's own) ends the measurement, not the thread: the module stops as
// at a finish, keeps a sentence that says which module stopped and why for
// its owner's next call, and can be executed again. Its connection watches
// the enable and rate of each stream it subscribes
// (DAQConnection::watchStreamStops): a stream another client switches off
// and on begins again, no loss.
//
// Lock order: saveMutex_i before paramMutex_i, never the other way round.

#include "ClientUtilities.hpp"
#include "DAQConnection.hpp"
#include "DAQNode.hpp"
#include "ExceptionCarrier.hpp"
#include "ModuleParam.hpp"
#include "NodePropertyManager.hpp"
#include "VQAPIException.hpp"
#include "VQBaseImpl.hpp"

#include <boost/filesystem/path.hpp>
#include <boost/thread/mutex.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace norvex {

// How a module writes a save: format 0 takes the module's own setting, 1 is
// CSV, any other value MAT.
struct FileFormatProperties {
  std::uint32_t format = 0;
  std::string separator = ";";
};

// One demodulator's record in the sweeper and zoom FFT modules: whether it
// runs on the swept oscillator and is subscribed, and its filter settings.
struct DemodInfo {
  bool active = false;
  bool subscribed = false;
  bool sinc = false;
  std::int64_t harmonic = 1;
  std::int64_t order = 1;
  double timeConstant = kNaN;
  double rate = kNaN;
  std::int64_t oscSelect = 0;
  double bandwidth = kNaN;
  std::uint64_t averagingCount = 1;
};

namespace impl {

class DAQBaseImpl : public VQBaseImpl, public NodePropertyManager {
public:
  DAQBaseImpl(const std::string& name, exception::ExceptionCarrier& carrier, const std::string& host, unsigned int port,
              VQAPIVersion_enum level, const std::string& sessionName);
  ~DAQBaseImpl() override;

  // Remembers that the thread ran, so that an owner can tell a module whose
  // measurement ended from one never started.
  void start() override;
  bool everStarted() const noexcept { return everStarted_i; }

  // One step of the module's thread: run, or while the data server or a
  // device of the module is away, a try to reach it again.
  void loopStep() override;
  bool dataServerAway() const noexcept { return serverState_i != ServerState::up; }
  bool deviceAway() const noexcept { return deviceAway_i; }
  // Owner side: VQAPIException naming the missing data server while it is away.
  void refuseWhileAway();
  // Owner side, in a handler of `failure`: rethrows it, a refusal of the
  // data server as the module's sentence of `outcome` ("did not start"), or
  // when it is the loss of the connection, has the thread connect again and
  // throws why.
  [[noreturn]] void ownerCallFailed(const VQAPIException& failure, const std::string& outcome);

  virtual void execute() = 0;
  virtual void trigger() = 0;
  virtual bool getTimeStamp(std::uint64_t& timestamp) = 0;
  virtual void setWaveProperties(const std::string& path, const std::vector<vqWaveProperty>& properties) = 0;
  virtual void subscribeSpecifics(const std::string&) {}
  virtual void unsubscribeSpecifics(const std::string&) {}
  virtual void readSpecifics(DAQNodeTree& tree) = 0;
  // readSpecifics that never waits for the module's thread: a module whose
  // results are handed over only at its thread's next step asks for them and
  // returns false with `tree` untouched; a later call takes them.
  virtual bool readSpecificsWithoutWaiting(DAQNodeTree& tree) {
    readSpecifics(tree);
    return true;
  }

  // ---- Parameters by path
  void registerParam(const ModuleParamPtr& param);
  void set(const std::string& path, double value);
  void set(const std::string& path, std::int64_t value);
  void set(const std::string& path, const std::string& value);
  void get(const std::string& path, DAQNodeTree& tree);
  void read(DAQNodeTree& tree, bool copy);
  // read for an owner that must not wait for the module's step (the web
  // server's poll): false while the module's own results are still to be
  // handed over. The changed parameters are read either way.
  bool readWithoutWaiting(DAQNodeTree& tree, bool copy);
  // Bit 0 of the flags lists recursively; appends to `paths`.
  void listNodes(const std::string& path, std::uint64_t flags, std::vector<std::string>& paths);

  // ---- Lifecycle
  bool finished() const noexcept { return finished_i; }
  // Owner side: throws, once, a failure the module thread recorded without
  // ending (a calculation that gave no result, a measurement that could not
  // go on).
  void reportError();
  // Owner side, before an execute: a measurement that stopped on a failure
  // and whose thread has not yet ended it does not end the new one.
  void takeBackFailureStop();
  void finish();
  // How many of the owner's calls wait for the parameter lock now, and how
  // often an owner's call took it so far.
  int ownersWaiting() const { return ownersWaiting_i; }
  std::uint64_t ownerTakes() const { return ownerTakes_i; }
  bool getTimeStampImpl(std::uint64_t& timestamp, std::uint64_t deviceTimestamp);

  // ---- Subscriptions
  void subscribe(const std::string& path);
  void unsubscribe(const std::string& path);
  void subscribeToDevicePath(const std::string& path);
  void unsubscribeFromDevicePath(const std::string& path);

  // ---- Saving
  void save(const std::string& baseName, const FileFormatProperties& properties);
  std::pair<boost::filesystem::path, std::uint32_t> getSaveParamsAndCreateSaveFolder();
  void executeSave(const boost::filesystem::path& folder, std::uint32_t format, const std::string& baseName);
  void setDirectoryCounter(const std::string& baseName);
  std::uint64_t directoryCounter() const noexcept { return directoryCounter_i; }
  std::uint64_t saveCount() const noexcept { return saveCount_i; }
  // Saves must then resolve, links followed, inside `root`; empty: anywhere.
  void setDataRoot(const std::string& root);
  // From then on the module's own connection refuses every set, as the
  // connection of the session that owns it does (a view-only one).
  void refuseSets() noexcept { connection_i.refuseSets(true); }
  // The checks of a module's own "filename" and "savepath" parameters; a
  // refusal names the parameter ('<module>/filename', '<module>/savepath').
  void refuseFileName(const std::string& module, const std::string& fileName) const;
  void refuseSavePath(const std::string& module, const std::string& directory);
  // getSaveParamsAndCreateSaveFolder, a refusal naming '<module>/savepath'.
  std::pair<boost::filesystem::path, std::uint32_t> saveFolderOf(const std::string& module);

  // ---- History
  void updateHistory(DAQNodeTree& tree, std::uint64_t timestamp);
  void setWavePropertiesImpl(DAQNodeTree& tree, const std::string& path, const std::vector<vqWaveProperty>& properties);

  // ---- Device settings the measurement wrote
  using SettingValues = std::vector<std::pair<std::string, double>>;
  // Each device setting the module wrote since its measurement last started
  // from finished, once, by lower-case path, with the value it had before
  // the first write, in the order first written. A setting that could not
  // be read before its write is missing.
  SettingValues settingsWritten() const;

protected:
  // Every write of a module to a device setting goes through these, so
  // none escapes settingsWritten.
  enum class SetKind { plain, sync, async };
  void writeSettingInt(const std::string& path, std::int64_t value);
  // A synchronous set returns the value the device took; the others `value`.
  double writeSettingDouble(const std::string& path, double value, SetKind kind = SetKind::plain);
  // A measurement that starts from finished begins a new list.
  void forgetSettingsWritten();
  // The parameter key of `path`; false when the module name is not its first
  // element.
  bool stripModuleName(const std::string& path, std::string& key) const;
  [[noreturn]] void throwNotAddressed(const std::string& path) const;
  // The subscribed parameters changed since the last read, into `tree`.
  void readChangedParams(DAQNodeTree& tree);
  ModuleParamPtr findParam(const std::string& path);
  // Applies `action` to the parameters `path` names; false when the path is
  // not the module's (a device path).
  bool forAddressedParams(const std::string& path, const char* logText,
                          const std::function<void(ModuleParamBase&)>& action);
  // Module-thread side of a save: hands a snapshot of `results` over when a
  // save waits for one that was asked before the step began (`asked`, read
  // by saveAsked() first thing in the step). A save asked during the step
  // waits for the next one, which takes over first whatever was set before
  // the save (a folder, a file name).
  void answerSaveRequest(const DAQNodeTree& results, bool asked);
  bool saveAsked() const { return saveRequested_i; }
  // Module-thread side of finish: marks the measurement ended and wakes
  // a waiting finish.
  void markFinished();
  // One step of the module's thread while the data server or a device of
  // the module is away: the part of a step that needs neither. By default
  // an owner's finish is answered.
  virtual void stepWhileAway();
  // The parameter lock as an owner's call takes it: counted while it waits,
  // so that a module thread that takes the lock again and again (a finished
  // recorder's drain) can make way for it (makeWayForOwners). An execute
  // counts at its takes before its own too: one left uncounted waits out
  // the drain, which discards what it polls, the new run's start. The
  // module thread takes it so where it shares a function with its owners;
  // it never makes way for itself.
  boost::unique_lock<boost::mutex> ownerLock();
  // Module-thread side, no lock held: returns once no owner's call waits for
  // the parameter lock, or the measurement runs again (an owner's finish
  // then waits for the thread, not for the lock).
  void makeWayForOwners();
  // Module-thread side of reportError: keeps `message` for the owner's next
  // call; a later one replaces an earlier one not yet reported.
  void recordError(const std::string& message);
  // Module-thread side, for a failure the module handles itself: when it is
  // the loss of the connection, the thread connects again after this step.
  // True then.
  bool noteLostConnection(const std::exception& failure);
  // What the owner hears while the data server is away.
  std::string awayText(const std::string& reason) const;
  // Takes the save directory the module's parameter names.
  void setSaveDirectory(const std::string& directory);
  // `directory` (a relative one below the data root) when it resolves inside
  // the data root, or as it is without one; VQAPIException otherwise.
  // paramMutex_i held.
  boost::filesystem::path insideDataRoot(const boost::filesystem::path& directory) const;

  std::atomic<bool> finished_i{true};
  std::atomic<bool> finishRequested_i{false};
  std::atomic<bool> transferRequested_i{false};
  std::atomic<bool> transferDone_i{false};
  double timeout_i = 8.0;
  std::map<std::string, ModuleParamPtr> params_i;
  DAQConnection connection_i;
  DAQNodeTree saveTree_i;
  std::string sessionName_i;
  std::string saveDirectory_i;
  std::string resolvedSaveDirectory_i;
  std::uint32_t fileFormat_i = 0;
  std::uint64_t saveCount_i = 0;
  std::atomic<bool> paramsChanged_i{false};
  // The owner's sets so far, under the parameter lock: each set parameter
  // keeps its place among them.
  std::uint64_t ownerSets_i = 0;
  bool saveDirectoryChanged_i = true;
  std::atomic<bool> saveRequested_i{false};
  bool saveReady_i = false;
  bool clearHistory_i = false;
  std::uint64_t historyLength_i = 100000;
  bool readCopy_i = false;
  std::atomic<bool> timestampReset_i{false};
  boost::mutex paramMutex_i;
  std::atomic<int> ownersWaiting_i{0};
  std::atomic<std::uint64_t> ownerTakes_i{0};
  steady_condition_variable paramCondition_i;
  boost::mutex readMutex_i;
  steady_condition_variable readCondition_i;
  boost::mutex saveMutex_i;
  steady_condition_variable saveCondition_i;
  std::set<std::string> subscribedDevicePaths_i;
  std::uint64_t directoryCounter_i = 0;
  std::string csvSeparator_i = ";";

private:
  enum class ServerState { up, away, returning };
  // A step of the thread, `step`, with its failures handled: a lost
  // connection is sought again, a refusal while `reachable` may wait for a
  // device, any other failure ends the measurement. False when it failed.
  bool takeStep(const std::function<void()>& step, bool reachable);
  void dataServerLost(const VQAPIException& failure);
  void retryDataServer();
  // Whether the data server lists every device of the module's device
  // subscriptions (paramMutex_i held).
  bool subscribedDevicesListed();
  // The devices the module works on, lower case: its "device" parameter's
  // and those of its device subscriptions (paramMutex_i held).
  std::set<std::string> moduleDevices() const;
  // Whether `device` answers a request on the module's connection; throws
  // the loss of the connection (paramMutex_i held).
  bool deviceAnswers(const std::string& device);
  // After `failure`, a refusal of the data server during a step
  // (`measurementEnded`: the step's failure ended the measurement): true
  // when the module waits, for a device of its own that does not answer, or
  // that came back meanwhile, or for the data server that went meanwhile.
  bool waitForDevices(const VQAPIException& failure, bool measurementEnded);
  // Whether the node `failure` refused, as a device not yet listed is
  // refused, names a node now, unless it was refused again shortly after
  // the step was taken again for it (paramMutex_i held).
  bool refusedNodeAnswers(const VQAPIException& failure);
  void retryDevices();
  // The refusal as the sentence the module stops with.
  VQAPIException refusalSentence(const VQAPIException& failure, const std::string& outcome) const;
  // Ends the measurement on a failure of a step: `sentence` for the owner,
  // `cause` for the log.
  void cannotGoOn(std::exception_ptr sentence, const std::string& cause);
  void keepFailure(std::exception_ptr failure);
  std::string serverAddress() const;
  void keepValueBefore(const std::string& path);

  std::atomic<ServerState> serverState_i{ServerState::up};
  // The module thread's alone.
  std::chrono::steady_clock::time_point nextServerTry_i;
  // From a refusal met while a device of the module did not answer until
  // every such device answers again; the devices are the module thread's.
  std::atomic<bool> deviceAway_i{false};
  std::set<std::string> awayDevices_i;
  std::chrono::steady_clock::time_point nextDeviceTry_i;
  // The node of the last step taken again after its device came back, and
  // until when a refusal of it again counts as for good.
  std::string retriedPath_i;
  std::chrono::steady_clock::time_point retriedUntil_i;
  // Why the data server is away (errorMutex_i).
  std::string awayReason_i;
  std::string dataRoot_i;
  boost::mutex errorMutex_i;
  std::exception_ptr error_i;
  std::atomic<bool> errorPending_i{false};
  // From a failure of a step until the measurement it ended has finished,
  // or an owner executes anew (paramMutex_i).
  std::atomic<bool> stoppedByFailure_i{false};
  std::atomic<bool> everStarted_i{false};
  // Written on the module thread and an owner's execute, read by the owner.
  mutable boost::mutex writtenMutex_i;
  SettingValues written_i;
};

// ---- Device paths and demodulator records
std::string defaultSavePath();
std::string extractDeviceFromPath(const std::string& path);
std::string createDevicePath(const std::string& path, const std::string& device);
std::vector<std::uint64_t> availableDemods(DAQConnection& connection, const std::string& device);
void SubscribeOneDemodInfo(std::vector<DemodInfo>& infos, std::uint64_t index);
void UnsubscribeOneDemodInfo(std::vector<DemodInfo>& infos, std::uint64_t index);
void SubscribeAllDemodInfo(std::vector<DemodInfo>& infos, DAQConnection& connection, const std::string& device);
void UnsubscribeAllDemodInfo(std::vector<DemodInfo>& infos, DAQConnection& connection, const std::string& device);
using MarkOneDemod = void (*)(std::vector<DemodInfo>&, std::uint64_t);
using MarkAllDemods = void (*)(std::vector<DemodInfo>&, DAQConnection&, const std::string&);
void handleDemodInfoSubscriptions(const std::string& path, std::vector<DemodInfo>& infos,
                                  std::vector<std::uint64_t>& indices, DAQConnection& connection,
                                  const std::string& device, MarkOneDemod markOne, MarkAllDemods markAll);
bool wavePropertiesAreSorted(const std::vector<vqWaveProperty>& properties);
// Appends the module name and key of every parameter matching `pattern`.
void listNodesWithWildcard(const std::string& pattern, const std::string& moduleName, std::uint64_t flags,
                           const std::map<std::string, ModuleParamPtr>& params, std::vector<std::string>& paths);

}  // namespace impl
}  // namespace norvex
