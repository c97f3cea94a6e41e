// Field renderers: one per field kind of the deck. Each writes exactly `w`
// characters at `out`: the value's text right-justified with leading blanks, or
// `w` asterisks when the text does not fit.
//
//   render_integer      Iw      int32
//   render_zero_filled  Iw.m    int32
//   render_exponent     Ew.d    real32 / real64   0.DDD E+xx
//   render_scaled       1PEw.d  real32 / real64   D.DDD E+xx
//   render_fixed        Fw.d    real32
//
// Digits are those of the exact binary value, correctly rounded (ties to even).
// A real field whose d leaves no digit to show (Ew.0, or a negative d) or asks
// for more than 120 digits is all asterisks; the deck uses none such.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace mkdeck {

class Workers;

inline void render_integer(char* out, int w, int32_t v);
void render_zero_filled(char* out, int w, int m, int32_t v);
void render_exponent(char* out, int w, int d, float x);
void render_exponent(char* out, int w, int d, double x);
void render_scaled(char* out, int w, int d, float x);
void render_scaled(char* out, int w, int d, double x);
void render_fixed(char* out, int w, int d, float x);

namespace field_detail {

static_assert(std::endian::native == std::endian::little, "characters are packed into words");

// The eight decimal digits of n < 10^8, leading zeros kept, as eight
// characters in one word, the first in the lowest byte: the halves, the pairs
// and the digits are split off in 32-, 16- and 8-bit lanes, each division by a
// multiplication that is exact in its range.
inline uint64_t eight_digits(uint32_t n) {
  uint64_t x = (n / 10000) | (static_cast<uint64_t>(n % 10000) << 32);
  const uint64_t hundreds = ((x * 10486) >> 20) & 0x0000007F0000007Full;
  x = hundreds | ((x - hundreds * 100) << 16);
  const uint64_t tens = ((x * 103) >> 10) & 0x000F000F000F000Full;
  x = tens | ((x - tens * 10) << 8);
  return x + 0x3030303030303030ull;
}

}  // namespace field_detail

// Iw. Inline: the deck's most frequent field (element and node numbers).
//
// The ten digits of |v| with leading zeros are formed in registers: the first
// two in `head`, the last eight in `tail` (first character in the lowest
// byte). The `lead` characters before the first significant digit become
// blanks, the last of them the sign.
inline void render_integer(char* out, int w, int32_t v) {
  constexpr uint64_t kZeros = 0x3030303030303030ull;
  constexpr uint64_t kBlanks = 0x2020202020202020ull;
  const uint32_t mag = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
  const uint32_t top = mag / 100000000u;  // 0 to 42
  const uint32_t tens = (top * 103) >> 10;
  auto head = static_cast<uint16_t>(('0' + tens) | (('0' + top - 10 * tens) << 8));
  uint64_t tail = field_detail::eight_digits(mag - top * 100000000u);
  // Leading zeros of the ten (mag 0 keeps its one digit).
  const int tail_zeros = std::countr_zero(tail ^ kZeros) >> 3;  // 8 when all zeros
  const int lead = top >= 10 ? 0 : top >= 1 ? 1 : 2 + std::min(tail_zeros, 7);
  const int len = 10 - lead + (v < 0 ? 1 : 0);
  if (len > w) {
    if (w > 0) std::memset(out, '*', static_cast<size_t>(w));
    return;
  }
  if (lead >= 2) {
    head = 0x2020;
    const uint64_t blanks = (uint64_t{1} << (8 * (lead - 2))) - 1;  // lead - 2 <= 7
    tail = (tail & ~blanks) | (kBlanks & blanks);
  } else if (lead == 1) {
    head = static_cast<uint16_t>((head & 0xFF00u) | 0x20u);
  }
  if (v < 0 && lead >= 1) {  // the sign takes the last blank
    if (lead <= 2) {
      const int shift = 8 * (lead - 1);
      head = static_cast<uint16_t>((head & ~(0xFFu << shift)) | (static_cast<unsigned>('-') << shift));
    } else {
      const int shift = 8 * (lead - 3);
      tail = (tail & ~(uint64_t{0xFF} << shift)) | (uint64_t{'-'} << shift);
    }
  }
  if (w >= 10) {
    if (w > 10) std::memset(out, ' ', static_cast<size_t>(w - 10));
    std::memcpy(out + w - 10, &head, 2);
    std::memcpy(out + w - 8, &tail, 8);
    if (w > 10 && v < 0 && lead == 0) out[w - 11] = '-';  // ten digits and the sign
  } else if (w == 9) {
    out[0] = static_cast<char>(head >> 8);
    std::memcpy(out + 1, &tail, 8);
  } else {  // the last w characters of tail
    const uint64_t last = tail >> (8 * (8 - w));
    std::memcpy(out, &last, static_cast<size_t>(w));
  }
}

// The Iw texts of the numbers 0 to limit - 1 (limit at most 10^8), for fields
// that print numbers of a known range over and over (the node numbers of the
// elements). render() writes exactly what render_integer(out, w, v) writes; the
// table only changes the speed. Numbers outside the range, and widths under 8,
// are rendered. A table whose storage cannot be obtained is empty. With
// `workers`, the texts are made on all of them.
class IntegerFieldTable {
 public:
  static constexpr int32_t kMaxLimit = 100000000;
  explicit IntegerFieldTable(int32_t limit, Workers* workers = nullptr);
  void render(char* out, int w, int32_t v) const {
    if (w >= 8 && static_cast<uint32_t>(v) < size_) {
      if (w > 8) std::memset(out, ' ', static_cast<size_t>(w - 8));
      std::memcpy(out + w - 8, &tail_[static_cast<uint32_t>(v)], 8);
    } else {
      render_integer(out, w, v);
    }
  }

 private:
  // The last eight characters of I8 and wider, written before they are read
  // (so not zero-filled first).
  std::unique_ptr<uint64_t[]> tail_;
  uint32_t size_ = 0;
};

// A memory of the texts of the real32 values last rendered in one 1PEw.d
// format, for value arrays that hold a few values over and over (the material
// properties of a mesh): a value met before is copied instead of rendered
// again. render() writes exactly what render_scaled(out, w, d, x) writes; the
// memory only changes the speed. Values are told apart by their bits, so 0 and
// -0 (or two NaNs) are separate entries. Widths of 8 to 16 columns are
// remembered; other formats render every value.
class ScaledFieldMemo {
 public:
  ScaledFieldMemo(int w, int d);
  int width() const { return w_; }
  int digits() const { return d_; }
  void render(char* out, float x) {
    if (!remembered_) return render_scaled(out, w_, d_, x);
    const uint32_t bits = bits_of(x);
    const uint32_t slot = (bits * 0x9E3779B1u) >> (32 - kSlotBits);
    if (key_[slot] != bits) {
      render_scaled(text_[slot], w_, d_, x);
      key_[slot] = bits;
    }
    copy_field(out, text_[slot]);
  }

 private:
  static constexpr int kSlotBits = 7;
  static constexpr int kSlots = 1 << kSlotBits;
  static uint32_t bits_of(float x) { return std::bit_cast<uint32_t>(x); }
  // w (8..16) bytes as two overlapping 8-byte moves.
  void copy_field(char* out, const char* text) const {
    std::memcpy(out, text, 8);
    std::memcpy(out + w_ - 8, text + w_ - 8, 8);
  }
  int w_;
  int d_;
  bool remembered_;
  uint32_t key_[kSlots];
  char text_[kSlots][16];
};

}  // namespace mkdeck
