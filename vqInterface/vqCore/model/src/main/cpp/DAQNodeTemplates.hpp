#pragma once
// The members of vqData<T> that every kind shares. Only DAQNode.cpp includes
// this: it compiles the thirteen kinds once.

#include "DAQNode.hpp"
#include "StreamGaps.hpp"

#include <algorithm>
#include <iterator>

namespace norvex {

// ---- Node without chunk operations --------------------------------------

template <typename T>
std::shared_ptr<vqData<T>> vqData<T>::makeSibling() const {
  return std::make_shared<vqData<T>>(timestamped_i);
}

template <typename T>
vqNodePtr vqData<T>::copyEmpty() const {
  auto node = makeSibling();
  node->updateTimeBase(timeBase_i);
  return node;
}

template <typename T>
vqNodePtr vqData<T>::copyLastDataChunk() const {
  auto node = makeSibling();
  if (!chunks_i.empty()) node->chunks_i.push_back(std::make_shared<Chunk>(*chunks_i.back()));
  node->allChunks_i = allChunks_i;
  node->updateTimeBase(timeBase_i);
  return node;
}

template <typename T>
bool vqData<T>::emptyChunks() const {
  for (const auto& c : chunks_i) {
    if (!c->samples.empty()) return false;
  }
  return true;
}

template <typename T>
void vqData<T>::push_back(const std::uint64_t& value) {
  vqNode::push_back(value);
}

template <typename T>
void vqData<T>::replaceData(const VQEvent& event) {
  Chunk& c = latest("replaceData");
  c.clear();
  appendData(event);
}

// ---- Chunks, timestamps and windows -------------------------------------

template <typename T>
void vqData<T>::updateTimeStamp(tickType timestamp) {
  Chunk& c = latest("updateTimeStamp");
  if constexpr (hasSampleTime<T>::value) {
    if (!c.samples.empty()) {
      T& newest = c.samples.back();
      sampleTime(newest) = timestamp;
      if constexpr (std::is_same<T, vqScopeWave>::value) {
        newest.firstTimestamp = timestamp;
        newest.triggertimestamp = timestamp;
      }
    }
  }
  c.timestamp = timestamp;
}

template <typename T>
const vqData<T>& vqData<T>::windowSource(const vqNode* source, const char* operation) const {
  const vqData* typed = dynamic_cast<const vqData*>(source);
  if (!typed) VQ_THROW(VQException(std::string(operation) + ": the source node is of another kind."));
  return *typed;
}

// The samples of a window and those on either side of it may stand in
// different chunks (a double buffer's halves, oldest first): a window is cut
// from all of them as from one chunk holding every sample.
namespace detail {

// Appends to `into` the samples of `chunks` in [t0, t1) it does not hold: a
// window that holds samples continues after its newest, so that continued
// windows never repeat one. With `widen` a window that starts here takes the
// sample just before t0 (when a sample at or after t0 exists), and the
// window takes the sample at or just after t1 unless it holds one already.
template <typename T, typename ChunkList>
void appendWindow(vqDataChunk<T>& into, const ChunkList& chunks, tickType t0, tickType t1, bool widen) {
  if constexpr (hasSampleTime<T>::value) {
    const TimeStampLess<T> less;
    auto& window = into.samples;
    const bool starts = window.empty();
    const tickType newest = starts ? t0 : sampleTime(window.back());
    const T* before = nullptr;
    const T* after = nullptr;
    bool fromT0 = false;
    for (const auto& c : chunks) {
      const auto begin = c->samples.begin();
      const auto end = c->samples.end();
      const auto first = starts ? std::lower_bound(begin, end, t0, less) : std::upper_bound(begin, end, newest, less);
      if (starts && first != begin) before = &*std::prev(first);
      fromT0 = fromT0 || first != end;
      const auto last = std::lower_bound(first, end, t1, less);
      if (after == nullptr && last != end) after = &*last;
      window.reserve(window.size() + std::size_t(last - first));
      for (auto it = first; it != last; ++it) into.append(*it);
    }
    if (!widen) return;
    if (starts && before != nullptr && fromT0) {
      window.insert(window.begin(), *before);
      into.minMax.add(window.front());
    }
    if (after != nullptr && !window.empty() && less(window.back(), t1)) into.append(*after);
  }
}

// A window of a stream tells the samples missing in it, on the grid of the
// stream it was cut from (the newest interval its chunks learned), where the
// stream did not begin again.
template <typename T, typename ChunkList>
void markWindow(vqDataChunk<T>& window, const ChunkList& source) {
  if constexpr (isStream<T>) {
    tickType interval = 0;
    for (auto c = source.rbegin(); c != source.rend() && interval == 0; ++c) interval = (*c)->interval_i;
    std::vector<tickType> restartedAt;
    for (const auto& c : source)
      restartedAt.insert(restartedAt.end(), c->restartedAt_i.begin(), c->restartedAt_i.end());
    markWindowLoss(window, interval, restartedAt);
  }
}

}  // namespace detail

template <typename T>
void vqData<T>::createDataChunk(const vqNode* source, tickType t0, tickType t1, tickType trigger, bool widen) {
  if constexpr (detail::hasWindow<T>) {
    const vqData& from = windowSource(source, "createDataChunk");
    auto chunk = std::make_shared<Chunk>();
    chunk->trigger = trigger;
    detail::appendWindow(*chunk, from.chunks_i, t0, t1, widen);
    detail::markWindow(*chunk, from.chunks_i);
    chunks_i.push_back(std::move(chunk));
  }
}

template <typename T>
void vqData<T>::appendToDataChunk(const vqNode* source, tickType t0, tickType t1, tickType trigger, bool widen) {
  if constexpr (detail::hasWindow<T>) {
    const vqData& from = windowSource(source, "appendToDataChunk");
    if (chunks_i.empty() || from.chunks_i.empty() || from.chunks_i.back()->samples.empty() ||
        t0 > sampleTime(from.chunks_i.back()->samples.back())) {
      createDataChunk(source, t0, t1, trigger, widen);
      return;
    }
    detail::appendWindow(*chunks_i.back(), from.chunks_i, t0, t1, widen);
    detail::markWindow(*chunks_i.back(), from.chunks_i);
  }
}

// ---- Storage growth and double buffering --------------------------------

template <typename T>
void vqData<T>::grow(std::size_t count) {
  const ContinousTime header = chunks_i.empty() ? handedOver_i : chunks_i.back()->header();
  for (std::size_t i = 0; i < count; ++i) {
    auto chunk = std::make_shared<Chunk>();
    chunk->carryOn(header);
    chunks_i.push_back(std::move(chunk));
  }
}

template <typename T>
void vqData<T>::resize(std::size_t count) {
  if (chunks_i.size() < count) grow(count - chunks_i.size());
  while (chunks_i.size() > count) chunks_i.pop_front();
}

template <typename T>
void vqData<T>::clearLastBuffer() {
  Chunk& c = latest("clearLastBuffer");
  const ContinousTime saved = c.header();
  const std::size_t n = c.samples.size();
  if (n > 0) lastSample_i = c.samples.back();
  c.clearForReuse();
  c.header() = saved;
}

template <typename T>
void vqData<T>::swapDoubleBuffer() {
  if (chunks_i.size() < 2) VQ_THROW(VQException("swapDoubleBuffer: the node holds fewer than two chunks."));
  // Splicing moves the list entry itself: the rotation allocates nothing.
  chunks_i.splice(chunks_i.end(), chunks_i, chunks_i.begin());
  Chunk& recycled = *chunks_i.back();
  const Chunk& filled = **std::prev(chunks_i.end(), 2);
  recycled.clear();
  recycled.shrink(filled.samples.size());
  recycled.carryOn(filled.header());
}

// ---- Copies, transfers and splits ----------------------------------------

template <typename T>
vqData<T>& vqData<T>::sameKind(const vqNodePtr& target) {
  vqData* typed = dynamic_cast<vqData*>(target.get());
  if (!typed) detail::throwDifferentTypes();
  return *typed;
}

template <typename T>
void vqData<T>::copyTo(vqNodePtr target, std::size_t count) const {
  if (count != chunks_i.size()) {
    VQ_THROW(VQAPIException("Not enough or too many chunks available to copy."));
  }
  vqData& into = sameKind(target);
  into.allChunks_i = allChunks_i;
  for (const auto& c : chunks_i) into.chunks_i.push_back(std::make_shared<Chunk>(*c));
}

template <typename T>
void vqData<T>::transfer(vqNodePtr target, std::size_t count) {
  vqData& into = sameKind(target);
  std::size_t moved = 0;
  for (; moved < count && !chunks_i.empty(); ++moved) {
    if (chunks_i.size() == 1) handedOver_i = chunks_i.front()->header();
    into.chunks_i.splice(into.chunks_i.end(), chunks_i, chunks_i.begin());
  }
  into.lastSample_i = lastSample_i;
  if (moved < count) detail::throwNotEnoughChunks();
}

template <typename T>
void vqData<T>::transferAndClear(vqNodePtr target, std::size_t count) {
  vqData& into = sameKind(target);
  const bool targetHadChunk = !into.chunks_i.empty();
  const ContinousTime header = targetHadChunk ? into.chunks_i.back()->header() : into.handedOver_i;
  std::size_t moved = 0;
  for (; moved < count && !chunks_i.empty(); ++moved) {
    into.chunks_i.splice(into.chunks_i.end(), chunks_i, chunks_i.begin());
    Chunk& c = *into.chunks_i.back();
    c.clearForReuse();
    c.carryOn(header);
  }
  if (moved < count) detail::throwNotEnoughChunks();
}

template <typename T>
void vqData<T>::transferRecycle(vqNodePtr target, std::size_t count) {
  const std::size_t available = std::min(count, chunks_i.size());
  transferAndClear(target, available);
  sameKind(target).grow(count - available);
}

template <typename T>
typename vqData<T>::ChunkPtr vqData<T>::createNodeAddEmptyChunk(const ContinousTime& header, vqNodeList& nodes) const {
  auto chunk = std::make_shared<Chunk>();
  chunk->header() = header;
  auto node = makeSibling();
  // The new node keeps this node's time axis.
  node->updateTimeBase(timeBase_i);
  node->chunks_i.push_back(chunk);
  node->lastSample_i = lastSample_i;
  nodes.push_back(node);
  return chunk;
}

template <typename T>
void vqData<T>::createNodeAddChunk(typename std::vector<T>::const_iterator first,
                                   typename std::vector<T>::const_iterator end, const ContinousTime& header,
                                   vqNodeList& nodes) const {
  ChunkPtr chunk = createNodeAddEmptyChunk(header, nodes);
  chunk->samples.assign(first, end);
}

template <typename T>
void vqData<T>::splitNonTimestampNode(vqNodeList& nodes, const StreamingTransitions_t& transitions) const {
  const std::size_t k = (transitions.size() + 1) / 2;
  if (k == 0) return;
  if (chunks_i.empty()) VQ_THROW(VQAPIException("No chunk available to split."));
  for (std::size_t i = 0; i < k; ++i) {
    auto node = makeSibling();
    node->updateTimeBase(timeBase_i);
    node->chunks_i.push_back(std::make_shared<Chunk>(*chunks_i.front()));
    node->lastSample_i = lastSample_i;
    nodes.push_back(node);
  }
}

template <typename T>
void vqData<T>::split(vqNodeList& nodes, const StreamingTransitions_t& transitions, bool splitNonTimestamp) const {
  if constexpr (!hasSampleTime<T>::value) {
    splitNonTimestampNode(nodes, transitions);
  } else {
    if (chunks_i.empty() || transitions.empty()) VQ_THROW(VQAPIException("No chunk available to split."));
    const Chunk& first = *chunks_i.front();
    const auto b = first.samples.cbegin();
    const auto e = first.samples.cend();
    if (!splitNonTimestamp && !timestamped_i) {
      if (!transitions.back().continuation) createNodeAddChunk(b, e, first.header(), nodes);
      return;
    }
    // A recording's part of the chunk tells the loss inside it only: a gap
    // before it was switched on, or after it was switched off, is none of
    // its own.
    const auto cutOut = [&](auto from, auto to) {
      createNodeAddChunk(from, to, first.header(), nodes);
      if constexpr (detail::isStream<T>) {
        if (first.dataloss && (from != b || to != e)) {
          auto& piece = *static_cast<vqData&>(*nodes.back()).chunks_i.back();
          detail::markWindowLoss(piece, first.interval_i, first.restartedAt_i);
          piece.blockloss = piece.blockloss && piece.dataloss;
        }
      }
    };
    auto start = b;
    auto cursor = b;
    for (const StreamingTransition& t : transitions) {
      const auto cut = std::lower_bound(cursor, e, t.timeStamp, TimeStampLess<T>());
      cursor = cut;
      if (t.saving) {
        start = cut;
        continue;
      }
      // A switch-off before the section start yields an empty section.
      cutOut(start, std::max(start, cut));
    }
    if (transitions.back().saving) cutOut(start, e);
  }
}

}  // namespace norvex
