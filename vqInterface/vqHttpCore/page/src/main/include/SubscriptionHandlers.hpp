#pragma once
// The handler kinds of the path registry: local (stores), module (forwards
// to the module accessor, takes its results) and node (sends to the device,
// takes the polled values), each for double, 64-bit integer and text; and
// the thread-sync handler that other threads may mark changed.
//
// Change marking by generations: markChanged copies generation_i into
// changedGeneration_i; changed while changedGeneration_i >= generation_i;
// every notify steps generation_i.

#include "PathSubscription.hpp"

#include <boost/thread/mutex.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace norvex {

// Text conversions shared by every handler kind.
std::string doubleToText(double value);
std::string intToText(std::int64_t value);
// Boost's bad-cast error when the whole text is no number.
double textToDouble(const std::string& text);
std::int64_t textToInt(const std::string& text);
// Truncation toward zero; NaN gives 0, infinities the integer bounds.
std::int64_t truncateToInt(double value);

// The value a handler keeps, read as any of the three access types; a set of
// another type converts and goes through the kind's own setter.
template <class Base>
class DoubleValueHandler : public Base {
public:
  using Base::Base;
  std::string getString() override { return doubleToText(value_i); }
  double getDouble() override { return value_i; }
  std::int64_t getInt() override { return truncateToInt(value_i); }
  void setString(const std::string& value, bool init) override { this->setDouble(textToDouble(value), init); }
  void setInt(std::int64_t value, bool init) override { this->setDouble(static_cast<double>(value), init); }

protected:
  double value_i = 0.0;
};

template <class Base>
class IntValueHandler : public Base {
public:
  using Base::Base;
  std::string getString() override { return intToText(value_i); }
  double getDouble() override { return static_cast<double>(value_i); }
  std::int64_t getInt() override { return value_i; }
  void setDouble(double value, bool init) override { this->setInt(truncateToInt(value), init); }

protected:
  std::int64_t value_i = 0;
};

template <class Base>
class StringValueHandler : public Base {
public:
  using Base::Base;
  std::string getString() override { return value_i; }
  double getDouble() override { return textToDouble(value_i); }
  std::int64_t getInt() override { return textToInt(value_i); }
  void setDouble(double value, bool init) override { this->setString(doubleToText(value), init); }
  void setInt(std::int64_t value, bool init) override { this->setString(intToText(value), init); }

protected:
  std::string value_i;
};

class SubscriptionHandlerLocalBase : public SubscriptionHandlerBase {
public:
  using SubscriptionHandlerBase::SubscriptionHandlerBase;
  void notify(const DAQNodeTree& polledData, const std::string& path) override;
  void markChanged() override { changedGeneration_i = generation_i; }
  virtual bool isChanged() { return changedGeneration_i >= generation_i; }

protected:
  std::uint64_t changedGeneration_i = 0;
  std::uint64_t generation_i = 0;
};

class SubscriptionHandlerLocalDouble : public DoubleValueHandler<SubscriptionHandlerLocalBase> {
public:
  using DoubleValueHandler<SubscriptionHandlerLocalBase>::DoubleValueHandler;
  void setDouble(double value, bool init) override;
  void setInt(std::int64_t value, bool init) override;
  bool revertToInit() override;

private:
  double initValue_i = 0.0;
};

class SubscriptionHandlerLocalInt : public IntValueHandler<SubscriptionHandlerLocalBase> {
public:
  using IntValueHandler<SubscriptionHandlerLocalBase>::IntValueHandler;
  void setString(const std::string& value, bool init) override;
  void setInt(std::int64_t value, bool init) override;
  bool revertToInit() override;

private:
  std::int64_t initValue_i = 0;
};

class SubscriptionHandlerLocalString : public StringValueHandler<SubscriptionHandlerLocalBase> {
public:
  using StringValueHandler<SubscriptionHandlerLocalBase>::StringValueHandler;
  void setString(const std::string& value, bool init) override;
  bool revertToInit() override;

private:
  std::string initValue_i;
};

class SubscriptionHandlerLocalThreadSync : public SubscriptionHandlerLocalBase {
public:
  explicit SubscriptionHandlerLocalThreadSync(const std::string& path);
  std::string getString() override { return std::string(); }
  double getDouble() override { return 0.0; }
  std::int64_t getInt() override { return 0; }
  void setString(const std::string&, bool) override { markChanged(); }
  void setDouble(double, bool) override { markChanged(); }
  void setInt(std::int64_t, bool) override { markChanged(); }
  void markChanged() override;
  bool isChanged() override;
  bool revertToInit() override { return false; }
  void notify(const DAQNodeTree& polledData, const std::string& path) override;

private:
  boost::mutex mutex_i;
};

