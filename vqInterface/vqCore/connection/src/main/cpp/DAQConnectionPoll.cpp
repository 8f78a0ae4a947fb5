// Reading whole subtrees, polling streamed data into node trees, alignment of
// demodulator nodes; the replies to tagged requests go to TaggedRequests.
#include "DAQConnection.hpp"

#include "AsciiCase.hpp"
#include "ConnectionWait.hpp"
#include "StreamRestarts.hpp"
#include "TaggedRequests.hpp"

#include "VQAPIException.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"

#include <boost/algorithm/string/split.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <sstream>

namespace norvex {

namespace {

constexpr int kGetListFlags = 7;  // recursive, absolute paths, leaves only
constexpr int kGetSettingsOnly = 8;
constexpr auto kGetWait = std::chrono::seconds(10);
constexpr int kGetPollTimeoutMs = 100;

bool carriesValue(const VQEvent& event) { return event.valueType != VQ_VALUE_TYPE_NONE && event.count != 0; }

// The C API waits at most 2^31 - 1 ms in one poll; anything else is refused
// rather than wrapped into another wait.
std::uint32_t checkedTimeout(std::int64_t timeout) {
  if (timeout < 0 || timeout > std::numeric_limits<std::int32_t>::max()) {
    VQ_THROW(VQException("Poll time-out " + std::to_string(timeout) + " ms lies outside 0 to 2147483647 ms."));
  }
  return static_cast<std::uint32_t>(timeout);
}

template <typename T>
vqNodePtr make(bool timestamped) {
  return std::make_shared<vqData<T>>(timestamped);
}

// A setting's value that carries the device's own stamp, which the replies
// to tagged gets name; the others are noted with stamp 0.
bool settingStamped(std::uint32_t valueType) {
  return valueType == VQ_VALUE_TYPE_DOUBLE_DATA_TS || valueType == VQ_VALUE_TYPE_INTEGER_DATA_TS ||
         valueType == VQ_VALUE_TYPE_BYTE_ARRAY_TS;
}

}  // namespace

std::uint32_t pollSliceUntil(std::chrono::steady_clock::time_point end) {
  const auto left = end - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) return 0;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(left).count() + 1;
  return static_cast<std::uint32_t>(std::min<std::int64_t>(ms, kPollSlice.count()));
}

void applyLossFlags(vqNode& node, std::uint64_t flags) {
  node.fillHoles((flags & pollflag::fillHoles) != 0);
  node.throwIfSampleLoss((flags & pollflag::throwOnSampleLoss) != 0);
}

vqNodePtr createNodeForValueType(std::uint32_t valueType) {
  switch (valueType) {
    case VQ_VALUE_TYPE_DOUBLE_DATA: return make<CoreDouble>(false);
    case VQ_VALUE_TYPE_INTEGER_DATA: return make<CoreInteger>(false);
    case VQ_VALUE_TYPE_DEMOD_SAMPLE: return make<vqDemodSample>(true);
    case VQ_VALUE_TYPE_SCOPE_WAVE_V1: return make<vqScopeWave>(false);
    case VQ_VALUE_TYPE_AUXIN_SAMPLE: return make<vqAuxInSample>(true);
    case VQ_VALUE_TYPE_DIO_SAMPLE: return make<vqDioSample>(true);
    case VQ_VALUE_TYPE_BYTE_ARRAY: return make<std::string>(false);
    case VQ_VALUE_TYPE_PWA_WAVE: return make<vqPwaWave>(true);
    case VQ_VALUE_TYPE_TREE_CHANGE: return make<vqTreeChanged>(false);
    case VQ_VALUE_TYPE_DOUBLE_DATA_TS: return make<CoreDouble>(true);
    case VQ_VALUE_TYPE_INTEGER_DATA_TS: return make<CoreInteger>(true);
    case VQ_VALUE_TYPE_SCOPE_WAVE:
    case VQ_VALUE_TYPE_SCOPE_WAVE_EXT: return make<vqScopeWave>(true);
    case VQ_VALUE_TYPE_BYTE_ARRAY_TS: return make<std::string>(true);
    case VQ_VALUE_TYPE_TREE_CHANGE_TS: return make<vqTreeChanged>(true);
    case VQ_VALUE_TYPE_ASYNC_REPLY: return make<CoreAsyncReply>(true);
    default: VQ_THROW(VQException("Unknown event type."));
  }
}

