#pragma once
// The block FIFO interface of the older server and the scoped accessors that
// every producer and consumer uses: one writer side and one reader side, each
// reserving one block, filling or reading it, and publishing or consuming it.

#include "VQException.hpp"

#include <cstdint>
#include <cstring>
#include <memory>

namespace norvex {

class VQFifo {
public:
  struct ReaderPolicy {};
  struct WriterPolicy {};
  template <class TPolicy>
  class DataAccessor;

  virtual std::uint32_t clear() = 0;
  // Blocks held now, and at most.
  virtual std::uint32_t blockCount() const = 0;
  virtual std::uint32_t maxDepth() const = 0;
  // The one access of each side; a release gives the side's new release count.
  // The accessors call these their acquireReader, releaseReader,
  // acquireWriter and releaseWriter, and the aborts cancelRead and
  // cancelWrite.
  virtual bool tryLockRead() = 0;
  virtual std::uint32_t unlockRead() = 0;
  virtual bool tryLockWrite() = 0;
  virtual std::uint32_t unlockWrite() = 0;
  virtual bool beginWrite(std::uint8_t** block, std::uint32_t length) = 0;
  virtual void endWrite(std::uint32_t n) = 0;
  virtual std::uint32_t commitWrite() = 0;
  virtual void abortWrite() = 0;
  virtual bool beginRead(std::uint8_t** block, std::uint32_t* length) = 0;
  virtual void endRead(std::uint32_t n) = 0;
  virtual void commitRead() = 0;
  virtual void abortRead() = 0;

protected:
  // Owned through shared pointers to the concrete class only.
  ~VQFifo() = default;
};

// One accessor per side at a time; the counters only detect a second one.
template <unsigned Readers, unsigned Writers>
class VQAccessibleFifo : public VQFifo {
public:
  bool tryLockRead() override { return tryLock(readersStarted_i, readersDone_i, Readers); }
  std::uint32_t unlockRead() override { return ++readersDone_i; }
  bool tryLockWrite() override { return tryLock(writersStarted_i, writersDone_i, Writers); }
  std::uint32_t unlockWrite() override { return ++writersDone_i; }

protected:
  ~VQAccessibleFifo() = default;

private:
  static bool tryLock(std::uint32_t& started, const std::uint32_t& done, unsigned limit) {
    if (started - done >= limit) return false;
    ++started;
    return true;
  }
  std::uint32_t readersStarted_i = 0;
  std::uint32_t readersDone_i = 0;
  std::uint32_t writersStarted_i = 0;
  std::uint32_t writersDone_i = 0;
};

namespace detail {
inline void throwFifoError(const char* message) { VQ_THROW(VQException(message)); }
}  // namespace detail

// Shared parts of both accessors.
class DataAccessorBase {
public:
  bool valid() const noexcept { return valid_i; }
  std::uint32_t length() const noexcept { return length_i; }
  std::uint8_t* data() const noexcept { return data_i; }
  void checkValid() const {
    if (!valid_i) detail::throwFifoError("Data not valid anymore.");
  }
  // A commit of n bytes: of a block still held, and no more than it has.
  void checkCommit(std::uint32_t n) const {
    checkValid();
    if (n > length_i) detail::throwFifoError("Length parameter is longer than data.");
  }
  std::uint8_t& operator[](std::uint32_t i) const {
    checkValid();
    if (i >= length_i) detail::throwFifoError("Index out of range.");
    return data_i[i];
  }

protected:
  DataAccessorBase(std::shared_ptr<VQFifo> owner, VQFifo* fifo, std::uint32_t length)
      : owner_i(std::move(owner)), fifo_i(fifo), length_i(length) {}
  void invalidate() noexcept {
    valid_i = false;
    data_i = nullptr;
    length_i = 0;
  }
  static VQFifo* checked(const std::shared_ptr<VQFifo>& fifo) {
    if (!fifo) detail::throwFifoError("Invalid FIFO (NULL pointer).");
    return fifo.get();
  }

  std::shared_ptr<VQFifo> owner_i;
  VQFifo* fifo_i;
  std::uint32_t length_i;
  std::uint8_t* data_i = nullptr;
  bool valid_i = false;
};

// Reserves a block of `length` bytes; invalid (no exception) when the FIFO has
// no room or another writer accessor is open. Dropped without commit, nothing
// is published.
template <>
class VQFifo::DataAccessor<VQFifo::WriterPolicy> : public DataAccessorBase {
public:
  DataAccessor(const std::shared_ptr<VQFifo>& fifo, std::uint32_t length)
      : DataAccessorBase(fifo, checked(fifo), length) {
    if (!fifo_i->beginWrite(&data_i, length_i)) {
      invalidate();
      return;
    }
    if (!fifo_i->tryLockWrite()) {
      fifo_i->abortWrite();
      invalidate();
      return;
    }
    valid_i = true;
  }
  ~DataAccessor() {
    if (!valid_i) return;
    fifo_i->abortWrite();
    invalidate();
    fifo_i->unlockWrite();
  }
  DataAccessor(const DataAccessor&) = delete;
  DataAccessor& operator=(const DataAccessor&) = delete;

  void commit() {
    checkValid();
    fifo_i->commitWrite();
    invalidate();
    fifo_i->unlockWrite();
  }
  void commit(std::uint32_t n) {
    checkCommit(n);
    if (n == length_i) {
      fifo_i->commitWrite();
    } else {
      fifo_i->endWrite(n);
    }
    invalidate();
    fifo_i->unlockWrite();
  }
  void commit(const void* source, std::uint32_t n) {
    checkCommit(n);
    if (n > 0) std::memcpy(data_i, source, n);
    commit(n);
  }
};

// Claims the oldest block (length 0: all of it, else at most `length` bytes);
// invalid when the FIFO is empty or another reader accessor is open. Dropped
// without commit, the block stays for the next reader.
template <>
class VQFifo::DataAccessor<VQFifo::ReaderPolicy> : public DataAccessorBase {
public:
  DataAccessor(const std::shared_ptr<VQFifo>& fifo, std::uint32_t length)
      : DataAccessorBase(fifo, checked(fifo), length) {
    open();
  }
  DataAccessor(VQFifo& fifo, std::uint32_t length) : DataAccessorBase(nullptr, &fifo, length) { open(); }
  ~DataAccessor() {
    if (!valid_i) return;
    fifo_i->abortRead();
    invalidate();
    fifo_i->unlockRead();
  }
  DataAccessor(const DataAccessor&) = delete;
  DataAccessor& operator=(const DataAccessor&) = delete;

  void commit() {
    checkValid();
    fifo_i->commitRead();
    invalidate();
    fifo_i->unlockRead();
  }
  void commit(std::uint32_t n) {
    checkCommit(n);
    if (n == length_i) {
      fifo_i->commitRead();
    } else {
      fifo_i->endRead(n);
    }
    invalidate();
    fifo_i->unlockRead();
  }
  // Copies the first n bytes out, then consumes them.
  void commit(void* destination, std::uint32_t n) {
    checkCommit(n);
    if (n > 0) std::memcpy(destination, data_i, n);
    commit(n);
  }

private:
  void open() {
    if (!fifo_i->beginRead(&data_i, &length_i)) {
      invalidate();
      return;
    }
    if (!fifo_i->tryLockRead()) {
      fifo_i->abortRead();
      invalidate();
      return;
    }
    valid_i = true;
  }
};

using FifoWriter = VQFifo::DataAccessor<VQFifo::WriterPolicy>;
using FifoReader = VQFifo::DataAccessor<VQFifo::ReaderPolicy>;

}  // namespace norvex
