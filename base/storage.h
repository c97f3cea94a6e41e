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

// For a caller that learns of a failure by a result code, 1 done or -1
// failed, with the reason where it looks for it (the deck reader, binp's
// library): runs `step`, which answers such a code, as obtained() runs its
// steps, and answers that code; or, when storage ran out on the way, calls
// `lacked` to put the reason there and answers -1. `lacked` obtains no
// storage itself (it empties what it fills and puts a short text in it).
template <class Step, class Lacked>
[[nodiscard]] int with_storage(Step&& step, Lacked&& lacked) noexcept {
  int result = -1;
  if (obtained([&] { result = step(); })) return result;
  lacked();
  return -1;
}

}  // namespace mkdeck
