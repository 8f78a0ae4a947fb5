/*
 * Attaches subscribers to the handlers of their paths and keeps local parameters in step with
 * those handlers. subscribe stores the callback, adds the path, attaches the parameter and, for
 * types with a value, writes that value to the handler. From then on set writes the parameter's
 * copy and its handlers, while onPathChanged reads the handler's value back and runs the callback.
 * Handlers hold subscribers weakly, so one may end without detaching; its destructor raises a
 * shared count that makes update drop the expired entry. Attaching and detaching need an object
 * owned by a shared_ptr.
 */
#include "Subscriber.hpp"

#include "PathSubscription.hpp"
#include "SessionContext.hpp"
#include "VQLogger.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace norvex {

// ---- Paths ------------------------------------------------------------------

bool SubscriberBase::hasPath(const std::string& path) const {
  return std::find(paths_i.begin(), paths_i.end(), path) != paths_i.end();
}

void SubscriberBase::addPath(const std::string& path) {
  // Keeps the list free of duplicates, which removePath relies on: it erases only the first match.
  if (!hasPath(path)) paths_i.push_back(path);
}

void SubscriberBase::addPaths(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) addPath(path);
}

void SubscriberBase::removePath(const std::string& path) {
  const auto found = std::find(paths_i.begin(), paths_i.end(), path);
  if (found != paths_i.end()) paths_i.erase(found);
}

// ---- Attaching --------------------------------------------------------------

SubscriberBase::~SubscriberBase() {
  // The count is set once the subscriber has attached somewhere; one that never did has left no
  // entries to drop. By the time this runs the weak entries have already expired, so whoever sees
  // the new count can find them.
  if (departures_i) ++*departures_i;
}

std::shared_ptr<SubscriberBase> SubscriberBase::self() {
  // shared_from_this throws std::bad_weak_ptr without a living shared owner, so attaching and
  // detaching cannot be done from a constructor or destructor.
  return std::static_pointer_cast<SubscriberBase>(shared_from_this());
}

void SubscriberBase::activateSubscriptions() {
  const std::shared_ptr<SubscriberBase> me = self();
  HTMLPathSubscription& registry = context_i->paths_i;
  // Re-read the size: a hook may add paths.
  for (std::size_t i = 0; i < paths_i.size(); ++i) {
    // A copy, since a hook that adds paths may reallocate the vector and invalidate a reference
    // into it.
    const std::string path = paths_i[i];
    SubscriptionHandlerPtr handler = registry.findHandler(path);
    // The first subscriber of a path decides the kind of handler through its type name; later ones
    // share that handler whatever their own type.
    if (!handler) handler = registry.addHandler(path, typeName_i);
    // addHandler refuses malformed module paths and unregistered modules. The path stays in the
    // list, so a later call tries it again.
    if (!handler) continue;
    auto& list = handler->subscribers();
    const bool attached = std::any_of(list.begin(), list.end(),
                                      [&](const std::weak_ptr<SubscriberBase>& entry) { return entry.lock() == me; });
    // Makes repeated calls harmless: paths already attached are passed over and only new ones get
    // an entry.
    if (attached) continue;
    active_i = true;
    if (!departures_i) departures_i = registry.departures();
    // A newcomer takes over the UI state kept in the handler, so it also learns of states
    // published before it attached.
    setReadOnlyUI(handler->readOnlyUI());
    setHiddenUI(handler->hiddenUI());
    handler->subscribers().push_back(me);
  }
}

// Swaps the paths while those in both lists stay attached throughout. From {a, b} to {b, c},
// activation attaches c and passes over b, then only a is detached. The qualified calls bypass
// overrides in derived classes.
void SubscriberBase::replacePaths(std::vector<std::string> paths) {
  std::vector<std::string> dropped;
  for (const std::string& path : paths_i) {
    if (std::find(paths.begin(), paths.end(), path) == paths.end()) dropped.push_back(path);
  }
  paths_i = std::move(paths);
  SubscriberBase::activateSubscriptions();
  // Saved because detaching the dropped paths clears active_i although the kept ones are still
  // attached.
  const bool active = active_i;
  // Taken after activation, so paths added by a hook meanwhile are kept as well.
  std::vector<std::string> kept = std::move(paths_i);
  // deactivateSubscriptions works on paths_i, so the dropped paths stand in for it during that
  // call.
  paths_i = std::move(dropped);
  SubscriberBase::deactivateSubscriptions();
  paths_i = std::move(kept);
  active_i = active && !paths_i.empty();
}

