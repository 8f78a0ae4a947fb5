#pragma once
// Bodies of the generic Node<T> operations. Included only by the sources that
// compile a node kind (one explicit instantiation per kind); a kind whose
// samples are not a single {time stamp, value} specialises the members it
// replaces before instantiating.

#include "Node.hpp"

#include "GlobalState.hpp"
#include "Seq_t.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"

#include <algorithm>
#include <string>
#include <utility>

namespace norvex {

template <class T>
Node<T>::Node(std::string path, std::int32_t creationNumber, std::uint32_t flags)
    : NodeBase(std::move(path), creationNumber, flags) {}

template <class T>
Node<T>::Node(std::string path, std::int32_t creationNumber, const T& initial, std::uint32_t flags)
    : NodeBase(std::move(path), creationNumber, flags), last_i(initial) {}

template <class T>
Node<T>::~Node() = default;

template <class T>
void Node<T>::accept(AbstractNodeVisitor& visitor) {
  visitor.visit(*this);
}

template <class T>
void Node<T>::callChangeHandler() {
  if (!handlerEnabled_i) {
    return;
  }
  changeHandler_i(*this);  // boost::bad_function_call when enabled but empty
}

template <class T>
std::shared_ptr<NodeBase> Node<T>::clone() const {
  auto copy = std::make_shared<Node<T>>(path_i, creationNumber_i, flags_i);
  copy->last_i = last_i;
  copy->newData_i = newData_i;
  return copy;
}

template <class T>
std::shared_ptr<NodeBase> Node<T>::cloneWithLastSample() const {
  auto copy = std::make_shared<Node<T>>(path_i, creationNumber_i, flags_i);
  copy->last_i = last_i;
  copy->newData_i = newData_i;
  if (!samples_i.empty()) {
    copy->samples_i.push_back(samples_i.back());
  }
  return copy;
}

template <class T>
std::shared_ptr<NodeBase> Node<T>::takeValue() {
  auto taken = std::make_shared<Node<T>>(path_i, creationNumber_i, flags_i);
  std::swap(last_i, taken->last_i);
  std::swap(newData_i, taken->newData_i);
  return taken;
}

template <class T>
void Node<T>::takeData(NodeBase& target) {
  auto& receiver = dynamic_cast<Node<T>&>(target);  // std::bad_cast before anything changes
  // Swapping recycles the receiver's old buffer as this node's next one, so a
  // steady stream allocates nothing per hand-over.
  samples_i.swap(receiver.samples_i);
  const bool release = noteHandOver(receiver.samples_i.size(), samples_i.capacity(), monotonicNanoseconds());
  if (release) {
    std::vector<T>().swap(samples_i);
  } else {
    samples_i.clear();
  }
  asyncRequests_i.swap(receiver.asyncRequests_i);
  receiver.last_i = last_i;
  receiver.newData_i = newData_i;
  receiver.readPosition_i = 0;
}

template <class T>
void Node<T>::store(T sample) {
  samples_i.push_back(std::move(sample));
  last_i = samples_i.back();
  newData_i = true;
}

template <class T>
void Node<T>::set(double value, std::uint64_t timeStamp) {
  store(T(timeStamp, T::fromDouble(value)));
}

template <class T>
void Node<T>::set(const std::string& value, std::uint64_t timeStamp) {
  store(T(timeStamp, T::fromText(value)));  // a text that does not parse throws before the node changes
}

template <class T>
void Node<T>::updateTimeStamp(std::uint64_t timeStamp) {
  if (samples_i.empty()) {
    return;
  }
  samples_i.back().timeStamp = timeStamp;
  last_i = samples_i.back();
  newData_i = true;
}

template <class T>
double Node<T>::value() const {
  return T::toDouble(samples_i.empty() ? last_i.value : samples_i.back().value);
}

template <class T>
void Node<T>::serialize(std::vector<std::uint8_t>& bytes, const GlobalState&) const {
  for (const T& sample : samples_i) {
    T::putDevice(bytes, sample.value);
  }
}

template <class T>
void Node<T>::serializeValue(std::vector<std::uint8_t>& bytes, const GlobalState&) const {
  T::putDevice(bytes, last_i.value);
}

template <class T>
void Node<T>::pushValue() {
  samples_i.push_back(last_i);
}

template <class T>
std::size_t Node<T>::append(const Seq_t& record, GlobalState&, TimeStampGatingState&) {
  const std::uint64_t length = record.length_i;
  if constexpr (!T::kTakesDeviceData) {
    return length;
  } else {
    const std::uint64_t width = 4 * T::kRequestWords;
    if (length % width != 0) {
      VQ_THROW(VQIOInternalException("Illegal length."));
    }
    const bool partial = isPartial();
    if (!partial && length > width) {
      VQLOG(status) << "Dropped all but last of multiple TS-less values in one network package";
    }
    const std::uint64_t timeStamp = record.timeStamp_i;
    if (timeStamp < last_i.timeStamp) {
      VQLOG(error) << "Timestamp inversion detected, data with earlier timestamp is dropped (" << path_i << ", "
                   << timeStamp << " < " << last_i.timeStamp << ").";
      return length;
    }
    if (length != 0) {
      const std::uint8_t* at = record.data_i + (partial ? 0 : length - width);
      T sample(timeStamp, T::getDevice(at));
      if (timeStamp > last_i.timeStamp) {
        samples_i.push_back(std::move(sample));
      } else if (!samples_i.empty()) {
        samples_i.back() = std::move(sample);
      } else {
        last_i = std::move(sample);
      }
    }
    if (!samples_i.empty()) {
      last_i = samples_i.back();
    }
    newData_i = true;
    // A partial node consumes one value, but never more than the record holds.
    return partial ? std::min(length, width) : length;
  }
}

template <class T>
std::size_t Node<T>::append(const Seq_t&, std::size_t, GlobalState&, TimeStampGatingState&) {
  VQ_THROW(VQInternalException(std::string("Channel append is not supported by ") + T::kTypeName + " nodes."));
}

template <class T>
void Node<T>::addAsyncTag(VQAsyncTag tag) {
  if (samples_i.empty()) {
    return;
  }
  asyncRequests_i.push_back(AsyncRequest{samples_i.back().timeStamp, tag});
}

template <class T>
void Node<T>::takeAsyncReplies(std::uint64_t limit, VQAsyncReplyList& replies) {
  // Replies leave in request order, each only once its sample has been sent.
  while (!asyncRequests_i.empty() && asyncRequests_i.front().timeStamp <= limit) {
    const AsyncRequest& request = asyncRequests_i.front();
    VQAsyncReply reply;
    reply.sampleTimeStamp = request.timeStamp;
    reply.command = ASYNC_COMMAND_GET_AS_EVENT;
    reply.resultCode = ASYNC_RESULT_SUCCESS;
    reply.tag = request.tag;
    replies.push_back(reply);
    asyncRequests_i.pop_front();
  }
}

template <class T>
void Node<T>::advanceReadPosition(std::uint64_t count) noexcept {
  const std::uint64_t unsent = readPosition_i < samples_i.size() ? samples_i.size() - readPosition_i : 0;
  readPosition_i += std::min(count, unsent);
}

template <class T>
void Node<T>::setChangeHandler(ChangeHandler handler) {
  changeHandler_i = std::move(handler);
  handlerEnabled_i = true;
}

}  // namespace norvex
