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

#include <cstdint>

namespace mkdeck {

void render_integer(char* out, int w, int32_t v);
void render_zero_filled(char* out, int w, int m, int32_t v);
void render_exponent(char* out, int w, int d, float x);
void render_exponent(char* out, int w, int d, double x);
void render_scaled(char* out, int w, int d, float x);
void render_scaled(char* out, int w, int d, double x);
void render_fixed(char* out, int w, int d, float x);

}  // namespace mkdeck
