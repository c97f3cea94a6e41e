// Storage for a large work array that is written before it is read: not
// zero-filled by the program, and asked for as huge pages where the system
// offers them (madvise). On a virtual machine the first touch of every fresh
// 4 KiB page costs several microseconds, which made page faults a large part
// of the surface extraction; a huge page is one fault for 2 MiB. The storage
// comes from the ordinary heap (so it counts, and can be made to fail, like
// any other request); the hint only covers the whole huge pages inside it.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/workers.h"

namespace mkdeck {

// n values of T, default-initialised; throws std::bad_alloc like new. With
// `workers` holding several threads, a large buffer's pages are first touched
// by all of them: the kernel clears every fresh page when it is first
// touched, which is then done on every core instead of on the thread that
// fills the buffer.
template <class T>
std::unique_ptr<T[]> make_work_buffer(size_t n, Workers* workers = nullptr) {
  auto buffer = std::make_unique_for_overwrite<T[]>(n);
  const size_t bytes = n * sizeof(T);
#ifdef MADV_HUGEPAGE
  constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<uintptr_t>(buffer.get());
  const uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t last = (begin + bytes) & ~(kHugePage - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);  // a hint only
#endif
  constexpr size_t kPage = 4096;
  if (workers != nullptr && workers->parallel() && bytes >= (size_t{16} << 20)) {
    auto* const base = reinterpret_cast<unsigned char*>(buffer.get());
    const int64_t pages = static_cast<int64_t>((bytes + kPage - 1) / kPage);
    parallel_for(workers, pages, 512, [&](int64_t first_page, int64_t last_page) {
      for (int64_t p = first_page; p < last_page; ++p) base[static_cast<size_t>(p) * kPage] = 0;
    });
  }
  return buffer;
}

}  // namespace mkdeck
