/*
 * Gathers the demodulator samples of a poll into one array per field, in storage that later polls
 * can use again. DemodColumnsNode takes samples through append and placeholders for lost ones
 * through appendHoles; room is reserved first, then values are written, then the columns' sizes
 * advance. A column's storage is a ColumnBlock from the ColumnPool, which returns there when its
 * last owner lets go. Between polls, restart carries over where the stream stood and how many
 * samples came.
 */
#include "PollColumns.hpp"

#include "DAQSamples.hpp"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace norvex {
namespace python {

namespace {

// The smallest storage a column starts with.
constexpr std::size_t kFirstValues = 1024;

}  // namespace

// A block may outlive its pool, so it holds a weak pointer: with the pool gone it frees its memory
// itself.
ColumnBlock::~ColumnBlock() {
  if (auto pool = pool_i.lock()) {
    pool->give(data_i, bytes_i);
  } else {
    std::free(data_i);
  }
}

void ColumnBlock::grow(std::size_t bytes) {
  if (bytes <= bytes_i) return;
  // realloc keeps the values but may move them, so pointers into the block are stale afterwards.
  // If it fails, the old memory stays valid and owned, as data_i is not yet changed.
  void* grown = std::realloc(data_i, bytes);
  if (grown == nullptr) throw std::bad_alloc();
  data_i = grown;
  bytes_i = bytes;
}

ColumnPool::~ColumnPool() {
  for (const Free& block : free_i) std::free(block.data);
}

std::shared_ptr<ColumnBlock> ColumnPool::take(std::size_t bytes) {
  {
    std::lock_guard<std::mutex> lock(mutex_i);
    // The smallest free block that holds it.
    auto best = free_i.end();
    // With 8192, 16384 and 65536 bytes free, a request for 10000 takes the 16384.
    for (auto i = free_i.begin(); i != free_i.end(); ++i) {
      if (i->bytes >= bytes && (best == free_i.end() || i->bytes < best->bytes)) best = i;
    }
    if (best != free_i.end()) {
      // Copied first, because the last entry then overwrites its place; the list's order has no
      // meaning.
      const Free block = *best;
      *best = free_i.back();
      free_i.pop_back();
      freeBytes_i -= block.bytes;
      return std::make_shared<ColumnBlock>(weak_from_this(), block.data, block.bytes);
    }
  }
  void* data = std::malloc(bytes);
  if (data == nullptr) throw std::bad_alloc();
  return std::make_shared<ColumnBlock>(weak_from_this(), data, bytes);
}

void ColumnPool::give(void* data, std::size_t bytes) {
  {
    std::lock_guard<std::mutex> lock(mutex_i);
    if (freeBytes_i + bytes <= kKeptBytes) {
      free_i.push_back({data, bytes});
      freeBytes_i += bytes;
      return;
    }
  }
  // Beyond kKeptBytes the memory is freed, outside the lock.
  std::free(data);
}

template <typename T>
void Column<T>::reserve(ColumnPool& pool, std::size_t count, std::size_t expected) {
  const std::size_t need = size_i + count;
  if (!block_i) {
    block_i = pool.take(std::max({need, expected, kFirstValues}) * sizeof(T));
    return;
  }
  const std::size_t capacity = block_i->bytes() / sizeof(T);
  // Doubling keeps copies rare: from 1024 values, a need of 1100 gives 2048, a need of 3000 gives
  // 3000.
  if (need > capacity) block_i->grow(std::max(need, 2 * capacity) * sizeof(T));
}

template class Column<std::uint64_t>;
template class Column<double>;
template class Column<std::uint32_t>;

DemodColumnsNode::DemodColumnsNode(std::shared_ptr<ColumnPool> pool) : vqData(true), pool_i(std::move(pool)) {
  resize(1);
}

void DemodColumnsNode::appendData(const VQEvent& event) { appendDemodEvent(latestChunk(), *this, event); }

// The next poll goes on from where this one ended, so that a sample lost
// between the two is found as one inside a poll is.
void DemodColumnsNode::restart() {
  // A copy, since clearing the chunk comes before follow needs it.
  const ContinousTime last = latestChunk().header();
  latestChunk().clear();
  follow(last);
  setLastSample(vqDemodSample());
  expected_i = count();
  eachColumn([](auto& column) { column.restart(); });
}

void DemodColumnsNode::follow(const ContinousTime& last) { latestChunk().header().follow(last); }

void DemodColumnsNode::reserve(std::size_t count) {
  ColumnPool& pool = *pool_i;
  eachColumn([&](auto& column) { column.reserve(pool, count, expected_i); });
}

void DemodColumnsNode::append(const VQDemodSample* records, std::size_t count) {
  // Without this, records[count - 1] below would read before the array.
  if (count == 0) return;
  reserve(count);
  // Taken after reserve, which may move the storage.
  std::uint64_t* timestamp = timestamp_i.end();
  double *x = x_i.end(), *y = y_i.end(), *frequency = frequency_i.end(), *phase = phase_i.end();
  double *auxin0 = auxin0_i.end(), *auxin1 = auxin1_i.end();
  std::uint32_t *bits = bits_i.end(), *trigger = trigger_i.end();
  for (std::size_t i = 0; i < count; ++i) {
    const VQDemodSample& r = records[i];
    timestamp[i] = r.timeStamp;
    x[i] = r.x;
    y[i] = r.y;
    frequency[i] = r.frequency;
    phase[i] = r.phase;
    bits[i] = r.bits;
    trigger[i] = r.trigger;
    auxin0[i] = r.auxIn0;
    auxin1[i] = r.auxIn1;
  }
  eachColumn([&](auto& column) { column.grown(count); });
  setLastSample(demodFrom(records[count - 1]));
}

// From 1000 with interval 10 and count 3, the placeholders stand at 1010, 1020 and 1030.
void DemodColumnsNode::appendHoles(tickType from, tickType interval, tickType count) {
  // A placeholder is a sample as a new one is: no values, bits and trigger 0.
  const vqDemodSample hole;
  std::vector<VQDemodSample> holes(static_cast<std::size_t>(count));
  for (std::size_t j = 0; j < holes.size(); ++j) {
    VQDemodSample& h = holes[j];
    h.timeStamp = from + (j + 1) * interval;
    h.x = hole.x;
    h.y = hole.y;
    h.frequency = hole.frequency;
    h.phase = hole.phase;
    h.bits = hole.bits;
    h.trigger = hole.trigger;
    h.auxIn0 = hole.auxin0;
    h.auxIn1 = hole.auxin1;
  }
  append(holes.data(), holes.size());
}

}  // namespace python
}  // namespace norvex
