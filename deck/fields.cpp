#include "deck/fields.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace mkdeck {
namespace {

void fill(char* out, int w, char c) {
  for (int k = 0; k < w; ++k) out[k] = c;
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

// NaN and the infinities, common to every real field. Returns true if handled.
bool place_special(char* out, int w, double x) {
  if (std::isnan(x)) {
    place(out, w, "NaN", 3);
    return true;
  }
  if (std::isinf(x)) {
    bool neg = x < 0;
    const char* full = neg ? "-Infinity" : "Infinity";
    const char* shortened = neg ? "-Inf" : "Inf";
    int full_len = neg ? 9 : 8;
    if (full_len <= w) {
      place(out, w, full, full_len);
    } else {
      place(out, w, shortened, neg ? 4 : 3);
    }
    return true;
  }
  return false;
}

// The exponent text: E, sign, two digits; or sign and three digits from 100 on.
int exponent_text(char* p, int e) {
  int n = 0;
  unsigned mag = static_cast<unsigned>(e < 0 ? -e : e);
  if (mag < 100) p[n++] = 'E';
  p[n++] = e < 0 ? '-' : '+';
  if (mag >= 100) p[n++] = static_cast<char>('0' + mag / 100);
  p[n++] = static_cast<char>('0' + (mag / 10) % 10);
  p[n++] = static_cast<char>('0' + mag % 10);
  return n;
}

// The n significant digits of |x| (finite, non-zero), correctly rounded, ties to
// even; returns e such that |x| rounds to D1.D2...Dn times 10^e.
int significant_digits(double x, int n, char* digits) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific, n - 1);
  const char* p = buf;
  int k = 0;
  digits[k++] = *p++;
  if (*p == '.') ++p;
  while (k < n) digits[k++] = *p++;
  ++p;  // 'e'
  int e = 0;
  std::from_chars(p[0] == '+' ? p + 1 : p, r.ptr, e);
  return e;
}

void exponent_form(char* out, int w, int d, double x) {
  if (place_special(out, w, x)) return;
  char text[64];
  int len = 0;
  char digits[40];
  int e = 0;
  bool neg = false;
  if (x == 0.0) {
    fill(digits, d, '0');
  } else {
    neg = x < 0;
    e = significant_digits(x, d, digits) + 1;
  }
  if (neg) text[len++] = '-';
  int zero_at = len;
  text[len++] = '0';
  text[len++] = '.';
  std::memcpy(text + len, digits, static_cast<size_t>(d));
  len += d;
  len += exponent_text(text + len, e);
  if (len > w) {  // one column short: the leading 0 goes, the sign stays
    std::memmove(text + zero_at, text + zero_at + 1, static_cast<size_t>(len - zero_at - 1));
    --len;
  }
  place(out, w, text, len);
}

void scaled_form(char* out, int w, int d, double x) {
  if (place_special(out, w, x)) return;
  char text[64];
  int len = 0;
  char digits[40];
  int e = 0;
  bool neg = false;
  if (x == 0.0) {
    fill(digits, d + 1, '0');
  } else {
    neg = x < 0;
    e = significant_digits(x, d + 1, digits);
  }
  if (neg) text[len++] = '-';
  text[len++] = digits[0];
  text[len++] = '.';
  std::memcpy(text + len, digits + 1, static_cast<size_t>(d));
  len += d;
  len += exponent_text(text + len, e);
  place(out, w, text, len);
}

}  // namespace

void render_integer(char* out, int w, int32_t v) {
  char text[16];
  int len = 0;
  uint32_t mag = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
  char rev[12];
  int n = 0;
  do {
    rev[n++] = static_cast<char>('0' + mag % 10);
    mag /= 10;
  } while (mag != 0);
  if (v < 0) text[len++] = '-';
  while (n > 0) text[len++] = rev[--n];
  place(out, w, text, len);
}

void render_zero_filled(char* out, int w, int m, int32_t v) {
  char text[48];
  int len = 0;
  uint32_t mag = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
  char rev[12];
  int n = 0;
  do {
    rev[n++] = static_cast<char>('0' + mag % 10);
    mag /= 10;
  } while (mag != 0);
  if (v < 0) text[len++] = '-';
  if (m > 32) m = 32;
  for (int k = n; k < m; ++k) text[len++] = '0';
  while (n > 0) text[len++] = rev[--n];
  place(out, w, text, len);
}

void render_exponent(char* out, int w, int d, float x) { exponent_form(out, w, d, x); }
void render_exponent(char* out, int w, int d, double x) { exponent_form(out, w, d, x); }
void render_scaled(char* out, int w, int d, float x) { scaled_form(out, w, d, x); }
void render_scaled(char* out, int w, int d, double x) { scaled_form(out, w, d, x); }

void render_fixed(char* out, int w, int d, float x) {
  if (place_special(out, w, x)) return;
  char text[96];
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
