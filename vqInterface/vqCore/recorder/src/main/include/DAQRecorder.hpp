#pragma once
// The recorder module "trigger": it watches the streams a client subscribed
// for software trigger events and records a window of every subscribed signal
// around each, [trigger + delay, + duration). Readers take the recorded
// windows as a node tree; a finite recording that completes is also saved
// when a file name is set.
//
// The worker thread polls one event per step, keeps each polled path's
// recent data double-buffered, feeds the event to the trigger object of its
// path and, once per buffer length, cuts the windows of the trigger time
// stamps found so far. Client calls meet it under the framework's locks:
// parameters and restarts under the module lock, reads and wave properties
// under the transfer lock (which the thread holds while it changes the
// record nodes), saves under the save lock. Lock order: transfer, save,
// module.

#include "DAQBase.hpp"
#include "DAQTrigger.hpp"
#include "ModuleSeams.hpp"

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace norvex {
namespace impl {

class DAQRecorderImpl : public DAQBaseImpl {
public:
  DAQRecorderImpl(const std::string& name, exception::ExceptionCarrier& carrier, const std::string& host,
                  unsigned int port, VQAPIVersion_enum level, double bufferSize, std::int64_t pollTimeout,
                  std::uint64_t pollFlags, const std::string& sessionName);
  ~DAQRecorderImpl() override;

  void pre() override;
  void run() override { step(true); }
  void execute() override;
  void trigger() override { forceTrigger_i = true; }
  double progress() const;
  bool getTimeStamp(std::uint64_t& timestamp) override { return getTimeStampImpl(timestamp, reportTimeStamp_i); }
  void setWaveProperties(const std::string& path, const std::vector<vqWaveProperty>& properties) override;
  void readSpecifics(DAQNodeTree& tree) override;
  bool readSpecificsWithoutWaiting(DAQNodeTree& tree) override;
  std::vector<std::string> listSignals(const std::string& path) const override;
  const PropertyValue& getProperty(const std::string& path, const std::string& property) const override;

  // True for an empty tree; otherwise aligns every node's front twice and
  // tells whether the second pass found every node agreeing.
  static bool align(DAQNodeTree& tree);

  // ---- For tests: one event through the processing a polled event gets
  // (node, triggers, manual trigger), and an evaluation now.
  void processEvent(const VQEvent& event);
  void evaluateNow();
  double bufferSize() const { return bufferSize_i; }
  const std::vector<TriggerNode>& triggerNodes() const { return triggerNodes_i; }
  std::uint64_t triggerCount() const { return triggerCount_i; }
  std::uint64_t lastTimeStamp() const { return lastTimeStamp_i; }
  const DAQNodeTree& recordNodes() const { return recordNodes_i; }
  const DAQNodeTree& polledNodes() const { return polledNodes_i; }

  // Buffer sizes are kept within [0.05 s, 1e6 s]; NaN counts as too small.
  static constexpr double kMaxBufferSize = 1e6;
  static double limitedBufferSize(double seconds);

protected:
  // While the data server or the device is away: a finish hands over what
  // came in up to the loss, reads and saves are answered.
  void stepWhileAway() override { step(false); }

private:
  // One step of the thread; the data server is polled only when `reachable`.
  void step(bool reachable);
  // One polled event: node, trigger searches, manual trigger. The caller
  // holds the transfer lock, under which the record nodes change.
  void handleEvent(const VQEvent& event);
  void addNode(const std::string& path, std::uint32_t valueType, const VQEvent* event);
  // The record node of a stream first seen now: one empty window for each
  // window cut so far, stamped with that window's trigger, so that every
  // record node holds the same windows in the same order.
  vqNodePtr newRecordNode(const vqNode& polled) const;
  // Keeps the newest n windows of every record node.
  void resizeNodes(std::size_t n);
  // Refuses, before a start, a file name or save folder the save could not use.
  void refuseSaveTarget();
  void saveToMatFile();
  void takeParameters();
  void takeTriggerNode(TriggerNode& node);
  // The device path each trigger node's path names with the module's device;
  // throws the 'trigger/device' message for a relative path without one.
  // With `fromParams` the device and paths as last set, not yet taken over
  // (the module lock held).
  std::vector<std::string> devicePaths(bool fromParams = false) const;
  // Starts a recording over (counters, queues, trigger objects).
  void restartWith(const std::vector<std::string>& paths);
  void restart();
  // What a finished module drained is no loss of the next run: the first gap
  // of each polled stream after an execute is where it began again.
  void beginStreamsAnew();
  void clearHistoryNow();
  // At an owner's finish of a continuous recording.
  void handOverUnevaluatedPeriod();
  void drainWhileFinished();
  void pollAndProcess();
  void searchEvent(const std::string& path, const VQEvent& event);
  void findLevelHandover(TriggerNode& node, vqTrigger& trigger);
  void manualTriggerAndFlag();
  void evaluate();
  void takeLowpassTraces();
  double evaluationTimeBase();
  // Records the windows of the node's pending triggers: at an evaluation
  // (completedBy 0) those that began before the last one; between
  // evaluations those that end by completedBy, the timestamp every stream
  // has reached, so that a window is readable as soon as it was recorded.
  void recordWindows(TriggerNode& node, double timeBase, tickType completedBy = 0);
  void recordCompletedWindows();
  // The triggers taken so far: recorded windows and those still waiting.
  void countTakenTriggers();
  void recordContinuous();
  void boundHistory();
  void serveRead();
  // Whether a hand-over is a copy of the windows (which a new one replaces
  // whole) rather than the data recorded since the last; transfer lock held.
  bool handsOverCopies() const;
  // At a step that takes the owner's change: a copy served before it and
  // not taken yet is served anew after it.
  void dropCopyBeforeChange();
  void setTriggeredParam(bool value);
  std::string lowpassPath(std::uint64_t index) const;
  void advanceLastTimeStamp(vqNode& node);
  static std::chrono::steady_clock::duration microseconds(double seconds);

  std::unique_ptr<VQEvent, void (*)(VQEvent*)> pollEvent_i;
  double bufferSize_i;
  DAQNodeTree polledNodes_i;
  DAQNodeTree recordNodes_i;
  // The trigger of each window the record nodes hold, oldest first. Its
  // size is the windows recorded so far (triggersRecorded), one count for
  // every trigger node: they all cut the same windows, and a count kept
  // beside the windows could drift from them when a history is cut.
  std::deque<tickType> windowTriggers_i;
  DAQNodeTree transferNodes_i;
  std::map<std::string, std::unique_ptr<vqTrigger>> triggers_i;
  std::uint64_t pollFlags_i;
  std::chrono::steady_clock::time_point lastStepTime_i;
  std::chrono::steady_clock::time_point nextEvaluation_i;
  std::uint64_t pollTimeout_i;
  std::atomic<bool> forceTrigger_i{false};
  bool aligned_i = false;
  std::uint64_t lastTimeStamp_i = 1;
  std::uint64_t evaluatedTimeStamp_i = 1;
  std::atomic<std::uint64_t> reportTimeStamp_i{0};
  std::atomic<std::uint64_t> triggerCount_i{0};
  std::atomic<std::uint64_t> takenTriggers_i{0};
  std::uint64_t reportedTriggerCount_i = 0;
  bool triggered_i = false;
  std::atomic<bool> endless_i{false};
  // The first node's count, for progress on the client's thread.
  std::atomic<std::uint64_t> progressCount_i{1};
  std::string device_i;
  std::string fileName_i;
  // A name the loop refused and wrote back, which the next execute refuses as
  // well: whether the loop saw the name before that call or not, the owner
  // hears of it. Under the parameter lock.
  std::string refusedFileName_i;
  std::vector<TriggerNode> triggerNodes_i;
  // A client's execute hands the restart to the loop, which owns the
  // counters, queues and trigger objects it resets.
  bool restartPending_i = false;
  std::vector<std::string> pendingDevicePaths_i;
  // An execute of a finished module: its streams begin anew at that step.
  bool beginAnewPending_i = false;

  std::shared_ptr<ModuleParamDouble> bufferSizeParam_i;
  std::shared_ptr<ModuleParamString> deviceParam_i;
  std::shared_ptr<ModuleParamInt> clearHistoryParam_i;
  std::shared_ptr<ModuleParamInt> historyLengthParam_i;
  std::shared_ptr<ModuleParamString> savePathParam_i;
  std::shared_ptr<ModuleParamString> fileNameParam_i;
  std::shared_ptr<ModuleParamInt> fileFormatParam_i;
  std::shared_ptr<ModuleParamInt> endlessParam_i;
  std::shared_ptr<ModuleParamInt> triggeredParam_i;
  std::shared_ptr<ModuleParamInt> forceTriggerParam_i;
};

}  // namespace impl

class DAQRecorder : public DAQModule<impl::DAQRecorderImpl> {
public:
  DAQRecorder(exception::ExceptionCarrier& carrier, const std::string& host, unsigned int port, VQAPIVersion_enum level,
              double bufferSize, std::int64_t pollTimeout, std::uint64_t pollFlags, const std::string& sessionName);
  impl::DAQRecorderImpl& impl() { return *module(); }
};

// The maker the client object's "trigger" entry calls.
std::shared_ptr<DAQBase> makeRecorder(const ModuleArgs& args);

}  // namespace norvex
