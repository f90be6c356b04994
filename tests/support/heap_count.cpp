/*
 * Replaces the plain global operator new and delete so that each block adds its size to a running
 * total and takes it off again when freed. While a watch is on, each change also updates the peaks
 * in `seen`, measured from the total at watch() and, once stage() was called, from the total
 * there. The callers' counters are read through kept pointers, so they must outlive the watch.
 */
#include "support/heap_count.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>

namespace orvane::testing::heap_count {
namespace {

std::atomic<long long> in_use{0};
std::atomic<bool> watching{false};
long long start = 0;
const std::size_t* taken = nullptr;
long long stage_start = 0;
const std::size_t* stage_taken = nullptr;
Seen seen;

}  // namespace

void watch(const std::size_t& taken_so_far) {
  taken = &taken_so_far;
  stage_taken = nullptr;
  start = in_use.load();
  // The untaken peaks can be truly negative: 100 bytes in use against 300 taken gives -200, which
  // a start of 0 would hide.
  constexpr long long kNone = std::numeric_limits<long long>::min();
  seen = Seen{0, kNone, kNone};
  // Set last, because note() dereferences `taken` whenever this is true.
  watching = true;
}

void stage(const std::size_t& taken_from_now) {
  stage_start = in_use.load();
  stage_taken = &taken_from_now;
}

Seen stop() {
  watching = false;
  return seen;
}

[[maybe_unused]] static void note(long long bytes) {
  const long long now = in_use += bytes;
  if (!watching) return;
  seen.most = std::max(seen.most, now - start);
  seen.most_untaken = std::max(seen.most_untaken, now - start - static_cast<long long>(*taken));
  if (stage_taken != nullptr) {
    seen.most_untaken_in_stage =
        std::max(seen.most_untaken_in_stage, now - stage_start - static_cast<long long>(*stage_taken));
  }
}

[[maybe_unused]] static long long block(void* p) {
  return static_cast<long long>(malloc_usable_size(p) + sizeof(std::size_t));
}

}  // namespace orvane::testing::heap_count

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
void* operator new(std::size_t size) {
  // malloc(0) may return null, which the next line would take for exhausted memory.
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  orvane::testing::heap_count::note(orvane::testing::heap_count::block(p));
  return p;
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  // Measured before the free, since the size is read from the live block.
  orvane::testing::heap_count::note(-orvane::testing::heap_count::block(p));
  std::free(p);
}
void operator delete[](void* p) noexcept { ::operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { ::operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { ::operator delete(p); }
#endif
