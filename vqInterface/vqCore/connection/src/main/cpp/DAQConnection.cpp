// The connection's life, its single-value operations, node listing, time
// bases and the command-log switches. Polling and trees: DAQConnectionPoll.cpp.
#include "DAQConnection.hpp"

#include "AsyncCommands.hpp"
#include "ConnectionLog.hpp"
#include "ConnectionRecord.hpp"
#include "ConnectionWait.hpp"
#include "KeptSubscriptions.hpp"
#include "StreamRestarts.hpp"
#include "SubscriptionCheck.hpp"
#include "TaggedRequests.hpp"
#include "TimeBases.hpp"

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

constexpr std::size_t kByteBufferSize = vqAPI::kMaxByteValue;
// Holds a whole server's tree (a device's is some 20 kB): a listing the
// buffer cannot hold is asked for again, the whole listing a second time,
// which a session's start would pay for each of its listings.
constexpr int kFirstListingSize = 1 << 20;

}  // namespace

// ---- Life -----------------------------------------------------------------

DAQConnection::DAQConnection(const std::string& host, unsigned int port, VQAPIVersion_enum level)
    : host_i(host),
      port_i(port),
      apiLevel_i(level),
      timeBases_i(std::make_unique<TimeBases>()),
      byteBuffer_i(kByteBufferSize),
      log_i(std::make_unique<ConnectionLog>()),
      tagged_i(std::make_unique<TaggedRequests>()),
      subscribed_i(std::make_unique<KeptSubscriptions>()),
      restarts_i(std::make_unique<StreamRestarts>()) {
  VQEvent* event = vqAPIAllocateEventEx();
  if (event == nullptr) VQ_THROW(VQAPIException(VQ_RESULT_ALLOCATION_FAILED));
  event_i = std::shared_ptr<VQEvent>(event, vqAPIDeallocateEventEx);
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
  tagged_i->release();
  event_i.reset();
  log_i->release();
  timeBases_i->clear();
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
  subscribed_i->clear();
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
  tagged_i->recordReleased();
  // The new connection subscribes anew, watches with it.
  restarts_i->clearWatches();
  if (result != VQ_RESULT_SUCCESS) VQ_THROW(VQAPIException(result));
}

void DAQConnection::reconnect() {
  try {
    releaseRecord();
  } catch (const VQAPIException&) {
    // The record of a connection the server dropped may fail to close; it
    // is gone all the same.
  }
  tagged_i->clear();
  timeBases_i->clear();
  subscribed_i->reconnecting();
  connect();
}

void DAQConnection::resubscribe() {
  // The command log shows what its user did, not this.
  commandLog().suspend();
  // One write for all of them.
  const ConnectionBatch batch(*this);
  try {
    const std::set<std::string> paths = subscribed_i->paths();
    for (const std::string& path : paths) {
      if (!asyncSubscribe(path)) subscribe(path);
      // A wildcard names no one value to ask for; its nodes stream.
      if (path.find('*') == std::string::npos && !asyncGetAsEvent(path)) getAsEvent(path);
    }
  } catch (...) {
    commandLog().resume();
    throw;
  }
  commandLog().resume();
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
  if (settable_i && !settable_i(path)) VQ_THROW(VQAPIException(VQ_RESULT_READ_ONLY, path));
}

void DAQConnection::refuseSets(bool refuse) {
  if (refuse) {
    settable_i = [](const std::string&) { return false; };
  } else {
    settable_i = nullptr;
  }
}

void DAQConnection::check(VQResult_enum result, const std::string& path) const {
  if (result != VQ_RESULT_SUCCESS) VQ_THROW(VQAPIException(result, path));
}

// ---- Single values ----------------------------------------------------------

double DAQConnection::getDouble(const std::string& path) {
  commandLog().log(logcode::getDouble, path);
  requireConnected(path);
  double value = 0;
  check(vqAPIGetValueD(handle(), path.c_str(), &value), path);
  return value;
}

std::int64_t DAQConnection::getInt(const std::string& path) {
  commandLog().log(logcode::getInt, path);
  requireConnected(path);
  std::int64_t value = 0;
  check(vqAPIGetValueI(handle(), path.c_str(), &value), path);
  return value;
}

DAQConnection::Number DAQConnection::getNumber(const std::string& path, std::uint32_t logCode) {
  commandLog().log(logCode, path);
  requireConnected(path);
  Number number;
  check(vqAPI::getNumber(handle(), path.c_str(), number.real, number.whole, number.integer), path);
  return number;
}

