// The sweeper's module thread: one step polls one event, routes it to the
// statistics of its path and drives the per-point state machine, which sets
// each point, waits for it to settle, measures it and moves on.
#include "DAQSweeper.hpp"

#include "AsciiCase.hpp"
#include "Pather.hpp"
#include "VQAPIException.hpp"
#include "VQLogger.hpp"

#include <boost/thread/locks.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

namespace norvex {
namespace impl {

using Lock = boost::unique_lock<boost::mutex>;
using Clock = std::chrono::steady_clock;

namespace {

// The time stamp `ticks` after `from`, held at the largest one: a settling
// time planned from a bandwidth near zero counts more ticks than fit.
std::uint64_t ticksAfter(std::uint64_t from, double ticks) {
  const double room = double(std::numeric_limits<std::uint64_t>::max() - from);
  if (!(ticks > 0)) return from;
  if (ticks >= room) return std::numeric_limits<std::uint64_t>::max();
  return from + static_cast<std::uint64_t>(ticks);
}

// A point is given up when it gets no data for this many times its plan.
constexpr double kSilentPointFactor = 10;
constexpr double kSilentPointLeast = 5;  // s

std::uint64_t firstTimestamp(const VQEvent& event) {
  std::uint64_t timestamp = 0;
  std::memcpy(&timestamp, event.value.untyped, sizeof timestamp);
  return timestamp;
}
}  // namespace

bool DAQSweeperImpl::findFrequencyChange(const VQEvent& event, double value, std::uint64_t& timestamp,
                                         const DemodInfo& info) const {
  if (event.valueType != VQ_VALUE_TYPE_DEMOD_SAMPLE || event.count == 0 || !info.active) return false;
  const double h = static_cast<double>(static_cast<std::uint64_t>(info.harmonic));
  const double target = value * h;
  const double tolerance = h * frequencyResolution_i;
  const VQDemodSample* samples = event.value.demodSample;
  if (!frequencyEqual(samples[event.count - 1].frequency, target, tolerance)) return false;
  for (std::uint32_t i = 0; i < event.count; ++i) {
    if (frequencyEqual(samples[i].frequency, target, tolerance)) {
      timestamp = samples[i].timeStamp;
      return true;
    }
  }
  return false;
}

void DAQSweeperImpl::run() {
  Lock sweep(sweepMutex_i);
  const bool saveAsked = this->saveAsked();
  applyPendingWaveProperties();
  if (finishRequested_i && !finished_i) markFinished();
  dropCopyBeforeChange();
  conditionallyTransferModuleParams();
  clearHistoryNow();
  if (finished_i) {
    serveRead();
    answerSaveRequest(resultTree_i, saveAsked);
    sweep.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return;
  }
  StepResult result;
  step(result);
  if (result.remainingChanged) {
    Lock lock(paramMutex_i);
    parameters_i.remainingTime->set(result.remainingTime);
  }
  if (result.ended) {
    try {
      if (result.save) saveToMatFile(resultTree_i);
    } catch (const VQAPIException& e) {
      // A save folder or name refused since the start: the owner hears of it
      // at the next call and the module stays usable; nothing was written.
      VQLOG(warning) << e.what();
      recordError(e.what());
    } catch (...) {
      { Lock lock(paramMutex_i); }
      paramCondition_i.notify_all();
      throw;
    }
    { Lock lock(paramMutex_i); }
    paramCondition_i.notify_all();
  }
  answerSaveRequest(resultTree_i, saveAsked);
  sweep.unlock();
  if (result.emptyPoll) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void DAQSweeperImpl::clearHistoryNow() {
  Lock lock(paramMutex_i);
  if (!clearHistory_i) return;
  if (!resultTree_i.empty()) resizeNodes(0);
  clearHistory_i = false;
  parameters_i.clearHistory->set(std::int64_t(0));
  timestampReset_i = true;
}

bool DAQSweeperImpl::demodStatisticsRunning() const {
  for (const auto& entry : statsList_i) {
    const EventStatisticsBase& s = *entry.second;
    if (s.isDemod() && s.demodIndex < demodInfo_i.size() && demodInfo_i[s.demodIndex].subscribed) return true;
  }
  return false;
}

void DAQSweeperImpl::step(StepResult& result) {
  connection_i.pollData(event_i.get(), static_cast<int>(pollTimeout_i));
  const VQEvent& event = *event_i;
  result.emptyPoll = event.valueType == VQ_VALUE_TYPE_NONE || event.count == 0;
  if (!result.emptyPoll) {
    const std::string path = lowerAscii(event.path);
    auto position = statsList_i.find(path);
    if (position != statsList_i.end() || updateStatsList(path, position)) {
      EventStatisticsBase& entry = *position->second;
      if (entry.timestamped && event.valueType == VQ_VALUE_TYPE_DEMOD_SAMPLE) {
        latestDemodTimestamp_i = entry.lastSampleTimestamp;
      } else if (!entry.timestamped) {
        entry.lastSampleTimestamp = latestDemodTimestamp_i;
      }
      if (!entry.pointDone) pointMachine(path, entry, result);
    }
  }
  if (!finished_i) checkPointDeadline();
  serveRead();
  if (remainingChanged_i) {
    result.remainingChanged = true;
    result.remainingTime = remainingTime_i;
    remainingChanged_i = false;
  }
}

void DAQSweeperImpl::pointMachine(const std::string& path, EventStatisticsBase& entry, StepResult& result) {
  const VQEvent& event = *event_i;
  for (;;) {
    switch (pointState_i) {
      case awaitFrequency:
        setTimestamp_i = 0;
        if (!findFrequencyChange(event, expectedFrequency_i, setTimestamp_i, demodInfo_i.at(entry.demodIndex))) return;
        nextTimestamp_i = ticksAfter(setTimestamp_i, std::ceil(settlingTimes_i.at(pointIndex_i) / timeBase_i));
        pointState_i = measure;
        continue;
      case awaitData:
        setTimestamp_i = 0;
        if (event.count == 0) return;
        switch (event.valueType) {
          case VQ_VALUE_TYPE_DOUBLE_DATA:
          case VQ_VALUE_TYPE_INTEGER_DATA:
            // Values without a time stamp: with no demodulator data to lend
            // one, the steady clock tells when the point has settled.
            if (demodStatisticsRunning()) return;
            nextTimestamp_i = 0;
            pointState_i = measure;
            continue;
          case VQ_VALUE_TYPE_SCOPE_WAVE_V1:
          case VQ_VALUE_TYPE_BYTE_ARRAY:
          case VQ_VALUE_TYPE_TREE_CHANGE: return;
          case VQ_VALUE_TYPE_DEMOD_SAMPLE:
          case VQ_VALUE_TYPE_AUXIN_SAMPLE:
          case VQ_VALUE_TYPE_DIO_SAMPLE:
          case VQ_VALUE_TYPE_PWA_WAVE:
          case VQ_VALUE_TYPE_DOUBLE_DATA_TS:
          case VQ_VALUE_TYPE_INTEGER_DATA_TS:
          case VQ_VALUE_TYPE_SCOPE_WAVE:
          case VQ_VALUE_TYPE_SCOPE_WAVE_EXT:
          case VQ_VALUE_TYPE_BYTE_ARRAY_TS:
          case VQ_VALUE_TYPE_TREE_CHANGE_TS:
          case VQ_VALUE_TYPE_ASYNC_REPLY:
            setTimestamp_i = firstTimestamp(event);
            nextTimestamp_i = ticksAfter(setTimestamp_i, settlingTimes_i.at(pointIndex_i) / timeBase_i);
            pointState_i = measure;
            continue;
          default: VQ_THROW(VQException("Unknown event type."));
        }
      case measure:
        if (!measurePoint(path, entry)) return;
        continue;
      case choose:
        if (settings_i.scan == SCAN_BINARY) {
          std::uint64_t index = 0;
          if (!binaryScan_i.next(index)) {
            pointState_i = sweepEnd;
            continue;
          }
          pointIndex_i = index;
        } else if (pointIndex_i >= grid_i.size()) {
          pointIndex_i = 0;
          pointState_i = sweepEnd;
          continue;
        }
        ++pointsStarted_i;
        pointState_i = setPoint;
        continue;
      case setPoint: setPointValue(); return;
      case sweepEnd: endSweep(result); return;
    }
  }
}

// True when every signal of the point is complete and the next may start.
bool DAQSweeperImpl::measurePoint(const std::string& path, EventStatisticsBase& entry) {
  const VQEvent& event = *event_i;
  const bool demod = event.valueType == VQ_VALUE_TYPE_DEMOD_SAMPLE;
  if (entry.measures()) {
    const std::uint64_t limit = demod ? demodInfo_i.at(entry.demodIndex).averagingCount : settings_i.averagingSample;
    if (!entry.timestamped && !demodStatisticsRunning()) {
      entry.lastSampleTimestamp = Clock::now() >= pointSettled_i ? nextTimestamp_i + 1 : nextTimestamp_i;
    }
    entry.process(event, nextTimestamp_i, limit);
    if (entry.count() < limit) return false;
  }

  vqNodePtr& slot = resultTree_i[path];
  if (!slot) {
    std::size_t chunks = 1;
    for (const auto& other : resultTree_i) {
      if (other.second) {
        chunks = std::max<std::size_t>(1, other.second->size());
        break;
      }
    }
    auto node = std::make_shared<vqData<vqAnyCluster>>(true);
    node->resize(chunks);
    node->setAllChunks(true);
    node->updateTimeBase(timeBase_i);
    slot = node;
  }
  auto& node = static_cast<vqData<vqAnyCluster>&>(*slot);
  if (node.empty()) node.grow(1);
  if (node.latestChunk().samples.empty()) node.latestChunk().samples.emplace_back();
  updateHistory(resultTree_i, nextTimestamp_i);
  vqAnyCluster& record = node.latestChunk().samples.back();
  if (record.elements.empty()) {
    for (const std::string& name : resultElementNames(event.valueType)) record.addElement(name, grid_i.size());
  }
  const std::uint64_t i = pointIndex_i;
  if (entry.measures()) entry.assign(record, i);
  record.assign("grid", grid_i.at(i), i);
  double bandwidth = bandwidths_i.at(i);
  if (demod) {
    double tc = timeConstants_i.at(i);
    if (settings_i.bandwidthControl == BANDWIDTH_MANUAL) {
      const bool known = entry.demodIndex < demodInfo_i.size();
      bandwidth = known ? demodInfo_i[entry.demodIndex].bandwidth : kNaN;
      tc = known ? demodInfo_i[entry.demodIndex].timeConstant : kNaN;
    }
    record.assign("settimestamp", static_cast<double>(setTimestamp_i) * timeBase_i, i);
    record.assign("settling", settlingTimes_i.at(i), i);
    record.assign("nexttimestamp", static_cast<double>(nextTimestamp_i) * timeBase_i, i);
    record.assign("tc", tc, i);
    record.assign("tcmeas", measuredTimeConstant_i, i);
  }
  record.assign("bandwidth", bandwidth, i);
  entry.pointDone = true;

  for (const auto& other : statsList_i) {
    const EventStatisticsBase& s = *other.second;
    if (s.pointDone || !s.measures()) continue;
    if (!s.isDemod() || demodInfo_i.at(s.demodIndex).subscribed) return false;
  }
  completePoint(&path);
  return true;
}

void DAQSweeperImpl::completePoint(const std::string* path) {
  for (auto& entry : statsList_i) entry.second->resetPoint();
  const std::uint64_t i = pointIndex_i;
  remainingTime_i -= settings_i.averagingTc * averagingUnits_i.at(i) + settlingTimes_i.at(i) + pointOverhead_i;
  if (remainingTime_i < 0) remainingTime_i = 0;
  remainingChanged_i = true;
  ++pointIndex_i;
  pointState_i = choose;
  lastTimestamp_i = nextTimestamp_i;
  if (path == nullptr) return;
  const auto found = resultTree_i.find(*path);
  if (found != resultTree_i.end()) found->second->updateTimeStamp(nextTimestamp_i);
}

bool DAQSweeperImpl::awaitsAStreamSwitchedOff() const {
  return std::any_of(statsList_i.begin(), statsList_i.end(), [&](const auto& entry) {
    const EventStatisticsBase& s = *entry.second;
    return !s.pointDone && s.measures() && connection_i.streamSwitchedOff(entry.first);
  });
}

void DAQSweeperImpl::checkPointDeadline() {
  if (pointState_i != awaitFrequency && pointState_i != awaitData && pointState_i != measure) return;
  // A stream switched off (by another client, say) is not a silent signal:
  // the point is measured once it begins again, its bound running from then.
  if (awaitsAStreamSwitchedOff()) {
    pointDeadline_i = Clock::now() + pointBound_i;
    return;
  }
  if (Clock::now() < pointDeadline_i) return;
  ++silentPoints_i;
  VQLOG(warning) << "Sweep point " << pointIndex_i << " (" << grid_i.at(pointIndex_i)
                 << ") got no data in time; its silent signals keep NaN and the sweep goes on.";
  completePoint(nullptr);
}

namespace {

// A wait in seconds as a clock duration: a settling time planned from a
// bandwidth near zero can exceed what the clock counts, so it is held at
// 1e9 s (about 30 years); NaN and negative waits are none.
Clock::duration waitOf(double seconds) {
  const double held = seconds > 0 ? std::min(seconds, 1e9) : 0.0;
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(held));
}

}  // namespace

void DAQSweeperImpl::setPointValue() {
  const SweepSetting& s = settings_i;
  const std::uint64_t i = pointIndex_i;
  const double v = grid_i.at(i);
  nextTimestamp_i = 0;
  const std::uint64_t least = s.averagingSample == 0 ? 1 : s.averagingSample;
  for (DemodInfo& info : demodInfo_i) {
    if (!info.subscribed) continue;
    const double count = std::trunc(s.averagingTc * averagingUnits_i.at(i) * info.rate + 0.5);
    info.averagingCount = std::max<std::uint64_t>(least, count > 0 ? static_cast<std::uint64_t>(count) : 0);
  }
  const double planned = settlingTimes_i.at(i) + s.averagingTc * averagingUnits_i.at(i) + pointOverhead_i;
  const auto now = Clock::now();
  pointSettled_i = now + waitOf(settlingTimes_i.at(i));
  pointBound_i = waitOf(std::max(kSilentPointLeast, kSilentPointFactor * planned));
  pointDeadline_i = now + pointBound_i;
  Pather pather("device", s.device);
  if (!fastMode_i) {
    writeSettingDouble(s.nodePath, v);
    connection_i.echoDevice(s.device);
    lastSetValue_i = v;
    pointState_i = awaitData;
    return;
  }
  if (s.bandwidthControl != BANDWIDTH_MANUAL) {
    const bool sinc = sincFlags_i.at(i) != 0;
    if (sinc != sincActive_i) {
      for (std::size_t d = 0; d < demodInfo_i.size(); ++d) {
        if (!demodInfo_i[d].subscribed) continue;
        pather.arg("demod", d);
        writeSettingInt(pather.str("/$device$/demods/$demod$/sinc"), sinc ? 1 : 0);
      }
      connection_i.echoDevice(s.device);
      sincActive_i = sinc;
    }
    if (s.logAutoBandwidth && v > lastSetValue_i) writeSettingDouble(s.nodePath, 1.01 * v);
    bool first = true;
    for (std::size_t d = 0; d < demodInfo_i.size(); ++d) {
      if (!demodInfo_i[d].subscribed) continue;
      pather.arg("demod", d);
      const std::string tcPath = pather.str("/$device$/demods/$demod$/timeconstant");
      writeSettingDouble(tcPath, timeConstants_i.at(i));
      if (isKT7_i && first) connection_i.getAsEvent(tcPath);
      first = false;
    }
    measuredTimeConstant_i = kNaN;
  }
  if (!sincActive_i) {
    writeSettingDouble(s.nodePath, v, SetKind::async);
  } else if (isKT7_i) {
    writeSettingDouble(s.nodePath, v);
    connection_i.echoDevice(s.device);
    connection_i.getAsEvent(s.nodePath);
  } else {
    writeSettingDouble(s.nodePath, v, SetKind::sync);
  }
  expectedFrequency_i = v;
  lastSetValue_i = v;
  pointState_i = awaitFrequency;
}

void DAQSweeperImpl::endSweep(StepResult& result) {
  ++loopsDone_i;
  const SweepSetting& s = settings_i;
  if (s.endless || loopsDone_i < s.loopCount) {
    pointIndex_i = 0;
    binaryScan_i.reset(grid_i.size());
    pointState_i = choose;
    pointsStarted_i = 0;
    remainingTime_i = totalTime_i;
    remainingChanged_i = true;
    appendChunks();
    return;
  }
  finished_i = true;
  lastTimestamp_i = nextTimestamp_i;
  result.ended = true;
  result.save = !s.endless && !s.filename.empty();
}

}  // namespace impl
}  // namespace norvex
