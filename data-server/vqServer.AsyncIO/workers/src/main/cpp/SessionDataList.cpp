/*
 * Keeps session records behind one mutex and hands each non-null record the list's current waker
 * as it enters or when the waker changes. A snapshot copies the pointers, so walking it needs no
 * lock and a record removed meanwhile stays alive.
 */
#include "SessionDataList.hpp"

#include "SessionDataImpl.hpp"

#include <algorithm>

namespace norvex {

void SessionDataList::setWaker(std::function<void()> waker) {
  std::lock_guard<std::mutex> lock(mutex_i);
  waker_i = std::move(waker);
  for (const auto& record : records_i) {
    if (record) record->setWaker(waker_i);
  }
}

void SessionDataList::append(std::shared_ptr<impl::SessionDataImpl> record) {
  std::function<void()> waker;
  {
    std::lock_guard<std::mutex> lock(mutex_i);
    if (record) record->setWaker(waker_i);
    records_i.push_back(std::move(record));
    // Copied so that it runs after the lock is released: a waker that used this list would
    // deadlock on mutex_i.
    waker = waker_i;
  }
  // The session takes up the new device at once (subscriptions it kept
  // while the device was away, for one).
  if (waker) waker();
}

void SessionDataList::replace(Records records) {
  std::lock_guard<std::mutex> lock(mutex_i);
  for (const auto& record : records) {
    if (record) record->setWaker(waker_i);
  }
  // The old records go with the parameter, which outlives the lock, so releasing them does not
  // happen under mutex_i.
  records_i.swap(records);
}

SessionDataList::Records SessionDataList::snapshot() const {
  std::lock_guard<std::mutex> lock(mutex_i);
  return records_i;
}

std::size_t SessionDataList::size() const {
  std::lock_guard<std::mutex> lock(mutex_i);
  return records_i.size();
}

void SessionDataList::remove(const std::shared_ptr<impl::SessionDataImpl>& record) {
  std::lock_guard<std::mutex> lock(mutex_i);
  // Erases every entry equal to the pointer; a null argument removes the null entries.
  records_i.erase(std::remove(records_i.begin(), records_i.end(), record), records_i.end());
}

std::shared_ptr<impl::SessionDataImpl> SessionDataList::find(const std::shared_ptr<vqAsyncDevice>& device) const {
  if (!device) return nullptr;
  std::lock_guard<std::mutex> lock(mutex_i);
  for (const auto& record : records_i) {
    if (record && record->isAssociatedWith(device)) return record;
  }
  return nullptr;
}

}  // namespace norvex