void DAQConnection::getByte(const std::string& path, std::vector<std::uint8_t>& bytes) {
  commandLog().log(logcode::getByte, path);
  requireConnected(path);
  std::uint32_t length = 0;
  check(vqAPIGetValueB(handle(), path.c_str(), byteBuffer_i.data(), &length,
                       static_cast<std::uint32_t>(byteBuffer_i.size())),
        path);
  bytes.insert(bytes.end(), byteBuffer_i.begin(), byteBuffer_i.begin() + length);
}

vqDemodSample DAQConnection::getSample(const std::string& path) {
  commandLog().log(logcode::getSample, path);
  requireConnected(path);
  VQDemodSample raw{};
  check(vqAPIGetDemodSample(handle(), path.c_str(), &raw), path);
  return demodFrom(raw);
}

vqDioSample DAQConnection::getDioSample(const std::string& path) {
  commandLog().log(logcode::getDioSample, path);
  requireConnected(path);
  VQDIOSample raw{};
  check(vqAPIGetDIOSample(handle(), path.c_str(), &raw), path);
  vqDioSample sample;
  sample.timestamp = raw.timeStamp;
  sample.bits = raw.bits;
  return sample;
}

vqAuxInSample DAQConnection::getAuxInSample(const std::string& path) {
  commandLog().log(logcode::getAuxInSample, path);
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
  commandLog().log(logcode::setDouble, path, value);
  requireConnected(path);
  check(vqAPISetValueD(handle(), path.c_str(), value), path);
  restarts_i->noteSet(path, double(value));
}

void DAQConnection::setInt(const std::string& path, std::int64_t value) {
  requireSettable(path);
  commandLog().log(logcode::setInt, path, static_cast<long>(value));
  requireConnected(path);
  check(vqAPISetValueI(handle(), path.c_str(), value), path);
  restarts_i->noteSet(path, double(value));
}

void DAQConnection::setByte(const std::string& path, const std::uint8_t* data, std::size_t length) {
  requireSettable(path);
  commandLog().log(logcode::setByte, path, data, length);
  requireConnected(path);
  // The C API refuses a value longer than any byte value, the server one
  // longer than its node holds, both with VQ_RESULT_LENGTH: too large, not a
  // buffer too small. The first is asked here too, where 32 bits cannot
  // carry every length.
  const VQResult_enum result = length > kByteBufferSize
                                   ? VQ_RESULT_LENGTH
                                   : vqAPISetValueB(handle(), path.c_str(), data, static_cast<std::uint32_t>(length));
  if (result == VQ_RESULT_LENGTH) {
    const std::string most = length > kByteBufferSize
                                 ? "; a byte value holds at most " + std::to_string(kByteBufferSize) + " bytes"
                                 : "; the node holds fewer bytes";
    VQ_THROW(VQAPIException::withStatus(
        VQ_RESULT_LENGTH, "The value of " + std::to_string(length) + " bytes is too large for " + path + most + "."));
  }
  check(result, path);
}

double DAQConnection::syncSetDouble(const std::string& path, double value) {
  requireSettable(path);
  commandLog().log(logcode::syncSetDouble, path, value);
  requireConnected(path);
  // The C API hands back the value the device took (limited or rounded).
  check(vqAPISyncSetValueD(handle(), path.c_str(), &value), path);
  restarts_i->noteSet(path, double(value));
  return value;
}

std::int64_t DAQConnection::syncSetInt(const std::string& path, std::int64_t value) {
  requireSettable(path);
  commandLog().log(logcode::syncSetInt, path, static_cast<long>(value));
  requireConnected(path);
  check(vqAPISyncSetValueI(handle(), path.c_str(), &value), path);
  restarts_i->noteSet(path, double(value));
  return value;
}

void DAQConnection::asyncSetDouble(const std::string& path, double value) {
  requireSettable(path);
  commandLog().log(logcode::setDouble, path, value);
  requireConnected(path);
  check(vqAPIAsyncSetDoubleData(handle(), path.c_str(), value), path);
  restarts_i->noteSet(path, double(value));
}

void DAQConnection::subscribe(const std::string& path) {
  commandLog().log(logcode::subscribe, path);
  subscribed_i->wantWhileAway(path, connected_i);
  requireConnected(path);
  // As given: a page may bind paths of options its device lacks; the
  // clients check a user's subscription themselves (nodeToSubscribe).
  check(vqAPI::subscribeAsGiven(handle(), path.c_str()), path);
  subscribed_i->add(path);
  watchStopsOf(path);
}

