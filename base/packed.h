// Packed<T>: values of T stored one after another at some bytes, not
// necessarily aligned for T (a view of a packed file, where an 8-byte real may
// start at any multiple of 4), read through memcpy. A plain array of T
// converts to it. little_endian<T>: one value as the model file stores it,
// little-endian, read from bytes in the file's own order.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

namespace mkdeck {

template <class T>
class Packed {
 public:
  Packed() = default;
  explicit Packed(const std::byte* bytes) : bytes_(bytes) {}
  Packed(const T* values) : bytes_(reinterpret_cast<const std::byte*>(values)) {}  // NOLINT: plain arrays convert

  T operator[](size_t i) const {
    T v;
    std::memcpy(&v, bytes_ + i * sizeof(T), sizeof(T));
    return v;
  }
  const std::byte* bytes() const { return bytes_; }

 private:
  const std::byte* bytes_ = nullptr;
};

// The T stored little-endian at `bytes` (not necessarily aligned), in this
// host's order.
template <class T>
T little_endian(const void* bytes) {
  std::byte b[sizeof(T)];
  std::memcpy(b, bytes, sizeof(T));
  if constexpr (std::endian::native == std::endian::big) std::reverse(b, b + sizeof(T));
  return Packed<T>(b)[0];
}

}  // namespace mkdeck
