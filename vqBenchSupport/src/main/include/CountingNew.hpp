#pragma once
// Counts every allocation of a benchmark program through the global operator
// new. Include it from exactly one source file of the program; read the count
// with allocationCount().

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace norvex {
namespace bench {

inline std::atomic<std::uint64_t>& allocationCounter() {
  static std::atomic<std::uint64_t> count{0};
  return count;
}
inline std::uint64_t allocationCount() { return allocationCounter().load(); }

}  // namespace bench
}  // namespace norvex

// Not inlined, so that GCC matches each delete with a new, not with malloc.
[[gnu::noinline]] void* operator new(std::size_t size) {
  norvex::bench::allocationCounter().fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void* operator new[](std::size_t size) { return operator new(size); }
[[gnu::noinline]] void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  norvex::bench::allocationCounter().fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size == 0 ? 1 : size);
}
[[gnu::noinline]] void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
