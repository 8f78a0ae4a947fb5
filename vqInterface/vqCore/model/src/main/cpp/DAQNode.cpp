/*
 * Defines the node behaviour that differs by sample kind and the operations on whole trees of
 * nodes. The base node's defaults throw, so a kind overrides just the calls it supports. Tree
 * operations match nodes by path and leave the chunk work to each node, while a merge of the two
 * sorted trees keeps their paths in step. The explicit instantiations stand last, after the
 * specialisations that replace shared template bodies.
 */
#include "DAQNode.hpp"

#include "DAQNodeTemplates.hpp"

namespace norvex {

// ---- vqNode: what a node without samples of the given type answers --------

void vqNode::push_back(const std::uint8_t&) { VQ_THROW(VQException("Illegal mixing of types.")); }
void vqNode::push_back(const double&) { VQ_THROW(VQException("Illegal mixing of types.")); }
void vqNode::push_back(const std::int64_t&) { VQ_THROW(VQException("Illegal mixing of types.")); }
void vqNode::push_back(const std::uint64_t&) { VQ_THROW(VQException("Illegal mixing of types.")); }
void vqNode::appendData(const VQEvent&) { VQ_THROW(VQException("Cannot assign data to vqNode.")); }
void vqNode::replaceData(const VQEvent&) { VQ_THROW(VQException("Cannot replace data of vqNode.")); }

// ---- vqNodeNone ------------------------------------------------------------

vqNodePtr vqNodeNone::copyEmpty() const {
  auto node = std::make_shared<vqNodeNone>(timestamped_i);
  node->updateTimeBase(timeBase_i);
  return node;
}

void vqNodeNone::grow(std::size_t) { VQ_THROW(VQException("vqNodeNone cannot grow.")); }

void vqNodeNone::noChunks() { VQ_THROW(VQException("vqNodeNone does not contain data chunks.")); }

namespace detail {

void throwNoChunk(const char* operation) {
  VQ_THROW(VQException(std::string(operation) + ": the node holds no chunk."));
}
void throwNotEnoughChunks() { VQ_THROW(VQAPIException("Not enough chunks available to transfer.")); }
void throwDifferentTypes() { VQ_THROW(VQAPIException("Nodes of different types cannot be transferred.")); }

}  // namespace detail

// ---- Per-kind members -------------------------------------------------------

namespace {

// Looks at the newest chunk alone. When it has no samples, the remembered last sample answers;
// clearLastBuffer, for instance, stores that sample before it empties the chunk.
template <typename T>
double scalarValue(const vqData<T>& node) {
  if (node.empty()) return double(node.lastSample().value);
  const auto& newest = node.chunks().back()->samples;
  return double(newest.empty() ? node.lastSample().value : newest.back().value);
}

}  // namespace

template <>
double vqData<CoreDouble>::toDouble() const {
  return scalarValue(*this);
}

template <>
double vqData<CoreInteger>::toDouble() const {
  return scalarValue(*this);
}

// The shared body forwards to vqNode::push_back, which throws; this kind alone stores the value.
template <>
void vqData<std::uint64_t>::push_back(const std::uint64_t& value) {
  latest("push_back").samples.push_back(value);
}

// Drops samples ahead of a common start time. A result of false with a raised front means this
// node starts later, so nodes aligned earlier need another pass; false with front unchanged means
// no sample reaches it.
template <>
bool vqData<vqDemodSample>::alignFront(tickType& front) {
  Chunk& c = latest("alignFront");
  if (c.samples.empty()) return false;
  const tickType first = c.samples.front().timestamp;
  if (front < first) {
    front = first;
    return false;
  }
  if (front == first) return true;
  std::size_t index = 0;
  // The earlier comparisons guarantee front > first, so the difference is positive, and the zero
  // test protects the division. With first 100, interval 10 and front 120 the index is 2, so two
  // samples go.
  if (c.fillHoles_i && c.interval_i != 0 && !c.invalidtimestamp) {
    // Regular timestamps: the position follows from the interval.
    index = std::size_t((front - first) / c.interval_i);
    if (index >= c.samples.size()) return false;
  } else {
    // Irregular times need a search: with samples at 100 and 130 and front 120 it stops at 130,
    // which then becomes the new front.
    const auto found = std::find_if(c.samples.begin(), c.samples.end(),
                                    [front](const vqDemodSample& s) { return !(s.timestamp < front); });
    if (found == c.samples.end()) return false;
    index = std::size_t(found - c.samples.begin());
  }
  front = c.samples[index].timestamp;
  c.samples.erase(c.samples.begin(), c.samples.begin() + std::ptrdiff_t(index));
  return true;
}

// ---- The range of demodulator chunks ---------------------------------------

MinMax<double> MinMaxOnDemand<vqDemodSample>::value(std::size_t signal) {
  if (signal >= N) VQ_THROW(VQException("MinMaxOnDemand::value: signal index above 9."));
  return set_i.valueOf(signal, [this] { runInitialCalculator(); });
}

// ---- DAQNodeTree -------------------------------------------------------------

void DAQNodeTree::copyTo(DAQNodeTree& destination) const {
  if (empty()) return;
  // The first node sets the count for the whole tree, and vqData::copyTo throws when a node's own
  // chunk count differs.
  const std::size_t count = begin()->second ? begin()->second->size() : 0;
  for (const auto& [path, node] : *this) {
    if (!node) continue;
    vqNodePtr& target = destination[path];
    if (!target) target = node->copyEmpty();
    node->copyTo(target, count);
  }
}

namespace {

// Walks both trees in path order and lets `move` carry `count` chunks of each
// source node into the destination node of its path, made empty when missing.
template <typename Move>
void moveChunksInto(DAQNodeTree& source, DAQNodeTree& destination, std::size_t count, Move move) {
  // Both maps are sorted by path, so one forward pass with two iterators pairs them.
  auto d = destination.begin();
  for (auto& [path, node] : source) {
    // Destination paths the source lacks: dropped when they hold nothing,
    // otherwise kept in step with the others.
    while (d != destination.end() && d->first < path) {
      if (!d->second || d->second->empty()) {
        d = destination.erase(d);
      } else {
        // Adds as many empty chunks as the other nodes receive, so chunk positions still
        // correspond across paths.
        d->second->grow(count);
        ++d;
      }
    }
    if (!node) continue;
    // Here d is the first entry not below path, which makes it the exact hint for the insertion.
    if (d == destination.end() || d->first != path) d = destination.emplace_hint(d, path, node->copyEmpty());
    if (!d->second) d->second = node->copyEmpty();
    move(*node, d->second);
    ++d;
  }
}

}  // namespace

// Chunks move with their samples. Each source node must hold at least `count` chunks, otherwise
// its transfer throws.
void DAQNodeTree::transferTo(DAQNodeTree& destination, std::size_t count) {
  moveChunksInto(*this, destination, count,
                 [count](vqNode& node, const vqNodePtr& into) { node.transfer(into, count); });
}

// Hands chunks over for reuse: their samples are cleared and they carry on from the header the
// destination node had before the move.
void DAQNodeTree::transferAndClearTo(DAQNodeTree& destination, std::size_t count) {
  moveChunksInto(*this, destination, count,
                 [count](vqNode& node, const vqNodePtr& into) { node.transferAndClear(into, count); });
}

template class vqData<CoreDouble>;
template class vqData<CoreInteger>;
template class vqData<vqDemodSample>;
template class vqData<vqAuxInSample>;
template class vqData<vqDioSample>;
template class vqData<vqScopeWave>;
template class vqData<vqPwaWave>;
template class vqData<vqTreeChanged>;
template class vqData<CoreAsyncReply>;
template class vqData<std::string>;
template class vqData<std::uint64_t>;
template class vqData<vqWaveProperty>;
template class vqData<vqAnyCluster>;

}  // namespace norvex
