#pragma once
// Node<T>: a node of the server tree over the data type T. It buffers
// time-stamped samples (oldest first) and keeps the current value.
//
// The operation bodies live in the module's sources and are compiled once per
// data type: the generic ones in NodeImpl.hpp, and where a data type's records
// are not a single {time stamp, value}, explicit specialisations declared in
// that type's header (NodeDemod.hpp, NodeScope.hpp, ...) and defined in its
// source. Include Node.hpp to get the template together with every type.
// Ownership and threading: see NodeBase.hpp.

#include "NodeBase.hpp"

#include <boost/function.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace norvex {

// Device time stamp of a sample; data types that keep it elsewhere overload it.
template <class T>
std::uint64_t sampleTime(const T& sample) noexcept {
  return sample.timeStamp;
}

template <class T>
class Node : public NodeBase {
public:
  using Sample = T;
  using ChangeHandler = boost::function<void(Node<T>&)>;

  // A tagged get-as-event request, answered once the samples up to its time
  // stamp have been written to the client.
  struct AsyncTag {
    std::uint64_t timeStamp;
    VQAsyncTag tag;
  };

  Node(std::string path, std::uint32_t listOrder, std::uint32_t flags);
  // Shares the path of the node it copies.
  Node(std::shared_ptr<const std::string> path, std::uint32_t listOrder, std::uint32_t flags);
  // current_i starts as a copy of initial; hasValue stays false.
  Node(std::string path, std::uint32_t listOrder, const T& initial, std::uint32_t flags);
  ~Node() override;

  void accept(AbstractNodeVisitor& visitor) override;
  void callChangeHandler() override;
  std::shared_ptr<NodeBase> cloneValue() const override;
  std::shared_ptr<NodeBase> cloneWithLast() const override;
  std::shared_ptr<NodeBase> moveValue() override;
  void swapData(NodeBase& other) override;
  bool isEmpty() const override { return samples_i.empty(); }
  bool hasValue() const override { return hasValue_i; }
  void forgetValue() override { hasValue_i = false; }
  void clear() override { samples_i.clear(); }
  void set(double value, std::uint64_t timeStamp) override;
  void set(const std::string& value, std::uint64_t timeStamp) override;
  void updateTimeStamp(std::uint64_t timeStamp) override;
  double value() const override;
  void serializeAll(std::vector<std::uint8_t>& bytes, const GlobalState& state) const override;
  void serializeCurrent(std::vector<std::uint8_t>& bytes, const GlobalState& state) const override;
  std::size_t sampleWords() const override { return T::kSampleWords; }
  void pushCurrent() override;
  std::size_t append(const Seq_t& record, GlobalState& state, TimeStampGatingState& gates) override;
  std::size_t append(const Seq_t& record, std::size_t channel, GlobalState& state,
                     TimeStampGatingState& gates) override;
  bool pushAsyncTag(VQAsyncTag tag) override;
  void popAsyncReplies(std::uint64_t timeStamp, VQAsyncReplyList& replies) override;
  bool allSent() const override { return sentCount_i >= samples_i.size(); }
  void markUnsubscribed() override;
  void clearUnsubscribed() override;

  // What the session's visitor reads and advances.
  const std::vector<T>& samples() const noexcept { return samples_i; }
  const T& current() const noexcept { return current_i; }
  std::uint64_t sentCount() const noexcept { return sentCount_i; }
  // Counts count more samples as sent, never past the buffer's end.
  void advanceSentCount(std::uint64_t count) noexcept;
  // Appends a sample decoded once for several nodes, as an append of its
  // record would have: the buffer grows the same way, and the sample becomes
  // the current value.
  void appendSample(const T& sample);
  // The same for `count` samples at once, in their order.
  void appendSamples(const T* samples, std::size_t count);

  const std::vector<AsyncTag>& asyncTags() const noexcept { return asyncTags_i; }
  bool removalDeferred() const noexcept { return removalDeferred_i; }

  // Installs the handler and enables it.
  void setChangeHandler(ChangeHandler handler);
  void setChangeHandlerEnabled(bool enabled) noexcept { changeHandlerEnabled_i = enabled; }

private:
  // Appends a sample, makes it the current value and sets hasValue.
  void store(T sample);
  // After an append: the current value follows the newest sample, and the
  // node has a value.
  void settle();
  // Where a record stamped timeStamp goes for the data types that keep one
  // value per time stamp: a new sample for a later stamp, the newest sample
  // (or the current value) for the same stamp, nothing (logged) for an
  // earlier one.
  T* stampedTarget(std::uint64_t timeStamp);
  void logInversion(std::uint64_t timeStamp) const;

  // Every session holds a copy of every node of each device it sees: what
  // most nodes never use stays small (an empty vector allocates nothing, the
  // rare change handler lives on the heap) and the flags share one word.
  std::vector<T> samples_i;
  std::vector<AsyncTag> asyncTags_i;
  T current_i{};
  std::uint64_t sentCount_i = 0;
  std::unique_ptr<ChangeHandler> changeHandler_i;
  bool hasValue_i = false;
  bool changeHandlerEnabled_i = false;
  bool removalDeferred_i = false;
};

}  // namespace norvex
