#pragma once
// Everything in a browser session that reacts to the value of a path is a
// subscriber; local parameters hold one typed value bound to paths and call
// one member function of their owner when a bound path changed. Handlers
// hold subscribers, and parameters their callbacks' owners, only weakly:
// nothing unregisters itself when it goes.

#include <atomic>
#include <cassert>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace norvex {

class SessionContext;

class CallbackRegistrator : public std::enable_shared_from_this<CallbackRegistrator> {
public:
  virtual ~CallbackRegistrator() = default;
};

// A function called with the changed path, on an owner held weakly.
struct LocalCallback {
  std::function<void(const std::string&)> function;
  std::weak_ptr<CallbackRegistrator> owner;
};

// A member function of `owner` as a callback; a null handler gives an empty
// function. The owner must be under a shared pointer (std::bad_weak_ptr).
template <typename T>
LocalCallback memberCallback(T& owner, void (T::*handler)(const std::string&)) {
  LocalCallback callback;
  const std::shared_ptr<CallbackRegistrator> self = owner.shared_from_this();
  callback.owner = self;
  if (handler != nullptr) {
    T* object = &owner;
    callback.function = [object, handler](const std::string& path) { (object->*handler)(path); };
  }
  return callback;
}

class LocalParameterBase;
class LocalParameterBool;
class LocalParameterInt;
class LocalParameterDouble;
class LocalParameterString;
class LocalParameterThreadSync;
class LocalCallbackProxy;

class SubscriberBase : public CallbackRegistrator {
public:
  SubscriberBase(SessionContext* context, const std::string& typeName) : context_i(context), typeName_i(typeName) {}
  // Counted in the registry it attached to: its entries there expire now.
  ~SubscriberBase() override;
  SubscriberBase(const SubscriberBase&) = delete;
  SubscriberBase& operator=(const SubscriberBase&) = delete;

  virtual void onPathChanged(const std::string& path) = 0;
  virtual void init() {}
  virtual void setReadOnlyUI(bool) {}
  virtual void setHiddenUI(bool) {}

  // ---- Paths (no handler is touched)
  bool hasPath(const std::string& path) const;
  void addPath(const std::string& path);
  void addPaths(const std::vector<std::string>& paths);
  void removePath(const std::string& path);
  const std::vector<std::string>& paths() const { return paths_i; }
  const std::string& typeName() const { return typeName_i; }
  bool active() const { return active_i; }
  SessionContext* context() const { return context_i; }

  // ---- Attaching to the handlers of the paths; need this object under a
  // shared pointer (std::bad_weak_ptr otherwise, before anything changed).
  virtual void activateSubscriptions();
  virtual void deactivateSubscriptions();
  // This object's own paths become `paths`: the new ones are attached before
  // those no longer listed are let go, so that a path in both keeps its
  // handler (a node stays subscribed and loses no sample in between).
  void replacePaths(std::vector<std::string> paths);

  // ---- Binding parameters, normally owned by this object
  void registerCallback(const std::shared_ptr<LocalParameterBase>& parameter, const std::string& path,
                        const LocalCallback& callback);
  void subscribe(const std::shared_ptr<LocalParameterInt>& parameter, const std::string& path,
                 const LocalCallback& callback);
  void subscribe(const std::shared_ptr<LocalParameterBool>& parameter, const std::string& path,
                 const LocalCallback& callback);
  void subscribe(const std::shared_ptr<LocalParameterDouble>& parameter, const std::string& path,
                 const LocalCallback& callback);
  void subscribe(const std::shared_ptr<LocalParameterString>& parameter, const std::string& path,
                 const LocalCallback& callback = LocalCallback());
  void subscribe(const std::shared_ptr<LocalParameterThreadSync>& parameter, const std::string& path,
                 const LocalCallback& callback);
  void subscribe(const std::shared_ptr<LocalCallbackProxy>& parameter, const std::string& path,
                 const LocalCallback& callback);

  // A member function of this object (of class T) as the callback; a null
  // handler gives an empty callback.
  template <typename T, typename Parameter>
  void subscribe(const std::shared_ptr<Parameter>& parameter, const std::string& path,
                 void (T::*handler)(const std::string&)) {
    subscribe(parameter, path, memberCallback(static_cast<T&>(*this), handler));
  }

protected:
  std::shared_ptr<SubscriberBase> self();

  SessionContext* context_i;
  std::vector<std::string> paths_i;
  std::string typeName_i;
  bool active_i = false;
  // The departure count of the registry this object attached to, if any.
  std::shared_ptr<std::atomic<std::uint64_t>> departures_i;
};

