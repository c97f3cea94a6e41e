// Field renderers. The text of every field is built from a few shared steps:
// the correctly rounded decimal digits of a real (the digit engine,
// deck/digits.h), the exponent text, and the placement of the text at the
// right end of the field (or asterisks).
#include "deck/fields.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>

#include "base/storage.h"
#include "deck/digits.h"
#include "deck/parallel_cards.h"

namespace mkdeck {
namespace {

using namespace digit_engine;

// ---------------------------------------------------------------------------
// Placing the text

void fill(char* out, int w, char c) {
  if (w > 0) std::memset(out, c, static_cast<size_t>(w));
}

// Right-justifies `text` in the field, or fills it with asterisks.
void place(char* out, int w, const char* text, int len) {
  if (len > w) {
    fill(out, w, '*');
    return;
  }
  fill(out, w - len, ' ');
  std::memcpy(out + (w - len), text, static_cast<size_t>(len));
}

// Short fields are built from their end in a buffer of blanks: the field is then
// its last w bytes, copied with a few fixed-size moves.
constexpr int kShortField = 32;
struct ShortText {
  char buf[2 * kShortField];
  char* end = buf + sizeof buf;
  char* start = end;
  ShortText() { std::memset(buf, ' ', sizeof buf); }
  int length() const { return static_cast<int>(end - start); }
};

// Copies n bytes, 1 <= n <= 32.
void copy_short(char* dst, const char* src, int n) {
  if (n >= 16) {
    std::memcpy(dst, src, 16);
    std::memcpy(dst + n - 16, src + n - 16, 16);
  } else if (n >= 8) {
    std::memcpy(dst, src, 8);
    std::memcpy(dst + n - 8, src + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(dst, src, 4);
    std::memcpy(dst + n - 4, src + n - 4, 4);
  } else {
    for (int k = 0; k < n; ++k) dst[k] = src[k];
  }
}

// NaN and the infinities, common to every real field. Returns true if handled.
template <class Real>
bool place_special(char* out, int w, Real x) {
  if (std::isfinite(x)) return false;
  if (std::isnan(x)) {
    place(out, w, "NaN", 3);
  } else if (x > 0) {
    place(out, w, w >= 8 ? "Infinity" : "Inf", w >= 8 ? 8 : 3);
  } else {
    place(out, w, w >= 9 ? "-Infinity" : "-Inf", w >= 9 ? 9 : 4);
  }
  return true;
}

// The exponent text: E, sign, two digits; or sign and three digits from 100 on.
int exponent_text(char* p, int e) {
  const unsigned mag = static_cast<unsigned>(e < 0 ? -e : e);
  int n = 0;
  if (mag < 100) p[n++] = 'E';
  p[n++] = e < 0 ? '-' : '+';
  if (mag >= 100) p[n++] = static_cast<char>('0' + mag / 100);
  std::memcpy(p + n, kDigitPairs.text + 2 * (mag % 100), 2);
  return n + 2;
}

// ---------------------------------------------------------------------------
// The exponent forms

// The exponent forms of a real32: Ew.d ([-]0.D1...Dd, then the exponent) when
// `scaled` is false, 1PEw.d ([-]D0.D1...Dd, then the exponent) when true, for
// a finite value with at most 9 digits in a field of at most 32 columns, with
// digits from the fast path. Returns false, having written nothing, for
// anything else; exponent_form and scaled_form then render it. A real32's
// decimal exponent is below 100 in magnitude: always E and two digits.
// Fills w (1..32) columns with blanks using a few fixed-size stores.
inline void blanks_short(char* out, int w) {
  static const char kBlanks[32] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                   ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                   ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  copy_short(out, kBlanks, w);
}

template <bool scaled, int kN = 0>
bool real32_exponent_field(char* out, int w, int d, float x) {
  const int n = kN > 0 ? kN : (scaled ? d + 1 : d);
  if (n < 1 || n > kMaxFastDigits || w < 1 || w > kShortField) return false;
  if (!std::isfinite(x)) return false;
  uint32_t value = 0;
  int e = scaled ? 0 : -1;  // zero: all digits 0 and the exponent E+00
  const bool zero = x == 0;
  if (!zero && !float_digits_fast(real32_parts(x), n, value, e)) return false;
  const bool negative = std::signbit(x) && !zero;
  int len = n + 5 + (scaled ? 0 : 1) + (negative ? 1 : 0);
  const bool short_one = !scaled && len > w;  // one column short: the leading 0 goes
  if (short_one) --len;
  if (len > w) {
    fill(out, w, '*');
    return true;
  }
  blanks_short(out, w);
  char* p = out + w - 4;
  const int shown = scaled ? e : e + 1;
  p[0] = 'E';
  p[1] = shown < 0 ? '-' : '+';
  std::memcpy(p + 2, kDigitPairs.text + 2 * (shown < 0 ? -shown : shown), 2);
  if (scaled) {  // D0 . D1..Dd
    const uint32_t top = value / static_cast<uint32_t>(pow10(n - 1));
    p -= n - 1;
    if constexpr (kN > 1) {
      write_digits<kN - 1>(p, value - top * static_cast<uint32_t>(pow10(kN - 1)));
    } else {
      write_digits(p, n - 1, value - top * static_cast<uint32_t>(pow10(n - 1)));
    }
    *--p = '.';
    *--p = static_cast<char>('0' + top);
  } else {
    p -= n;
    write_digits(p, n, value);
    *--p = '.';
    if (!short_one) *--p = '0';
  }
  if (negative) *--p = '-';
  return true;
}

// Ew.d, any value.
template <class Real>
void exponent_form(char* out, int w, int d, Real x) {
  if (place_special(out, w, x)) return;
  if (d < 1 || d > kMaxFieldDigits) {
    fill(out, w, '*');
    return;
  }
  char text[kMaxFieldDigits + 16];
  int len = 0;
  int e = 0;
  if (x < 0) text[len++] = '-';
  const int zero_at = len;
  text[len++] = '0';
  text[len++] = '.';
  if (x == 0) {
    fill(text + len, d, '0');
  } else {
    e = significant_digits(x, d, text + len) + 1;
  }
  len += d;
  len += exponent_text(text + len, e);
  if (len > w) {  // one column short: the leading 0 goes, a sign stays
    std::memmove(text + zero_at, text + zero_at + 1, static_cast<size_t>(len - zero_at - 1));
    --len;
  }
  place(out, w, text, len);
}

// 1PEw.d, any value.
template <class Real>
void scaled_form(char* out, int w, int d, Real x) {
  if (place_special(out, w, x)) return;
  if (d < 0 || d > kMaxFieldDigits) {
    fill(out, w, '*');
    return;
  }
  char digits[kMaxFieldDigits + 2];
  char text[kMaxFieldDigits + 16];
  int len = 0;
  int e = 0;
  if (x < 0) text[len++] = '-';
  if (x == 0) {
    fill(digits, d + 1, '0');
  } else {
    e = significant_digits(x, d + 1, digits);
  }
  text[len++] = digits[0];
  text[len++] = '.';
  std::memcpy(text + len, digits + 1, static_cast<size_t>(d));
  len += d;
  len += exponent_text(text + len, e);
  place(out, w, text, len);
}

// Writes the decimal digits of `mag` so that they end just before `end`;
// returns where they start.
char* digits_before(char* end, uint32_t mag) {
  char* p = end;
  while (mag >= 100) {
    p -= 2;
    std::memcpy(p, kDigitPairs.text + 2 * (mag % 100), 2);
    mag /= 100;
  }
  if (mag >= 10) {
    p -= 2;
    std::memcpy(p, kDigitPairs.text + 2 * mag, 2);
  } else {
    *--p = static_cast<char>('0' + mag);
  }
  return p;
}

// The digits of |v| at the front of t (which holds at most the sign before).
void put_magnitude(ShortText& t, int32_t v) {
  const uint32_t mag = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
  t.start = digits_before(t.start, mag);
}

}  // namespace

void render_zero_filled(char* out, int w, int m, int32_t v) {
  ShortText t;
  put_magnitude(t, v);
  const int n = t.length();
  const int zeros = m > n ? m - n : 0;
  const int len = (v < 0 ? 1 : 0) + zeros + n;
  if (len > w) {
    fill(out, w, '*');
    return;
  }
  char* p = out;
  fill(p, w - len, ' ');
  p += w - len;
  if (v < 0) *p++ = '-';
  fill(p, zeros, '0');
  std::memcpy(p + zeros, t.start, static_cast<size_t>(n));
}

void render_exponent(char* out, int w, int d, float x) {
  if (!real32_exponent_field<false>(out, w, d, x)) exponent_form(out, w, d, x);
}
void render_exponent(char* out, int w, int d, double x) { exponent_form(out, w, d, x); }
void render_scaled(char* out, int w, int d, float x) {
  bool done;
  if (d == 8) {
    done = real32_exponent_field<true, 9>(out, w, d, x);
  } else if (d == 3) {
    done = real32_exponent_field<true, 4>(out, w, d, x);
  } else {
    done = real32_exponent_field<true>(out, w, d, x);
  }
  if (!done) scaled_form(out, w, d, x);
}
void render_scaled(char* out, int w, int d, double x) { scaled_form(out, w, d, x); }

ScaledFieldMemo::ScaledFieldMemo(int w, int d) : w_(w), d_(d), remembered_(w >= 8 && w <= 16) {
  // Every slot starts out holding +0.
  std::memset(text_[0], ' ', sizeof text_[0]);
  if (remembered_) render_scaled(text_[0], w_, d_, 0.0f);
  for (int k = 0; k < kSlots; ++k) {
    key_[k] = bits_of(0.0f);
    std::memcpy(text_[k], text_[0], sizeof text_[0]);
  }
}

IntegerFieldTable::IntegerFieldTable(int32_t limit, Workers* workers) {
  if (limit <= 0) return;
  const auto n = static_cast<uint32_t>(std::min(limit, kMaxLimit));
  if (!obtained([&] { tail_ = std::make_unique_for_overwrite<uint64_t[]>(n); })) {
    return;  // an empty table: every number is rendered
  }
  size_ = n;
  uint64_t* const tail = tail_.get();
  parallel_for(workers, n, 1 << 16, [tail](int64_t first, int64_t last) {
    for (int64_t v = first; v < last; ++v) {
      char text[8];
      render_integer(text, 8, static_cast<int32_t>(v));
      std::memcpy(&tail[v], text, 8);
    }
  });
}

void render_fixed(char* out, int w, int d, float x) {
  if (place_special(out, w, x)) return;
  if (d < 0 || d > kMaxFieldDigits) {
    fill(out, w, '*');
    return;
  }
  // A real32 has at most 39 integer digits.
  char text[kMaxFieldDigits + 48];
  auto r = std::to_chars(text, text + sizeof text - 1, static_cast<double>(x),
                         std::chars_format::fixed, d);
  int len = static_cast<int>(r.ptr - text);
  if (d == 0) text[len++] = '.';
  if (text[0] == '-') {  // a value that rounds to zero carries no sign
    bool all_zero = true;
    for (int k = 1; k < len; ++k) {
      if (text[k] != '0' && text[k] != '.') all_zero = false;
    }
    if (all_zero) {
      std::memmove(text, text + 1, static_cast<size_t>(len - 1));
      --len;
    }
  }
  place(out, w, text, len);
}

}  // namespace mkdeck
