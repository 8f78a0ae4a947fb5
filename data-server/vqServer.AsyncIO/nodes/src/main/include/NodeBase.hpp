#pragma once
// Operation names of every node (NodeBase and Node<T>), for code written
// against this header:
//   accept, callChangeHandler, cloneValue, cloneWithLast, moveValue,
//   swapData, isEmpty, hasValue, forgetValue, clear, set(double, ts), set(text, ts),
//   updateTimeStamp, value, serializeAll, serializeCurrent, sampleWords,
//   pushCurrent, append(record, state, gates),
//   append(record, channel, state, gates), pushAsyncTag, popAsyncReplies,
//   allSent, markUnsubscribed, clearUnsubscribed.
//   Non-virtual: path, flags, hasFlag, listOrder, bufferCapacity,
//   isUnsubscribed, isPartial, requestSizeBytes (= 4 * sampleWords).
//   Node<T> adds: samples, current, sentCount, advanceSentCount, asyncTags,
//   setChangeHandler, setChangeHandlerEnabled.
//   Node<T> members: samples_i, asyncTags_i, current_i, sentCount_i,
//   changeHandler_i, hasValue_i, changeHandlerEnabled_i, removalDeferred_i.
//
// NodeBase: the interface through which the device workers, the session data
// and the session threads handle every node of the server's node trees.
//
// Ownership. A node is always held by std::shared_ptr<NodeBase>: in a device
// worker's address map (the device's own tree), in a session's buffers and
// copies, in the pseudo-device's tree. cloneValue, cloneWithLast and
// moveValue return new, independent nodes that the caller owns; no node
// refers to another. swapData moves samples and queued tags from one node into
// another of the same class by swapping buffers, never by sharing them.
//
// Threading. Nodes hold no lock and no atomic. A node is used by one thread at
// a time and the caller provides the exclusion: the device worker's thread for
// the device's own nodes and the accumulating copies, the session data's lock
// for the hand-over (swapData touches two nodes, so its caller holds what
// guards both), the session thread alone for the copies handed over to it.

#include "NodeVisitor.hpp"
#include "VQAsyncReply.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace norvex {

struct Seq_t;
struct GlobalState;
struct TimeStampGatingState;

// Bits of the flags word, given by the tree builder and never changed.
enum NodeFlag_enum : std::uint32_t {
  SERVER_SIDE = 0x01,         // the server holds the value; never written to or read from the device
  PARTIAL = 0x02,             // append takes one value per call; a read answer fills requestSizeBytes
  NO_REQUEST = 0x04,          // get-as-event requests on the node are ignored
  READ_ONLY = 0x08,           // a set fails; left out of settings-only listings
  NOT_SETTING = 0x10,         // left out of settings-only listings
  WRITE_ONLY = 0x20,          // a get fails
  SAMPLE_READ = 0x40,         // values arrive in the device's data records; a get waits for a fresh one
  HOLD_WHILE_PENDING = 0x80,  // pushed only in a pass in which no other node left data behind
};

class NodeBase {
public:
  // Capacity, in samples, up to which a buffer handed back by swapData keeps
  // its storage for reuse, while the stream fills less; the target
  // (bufferCapacity) grows ahead of a larger need and falls back after it.
  static constexpr std::uint64_t minBufferCapacity = 2048;
  // Hand-overs in a row that fill less than a quarter of the target, after
  // which it halves (never below minBufferCapacity).
  static constexpr std::uint32_t shrinkAfterHandOvers = 8;

  NodeBase(std::string path, std::uint32_t listOrder, std::uint32_t flags);
  // A copy of a node shares its path: every session holds a copy of every
  // node of each device it sees.
  NodeBase(std::shared_ptr<const std::string> path, std::uint32_t listOrder, std::uint32_t flags);
  NodeBase(const NodeBase&) = delete;
  NodeBase& operator=(const NodeBase&) = delete;

  // The virtual operations, in slot order.
  virtual ~NodeBase();
  virtual void accept(AbstractNodeVisitor& visitor) = 0;
  virtual void callChangeHandler() = 0;
  virtual std::shared_ptr<NodeBase> cloneValue() const = 0;
  virtual std::shared_ptr<NodeBase> cloneWithLast() const = 0;
  virtual std::shared_ptr<NodeBase> moveValue() = 0;
  // Gives samples and queued tags to `other` (same class, std::bad_cast
  // otherwise) together with the current value; this node keeps an empty
  // buffer whose storage is reused unless it grew beyond bufferCapacity.
  virtual void swapData(NodeBase& other) = 0;
  virtual bool isEmpty() const = 0;
  virtual bool hasValue() const = 0;
  // The current value no longer counts as the device's: the next value the
  // device sends (or a read) makes it current again.
  virtual void forgetValue() = 0;
  virtual void clear() = 0;
  virtual void set(double value, std::uint64_t timeStamp) = 0;
  virtual void set(const std::string& value, std::uint64_t timeStamp) = 0;
  virtual void updateTimeStamp(std::uint64_t timeStamp) = 0;
  virtual double value() const = 0;
  // Device words of every buffered sample (serializeAll) or of the current
  // value (serializeCurrent), appended to bytes; the payload of a device write.
  virtual void serializeAll(std::vector<std::uint8_t>& bytes, const GlobalState& state) const = 0;
  virtual void serializeCurrent(std::vector<std::uint8_t>& bytes, const GlobalState& state) const = 0;
  // 32-bit device words of one value; 0 for kinds of dynamic length.
  virtual std::size_t sampleWords() const = 0;
  virtual void pushCurrent() = 0;
  // Bytes of the record consumed.
  virtual std::size_t append(const Seq_t& record, GlobalState& state, TimeStampGatingState& gates) = 0;
  virtual std::size_t append(const Seq_t& record, std::size_t channel, GlobalState& state,
                             TimeStampGatingState& gates) = 0;
  // Queues a tagged get's reply behind the newest buffered sample, its
  // answer; false, with nothing queued, when no sample is buffered.
  virtual bool pushAsyncTag(VQAsyncTag tag) = 0;
  virtual void popAsyncReplies(std::uint64_t timeStamp, VQAsyncReplyList& replies) = 0;
  // Every buffered sample has been written to the client.
  virtual bool allSent() const = 0;
  virtual void markUnsubscribed();
  virtual void clearUnsubscribed();

  const std::string& path() const noexcept { return *path_i; }
  std::uint32_t flags() const noexcept { return flags_i; }
  bool hasFlag(NodeFlag_enum flag) const noexcept { return (flags_i & flag) != 0; }
  std::uint32_t listOrder() const noexcept { return listOrder_i; }
  std::uint64_t bufferCapacity() const noexcept { return bufferCapacity_i; }
  bool isUnsubscribed() const noexcept { return unsubscribed_i; }
  bool isPartial() const noexcept { return hasFlag(PARTIAL); }
  std::size_t requestSizeBytes() const { return 4 * sampleWords(); }

protected:
  std::shared_ptr<const std::string> path_i;  // never null
  std::uint32_t flags_i;
  std::uint32_t listOrder_i;
  std::uint64_t bufferCapacity_i = minBufferCapacity;
  bool unsubscribed_i = false;
  std::uint32_t smallHandOvers_i = 0;  // in a row; see swapData
};

}  // namespace norvex
