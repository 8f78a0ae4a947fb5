#include "SubscriptionHandlers.hpp"

#include "DAQConnection.hpp"
#include "DAQNode.hpp"
#include "ModuleAccessor.hpp"
#include "Subscriber.hpp"
#include "VQAPIException.hpp"
#include "VQLogger.hpp"

#include <boost/lexical_cast.hpp>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>

namespace norvex {

// ---- Conversions ------------------------------------------------------------

std::string doubleToText(double value) {
  if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char text[64];
  std::snprintf(text, sizeof text, "%.*g", 17, value);
  return text;
}

std::string intToText(std::int64_t value) { return std::to_string(value); }

double textToDouble(const std::string& text) { return boost::lexical_cast<double>(text); }

std::int64_t textToInt(const std::string& text) {
  std::size_t digits = text.empty() ? 0 : (text[0] == '+' || text[0] == '-') ? 1 : 0;
  if (digits == text.size() || text.find_first_not_of("0123456789", digits) != std::string::npos) {
    throw boost::bad_lexical_cast(typeid(std::string), typeid(std::int64_t));
  }
  return boost::lexical_cast<std::int64_t>(text);
}

std::int64_t truncateToInt(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (value <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

// ---- Base -------------------------------------------------------------------

void SubscriptionHandlerBase::dropExpiredSubscribers() {
  subscribers_i.erase(std::remove_if(subscribers_i.begin(), subscribers_i.end(),
                                     [](const std::weak_ptr<SubscriberBase>& entry) { return entry.expired(); }),
                      subscribers_i.end());
}

void SubscriptionHandlerBase::notifySubscribers(const std::string& path) {
  // A callback may attach or detach subscribers of this very path: walk a
  // copy taken before the first call.
  const std::vector<std::weak_ptr<SubscriberBase>> subscribers = subscribers_i;
  // One subscriber that fails keeps none of the others from hearing of the
  // change (the field that shows the value among them); the first failure
  // goes on once all have heard.
  std::exception_ptr failure;
  for (const auto& entry : subscribers) {
    try {
      if (const std::shared_ptr<SubscriberBase> subscriber = entry.lock()) subscriber->onPathChanged(path);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
  if (path_i.rfind("/local/", 0) == 0 || path_i.rfind("/module/", 0) == 0) {
    lastNotified_i = getString();
    notified_i = true;
  }
}

bool SubscriptionHandlerBase::revertToNotified() {
  if (!notified_i || getString() == lastNotified_i) return false;
  setString(lastNotified_i, false);
  return true;
}

namespace {

// A subscriber that throws still ends the step: the value is not offered to
// every later update again.
struct NextGeneration {
  std::uint64_t& generation;
  ~NextGeneration() { ++generation; }
};

}  // namespace

// ---- Local ------------------------------------------------------------------

void SubscriptionHandlerLocalBase::notify(const DAQNodeTree&, const std::string& path) {
  const NextGeneration next{generation_i};
  if (isChanged()) {
    notifySubscribers(path);
  } else if (autoReset_i && revertToInit()) {
    notifySubscribers(path);
  }
}

void SubscriptionHandlerLocalDouble::setDouble(double value, bool init) {
  if (init && initialised_i) {
    markChanged();
    return;
  }
  value_i = value;
  if (init) {
    initValue_i = value;
    initialised_i = true;
  }
  markChanged();
}

void SubscriptionHandlerLocalDouble::setInt(std::int64_t value, bool) {
  value_i = static_cast<double>(value);
  markChanged();
}

bool SubscriptionHandlerLocalDouble::revertToInit() {
  if (value_i == initValue_i) return false;
  value_i = initValue_i;
  return true;
}

void SubscriptionHandlerLocalInt::setString(const std::string& value, bool init) {
  std::int64_t converted = 0;
  try {
    converted = textToInt(value);
  } catch (const boost::bad_lexical_cast&) {
    VQLOG(warning) << "Ignored invalid integer input on path " << path_i;
    markChanged();
    return;
  }
  setInt(converted, init);
}

void SubscriptionHandlerLocalInt::setInt(std::int64_t value, bool init) {
  if (init && initialised_i) {
    markChanged();
    return;
  }
  value_i = value;
  if (init) {
    initValue_i = value;
    initialised_i = true;
  }
  markChanged();
}

bool SubscriptionHandlerLocalInt::revertToInit() {
  if (value_i == initValue_i) return false;
  value_i = initValue_i;
  return true;
}

void SubscriptionHandlerLocalString::setString(const std::string& value, bool init) {
  if (init && initialised_i) {
    markChanged();
    return;
  }
  value_i = value;
  if (init) {
    initValue_i = value;
    initialised_i = true;
  }
  markChanged();
}

bool SubscriptionHandlerLocalString::revertToInit() {
  if (value_i == initValue_i) return false;
  value_i = initValue_i;
  return true;
}

SubscriptionHandlerLocalThreadSync::SubscriptionHandlerLocalThreadSync(const std::string& path)
    : SubscriptionHandlerLocalBase(path) {
  generation_i = 1;
}

void SubscriptionHandlerLocalThreadSync::markChanged() {
  boost::lock_guard<boost::mutex> lock(mutex_i);
  changedGeneration_i = generation_i;
}

bool SubscriptionHandlerLocalThreadSync::isChanged() {
  boost::lock_guard<boost::mutex> lock(mutex_i);
  return changedGeneration_i >= generation_i;
}

void SubscriptionHandlerLocalThreadSync::notify(const DAQNodeTree&, const std::string& path) {
  bool changed = false;
  {
    // A mark from another thread lands before the step (seen now) or after
    // it (seen at the next update), never in between.
    boost::lock_guard<boost::mutex> lock(mutex_i);
    changed = changedGeneration_i >= generation_i;
    ++generation_i;
  }
  if (changed) notifySubscribers(path);
}

// ---- Node and module rule ---------------------------------------------------

void SubscriptionHandlerRemoteBase::notify(const DAQNodeTree& polledData, const std::string& path) {
  const std::shared_ptr<vqNode> node = sourceNode(polledData);
  const bool holdsData = node && !node->empty();
  // Held: a mark made meanwhile is kept for the update after the hold.
  if (holdsOwnValue(holdsData ? node.get() : nullptr)) return;
  const NextGeneration next{generation_i};
  if (!holdsData) {
    if (isChanged()) notifySubscribers(path);
    return;
  }
  const std::uint64_t latest = node->getLatestTimeStamp();
  // A time stamp before the last one is news as well: the device started
  // anew and counts from its start again.
  const bool news = !valueTaken_i || latest != lastTimeStamp_i;
  if (!news && !isChanged()) return;
  if (news || !ownValue_i) {
    valueTaken_i = true;
    lastTimeStamp_i = latest;
    ownValue_i = false;
    updateFromNode(node);
  }
  notifySubscribers(path);
}

namespace {

// The node's newest value: the last sample of its last chunk, else its own
// last-value record; null for another kind of node.
template <typename T>
const T* newestValue(const vqNode& node) {
  const auto* data = dynamic_cast<const vqData<T>*>(&node);
  if (data == nullptr) return nullptr;
  if (!data->empty() && !data->latestChunk().samples.empty()) return &data->latestChunk().samples.back();
  return &data->lastSample();
}

}  // namespace

SubscriptionHandlerModuleBase::SubscriptionHandlerModuleBase(const std::string& path,
                                                             std::shared_ptr<ModuleAccessorBase> accessor)
    : SubscriptionHandlerRemoteBase(path, 0), accessor_i(std::move(accessor)), resultKey_i(path_i) {
  if (!accessor_i) return;
  const std::string modulePath = accessor_i->modulePath();
  const std::size_t at = resultKey_i.find(modulePath);
  if (at != std::string::npos) resultKey_i.erase(at, modulePath.size());
}

std::shared_ptr<vqNode> SubscriptionHandlerModuleBase::sourceNode(const DAQNodeTree&) { return resultNode(); }

std::shared_ptr<vqNode> SubscriptionHandlerModuleBase::resultNode() const {
  const DAQNodeTree& results = accessor_i->results();
  const auto found = results.find(resultKey_i);
  return found == results.end() ? nullptr : found->second;
}

template <typename Set>
void SubscriptionHandlerModuleBase::write(bool init, Set set) {
  if (init && initialised_i) {
    markChanged();
    return;
  }
  // The module holds the value at once, but its results show it only from
  // the next read on: until then the value set stands over what they hold.
  // That includes what the read of this very update brought (an earlier
  // path's callback may be what set the value): it dates from before the
  // set, so its stamp counts as seen. A set the module refused leaves the
  // value it had.
  if (set()) {
    ownValue_i = true;
    const std::shared_ptr<vqNode> node = resultNode();
    if (node && !node->empty()) {
      valueTaken_i = true;
      lastTimeStamp_i = node->getLatestTimeStamp();
    }
  }
  if (init) initialised_i = true;
  markChanged();
}

void SubscriptionHandlerModuleDouble::setDouble(double value, bool init) {
  write(init, [&] {
    if (!accessor_i->setDouble(path_i, value)) return false;
    value_i = value;
    return true;
  });
}

void SubscriptionHandlerModuleDouble::updateFromNode(const std::shared_ptr<vqNode>& node) {
  if (const CoreDouble* sample = newestValue<CoreDouble>(*node)) value_i = sample->value;
}

void SubscriptionHandlerModuleInt::setString(const std::string& value, bool init) {
  std::int64_t converted = 0;
  try {
    converted = textToInt(value);
  } catch (const boost::bad_lexical_cast&) {
    VQLOG(warning) << "Ignored invalid integer input on path " << path_i;
    markChanged();
    return;
  }
  setInt(converted, init);
}

void SubscriptionHandlerModuleInt::setInt(std::int64_t value, bool init) {
  write(init, [&] {
    if (!accessor_i->setInt(path_i, value)) return false;
    value_i = value;
    return true;
  });
}

void SubscriptionHandlerModuleInt::updateFromNode(const std::shared_ptr<vqNode>& node) {
  if (const CoreInteger* sample = newestValue<CoreInteger>(*node)) value_i = sample->value;
}

void SubscriptionHandlerModuleString::setString(const std::string& value, bool init) {
  write(init, [&] {
    if (!accessor_i->setString(path_i, value)) return false;
    value_i = value;
    return true;
  });
}

void SubscriptionHandlerModuleString::updateFromNode(const std::shared_ptr<vqNode>& node) {
  if (const std::string* sample = newestValue<std::string>(*node)) value_i = *sample;
}

SubscriptionHandlerNodeBase::SubscriptionHandlerNodeBase(const std::string& path, DAQConnection& connection)
    : SubscriptionHandlerRemoteBase(path, 1), connection_i(&connection) {
  // The data server refuses a path that names no device yet ("//oscs/0/freq"
  // before the session's device is chosen) with an error; the older server
  // takes it, and the first family's scope view streams only with it.
  const bool noDevice = path_i.rfind("//", 0) == 0;
  if (path_i.empty() || (noDevice && connection_i->apiLevel() != VQ_API_VERSION_1)) return;
  try {
    connection_i->asyncSubscribe(path_i);
    connection_i->asyncGetAsEvent(path_i);
    subscribed_i = true;
  } catch (const VQAPIException&) {
    // While the data server is away the connection keeps the subscription
    // for its return; this handler gives it up again when it ends.
    subscribed_i = !connection_i->isConnected();
    VQLOG(debug) << "Ignored error during subscribing of node " << path_i;
  }
}

SubscriptionHandlerNodeBase::~SubscriptionHandlerNodeBase() {
  connection_i->forgetAnswer(awaitedAnswer_i);
  if (!subscribed_i) return;
  // Also while the data server is away: the connection forgets the
  // subscription, where it cannot tell the server.
  const bool told = connection_i->isConnected();
  try {
    connection_i->unsubscribe(path_i);
  } catch (const VQAPIException&) {
    if (told) VQLOG(warning) << "Ignored error during unsubscribing of node " << path_i;
  }
  VQLOG(debug) << "Unsubscribing path " << path_i;
}

bool SubscriptionHandlerNodeBase::repeatedInit(bool init) {
  if (!init || !initialised_i) return false;
  markChanged();
  return true;
}

std::shared_ptr<vqNode> SubscriptionHandlerNodeBase::sourceNode(const DAQNodeTree& polledData) {
  const auto found = polledData.find(path_i);
  return found == polledData.end() ? nullptr : found->second;
}

template <typename Send>
void SubscriptionHandlerNodeBase::write(bool init, const char* operation, Send send) {
  try {
    // The device's value comes back with the polled data and is what the
    // subscribers see then.
    if (init) {
      connection_i->asyncGetAsEvent(path_i);
    } else {
      connection_i->forgetAnswer(awaitedAnswer_i);
      awaitedAnswer_i = 0;
      send();
      ownValue_i = true;
      awaitedAnswer_i = connection_i->watchedGetAsEvent(path_i);
    }
  } catch (const VQAPIException&) {
    if (init) {
      VQLOG(debug) << "Ignored error during subscribing of node " << path_i;
    } else {
      VQLOG(warning) << "Ignored error during " << operation << " of node " << path_i;
    }
  }
  if (init) initialised_i = true;
}

bool SubscriptionHandlerNodeBase::holdsOwnValue(const vqNode* node) {
  if (awaitedAnswer_i == 0) return false;
  const WatchedAnswer_enum answer = connection_i->answerTo(awaitedAnswer_i);
  if (answer == WatchedAnswer_enum::awaited) return true;
  awaitedAnswer_i = 0;
  if (answer == WatchedAnswer_enum::value) {
    // The device's answer to the set is shown even when it comes stamped as
    // the value held before (a set the device refused).
    valueTaken_i = false;
  } else {
    // No answer came: what the node holds is older than the set, which every
    // subscriber hears of now.
    if (node != nullptr) {
      valueTaken_i = true;
      lastTimeStamp_i = node->getLatestTimeStamp();
    }
    markChanged();
  }
  return false;
}

void SubscriptionHandlerNodeDouble::setDouble(double value, bool init) {
  if (repeatedInit(init)) return;
  value_i = value;
  write(init, "setDouble", [&] { connection_i->setDouble(path_i, value); });
}

void SubscriptionHandlerNodeDouble::updateFromNode(const std::shared_ptr<vqNode>& node) {
  if (const CoreDouble* sample = newestValue<CoreDouble>(*node)) {
    value_i = sample->value;
  } else if (const CoreInteger* integer = newestValue<CoreInteger>(*node)) {
    VQLOG(warning) << "Data type mismatch on path " << path_i << " (expected double).";
    value_i = static_cast<double>(integer->value);
  }
}

void SubscriptionHandlerNodeInt::setString(const std::string& value, bool init) {
  std::int64_t converted = 0;
  try {
    converted = textToInt(value);
  } catch (const boost::bad_lexical_cast&) {
    VQLOG(warning) << "Ignored invalid integer input on path " << path_i;
    markChanged();
    return;
  }
  setInt(converted, init);
}

void SubscriptionHandlerNodeInt::setInt(std::int64_t value, bool init) {
  if (repeatedInit(init)) return;
  value_i = value;
  write(init, "setInt", [&] { connection_i->setInt(path_i, value); });
}

void SubscriptionHandlerNodeInt::updateFromNode(const std::shared_ptr<vqNode>& node) {
  if (const CoreInteger* sample = newestValue<CoreInteger>(*node)) {
    value_i = sample->value;
  } else if (const vqDioSample* dio = newestValue<vqDioSample>(*node)) {
    value_i = static_cast<std::uint32_t>(dio->bits);
  }
}

void SubscriptionHandlerNodeString::setString(const std::string& value, bool init) {
  if (repeatedInit(init)) return;
  value_i = value;
  write(init, "setByte",
        [&] { connection_i->setByte(path_i, reinterpret_cast<const std::uint8_t*>(value.data()), value.size()); });
}

void SubscriptionHandlerNodeString::updateFromNode(const std::shared_ptr<vqNode>& node) {
  if (const std::string* sample = newestValue<std::string>(*node)) value_i = *sample;
}

}  // namespace norvex
