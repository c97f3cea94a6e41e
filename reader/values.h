// The storage of the reader's arrays: std::vector with an allocator that
//  - leaves elements that resize() adds uninitialised (the reader writes
//    every one of them: values by the cards, other columns explicitly), so
//    that sizing an array for a run of cards does not write it twice;
//  - obtains an array of a huge page or more aligned to one and asks for
//    huge pages (base/fresh_memory.h), as the converter does for its work
//    buffers: a deck of a million nodes gives arrays of hundreds of
//    megabytes, whose first touch otherwise takes a fault per 4 KiB.
#pragma once

#include <cstddef>
#include <new>
#include <utility>
#include <vector>

#include "base/fresh_memory.h"

namespace mkdeck::reader {

template <class T>
struct ValueAllocator {
  using value_type = T;

  ValueAllocator() = default;
  template <class U>
  ValueAllocator(const ValueAllocator<U>&) noexcept {}

  T* allocate(size_t n) {
    const size_t bytes = n * sizeof(T);
    if (bytes < kHugePage) return static_cast<T*>(::operator new(bytes));
    void* p = ::operator new(bytes, std::align_val_t{kHugePage});
    advise_huge_pages(p, bytes);
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t n) noexcept {
    if (n * sizeof(T) < kHugePage) {
      ::operator delete(p);
    } else {
      ::operator delete(p, std::align_val_t{kHugePage});
    }
  }

  // resize() without a value: the element is left uninitialised.
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }

  template <class U>
  bool operator==(const ValueAllocator<U>&) const noexcept {
    return true;
  }
};

template <class T>
using Values = std::vector<T, ValueAllocator<T>>;

// Reserves room for `n` values; storage that has to grow past what was
// reserved grows by half at least, so that a family filled in many steps
// (the items of many load steps) is not copied at every step.
template <class T>
void reserve_values(Values<T>& v, size_t n) {
  if (n <= v.capacity()) return;
  v.reserve(v.capacity() == 0 ? n : std::max(n, v.capacity() + v.capacity() / 2));
}

}  // namespace mkdeck::reader