// The node-and-module rule shared by both remote kinds.
class SubscriptionHandlerRemoteBase : public SubscriptionHandlerBase {
public:
  SubscriptionHandlerRemoteBase(const std::string& path, std::uint64_t generation)
      : SubscriptionHandlerBase(path), generation_i(generation) {}
  void notify(const DAQNodeTree& polledData, const std::string& path) override;
  void markChanged() override { changedGeneration_i = generation_i; }
  bool revertToInit() override { return false; }
  // Stores the node's newest value; calls nobody.
  virtual void updateFromNode(const std::shared_ptr<vqNode>& node) = 0;

protected:
  bool isChanged() const { return changedGeneration_i >= generation_i; }
  // The node the value comes from, or null.
  virtual std::shared_ptr<vqNode> sourceNode(const DAQNodeTree& polledData) = 0;
  // While true, the update leaves the handler as it is: what `node` (the
  // source node, null when it holds nothing) brings may predate the
  // handler's own set.
  virtual bool holdsOwnValue(const vqNode*) { return false; }

  std::uint64_t changedGeneration_i = 0;
  std::uint64_t generation_i;
  std::uint64_t lastTimeStamp_i = 0;
  // A value the handler has not taken yet is new whatever its stamp: a node
  // that never changes (the clock base, a read-only property) comes stamped
  // 0, which no later stamp comparison would ever let through.
  bool valueTaken_i = false;
  // value_i is the handler's own set, newer than what the node holds: a mark
  // alone (another subscriber's init) does not read the node back over it.
  bool ownValue_i = false;
};

class SubscriptionHandlerModuleBase : public SubscriptionHandlerRemoteBase {
public:
  SubscriptionHandlerModuleBase(const std::string& path, std::shared_ptr<ModuleAccessorBase> accessor);

protected:
  std::shared_ptr<vqNode> sourceNode(const DAQNodeTree& polledData) override;
  // The accessor's set, then markChanged; a repeated init only marks.
  // `set` returns whether the module took the value.
  template <typename Set>
  void write(bool init, Set set);

  std::shared_ptr<ModuleAccessorBase> accessor_i;

private:
  // The path's node in the module's results as the last read left them, or
  // null.
  std::shared_ptr<vqNode> resultNode() const;

  // The path's name in the module's results: the path without the module's
  // own. Both are fixed for the handler's life, so it is made once.
  std::string resultKey_i;
};

class SubscriptionHandlerNodeBase : public SubscriptionHandlerRemoteBase {
public:
  SubscriptionHandlerNodeBase(const std::string& path, DAQConnection& connection);
  // Unsubscribes the path while the connection is up.
  ~SubscriptionHandlerNodeBase() override;

protected:
  std::shared_ptr<vqNode> sourceNode(const DAQNodeTree& polledData) override;
  // A later init only marks the handler changed: true then.
  bool repeatedInit(bool init);
  // Sends to the device and asks the value back; the first init only asks.
  template <typename Send>
  void write(bool init, const char* operation, Send send);
  // A value asked before the handler's set (the subscription's first get)
  // can come after it: until the answer to the get that follows the set is
  // in, the set value stands; then the answer is taken, whatever its stamp,
  // or, when none came, the set value stays.
  bool holdsOwnValue(const vqNode* node) override;

  DAQConnection* connection_i;
  // Only what was subscribed is unsubscribed.
  bool subscribed_i = false;
  // The tag of the get that followed the last set; 0 when none is awaited.
  std::uint32_t awaitedAnswer_i = 0;
};

class SubscriptionHandlerModuleDouble : public DoubleValueHandler<SubscriptionHandlerModuleBase> {
public:
  using DoubleValueHandler<SubscriptionHandlerModuleBase>::DoubleValueHandler;
  void setDouble(double value, bool init) override;
  void updateFromNode(const std::shared_ptr<vqNode>& node) override;
};

class SubscriptionHandlerModuleInt : public IntValueHandler<SubscriptionHandlerModuleBase> {
public:
  using IntValueHandler<SubscriptionHandlerModuleBase>::IntValueHandler;
  void setString(const std::string& value, bool init) override;
  void setInt(std::int64_t value, bool init) override;
  void updateFromNode(const std::shared_ptr<vqNode>& node) override;
};

class SubscriptionHandlerModuleString : public StringValueHandler<SubscriptionHandlerModuleBase> {
public:
  using StringValueHandler<SubscriptionHandlerModuleBase>::StringValueHandler;
  void setString(const std::string& value, bool init) override;
  void updateFromNode(const std::shared_ptr<vqNode>& node) override;
};

class SubscriptionHandlerNodeDouble : public DoubleValueHandler<SubscriptionHandlerNodeBase> {
public:
  using DoubleValueHandler<SubscriptionHandlerNodeBase>::DoubleValueHandler;
  void setDouble(double value, bool init) override;
  void updateFromNode(const std::shared_ptr<vqNode>& node) override;
};

class SubscriptionHandlerNodeInt : public IntValueHandler<SubscriptionHandlerNodeBase> {
public:
  using IntValueHandler<SubscriptionHandlerNodeBase>::IntValueHandler;
  void setString(const std::string& value, bool init) override;
  void setInt(std::int64_t value, bool init) override;
  void updateFromNode(const std::shared_ptr<vqNode>& node) override;
};

class SubscriptionHandlerNodeString : public StringValueHandler<SubscriptionHandlerNodeBase> {
public:
  using StringValueHandler<SubscriptionHandlerNodeBase>::StringValueHandler;
  void setString(const std::string& value, bool init) override;
  void updateFromNode(const std::shared_ptr<vqNode>& node) override;
};

}  // namespace norvex
