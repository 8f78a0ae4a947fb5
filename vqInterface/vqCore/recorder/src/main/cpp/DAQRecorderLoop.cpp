// The recorder's worker thread: parameter take-over, polling, trigger
// searches, the evaluation that cuts windows, and the start of a recording.

#include "DAQRecorder.hpp"

#include "AsciiCase.hpp"
#include "SampleLoss.hpp"
#include "VQAPIException.hpp"
#include "VQLogger.hpp"

#include <boost/thread/locks.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

namespace norvex {
namespace impl {

namespace {

using Lock = boost::unique_lock<boost::mutex>;

bool carriesData(const VQEvent& event) { return event.valueType != VQ_VALUE_TYPE_NONE && event.count != 0; }

// trunc(seconds / timeBase) ticks, held within the signed range; 0 for a
// value that is no number.
std::int64_t ticksOf(double seconds, double timeBase) {
  const double ticks = std::trunc(seconds / timeBase);
  if (!(std::fabs(ticks) < 9.2e18))
    return std::isnan(ticks) ? 0 : (ticks < 0 ? -std::int64_t(9.2e18) : std::int64_t(9.2e18));
  return std::int64_t(ticks);
}

}  // namespace

// ---- Start of a recording

std::vector<std::string> DAQRecorderImpl::devicePaths(bool fromParams) const {
  const std::string device = fromParams ? lowerAscii(deviceParam_i->value()) : device_i;
  std::vector<std::string> paths;
  for (const TriggerNode& node : triggerNodes_i) {
    const std::string path = fromParams ? lowerAscii(node.pathParam->value()) : node.path;
    if (!path.empty() && path[0] != '/' && device.empty()) {
      VQ_THROW(
          VQAPIException("Device has not been set. The parameter 'trigger/device' must be set to a device ID "
                         "in order for the recorder module to work."));
    }
    paths.push_back(createDevicePath(path, device));
  }
  return paths;
}

void DAQRecorderImpl::restartWith(const std::vector<std::string>& paths) {
  triggerCount_i = 0;
  takenTriggers_i = 0;
  reportedTriggerCount_i = 0;
  for (std::size_t i = 0; i < triggerNodes_i.size(); ++i) {
    triggerNodes_i[i].triggerTimes.clear();
    triggerNodes_i[i].devicePath = paths[i];
  }
  triggers_i.clear();
}

void DAQRecorderImpl::restart() {
  if (finished_i) return;
  restartWith(devicePaths());
  // Supersedes a restart an execute left for this step.
  restartPending_i = false;
}

void DAQRecorderImpl::execute() {
  // The loop owns the counters, queues and trigger objects: it applies the
  // restart at its next step, seeing it together with the running state.
  // The device and paths set since the loop last took them over count: the
  // loop takes them at its next step, before it applies the restart.
  refuseSaveTarget();
  Lock lock = ownerLock();
  pendingDevicePaths_i = devicePaths(true);
  restartPending_i = true;
  if (finished_i) beginAnewPending_i = true;
  triggerCount_i = 0;
  takenTriggers_i = 0;
  finished_i = false;
}

// ---- One step

void DAQRecorderImpl::step(bool reachable) {
  const bool saveAsked = this->saveAsked();
  if (finishRequested_i) {
    handOverUnevaluatedPeriod();
    markFinished();
  }
  if (paramsChanged_i) {
    dropCopyBeforeChange();
    takeParameters();
  }
  if (clearHistory_i) clearHistoryNow();
  bool running = false;
  {
    Lock lock(paramMutex_i);
    if (restartPending_i) {
      restartPending_i = false;
      restartWith(pendingDevicePaths_i);
    }
    if (beginAnewPending_i) {
      beginAnewPending_i = false;
      beginStreamsAnew();
    }
    running = !finished_i;
  }
  if (!reachable) {
    // Nothing to poll: the framework's retry paces the step.
  } else if (running) {
    pollAndProcess();
  } else {
    drainWhileFinished();
  }
  serveRead();
  Lock lock(readMutex_i);
  answerSaveRequest(recordNodes_i, saveAsked);
}

void DAQRecorderImpl::beginStreamsAnew() {
  for (const auto& entry : polledNodes_i) {
    ContinousTime* header = streamHeader(*entry.second);
    const double timeBase = entry.second->getTimeBase();
    if (header == nullptr || !(timeBase > 0)) continue;
    // Any gap, however short: the drain may have taken a single poll. Without
    // one the stream ran on, and the mark lapses within a second of it.
    header->markRestart(tickType(1.0 / timeBase), 0);
  }
}

void DAQRecorderImpl::handOverUnevaluatedPeriod() {
  // A continuous recording finished by its owner ends where its data ends:
  // what came in since the last period is handed over now, not left to
  // begin the next run's first period, across the pause, or never.
  if (finished_i || triggerNodes_i.front().type != triggertype::none) return;
  bool unevaluated = false;
  for (const auto& entry : polledNodes_i) unevaluated = unevaluated || !entry.second->emptyChunks();
  if (unevaluated) evaluateNow();
}

void DAQRecorderImpl::takeParameters() {
  Lock lock(paramMutex_i);
  const double size = bufferSizeParam_i->value();
  bufferSize_i = limitedBufferSize(size);
  if (bufferSize_i != size) bufferSizeParam_i->set(bufferSize_i);
  clearHistory_i = clearHistory_i || clearHistoryParam_i->value() != 0;
  historyLength_i = std::uint64_t(historyLengthParam_i->value());
  device_i = lowerAscii(deviceParam_i->value());
  if (savePathParam_i->value() != saveDirectory_i) {
    saveDirectory_i = savePathParam_i->value();
    saveDirectoryChanged_i = true;
  }
  fileFormat_i = std::uint32_t(fileFormatParam_i->value());
  // The name becomes a folder and files of the session folder: a name that
  // could climb out of it is refused and the previous one written back.
  const std::string& name = fileNameParam_i->value();
  if (name.empty() || isPlainName(name)) {
    if (name != fileName_i) refusedFileName_i.clear();
    fileName_i = name;
  } else {
    VQLOG(warning) << "The file name \"" << name << "\" is not a plain file name; keeping \"" << fileName_i << "\".";
    refusedFileName_i = name;
    fileNameParam_i->setText(fileName_i);
  }
  endless_i = endlessParam_i->value() != 0;
  if (forceTriggerParam_i->value() != 0) {
    forceTrigger_i = true;
    forceTriggerParam_i->set(std::int64_t(0));
  }
  for (TriggerNode& node : triggerNodes_i) takeTriggerNode(node);
  progressCount_i = std::uint64_t(triggerNodes_i.front().count);
  paramsChanged_i = false;
}

void DAQRecorderImpl::takeTriggerNode(TriggerNode& node) {
  // Polled paths are lower-cased before they are compared with the device
  // path; so is the trigger's path.
  const std::string path = lowerAscii(node.pathParam->value());
  if (path != node.path) {
    node.path = path;
    clearHistory_i = true;
    restart();
  }
  if (node.typeParam->value() != node.type) {
    node.type = node.typeParam->value();
    clearHistory_i = true;
    restart();
  }
  node.edge = node.edgeParam->value();
  node.source = node.sourceParam->value();
  node.count = node.countParam->value();
  node.level = node.levelParam->value();
  node.hysteresis = node.hysteresisParam->value();
  node.updateThresholds();
  node.findLevel = node.findLevelParam->value() != 0;
  node.holdoffCount = node.holdoffCountParam->value();
  node.holdoffTime = node.holdoffTimeParam->value();
  const double askedDelay = node.delayParam->value(), askedDuration = node.durationParam->value();
  node.delay = askedDelay;
  if (node.delay < -bufferSize_i) {
    node.delay = -bufferSize_i;
    node.delayParam->set(node.delay);
  }
  node.duration = askedDuration;
  if (node.delay + node.duration > bufferSize_i) {
    node.duration = std::min(node.duration, bufferSize_i);
    node.delay = std::min(bufferSize_i - node.duration, node.delay);
    node.delayParam->set(node.delay);
    node.durationParam->set(node.duration);
  }
  // The buffer holds the data a window is cut from, so a window reaching
  // past it is bounded; the user who asked for it is told what is recorded.
  if (node.delay != askedDelay || node.duration != askedDuration) {
    VQLOG(warning) << "The window of trigger " << node.index << " (delay " << askedDelay << " s, duration "
                   << askedDuration << " s) does not fit in the buffer of " << bufferSize_i
                   << " s ('trigger/buffersize'); it is bounded to delay " << node.delay << " s, duration "
                   << node.duration << " s.";
  }
  node.bandwidth = node.bandwidthParam->value();
  node.bits = node.bitsParam->value();
  node.bitMask = node.bitMaskParam->value();
  node.hwTrigSource = node.hwTrigSourceParam->value();
  node.retrigger = node.retriggerParam->value() != 0;
  node.pulseMin = node.pulseMinParam->value();
  node.pulseMax = node.pulseMaxParam->value();
  node.endless = endless_i;
}

void DAQRecorderImpl::clearHistoryNow() {
  Lock records(readMutex_i);
  Lock lock(paramMutex_i);
  if (!recordNodes_i.empty()) resizeNodes(0);
  clearHistory_i = false;
  clearHistoryParam_i->set(std::int64_t(0));
  timestampReset_i = true;
}

void DAQRecorderImpl::setTriggeredParam(bool value) {
  Lock lock(paramMutex_i);
  triggeredParam_i->set(std::int64_t(value ? 1 : 0));
}

void DAQRecorderImpl::drainWhileFinished() {
  // A poll that brings data is followed by the next at once: an owner's
  // call waiting for the lock would never get it.
  makeWayForOwners();
  bool data = false;
  {
    Lock lock(paramMutex_i);
    if (triggeredParam_i->value() != 0) {
      triggered_i = false;
      triggeredParam_i->set(std::int64_t(0));
    }
    if (connection_i.isConnected()) {
      try {
        connection_i.pollData(pollEvent_i.get(), 5);
        data = carriesData(*pollEvent_i);
      } catch (const VQException& e) {
        // Only drained: nothing depends on this poll, but a lost data server
        // is sought again now, not at the next recording.
        if (!noteLostConnection(e)) VQLOG(debug) << "Recorder drain poll: " << e.what();
      }
    }
  }
  if (!data) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void DAQRecorderImpl::pollAndProcess() {
  if (!connection_i.isConnected()) VQ_THROW(VQAPIException(VQ_RESULT_CONNECTION));
  connection_i.pollData(pollEvent_i.get(), static_cast<int>(pollTimeout_i));
  const bool data = carriesData(*pollEvent_i);
  {
    Lock lock(readMutex_i);
    if (data) {
      handleEvent(*pollEvent_i);
    } else {
      manualTriggerAndFlag();
    }
    lastStepTime_i = std::chrono::steady_clock::now();
    if (nextEvaluation_i < lastStepTime_i) {
      evaluate();
    } else if (data) {
      recordCompletedWindows();
    }
  }
  if (!data) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void DAQRecorderImpl::processEvent(const VQEvent& event) {
  Lock lock(readMutex_i);
  handleEvent(event);
}

void DAQRecorderImpl::handleEvent(const VQEvent& event) {
  const std::string path = lowerAscii(std::string(event.path, strnlen(event.path, sizeof event.path)));
  const auto found = polledNodes_i.find(path);
  bool take = true;
  if (found == polledNodes_i.end()) {
    if (path.find("raw") != std::string::npos) {
      take = false;
    } else {
      if (polledNodes_i.empty() && !device_i.empty()) {
        for (const TriggerNode& node : triggerNodes_i) {
          addNode(lowpassPath(node.index), VQ_VALUE_TYPE_DOUBLE_DATA_TS, nullptr);
        }
      }
      addNode(path, event.valueType, &event);
    }
  } else {
    vqNode& node = *found->second;
    connection_i.markRestartedStream(path, node);
    node.appendData(event);
    if (node.timestamped()) {
      advanceLastTimeStamp(node);
    } else {
      node.updateTimeStamp(lastTimeStamp_i);
    }
    if (!aligned_i && (pollFlags_i & pollflag::align)) aligned_i = align(polledNodes_i);
  }
  if (take) searchEvent(path, event);
  manualTriggerAndFlag();
}

void DAQRecorderImpl::countTakenTriggers() {
  takenTriggers_i = triggerCount_i + triggerNodes_i.front().triggerTimes.size();
}

void DAQRecorderImpl::recordCompletedWindows() {
  bool pending = false;
  for (const TriggerNode& node : triggerNodes_i) pending = pending || !node.triggerTimes.empty();
  if (!pending) return;
  // A window is complete once every stream has passed its end: the slowest
  // stream decides. The trigger's filtered signal is a stream too: its trace
  // is decimated, and a window cut before the trace's next point would end
  // where the trace last had one (often before the window began).
  takeLowpassTraces();
  tickType complete = lastTimeStamp_i;
  for (const auto& entry : polledNodes_i) {
    const vqNode& node = *entry.second;
    if (!node.timestamped() || node.empty() || entry.first.find("/trigger/") != std::string::npos) continue;
    const tickType latest = node.getLatestTimeStamp();
    if (TimeStampLess<tickType>::before(latest, complete)) complete = latest;
  }
  for (const auto& entry : triggers_i) {
    const vqTrigger& trigger = *entry.second;
    if (trigger.tracesLowpass() && TimeStampLess<tickType>::before(trigger.lowpassReach, complete)) {
      complete = trigger.lowpassReach;
    }
  }
  const double timeBase = evaluationTimeBase();
  bool ready = false;
  for (const TriggerNode& node : triggerNodes_i) {
    if (node.triggerTimes.empty()) continue;
    const tickType end = node.triggerTimes.front() + tickType(ticksOf(node.delay, timeBase)) +
                         tickType(ticksOf(node.duration, timeBase));
    ready = ready || end <= complete;
  }
  if (!ready) return;
  for (TriggerNode& node : triggerNodes_i) {
    if (finished_i) break;
    recordWindows(node, timeBase, complete);
  }
}

void DAQRecorderImpl::searchEvent(const std::string& path, const VQEvent& event) {
  for (TriggerNode& node : triggerNodes_i) {
    if (node.type == triggertype::none) continue;
    const auto found = triggers_i.find(path);
    if (found == triggers_i.end()) {
      std::unique_ptr<vqTrigger> made = makeTrigger(path, event.valueType, connection_i.getTimeBase(path), node);
      made->search(event, node.triggerTimes, std::size_t(node.count), lastTimeStamp_i);
      triggers_i.emplace(path, std::move(made));
      continue;
    }
    vqTrigger& trigger = *found->second;
    trigger.search(event, node.triggerTimes, std::size_t(node.count), lastTimeStamp_i);
    if (node.findLevel && path == node.devicePath) findLevelHandover(node, trigger);
  }
}

void DAQRecorderImpl::findLevelHandover(TriggerNode& node, vqTrigger& trigger) {
  if (!trigger.levelFound) return;
  trigger.levelFound = false;
  trigger.findSamples = 0;
  // The digital, hardware and change triggers measure nothing: their
  // hand-over only ends the request.
  const bool measured = trigger.measuresLevel();
  if (measured) {
    node.level = trigger.foundLevel;
    node.hysteresis = trigger.foundHysteresis;
    node.updateThresholds();
  }
  node.findLevel = false;
  Lock lock(paramMutex_i);
  node.findLevelParam->set(std::int64_t(0));
  if (measured) {
    node.levelParam->set(node.level);
    node.hysteresisParam->set(node.hysteresis);
  }
}

void DAQRecorderImpl::manualTriggerAndFlag() {
  for (TriggerNode& node : triggerNodes_i) {
    if (forceTrigger_i.exchange(false)) node.triggerTimes.push_back(lastTimeStamp_i);
    if (!triggered_i && !node.triggerTimes.empty()) {
      triggered_i = true;
      setTriggeredParam(true);
    }
  }
  countTakenTriggers();
}

// ---- Evaluation

void DAQRecorderImpl::evaluateNow() {
  Lock lock(readMutex_i);
  lastStepTime_i = std::chrono::steady_clock::now();
  evaluate();
}

void DAQRecorderImpl::evaluate() {
  takeLowpassTraces();
  const double timeBase = evaluationTimeBase();
  for (TriggerNode& node : triggerNodes_i) recordWindows(node, timeBase);
  for (auto& entry : polledNodes_i) entry.second->swapDoubleBuffer();
  if (triggerNodes_i.front().type == triggertype::none) recordContinuous();
  boundHistory();
  VQLOG(debug) << "Triggers: " << triggerCount_i << ", " << triggerNodes_i.size();
  nextEvaluation_i = lastStepTime_i + microseconds(bufferSize_i);
  evaluatedTimeStamp_i = lastTimeStamp_i;
  Lock lock(paramMutex_i);
  triggeredParam_i->set(std::int64_t(triggered_i ? 1 : 0));
  reportedTriggerCount_i = triggerCount_i;
  triggered_i = false;
}

void DAQRecorderImpl::takeLowpassTraces() {
  for (auto& entry : triggers_i) {
    vqTrigger& trigger = *entry.second;
    const auto found = polledNodes_i.find(lowpassPath(trigger.setting.index));
    auto* lowpass = found == polledNodes_i.end() ? nullptr : dynamic_cast<vqData<CoreDouble>*>(found->second.get());
    if (lowpass != nullptr && !lowpass->empty()) {
      auto& chunk = lowpass->latestChunk();
      for (const CoreDouble& point : trigger.lowpassTrace) chunk.append(point);
    }
    if (!trigger.lowpassTrace.empty()) trigger.lowpassReach = trigger.lowpassTrace.back().timestamp;
    // A trace no node takes is dropped rather than kept growing.
    trigger.lowpassTrace.clear();
    if (found != polledNodes_i.end() && !found->second->empty()) found->second->setNodeLastTimeStamp(lastTimeStamp_i);
  }
}

double DAQRecorderImpl::evaluationTimeBase() {
  // The node's own, taken from the connection when it was made: an
  // evaluation needs no data server (a finish while it is away).
  if (!polledNodes_i.empty()) return polledNodes_i.begin()->second->getTimeBase();
  for (const TriggerNode& node : triggerNodes_i) {
    if (!node.devicePath.empty()) return connection_i.getTimeBase(node.devicePath);
  }
  return 1.0;
}

void DAQRecorderImpl::recordWindows(TriggerNode& node, double timeBase, tickType completedBy) {
  const bool completedOnly = completedBy != 0;
  const tickType delay = tickType(ticksOf(node.delay, timeBase));
  const tickType duration = tickType(ticksOf(node.duration, timeBase));
  std::size_t ready = 0;
  for (tickType t : node.triggerTimes) {
    // Between evaluations the double buffer still holds the last buffer
    // size of data, which covers any window of at most that duration.
    if (completedOnly ? t + delay + duration > completedBy : t + delay > evaluatedTimeStamp_i) break;
    ++ready;
  }
  if (completedOnly && ready == 0) return;
  if (historyLength_i < ready) {
    node.triggerTimes.erase(node.triggerTimes.begin(),
                            node.triggerTimes.begin() + std::ptrdiff_t(ready - historyLength_i));
    ready = std::size_t(historyLength_i);
  }
  for (std::size_t i = 0; i < ready; ++i) {
    const tickType t = node.triggerTimes.front();
    const tickType start = t + delay;
    const tickType end = start + duration;
    for (const auto& entry : polledNodes_i) {
      vqNodePtr& record = recordNodes_i[entry.first];
      if (!record) record = newRecordNode(*entry.second);
      if (!node.retrigger || i == 0) {
        const std::size_t before = record->size();
        record->createDataChunk(entry.second.get(), start, end, t, true);
        // Kinds without time windows (scope and PWA waves, texts, tree
        // changes) keep an empty window, so that every record node holds
        // one chunk per window and the nodes copy together.
        if (record->size() == before) record->grow(1);
      } else {
        record->appendToDataChunk(entry.second.get(), start, end, t, true);
      }
      record->setNodeLastTimeStamp(completedOnly ? completedBy : evaluatedTimeStamp_i);
    }
    if (!node.retrigger || i == 0) windowTriggers_i.push_back(t);
    node.triggerTimes.pop_front();
    ++triggerCount_i;
    reportTimeStamp_i = lastTimeStamp_i;
    updateHistory(recordNodes_i, start);
    if (!endless_i && triggerCount_i >= std::uint64_t(node.count)) {
      markFinished();
      saveToMatFile();
      break;
    }
  }
  // Triggers a full history dropped no longer count.
  countTakenTriggers();
}

void DAQRecorderImpl::recordContinuous() {
  // Record nodes of paths first seen now start level with the others.
  std::size_t chunks = 0;
  for (const auto& entry : recordNodes_i) {
    if (entry.first != "/history") {
      chunks = entry.second->size();
      break;
    }
  }
  for (const auto& entry : polledNodes_i) {
    vqNodePtr& record = recordNodes_i[entry.first];
    if (record) continue;
    record = entry.second->copyEmpty();
    record->resize(chunks);
    record->setAllChunks(true);
  }
  polledNodes_i.transferTo(recordNodes_i, 1);
  updateHistory(recordNodes_i, lastTimeStamp_i);
  for (auto& entry : polledNodes_i) entry.second->grow(1);
  reportTimeStamp_i = lastTimeStamp_i;
}

void DAQRecorderImpl::boundHistory() {
  // Continuous and endless recordings nobody reads keep their newest
  // windows only.
  for (const auto& entry : recordNodes_i) {
    if (entry.second->size() > historyLength_i) {
      resizeNodes(std::size_t(historyLength_i));
      return;
    }
  }
}

}  // namespace impl
}  // namespace norvex
