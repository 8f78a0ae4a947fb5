// The sweeper's frame: parameters and their transfer into the working values,
// subscriptions, the statistics list, reads, the save at the end of a
// measurement and the display properties of its signals.
#include "DAQSweeper.hpp"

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

DAQSweeperImpl::DAQSweeperImpl(const std::string& name, exception::ExceptionCarrier& carrier, const std::string& host,
                               unsigned int port, VQAPIVersion_enum level, std::uint64_t pollTimeout,
                               const std::string& sessionName)
    : DAQBaseImpl(name, carrier, host, port, level, sessionName),
      event_i(vqAPIAllocateEventEx()),
      pollTimeout_i(pollTimeout),
      parameters_i(settings_i, frame(), remainingTime_i) {
  if (!event_i) VQ_THROW(VQAPIException(VQ_RESULT_ALLOCATION_FAILED));
  for (const ModuleParamPtr& param : parameters_i.all()) registerParam(param);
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

// ---- Parameters

SweepFrame DAQSweeperImpl::frame() {
  return {gridNode_i, saveDirectory_i, saveDirectoryChanged_i, fileFormat_i, clearHistory_i, historyLength_i};
}

bool DAQSweeperImpl::transferModuleParams() {
  return parameters_i.transfer(settings_i, frame(), effectiveOrder_i, [this](const std::string& device) {
    timeBase_i = connection_i.getTimeBase(Pather("device", device).str("/$device$/"));
    frequencyResolution_i = (2 / timeBase_i) * 3.552713678800501e-15;
    VQLOG(debug) << "Frequency resolution: " << frequencyResolution_i << "Hz";
    return 1 / timeBase_i;
  });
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
    filename = parameters_i.fileName->value();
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
