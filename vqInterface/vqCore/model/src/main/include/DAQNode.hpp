#pragma once
// The client data model: every node path a client reads or records keeps its
// samples in one node of a typed kind, as an ordered list of chunks (oldest
// first; new samples go into the latest chunk). Nodes carry no lock: a node
// and its chunks are used by one thread at a time.

#include "DAQChunk.hpp"
#include "DAQSamples.hpp"
#include "VQAPIException.hpp"
#include "VQException.hpp"
#include "vqAPI.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace norvex {

class vqNode;
class vqNodeNone;
template <typename T>
class vqData;

using vqNodePtr = std::shared_ptr<vqNode>;
using vqNodeList = std::vector<vqNodePtr>;

// One switch of saving on or off, handed from a web session to its save
// engine.
struct StreamingTransition {
  // Device timestamp from which the switch holds.
  tickType timeStamp = 0;
  bool saving = false;
  // No switch happened: saving simply goes on. Always the only entry of its
  // hand-over.
  bool continuation = false;
  // File format of the recording (1 CSV, anything else MAT) and its CSV
  // column separator; a switch-off carries those of the recording it ends.
  std::int32_t format = 0;
  std::string separator;
};
using StreamingTransitions_t = std::vector<StreamingTransition>;

class DAQNodeVisitor {
public:
  virtual void visit(const vqNodeNone& node) = 0;
  virtual void visit(const vqData<std::string>& node) = 0;
  virtual void visit(const vqData<CoreInteger>& node) = 0;
  virtual void visit(const vqData<std::uint64_t>& node) = 0;
  virtual void visit(const vqData<vqDemodSample>& node) = 0;
  virtual void visit(const vqData<vqAuxInSample>& node) = 0;
  virtual void visit(const vqData<vqDioSample>& node) = 0;
  virtual void visit(const vqData<CoreDouble>& node) = 0;
  virtual void visit(const vqData<vqPwaWave>& node) = 0;
  virtual void visit(const vqData<vqScopeWave>& node) = 0;
  virtual void visit(const vqData<vqTreeChanged>& node) = 0;
  virtual void visit(const vqData<vqWaveProperty>& node) = 0;
  virtual void visit(const vqData<vqAnyCluster>& node) = 0;
  virtual void visit(const vqData<CoreAsyncReply>& node) = 0;

protected:
  ~DAQNodeVisitor() = default;
};

constexpr double kDefaultTimeBase = 1.0 / 210e6;

class vqNode {
public:
  explicit vqNode(bool timestamped) : timestamped_i(timestamped) {}
  vqNode(const vqNode&) = delete;
  vqNode& operator=(const vqNode&) = delete;
  virtual ~vqNode() = default;

  virtual vqNodePtr copyEmpty() const = 0;
  virtual vqNodePtr copyLastDataChunk() const = 0;
  virtual double getTimeBase() const { return timeBase_i; }
  virtual void updateTimeBase(double timeBase) { timeBase_i = timeBase; }
  virtual bool empty() const { return true; }
  virtual bool emptyChunks() const { return true; }
  virtual std::size_t size() const = 0;
  virtual void grow(std::size_t count) = 0;
  virtual void push_back(const std::uint8_t& value);
  virtual void push_back(const double& value);
  virtual void push_back(const std::int64_t& value);
  virtual void push_back(const std::uint64_t& value);
  virtual void appendData(const VQEvent& event);
  virtual void replaceData(const VQEvent& event);
  virtual double toDouble() const { return kNaN; }
  virtual void accept(DAQNodeVisitor& visitor) const = 0;
  virtual void resize(std::size_t) {}
  virtual bool alignFront(tickType&) { return true; }
  virtual void throwIfSampleLoss(bool) {}
  virtual void fillHoles(bool) {}
  // The node's device went away: its next append begins the device's clock
  // again (ContinousTime::clockAnew_i).
  virtual void clockBeginsAgain() {}
  virtual void createDataChunk(const vqNode* source, tickType t0, tickType t1, tickType trigger, bool widen) = 0;
  virtual void appendToDataChunk(const vqNode* source, tickType t0, tickType t1, tickType trigger, bool widen) = 0;
  virtual void updateTimeStamp(tickType timestamp) = 0;
  virtual void setNodeLastTimeStamp(tickType timestamp) = 0;
  virtual tickType getLatestTimeStamp() const = 0;
  virtual void swapDoubleBuffer() = 0;
  virtual void clearLastBuffer() = 0;
  virtual void copyTo(vqNodePtr target, std::size_t count) const = 0;
  virtual void transfer(vqNodePtr target, std::size_t count) = 0;
  virtual void transferAndClear(vqNodePtr target, std::size_t count) = 0;
  virtual void transferRecycle(vqNodePtr target, std::size_t count) = 0;
  virtual void split(vqNodeList& nodes, const StreamingTransitions_t& transitions, bool splitNonTimestamp) const = 0;

