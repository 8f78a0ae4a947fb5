#pragma once
// The session's path registry: one handler per subscribed path, holding the
// path's value and its subscribers (weakly). Local paths (/local/) live here,
// module paths (/module/<tab>/<module>/...) in a measurement module, every
// other path on the device. Once per poll, update() calls each subscriber of
// each changed path back, once.

#include <boost/thread/mutex.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace norvex {

class DAQConnection;
class DAQNodeTree;
class ModuleAccessorBase;
class ModuleContainer;
class SubscriberBase;
struct WebServerProperties;
class vqNode;

class SubscriptionHandlerBase {
public:
  explicit SubscriptionHandlerBase(const std::string& path) : path_i(path) {}
  virtual ~SubscriptionHandlerBase() = default;
  SubscriptionHandlerBase(const SubscriptionHandlerBase&) = delete;
  SubscriptionHandlerBase& operator=(const SubscriptionHandlerBase&) = delete;

  virtual std::string getString() = 0;
  virtual double getDouble() = 0;
  virtual std::int64_t getInt() = 0;
  virtual void setString(const std::string& value, bool init) = 0;
  virtual void setDouble(double value, bool init) = 0;
  virtual void setInt(std::int64_t value, bool init) = 0;
  virtual void notify(const DAQNodeTree& polledData, const std::string& path) = 0;
  virtual void markChanged() = 0;
  virtual bool revertToInit() = 0;

  const std::string& path() const { return path_i; }
  // Attach order; expired entries stay until the next update that notifies
  // the path.
  std::vector<std::weak_ptr<SubscriberBase>>& subscribers() { return subscribers_i; }
  void dropExpiredSubscribers();
  bool readOnlyUI() const { return readOnlyUI_i; }
  bool hiddenUI() const { return hiddenUI_i; }
  void setReadOnlyUIState(bool readOnly) { readOnlyUI_i = readOnly; }
  void setHiddenUIState(bool hidden) { hiddenUI_i = hidden; }
  bool autoReset() const { return autoReset_i; }
  void setAutoReset() { autoReset_i = true; }
  bool initialised() const { return initialised_i; }

  // A check a page object puts on the values the page may set: it throws a
  // VQException for a value it refuses, which is then never stored.
  using ValueCheck = std::function<void(const std::string& value)>;
  void setValueCheck(ValueCheck check) { valueCheck_i = std::move(check); }
  const ValueCheck& valueCheck() const { return valueCheck_i; }
  // After a subscriber failed on a new value: the local or module value the
  // subscribers last took without failing comes back; false when there is
  // none or it is already the value.
  bool revertToNotified();

protected:
  // Calls every live subscriber back with the path, in attach order.
  void notifySubscribers(const std::string& path);

  std::string path_i;
  std::vector<std::weak_ptr<SubscriberBase>> subscribers_i;
  bool readOnlyUI_i = false;
  bool hiddenUI_i = false;
  bool autoReset_i = false;
  bool initialised_i = false;
  ValueCheck valueCheck_i;
  // Kept for local and module paths only: a device value is the device's.
  bool notified_i = false;
  std::string lastNotified_i;
};

using SubscriptionHandlerPtr = std::shared_ptr<SubscriptionHandlerBase>;

class HTMLPathSubscription {
public:
  HTMLPathSubscription(DAQConnection& connection, WebServerProperties* properties, ModuleContainer& modules)
      : connection_i(connection), properties_i(properties), modules_i(modules) {}
  HTMLPathSubscription(const HTMLPathSubscription&) = delete;
  HTMLPathSubscription& operator=(const HTMLPathSubscription&) = delete;

  // The handler of the path, made on first use by the path's kind and the
  // type word; null (with an error logged) for a module path that is
  // malformed or whose module is not registered.
  SubscriptionHandlerPtr addHandler(const std::string& path, const std::string& type);
  // The existing handler, or null.
  SubscriptionHandlerPtr findHandler(const std::string& path) const;
  // The path has a handler with at least one live subscriber; nothing is
  // created.
  bool isSubscribed(const std::string& path) const;
  // A local value changed after the last update had passed its path (a
  // change handler set it): its own handlers run with the next update.
  // Changes another thread marks are not counted.
  bool localChangesPending() const;
  // Erases the path's handler (its last subscriber left).
  void removeHandler(const std::string& path);

  // Once per poll: drops stopped modules, takes new module results, drops
  // handlers nobody subscribes and notifies the others in path order.
  // A subscriber or module that fails fails alone: its value reverts, the
  // walk goes on and the failure reporter gets the text. Session failures
  // (device lost, memory) pass on.
  void update(const DAQNodeTree& polledData);
  using FailureReporter = std::function<void(const std::string& path, const std::string& text)>;
  void setFailureReporter(FailureReporter reporter) { failureReporter_i = std::move(reporter); }

  // These need the path's handler: VQAPIException "Path '<path>' does not
  // exist." otherwise.
  void set(const std::string& path, std::int64_t value);
  void set(const std::string& path, double value);
  void set(const std::string& path, const std::string& value);
  void setIfChanged(const std::string& path, std::int64_t value);
  // A NaN held counts as different; a NaN or infinite new value never does.
  void setIfChanged(const std::string& path, double value);
  void setIfChanged(const std::string& path, const std::string& value);
  std::int64_t getInt(const std::string& path);
  double getDouble(const std::string& path);
  std::string getString(const std::string& path);
  void init(const std::string& path, std::int64_t value);
  void init(const std::string& path, double value);
  void init(const std::string& path, const std::string& value);
  // Ignored for a path without handler.
  void setAutoReset(const std::string& path);

  // From any thread: marks the path's handler changed (a thread-sync handler
  // does nothing else).
  void trigger(const std::string& path);
  // How many triggers there were: a change made by another thread, which
  // the next update reads.
  std::uint64_t triggers() const { return triggers_i.load(); }

  std::size_t size() const { return handlers_i.size(); }
  // Counts the subscribers attached here that have ended. Until one ends,
  // no handler holds an expired entry: update() then looks for none.
  const std::shared_ptr<std::atomic<std::uint64_t>>& departures() const { return departures_i; }
  DAQConnection& connection() { return connection_i; }
  WebServerProperties* properties() const { return properties_i; }

private:
  using Handlers = std::map<std::string, SubscriptionHandlerPtr>;
  SubscriptionHandlerBase& existing(const std::string& path, const char* operation) const;
  SubscriptionHandlerPtr makeHandler(const std::string& path, const std::string& type);
  void insert(const std::string& path, const SubscriptionHandlerPtr& handler);
  void reportFailure(const std::string& path, const std::string& text);
  // Runs the handler's value check, if any, on a value the page sets.
  static void checkValue(SubscriptionHandlerBase& handler, const std::string& value);

  DAQConnection& connection_i;
  WebServerProperties* properties_i;
  Handlers handlers_i;
  ModuleContainer& modules_i;
  // Guards inserts and erasures of handlers_i against the look-up of
  // trigger() from other threads; the session thread reads without it.
  mutable boost::mutex handlersMutex_i;
  FailureReporter failureReporter_i;
  // Counts inserts and erasures, so update() knows when to find its place
  // again after a callback changed the map.
  std::uint64_t mapVersion_i = 0;
  std::atomic<std::uint64_t> triggers_i{0};
  std::shared_ptr<std::atomic<std::uint64_t>> departures_i = std::make_shared<std::atomic<std::uint64_t>>(0);
  // departures_i when the last whole walk began.
  std::uint64_t departuresSeen_i = 0;
};

}  // namespace norvex