// ---- Asynchronous replies -----------------------------------------------------

void DAQConnection::checkAsyncReply(const VQAsyncReply& reply) { tagged_i->checkReply(reply); }

// ---- Reading a subtree ------------------------------------------------------

void DAQConnection::get(const std::string& path, DAQNodeTree& tree, int flags) {
  // The C API reads the path up to its first NUL: the rest would be dropped
  // without a word and another node read.
  const std::size_t nul = path.find('\0');
  if (nul != std::string::npos) {
    std::string shown;
    for (char c : path) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
    VQ_THROW(
        VQAPIException("The path \"" + shown + "\" holds a NUL character at position " + std::to_string(nul) + "."));
  }
  requireConnected();
  std::string text = listing(path, kGetListFlags | (flags & kGetSettingsOnly));
  if (text.empty()) text = path;
  lowerAsciiInPlace(text);
  std::vector<std::string> listed;
  boost::algorithm::split(listed, text, [](char ch) { return ch == '\n'; });

  std::set<std::string> pending;
  VQEvent* event = event_i.get();
  for (const std::string& node : listed) {
    if (node.empty()) continue;
    pending.insert(node);
    check(vqAPIGetValueAsPollData(handle(), node.c_str()), node);
    check(pollServer(event, 0), node);
    handleGetEvent(pending, tree);
  }
  if (pending.empty()) return;

  const auto deadline = std::chrono::steady_clock::now() + kGetWait;
  for (;;) {
    check(pollServer(event, kGetPollTimeoutMs), std::string());
    handleGetEvent(pending, tree);
    if (pending.empty()) return;
    if (std::chrono::steady_clock::now() >= deadline) break;
  }
  std::ostringstream missing;
  for (const std::string& node : pending) missing << node << " ";
  VQLOG(warning) << "Missing nodes during get command. " << missing.str();
}

void DAQConnection::handleGetEvent(std::set<std::string>& pending, DAQNodeTree& tree) {
  const VQEvent& event = *event_i;
  if (!carriesValue(event)) return;
  // A watched setting is noted; the get's own answer still completes it.
  restarts_i->takeSetting(event);
  // The replies to tagged requests are the connection's, whoever reads them:
  // dropped with the streams, they would leave their requests (a page's set
  // waiting for its answer) waiting until they expire.
  if (event.valueType == VQ_VALUE_TYPE_ASYNC_REPLY) {
    for (std::uint32_t i = 0; i < event.count; ++i) checkAsyncReply(event.value.asyncReply[i]);
    return;
  }
  const std::string path = lowerAscii(event.path);
  // Values of subscribed streams arriving meanwhile are dropped here.
  const auto found = pending.find(path);
  if (found == pending.end()) return;
  vqNodePtr node = createNodeForValueType(event.valueType);
  node->resize(1);
  node->updateTimeBase(getTimeBase(path));
  node->appendData(event);
  if (!node->timestamped()) node->updateTimeStamp(lastTimeStamp_i);
  tree[path] = std::move(node);
  pending.erase(found);
}

// ---- Alignment --------------------------------------------------------------

bool DAQConnection::align(DAQNodeTree& tree) {
  tickType front = 0;
  for (auto& entry : tree) {
    if (entry.second) entry.second->alignFront(front);
  }
  bool aligned = true;
  for (auto& entry : tree) {
    if (entry.second) aligned = entry.second->alignFront(front) && aligned;
  }
  return aligned;
}

// ---- Polling ----------------------------------------------------------------

VQResult_enum DAQConnection::pollServer(VQEvent* event, std::uint32_t timeout) {
  const VQResult_enum result = vqAPIPollDataEx(handle(), event, timeout);
  if (result == VQ_RESULT_SUCCESS && !carriesValue(*event)) lastDrained_i = std::chrono::steady_clock::now();
  return result;
}

void DAQConnection::pollData(VQEvent* event, int timeout) {
  const VQResult_enum result = pollServer(event, checkedTimeout(timeout));
  if (result != VQ_RESULT_SUCCESS) VQ_THROW(VQAPIException(result));
  // What only the watch for stops asked for is no event of the caller's.
  if (carriesValue(*event) && restarts_i->watching() && restarts_i->takeSetting(*event)) {
    event->valueType = VQ_VALUE_TYPE_NONE;
  }
}

