#pragma once
// Bodies of the generic Node<T> operations. Included only by the sources that
// compile a data type (one explicit instantiation per type); a type whose
// records are not a single {time stamp, value} declares specialisations of
// the members it replaces in its header and defines them before its
// instantiation.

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
Node<T>::Node(std::string path, std::uint32_t listOrder, std::uint32_t flags)
    : NodeBase(std::move(path), listOrder, flags) {}

template <class T>
Node<T>::Node(std::shared_ptr<const std::string> path, std::uint32_t listOrder, std::uint32_t flags)
    : NodeBase(std::move(path), listOrder, flags) {}

template <class T>
Node<T>::Node(std::string path, std::uint32_t listOrder, const T& initial, std::uint32_t flags)
    : NodeBase(std::move(path), listOrder, flags), current_i(initial) {}

template <class T>
Node<T>::~Node() = default;

template <class T>
void Node<T>::accept(AbstractNodeVisitor& visitor) {
  visitor.visit(*this);
}

template <class T>
void Node<T>::callChangeHandler() {
  if (!changeHandlerEnabled_i) {
    return;
  }
  if (!changeHandler_i) throw boost::bad_function_call();  // enabled but empty
  (*changeHandler_i)(*this);
}

template <class T>
std::shared_ptr<NodeBase> Node<T>::cloneValue() const {
  auto copy = std::make_shared<Node<T>>(path_i, listOrder_i, flags_i);
  copy->current_i = current_i;
  copy->hasValue_i = hasValue_i;
  return copy;
}

template <class T>
std::shared_ptr<NodeBase> Node<T>::cloneWithLast() const {
  auto copy = std::make_shared<Node<T>>(path_i, listOrder_i, flags_i);
  copy->current_i = current_i;
  copy->hasValue_i = hasValue_i;
  if (!samples_i.empty()) {
    copy->samples_i.push_back(samples_i.back());
  }
  return copy;
}

template <class T>
std::shared_ptr<NodeBase> Node<T>::moveValue() {
  auto taken = std::make_shared<Node<T>>(path_i, listOrder_i, flags_i);
  std::swap(current_i, taken->current_i);  // this node is left with the default value
  std::swap(hasValue_i, taken->hasValue_i);
  return taken;
}

template <class T>
void Node<T>::swapData(NodeBase& other) {
  auto& receiver = dynamic_cast<Node<T>&>(other);  // std::bad_cast before anything changes
  // The target follows the stream down as well as up: each run of
  // shrinkAfterHandOvers hand-overs that filled less than a quarter of it
  // halves it. After a burst (a client that stopped reading for seconds) it
  // comes back to the stream's own size within a few dozen hand-overs, and
  // the burst's buffers are freed as they come back above it, instead of
  // being kept for a burst that may never come. A run, not one hand-over: a
  // read that found the stream between two batches must not shrink a
  // steady stream's buffers only for the next batch to grow them again.
  if (samples_i.size() < bufferCapacity_i / 4) {
    if (++smallHandOvers_i >= shrinkAfterHandOvers) {
      bufferCapacity_i = std::max(minBufferCapacity, bufferCapacity_i / 2);
      smallHandOvers_i = 0;
    }
  } else {
    smallHandOvers_i = 0;
  }
  // The receiver's former buffer (already delivered) becomes this node's
  // next one, so a steady stream allocates nothing per hand-over; one that
  // outgrew the capacity is freed so that a burst does not pin memory.
  samples_i.swap(receiver.samples_i);
  if (samples_i.capacity() > bufferCapacity_i) {
    std::vector<T>().swap(samples_i);
  } else {
    samples_i.clear();
  }
  asyncTags_i.swap(receiver.asyncTags_i);
  receiver.current_i = current_i;
  receiver.hasValue_i = hasValue_i;
  receiver.sentCount_i = 0;
}

template <class T>
void Node<T>::appendSample(const T& sample) {
  appendSamples(&sample, 1);
}

template <class T>
void Node<T>::appendSamples(const T* samples, std::size_t count) {
  if (count == 0) return;
  // The capacity target doubles ahead of need, so the buffer grows in few
  // steps and a buffer handed back at the hand-over is reused as it is.
  const std::size_t needed = samples_i.size() + count;
  if (needed > bufferCapacity_i) bufferCapacity_i = std::max<std::uint64_t>(2 * samples_i.size(), needed);
  samples_i.reserve(bufferCapacity_i);
  samples_i.insert(samples_i.end(), samples, samples + count);
  current_i = samples[count - 1];
  hasValue_i = true;
}

template <class T>
void Node<T>::store(T sample) {
  samples_i.push_back(std::move(sample));
  current_i = samples_i.back();
  hasValue_i = true;
}

template <class T>
void Node<T>::settle() {
  if (!samples_i.empty()) {
    current_i = samples_i.back();
  }
  hasValue_i = true;
}

template <class T>
void Node<T>::logInversion(std::uint64_t timeStamp) const {
  VQLOG(error) << "Timestamp inversion detected, data with earlier timestamp is dropped (" << path() << ", "
               << timeStamp << " < " << sampleTime(current_i) << ").";
}

