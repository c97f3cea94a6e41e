// Storage for a large work array that is written before it is read: not
// zero-filled by the program, asked for as huge pages and first touched on
// every thread of the pool (base/fresh_memory.h). The storage comes from the
// ordinary heap (so it counts, and can be made to fail, like any other
// request).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/fresh_memory.h"

namespace mkdeck {

// n values of T, default-initialised; throws std::bad_alloc like new. With
// `workers` holding several threads, a large buffer's pages are first touched
// by all of them.
template <class T>
std::unique_ptr<T[]> make_work_buffer(size_t n, Workers* workers = nullptr) {
  auto buffer = std::make_unique_for_overwrite<T[]>(n);
  advise_huge_pages(buffer.get(), n * sizeof(T));
  touch_pages(buffer.get(), n * sizeof(T), workers);
  return buffer;
}

}  // namespace mkdeck
