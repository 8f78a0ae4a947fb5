// The recorder module's frame: creation, parameters, reads, signal
// properties, node creation and the save of a completed recording.

#include "DAQRecorder.hpp"

#include "NodePropertyTable.hpp"
#include "Pather.hpp"
#include "VQAPIException.hpp"
#include "VQLogger.hpp"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/chrono.hpp>
#include <boost/thread/locks.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace norvex {
namespace impl {

namespace {
using Lock = boost::unique_lock<boost::mutex>;
constexpr double kMinBufferSize = 0.05;
}  // namespace

DAQRecorderImpl::DAQRecorderImpl(const std::string& name, exception::ExceptionCarrier& carrier, const std::string& host,
                                 unsigned int port, VQAPIVersion_enum level, double bufferSize,
                                 std::int64_t pollTimeout, std::uint64_t pollFlags, const std::string& sessionName)
    : DAQBaseImpl(name, carrier, host, port, level, sessionName),
      pollEvent_i(vqAPIAllocateEventEx(), vqAPIDeallocateEventEx),
      bufferSize_i(limitedBufferSize(bufferSize)),
      pollFlags_i(pollFlags),
      lastStepTime_i(std::chrono::steady_clock::now()),
      nextEvaluation_i(lastStepTime_i + microseconds(bufferSize_i)),
      pollTimeout_i(0) {
  if (!pollEvent_i) VQ_THROW(VQAPIException(VQ_RESULT_ALLOCATION_FAILED));
  if (pollTimeout < 0 || pollTimeout > std::numeric_limits<std::int32_t>::max()) {
    VQ_THROW(VQAPIException("Poll time-out " + std::to_string(pollTimeout) + " ms lies outside 0 to 2147483647 ms."));
  }
  pollTimeout_i = std::uint64_t(pollTimeout);
  triggerNodes_i.push_back(TriggerNode(0));

  bufferSizeParam_i = std::make_shared<ModuleParamDouble>("buffersize", bufferSize_i);
  deviceParam_i = std::make_shared<ModuleParamString>("device", device_i);
  clearHistoryParam_i = std::make_shared<ModuleParamInt>("clearhistory", clearHistory_i);
  historyLengthParam_i = std::make_shared<ModuleParamUnsigned>("historylength", std::int64_t(historyLength_i));
  savePathParam_i = std::make_shared<ModuleParamString>("savepath", saveDirectory_i);
  fileNameParam_i = std::make_shared<ModuleParamString>("filename", fileName_i);
  fileFormatParam_i = std::make_shared<ModuleParamUnsigned>("fileformat", fileFormat_i);
  endlessParam_i = std::make_shared<ModuleParamInt>("endless", endless_i.load());
  triggeredParam_i = std::make_shared<ModuleParamInt>("triggered", triggered_i);
  forceTriggerParam_i = std::make_shared<ModuleParamInt>("forcetrigger", forceTrigger_i.load());
  for (const ModuleParamPtr& param :
       {ModuleParamPtr(bufferSizeParam_i), ModuleParamPtr(deviceParam_i), ModuleParamPtr(clearHistoryParam_i),
        ModuleParamPtr(historyLengthParam_i), ModuleParamPtr(savePathParam_i), ModuleParamPtr(fileNameParam_i),
        ModuleParamPtr(fileFormatParam_i), ModuleParamPtr(endlessParam_i), ModuleParamPtr(triggeredParam_i),
        ModuleParamPtr(forceTriggerParam_i)}) {
    registerParam(param);
  }
  for (TriggerNode& node : triggerNodes_i) {
    for (const ModuleParamPtr& param : node.params()) registerParam(param);
    node.endless = endless_i;
  }
  progressCount_i = std::uint64_t(triggerNodes_i.front().count);
}

DAQRecorderImpl::~DAQRecorderImpl() = default;

double DAQRecorderImpl::limitedBufferSize(double seconds) {
  if (!(seconds >= kMinBufferSize)) return kMinBufferSize;
  return std::min(seconds, kMaxBufferSize);
}

std::chrono::steady_clock::duration DAQRecorderImpl::microseconds(double seconds) {
  return std::chrono::microseconds(std::int64_t(std::trunc(1e6 * limitedBufferSize(seconds))));
}

void DAQRecorderImpl::pre() { setPriority(high); }

double DAQRecorderImpl::progress() const {
  if (endless_i) return 0.0;
  const std::uint64_t count = progressCount_i;
  // A count of 0 completes with the first window.
  if (count == 0) return triggerCount_i == 0 ? 0.0 : 1.0;
  // Each trigger taken counts, before its window is complete.
  const std::uint64_t taken = std::max(triggerCount_i.load(), takenTriggers_i.load());
  return std::min(1.0, double(taken) / double(count));
}

void DAQRecorderImpl::setWaveProperties(const std::string& path, const std::vector<vqWaveProperty>& properties) {
  // The record nodes change on the module's thread under the transfer lock.
  Lock lock(readMutex_i);
  setWavePropertiesImpl(recordNodes_i, path, properties);
}

std::vector<std::string> DAQRecorderImpl::listSignals(const std::string&) const {
  return signalNames(demodSignalProps());
}

const PropertyValue& DAQRecorderImpl::getProperty(const std::string& path, const std::string& property) const {
  std::vector<std::string> pieces;
  boost::split(pieces, path, boost::is_any_of("."));
  if (pieces.size() < 2) return NodePropertyManager::getProperty(path, property);
  const NodeProps* signal = findSignal(demodSignalProps(), pieces[1]);
  const NodeProps& props = signal != nullptr ? *signal : defaultNodeProps();
  const auto found = props.find(property);
  return found == props.end() ? emptyProp() : found->second;
}

// ---- Reads

void DAQRecorderImpl::readSpecifics(DAQNodeTree& tree) {
  Lock lock(readMutex_i);
  tree.swap(transferNodes_i);
  transferRequested_i = true;
  const auto deadline = boost::chrono::steady_clock::now() +
                        boost::chrono::seconds(static_cast<std::int64_t>(timeout_i));
  // Waited in slices, so that a thread that has ended does not hold the
  // reader for the whole time-out.
  while (!transferDone_i && !stopped() && boost::chrono::steady_clock::now() < deadline) {
    readCondition_i.wait_until(
        lock, std::min(deadline, boost::chrono::steady_clock::now() + boost::chrono::milliseconds(100)));
  }
  const bool served = transferDone_i;
  if (!served) {
    // Withdrawn, with the caller's tree given back: a late answer cannot
    // land in a tree nobody reads.
    transferRequested_i = false;
    tree.swap(transferNodes_i);
    if (stopped()) {
      VQLOG(warning) << "Thread exited during transfer lock of recorder.";
      return;
    }
    VQ_THROW(VQAPIException("Timeout during read."));
  }
  transferDone_i = false;
  tree.swap(transferNodes_i);
}

bool DAQRecorderImpl::readSpecificsWithoutWaiting(DAQNodeTree& tree) {
  // The thread holds the transfer lock while it works on the record nodes,
  // not while it polls.
  Lock lock(readMutex_i);
  if (!transferDone_i) {
    // Never asked again before the hand-over is taken: a second serve of a
    // continuous recording would swap the first one's data away.
    transferRequested_i = true;
    return false;
  }
  // A copy of the windows made before the thread took the owner's last
  // change (a new trigger node, a cleared history) is served anew once it
  // has.
  {
    // The trigger type is the thread's, taken under the module lock.
    Lock module(paramMutex_i);
    if (handsOverCopies() && paramsChanged_i) return false;
  }
  transferDone_i = false;
  tree.swap(transferNodes_i);
  return true;
}

bool DAQRecorderImpl::handsOverCopies() const {
  return !triggerNodes_i.empty() && triggerNodes_i.front().type != triggertype::none && readCopy_i;
}

void DAQRecorderImpl::dropCopyBeforeChange() {
  Lock lock(readMutex_i);
  if (!transferDone_i || !handsOverCopies()) return;
  transferDone_i = false;
  transferRequested_i = true;
}

void DAQRecorderImpl::serveRead() {
  if (!transferRequested_i) return;
  {
    Lock lock(readMutex_i);
    if (!transferRequested_i) return;
    // Not before the owner's last change is taken: the copy would hold
    // windows it has made obsolete.
    if (handsOverCopies() && paramsChanged_i) return;
    if (handsOverCopies()) {
      const std::size_t n = recordNodes_i.empty()
                                ? 0
                                : std::min<std::size_t>(historyLength_i, recordNodes_i.begin()->second->size());
      resizeNodes(n);
      transferNodes_i.clear();
      recordNodes_i.copyTo(transferNodes_i);
    } else {
      transferNodes_i.swap(recordNodes_i);
      recordNodes_i.clear();
      for (const auto& entry : transferNodes_i) recordNodes_i[entry.first] = entry.second->copyLastDataChunk();
      resizeNodes(0);
    }
    transferDone_i = true;
    transferRequested_i = false;
  }
  readCondition_i.notify_all();
}

// ---- Nodes

void DAQRecorderImpl::advanceLastTimeStamp(vqNode& node) {
  // Any time-stamped stream moves the recording's clock on, so that
  // recordings of aux inputs or DIO alone cut windows too.
  if (node.empty()) return;
  const tickType latest = node.getLatestTimeStamp();
  if (TimeStampLess<tickType>::before(lastTimeStamp_i, latest)) lastTimeStamp_i = latest;
}

void DAQRecorderImpl::addNode(const std::string& path, std::uint32_t valueType, const VQEvent* event) {
  vqNodePtr node = createNodeForValueType(valueType);
  node->updateTimeBase(connection_i.getTimeBase(path));
  if (recordNodes_i.find(path) == recordNodes_i.end()) recordNodes_i[path] = newRecordNode(*node);
  node->resize(2);
  node->fillHoles((pollFlags_i & pollflag::fillHoles) != 0);
  if (event != nullptr) node->appendData(*event);
  if (node->timestamped()) {
    advanceLastTimeStamp(*node);
  } else {
    node->updateTimeStamp(lastTimeStamp_i);
  }
  polledNodes_i[path] = node;
  if (pollFlags_i & pollflag::align) aligned_i = align(polledNodes_i);
}

bool DAQRecorderImpl::align(DAQNodeTree& tree) {
  if (tree.empty()) return true;
  tickType front = 0;
  for (auto& entry : tree) entry.second->alignFront(front);
  bool all = true;
  for (auto& entry : tree) all = entry.second->alignFront(front) && all;
  return all;
}

vqNodePtr DAQRecorderImpl::newRecordNode(const vqNode& polled) const {
  vqNodePtr record = polled.copyEmpty();
  const vqNodePtr nothing = polled.copyEmpty();
  for (tickType trigger : windowTriggers_i) {
    const std::size_t before = record->size();
    record->createDataChunk(nothing.get(), trigger, trigger, trigger, false);
    if (record->size() == before) record->grow(1);
  }
  record->setAllChunks(true);
  return record;
}

void DAQRecorderImpl::resizeNodes(std::size_t n) {
  for (auto& entry : recordNodes_i) entry.second->resize(n);
  while (windowTriggers_i.size() > n) windowTriggers_i.pop_front();
}

std::string DAQRecorderImpl::lowpassPath(std::uint64_t index) const {
  Pather pather("device", device_i);
  pather.arg("index", index);
  return pather.str("/$device$/trigger/$index$/lowpass");
}

// ---- Saving a completed recording

void DAQRecorderImpl::refuseSaveTarget() {
  std::string fileName, directory;
  {
    Lock lock = ownerLock();
    if (endlessParam_i->value() != 0) return;
    fileName = fileNameParam_i->value();
    directory = savePathParam_i->value();
    if (!fileName.empty() && !isPlainName(fileName)) {
      // Written back here as the loop would, so that the loop does not hold
      // it for the next start too.
      fileNameParam_i->setText(fileName_i);
    } else if (!refusedFileName_i.empty() && fileName == fileName_i) {
      fileName = refusedFileName_i;
    }
    refusedFileName_i.clear();
  }
  // Refused before the recording starts rather than when it completes.
  if (fileName.empty()) return;
  refuseFileName("trigger", fileName);
  refuseSavePath("trigger", directory);
}

void DAQRecorderImpl::saveToMatFile() {
  if (endless_i || fileName_i.empty()) return;
  // The same folder and numbering as a client's save of the module.
  Lock lock(saveMutex_i);
  std::pair<boost::filesystem::path, std::uint32_t> params;
  try {
    params = saveFolderOf("trigger");
  } catch (const VQAPIException& e) {
    // A save folder refused since the start: the owner hears of it at the
    // next call and the module stays usable; nothing was written.
    VQLOG(warning) << e.what();
    recordError(e.what());
    return;
  }
  saveTree_i.clear();
  recordNodes_i.copyTo(saveTree_i);
  executeSave(sessionName_i.empty() ? params.first : params.first / sessionName_i, fileFormat_i, fileName_i);
  ++saveCount_i;
}

// ---- The facade and its maker

}  // namespace impl

DAQRecorder::DAQRecorder(exception::ExceptionCarrier& carrier, const std::string& host, unsigned int port,
                         VQAPIVersion_enum level, double bufferSize, std::int64_t pollTimeout, std::uint64_t pollFlags,
                         const std::string& sessionName)
    : DAQModule(std::make_shared<impl::DAQRecorderImpl>("trigger", carrier, host, port, level, bufferSize, pollTimeout,
                                                        pollFlags, sessionName)) {}

std::shared_ptr<DAQBase> makeRecorder(const ModuleArgs& args) {
  return std::make_shared<DAQRecorder>(*args.carrier, args.host, args.port, args.level, args.bufferSize, args.timeout,
                                       args.flags, args.sessionName);
}

}  // namespace norvex
