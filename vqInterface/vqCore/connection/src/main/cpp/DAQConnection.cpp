// The connection's life, its single-value operations, node listing, time
// bases and the command-log switches. Polling and trees: DAQConnectionPoll.cpp.
#include "DAQConnection.hpp"

#include "ConnectionWait.hpp"
#include "SubscriptionCheck.hpp"

#include "VQAPIException.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"

#include <boost/algorithm/string/split.hpp>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <exception>
#include <utility>

namespace norvex {

namespace {

constexpr std::size_t kByteBufferSize = 65536;
constexpr int kFirstListingSize = 10000;

// Polled paths are lower case.
std::string polledPath(std::string path) {
  for (char& ch : path) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return path;
}

// "/vq/", "/session/" or "/dev" digits "/" at the start of `path`, ignoring
// case, written as the path writes it; false when the path starts otherwise.
bool extractBasePath(const std::string& path, std::string& base) {
  if (path.empty() || path[0] != '/') return false;
  const std::size_t end = path.find('/', 1);
  if (end == std::string::npos) return false;
  std::string element = path.substr(1, end - 1);
  for (char& ch : element) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  bool known = element == "vq" || element == "session";
  if (!known && element.size() > 3 && element.compare(0, 3, "dev") == 0) {
    known = element.find_first_not_of("0123456789", 3) == std::string::npos;
  }
  if (!known) return false;
  base = path.substr(0, end + 1);
  return true;
}

}  // namespace

// ---- Life -----------------------------------------------------------------

DAQConnection::DAQConnection(const std::string& host, unsigned int port, VQAPIVersion_enum level)
    : host_i(host),
      port_i(port),
      apiLevel_i(level),
      byteBuffer_i(kByteBufferSize),
      logCommand_i(&logFile_i, &lastLogEntry_i) {
  VQEvent* event = vqAPIAllocateEventEx();
  if (event == nullptr) VQ_THROW(VQAPIException(VQ_RESULT_ALLOCATION_FAILED));
  event_i = std::shared_ptr<VQEvent>(event, vqAPIDeallocateEventEx);
  timeTracker_i = std::make_shared<vqAPI_AsyncSocket::TimeTracker>();
}

DAQConnection::~DAQConnection() {
  // Whoever shares the connection may be gone already: the end runs alone.
  beforeUse_i = nullptr;
  try {
    disconnect();
  } catch (const std::exception& e) {
    // Thrown from here it would end the host program.
    const std::string what = e.what();
    releaseMembers();
    VQLOG(error) << "Releasing the connection to " << host_i << ":" << port_i << " failed: " << what;
  }
}

void DAQConnection::releaseMembers() noexcept {
  asyncRequests_i.clear();
  answerWatches_i.clear();
  timeTracker_i.reset();
  event_i.reset();
  logFile_i.close();
  lastLogEntry_i.clear();
  timeBases_i.clear();
}

VQConnectionProxy* DAQConnection::handle() {
  if (beforeUse_i) beforeUse_i();
  return apiHandle_i;
}

void DAQConnection::connect() {
  if (!initialized_i) {
    handle();
    const VQResult_enum result = vqAPIInit(&apiHandle_i);
    if (result != VQ_RESULT_SUCCESS) {
      apiHandle_i = nullptr;
      VQ_THROW(VQAPIException(result));
    }
    initialized_i = true;
  }
  if (connected_i) return;
  const std::string failure = "Could not connect to a Tarnwick device server on host '" + host_i + "' and port " +
                              std::to_string(port_i) +
                              ". Make sure that the server is running and host / port names are correct.";
  // A port the C API's 16 bits cannot carry would reach another server.
  if (port_i > 0xFFFF) VQ_THROW(VQAPIException(failure));
  VQResult_enum result = VQ_RESULT_SUCCESS;
  try {
    result = vqAPIConnectEx(handle(), host_i.c_str(), static_cast<std::uint16_t>(port_i), apiLevel_i, nullptr);
  } catch (const std::exception&) {
    VQ_THROW(VQAPIException(failure));
  }
  if (result != VQ_RESULT_SUCCESS) VQ_THROW(VQAPIException(result));
  connected_i = true;
  // One asked for before wakes nothing of this connection.
  waker_i = nullptr;
}

void DAQConnection::connect(const std::string& host, unsigned int port) {
  if (connected_i) {
    VQ_THROW(
        VQAPIException::withStatus(VQ_RESULT_ERROR, "Host and port can only be changed if socket is disconnected."));
  }
  host_i = host;
  port_i = port;
  connect();
}

void DAQConnection::disconnect() {
  subscribed_i.clear();
  reconnecting_i = false;
  releaseRecord();
}

void DAQConnection::releaseRecord() {
  if (!initialized_i) return;
  const VQResult_enum result = vqAPIDestroy(handle());
  // The C API frees the record even when it reports a failure: it must never
  // be passed again.
  apiHandle_i = nullptr;
  waker_i = nullptr;
  connected_i = false;
  initialized_i = false;
  batchHeld_i = false;
  if (result != VQ_RESULT_SUCCESS) VQ_THROW(VQAPIException(result));
}

void DAQConnection::reconnect() {
  try {
    releaseRecord();
  } catch (const VQAPIException&) {
    // The record of a connection the server dropped may fail to close; it
    // is gone all the same.
  }
  asyncRequests_i.clear();
  answerWatches_i.clear();
  timeBases_i.clear();
  reconnecting_i = true;
  connect();
}

void DAQConnection::resubscribe() {
  // The command log shows what its user did, not this.
  logCommand_i.suspend();
  // One write for all of them.
  const ConnectionBatch batch(*this);
  try {
    const std::set<std::string> paths = subscribed_i;
    for (const std::string& path : paths) {
      if (!asyncSubscribe(path)) subscribe(path);
      // A wildcard names no one value to ask for; its nodes stream.
      if (path.find('*') == std::string::npos && !asyncGetAsEvent(path)) getAsEvent(path);
    }
  } catch (...) {
    logCommand_i.resume();
    throw;
  }
  logCommand_i.resume();
}

VQAPIVersion_enum DAQConnection::getConnectionAPILevel() {
  VQAPIVersion_enum level = VQ_API_VERSION_1;
  const VQResult_enum result = vqAPIGetConnectionAPILevel(handle(), &level);
  if (result != VQ_RESULT_SUCCESS) VQ_THROW(VQAPIException(result));
  return level;
}

// ---- Checks -----------------------------------------------------------------

void DAQConnection::requireConnected() const {
  if (!connected_i) VQ_THROW(VQAPIException(VQ_RESULT_CONNECTION));
}

void DAQConnection::requireConnected(const std::string& path) const {
  if (!connected_i) VQ_THROW(VQAPIException(VQ_RESULT_CONNECTION, path));
}

void DAQConnection::requireSettable(const std::string& path) const {
  if (setsRefused_i) VQ_THROW(VQAPIException(VQ_RESULT_READ_ONLY, path));
}

void DAQConnection::check(VQResult_enum result, const std::string& path) const {
  if (result != VQ_RESULT_SUCCESS) VQ_THROW(VQAPIException(result, path));
}

// ---- Single values ----------------------------------------------------------

double DAQConnection::getDouble(const std::string& path) {
  logCommand_i.log(logcode::getDouble, path);
  requireConnected(path);
  double value = 0;
  check(vqAPIGetValueD(handle(), path.c_str(), &value), path);
  return value;
}

std::int64_t DAQConnection::getInt(const std::string& path) {
  logCommand_i.log(logcode::getInt, path);
  requireConnected(path);
  std::int64_t value = 0;
  check(vqAPIGetValueI(handle(), path.c_str(), &value), path);
  return value;
}

DAQConnection::Number DAQConnection::getNumber(const std::string& path, std::uint32_t logCode) {
  logCommand_i.log(logCode, path);
  requireConnected(path);
  Number number;
  check(vqAPI::getNumber(handle(), path.c_str(), number.real, number.whole, number.integer), path);
  return number;
}

void DAQConnection::getByte(const std::string& path, std::vector<std::uint8_t>& bytes) {
  logCommand_i.log(logcode::getByte, path);
  requireConnected(path);
  std::uint32_t length = 0;
  check(vqAPIGetValueB(handle(), path.c_str(), byteBuffer_i.data(), &length,
                       static_cast<std::uint32_t>(byteBuffer_i.size())),
        path);
  bytes.insert(bytes.end(), byteBuffer_i.begin(), byteBuffer_i.begin() + length);
}

vqDemodSample DAQConnection::getSample(const std::string& path) {
  logCommand_i.log(logcode::getSample, path);
  requireConnected(path);
  VQDemodSample raw{};
  check(vqAPIGetDemodSample(handle(), path.c_str(), &raw), path);
  return demodFrom(raw);
}

vqDioSample DAQConnection::getDioSample(const std::string& path) {
  logCommand_i.log(logcode::getDioSample, path);
  requireConnected(path);
  VQDIOSample raw{};
  check(vqAPIGetDIOSample(handle(), path.c_str(), &raw), path);
  vqDioSample sample;
  sample.timestamp = raw.timeStamp;
  sample.bits = raw.bits;
  return sample;
}

vqAuxInSample DAQConnection::getAuxInSample(const std::string& path) {
  logCommand_i.log(logcode::getAuxInSample, path);
  requireConnected(path);
  VQAuxInSample raw{};
  check(vqAPIGetAuxInSample(handle(), path.c_str(), &raw), path);
  vqAuxInSample sample;
  sample.timestamp = raw.timeStamp;
  sample.ch0 = raw.ch0;
  sample.ch1 = raw.ch1;
  return sample;
}

void DAQConnection::setDouble(const std::string& path, double value) {
  requireSettable(path);
  logCommand_i.log(logcode::setDouble, path, value);
  requireConnected(path);
  check(vqAPISetValueD(handle(), path.c_str(), value), path);
}

void DAQConnection::setInt(const std::string& path, std::int64_t value) {
  requireSettable(path);
  logCommand_i.log(logcode::setInt, path, static_cast<long>(value));
  requireConnected(path);
  check(vqAPISetValueI(handle(), path.c_str(), value), path);
}

void DAQConnection::setByte(const std::string& path, const std::uint8_t* data, std::size_t length) {
  requireSettable(path);
  logCommand_i.log(logcode::setByte, path, data, length);
  requireConnected(path);
  // A byte value is read back through a buffer of this size; anything longer
  // would be cut on the way.
  if (length > kByteBufferSize) VQ_THROW(VQAPIException(VQ_RESULT_LENGTH, path));
  check(vqAPISetValueB(handle(), path.c_str(), data, static_cast<std::uint32_t>(length)), path);
}

double DAQConnection::syncSetDouble(const std::string& path, double value) {
  requireSettable(path);
  logCommand_i.log(logcode::syncSetDouble, path, value);
  requireConnected(path);
  // The C API hands back the value the device took (limited or rounded).
  check(vqAPISyncSetValueD(handle(), path.c_str(), &value), path);
  return value;
}

std::int64_t DAQConnection::syncSetInt(const std::string& path, std::int64_t value) {
  requireSettable(path);
  logCommand_i.log(logcode::syncSetInt, path, static_cast<long>(value));
  requireConnected(path);
  check(vqAPISyncSetValueI(handle(), path.c_str(), &value), path);
  return value;
}

void DAQConnection::asyncSetDouble(const std::string& path, double value) {
  requireSettable(path);
  logCommand_i.log(logcode::setDouble, path, value);
  requireConnected(path);
  check(vqAPIAsyncSetDoubleData(handle(), path.c_str(), value), path);
}

void DAQConnection::subscribe(const std::string& path) {
  logCommand_i.log(logcode::subscribe, path);
  wantWhileAway(path);
  requireConnected(path);
  // As given: a page may bind paths of options its device lacks; the
  // clients check a user's subscription themselves (nodeToSubscribe).
  check(vqAPI::subscribeAsGiven(handle(), path.c_str()), path);
  subscribed_i.insert(path);
}

VQResult_enum DAQConnection::nodeToSubscribe(const std::string& path) {
  requireConnected(path);
  return vqAPI::nodeToSubscribe(handle(), path.c_str());
}

void DAQConnection::unsubscribe(const std::string& path) {
  logCommand_i.log(logcode::unsubscribe, path);
  // Not wanted any more, even when the server cannot be told.
  subscribed_i.erase(path);
  requireConnected(path);
  check(vqAPIUnSubscribe(handle(), path.c_str()), path);
}

void DAQConnection::getAsEvent(const std::string& path) {
  logCommand_i.log(logcode::getAsEvent, path);
  requireConnected(path);
  check(vqAPIGetValueAsPollData(handle(), path.c_str()), path);
}

// The command words of the replies to tagged requests.
constexpr std::uint16_t kAsyncSubscribe = 4;
constexpr std::uint16_t kAsyncGetAsEvent = 6;

bool DAQConnection::asyncRequest(AsyncCall call, std::uint16_t command, std::uint32_t logCode,
                                 const std::string& path) {
  // Tag 0 marks an untracked request on the wire.
  if (++asyncTag_i == 0) asyncTag_i = 1;
  const std::uint32_t tag = asyncTag_i;
  logCommand_i.log(logCode, path);
  requireConnected(path);
  VQConnectionProxy* const record = handle();
  if (batching_i && !batchHeld_i) batchHeld_i = vqAPI::holdUnansweredWrites(record, true) == VQ_RESULT_SUCCESS;
  const VQResult_enum result = call(record, path.c_str(), tag);
  if (result == VQ_RESULT_NO_ASYNC) return false;
  check(result, path);
  asyncRequests_i.track(command, path, tag, timeTracker_i);
  return true;
}

void DAQConnection::endBatch() noexcept {
  batching_i = false;
  if (!batchHeld_i) return;
  batchHeld_i = false;
  // Sends what is queued; a connection that failed meanwhile says so at its
  // next call.
  try {
    if (initialized_i) vqAPI::holdUnansweredWrites(handle(), false);
  } catch (const std::exception& e) {
    VQLOG(error) << "The queued requests to " << host_i << ":" << port_i << " were not sent: " << e.what();
  }
}

bool DAQConnection::asyncGetAsEvent(const std::string& path) {
  return asyncRequest(vqAPIAsyncGetValueAsPollData, kAsyncGetAsEvent, logcode::getAsEvent, path);
}

std::uint32_t DAQConnection::watchedGetAsEvent(const std::string& path) {
  if (!asyncGetAsEvent(path)) return 0;
  AnswerWatch watch;
  watch.tag_i = asyncTag_i;
  watch.path_i = polledPath(path);
  answerWatches_i.push_back(std::move(watch));
  return asyncTag_i;
}

WatchedAnswer_enum DAQConnection::answerTo(std::uint32_t tag) { return takeAnswer(tag).state; }

DAQConnection::WatchedReply DAQConnection::takeAnswer(std::uint32_t tag) {
  WatchedReply reply;
  const auto watch = std::find_if(answerWatches_i.begin(), answerWatches_i.end(),
                                  [tag](const AnswerWatch& w) { return w.tag_i == tag; });
  if (tag == 0 || watch == answerWatches_i.end()) return reply;
  if (!watch->replied_i && asyncRequests_i.tracks(tag)) {
    reply.state = WatchedAnswer_enum::awaited;
    return reply;
  }
  // A successful reply comes after the value it answers with; one that
  // failed sends none, though an older answer of the path may have come
  // meanwhile.
  const bool answered = watch->replied_i && watch->succeeded_i && watch->valueSeen_i;
  if (answered) {
    reply.state = WatchedAnswer_enum::value;
    reply.value = watch->answer_i;
    reply.overtaken = watch->overtaken_i;
  }
  answerWatches_i.erase(watch);
  return reply;
}

std::vector<std::string> DAQConnection::watchedSince(std::uint32_t tag) const {
  std::vector<std::string> paths;
  for (const AnswerWatch& watch : answerWatches_i) {
    // Tags count up and wrap past 0: "after" is the distance forward.
    if (tag == 0 || static_cast<std::uint32_t>(watch.tag_i - tag) - 1U < 0x80000000U) paths.push_back(watch.path_i);
  }
  return paths;
}

void DAQConnection::forgetAnswer(std::uint32_t tag) noexcept {
  answerWatches_i.erase(std::remove_if(answerWatches_i.begin(), answerWatches_i.end(),
                                       [tag](const AnswerWatch& w) { return w.tag_i == tag; }),
                        answerWatches_i.end());
}

std::vector<std::string> DAQConnection::awaitedAnswers() const {
  std::vector<std::string> paths;
  for (const AnswerWatch& watch : answerWatches_i) {
    if (!watch.replied_i && asyncRequests_i.tracks(watch.tag_i)) paths.push_back(watch.path_i);
  }
  return paths;
}

namespace {

// A setting's value as its exact text: an integer's digits, a double's 17
// significant digits; empty for another kind of node.
std::string settingText(const vqNode& node) {
  if (const auto* integer = dynamic_cast<const vqData<CoreInteger>*>(&node)) {
    const CoreInteger& sample = !integer->empty() && !integer->latestChunk().samples.empty()
                                    ? integer->latestChunk().samples.back()
                                    : integer->lastSample();
    return std::to_string(sample.value);
  }
  const double value = node.toDouble();
  if (std::isnan(value)) return std::string();
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

}  // namespace

void DAQConnection::noteWatchedValue(const std::string& path, tickType stamp, const vqNode& node) noexcept {
  for (AnswerWatch& watch : answerWatches_i) {
    if (watch.path_i != path) continue;
    if (watch.replied_i) {
      // A value after the reply: the answer is no longer what the node holds.
      watch.overtaken_i = true;
      continue;
    }
    watch.valueSeen_i = true;
    watch.newestSeen_i = std::max(watch.newestSeen_i, stamp);
    try {
      watch.values_i.emplace_back(stamp, settingText(node));
    } catch (...) {
      watch.values_i.clear();
    }
  }
}

void DAQConnection::noteWatchedReply(const VQAsyncReply& reply, const AsyncRequest& request) {
  // A reply names the stamp of the sample that answered it, and one push
  // carries a node's samples before its replies: a later get's answer may
  // have come before an earlier get's reply, and one sample may answer both.
  // Where the stamps are known, a get is answered when a sample that new
  // has come.
  const bool stamped = reply.sampleTimeStamp != 0;
  std::string path;
  for (AnswerWatch& watch : answerWatches_i) {
    if (watch.replied_i) continue;
    if (watch.tag_i == reply.tag) {
      watch.replied_i = true;
      watch.succeeded_i = reply.resultCode == 0;
      if (stamped && watch.newestSeen_i != 0) watch.valueSeen_i = watch.newestSeen_i >= reply.sampleTimeStamp;
      // One push may carry a later value of the node (another client's
      // change) before this reply: the answer is the sample it names.
      for (const auto& [at, text] : watch.values_i) {
        if (!stamped || at == 0 || at <= reply.sampleTimeStamp) {
          watch.answer_i = text;
        } else {
          watch.overtaken_i = true;
        }
      }
      watch.values_i.clear();
      continue;
    }
    if (request.command_i != kAsyncGetAsEvent) continue;
    if (path.empty()) path = polledPath(request.path_i);
    // Without stamps: the server answers the gets of one node in their
    // order, so what came of the path so far answered the earlier get (the
    // value before the set).
    if (watch.path_i == path && !(stamped && watch.newestSeen_i != 0)) {
      watch.valueSeen_i = false;
      watch.values_i.clear();
    }
  }
}

void DAQConnection::wantWhileAway(const std::string& path) {
  // Asked for while the data server is away (a view opened meanwhile): the
  // reconnection subscribes it with the rest, as an unsubscribe meanwhile
  // is kept too.
  if (!connected_i && reconnecting_i) subscribed_i.insert(path);
}

bool DAQConnection::asyncSubscribe(const std::string& path) {
  wantWhileAway(path);
  if (!asyncRequest(vqAPIAsyncSubscribe, kAsyncSubscribe, logcode::subscribe, path)) return false;
  subscribed_i.insert(path);
  return true;
}

// ---- Listing ----------------------------------------------------------------

std::string DAQConnection::listing(const std::string& path, int flags) {
  int size = kFirstListingSize;
  for (;;) {
    // Not zero-filled: the C API writes the terminating zero itself, and a
    // large buffer stays untouched beyond what the listing needs.
    std::unique_ptr<char[]> buffer(new char[static_cast<std::size_t>(size)]);
    buffer[0] = '\0';
    const VQResult_enum result = vqAPIListNodes(handle(), path.c_str(), buffer.get(), size, flags);
    if (result == VQ_RESULT_SUCCESS) return std::string(buffer.get());
    if (result != VQ_RESULT_LENGTH || size == INT_MAX) VQ_THROW(VQAPIException(result, path));
    size = size > INT_MAX / 10 ? INT_MAX : size * 10;
  }
}

void DAQConnection::listNodes(const std::string& path, std::size_t flags, std::vector<std::string>& paths) {
  logCommand_i.log(logcode::listNodes, path, static_cast<unsigned long>(flags));
  requireConnected(path);
  const std::string text = listing(path, static_cast<int>(static_cast<std::uint32_t>(flags)));
  paths.clear();
  boost::algorithm::split(paths, text, [](char ch) { return ch == '\n'; });
}

// ---- Device operations ------------------------------------------------------

void DAQConnection::echoDevice(const std::string& path) {
  requireConnected();
  logCommand_i.log(logcode::echoDevice, path);
  check(vqAPIEchoDevice(handle(), path.c_str()), std::string());
}

void DAQConnection::sync() {
  requireConnected();
  logCommand_i.log(logcode::sync);
  const VQResult_enum result = vqAPISync(handle());
  if (result != VQ_RESULT_SUCCESS) VQ_THROW(VQAPIException(result));
}

void DAQConnection::update() {
  if (!connected_i) return;
  logCommand_i.log(logcode::update);
  const VQResult_enum result = vqAPIUpdateDevices(handle());
  if (result != VQ_RESULT_SUCCESS) VQ_THROW(VQAPIException(result));
}

void DAQConnection::connectDevice(const std::string& serial, const std::string& deviceInterface,
                                  const std::string& parameters) {
  if (!connected_i) return;
  // With its arguments: a replayed log connects the same device.
  logCommand_i.log(logcode::connectDevice, {serial, deviceInterface, parameters});
  const VQResult_enum result = vqAPIConnectDevice(handle(), serial.c_str(), deviceInterface.c_str(),
                                                  parameters.c_str());
  // The failure names the device it concerns.
  if (result != VQ_RESULT_SUCCESS) VQ_THROW(VQAPIException(result, serial));
}

void DAQConnection::disconnectDevice(const std::string& serial) {
  if (!connected_i) return;
  logCommand_i.log(logcode::disconnectDevice, serial);
  const VQResult_enum result = vqAPIDisconnectDevice(handle(), serial.c_str());
  if (result != VQ_RESULT_SUCCESS) VQ_THROW(VQAPIException(result, serial));
}

// ---- Command log ------------------------------------------------------------

void DAQConnection::logOn(std::uint32_t mask, const std::string& file, std::uint32_t style, mode_t mode,
                          FreshFile::Existing existing) {
  if (!logFileOpen_i) {
    logFile_i.open(file, mode, existing);
    if (!logFile_i.is_open()) VQ_THROW(VQException("Cannot open log file."));
    logFileOpen_i = true;
    // A script of its own: it begins with the header.
    logCommand_i.restartHeader();
  }
  // A Python script connects to the server this connection uses.
  logCommand_i.setServer(host_i, port_i);
  logCommand_i.setMask(mask);
  logCommand_i.updateStyle(style);
}

void DAQConnection::logOff() {
  logFile_i.close();
  logCommand_i.setMask(0xFFFFFFFFu);
  logFileOpen_i = false;
}

void DAQConnection::getLastLogEntry(std::string& entry) {
  entry = std::move(lastLogEntry_i);
  lastLogEntry_i.clear();
}

// ---- Time bases -------------------------------------------------------------

double DAQConnection::getTimeBase(const std::string& path) {
  std::string base;
  // A device's own path ("/dev0") has the device's time base too.
  if (!extractBasePath(path, base) && !extractBasePath(path + "/", base)) {
    VQ_THROW(VQAPIException::withStatus(
        VQ_RESULT_NOT_FOUND,
        "Could not extract base path from " + path + ": a time base is a device's (/dev0/demods/0/sample)."));
  }
  const auto cached = timeBases_i.find(base);
  if (cached != timeBases_i.end()) return cached->second;
  const std::string clockPath = (base == "/session/" ? std::string("/vq/") : base) + "clockbase";
  // A look-up of the client's own (a poll's new node): not the user's call.
  double clock = 0;
  {
    const LogSuspended unlogged(logCommand_i);
    clock = getDouble(clockPath);
  }
  const double timeBase = 1.0 / clock;
  if (!(timeBase > 0) || !std::isfinite(timeBase)) {
    // Asked again at the next node: the device may not have told its clock yet.
    VQLOG(warning) << "Clock base " << clock << " of " << clockPath
                   << " is no positive finite frequency; assuming 210 MHz.";
    return kDefaultTimeBase;
  }
  timeBases_i.emplace(base, timeBase);
  return timeBase;
}

}  // namespace norvex
