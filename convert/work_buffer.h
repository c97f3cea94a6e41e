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

namespace mkdeck {

// n values of T, default-initialised; throws std::bad_alloc like new.
template <class T>
std::unique_ptr<T[]> make_work_buffer(size_t n) {
  auto buffer = std::make_unique_for_overwrite<T[]>(n);
#ifdef MADV_HUGEPAGE
  constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<uintptr_t>(buffer.get());
  const uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t last = (begin + n * sizeof(T)) & ~(kHugePage - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);  // a hint only
#endif
  return buffer;
}

}  // namespace mkdeck
