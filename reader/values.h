// The storage of the reader's arrays: std::vector with an allocator that
// leaves elements that resize() adds uninitialised (the reader writes every
// one of them: values by the cards, other columns explicitly), so that sizing
// an array for a run of cards does not write it twice.
//
// The arrays are held in the system's ordinary pages. Huge pages (2 MiB
// aligned blocks advised with MADV_HUGEPAGE) were tried: on the 2-core
// virtual machine the read is measured on they made the first read of a deck
// of a million nodes twice as slow (the kernel clearing each new 2 MiB page,
// docs/deck-reader.md).
#pragma once

#include <cstddef>
#include <new>
#include <utility>
#include <vector>

namespace mkdeck::reader {

template <class T>
struct ValueAllocator {
  using value_type = T;

  ValueAllocator() = default;
  template <class U>
  ValueAllocator(const ValueAllocator<U>&) noexcept {}

  T* allocate(size_t n) { return static_cast<T*>(::operator new(n * sizeof(T))); }
  void deallocate(T* p, size_t) noexcept { ::operator delete(p); }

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
