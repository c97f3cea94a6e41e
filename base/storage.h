// Lack of storage, as the converter handles it: never an exception that
// leaves a function. obtained() runs the steps that obtain storage (a
// vector's growth, a buffer) and answers whether the system gave it; it is
// the one place where the standard library's report of no storage is caught.
// A caller that must report the lack does so with its own message; one for
// which the storage only speeds things up goes on without it.
#pragma once

#include <new>
#include <stdexcept>

namespace mkdeck {

template <class F>
[[nodiscard]] bool obtained(F&& obtain) noexcept {
  try {
    obtain();
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
}

}  // namespace mkdeck
