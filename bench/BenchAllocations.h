// Counts every heap allocation of the process (a benchmark program includes this once): the
// global operator new is replaced by one that counts. AllocationsPerCall gives the count
// per iteration since a reading of AllocationCount.
#pragma once

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace kestro::bench {

inline std::atomic<long> g_allocation_count{0};

inline long AllocationCount() { return g_allocation_count.load(std::memory_order_relaxed); }

// The "allocs/call" counter of a run: allocations since `before` per iteration.
inline void SetAllocationsPerCall(benchmark::State& state, long before) {
  state.counters["allocs/call"] = benchmark::Counter(static_cast<double>(AllocationCount() - before) /
                                                     static_cast<double>(state.iterations()));
}

}  // namespace kestro::bench

// (g++ cannot see that the replaced new and delete match, hence the pragma.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t n) {
  kestro::bench::g_allocation_count.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
// The aligned forms too (blocks that a pool carves), counted as one allocation each.
void* operator new(size_t n, std::align_val_t alignment) {
  kestro::bench::g_allocation_count.fetch_add(1, std::memory_order_relaxed);
  const auto a = static_cast<size_t>(alignment);
  if (void* p = std::aligned_alloc(a, (n + a - 1) / a * a)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { std::free(p); }
