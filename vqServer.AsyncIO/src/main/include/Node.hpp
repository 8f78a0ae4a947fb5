#pragma once
// Node<T>: a node of the server tree over the sample type T. It buffers
// time-stamped samples (oldest first) and keeps the current value `last`;
// whenever the buffer is not empty, `last` equals its newest sample.
//
// The operation bodies live in the module's sources and are compiled once per
// kind (see the extern declarations at the end); a kind whose records are not
// a single {time stamp, value} replaces the operations concerned there.
// Ownership and threading: see NodeBase.hpp.

#include "NodeBase.hpp"
#include "NodeSamples.hpp"

#include <boost/function.hpp>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace norvex {

template <class T>
class Node : public NodeBase {
public:
  using Sample = T;
  using ChangeHandler = boost::function<void(Node<T>&)>;

  // A tagged get-as-event request, answered once the samples up to its time
  // stamp have been written to the client.
  struct AsyncRequest {
    std::uint64_t timeStamp;
    VQAsyncTag tag;
  };

  Node(std::string path, std::int32_t creationNumber, std::uint32_t flags);
  // `last` starts as a copy of initial; the new-data flag stays false.
  Node(std::string path, std::int32_t creationNumber, const T& initial, std::uint32_t flags);
  ~Node() override;

  void accept(AbstractNodeVisitor& visitor) override;
  void callChangeHandler() override;
  std::shared_ptr<NodeBase> clone() const override;
  std::shared_ptr<NodeBase> cloneWithLastSample() const override;
  std::shared_ptr<NodeBase> takeValue() override;
  void takeData(NodeBase& target) override;
  bool isEmpty() const override { return samples_i.empty(); }
  bool hasNewData() const override { return newData_i; }
  void clearSamples() override { samples_i.clear(); }
  void set(double value, std::uint64_t timeStamp) override;
  void set(const std::string& value, std::uint64_t timeStamp) override;
  void updateTimeStamp(std::uint64_t timeStamp) override;
  double value() const override;
  void serialize(std::vector<std::uint8_t>& bytes, const GlobalState& state) const override;
  void serializeValue(std::vector<std::uint8_t>& bytes, const GlobalState& state) const override;
  std::size_t requestSize() const override { return T::kRequestWords; }
  void pushValue() override;
  std::size_t append(const Seq_t& record, GlobalState& state, TimeStampGatingState& gates) override;
  std::size_t append(const Seq_t& record, std::size_t channel, GlobalState& state,
                     TimeStampGatingState& gates) override;
  void addAsyncTag(VQAsyncTag tag) override;
  void takeAsyncReplies(std::uint64_t limit, VQAsyncReplyList& replies) override;
  bool full() const override { return readPosition_i >= samples_i.size(); }

  // What the client-record writer reads and advances.
  const std::vector<T>& samples() const noexcept { return samples_i; }
  const T& last() const noexcept { return last_i; }
  std::uint64_t readPosition() const noexcept { return readPosition_i; }
  // Moves the read position forward by count, never past the buffer's end.
  void advanceReadPosition(std::uint64_t count) noexcept;

  const std::deque<AsyncRequest>& asyncRequests() const noexcept { return asyncRequests_i; }

  // Installs the handler and enables it.
  void setChangeHandler(ChangeHandler handler);
  void setChangeHandlerEnabled(bool enabled) noexcept { handlerEnabled_i = enabled; }

private:
  void store(T sample);

  std::vector<T> samples_i;
  std::deque<AsyncRequest> asyncRequests_i;
  T last_i;
  bool newData_i = false;
  std::uint64_t readPosition_i = 0;
  ChangeHandler changeHandler_i;
  bool handlerEnabled_i = false;
};

extern template class Node<doubleDeviceAll>;
extern template class Node<uint32DeviceAll>;
extern template class Node<int32DeviceAll>;
extern template class Node<StringDeviceAll>;

}  // namespace norvex