void DAQConnection::watchStopsOf(const std::string& path) {
  if (!watchStops_i) return;
  restarts_i->want(path, true);
  // A setting the device lacks is taken without a word, as the stream's own.
  for (const std::string& setting : restarts_i->watch(path)) {
    check(vqAPI::subscribeAsGiven(handle(), setting.c_str()), setting);
  }
}

VQResult_enum DAQConnection::nodeToSubscribe(const std::string& path) {
  requireConnected(path);
  return vqAPI::nodeToSubscribe(handle(), path.c_str());
}

void DAQConnection::unsubscribe(const std::string& path) {
  commandLog().log(logcode::unsubscribe, path);
  // What the server sent since a poll last found nothing left is still on
  // its way, however long ago that was.
  restarts_i->noteUnsubscribe(path, subscribed_i->paths(),
                              std::chrono::duration<double>(std::chrono::steady_clock::now() - lastDrained_i).count());
  // Not wanted any more, even when the server cannot be told.
  subscribed_i->remove(path);
  restarts_i->want(path, false);
  const std::vector<std::string> unwatched = restarts_i->unwatch(path);
  requireConnected(path);
  // A setting a subscribed stream still watches stays subscribed: its events
  // then reach the gap check alone.
  if (restarts_i->watched(path)) return;
  check(vqAPIUnSubscribe(handle(), path.c_str()), path);
  for (const std::string& setting : unwatched) check(vqAPIUnSubscribe(handle(), setting.c_str()), setting);
  // A pattern may end a setting a stream it left still watches.
  for (const std::string& setting : restarts_i->endedStillWatched(path)) {
    check(vqAPI::subscribeAsGiven(handle(), setting.c_str()), setting);
  }
}

void DAQConnection::getAsEvent(const std::string& path) {
  commandLog().log(logcode::getAsEvent, path);
  requireConnected(path);
  check(vqAPIGetValueAsPollData(handle(), path.c_str()), path);
}

bool DAQConnection::asyncRequest(AsyncCall call, std::uint16_t command, std::uint32_t logCode,
                                 const std::string& path) {
  const std::uint32_t tag = tagged_i->nextTag();
  commandLog().log(logCode, path);
  requireConnected(path);
  VQConnectionProxy* const record = handle();
  tagged_i->holdInBatch(record);
  const VQResult_enum result = call(record, path.c_str(), tag);
  if (result == VQ_RESULT_NO_ASYNC) return false;
  check(result, path);
  tagged_i->track(command, path, tag);
  return true;
}

void DAQConnection::beginBatch() noexcept { tagged_i->beginBatch(); }

void DAQConnection::endBatch() noexcept {
  if (!tagged_i->endBatch()) return;
  // Sends what is queued; a connection that failed meanwhile says so at its
  // next call.
  try {
    if (initialized_i) vqAPI::holdUnansweredWrites(handle(), false);
  } catch (const std::exception& e) {
    VQLOG(error) << "The queued requests to " << host_i << ":" << port_i << " were not sent: " << e.what();
  }
}

bool DAQConnection::asyncGetAsEvent(const std::string& path) {
  return asyncRequest(vqAPIAsyncGetValueAsPollData, asynccommand::getAsEvent, logcode::getAsEvent, path);
}

std::uint32_t DAQConnection::watchedGetAsEvent(const std::string& path) {
  if (!asyncGetAsEvent(path)) return 0;
  return tagged_i->watchLast(path);
}

WatchedAnswer_enum DAQConnection::answerTo(std::uint32_t tag) { return takeAnswer(tag).state; }

DAQConnection::WatchedReply DAQConnection::takeAnswer(std::uint32_t tag) { return tagged_i->takeAnswer(tag); }

std::vector<std::string> DAQConnection::watchedSince(std::uint32_t tag) const { return tagged_i->watches().since(tag); }

void DAQConnection::forgetAnswer(std::uint32_t tag) noexcept { tagged_i->watches().forget(tag); }

std::vector<std::string> DAQConnection::awaitedAnswers() const { return tagged_i->awaitedAnswers(); }

std::uint32_t DAQConnection::lastTag() const { return tagged_i->lastTag(); }

AsyncRequestsContainer& DAQConnection::asyncRequests() noexcept { return tagged_i->requests(); }

