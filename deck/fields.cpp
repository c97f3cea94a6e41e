// Field renderers. The text of every field is built from a few shared steps:
// the correctly rounded decimal digits of a real, the exponent text, and the
// placement of the text at the right end of the field (or asterisks).
//
// Digits of a real32 come from a fast path: a 64-bit table of powers of ten and
// one 128-bit product, whose rounding is decided directly whenever the
// product's error provably cannot change it, and otherwise in exact integer
// arithmetic. What the fast path does not cover (more than 9 digits, and in
// principle a product too close to a rounding boundary for very small values,
// which no real32 reaches at the deck's digit counts) goes to std::to_chars on
// the exact double value. std::to_chars with a precision prints the exact binary
// value correctly rounded, ties to even; it is also the path for real64 fields
// and for the fixed form, which are rare in a deck.
#include "deck/fields.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>

namespace mkdeck {
namespace {

using u128 = unsigned __int128;

// ---------------------------------------------------------------------------
// Tables

// "00" "01" ... "99": two decimal digits at a time.
struct DigitPairs {
  char text[200];
};
constexpr DigitPairs make_digit_pairs() {
  DigitPairs t{};
  for (int k = 0; k < 100; ++k) {
    t.text[2 * k] = static_cast<char>('0' + k / 10);
    t.text[2 * k + 1] = static_cast<char>('0' + k % 10);
  }
  return t;
}
constexpr DigitPairs kDigitPairs = make_digit_pairs();

// 10^0 ... 10^38 (all below 2^128).
struct Pow10Integers {
  u128 value[39];
};
constexpr Pow10Integers make_pow10_integers() {
  Pow10Integers t{};
  t.value[0] = 1;
  for (int k = 1; k < 39; ++k) t.value[k] = t.value[k - 1] * 10;
  return t;
}
constexpr Pow10Integers kPow10Wide = make_pow10_integers();

constexpr uint64_t pow10(int k) { return static_cast<uint64_t>(kPow10Wide.value[k]); }

// Powers of ten as 64-bit significands: 10^k = c * 2^binary_exponent with c in
// [2^63, 2^64), and significand = floor(c). `exact` when significand == c,
// which holds for 0 <= k <= 27 (5^k fits in 64 bits).
struct Pow10Entry {
  uint64_t significand;
  int binary_exponent;
  bool exact;
};

// k covers what a real32 with up to 9 digits needs: its decimal exponent lies
// in [-45, 38], k = n - 1 - exponent, and the estimate of the exponent may be
// one too small.
constexpr int kMinPow10 = -40;
constexpr int kMaxPow10 = 55;  // 5^55 < 2^128
constexpr int kPow10Count = kMaxPow10 - kMinPow10 + 1;

struct Pow10Table {
  Pow10Entry entry[kPow10Count];
};

constexpr int bit_length(u128 v) {
  int n = 0;
  while (v != 0) {
    v >>= 1;
    ++n;
  }
  return n;
}

constexpr Pow10Table make_pow10_table() {
  Pow10Table t{};
  for (int k = kMinPow10; k <= kMaxPow10; ++k) {
    int j = k < 0 ? -k : k;
    u128 five = 1;
    for (int i = 0; i < j; ++i) five *= 5;
    int len = bit_length(five);
    Pow10Entry e{};
    if (k >= 0) {  // 10^k = 5^k * 2^k
      if (len <= 64) {
        e.significand = static_cast<uint64_t>(five << (64 - len));
        e.binary_exponent = k - (64 - len);
        e.exact = true;
      } else {
        e.significand = static_cast<uint64_t>(five >> (len - 64));
        e.binary_exponent = k + (len - 64);
        e.exact = false;  // 5^k is odd: bits were cut off
      }
    } else {  // 10^k = 2^-j / 5^j = (2^n / 5^j) * 2^(-n-j), n = len + 63, cut to floor
      int n = len + 63;
      u128 rem = 0;
      u128 quotient = 0;
      for (int bit = n; bit >= 0; --bit) {
        rem = (rem << 1) | (bit == n ? 1u : 0u);
        quotient <<= 1;
        if (rem >= five) {
          rem -= five;
          quotient |= 1;
        }
      }
      e.significand = static_cast<uint64_t>(quotient);  // in [2^63, 2^64)
      e.binary_exponent = -n - j;
      e.exact = false;
    }
    t.entry[k - kMinPow10] = e;
  }
  return t;
}
constexpr Pow10Table kPow10Table = make_pow10_table();

static_assert(kPow10Table.entry[0 - kMinPow10].significand == (uint64_t{1} << 63));
static_assert(kPow10Table.entry[1 - kMinPow10].significand == (uint64_t{10} << 60));
static_assert(kPow10Table.entry[27 - kMinPow10].exact && !kPow10Table.entry[28 - kMinPow10].exact);
// 10^-1 = 0.1 = 0xCCCC...C * 2^-67 (truncated).
static_assert(kPow10Table.entry[-1 - kMinPow10].significand == 0xCCCCCCCCCCCCCCCCull);
static_assert(kPow10Table.entry[-1 - kMinPow10].binary_exponent == -67);

// floor(log10(2^e)) for |e| <= 2620.
constexpr int floor_log10_pow2(int e) { return (e * 315653) >> 20; }

// ---------------------------------------------------------------------------
// Digits of a real

constexpr int kMaxFastDigits = 9;     // the fast path covers n <= 9 (every real32 field of the deck)
constexpr int kMaxFieldDigits = 120;  // d beyond this renders as asterisks

// Writes the N decimal digits of v (v < 10^N, leading zeros kept) at p.
template <int N>
void write_digits(char* p, uint32_t v) {
  if constexpr (N >= 2) {
    write_digits<N - 2>(p, v / 100);
    std::memcpy(p + N - 2, kDigitPairs.text + 2 * (v % 100), 2);
  } else if constexpr (N == 1) {
    p[0] = static_cast<char>('0' + v);
  }
}

void write_digits(char* p, int n, uint32_t v) {
  switch (n) {
    case 1: return write_digits<1>(p, v);
    case 2: return write_digits<2>(p, v);
    case 3: return write_digits<3>(p, v);
    case 4: return write_digits<4>(p, v);
    case 5: return write_digits<5>(p, v);
    case 6: return write_digits<6>(p, v);
    case 7: return write_digits<7>(p, v);
    case 8: return write_digits<8>(p, v);
    default: return write_digits<9>(p, v);
  }
}

// A finite real32 magnitude as m * 2^q, m < 2^24.
struct Real32Parts {
  uint32_t m;
  int q;
};
Real32Parts real32_parts(float x) {
  const uint32_t bits = std::bit_cast<uint32_t>(x);
  const uint32_t fraction = bits & 0x7FFFFFu;
  const int biased = static_cast<int>((bits >> 23) & 0xFFu);
  if (biased == 0) return {fraction, -149};
  return {fraction | 0x800000u, biased - 150};
}

// Exact rounding of y = m * 2^q / 10^j to the nearest integer, for j >= 1, given
// its integer part `integer`: compares the remainder x - integer * 10^j with
// 10^j / 2 in integers. (A real32 below 2^128 fits, and so does 10^j for
// j <= 38.) Sets `up` when y rounds to integer + 1; false when out of range.
// Only k = -j < 0 needs this: for 0 <= k <= 27 the product is exact, and for
// k > 27 no real32 lies on a tie of at most 9 digits (2y would be the odd integer
// m * 5^k * 2^(q+k+1) below 2 * 10^9, so m would have to be a multiple of
// 2^-(q+k+1) > 5^28 / 10^10 > 2^24); there the rare undecided product goes to
// the exact path.
bool round_exactly(uint32_t m, int q, int j, uint64_t integer, bool& up) {
  if (j < 1 || j > 38) return false;
  const u128 ten_j = kPow10Wide.value[j];
  u128 remainder;
  u128 half;
  if (q >= 0) {  // x = m * 2^q is an integer below 2^128
    remainder = (static_cast<u128>(m) << q) - integer * ten_j;
    half = ten_j / 2;
  } else {  // compare x * 2^t = m with the threshold times 2^t
    const int t = -q;
    if (t > 60) return false;  // x >= 10 here, so t <= 20 in practice
    remainder = static_cast<u128>(m) - ((integer * ten_j) << t);
    half = ten_j << (t - 1);
  }
  up = remainder > half || (remainder == half && (integer & 1) != 0);
  return true;
}

// Fast path for a real32 magnitude m * 2^q (m in [1, 2^24)) and n <= 9 digits.
// On success stores the n-digit integer N (10^(n-1) <= N < 10^n) and e such
// that m * 2^q rounds to N * 10^(e - n + 1), and returns true. Returns false when
// it cannot decide (the caller takes the exact path).
//
// Why the result is exact. Let k = n - 1 - e. From the table, 10^k = c * 2^b
// with c real in [2^63, 2^64) and P = floor(c). With s = -(q + b),
//     y = x * 10^k = m * c / 2^s,   Y = m * P,   so   Y <= m * c < Y + m,
// and Y == m * c when the entry is exact (c == P). Write Y = I * 2^s + f with
// 0 <= f < 2^s and let h = 2^(s-1). Rounding y to the nearest integer compares
// m * c with the thresholds (j + 1/2) * 2^s; the nearest ones to Y are
// T = I * 2^s + h, and T - 2^s, T + 2^s.
//   - Exact entry: m * c = Y, so y rounds up iff f > h, and f == h is a true
//     tie, resolved to the even one of I and I + 1.
//   - Inexact entry (c - P in (0, 1), so Y < m * c < Y + m):
//       f >= h:      m * c > Y >= T, and m * c < Y + m < T + 2^s as m < h:
//                    y rounds up to I + 1;
//       f + m <= h:  T - 2^s < Y < m * c < Y + m <= T: y rounds down to I;
//       otherwise (h - m < f < h) the product cannot tell. The integer part
//                    of y is still I (f + m < 2^s); for k < 0 round_exactly
//                    decides in integers, for k > 27 the caller's exact path.
// Bound on s: y < 10^(n+1) <= 10^10 < 2^34 (the decimal exponent estimate is
// at most one too small, below) and m * c >= m * 2^63, so 2^s = m * c / y >
// m * 2^29: h > m as used above, and s >= 30. And y >= 1 with m * c < 2^88
// gives s < 88.
//
// In 64-bit words. The product is formed as (m * 2^36) * P (m * 2^36 < 2^60),
// which moves the binary point to bit s + 36 of a 128-bit word, inside the high
// half: I = hi >> r and f = (hi mod 2^r) * 2^64 + lo with r = s + 36 - 64 in
// [2, 60]. In these units h = 2^(r-1) * 2^64 and the error bound is
// m * 2^36 < 2^64, so the undecided case h - m * 2^36 < f < h is exactly:
// f_hi = 2^(r-1) - 1 and lo > 2^64 - m * 2^36.
//
// The decimal exponent: x lies in [2^(q+B-1), 2^(q+B)) with B the bit length of
// m, so floor(log10 x) is e0 = floor_log10_pow2(q + B - 1) or e0 + 1 (the
// interval spans less than one decade). With k = n - 1 - e0, y lies in
// [10^(n-1), 10^(n+1)); when I reaches 10^n the exponent is e0 + 1 and y is
// computed again with k - 1. (Deciding the decade first, by comparing x with a
// table of thresholds, measured slower than the occasional second product.)
// A carry of the rounding into 10^n gives 10^(n-1) with the exponent one
// higher. Near the decade boundaries the truncated product may sit just below a
// power of ten that y reaches; the rounding then still goes up to that power
// (f is far from h), so the digits come out the same. The ranges of k and r and
// the digit count of N are checked rather than trusted.
//
// Inlined: it is the bulk of a field's work, and the call measured as a sizeable
// part of the rest.
[[gnu::always_inline]] inline bool float_digits_fast(Real32Parts x, int n, uint32_t& digits, int& e) {
  const uint32_t m = x.m;
  const int q = x.q;
  int e0 = floor_log10_pow2(q + std::bit_width(m) - 1);
  const uint64_t top = pow10(n);
  const uint64_t error = uint64_t{m} << 36;
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int k = n - 1 - e0;
    if (k < kMinPow10 || k > kMaxPow10) return false;
    const Pow10Entry& p = kPow10Table.entry[k - kMinPow10];
    const int r = -(q + p.binary_exponent) + 36 - 64;
    if (r < 2 || r > 60) return false;
    const u128 product = static_cast<u128>(error) * p.significand;
    const auto hi = static_cast<uint64_t>(product >> 64);
    const auto lo = static_cast<uint64_t>(product);
    uint64_t value = hi >> r;
    if (value >= top) {
      ++e0;
      continue;
    }
    const uint64_t f_hi = hi & ((uint64_t{1} << r) - 1);
    const uint64_t h_hi = uint64_t{1} << (r - 1);
    bool up;
    // (Bitwise rather than short-circuit operators: which way a value rounds is
    // as good as random, and branches on it measured slower.)
    if (p.exact) {
      up = (f_hi > h_hi) | ((f_hi == h_hi) & ((lo != 0) | ((value & 1) != 0)));
    } else if (f_hi == h_hi - 1 && lo > 0 - error) {
      if (!round_exactly(m, q, -k, value, up)) return false;
    } else {
      up = f_hi >= h_hi;
    }
    value += up ? 1 : 0;
    if (value == top) {
      value = pow10(n - 1);
      ++e0;
    }
    if (value < pow10(n - 1)) return false;
    digits = static_cast<uint32_t>(value);
    e = e0;
    return true;
  }
  return false;
}

// The exact path: the n significant digits of |x| (finite, non-zero) through
// std::to_chars, which prints the exact binary value correctly rounded, ties to
// even. Returns e with |x| rounding to D0.D1...D(n-1) * 10^e.
int exact_significant_digits(double x, int n, char* digits) {
  char buf[kMaxFieldDigits + 16];
  auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific, n - 1);
  const char* p = buf;
  int k = 0;
  digits[k++] = *p++;
  if (*p == '.') ++p;
  while (k < n) digits[k++] = *p++;
  ++p;  // 'e'
  if (*p == '+') ++p;
  int e = 0;
  std::from_chars(p, r.ptr, e);
  return e;
}

// The n significant digits (1 <= n <= kMaxFieldDigits + 1) of |x|, x finite and
// non-zero; returns the decimal exponent of the first digit.
int significant_digits(float x, int n, char* digits) {
  uint32_t value = 0;
  int e = 0;
  if (n <= kMaxFastDigits && float_digits_fast(real32_parts(x), n, value, e)) {
    write_digits(digits, n, value);
    return e;
  }
  return exact_significant_digits(x, n, digits);
}

int significant_digits(double x, int n, char* digits) {
  return exact_significant_digits(x, n, digits);
}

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

IntegerFieldTable::IntegerFieldTable(int32_t limit) {
  if (limit <= 0) return;
  const auto n = static_cast<uint32_t>(std::min(limit, kMaxLimit));
  try {
    tail_ = std::make_unique_for_overwrite<uint64_t[]>(n);
  } catch (const std::bad_alloc&) {
    return;  // an empty table: every number is rendered
  }
  size_ = n;
  for (uint32_t v = 0; v < n; ++v) {
    char text[8];
    render_integer(text, 8, static_cast<int32_t>(v));
    std::memcpy(&tail_[v], text, 8);
  }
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