  // Readers present every chunk as a record of its own when set.
  bool allChunks() const { return allChunks_i; }
  void setAllChunks(bool all) { allChunks_i = all; }
  bool timestamped() const { return timestamped_i; }

protected:
  bool allChunks_i = false;
  bool timestamped_i;
  double timeBase_i = kDefaultTimeBase;
};

// Stands for the absence of data (a poll that brought no event).
class vqNodeNone : public vqNode {
public:
  explicit vqNodeNone(bool timestamped = false) : vqNode(timestamped) {}

  vqNodePtr copyEmpty() const override;
  vqNodePtr copyLastDataChunk() const override { return copyEmpty(); }
  std::size_t size() const override { return 0; }
  void grow(std::size_t) override;
  void accept(DAQNodeVisitor& visitor) const override { visitor.visit(*this); }
  void createDataChunk(const vqNode*, tickType, tickType, tickType, bool) override { noChunks(); }
  void appendToDataChunk(const vqNode*, tickType, tickType, tickType, bool) override { noChunks(); }
  void updateTimeStamp(tickType) override {}
  void setNodeLastTimeStamp(tickType) override {}
  tickType getLatestTimeStamp() const override { return 0; }
  void swapDoubleBuffer() override { noChunks(); }
  void clearLastBuffer() override { noChunks(); }
  void copyTo(vqNodePtr, std::size_t) const override { noChunks(); }
  void transfer(vqNodePtr, std::size_t) override { noChunks(); }
  void transferAndClear(vqNodePtr, std::size_t) override { noChunks(); }
  void transferRecycle(vqNodePtr, std::size_t) override { noChunks(); }
  void split(vqNodeList&, const StreamingTransitions_t&, bool) const override { noChunks(); }

private:
  [[noreturn]] static void noChunks();
};

namespace detail {
// The kinds whose chunks keep a range, and those with time windows: the
// streamed scalar kinds, which the recorder cuts windows of.
template <typename T>
constexpr bool hasWindow = std::is_same<T, CoreDouble>::value || std::is_same<T, CoreInteger>::value ||
                           StreamKinds::holds<T>;
[[noreturn]] void throwNoChunk(const char* operation);
[[noreturn]] void throwNotEnoughChunks();
[[noreturn]] void throwDifferentTypes();
}  // namespace detail

template <typename T>
class vqData : public vqNode {
public:
  using Chunk = vqDataChunk<T>;
  using ChunkPtr = std::shared_ptr<Chunk>;
  using ChunkList = std::list<ChunkPtr>;

  explicit vqData(bool timestamped) : vqNode(timestamped) {}

  // ---- Node without chunk operations
  vqNodePtr copyEmpty() const override;
  vqNodePtr copyLastDataChunk() const override;
  bool empty() const override { return chunks_i.empty(); }
  bool emptyChunks() const override;
  std::size_t size() const override { return chunks_i.size(); }
  using vqNode::push_back;
  void push_back(const std::uint64_t& value) override;
  void appendData(const VQEvent& event) override;
  void replaceData(const VQEvent& event) override;
  double toDouble() const override { return kNaN; }
  void accept(DAQNodeVisitor& visitor) const override { visitor.visit(*this); }

  // ---- Chunks, timestamps and windows
  void throwIfSampleLoss(bool on) override {
    for (auto& c : chunks_i) c->throwIfSampleLoss_i = on;
  }
  void fillHoles(bool on) override {
    for (auto& c : chunks_i) c->fillHoles_i = on;
  }
  void clockBeginsAgain() override {
    if (!chunks_i.empty()) chunks_i.back()->clockAnew_i = true;
  }
  tickType getLatestTimeStamp() const override { return latest("getLatestTimeStamp").timestamp; }
  void setNodeLastTimeStamp(tickType timestamp) override { latest("setNodeLastTimeStamp").timestamp = timestamp; }
  void updateTimeStamp(tickType timestamp) override;
  void createDataChunk(const vqNode* source, tickType t0, tickType t1, tickType trigger, bool widen) override;
  void appendToDataChunk(const vqNode* source, tickType t0, tickType t1, tickType trigger, bool widen) override;
  bool alignFront(tickType&) override { return true; }

  // ---- Storage growth and double buffering
  void grow(std::size_t count) override;
  void resize(std::size_t count) override;
  void clearLastBuffer() override;
  void swapDoubleBuffer() override;

  // ---- Copies, transfers and splits
  void copyTo(vqNodePtr target, std::size_t count) const override;
  void transfer(vqNodePtr target, std::size_t count) override;
  void transferAndClear(vqNodePtr target, std::size_t count) override;
  void transferRecycle(vqNodePtr target, std::size_t count) override;
  void split(vqNodeList& nodes, const StreamingTransitions_t& transitions, bool splitNonTimestamp) const override;
  // A new node of this kind holding one chunk with `header` and a copy of
  // [first, end); appended to `nodes`.
  void createNodeAddChunk(typename std::vector<T>::const_iterator first, typename std::vector<T>::const_iterator end,
                          const ContinousTime& header, vqNodeList& nodes) const;
  ChunkPtr createNodeAddEmptyChunk(const ContinousTime& header, vqNodeList& nodes) const;

