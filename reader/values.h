// The storage of the reader's arrays: std::vector with an allocator that
//  - leaves elements that resize() adds uninitialised (the reader writes
//    every one of them: values by the cards, other columns explicitly), so
//    that sizing an array for a run of cards does not write it twice;
//  - obtains large arrays aligned to 2 MiB and asks the system to back them
//    with huge pages, as a deck of a million nodes gives arrays of hundreds
//    of megabytes whose pages would otherwise be faulted in 4 KiB at a time.
#pragma once

#include <cstddef>
#include <new>
#include <utility>
#include <vector>

namespace mkdeck::reader {

namespace values_detail {
inline constexpr size_t kHugePage = size_t{2} << 20;
// Advises the system that [data, data + bytes) is best held in huge pages
// (a hint; nothing happens where it is not supported).
void advise_huge_pages(void* data, size_t bytes);
}  // namespace values_detail

template <class T>
struct ValueAllocator {
  using value_type = T;

  ValueAllocator() = default;
  template <class U>
  ValueAllocator(const ValueAllocator<U>&) noexcept {}

  T* allocate(size_t n) {
    const size_t bytes = n * sizeof(T);
    if (bytes < values_detail::kHugePage) return static_cast<T*>(::operator new(bytes));
    void* p = ::operator new(bytes, std::align_val_t{values_detail::kHugePage});
    values_detail::advise_huge_pages(p, bytes);
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t n) noexcept {
    if (n * sizeof(T) < values_detail::kHugePage) {
      ::operator delete(p);
    } else {
      ::operator delete(p, std::align_val_t{values_detail::kHugePage});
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