vqNodePtr DAQConnection::pollEvent(std::int64_t timeout, const PollPause& pause) {
  commandLog().log(logcode::pollEvent, timeout);
  std::unique_ptr<VQEvent, void (*)(VQEvent*)> event(vqAPIAllocateEventEx(), vqAPIDeallocateEventEx);
  if (!event) VQ_THROW(VQAPIException(VQ_RESULT_ALLOCATION_FAILED));
  requireConnected();
  const std::uint32_t wait = checkedTimeout(timeout);
  using clock = std::chrono::steady_clock;
  const clock::time_point end = clock::now() + std::chrono::milliseconds(wait);
  bool skipped = false;
  for (;;) {
    std::uint32_t slice = wait;
    if (pause) {
      slice = std::min(slice, pollSliceUntil(end));
    } else if (skipped) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - clock::now()).count();
      slice = static_cast<std::uint32_t>(std::max<std::int64_t>(left, 0));
    }
    const VQResult_enum result = pollServer(event.get(), slice);
    if (result != VQ_RESULT_SUCCESS) VQ_THROW(VQAPIException(result));
    // What only the watch for stops asked for is no event of the user's:
    // the wait goes on for one until the time is out.
    if (carriesValue(*event) && restarts_i->takeSetting(*event)) {
      event->valueType = VQ_VALUE_TYPE_NONE;
      skipped = true;
      if (clock::now() >= end) break;
      continue;
    }
    // A pause comes only while nothing was taken: its throw loses no event.
    if (carriesValue(*event) || !pause || clock::now() >= end) break;
    pause();
  }
  if (!carriesValue(*event)) return std::make_shared<vqNodeNone>();

  vqNodePtr node = createNodeForValueType(event->valueType);
  node->resize(1);
  node->updateTimeBase(getTimeBase(event->path));
  node->appendData(*event);
  if (node->timestamped()) {
    if (event->valueType == VQ_VALUE_TYPE_DEMOD_SAMPLE) lastTimeStamp_i = node->getLatestTimeStamp();
  } else {
    node->updateTimeStamp(lastTimeStamp_i);
  }
  return node;
}

void DAQConnection::stamp(vqNode& node, std::uint32_t valueType, const std::string& path, tickType before) {
  if (node.timestamped()) {
    // The demodulator samples drive the clock of the values without timestamps.
    if (valueType == VQ_VALUE_TYPE_DEMOD_SAMPLE) lastTimeStamp_i = node.getLatestTimeStamp();
    return;
  }
  // The stamp the node got last time, read before the append: a scope shot
  // of API level 1 carries no timestamp and its append sets the node's to 0,
  // which would hand every later shot the same stamp as the one before.
  if (before == lastTimeStamp_i) {
    ++lastTimeStamp_i;
  } else if (before > lastTimeStamp_i) {
    VQLOG(status) << "Timestamp inversion on path " << path;
  }
  node.updateTimeStamp(lastTimeStamp_i);
}

void DAQConnection::poll(double duration, std::int64_t timeout, DAQNodeTree& tree, std::uint64_t flags,
                         std::size_t chunks) {
  commandLog().log(logcode::poll, duration, timeout);
  requireConnected();
  if (!(duration > 0)) VQ_THROW(VQException("Recording time must be positive."));
  const std::uint32_t wait = checkedTimeout(timeout);
  if (chunks == 0) VQ_THROW(VQException("A node without a chunk cannot take data: poll needs at least one chunk."));

  using clock = std::chrono::steady_clock;
  const clock::time_point start = clock::now();
  // Whole microseconds; a duration beyond the clock's range polls until then.
  const double limit = std::chrono::duration<double, std::micro>(clock::time_point::max() - start).count();
  const double micros = duration * 1e6;
  const clock::time_point deadline = micros >= limit
                                         ? clock::time_point::max()
                                         : start + std::chrono::microseconds(static_cast<std::int64_t>(micros));

  bool aligned = false;
  VQEvent* event = event_i.get();
  while (clock::now() < deadline) {
    pollData(event, static_cast<int>(wait));  // checked above: fits
    if (carriesValue(*event)) collect(*event, tree, flags, chunks, aligned);
  }
  tagged_i->eraseExpired();
}

