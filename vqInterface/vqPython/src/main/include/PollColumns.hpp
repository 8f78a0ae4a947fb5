#pragma once
// A demodulator node of the Python client's poll whose samples go straight
// into nine columns, the storage of the numpy arrays of the result. A poll
// at 1 M samples/s would otherwise build every sample as a record and then
// copy it field by field into fresh arrays. The column storage comes from a
// pool of the client: an array that Python frees gives its storage back, so
// that the next poll writes into pages already mapped.

#include "DAQNode.hpp"
#include "DemodAppend.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace norvex {
namespace python {

class ColumnPool;

// One column's storage; given back to its pool when the last owner (the
// node, or the numpy array made from it) lets go.
class ColumnBlock {
public:
  ColumnBlock(std::weak_ptr<ColumnPool> pool, void* data, std::size_t bytes)
      : pool_i(std::move(pool)), data_i(data), bytes_i(bytes) {}
  ColumnBlock(const ColumnBlock&) = delete;
  ColumnBlock& operator=(const ColumnBlock&) = delete;
  ~ColumnBlock();

  void* data() const { return data_i; }
  std::size_t bytes() const { return bytes_i; }
  // At least `bytes`, the contents kept.
  void grow(std::size_t bytes);

private:
  std::weak_ptr<ColumnPool> pool_i;
  void* data_i;
  std::size_t bytes_i;
};

// Storage given back by spent columns, up to a bound, for the next poll.
class ColumnPool : public std::enable_shared_from_this<ColumnPool> {
public:
  ColumnPool() = default;
  ColumnPool(const ColumnPool&) = delete;
  ColumnPool& operator=(const ColumnPool&) = delete;
  ~ColumnPool();

  // A block of at least `bytes`.
  std::shared_ptr<ColumnBlock> take(std::size_t bytes);
  void give(void* data, std::size_t bytes);

private:
  struct Free {
    void* data;
    std::size_t bytes;
  };
  // A second at 1 M samples/s of one demodulator.
  static constexpr std::size_t kKeptBytes = std::size_t(64) << 20;
  std::mutex mutex_i;
  std::vector<Free> free_i;
  std::size_t freeBytes_i = 0;
};

template <typename T>
class Column {
public:
  const std::shared_ptr<ColumnBlock>& block() const { return block_i; }
  std::size_t size() const { return size_i; }
  T* end() { return static_cast<T*>(block_i->data()) + size_i; }
  // Room for `count` more values; storage for at least `expected` from
  // `pool` when there is none.
  void reserve(ColumnPool& pool, std::size_t count, std::size_t expected);
  void grown(std::size_t count) { size_i += count; }
  // Let go of the storage (a numpy array may still hold it) for new storage.
  void restart() {
    block_i.reset();
    size_i = 0;
  }

private:
  std::shared_ptr<ColumnBlock> block_i;
  std::size_t size_i = 0;
};

class DemodColumnsNode : public vqData<vqDemodSample>, private DemodSampleSink {
public:
  explicit DemodColumnsNode(std::shared_ptr<ColumnPool> pool);

  void appendData(const VQEvent& event) override;
  // Emptied as a new node, the header's flags with it (not where the stream
  // stands); the columns' storage stays with the arrays made from it.
  void restart();
  // Goes on from the stream position `last` of an earlier poll's node.
  void follow(const ContinousTime& last);
  std::size_t count() const { return timestamp_i.size(); }

  const Column<std::uint64_t>& timestamp() const { return timestamp_i; }
  const Column<double>& x() const { return x_i; }
  const Column<double>& y() const { return y_i; }
  const Column<double>& frequency() const { return frequency_i; }
  const Column<double>& phase() const { return phase_i; }
  const Column<std::uint32_t>& bits() const { return bits_i; }
  const Column<std::uint32_t>& trigger() const { return trigger_i; }
  const Column<double>& auxin0() const { return auxin0_i; }
  const Column<double>& auxin1() const { return auxin1_i; }

private:
  bool empty() const override { return count() == 0; }
  void reserve(std::size_t count) override;
  void append(const VQDemodSample* records, std::size_t count) override;
  void appendHoles(tickType from, tickType interval, tickType count) override;
  template <typename Do>
  void eachColumn(Do with) {
    with(timestamp_i);
    with(x_i);
    with(y_i);
    with(frequency_i);
    with(phase_i);
    with(bits_i);
    with(trigger_i);
    with(auxin0_i);
    with(auxin1_i);
  }

  std::shared_ptr<ColumnPool> pool_i;
  // Samples of the poll before: how much storage a column starts with.
  std::size_t expected_i = 0;
  Column<std::uint64_t> timestamp_i;
  Column<double> x_i, y_i, frequency_i, phase_i;
  Column<std::uint32_t> bits_i, trigger_i;
  Column<double> auxin0_i, auxin1_i;
};

}  // namespace python
}  // namespace norvex