class LocalParameterBase : public SubscriberBase {
public:
  LocalParameterBase(SessionContext* context, const std::string& typeName, bool suppressCallback)
      : SubscriberBase(context, typeName), suppressCallback_i(suppressCallback) {}

  void setCallback(const LocalCallback& callback) { callback_i = callback; }
  void invokeCallback(const std::string& path);
  bool suppressed() const { return suppressCallback_i; }

  // Publish the state on every bound path, to every subscriber of those
  // paths and to those who attach later. Not the subscriber hooks of the
  // same name: these are const, so they override nothing and hide the hooks
  // from callers of a parameter, whose own hooks stay the empty defaults
  // that only a SubscriberBase reference reaches.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Woverloaded-virtual"
  void setHiddenUI(bool hidden) const;
  void setReadOnlyUI(bool readOnly) const;
#pragma GCC diagnostic pop

protected:
  LocalCallback callback_i;
  bool suppressCallback_i;
};

class LocalParameterBool : public LocalParameterBase {
public:
  LocalParameterBool(SessionContext* context, bool value, bool suppressCallback = false)
      : LocalParameterBase(context, "bool", suppressCallback), value_i(value) {}
  bool get() const { return value_i; }
  void set(bool value);
  bool setIfChanged(bool value);
  void onPathChanged(const std::string& path) override;

private:
  bool value_i;
};

class LocalParameterInt : public LocalParameterBase {
public:
  LocalParameterInt(SessionContext* context, std::int64_t value, bool suppressCallback = false)
      : LocalParameterBase(context, "int", suppressCallback), value_i(value) {}
  std::int64_t get() const { return value_i; }
  void set(std::int64_t value);
  bool setIfChanged(std::int64_t value);
  void onPathChanged(const std::string& path) override;

private:
  std::int64_t value_i;
};

class LocalParameterDouble : public LocalParameterBase {
public:
  LocalParameterDouble(SessionContext* context, double value, bool suppressCallback = false)
      : LocalParameterBase(context, "double", suppressCallback), value_i(value) {}
  double get() const { return value_i; }
  void set(double value);
  // Equal within 1e-12 of the new value; NaN equals only NaN, an infinity
  // only the same infinity.
  bool setIfChanged(double value);
  void onPathChanged(const std::string& path) override;

private:
  double value_i;
};

class LocalParameterString : public LocalParameterBase {
public:
  LocalParameterString(SessionContext* context, const std::string& value, bool suppressCallback = false)
      : LocalParameterBase(context, "string", suppressCallback), value_i(value) {}
  const std::string& get() const { return value_i; }
  void set(const std::string& value);
  bool setIfChanged(const std::string& value);
  void onPathChanged(const std::string& path) override;

private:
  std::string value_i;
};

// No value: another thread wakes the callback, which runs at the session's
// next update.
class LocalParameterThreadSync : public LocalParameterBase {
public:
  explicit LocalParameterThreadSync(SessionContext* context) : LocalParameterBase(context, "threadSync", false) {}
  // Any thread: marks every bound path changed.
  void trigger();
  void onPathChanged(const std::string& path) override { invokeCallback(path); }
};

// No value: only binds a callback to paths.
class LocalCallbackProxy : public LocalParameterBase {
public:
  explicit LocalCallbackProxy(SessionContext* context) : LocalParameterBase(context, "none", false) {}
  void onPathChanged(const std::string& path) override { invokeCallback(path); }
};

// Marks every UI object bound to `path` read-only or writable, as a
// parameter bound to it would; a warning for a path without handler.
void publishReadOnlyUI(SessionContext* context, const std::string& path, bool readOnly);

// A new bool parameter of `context` bound to `path` without callback, stored
// in `holder` (releasing what it held); the path's handler starts with the
// value unless it had one.
std::shared_ptr<LocalParameterBool>& bindBool(SessionContext* context, std::shared_ptr<LocalParameterBool>& holder,
                                              const std::string& path, bool value);

// A new parameter of `context`, appended to `list` (which keeps it alive),
// bound to `path` with a member callback of `owner` and its initial value.
template <typename Parameter, typename T, typename Value>
void bindInto(SessionContext* context, T& owner, std::vector<std::shared_ptr<Parameter>>& list, const std::string& path,
              void (T::*handler)(const std::string&), const Value& value) {
  list.push_back(std::make_shared<Parameter>(context, value));
  const LocalCallback callback = memberCallback(owner, handler);
  list.back()->subscribe(list.back(), path, callback);
}

}  // namespace norvex
