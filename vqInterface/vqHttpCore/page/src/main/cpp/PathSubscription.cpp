/*
 * Maps paths to value handlers and, in update, has each handler pass its changes on to its
 * subscribers. addHandler picks the kind of handler from the path prefix and the type name; set,
 * init and the getters need one to exist and throw otherwise. update first marks what the modules
 * report as changed, then walks the map, notifying handlers and erasing those without subscribers.
 * Insertions and removals happen under handlersMutex_i and raise mapVersion_i, which shows the
 * walk that a callback altered the map. Apart from trigger, lookups take no lock, so they belong
 * on the thread that changes the map.
 */
#include "PathSubscription.hpp"

#include "DAQNode.hpp"
#include "HTTPSession.hpp"
#include "LogText.hpp"
#include "ModuleAccessor.hpp"
#include "SubscriptionHandlers.hpp"
#include "VQAPIException.hpp"
#include "VQLogger.hpp"

#include <cmath>

namespace norvex {

namespace {

// With start position 0, rfind can match only at the very beginning, so a long text is not
// searched through.
bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The exception records the operation that threw through its location.
[[noreturn]] void missingPath(const std::string& path) {
  VQ_THROW(VQAPIException("Path '" + path + "' does not exist."));
}

}  // namespace

// The returned reference does not keep the handler alive: it is good only as long as the map or
// another owner holds the handler.
SubscriptionHandlerBase& HTMLPathSubscription::existing(const std::string& path, const char*) const {
  const auto found = handlers_i.find(path);
  if (found == handlers_i.end()) missingPath(path);
  return *found->second;
}

SubscriptionHandlerPtr HTMLPathSubscription::findHandler(const std::string& path) const {
  const auto found = handlers_i.find(path);
  return found == handlers_i.end() ? nullptr : found->second;
}

bool HTMLPathSubscription::localChangesPending() const {
  for (const auto& entry : handlers_i) {
    auto* local = dynamic_cast<SubscriptionHandlerLocalBase*>(entry.second.get());
    // The cast yields null for node and module handlers, so only local ones count. Thread sync
    // handlers are local too but are left out, as are handlers nobody subscribes to.
    if (local == nullptr || dynamic_cast<SubscriptionHandlerLocalThreadSync*>(local) != nullptr) continue;
    if (!local->subscribers().empty() && local->isChanged()) return true;
  }
  return false;
}

bool HTMLPathSubscription::isSubscribed(const std::string& path) const {
  const SubscriptionHandlerPtr handler = findHandler(path);
  if (!handler) return false;
  for (const auto& subscriber : handler->subscribers()) {
    // A subscriber that ended leaves its weak entry in the list until update drops it, so a
    // non-empty list alone does not prove a subscription.
    if (!subscriber.expired()) return true;
  }
  return false;
}

void HTMLPathSubscription::insert(const std::string& path, const SubscriptionHandlerPtr& handler) {
  boost::lock_guard<boost::mutex> lock(handlersMutex_i);
  // emplace leaves an existing entry untouched. addHandler looks the path up first, so a handler
  // that already has subscribers is not meant to be replaced here.
  handlers_i.emplace(path, handler);
  ++mapVersion_i;
}

void HTMLPathSubscription::removeHandler(const std::string& path) {
  SubscriptionHandlerPtr released;  // a node handler unsubscribes outside the lock
  {
    boost::lock_guard<boost::mutex> lock(handlersMutex_i);
    const auto found = handlers_i.find(path);
    if (found == handlers_i.end()) return;
    released = std::move(found->second);
    handlers_i.erase(found);
    ++mapVersion_i;
  }
}

// Serves paths outside /module/. bool shares the integer handler, and a type name not listed here
// ends up with a string handler. threadSync has a handler of its own only below /local/.
SubscriptionHandlerPtr HTMLPathSubscription::makeHandler(const std::string& path, const std::string& type) {
  const bool isDouble = type == "double";
  const bool isInt = type == "int" || type == "bool";
  if (startsWith(path, "/local/")) {
    if (isDouble) return std::make_shared<SubscriptionHandlerLocalDouble>(path);
    if (isInt) return std::make_shared<SubscriptionHandlerLocalInt>(path);
    if (type == "threadSync") return std::make_shared<SubscriptionHandlerLocalThreadSync>(path);
    return std::make_shared<SubscriptionHandlerLocalString>(path);
  }
  if (isDouble) return std::make_shared<SubscriptionHandlerNodeDouble>(path, connection_i);
  if (isInt) return std::make_shared<SubscriptionHandlerNodeInt>(path, connection_i);
  return std::make_shared<SubscriptionHandlerNodeString>(path, connection_i);
}

SubscriptionHandlerPtr HTMLPathSubscription::addHandler(const std::string& path, const std::string& type) {
  if (startsWith(path, "/module/")) {
    std::size_t slash = 0;
    // Finds the fourth slash; what precedes it is the key of the module. For "/module/a/b/c" the
    // slashes are at 0, 7, 9 and 11, which gives "/module/a/b". A path with fewer than four
    // slashes ends with npos and is refused.
    for (int n = 0; n < 4 && slash != std::string::npos; ++n) slash = path.find('/', n == 0 ? 0 : slash + 1);
    if (slash == std::string::npos) {
      VQLOG(error) << "Illegal module path '" << path << "'.";
      return nullptr;
    }
    const std::string modulePath = path.substr(0, slash);
    // The module is looked up before any existing handler, so a path whose module is no longer
    // registered gives null here even if a handler for it is still in the map.
    const auto module = modules_i.modules().find(modulePath);
    if (module == modules_i.modules().end()) {
      VQLOG(error) << "Module with module path '" << modulePath << "' is not yet registered.";
      return nullptr;
    }
    if (SubscriptionHandlerPtr found = findHandler(path)) return found;
    SubscriptionHandlerPtr handler;
    if (type == "double") {
      handler = std::make_shared<SubscriptionHandlerModuleDouble>(path, module->second);
    } else if (type == "int" || type == "bool") {
      handler = std::make_shared<SubscriptionHandlerModuleInt>(path, module->second);
    } else {
      handler = std::make_shared<SubscriptionHandlerModuleString>(path, module->second);
    }
    insert(path, handler);
    return handler;
  }
  if (SubscriptionHandlerPtr found = findHandler(path)) return found;
  SubscriptionHandlerPtr handler = makeHandler(path, type);
  insert(path, handler);
  return handler;
}

void HTMLPathSubscription::update(const DAQNodeTree& polledData) {
  auto& modules = modules_i.modules();
  for (auto module = modules.begin(); module != modules.end();) {
    // Stopped modules go before the reading starts, so read is not called on them. erase returns
    // the next valid iterator, as the one passed in is dead afterwards.
    module = module->second->stopped() ? modules.erase(module) : std::next(module);
  }
  std::vector<std::string> changed;
  for (auto& module : modules) {
    changed.clear();
    try {
      module.second->read(changed);
    } catch (const VQHTTPSessionException&) {
      // Caught ahead of VQException so that it ends the whole update. Any other VQException is
      // reported for its module and the remaining modules are still read.
      throw;
    } catch (const VQException& e) {
      reportFailure(module.first, e.what());
      continue;
    }
    for (const std::string& path : changed) {
      // A module may report paths that have no handler; these are skipped.
      if (const SubscriptionHandlerPtr handler = findHandler(path)) handler->markChanged();
    }
  }

  // Callbacks may add handlers and detach subscribers (erasing entries):
  // after a callback changed the map, the walk finds its place again by
  // path. Handlers added behind the current path are visited in this walk,
  // those before it at the next update.
  // An entry can only have expired once its subscriber ended. One that ended
  // since the last whole walk began may sit in a handler that walk had
  // passed already: this walk drops it. One that ends during this walk is
  // dropped from the handlers behind it now and from the others at the next.
  const std::uint64_t departuresAtStart = departures_i->load();
  auto entry = handlers_i.begin();
  while (entry != handlers_i.end()) {
    // Tested before expired entries are dropped below. A handler whose last subscribers are
    // dropped in this walk is therefore still notified now and erased by the next update, unless
    // someone subscribes in between.
    if (entry->second->subscribers().empty()) {
      SubscriptionHandlerPtr released;
      {
        boost::lock_guard<boost::mutex> lock(handlersMutex_i);
        // Moved out so that the handler is destroyed at the end of the outer block, after the lock
        // is released, as in removeHandler.
        released = std::move(entry->second);
        entry = handlers_i.erase(entry);
        ++mapVersion_i;
      }
      continue;
    }
    const std::uint64_t version = mapVersion_i;
    // Held here: a callback may erase the entry while it is notified.
    const SubscriptionHandlerPtr handler = entry->second;
    if (departures_i->load() != departuresSeen_i) handler->dropExpiredSubscribers();
    try {
      handler->notify(polledData, entry->first);
    } catch (const VQHTTPSessionException&) {
      throw;
    } catch (const VQException& e) {
      handler->revertToNotified();
      reportFailure(handler->path(), e.what());
    }
    if (version == mapVersion_i) {
      ++entry;
    } else {
      // Searches by the handler's own path because the entry, and with it the iterator, may be
      // gone. If "/local/b" was just notified and its callback added "/local/a" and "/local/c",
      // the walk goes on at "/local/c".
      entry = handlers_i.upper_bound(handler->path());
    }
  }
  // Stores the count from the start, not the current one. With 5 departures at the start and a
  // sixth during the walk, 5 is kept, and the next walk loads 6 and looks for expired entries
  // again. A walk left by an exception does not get here, so its departures also stay due.
  departuresSeen_i = departuresAtStart;
}

void HTMLPathSubscription::set(const std::string& path, std::int64_t value) {
  SubscriptionHandlerBase& handler = existing(path, "set");
  // The check works on text, so the number is passed in decimal form. It runs before the write: a
  // refused value throws and leaves the handler's value as it was.
  checkValue(handler, std::to_string(value));
  handler.setInt(value, false);
}

void HTMLPathSubscription::set(const std::string& path, double value) { existing(path, "set").setDouble(value, false); }

void HTMLPathSubscription::set(const std::string& path, const std::string& value) {
  SubscriptionHandlerBase& handler = existing(path, "set");
  checkValue(handler, value);
  handler.setString(value, false);
}

void HTMLPathSubscription::checkValue(SubscriptionHandlerBase& handler, const std::string& value) {
  // Without a check installed, every value is accepted.
  if (!handler.valueCheck()) return;
  try {
    handler.valueCheck()(value);
  } catch (const VQException&) {
    // The field shows the value held again.
    handler.markChanged();
    throw;
  }
}

void HTMLPathSubscription::reportFailure(const std::string& path, const std::string& text) {
  VQLOG(warning) << "Change of " << escapeForLog(path) << " failed: " << escapeForLog(text);
  if (failureReporter_i) failureReporter_i(path, text);
}

void HTMLPathSubscription::setIfChanged(const std::string& path, std::int64_t value) {
  SubscriptionHandlerBase& handler = existing(path, "setIfChanged");
  if (handler.getInt() != value) handler.setInt(value, false);
}

void HTMLPathSubscription::setIfChanged(const std::string& path, double value) {
  SubscriptionHandlerBase& handler = existing(path, "setIfChanged");
  const double old = handler.getDouble();
  // A NaN held would otherwise never be replaced: no difference is greater.
  const bool differs = std::isnan(old) ? !std::isnan(value) : std::fabs(old - value) > std::fabs(value) * 1e-12;
  if (differs) handler.setDouble(value, false);
}

void HTMLPathSubscription::setIfChanged(const std::string& path, const std::string& value) {
  SubscriptionHandlerBase& handler = existing(path, "setIfChanged");
  if (handler.getString() != value) handler.setString(value, false);
}

std::int64_t HTMLPathSubscription::getInt(const std::string& path) { return existing(path, "getInt").getInt(); }

double HTMLPathSubscription::getDouble(const std::string& path) { return existing(path, "getDouble").getDouble(); }

std::string HTMLPathSubscription::getString(const std::string& path) { return existing(path, "getString").getString(); }

void HTMLPathSubscription::init(const std::string& path, std::int64_t value) {
  existing(path, "init").setInt(value, true);
}

void HTMLPathSubscription::init(const std::string& path, double value) {
  existing(path, "init").setDouble(value, true);
}

void HTMLPathSubscription::init(const std::string& path, const std::string& value) {
  existing(path, "init").setString(value, true);
}

void HTMLPathSubscription::setAutoReset(const std::string& path) {
  // Unlike set and init, this ignores a path without a handler instead of throwing.
  if (const SubscriptionHandlerPtr handler = findHandler(path)) handler->setAutoReset();
}

void HTMLPathSubscription::trigger(const std::string& path) {
  SubscriptionHandlerPtr handler;
  {
    boost::lock_guard<boost::mutex> lock(handlersMutex_i);
    const auto found = handlers_i.find(path);
    if (found == handlers_i.end()) missingPath(path);
    // The shared pointer keeps the handler alive once the lock is released, even if the session
    // removes the path before setInt runs.
    handler = found->second;
  }
  handler->setInt(0, false);
  // After the mark: whoever sees the count moved finds the path changed.
  ++triggers_i;
}

}  // namespace norvex
