#pragma once
// NodeBase: the interface through which the device workers, the session data
// and the session threads handle every node of the server's node trees.
//
// Ownership. A node is always held by std::shared_ptr<NodeBase>: in a device
// worker's address map (the device's own tree), in a session's buffers and
// copies, in the pseudo-device's tree. clone, cloneWithLastSample and takeValue
// return new, independent nodes that the caller owns; no node refers to
// another. takeData moves samples and queued requests from one node into
// another of the same kind by swapping buffers, never by sharing them.
//
// Threading. Nodes hold no lock and no atomic. A node is used by one thread at
// a time and the caller provides the exclusion: the device worker's thread for
// the device's own nodes, the session data's lock for a session's buffer
// copies (takeData touches two nodes, so its caller holds what guards both),
// the session thread alone for the copies handed over to it. The static
// shrinkTimeOut is set once at program start, before any thread uses nodes.

#include "NodeVisitor.hpp"
#include "VQAsyncReply.hpp"

#include <chrono>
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
  NO_REQUEST = 0x04,          // no get-as-event requests are served for the node
  READ_ONLY = 0x08,           // a set fails; left out of settings-only listings
  NOT_SETTING = 0x10,         // left out of settings-only listings
  WRITE_ONLY = 0x20,          // a get fails
  SAMPLE_READ = 0x40,         // values arrive in the device's data records; a get waits for a fresh one
  HOLD_WHILE_PENDING = 0x80,  // pushed only in a pass in which no other node left data behind
};

class NodeBase {
public:
  // Initial and smallest buffer capacity, in samples.
  static constexpr std::uint64_t minBufferCapacity = 2048;
  // How long a buffer must have stayed under-used before takeData halves its
  // capacity. Set at program start only.
  static std::chrono::nanoseconds shrinkTimeOut;

  NodeBase(std::string path, std::int32_t creationNumber, std::uint32_t flags);
  NodeBase(const NodeBase&) = delete;
  NodeBase& operator=(const NodeBase&) = delete;

  // The virtual operations, in slot order.
  virtual ~NodeBase();
  virtual void accept(AbstractNodeVisitor& visitor) = 0;
  virtual void callChangeHandler() = 0;
  virtual std::shared_ptr<NodeBase> clone() const = 0;
  virtual std::shared_ptr<NodeBase> cloneWithLastSample() const = 0;
  virtual std::shared_ptr<NodeBase> takeValue() = 0;
  // Hands samples, queued requests, current value and new-data flag to a node
  // of the same kind (std::bad_cast otherwise); this node keeps an empty,
  // possibly trimmed buffer.
  virtual void takeData(NodeBase& target) = 0;
  virtual bool isEmpty() const = 0;
  virtual bool hasNewData() const = 0;
  virtual void clearSamples() = 0;
  virtual void set(double value, std::uint64_t timeStamp) = 0;
  virtual void set(const std::string& value, std::uint64_t timeStamp) = 0;
  virtual void updateTimeStamp(std::uint64_t timeStamp) = 0;
  virtual double value() const = 0;
  virtual void serialize(std::vector<std::uint8_t>& bytes, const GlobalState& state) const = 0;
  virtual void serializeValue(std::vector<std::uint8_t>& bytes, const GlobalState& state) const = 0;
  // 32-bit words of one device read of the value; 0 for kinds of dynamic length.
  virtual std::size_t requestSize() const = 0;
  virtual void pushValue() = 0;
  // Bytes of the record consumed; 0 when nothing was taken.
  virtual std::size_t append(const Seq_t& record, GlobalState& state, TimeStampGatingState& gates) = 0;
  virtual std::size_t append(const Seq_t& record, std::size_t channel, GlobalState& state,
                             TimeStampGatingState& gates) = 0;
  virtual void addAsyncTag(VQAsyncTag tag) = 0;
  virtual void takeAsyncReplies(std::uint64_t limit, VQAsyncReplyList& replies) = 0;
  // Every buffered sample has been written to a client.
  virtual bool full() const = 0;
  virtual void markUnsubscribed();
  virtual void markSubscribed();

  const std::string& path() const noexcept { return path_i; }
  std::uint32_t flags() const noexcept { return flags_i; }
  bool hasFlag(NodeFlag_enum flag) const noexcept { return (flags_i & flag) != 0; }
  std::int32_t creationNumber() const noexcept { return creationNumber_i; }
  std::uint64_t bufferCapacity() const noexcept { return bufferCapacity_i; }
  bool isUnsubscribed() const noexcept { return unsubscribed_i; }
  bool isPartial() const noexcept { return hasFlag(PARTIAL); }
  std::size_t requestSizeBytes() const { return 4 * requestSize(); }

protected:
  // The buffer-trimming rule of takeData, shared by every kind: notes one
  // hand-over that moved handedOver samples at monotonic time nowNs and
  // answers whether the buffer just taken back must release its memory
  // (capacity halved now, or heldMemory beyond the capacity).
  bool noteHandOver(std::uint64_t handedOver, std::uint64_t heldMemory, std::uint64_t nowNs) noexcept;
  static std::uint64_t monotonicNanoseconds() noexcept;

  std::string path_i;
  std::uint32_t flags_i;
  std::int32_t creationNumber_i;
  std::uint64_t bufferCapacity_i = minBufferCapacity;
  std::uint64_t lowUseCounter_i = 0;
  std::uint64_t lowUseStartNs_i = 0;
  bool unsubscribed_i = false;
};

}  // namespace norvex
