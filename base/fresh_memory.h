// Large arrays new to the process, one rule for the converter's work buffers
// and the deck reader's arrays:
//  - they are asked for as huge pages. On a virtual machine the first touch
//    of every fresh 4 KiB page can cost several microseconds (a trap to the
//    hypervisor for each), which made page faults a large part of the surface
//    extraction and of reading a large deck back; a huge page is one fault
//    for 2 MiB. The advice is a hint: nothing happens where the system does
//    not offer huge pages, and it covers only the whole huge pages inside a
//    block.
//  - their pages are first touched by every thread of the pool, each its own
//    stretch, before the work fills them: the kernel clears a fresh page at
//    its first touch (and a virtual machine's host may first have to give
//    the memory back), which is then done on every core at once, instead of
//    on whichever thread writes first while the others wait for the same page.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

#include "base/workers.h"

namespace mkdeck {

inline constexpr size_t kHugePage = size_t{2} << 20;

// Advises the system to back the whole huge pages within [data, data + bytes)
// with huge pages.
inline void advise_huge_pages(void* data, size_t bytes) noexcept {
#ifdef MADV_HUGEPAGE
  const uintptr_t begin = reinterpret_cast<uintptr_t>(data);
  const uintptr_t first = (begin + kHugePage - 1) & ~uintptr_t{kHugePage - 1};
  const uintptr_t last = (begin + bytes) & ~uintptr_t{kHugePage - 1};
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);  // a hint only
#else
  (void)data;
  (void)bytes;
#endif
}

// Touches the pages of [data, data + bytes), storage that nothing has written
// yet, on the threads of `workers`, each taking whole huge pages at a time.
// Smaller blocks, and a pool without threads, are left for their first use to
// touch.
inline void touch_pages(void* data, size_t bytes, Workers* workers) {
  constexpr size_t kPage = 4096;
  constexpr size_t kLeast = size_t{16} << 20;
  if (workers == nullptr || !workers->parallel() || bytes < kLeast) return;
  auto* const base = static_cast<unsigned char*>(data);
  const int64_t pages = static_cast<int64_t>((bytes + kPage - 1) / kPage);
  parallel_for(workers, pages, static_cast<int64_t>(kHugePage / kPage), [&](int64_t first, int64_t last) {
    for (int64_t p = first; p < last; ++p) base[static_cast<size_t>(p) * kPage] = 0;
  });
}

}  // namespace mkdeck
