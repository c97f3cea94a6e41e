// The digit engine of the field renderers (deck/fields.h): the correctly
// rounded decimal digits of a real32 or real64.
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
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace mkdeck::digit_engine {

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
inline constexpr DigitPairs kDigitPairs = make_digit_pairs();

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
inline constexpr Pow10Integers kPow10Wide = make_pow10_integers();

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
inline constexpr int kMinPow10 = -40;
inline constexpr int kMaxPow10 = 55;  // 5^55 < 2^128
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
inline constexpr Pow10Table kPow10Table = make_pow10_table();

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

inline constexpr int kMaxFastDigits = 9;     // the fast path covers n <= 9 (every real32 field of the deck)
inline constexpr int kMaxFieldDigits = 120;  // d beyond this renders as asterisks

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

inline void write_digits(char* p, int n, uint32_t v) {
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
inline Real32Parts real32_parts(float x) {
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
bool round_exactly(uint32_t m, int q, int j, uint64_t integer, bool& up);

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
int exact_significant_digits(double x, int n, char* digits);

// The n significant digits (1 <= n <= kMaxFieldDigits + 1) of |x|, x finite and
// non-zero; returns the decimal exponent of the first digit.
int significant_digits(float x, int n, char* digits);
int significant_digits(double x, int n, char* digits);

}  // namespace mkdeck::digit_engine
