#pragma once
// The parameters of a measurement module, addressed by key ("/" and the
// parameter's name). A parameter counts as changed since the last read while
// its change mark is at least its read counter; a value change copies the
// read counter into the change mark.

#include "DAQNode.hpp"
#include "VQException.hpp"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

namespace norvex {

// A new timestamped node holding one sample in one chunk.
template <typename Sample>
std::shared_ptr<vqData<Sample>> singleSampleNode(const Sample& sample, bool timestamped = true) {
  auto node = std::make_shared<vqData<Sample>>(timestamped);
  node->grow(1);
  node->latestChunk().samples.push_back(sample);
  return node;
}

class ModuleParamBase {
public:
  explicit ModuleParamBase(const std::string& name) : key_i("/" + name) {}
  virtual ~ModuleParamBase() = default;
  ModuleParamBase(const ModuleParamBase&) = delete;
  ModuleParamBase& operator=(const ModuleParamBase&) = delete;

  const std::string& key() const { return key_i; }
  virtual void subscribe() { subscribed_i = true; }
  virtual void unsubscribe() { subscribed_i = false; }
  virtual bool isSubscribed() const { return subscribed_i; }
  virtual void set(double value) = 0;
  virtual void set(std::int64_t value) = 0;
  // Refuses a value a user may not set (the module itself may).
  virtual void checkUserValue(double) const {}
  // A new node holding the current value.
  virtual vqNodePtr get() const = 0;

  bool changed() const { return changeMark_i >= readCounter_i; }
  std::uint64_t readCounter() const { return readCounter_i; }
  void countRead() { ++readCounter_i; }
  // Where the owner's last set of this parameter stands among all its sets
  // of the module's parameters (0: never set by the owner; the module's own
  // write-backs do not count). A module that takes several sets in one step
  // can tell from it which of two values was given last.
  std::uint64_t ownerSetOrdinal() const { return ownerSetOrdinal_i; }
  void markOwnerSet(std::uint64_t ordinal) { ownerSetOrdinal_i = ordinal; }

protected:
  void markChange() { changeMark_i = readCounter_i.load(); }

private:
  std::string key_i;
  // Read without the parameter lock by the module's change query.
  std::atomic<bool> subscribed_i{false};
  // Also read without the lock by the change query.
  std::atomic<std::uint64_t> changeMark_i{0};
  std::atomic<std::uint64_t> readCounter_i{0};
  // Under the module's parameter lock.
  std::uint64_t ownerSetOrdinal_i = 0;
};

using ModuleParamPtr = std::shared_ptr<ModuleParamBase>;

class ModuleParamInt : public ModuleParamBase {
public:
  ModuleParamInt(const std::string& name, std::int64_t value) : ModuleParamBase(name), value_i(value) {}
  // Truncated toward zero; NaN and numbers beyond 64 bits have no integer.
  void set(double value) override {
    if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0)) {
      VQ_THROW(VQOutOfRangeException("The module parameter " + key().substr(1) + " takes an integer, not " +
                                     std::to_string(value) + "."));
    }
    set(static_cast<std::int64_t>(std::trunc(value)));
  }
  void set(std::int64_t value) override {
    if (value != value_i) markChange();
    value_i = value;
  }
  vqNodePtr get() const override {
    CoreInteger sample;
    sample.value = value_i;
    return singleSampleNode(sample);
  }
  std::int64_t value() const { return value_i; }

private:
  std::int64_t value_i;
};

// An integer parameter the module takes as unsigned (a count, a length, a
// choice): a negative value would wrap to a huge one.
class ModuleParamUnsigned : public ModuleParamInt {
public:
  using ModuleParamInt::ModuleParamInt;
  using ModuleParamInt::set;
  void set(std::int64_t value) override {
    if (value < 0) {
      VQ_THROW(VQOutOfRangeException("The module parameter " + key().substr(1) + " takes 0 or more, not " +
                                     std::to_string(value) + "."));
    }
    ModuleParamInt::set(value);
  }
};

class ModuleParamDouble : public ModuleParamBase {
public:
  ModuleParamDouble(const std::string& name, double value) : ModuleParamBase(name), value_i(value) {}
  // NaN from a user is a mistake, unless the module gives it a meaning (or
  // it changes nothing: a result not yet there is NaN).
  void checkUserValue(double value) const override {
    if (std::isnan(value) && !takesNaN_i && !std::isnan(value_i)) {
      VQ_THROW(VQOutOfRangeException("The module parameter " + key().substr(1) + " takes a number, not NaN."));
    }
    // No module measures to an infinite bound: a sweep to inf never ends.
    if (std::isinf(value) && !std::isinf(value_i)) {
      VQ_THROW(VQOutOfRangeException("The module parameter " + key().substr(1) + " takes a finite number, not " +
                                     (value > 0 ? "inf." : "-inf.")));
    }
  }
  void takeNaN() { takesNaN_i = true; }
  void set(double value) override {
    if (differs(value_i, value)) markChange();
    value_i = value;
  }
  void set(std::int64_t value) override { set(static_cast<double>(value)); }
  vqNodePtr get() const override {
    CoreDouble sample;
    sample.value = value_i;
    return singleSampleNode(sample);
  }
  double value() const { return value_i; }

  static bool differs(double stored, double value) {
    if (std::isnan(stored) != std::isnan(value)) return true;
    if (std::isinf(stored) != std::isinf(value)) return true;
    if (std::isnan(value) || std::isinf(value)) return std::isinf(value) && stored != value;
    return std::fabs(stored - value) > 1e-12 * std::fabs(value);
  }

private:
  double value_i;
  bool takesNaN_i = false;
};

class ModuleParamString : public ModuleParamBase {
public:
  ModuleParamString(const std::string& name, std::string value) : ModuleParamBase(name), value_i(std::move(value)) {}
  void set(double value) override { setText(text(value)); }
  void set(std::int64_t value) override { setText(text(value)); }
  void setText(const std::string& value) {
    if (value == value_i) return;
    value_i = value;
    markChange();
  }
  vqNodePtr get() const override { return singleSampleNode(value_i, false); }
  const std::string& value() const { return value_i; }

private:
  template <typename T>
  static std::string text(T value) {
    std::ostringstream os;
    os << value;
    return os.str();
  }
  std::string value_i;
};

// A parameter whose value is a cluster of named vectors (a module's curves);
// numbers are ignored. Empty until the module first writes it.
class ModuleParamAny : public ModuleParamBase {
public:
  explicit ModuleParamAny(const std::string& name) : ModuleParamBase(name) {}
  void set(double) override {}
  void set(std::int64_t) override {}
  // A new node with a copy of the cluster; later writes do not reach it.
  vqNodePtr get() const override { return singleSampleNode(value_i); }
  // Counts as a change whether or not the content differs.
  void setValue(const vqAnyCluster& value) {
    value_i = value;
    markChange();
  }
  const vqAnyCluster& value() const { return value_i; }

private:
  vqAnyCluster value_i;
};

}  // namespace norvex
