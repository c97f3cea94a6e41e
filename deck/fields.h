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

#include <bit>
#include <cstdint>
#include <cstring>

namespace mkdeck {

void render_integer(char* out, int w, int32_t v);
void render_zero_filled(char* out, int w, int m, int32_t v);
void render_exponent(char* out, int w, int d, float x);
void render_exponent(char* out, int w, int d, double x);
void render_scaled(char* out, int w, int d, float x);
void render_scaled(char* out, int w, int d, double x);
void render_fixed(char* out, int w, int d, float x);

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
    const uint32_t bits = bits_of(x);
    const uint32_t slot = (bits * 0x9E3779B1u) >> (32 - kSlotBits);
    if (!remembered_ || key_[slot] != bits) {
      if (!remembered_) return render_scaled(out, w_, d_, x);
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