const std::shared_ptr<vqAPI_AsyncSocket::TimeTracker>& DAQConnection::timeTracker() const noexcept {
  return tagged_i->timeTracker();
}

const std::set<std::string>& DAQConnection::subscribedPaths() const noexcept { return subscribed_i->paths(); }

bool DAQConnection::asyncSubscribe(const std::string& path) {
  subscribed_i->wantWhileAway(path, connected_i);
  if (!asyncRequest(vqAPIAsyncSubscribe, asynccommand::subscribe, logcode::subscribe, path)) return false;
  subscribed_i->add(path);
  watchStopsOf(path);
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
  commandLog().log(logcode::listNodes, path, static_cast<unsigned long>(flags));
  requireConnected(path);
  const std::string text = listing(path, static_cast<int>(static_cast<std::uint32_t>(flags)));
  paths.clear();
  boost::algorithm::split(paths, text, [](char ch) { return ch == '\n'; });
}

// ---- Device operations ------------------------------------------------------

void DAQConnection::echoDevice(const std::string& path) {
  requireConnected();
  commandLog().log(logcode::echoDevice, path);
  check(vqAPIEchoDevice(handle(), path.c_str()), std::string());
}

void DAQConnection::sync() {
  requireConnected();
  commandLog().log(logcode::sync);
  const VQResult_enum result = vqAPISync(handle());
  if (result != VQ_RESULT_SUCCESS) VQ_THROW(VQAPIException(result));
  // What came before the sync's reply is dropped, the watched settings'
  // changes among them: a stream switched off meanwhile would be taken for
  // one that runs. Their values come again, for the watch alone; a setting
  // the device lacks answers nothing.
  for (const std::string& setting : restarts_i->watchedAlone()) {
    static_cast<void>(vqAPIGetValueAsPollData(handle(), setting.c_str()));
  }
}

void DAQConnection::update() {
  if (!connected_i) return;
  commandLog().log(logcode::update);
  const VQResult_enum result = vqAPIUpdateDevices(handle());
  if (result != VQ_RESULT_SUCCESS) VQ_THROW(VQAPIException(result));
}

void DAQConnection::connectDevice(const std::string& serial, const std::string& deviceInterface,
                                  const std::string& parameters) {
  if (!connected_i) return;
  // With its arguments: a replayed log connects the same device.
  commandLog().log(logcode::connectDevice, {serial, deviceInterface, parameters});
  const VQResult_enum result = vqAPIConnectDevice(handle(), serial.c_str(), deviceInterface.c_str(),
                                                  parameters.c_str());
  // The failure names the device it concerns.
  if (result != VQ_RESULT_SUCCESS) VQ_THROW(VQAPIException(result, serial));
}

void DAQConnection::disconnectDevice(const std::string& serial) {
  if (!connected_i) return;
  commandLog().log(logcode::disconnectDevice, serial);
  const VQResult_enum result = vqAPIDisconnectDevice(handle(), serial.c_str());
  if (result != VQ_RESULT_SUCCESS) VQ_THROW(VQAPIException(result, serial));
  // The server keeps the device's subscriptions for its return: its streams
  // then come again after a pause that is no loss. What it sent before the
  // disconnect comes first, the pause then however long the device was
  // away. The streams' ends stay, so that the pause shows as the gap taken
  // for where each began again, and a loss after it is told.
  restarts_i->noteDisconnect(serial, subscribed_i->paths(),
                             std::chrono::duration<double>(std::chrono::steady_clock::now() - lastDrained_i).count());
}

// ---- Command log ------------------------------------------------------------

void DAQConnection::logOn(std::uint32_t mask, const std::string& file, std::uint32_t style, mode_t mode,
                          FreshFile::Existing existing) {
  log_i->on(mask, file, style, mode, existing, host_i, port_i);
}

void DAQConnection::logOff() { log_i->off(); }

void DAQConnection::getLastLogEntry(std::string& entry) { log_i->takeLastEntry(entry); }

LogCommand& DAQConnection::commandLog() { return log_i->command(); }

// ---- Time bases -------------------------------------------------------------

double DAQConnection::getTimeBase(const std::string& path) {
  return timeBases_i->get(path, [this](const std::string& clockPath) {
    // A look-up of the client's own (a poll's new node): not the user's call.
    const LogSuspended unlogged(commandLog());
    return getDouble(clockPath);
  });
}

}  // namespace norvex
