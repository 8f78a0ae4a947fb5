#pragma once
// The one-slot holder through which a thread object hands its failure to its
// owner. The owner creates one, passes it by reference to every thread object
// it creates (it must outlive them) and checks it at each of its own steps.

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>

#include <atomic>
#include <exception>
#include <string>

namespace norvex {
namespace exception {

class ExceptionCarrier {
public:
  ExceptionCarrier() = default;
  ExceptionCarrier(const ExceptionCarrier&) = delete;
  ExceptionCarrier& operator=(const ExceptionCarrier&) = delete;

  // Owner side: moves a held exception into `out` and wakes threads waiting to
  // deposit theirs. Returns false (without locking) when the slot is empty.
  // Does not close the carrier.
  bool error(std::exception_ptr& out);

  // Worker side: stores `e`, waiting (interruptibly) while an earlier exception
  // is still held. Returns false when the carrier is closed and `e` was dropped.
  bool deposit(std::exception_ptr e);

  // Once closed, later thread exceptions are dropped, and so are those of
  // threads that wait for the slot: they are woken and go on.
  void close() noexcept;
  bool closed() const noexcept { return closed_i; }
  bool holdsException() const noexcept { return holds_i; }

private:
  friend void reportThreadException(ExceptionCarrier& carrier);
  bool take(std::exception_ptr& out, bool closeAfter);

  boost::mutex mutex_i;
  boost::condition_variable emptied_i;
  std::atomic<bool> holds_i{false};
  std::atomic<bool> closed_i{false};
  std::exception_ptr exception_i;
};

// Rethrows a held exception, with its own type, in the calling thread and
// closes the carrier; returns (without locking) when the slot is empty.
void reportThreadException(ExceptionCarrier& carrier);

// The type and text of a failure, for the log: a VQException's information
// text, another exception's type and what(), or at least its type's name.
std::string describe(const std::exception_ptr& failure);

}  // namespace exception
}  // namespace norvex
