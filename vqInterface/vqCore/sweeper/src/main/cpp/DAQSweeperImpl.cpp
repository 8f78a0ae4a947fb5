// The sweeper's frame: parameters and their transfer into the working values,
// subscriptions, the statistics list, reads, the save at the end of a
// measurement and the display properties of its signals.
#include "DAQSweeper.hpp"

#include "DemodulatorFilter.hpp"
#include "ModuleSignalProps.hpp"
#include "Pather.hpp"
#include "VQAPIException.hpp"
#include "VQLogger.hpp"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/chrono.hpp>
#include <boost/regex.hpp>
#include <boost/thread/locks.hpp>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>

namespace norvex {

void VQEventDeleter::operator()(VQEvent* event) const { vqAPIDeallocateEventEx(event); }

DAQSweeper::DAQSweeper(exception::ExceptionCarrier& carrier, const std::string& host, unsigned int port,
                       VQAPIVersion_enum level, std::uint64_t pollTimeout, const std::string& sessionName)
    : DAQModule(std::make_shared<impl::DAQSweeperImpl>("sweep", carrier, host, port, level, pollTimeout, sessionName)) {
}

namespace impl {

using Lock = boost::unique_lock<boost::mutex>;

namespace {
template <typename Param, typename Value>
std::shared_ptr<Param> makeParam(const char* name, Value value) {
  return std::make_shared<Param>(name, value);
}
}  // namespace

DAQSweeperImpl::DAQSweeperImpl(const std::string& name, exception::ExceptionCarrier& carrier, const std::string& host,
                               unsigned int port, VQAPIVersion_enum level, std::uint64_t pollTimeout,
                               const std::string& sessionName)
    : DAQBaseImpl(name, carrier, host, port, level, sessionName),
      event_i(vqAPIAllocateEventEx()),
      pollTimeout_i(pollTimeout) {
  if (!event_i) VQ_THROW(VQAPIException(VQ_RESULT_ALLOCATION_FAILED));
  const SweepSetting& s = settings_i;
  deviceParam_i = makeParam<ModuleParamString>("device", s.device);
  gridNodeParam_i = makeParam<ModuleParamString>("gridnode", gridNode_i);
  savePathParam_i = makeParam<ModuleParamString>("savepath", saveDirectory_i);
  fileNameParam_i = makeParam<ModuleParamString>("filename", s.filename);
  fileFormatParam_i = makeParam<ModuleParamUnsigned>("fileformat", std::int64_t(fileFormat_i));
  startParam_i = makeParam<ModuleParamDouble>("start", s.start);
  stopParam_i = makeParam<ModuleParamDouble>("stop", s.stop);
  loopCountParam_i = makeParam<ModuleParamUnsigned>("loopcount", std::int64_t(s.loopCount));
  endlessParam_i = makeParam<ModuleParamInt>("endless", std::int64_t(s.endless));
  sampleCountParam_i = makeParam<ModuleParamUnsigned>("samplecount", std::int64_t(s.sampleCount));
  settlingTimeParam_i = makeParam<ModuleParamDouble>("settling/time", s.settlingTime);
  settlingTcParam_i = makeParam<ModuleParamDouble>("settling/tc", s.settlingTc);
  settlingInaccuracyParam_i = makeParam<ModuleParamDouble>("settling/inaccuracy", s.settlingInaccuracy);
  xMappingParam_i = makeParam<ModuleParamInt>("xmapping", std::int64_t(s.xMapping));
  phaseUnwrapParam_i = makeParam<ModuleParamInt>("phaseunwrap", std::int64_t(s.phaseUnwrap));
  scanParam_i = makeParam<ModuleParamUnsigned>("scan", std::int64_t(s.scan));
  orderParam_i = makeParam<ModuleParamUnsigned>("order", std::int64_t(s.order));
  bandwidthParam_i = makeParam<ModuleParamDouble>("bandwidth", s.bandwidth);
  maxBandwidthParam_i = makeParam<ModuleParamDouble>("maxbandwidth", s.maxBandwidth);
  omegaSuppressionParam_i = makeParam<ModuleParamDouble>("omegasuppression", s.omegaSuppression);
  averagingTcParam_i = makeParam<ModuleParamDouble>("averaging/tc", s.averagingTc);
  averagingSampleParam_i = makeParam<ModuleParamUnsigned>("averaging/sample", std::int64_t(s.averagingSample));
  bandwidthControlParam_i = makeParam<ModuleParamUnsigned>("bandwidthcontrol", std::int64_t(s.bandwidthControl));
  sincFilterParam_i = makeParam<ModuleParamInt>("sincfilter", std::int64_t(s.sincFilter));
  clearHistoryParam_i = makeParam<ModuleParamInt>("clearhistory", std::int64_t(clearHistory_i));
  historyLengthParam_i = makeParam<ModuleParamUnsigned>("historylength", std::int64_t(historyLength_i));
  remainingTimeParam_i = makeParam<ModuleParamDouble>("remainingtime", remainingTime_i);
  const ModuleParamPtr all[] = {deviceParam_i,
                                gridNodeParam_i,
                                savePathParam_i,
                                fileNameParam_i,
                                fileFormatParam_i,
                                startParam_i,
                                stopParam_i,
                                loopCountParam_i,
                                endlessParam_i,
                                sampleCountParam_i,
                                settlingTimeParam_i,
                                settlingTcParam_i,
                                settlingInaccuracyParam_i,
                                xMappingParam_i,
                                phaseUnwrapParam_i,
                                scanParam_i,
                                orderParam_i,
                                bandwidthParam_i,
                                maxBandwidthParam_i,
                                omegaSuppressionParam_i,
                                averagingTcParam_i,
                                averagingSampleParam_i,
                                bandwidthControlParam_i,
                                sincFilterParam_i,
                                clearHistoryParam_i,
                                historyLengthParam_i,
                                remainingTimeParam_i};
  for (const ModuleParamPtr& param : all) registerParam(param);
}

// The worker holds the object while it runs, so it has ended by now.
DAQSweeperImpl::~DAQSweeperImpl() = default;

void DAQSweeperImpl::pre() { setPriority(high); }

bool DAQSweeperImpl::getTimeStamp(std::uint64_t& timestamp) { return getTimeStampImpl(timestamp, lastTimestamp_i); }

void DAQSweeperImpl::setWaveProperties(const std::string& path, const std::vector<vqWaveProperty>& properties) {
  // A finished module's thread holds the lock only for a moment.
  Lock sweep(sweepMutex_i, boost::defer_lock);
  if (finished_i) {
    sweep.lock();
  } else {
    sweep.try_lock();
  }
  if (sweep.owns_lock()) {
    setWavePropertiesImpl(resultTree_i, path, properties);
    return;
  }
  // The module thread is in its step, which waits for data up to the poll
  // time-out: the properties (a history entry's name, colour, shown or
  // not) wait for its next step instead of the caller, a page's poll.
  pendingWaveProperties_i.add(path, properties);
}

void DAQSweeperImpl::applyPendingWaveProperties() { applyWaveProperties(resultTree_i, pendingWaveProperties_i.take()); }

void DAQSweeperImpl::applyWaveProperties(DAQNodeTree& tree, const PendingWaveProperties::List& properties) {
  for (const auto& entry : properties) {
    try {
      setWavePropertiesImpl(tree, entry.first, entry.second);
    } catch (const VQAPIException& e) {
      VQLOG(warning) << e.what();
    }
  }
}

double DAQSweeperImpl::progress() const {
  const std::uint64_t size = gridSize_i;
  return size == 0 ? 0.0 : static_cast<double>(pointsStarted_i) / static_cast<double>(size);
}

// ---- Parameter transfer

namespace {
bool changedDouble(double old, double value) { return ModuleParamDouble::differs(old, value); }
}  // namespace

bool DAQSweeperImpl::transferModuleParams() {
  SweepSetting& s = settings_i;
  // Refused before anything is taken over: a sweep never runs on half of a
  // new setting. 0 is the device's own order.
  const std::int64_t requestedOrder = orderParam_i->value();
  if (requestedOrder < 0 || requestedOrder > 8) VQ_THROW(VQAPIException("Illegal order for demodulator."));
  const bool deviceChanged = s.device != deviceParam_i->value();
  s.device = deviceParam_i->value();
  Pather pather("device", s.device);
  if (s.device.empty()) {
    VQLOG(warning) << "No device available. Will use default value.";
  } else {
    timeBase_i = connection_i.getTimeBase(pather.str("/$device$/"));
    frequencyResolution_i = (2 / timeBase_i) * 3.552713678800501e-15;
    VQLOG(debug) << "Frequency resolution: " << frequencyResolution_i << "Hz";
  }
  const bool gridNodeChanged = gridNode_i != gridNodeParam_i->value();
  gridNode_i = gridNodeParam_i->value();
  const bool savePathChanged = saveDirectory_i != savePathParam_i->value();
  if (savePathChanged) {
    saveDirectory_i = savePathParam_i->value();
    saveDirectoryChanged_i = true;
  }
  const bool filenameChanged = s.filename != fileNameParam_i->value();
  s.filename = fileNameParam_i->value();
  fileFormat_i = static_cast<std::uint32_t>(fileFormatParam_i->value());

  // A sweep runs only where its node can go: an end beyond the device's
  // reach is the nearest end the device takes, written back so the client
  // sees it.
  const SweepReach reach = s.device.empty() ? SweepReach{}
                                            : sweepReach(createDevicePath(gridNode_i, s.device), 1 / timeBase_i);
  const bool startChanged = changedDouble(s.start, startParam_i->value());
  const bool stopChanged = changedDouble(s.stop, stopParam_i->value());
  const SweepEnds ends = sweepEnds(startParam_i->value(), stopParam_i->value(), startChanged, reach,
                                   xMappingParam_i->value() == 1);
  if (ends.reordered) {
    VQLOG(warning) << (startChanged ? "Sweep start value greater than or equal to stop value. Will adjust stop value."
                                    : "Sweep stop value less than or equal to start value. Will adjust start value.");
  }
  s.start = ends.start;
  s.stop = ends.stop;
  if (changedDouble(s.start, startParam_i->value())) startParam_i->set(s.start);
  if (changedDouble(s.stop, stopParam_i->value())) stopParam_i->set(s.stop);
  const bool loopCountChanged = s.loopCount != std::uint64_t(loopCountParam_i->value());
  s.loopCount = std::uint64_t(loopCountParam_i->value());
  s.endless = endlessParam_i->value() != 0;
  const std::uint64_t samples = std::uint64_t(sampleCountParam_i->value());
  const bool sampleCountChanged = s.sampleCount != samples;
  s.sampleCount = samples < 2 ? 2 : (samples > 99999 ? 100000 : samples);
  if (std::int64_t(s.sampleCount) != sampleCountParam_i->value()) sampleCountParam_i->set(std::int64_t(s.sampleCount));
  bool restart = sampleCountChanged || loopCountChanged || deviceChanged || gridNodeChanged || savePathChanged ||
                 filenameChanged || startChanged || stopChanged;

  if (changedDouble(s.settlingTime, settlingTimeParam_i->value())) restart = true;
  s.settlingTime = settlingTimeParam_i->value();
  if (changedDouble(s.settlingTc, settlingTcParam_i->value())) {
    s.settlingTc = settlingTcParam_i->value();
    if (s.settlingTc < 1) {
      s.settlingTc = 1;
      settlingTcParam_i->set(1.0);
    }
    s.settlingInaccuracy = std::exp(-s.settlingTc);
    settlingInaccuracyParam_i->set(s.settlingInaccuracy);
    VQLOG(warning) << "Sweeper: Deprecated usage of tc settling time specification. "
                   << "Will use first order settling behavior to convert " << s.settlingTc << "tc to "
                   << s.settlingInaccuracy << " inaccuracy setting.";
    restart = true;
  }
  bool inaccuracyChanged = false;
  if (changedDouble(s.settlingInaccuracy, settlingInaccuracyParam_i->value())) {
    s.settlingInaccuracy = settlingInaccuracyParam_i->value();
    if (s.settlingInaccuracy > 0.1) s.settlingInaccuracy = 0.1;
    if (s.settlingInaccuracy < 1e-15) s.settlingInaccuracy = 1e-15;
    if (s.settlingInaccuracy != settlingInaccuracyParam_i->value())
      settlingInaccuracyParam_i->set(s.settlingInaccuracy);
    inaccuracyChanged = true;
    restart = true;
  }

  bool changed = std::int64_t(s.xMapping) != xMappingParam_i->value();
  s.xMapping = xMappingParam_i->value() == 1;
  changed |= s.phaseUnwrap != (phaseUnwrapParam_i->value() != 0);
  s.phaseUnwrap = phaseUnwrapParam_i->value() != 0;
  changed |= s.scan != std::uint64_t(scanParam_i->value());
  s.scan = std::uint64_t(scanParam_i->value());
  changed |= changedDouble(s.averagingTc, averagingTcParam_i->value());
  s.averagingTc = averagingTcParam_i->value();
  changed |= s.averagingSample != std::uint64_t(averagingSampleParam_i->value());
  s.averagingSample = std::uint64_t(averagingSampleParam_i->value());
  const auto control = static_cast<bandwidth_enum>(static_cast<std::uint32_t>(bandwidthControlParam_i->value()));
  changed |= s.bandwidthControl != control;
  s.bandwidthControl = control;
  changed |= s.sincFilter != (sincFilterParam_i->value() != 0);
  s.sincFilter = sincFilterParam_i->value() != 0;
  restart |= changed;

  restart |= changedDouble(s.maxBandwidth, maxBandwidthParam_i->value());
  s.maxBandwidth = maxBandwidthParam_i->value();
  restart |= changedDouble(s.omegaSuppression, omegaSuppressionParam_i->value());
  s.omegaSuppression = omegaSuppressionParam_i->value();
  if (s.bandwidthControl == BANDWIDTH_FIXED) restart |= changedDouble(s.bandwidth, bandwidthParam_i->value());
  s.bandwidth = bandwidthParam_i->value();

  const std::uint64_t previousOrder = s.order;
  s.order = std::uint64_t(orderParam_i->value());
  const bool orderChanged = s.order != previousOrder && previousOrder != 0;
  if (s.bandwidthControl == BANDWIDTH_FIXED && orderChanged) {
    const double tc = DemodulatorFilter(previousOrder).nebw2tc(s.bandwidth);
    s.bandwidth = DemodulatorFilter(s.order).tc2nebw(tc);
    bandwidthParam_i->set(s.bandwidth);
  }
  if (s.bandwidthControl != BANDWIDTH_AUTO && s.bandwidth <= 0) {
    VQLOG(warning) << "Bandwidth is smaller or equal to zero. Will switch to auto bandwidth mode. "
                   << "Set the bandwidth to a positive value to avoid this message.";
    s.bandwidthControl = BANDWIDTH_AUTO;
  }
  const bool clear = clearHistoryParam_i->value() != 0;
  restart |= clear != clearHistory_i;
  clearHistory_i = clear;
  restart |= orderChanged;
  historyLength_i = std::uint64_t(historyLengthParam_i->value());
  if (orderChanged || inaccuracyChanged) {
    // Order 0 takes the device's order at execution: follow the one in use.
    const std::uint64_t order = s.order >= 1 && s.order <= 8 ? s.order : std::uint64_t(effectiveOrder_i);
    s.settlingTc = DemodulatorFilter(order).inaccuracy2tc(s.settlingInaccuracy);
    settlingTcParam_i->set(s.settlingTc);
  }
  return restart;
}

// On the module thread, under the sweep lock.
void DAQSweeperImpl::conditionallyTransferModuleParams() {
  if (!paramsChanged_i && !restartRequested_i) return;
  Lock lock(paramMutex_i);
  bool restartNow = restartRequested_i.exchange(false);
  if (paramsChanged_i.exchange(false)) {
    try {
      restartNow |= transferModuleParams();
    } catch (const VQAPIException& e) {
      // A value the sweep cannot take: the owner hears of it at its next
      // call, the next execute refuses with the same message, and the
      // thread goes on with the settings it had.
      VQLOG(warning) << e.what();
      recordError(e.what());
      paramsTransferred_i = false;
      return;
    }
  }
  if (restartNow) restart();
}

// ---- Subscriptions

namespace {
// A boxcar's sample path; the group is the boxcar's own path.
const boost::regex& boxcarSamplePath() {
  static const boost::regex pattern("(\\/dev[0-9]+\\/boxcars\\/[0-9]+\\/)sample$",
                                    boost::regex::perl | boost::regex::icase);
  return pattern;
}
}  // namespace

void DAQSweeperImpl::subscribeSpecifics(const std::string& path) {
  Pather pather("device", extractDeviceFromPath(path));
  boost::smatch match;
  if (boost::regex_match(path, match, boxcarSamplePath())) boxcarPaths_i.insert(match[1].str());
  std::vector<std::uint64_t> indices;
  handleDemodInfoSubscriptions(path, demodInfo_i, indices, connection_i, extractDeviceFromPath(path),
                               SubscribeOneDemodInfo, SubscribeAllDemodInfo);
  for (std::uint64_t index : indices) {
    pather.arg("demod", index);
    subscribeToDevicePath(pather.str("/$device$/demods/$demod$/order"));
    subscribeToDevicePath(pather.str("/$device$/demods/$demod$/timeconstant"));
  }
  if (settings_i.sincFilter) {
    if (settings_i.nodePath.empty()) {
      VQLOG(warning) << "Tried to subscribe to an empty grid node.";
    } else {
      subscribeToDevicePath(settings_i.nodePath);
    }
  }
}

void DAQSweeperImpl::unsubscribeSpecifics(const std::string& path) {
  Pather pather("device", settings_i.device);
  boost::smatch match;
  if (boost::regex_match(path, match, boxcarSamplePath())) boxcarPaths_i.erase(match[1].str());
  std::vector<std::uint64_t> indices;
  handleDemodInfoSubscriptions(path, demodInfo_i, indices, connection_i, extractDeviceFromPath(path),
                               UnsubscribeOneDemodInfo, UnsubscribeAllDemodInfo);
  for (std::uint64_t index : indices) {
    pather.arg("demod", index);
    unsubscribeFromDevicePath(pather.str("/$device$/demods/$demod$/order"));
    unsubscribeFromDevicePath(pather.str("/$device$/demods/$demod$/timeconstant"));
  }
  unsubscribeFromDevicePath(settings_i.nodePath);
}

// ---- Statistics list

namespace {
// The last value an event carries, read as a number whatever its kind: the
// device reports an order as an integer, a time constant as a double.
double lastValueOf(const VQEvent& event) {
  vqNodePtr node = createNodeForValueType(event.valueType);
  node->resize(1);
  node->appendData(event);
  return node->toDouble();
}
}  // namespace

bool DAQSweeperImpl::updateStatsList(const std::string& path,
                                     std::map<std::string, std::shared_ptr<EventStatisticsBase>>::iterator& position) {
  const VQEvent& event = *event_i;
  if (boost::icontains(path, "raw")) return false;
  const bool followsFilters = fastMode_i && settings_i.bandwidthControl != BANDWIDTH_MANUAL;
  if (boost::iends_with(path, "order")) {
    if (followsFilters) {
      const double order = lastValueOf(event);
      if (!std::isnan(order) && std::int64_t(order) != effectiveOrder_i) {
        VQLOG(status) << "Detected a demodulator filter order change during the sweep.";
        restartRequested_i = true;
      }
    }
    return false;
  }
  if (boost::iends_with(path, "timeconstant")) {
    if (followsFilters) measuredTimeConstant_i = lastValueOf(event);
    return false;
  }
  if (boost::iequals(path, settings_i.nodePath)) {
    if (fastMode_i && sincActive_i) {
      expectedFrequency_i = lastValueOf(event);
      VQLOG(status) << "Got a target frequency " << expectedFrequency_i;
    }
    return false;
  }
  auto statistics = makeEventStatistics(event.valueType, path, settings_i.phaseUnwrap);
  position = statsList_i.emplace(path, std::move(statistics)).first;
  return true;
}

// ---- Reads

namespace {

// A reader's copy of `from` in `to`, made at every poll of a running sweep:
// the chunks of the sweeps done are shared, since neither the sweep nor a
// reader changes one once a newer sweep follows it; the current sweep's
// chunk is copied, and so is every other node (the history, whose wave
// properties the reader and the module both change).
void copyForReader(const DAQNodeTree& from, DAQNodeTree& to) {
  for (const auto& [path, node] : from) {
    if (!node) continue;
    vqNodePtr& target = to[path];
    target = node->copyEmpty();
    const auto* sweeps = dynamic_cast<const vqData<vqAnyCluster>*>(node.get());
    if (sweeps == nullptr) {
      node->copyTo(target, node->size());
      continue;
    }
    auto& into = static_cast<vqData<vqAnyCluster>&>(*target);
    into.setAllChunks(sweeps->allChunks());
    const auto& chunks = sweeps->chunks();
    for (auto chunk = chunks.begin(); chunk != chunks.end(); ++chunk) {
      const bool current = std::next(chunk) == chunks.end();
      into.chunks().push_back(current ? std::make_shared<vqDataChunk<vqAnyCluster>>(**chunk) : *chunk);
    }
  }
}

}  // namespace

void DAQSweeperImpl::resizeNodes(std::size_t count) {
  for (auto& entry : resultTree_i) entry.second->resize(count);
}

void DAQSweeperImpl::appendChunks() {
  for (auto& entry : resultTree_i) entry.second->grow(1);
}

void DAQSweeperImpl::takeFinishedResults(DAQNodeTree& tree) {
  Lock lock(paramMutex_i);
  if (clearHistory_i) {
    resizeNodes(0);
    clearHistory_i = false;
  }
  tree.clear();
  if (readCopy_i) {
    resultTree_i.copyTo(tree);
  } else {
    tree.swap(resultTree_i);
  }
}

void DAQSweeperImpl::readSpecifics(DAQNodeTree& tree) {
  if (finished_i) {
    Lock sweep(sweepMutex_i);
    takeFinishedResults(tree);
    return;
  }
  Lock lock(transferMutex_i);
  tree.swap(transferTree_i);
  transferRequested_i = true;
  const auto deadline = boost::chrono::steady_clock::now() +
                        boost::chrono::seconds(static_cast<std::int64_t>(timeout_i));
  // Waited in slices, so that a thread that has ended does not hold the
  // reader for the whole time-out.
  while (!transferDone_i && !stopped() && boost::chrono::steady_clock::now() < deadline) {
    transferCondition_i.wait_until(
        lock, std::min(deadline, boost::chrono::steady_clock::now() + boost::chrono::milliseconds(100)));
  }
  const bool timedOut = !transferDone_i;
  if (stopped()) {
    VQLOG(warning) << "Thread exited during transfer lock of sweeper.";
  } else if (timedOut) {
    // Withdrawn, and the reader's tree given back: a late serve must not
    // hand the next read a stale tree.
    transferRequested_i = false;
    tree.swap(transferTree_i);
    VQ_THROW(VQAPIException("Timeout during read."));
  }
  transferRequested_i = false;
  transferDone_i = false;
  tree.swap(transferTree_i);
}

bool DAQSweeperImpl::readSpecificsWithoutWaiting(DAQNodeTree& tree) {
  if (finished_i) {
    // The thread holds the sweep lock for a whole step: a finished module
    // is read at once only while it is between steps.
    Lock sweep(sweepMutex_i, boost::try_to_lock);
    if (sweep.owns_lock()) {
      takeFinishedResults(tree);
      // A hand-over served before is older than what was just taken.
      Lock lock(transferMutex_i);
      transferDone_i = false;
      transferRequested_i = false;
      return true;
    }
  }
  {
    Lock lock(transferMutex_i);
    if (!transferDone_i) {
      // Served at the thread's next step, running or finished.
      transferRequested_i = true;
      return false;
    }
    // A copy made before the thread took the owner's last change (a new
    // range, a cleared history) is served anew once it has.
    if (readCopy_i && paramsChanged_i) return false;
    transferDone_i = false;
    tree.swap(transferTree_i);
  }
  // Wave properties set since the hand-over (the thread applies them at its
  // next step) are the user's latest: the copy taken shows them too.
  if (readCopy_i) applyWaveProperties(tree, pendingWaveProperties_i.copy());
  return true;
}

void DAQSweeperImpl::dropCopyBeforeChange() {
  if (!paramsChanged_i || !readCopy_i) return;
  Lock lock(transferMutex_i);
  if (!transferDone_i) return;
  transferDone_i = false;
  transferRequested_i = true;
}

void DAQSweeperImpl::serveRead() {
  if (!transferRequested_i) return;
  // Not before the owner's last change is taken: the copy would hold
  // results it has made obsolete.
  if (readCopy_i && paramsChanged_i) return;
  {
    Lock lock(transferMutex_i);
    if (!transferRequested_i || transferDone_i) return;
    if (readCopy_i) {
      const std::size_t chunks = resultTree_i.empty() ? 0 : resultTree_i.begin()->second->size();
      resizeNodes(std::min<std::size_t>(historyLength_i, chunks));
      transferTree_i.clear();
      copyForReader(resultTree_i, transferTree_i);
    } else {
      transferTree_i.swap(resultTree_i);
      resultTree_i.clear();
      for (const auto& entry : transferTree_i) resultTree_i[entry.first] = entry.second->copyLastDataChunk();
    }
    transferDone_i = true;
    transferRequested_i = false;
  }
  transferCondition_i.notify_all();
}

// ---- The save at the end of a measurement

void DAQSweeperImpl::checkSavePath() {
  std::string filename;
  {
    Lock lock(paramMutex_i);
    filename = fileNameParam_i->value();
  }
  if (filename.empty()) return;
  refuseFileName("sweep", filename);
  saveFolderOf("sweep");
}

void DAQSweeperImpl::saveToMatFile(const DAQNodeTree& results) {
  Lock lock(saveMutex_i);
  const auto target = saveFolderOf("sweep");
  refuseFileName("sweep", settings_i.filename);
  saveTree_i.clear();
  results.copyTo(saveTree_i);
  const boost::filesystem::path folder = sessionName_i.empty() ? target.first : target.first / sessionName_i;
  // Numbered like an explicit save: a second sweep never replaces the first.
  executeSave(folder, target.second, settings_i.filename);
  saveTree_i.clear();
}

// ---- Display properties

std::vector<std::string> DAQSweeperImpl::listSignals(const std::string& path) const {
  const NodeSigPropsMapping& mapping = sweeperNodeSigPropsMapping();
  const auto found = mapping.match(path);
  std::vector<std::string> names;
  if (found == mapping.end()) return names;
  for (const auto& signal : found->second) names.push_back(signal.first);
  return names;
}

const PropertyValue& DAQSweeperImpl::getProperty(const std::string& path, const std::string& property) const {
  const SignalPath parts = splitSignalPath(path);
  if (!parts.hasSignal) return NodePropertyManager::getProperty(path, property);
  return propertyOf(signalSetOf(sweeperNodeSigPropsMapping(), parts.node, parts.signal), property);
}

}  // namespace impl
}  // namespace norvex
