/*
 * Each block handed out gets a Header placed right before the returned pointer, and give_back
 * reads it to find malloc's block and to learn whether the block was counted. While g_armed is
 * set, obtain numbers each request from 1, keeps the largest size and fails the request whose
 * number equals g_fail_at. arm_allocations resets the counters and then arms, and
 * disarm_allocations reads them back. Every operator new form goes through obtain, and every
 * delete form through give_back.
 */
#include "counting_allocator.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace mkdeck::reliability {
namespace {

// The conversion's worker threads take storage too (a chunk's buffer that
// grows), so every count is an atomic.
std::atomic<bool> g_armed{false};
std::atomic<long> g_fail_at{0};
std::atomic<long> g_requests{0};
std::atomic<long> g_held{0};
std::atomic<size_t> g_largest{0};
std::atomic<bool> g_failed{false};

// Marks a block as made by obtain; give_back aborts on any pointer whose header lacks it.
constexpr uint32_t kMagic = 0x6d6b646bu;

// Sits right before the storage handed out: whether it was obtained while
// armed, and where the block that malloc gave starts.
struct alignas(16) Header {
  uint32_t magic;
  uint32_t counted;
  // Distance from malloc's start to the user pointer, so free gets the pointer malloc returned.
  size_t offset;
};

void* obtain(size_t size, size_t align, bool nothrow) {
  const bool armed = g_armed.load();
  if (armed) {
    // The failing request is numbered and counted too, so a full run's requests equal the highest
    // n that can be failed.
    const long request = ++g_requests;
    size_t largest = g_largest.load();
    // On a failed exchange largest is reloaded, and the loop stops once the stored value is at
    // least size.
    while (size > largest && !g_largest.compare_exchange_weak(largest, size)) {
    }
    if (request == g_fail_at.load()) {
      g_failed = true;
      if (nothrow) return nullptr;
      throw std::bad_alloc();
    }
  }
  // Raises plain requests (align 0) to 16, so the header in front is aligned as well.
  if (align < alignof(Header)) align = alignof(Header);
  if (size > SIZE_MAX - align - sizeof(Header)) {
    if (nothrow) return nullptr;
    throw std::bad_alloc();
  }
  void* raw = std::malloc(size + align + sizeof(Header));
  if (raw == nullptr) {
    if (nothrow) return nullptr;
    throw std::bad_alloc();
  }
  const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
  // With start 0x1008, a 16-byte header and align 16: (0x1008 + 16 + 15) & ~15 = 0x1020, offset
  // 24, header at 0x1010.
  const uintptr_t user = (start + sizeof(Header) + align - 1) & ~(uintptr_t{align} - 1);
  Header* h = reinterpret_cast<Header*>(user) - 1;
  h->magic = kMagic;
  // Blocks from before arming are given back without touching g_held.
  h->counted = armed ? 1u : 0u;
  h->offset = user - start;
  if (armed) ++g_held;
  return reinterpret_cast<void*>(user);
}

void give_back(void* p) noexcept {
  if (p == nullptr) return;
  Header* h = static_cast<Header*>(p) - 1;
  if (h->magic != kMagic) std::abort();  // not ours: a mismatched delete
  if (h->counted != 0) --g_held;
  h->magic = 0;
  std::free(static_cast<char*>(p) - h->offset);
}

}  // namespace

void arm_allocations(long fail_at) {
  g_requests = 0;
  g_held = 0;
  g_largest = 0;
  g_failed = false;
  g_fail_at = fail_at;
  // Set last, so requests are only counted once the counters are reset.
  g_armed = true;
}

AllocationCount disarm_allocations() {
  g_armed = false;
  g_fail_at = 0;
  return {g_requests.load(), g_held.load(), g_largest.load(), g_failed.load()};
}

long allocations_still_held() { return g_held; }

}  // namespace mkdeck::reliability

using mkdeck::reliability::give_back;
using mkdeck::reliability::obtain;

void* operator new(std::size_t n) { return obtain(n, 0, false); }
void* operator new[](std::size_t n) { return obtain(n, 0, false); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return obtain(n, 0, true); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return obtain(n, 0, true); }
void* operator new(std::size_t n, std::align_val_t a) { return obtain(n, static_cast<size_t>(a), false); }
void* operator new[](std::size_t n, std::align_val_t a) { return obtain(n, static_cast<size_t>(a), false); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return obtain(n, static_cast<size_t>(a), true);
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return obtain(n, static_cast<size_t>(a), true);
}

// Sized and aligned forms ignore their extra arguments; the header alone locates the block.
void operator delete(void* p) noexcept { give_back(p); }
void operator delete[](void* p) noexcept { give_back(p); }
void operator delete(void* p, std::size_t) noexcept { give_back(p); }
void operator delete[](void* p, std::size_t) noexcept { give_back(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { give_back(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { give_back(p); }
void operator delete(void* p, std::align_val_t) noexcept { give_back(p); }
void operator delete[](void* p, std::align_val_t) noexcept { give_back(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { give_back(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { give_back(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { give_back(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { give_back(p); }
