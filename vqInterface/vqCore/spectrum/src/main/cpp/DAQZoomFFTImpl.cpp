/*
 * Runs a continuous zoom FFT on the subscribed demodulators of one device. The module thread polls
 * events in run(), feeds them to one BinaryFFT per demodulator and collects the spectra in
 * resultTree_i, while client threads start, read and save. Parameters, blocks and results are
 * worked on under paramMutex_i, and the read hand-over is swapped under transferMutex_i; where
 * both are held, paramMutex_i is taken first. During a measurement a read is a request that
 * serveRead() answers, whereas after its end the results are taken directly.
 */
#include "DAQZoomFFTImpl.hpp"

#include "AsciiCase.hpp"
#include "ModuleParamNonNegative.hpp"
#include "ModuleSignalProps.hpp"
#include "NodePropertyTable.hpp"
#include "Pather.hpp"
#include "VQAPIException.hpp"
#include "VQLogger.hpp"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/chrono.hpp>
#include <boost/thread/locks.hpp>

#include <algorithm>
#include <chrono>
#include <climits>
#include <thread>

namespace norvex {
namespace impl {

namespace {

using Lock = boost::unique_lock<boost::mutex>;

// Throws instead of returning null, so event_i can be used unchecked. The caller owns the event
// and must release it with vqAPIDeallocateEventEx.
VQEvent* allocateEvent() {
  VQEvent* event = vqAPIAllocateEventEx();
  if (event == nullptr) VQ_THROW(VQAPIException(VQ_RESULT_ALLOCATION_FAILED));
  return event;
}

// The leading slash yields an empty first part: "/dev1/demods/0/rate" gives "", "dev1", "demods",
// "0" and "rate". handleEvent() relies on these positions.
std::vector<std::string> splitPath(const std::string& path) {
  std::vector<std::string> parts;
  boost::split(parts, path, boost::is_any_of("/"), boost::token_compress_on);
  return parts;
}

}  // namespace

DAQZoomFFTImpl::DAQZoomFFTImpl(const std::string& name, exception::ExceptionCarrier& carrier, const std::string& host,
                               unsigned int port, VQAPIVersion_enum level, std::uint64_t pollTimeout,
                               const std::string& sessionName)
    : DAQBaseImpl(name, carrier, host, port, level, sessionName),
      event_i(allocateEvent(), vqAPIDeallocateEventEx),
      pollTimeout_i(pollTimeout),
      device_p(std::make_shared<ModuleParamString>("device", device_i)),
      bit_p(std::make_shared<ModuleParamUnsigned>("bit", std::int64_t(bits_i))),
      overlap_p(std::make_shared<ModuleParamDouble>("overlap", overlap_i)),
      mode_p(std::make_shared<ModuleParamUnsigned>("mode", std::int64_t(mode_i))),
      loopcount_p(std::make_shared<ModuleParamUnsigned>("loopcount", std::int64_t(loopCount_i))),
      endless_p(std::make_shared<ModuleParamInt>("endless", endless_i)),
      absolute_p(std::make_shared<ModuleParamInt>("absolute", absolute_i)),
      settlingTime_p(std::make_shared<ModuleParamNonNegative>("settling/time", settlingTime_i)),
      settlingTc_p(std::make_shared<ModuleParamNonNegative>("settling/tc", settlingTc_i)),
      window_p(std::make_shared<ModuleParamUnsigned>("window", std::int64_t(window_i))) {
  // Each parameter starts from the default of its working copy, so the two agree before the first
  // transfer.
  for (const ModuleParamPtr& param :
       std::vector<ModuleParamPtr>{device_p, bit_p, overlap_p, mode_p, loopcount_p, endless_p, absolute_p,
                                   settlingTime_p, settlingTc_p, window_p}) {
    registerParam(param);
  }
}

DAQZoomFFTImpl::~DAQZoomFFTImpl() = default;

void DAQZoomFFTImpl::pre() { setPriority(high); }

// ---- Parameters

bool DAQZoomFFTImpl::transferModuleParams() {
  // Copies the parameters into the working members and returns whether a running measurement must
  // start over. The caller holds paramMutex_i.
  const std::string device = boost::algorithm::to_lower_copy(device_p->value());
  // Event paths and settings keys are lower case; so is the device taken over.
  bool restart = device != device_i;
  device_i = device;
  if (!device_i.empty()) {
    // Sample deltas are counted in ticks; this factor turns them into seconds. Without a device
    // the previous value stays.
    timeBase_i = connection_i.getTimeBase(Pather("device", device_i).str("/$device$/"));
  } else {
    VQLOG(warning) << "No device available. Will use default value.";
  }
  const auto bits = std::uint64_t(bit_p->value());
  const double overlap = overlap_p->value();
  const auto mode = std::uint64_t(mode_p->value());
  const bool absolute = absolute_p->value() != 0;
  const double settlingTime = settlingTime_p->value();
  const double settlingTc = settlingTc_p->value();
  const auto window = std::uint32_t(window_p->value());
  // Has to compare before the assignments below. Loop count and endless are left out, so changing
  // them takes effect without losing the spectra gathered so far.
  restart = restart || bits != bits_i || ModuleParamDouble::differs(overlap_i, overlap) || mode != mode_i ||
            absolute != absolute_i || ModuleParamDouble::differs(settlingTime_i, settlingTime) ||
            ModuleParamDouble::differs(settlingTc_i, settlingTc) || window != window_i;
  bits_i = bits;
  overlap_i = overlap;
  mode_i = mode;
  absolute_i = absolute;
  settlingTime_i = settlingTime;
  settlingTc_i = settlingTc;
  window_i = window;
  loopCount_i = std::uint64_t(loopcount_p->value());
  endless_i = endless_p->value() != 0;
  // Written as a negation so that NaN, which fails every comparison, ends up as 0 too. The
  // corrected value goes back into the parameter; otherwise the next transfer would see a
  // difference and restart for nothing.
  if (!(overlap_i >= 0.0)) {
    overlap_i = 0.0;
    overlap_p->set(overlap_i);
  } else if (overlap_i > 0.99) {
    // An overlap of 1 would never move on to new samples.
    overlap_i = 0.99;
    overlap_p->set(overlap_i);
  }
  return restart;
}

void DAQZoomFFTImpl::conditionallyTransferModuleParams() {
  // Called with paramMutex_i held, at the start of a step, so blocks are never replaced while an
  // event is being handled.
  if (!paramsChanged_i) return;
  paramsChanged_i = false;
  // A restart only matters while a measurement runs.
  if (transferModuleParams() && !finished_i) executeImpl();
}

// ---- Starting

void DAQZoomFFTImpl::checkStart() const {
  // Looks at the parameters themselves, so a client's bad value is reported from its own execute()
  // call.
  if (device_p->value().empty()) {
    VQ_THROW(
        VQAPIException("Device has not been set. The parameter 'zoomFFT/device' must be set to a device ID in "
                       "order for the zoom FFT module to work."));
  }
  // bit_p holds what the client set; bits_i is the unsigned working copy.
  const std::int64_t bits = bit_p->value();
  // Checked while signed: -1 would turn into a huge exponent in the unsigned copy.
  if (bits < std::int64_t(kMinFFTBits) || bits > std::int64_t(kMaxFFTBits)) {
    VQ_THROW(
        VQAPIException("The parameter 'zoomFFT/bit' is " + std::to_string(bits) + "; it must lie between 4 and 30."));
  }
}

// Starts at once when the module is idle. During a measurement it only leaves a flag, since the
// module thread may be about to use the blocks that a start throws away.
void DAQZoomFFTImpl::execute() {
  Lock lock(paramMutex_i);
  // A value set just before counts for this start.
  if (!paramsTransferred_i || paramsChanged_i) {
    paramsChanged_i = false;
    transferModuleParams();
    paramsTransferred_i = true;
  }
  checkStart();
  if (finished_i) {
    // The module thread neither polls nor touches the blocks now.
    executeImpl();
    return;
  }
  restartPending_i = true;
}

void DAQZoomFFTImpl::executeImpl() {
  // Comes first, so that a refused start leaves the existing blocks and results alone.
  checkStart();
  restartPending_i = false;
  progress_i = 0.0;
  blocks_i.clear();
  Pather pather("device", device_i);
  if (!device_i.empty()) {
    for (std::size_t i = 0; i < demodInfo_i.size(); ++i) {
      // Blocks are made only for demodulators subscribed at this moment. One subscribed later has
      // no entry in blocks_i, and its samples are dropped until the next start.
      if (!demodInfo_i[i].subscribed) continue;
      pather.arg("demod", i);
      // Time constant and order are read once here; later changes arrive as events in
      // handleEvent().
      const double timeConstant = connection_i.getDouble(pather.str("/$device$/demods/$demod$/timeconstant"));
      const std::int64_t order = connection_i.getInt(pather.str("/$device$/demods/$demod$/order"));
      // The key is the sample path in lower case, as handleEvent() looks it up.
      blocks_i[pather.str("/$device$/demods/$demod$/sample")] = std::make_shared<BinaryFFT>(
          bits_i, mode_i, absolute_i, overlap_i, i, timeConstant, order, timeBase_i, window_i);
      VQLOG(debug) << "Will execute zoomFFT on following demodulator " << i;
    }
  }
  demodsPath_i = pather.str("/$device$/demods");
  resultTree_i.clear();
  loopCounter_i = 0;
  timestampReset_i = true;
  finished_i = false;
}

// ---- The module thread

void DAQZoomFFTImpl::run() {
  // Noted before the parameters are taken over, so that a save asked for during this step waits
  // for the next one.
  const bool saveAsked = this->saveAsked();
  if (finishRequested_i) markFinished();
  bool running;
  {
    Lock lock(paramMutex_i);
    conditionallyTransferModuleParams();
    if (restartPending_i) executeImpl();
    running = !finished_i;
  }
  if (!running) {
    // A read that raced with the end of the measurement is answered too.
    if (readRequested_i) {
      Lock lock(paramMutex_i);
      serveRead();
    }
    // Idle pace: a new execute() is noticed within about 10 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    serveSave(saveAsked);
    return;
  }

  // Polls without the lock, so clients can start, read or set parameters meanwhile. The cap keeps
  // a large timeout from wrapping when it becomes an int.
  connection_i.pollData(event_i.get(), int(std::min<std::uint64_t>(pollTimeout_i, INT_MAX)));
  const bool data = event_i->valueType != 0 && event_i->count != 0;
  {
    Lock lock(paramMutex_i);
    if (data) handleEvent();
    // Comes after the event, so the answer already contains a spectrum the event completed.
    if (readRequested_i) serveRead();
  }
  // Keeps the loop from spinning when polls come back empty at once.
  if (!data) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  serveSave(saveAsked);
}

void DAQZoomFFTImpl::handleEvent() {
  // Runs under paramMutex_i. Samples go to their block; reports on the demodulator's settings
  // update the block and restart it.
  const VQEvent& event = *event_i;
  const std::string path = lowerAscii(event.path);
  if (event.valueType == VQ_VALUE_TYPE_DEMOD_SAMPLE) {
    const auto found = blocks_i.find(path);
    if (found == blocks_i.end()) return;
    BinaryFFT& block = *found->second;
    block.appendData(event);
    // Asked once per event, so an event leads to one spectrum at most, however many samples it
    // brings.
    if (block.transformDue()) publish(block, path);
    return;
  }
  // The demodulator's filter and rate, reported by the device.
  if (!boost::starts_with(path, demodsPath_i)) return;
  const std::vector<std::string> parts = splitPath(path);
  if (parts.size() != 5) return;
  Pather pather("demodpath", demodsPath_i);
  pather.arg("demod", parts[3]);
  // Swaps the last part for "sample" to find the block: a report on ".../demods/0/order" belongs
  // to the block stored under ".../demods/0/sample".
  const auto found = blocks_i.find(pather.str("$demodpath$/$demod$/sample"));
  if (found == blocks_i.end()) return;
  BinaryFFT& block = *found->second;
  const std::string& leaf = parts[4];
  if (leaf != "timeconstant" && leaf != "order" && leaf != "rate") return;
  // The value of a rate report is not needed, because the block derives its rate from the time
  // stamps; the report only triggers the reset below.
  if (leaf != "rate") {
    // Going through a node lets integer and floating-point reports be read the same way.
    vqNodePtr node = createNodeForValueType(event.valueType);
    node->resize(1);
    node->appendData(event);
    const double value = node->toDouble();
    if (leaf == "timeconstant") {
      block.setTimeConstant(value);
    } else {
      block.setOrder(std::int64_t(value));
    }
  }
  // A new filter or rate: samples from before it would mix two spectra.
  block.reset();
  ++deviceReportCount_i;
}

void DAQZoomFFTImpl::publish(BinaryFFT& block, const std::string& path) {
  // Runs the transform that transformDue() has just granted and writes it into the latest chunk of
  // this demodulator's node. Previews overwrite one another there until the full spectrum replaces
  // them.
  block.doFFT();
  vqNodePtr& slot = resultTree_i[path];
  if (!slot) {
    auto node = std::make_shared<vqData<vqAnyCluster>>(true);
    node->grow(1);
    node->latestChunk().samples.emplace_back();
    node->setAllChunks(true);
    node->updateTimeBase(timeBase_i);
    slot = node;
    newChunkPending_i = false;
  } else if (block.fullTransform() && newChunkPending_i) {
    // The last full spectrum is complete, so a new chunk is opened for the next. All nodes grow
    // together.
    for (auto& entry : resultTree_i) entry.second->grow(1);
    newChunkPending_i = false;
  }
  // The cast relies on resultTree_i holding only nodes of the cluster type created above.
  auto& node = static_cast<vqData<vqAnyCluster>&>(*slot);
  if (node.size() == 0) node.grow(1);
  auto& chunk = node.latestChunk();
  if (chunk.samples.empty()) chunk.samples.emplace_back();
  vqAnyCluster& target = chunk.samples.back();
  // A new cluster needs all element names before assign(), which gives up when one is missing. The
  // block size here is a first allocation; assign() sets the real length.
  if (target.elements.empty()) {
    for (const char* name : BinaryFFT::kVectorElements) target.elements[name].resize(block.blockSize());
    for (const char* name : BinaryFFT::kScalarElements) target.elements[name].resize(1);
  }
  block.assign(target);
  lastTimestamp_i = block.lastTimeStamp();
  if (block.fullTransform()) {
    newChunkPending_i = true;
    // The full transforms of all blocks share this counter, while previews do not count.
    ++loopCounter_i;
    // Tested after counting, so a loop count of 0 still delivers one full spectrum.
    if (!endless_i && loopCounter_i >= loopCount_i) {
      finished_i = true;
      paramCondition_i.notify_all();
      VQLOG(status) << "Finished loop " << loopCounter_i << " out of " << loopCount_i;
    }
  }
  node.updateTimeStamp(lastTimestamp_i);
  // With 10 bits, a preview of 256 points reports 0.25 and a full transform 1.
  progress_i = double(block.fftSize()) / double(std::uint64_t(1) << bits_i);
  ++transformCount_i;
}

// ---- Reads and saves

void DAQZoomFFTImpl::serveRead() {
  {
    // The caller holds paramMutex_i, so resultTree_i stands still during the swap. A hand-over
    // nobody took is discarded.
    Lock lock(transferMutex_i);
    transferTree_i.clear();
    transferTree_i.swap(resultTree_i);
    // A spectrum still growing goes on in a copy of its latest chunk.
    if (!newChunkPending_i) {
      // Later previews then write into the copy and leave the reader's spectrum unchanged. If the
      // last spectrum was complete, the tree stays empty and publish() creates fresh nodes.
      for (const auto& entry : transferTree_i) resultTree_i[entry.first] = entry.second->copyLastDataChunk();
    }
    readServed_i = true;
    readRequested_i = false;
  }
  transferCondition_i.notify_all();
}

void DAQZoomFFTImpl::serveSave(bool asked) {
  // As answerSaveRequest: only a save asked before the step's parameters.
  if (!asked || !saveRequested_i) return;
  // Each node with its own chunks: a demodulator that joined later has fewer.
  DAQNodeTree snapshot;
  {
    // The results are copied under the parameter lock and handed over under the save lock, one
    // after the other, so the two are never held together here.
    Lock lock(paramMutex_i);
    for (const auto& entry : resultTree_i) {
      vqNodePtr copy = entry.second->copyEmpty();
      entry.second->copyTo(copy, entry.second->size());
      snapshot[entry.first] = copy;
    }
  }
  {
    Lock lock(saveMutex_i);
    // The request may have been withdrawn or answered during the copying, and a snapshot not yet
    // fetched must not be replaced.
    if (!saveRequested_i || saveReady_i) return;
    saveTree_i.swap(snapshot);
    saveReady_i = true;
    saveRequested_i = false;
  }
  saveCondition_i.notify_all();
}

bool DAQZoomFFTImpl::takeFinishedResults(DAQNodeTree& tree) {
  // The caller holds paramMutex_i. The result tree is kept, so repeated reads after the end return
  // the same spectra; they share the nodes rather than copying them.
  if (!finished_i) return false;
  // Clearing the tree first would destroy the source if the caller passed resultTree_i itself.
  if (!resultTree_i.empty() && &tree != &resultTree_i) {
    tree.clear();
    for (const auto& entry : resultTree_i) tree[entry.first] = entry.second;
  }
  return true;
}

void DAQZoomFFTImpl::readSpecifics(DAQNodeTree& tree) {
  {
    // Released before the wait below. The module thread needs this lock to serve the read, so
    // holding it would block both until the timeout.
    Lock lock(paramMutex_i);
    if (takeFinishedResults(tree)) return;
  }
  Lock lock(transferMutex_i);
  readRequested_i = true;
  const auto deadline = boost::chrono::steady_clock::now() +
                        boost::chrono::seconds(static_cast<std::int64_t>(timeout_i));
  // The condition is tested again after each wake-up, so a spurious one does no harm.
  while (!readServed_i && !stopped() && boost::chrono::steady_clock::now() < deadline) {
    // In slices, so that a module thread that ended is noticed.
    transferCondition_i.wait_until(
        lock, std::min(deadline, boost::chrono::steady_clock::now() + boost::chrono::milliseconds(100)));
  }
  if (!readServed_i) {
    // Withdrawn: nobody waits for the results any more.
    readRequested_i = false;
    if (!stopped()) VQ_THROW(VQAPIException("Timeout during read."));
    VQLOG(warning) << "Thread exited during transfer lock of zoom FFT.";
  }
  readServed_i = false;
  // The caller's old content lands in transferTree_i and is cleared by the next serveRead().
  tree.swap(transferTree_i);
}

bool DAQZoomFFTImpl::readSpecificsWithoutWaiting(DAQNodeTree& tree) {
  // The thread holds the module lock while it works on the results, not
  // while it polls.
  Lock module(paramMutex_i);
  Lock lock(transferMutex_i);
  if (takeFinishedResults(tree)) {
    // A hand-over served before is older than what was just taken.
    readServed_i = false;
    readRequested_i = false;
    return true;
  }
  if (readServed_i) {
    readServed_i = false;
    tree.swap(transferTree_i);
    return true;
  }
  // Never asked again before the hand-over is taken: a second serve would
  // drop the first.
  readRequested_i = true;
  return false;
}

// ---- Subscriptions and properties

void DAQZoomFFTImpl::subscribeSpecifics(const std::string& path) {
  const std::string device = extractDeviceFromPath(path);
  std::vector<std::uint64_t> indices;
  // Works on demodInfo_i, from which executeImpl() picks the demodulators that get a block, and
  // collects the indices whose paths need subscribing.
  handleDemodInfoSubscriptions(path, demodInfo_i, indices, connection_i, device, SubscribeOneDemodInfo,
                               SubscribeAllDemodInfo);
  if (indices.empty()) return;
  try {
    // A failed flush is only logged, and the subscriptions below still go ahead.
    connection_i.sync();
  } catch (const VQAPIException&) {
    VQLOG(warning) << "Flush command failed.";
  }
  Pather pather("device", device);
  for (const std::uint64_t index : indices) {
    pather.arg("demod", index);
    subscribeToDevicePath(pather.str("/$device$/demods/$demod$/sample"));
    // Order and time constant are followed so that handleEvent() can keep the block's filter
    // figures current.
    subscribeToDevicePath(pather.str("/$device$/demods/$demod$/order"));
    subscribeToDevicePath(pather.str("/$device$/demods/$demod$/timeconstant"));
    // Asked for, the rate's reports reach the module beside the watch for
    // stops, which would keep them to itself.
    subscribeToDevicePath(pather.str("/$device$/demods/$demod$/rate"));
  }
}

void DAQZoomFFTImpl::unsubscribeSpecifics(const std::string& path) {
  const std::string device = extractDeviceFromPath(path);
  std::vector<std::uint64_t> indices;
  handleDemodInfoSubscriptions(path, demodInfo_i, indices, connection_i, device, UnsubscribeOneDemodInfo,
                               UnsubscribeAllDemodInfo);
  Pather pather("device", device);
  for (const std::uint64_t index : indices) {
    pather.arg("demod", index);
    // Mirrors the four paths of subscribeSpecifics(); a path added there must be added here as
    // well. The block of a running measurement stays until the next start.
    unsubscribeFromDevicePath(pather.str("/$device$/demods/$demod$/sample"));
    unsubscribeFromDevicePath(pather.str("/$device$/demods/$demod$/order"));
    unsubscribeFromDevicePath(pather.str("/$device$/demods/$demod$/timeconstant"));
    unsubscribeFromDevicePath(pather.str("/$device$/demods/$demod$/rate"));
  }
}

const PropertyValue& DAQZoomFFTImpl::getProperty(const std::string& signal, const std::string& property) const {
  // For "/dev1/demods/0/sample.r" the part after the dot, "r", selects the signal's properties.
  // Without a dot the node's own properties apply, and an unknown signal gets the defaults.
  std::vector<std::string> parts;
  boost::split(parts, signal, boost::is_any_of("."), boost::token_compress_on);
  if (parts.size() < 2) return NodePropertyManager::getProperty(signal, property);
  const NodeProps* set = findSignal(zoomFFTSignalProps(), parts[1]);
  return propertyOf(set != nullptr ? *set : defaultNodeProps(), property);
}

}  // namespace impl
}  // namespace norvex