void SubscriberBase::deactivateSubscriptions() {
  const std::shared_ptr<SubscriberBase> me = self();
  HTMLPathSubscription& registry = context_i->paths_i;
  for (const std::string& path : paths_i) {
    const SubscriptionHandlerPtr handler = registry.findHandler(path);
    if (!handler) continue;
    auto& list = handler->subscribers();
    // An expired entry locks to null and never equals me, so it stays. It keeps the list
    // non-empty, and the handler is then left for update to clear away.
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const std::weak_ptr<SubscriberBase>& entry) { return entry.lock() == me; }),
               list.end());
    active_i = false;
    if (list.empty()) registry.removeHandler(path);
  }
}

// ---- Binding ----------------------------------------------------------------

void SubscriberBase::registerCallback(const std::shared_ptr<LocalParameterBase>& parameter, const std::string& path,
                                      const LocalCallback& callback) {
  assert(parameter && "no parameter to bind");
  // The order matters: the callback is in place before the parameter can be notified, and
  // activation attaches only paths already in the list.
  parameter->setCallback(callback);
  parameter->addPath(path);
  parameter->activateSubscriptions();
}

void SubscriberBase::subscribe(const std::shared_ptr<LocalParameterInt>& parameter, const std::string& path,
                               const LocalCallback& callback) {
  registerCallback(parameter, path, callback);
  // init throws if the path has no handler. A module path that activation could only log as
  // illegal or unregistered therefore fails here.
  context_i->paths_i.init(path, parameter->get());
}

void SubscriberBase::subscribe(const std::shared_ptr<LocalParameterBool>& parameter, const std::string& path,
                               const LocalCallback& callback) {
  registerCallback(parameter, path, callback);
  // The cast selects the integer overload; a plain int would be ambiguous between the integer and
  // double versions of init.
  context_i->paths_i.init(path, std::int64_t(parameter->get() ? 1 : 0));
}

void SubscriberBase::subscribe(const std::shared_ptr<LocalParameterDouble>& parameter, const std::string& path,
                               const LocalCallback& callback) {
  registerCallback(parameter, path, callback);
  context_i->paths_i.init(path, parameter->get());
}

void SubscriberBase::subscribe(const std::shared_ptr<LocalParameterString>& parameter, const std::string& path,
                               const LocalCallback& callback) {
  registerCallback(parameter, path, callback);
  context_i->paths_i.init(path, parameter->get());
}

void SubscriberBase::subscribe(const std::shared_ptr<LocalParameterThreadSync>& parameter, const std::string& path,
                               const LocalCallback& callback) {
  // A thread sync carries no value, so there is nothing to write with init.
  registerCallback(parameter, path, callback);
}

void SubscriberBase::subscribe(const std::shared_ptr<LocalCallbackProxy>& parameter, const std::string& path,
                               const LocalCallback& callback) {
  registerCallback(parameter, path, callback);
}

std::shared_ptr<LocalParameterBool>& bindBool(SessionContext* context, std::shared_ptr<LocalParameterBool>& holder,
                                              const std::string& path, bool value) {
  holder = std::make_shared<LocalParameterBool>(context, value);
  // The empty callback has no live owner, so invokeCallback returns before reaching its empty
  // function. The parameter still follows the path through onPathChanged.
  holder->subscribe(holder, path, LocalCallback());
  return holder;
}

// ---- Local parameters -------------------------------------------------------

void LocalParameterBase::invokeCallback(const std::string& path) {
  if (suppressCallback_i) return;
  // Holding the owner for the length of the call keeps it from being destroyed while its callback
  // runs. If it has already ended, the callback is silently skipped.
  const std::shared_ptr<CallbackRegistrator> owner = callback_i.owner.lock();
  if (!owner) return;
  // An empty function with a live owner throws std::bad_function_call.
  callback_i.function(path);
}

namespace {

// Applies a change to the handler of each path. A path without a handler is logged and skipped, so
// the others still get the change.
template <typename Publish>
void publish(SessionContext* context, const std::vector<std::string>& paths, const char* what, Publish apply) {
  for (const std::string& path : paths) {
    const SubscriptionHandlerPtr handler = context->paths_i.findHandler(path);
    if (!handler) {
      VQLOG(warning) << "Path '" << path << "' for " << what << " not found.";
      continue;
    }
    apply(*handler);
  }
}

}  // namespace

