#pragma once
// A map of at most `bound` entries that forgets the one used least recently
// when a new one comes: caches keyed by what clients open (node paths of
// every device serial any session ever opened) stay within their bound
// however many devices come and go. Not thread safe; the owner locks.

#include <cstddef>
#include <list>
#include <unordered_map>
#include <utility>

namespace norvex {

template <typename Key, typename Value>
class RecentCache {
public:
  explicit RecentCache(std::size_t bound) : bound_i(bound == 0 ? 1 : bound) {}

  // The entry of `key`, now the most recently used; nullptr when not held.
  Value* find(const Key& key) {
    const auto found = index_i.find(key);
    if (found == index_i.end()) return nullptr;
    entries_i.splice(entries_i.begin(), entries_i, found->second);
    return &found->second->second;
  }

  // Keeps `value` for `key` unless an entry is held already (then that
  // one stays); at the bound the least recently used entry goes.
  Value& insert(const Key& key, Value value) {
    if (Value* held = find(key)) return *held;
    entries_i.emplace_front(key, std::move(value));
    index_i.emplace(key, entries_i.begin());
    if (entries_i.size() > bound_i) {
      index_i.erase(entries_i.back().first);
      entries_i.pop_back();
    }
    return entries_i.front().second;
  }

  std::size_t size() const { return entries_i.size(); }
  std::size_t bound() const { return bound_i; }

private:
  using Entries = std::list<std::pair<Key, Value>>;
  std::size_t bound_i;
  Entries entries_i;
  std::unordered_map<Key, typename Entries::iterator> index_i;
};

}  // namespace norvex