template <class T>
T* Node<T>::stampedTarget(std::uint64_t timeStamp) {
  const std::uint64_t currentTime = sampleTime(current_i);
  if (timeStamp < currentTime) {
    logInversion(timeStamp);
    return nullptr;
  }
  if (timeStamp > currentTime) {
    samples_i.emplace_back();
    samples_i.back().timeStamp = timeStamp;
  }
  return samples_i.empty() ? &current_i : &samples_i.back();
}

template <class T>
void Node<T>::set(double value, std::uint64_t timeStamp) {
  store(T(timeStamp, T::fromDouble(value)));
}

template <class T>
void Node<T>::set(const std::string& value, std::uint64_t timeStamp) {
  store(T(timeStamp, T::fromText(value)));  // a text that does not convert throws before the node changes
}

template <class T>
void Node<T>::updateTimeStamp(std::uint64_t timeStamp) {
  if (samples_i.empty()) {
    return;
  }
  samples_i.back().timeStamp = timeStamp;
  current_i = samples_i.back();
  hasValue_i = true;
}

template <class T>
double Node<T>::value() const {
  return T::toDouble(samples_i.empty() ? current_i.value : samples_i.back().value);
}

template <class T>
void Node<T>::serializeAll(std::vector<std::uint8_t>& bytes, const GlobalState&) const {
  for (const T& sample : samples_i) {
    T::putDevice(bytes, sample.value);
  }
}

template <class T>
void Node<T>::serializeCurrent(std::vector<std::uint8_t>& bytes, const GlobalState&) const {
  T::putDevice(bytes, current_i.value);
}

template <class T>
void Node<T>::pushCurrent() {
  samples_i.push_back(current_i);
}

// One value per record, or per call for a PARTIAL node; the record's time
// stamp is the value's.
template <class T>
std::size_t Node<T>::append(const Seq_t& record, GlobalState&, TimeStampGatingState&) {
  const std::uint64_t length = record.length_i;
  const std::uint64_t width = 4 * T::kSampleWords;
  if (length % width != 0) {
    VQ_THROW(VQIOInternalException("Illegal length."));
  }
  const bool partial = isPartial();
  if (!partial && length > width) {
    VQLOG(status) << "Dropped all but last of multiple TS-less values in one network package";
  }
  const std::uint64_t timeStamp = record.timeStamp_i;
  if (timeStamp < current_i.timeStamp) {
    logInversion(timeStamp);
    return length;
  }
  if (length != 0) {
    const std::uint8_t* at = record.data_i + (partial ? 0 : length - width);
    T sample(timeStamp, T::getDevice(at));
    if (timeStamp > current_i.timeStamp) {
      samples_i.push_back(std::move(sample));
    } else if (!samples_i.empty()) {
      samples_i.back() = std::move(sample);
    } else {
      current_i = std::move(sample);
    }
  }
  settle();
  // A partial node consumes one value, but never more than the record holds.
  return partial ? std::min(length, width) : length;
}

template <class T>
std::size_t Node<T>::append(const Seq_t&, std::size_t, GlobalState&, TimeStampGatingState&) {
  VQ_THROW(VQInternalException("Append with channel id not supported for this node."));
}

template <class T>
bool Node<T>::pushAsyncTag(VQAsyncTag tag) {
  if (samples_i.empty()) return false;
  asyncTags_i.push_back(AsyncTag{sampleTime(samples_i.back()), tag});
  return true;
}

template <class T>
void Node<T>::popAsyncReplies(std::uint64_t timeStamp, VQAsyncReplyList& replies) {
  // Replies leave in request order, each only once its sample has been sent.
  std::size_t done = 0;
  for (; done < asyncTags_i.size() && asyncTags_i[done].timeStamp <= timeStamp; ++done) {
    const AsyncTag& entry = asyncTags_i[done];
    VQAsyncReply reply;
    reply.sampleTimeStamp = entry.timeStamp;
    reply.command = ASYNC_COMMAND_GET_AS_EVENT;
    reply.resultCode = ASYNC_RESULT_SUCCESS;
    reply.tag = entry.tag;
    replies.push_back(reply);
  }
  asyncTags_i.erase(asyncTags_i.begin(), asyncTags_i.begin() + static_cast<std::ptrdiff_t>(done));
}

template <class T>
void Node<T>::markUnsubscribed() {
  NodeBase::markUnsubscribed();
}

template <class T>
void Node<T>::clearUnsubscribed() {
  NodeBase::clearUnsubscribed();
}

template <class T>
void Node<T>::advanceSentCount(std::uint64_t count) noexcept {
  const std::uint64_t unsent = sentCount_i < samples_i.size() ? samples_i.size() - sentCount_i : 0;
  sentCount_i += std::min(count, unsent);
}

template <class T>
void Node<T>::setChangeHandler(ChangeHandler handler) {
  changeHandler_i = std::make_unique<ChangeHandler>(std::move(handler));
  changeHandlerEnabled_i = true;
}

}  // namespace norvex