void LocalParameterBase::setHiddenUI(bool hidden) const {
  publish(context_i, paths_i, "hiddenUI", [hidden](SubscriptionHandlerBase& handler) {
    // Stored in the handler for subscribers that attach later; the loop tells those already there.
    handler.setHiddenUIState(hidden);
    for (const auto& entry : handler.subscribers()) {
      if (const auto subscriber = entry.lock()) subscriber->setHiddenUI(hidden);
    }
  });
}

void LocalParameterBase::setReadOnlyUI(bool readOnly) const {
  for (const std::string& path : paths_i) norvex::publishReadOnlyUI(context_i, path, readOnly);
}

void publishReadOnlyUI(SessionContext* context, const std::string& path, bool readOnly) {
  publish(context, {path}, "readOnlyUI", [readOnly](SubscriptionHandlerBase& handler) {
    handler.setReadOnlyUIState(readOnly);
    for (const auto& entry : handler.subscribers()) {
      if (const auto subscriber = entry.lock()) subscriber->setReadOnlyUI(readOnly);
    }
  });
}

void LocalParameterBool::set(bool value) {
  suppressCallback_i = false;
  value_i = value;
  for (const std::string& path : paths_i) context_i->paths_i.set(path, std::int64_t(value ? 1 : 0));
}

bool LocalParameterBool::setIfChanged(bool value) {
  // Lifts the suppression even when the value is equal and nothing is written. The comparison is
  // with the parameter's own copy, not with the handler's value.
  suppressCallback_i = false;
  if (value == value_i) return false;
  set(value);
  return true;
}

void LocalParameterBool::onPathChanged(const std::string& path) {
  value_i = context_i->paths_i.getInt(path) != 0;
  invokeCallback(path);
}

void LocalParameterInt::set(std::int64_t value) {
  suppressCallback_i = false;
  value_i = value;
  // Throws if a path has no handler. A parameter without paths changes only its own copy.
  for (const std::string& path : paths_i) context_i->paths_i.set(path, value);
}

bool LocalParameterInt::setIfChanged(std::int64_t value) {
  suppressCallback_i = false;
  if (value == value_i) return false;
  set(value);
  return true;
}

void LocalParameterInt::onPathChanged(const std::string& path) {
  value_i = context_i->paths_i.getInt(path);
  invokeCallback(path);
}

void LocalParameterDouble::set(double value) {
  suppressCallback_i = false;
  value_i = value;
  for (const std::string& path : paths_i) context_i->paths_i.set(path, value);
}

bool LocalParameterDouble::setIfChanged(double value) {
  suppressCallback_i = false;
  const double old = value_i;
  // The tolerance alone cannot judge infinities: from 5 to infinity, both the difference and the
  // tolerance are infinite and neither is greater, so isfinite has to tell them apart. The sign
  // test does the same for minus and plus infinity. Two NaNs count as equal, which avoids writing
  // NaN again and again.
  const bool equal = std::isnan(old) == std::isnan(value) && std::isfinite(old) == std::isfinite(value) &&
                     (value < 0) == (old < 0) && !(std::fabs(old - value) > std::fabs(value) * 1e-12);
  if (equal) return false;
  set(value);
  return true;
}

void LocalParameterDouble::onPathChanged(const std::string& path) {
  value_i = context_i->paths_i.getDouble(path);
  invokeCallback(path);
}

void LocalParameterString::set(const std::string& value) {
  suppressCallback_i = false;
  value_i = value;
  for (const std::string& path : paths_i) context_i->paths_i.set(path, value);
}

bool LocalParameterString::setIfChanged(const std::string& value) {
  suppressCallback_i = false;
  if (value == value_i) return false;
  set(value);
  return true;
}

void LocalParameterString::onPathChanged(const std::string& path) {
  value_i = context_i->paths_i.getString(path);
  invokeCallback(path);
}

void LocalParameterThreadSync::trigger() {
  // Goes through the registry's trigger, which looks the handler up under the lock. paths_i itself
  // is read without one, so the paths must be settled before another thread calls this.
  for (const std::string& path : paths_i) context_i->paths_i.trigger(path);
}

}  // namespace norvex