std::size_t DAQConnection::pollArrived(double duration, DAQNodeTree& tree, std::uint64_t flags, std::size_t chunks,
                                       const std::function<bool()>& goOn) {
  commandLog().log(logcode::poll, duration, std::int64_t(0));
  requireConnected();
  if (!(duration > 0)) VQ_THROW(VQException("Recording time must be positive."));
  if (chunks == 0) VQ_THROW(VQException("A node without a chunk cannot take data: poll needs at least one chunk."));
  using clock = std::chrono::steady_clock;
  const double micros = std::min(duration * 1e6, 3.6e9);  // an hour bounds any caller's budget
  const clock::time_point deadline = clock::now() + std::chrono::microseconds(static_cast<std::int64_t>(micros));
  bool aligned = false;
  VQEvent* event = event_i.get();
  std::size_t taken = 0;
  // One read of the socket, which takes all it holds; the rest of the call
  // takes what that read brought. Reading again when it is used up would
  // find nothing, or the few bytes sent meanwhile, which the next call reads
  // with the rest.
  bool read = false;
  do {
    if (read) {
      const VQResult_enum result = vqAPI::pollTakenData(handle(), event);
      if (result != VQ_RESULT_SUCCESS) VQ_THROW(VQAPIException(result));
    } else {
      pollData(event, 0);
      read = true;
    }
    if (event->valueType == VQ_VALUE_TYPE_NONE) break;  // nothing left
    if (!carriesValue(*event)) continue;
    collect(*event, tree, flags, chunks, aligned);
    ++taken;
    if (goOn && !goOn()) break;
  } while (clock::now() < deadline);
  tagged_i->eraseExpired();
  return taken;
}

bool DAQConnection::waitForData(std::chrono::nanoseconds timeout) {
  requireConnected();
  bool ready = false;
  check(vqAPI::waitForPollData(apiHandle_i, timeout, ready), std::string());
  return ready;
}

const std::function<void()>& DAQConnection::waker() const {
  if (!waker_i) waker_i = vqAPI::pollWaker(apiHandle_i);
  return waker_i;
}

std::function<void()> DAQConnection::closer() const { return vqAPI::connectionCloser(apiHandle_i); }

std::function<bool()> DAQConnection::endedCheck() const { return vqAPI::connectionEndedCheck(apiHandle_i); }

bool DAQConnection::endedReadingAhead() { return vqAPI::connectionEndedReadingAhead(apiHandle_i); }

void DAQConnection::markRestartedStream(const std::string& path, vqNode& node) { restarts_i->markStream(path, node); }

bool DAQConnection::streamSwitchedOff(const std::string& path) const { return restarts_i->switchedOff(path); }

void DAQConnection::deviceWentAway(const std::string& device) { restarts_i->noteDeviceAway(device); }

void DAQConnection::collect(const VQEvent& event, DAQNodeTree& tree, std::uint64_t flags, std::size_t chunks,
                            bool& aligned) {
  if (restarts_i->watching() && restarts_i->takeSetting(event)) return;
  // Every streamed event passes here: its lowered path goes into a buffer
  // kept between calls, and only a new node makes a key of its own.
  std::string& path = collectPath_i;
  path.assign(event.path);
  lowerAsciiInPlace(path);
  auto found = tree.find(path);
  if (found == tree.end() || !found->second) {
    // The time base may ask the data server: the key is copied first.
    const std::string key = path;
    vqNodePtr node = createNodeForValueType(event.valueType);
    node->resize(chunks);
    node->updateTimeBase(getTimeBase(key));
    applyLossFlags(*node, flags);
    if (found == tree.end()) {
      found = tree.emplace(key, std::move(node)).first;
    } else {
      found->second = std::move(node);
    }
    aligned = false;
  }
  vqNode& node = *found->second;
  // A node without a chunk is refused by the append itself.
  const tickType before = node.timestamped() || node.size() == 0 ? 0 : node.getLatestTimeStamp();
  markRestartedStream(found->first, node);
  node.appendData(event);
  stamp(node, event.valueType, found->first, before);
  AnswerWatches& watches = tagged_i->watches();
  if (!watches.empty()) {
    watches.noteValue(found->first, settingStamped(event.valueType) ? node.getLatestTimeStamp() : 0, node);
  }
  if (!aligned && (flags & pollflag::align) != 0) aligned = align(tree);
  if (event.valueType == VQ_VALUE_TYPE_ASYNC_REPLY) {
    for (std::uint32_t i = 0; i < event.count; ++i) checkAsyncReply(event.value.asyncReply[i]);
  }
}

}  // namespace norvex