  // ---- Access for readers, modules and writers
  const ChunkList& chunks() const { return chunks_i; }
  ChunkList& chunks() { return chunks_i; }
  const T& lastSample() const { return lastSample_i; }
  void setLastSample(const T& sample) { lastSample_i = sample; }
  Chunk& latestChunk() { return latest("latestChunk"); }
  const Chunk& latestChunk() const { return latest("latestChunk"); }

private:
  Chunk& latest(const char* operation) const {
    if (chunks_i.empty()) detail::throwNoChunk(operation);
    return *chunks_i.back();
  }
  // The target as a node of this kind, or the "different types" failure.
  static vqData& sameKind(const vqNodePtr& target);
  const vqData& windowSource(const vqNode* source, const char* operation) const;
  void splitNonTimestampNode(vqNodeList& nodes, const StreamingTransitions_t& transitions) const;
  std::shared_ptr<vqData> makeSibling() const;

  ChunkList chunks_i;
  T lastSample_i{};
  // Where the stream stood when its last chunk was moved away (a hand-over):
  // a chunk grown or recycled into the emptied node goes on from there, so
  // that a gap across the hand-over is found as one inside a chunk is.
  ContinousTime handedOver_i;
};

// Per-kind members, defined in the source.
template <>
double vqData<CoreDouble>::toDouble() const;
template <>
double vqData<CoreInteger>::toDouble() const;
template <>
void vqData<std::uint64_t>::push_back(const std::uint64_t& value);
template <>
bool vqData<vqDemodSample>::alignFront(tickType& front);

template <>
void vqData<CoreDouble>::appendData(const VQEvent& event);
template <>
void vqData<CoreInteger>::appendData(const VQEvent& event);
template <>
void vqData<vqDemodSample>::appendData(const VQEvent& event);
template <>
void vqData<vqAuxInSample>::appendData(const VQEvent& event);
template <>
void vqData<vqDioSample>::appendData(const VQEvent& event);
template <>
void vqData<vqScopeWave>::appendData(const VQEvent& event);
template <>
void vqData<vqPwaWave>::appendData(const VQEvent& event);
template <>
void vqData<vqTreeChanged>::appendData(const VQEvent& event);
template <>
void vqData<CoreAsyncReply>::appendData(const VQEvent& event);
template <>
void vqData<std::string>::appendData(const VQEvent& event);
template <>
void vqData<std::uint64_t>::appendData(const VQEvent& event);
template <>
void vqData<vqWaveProperty>::appendData(const VQEvent& event);
template <>
void vqData<vqAnyCluster>::appendData(const VQEvent& event);

// The thirteen kinds are compiled once, in the source.
extern template class vqData<CoreDouble>;
extern template class vqData<CoreInteger>;
extern template class vqData<vqDemodSample>;
extern template class vqData<vqAuxInSample>;
extern template class vqData<vqDioSample>;
extern template class vqData<vqScopeWave>;
extern template class vqData<vqPwaWave>;
extern template class vqData<vqTreeChanged>;
extern template class vqData<CoreAsyncReply>;
extern template class vqData<std::string>;
extern template class vqData<std::uint64_t>;
extern template class vqData<vqWaveProperty>;
extern template class vqData<vqAnyCluster>;

// Ordered map from node path to node: what the client's get and poll, the
// modules and the file writers hold data in.
class DAQNodeTree : public std::map<std::string, vqNodePtr> {
public:
  // Copies every node into `destination`, creating missing nodes empty;
  // every node must hold as many chunks as the first one.
  void copyTo(DAQNodeTree& destination) const;
  // Moves `count` chunks of every node into `destination` (see the source).
  void transferTo(DAQNodeTree& destination, std::size_t count);
  // The same walk, but the moved chunks arrive emptied with their buffers
  // kept: how spent chunks go back to be filled again.
  void transferAndClearTo(DAQNodeTree& destination, std::size_t count);
};

// A demodulator record of the C API as a sample; its derived values are not
// computed yet.
vqDemodSample demodFrom(const VQDemodSample& record);

// Linear interpolation in a table sorted ascending by x; NaN outside it.
// Tables of unequal length are refused with VQException.
template <typename T>
T interpolate(const std::vector<T>& x, const std::vector<T>& y, T x0) {
  if (x.size() != y.size()) VQ_THROW(VQException("interpolate: tables of unequal length."));
  const auto found = std::lower_bound(x.begin(), x.end(), x0, [](const T& xi, const T& v) { return v > xi; });
  if (found == x.end()) return std::numeric_limits<T>::quiet_NaN();
  const std::size_t i = std::size_t(found - x.begin());
  if (i == 0) return x[0] == x0 ? y[0] : std::numeric_limits<T>::quiet_NaN();
  return y[i - 1] + (y[i] - y[i - 1]) / (x[i] - x[i - 1]) * (x0 - x[i - 1]);
}

}  // namespace norvex
