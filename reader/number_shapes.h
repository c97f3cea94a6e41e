// The number fields in exactly the shape the deck prints them, read by fixed
// positions: the readers of the field kinds and widths the deck uses,
// inline, with the width and digits as template arguments so that each reads
// its characters without loops. Each returns false for any other shape;
// read_real and read_integer (number_fields.h) then decide.
#pragma once

#include <cstdint>
#include <cstring>

namespace mkdeck::reader::shapes {

inline bool is_digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

// 10^k for 0 <= k <= 22: exact in a real64.
inline constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                          1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
inline constexpr int64_t kIntPowersOfTen[] = {1,          10,          100,          1000,          10000,
                                              100000,     1000000,     10000000,     100000000,     1000000000,
                                              10000000000, 100000000000, 1000000000000, 10000000000000,
                                              100000000000000, 1000000000000000, 10000000000000000};

// The value of eight digit characters, or -1 when one of them is not a digit.
inline int64_t eight_digits(const char* p) {
  uint64_t x;
  std::memcpy(&x, p, 8);
  // Every byte 0x30..0x39: the high nibbles are 3 and adding 6 keeps them so.
  if (((x & 0xF0F0F0F0F0F0F0F0ull) | ((x + 0x0606060606060606ull) & 0xF0F0F0F0F0F0F0F0ull) >> 4) !=
      (0x3030303030303030ull | 0x0303030303030303ull)) {
    return -1;
  }
  x -= 0x3030303030303030ull;
  x = (x * 10) + (x >> 8);  // pairs
  x = (((x & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
       (((x >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >>
      32;
  return static_cast<int64_t>(x);
}

// The value of N digit characters, or -1.
template <int N>
inline int64_t digits(const char* p) {
  if constexpr (N == 8) {
    return eight_digits(p);
  } else if constexpr (N > 8) {
    const int64_t head = digits<N - 8>(p);
    const int64_t tail = eight_digits(p + N - 8);
    return head < 0 || tail < 0 ? -1 : head * 100000000 + tail;
  } else {
    int64_t v = 0;
    for (int k = 0; k < N; ++k) {
      if (!is_digit(p[k])) return -1;
      v = v * 10 + (p[k] - '0');
    }
    return v;
  }
}

// The exponent in four characters: "E+05", "E-12", or "+100" without the
// letter.
[[gnu::always_inline]] inline bool exponent_at(const char* p, int& exponent) {
  if (p[0] == 'E') {
    if ((p[1] != '+' && p[1] != '-') || !is_digit(p[2]) || !is_digit(p[3])) return false;
    exponent = (p[2] - '0') * 10 + (p[3] - '0');
    if (p[1] == '-') exponent = -exponent;
    return true;
  }
  if ((p[0] != '+' && p[0] != '-') || !is_digit(p[1]) || !is_digit(p[2]) || !is_digit(p[3])) return false;
  exponent = (p[1] - '0') * 100 + (p[2] - '0') * 10 + (p[3] - '0');
  if (p[0] == '-') exponent = -exponent;
  return true;
}

// mantissa * 10^power when both are exact, so that it rounds once to the
// nearest real64; false when they are not.
inline bool exact_product(int64_t mantissa, int power, bool negative, double& value) {
  if (power < -22 || power > 22) return false;
  const double m = static_cast<double>(mantissa);
  const double x = power >= 0 ? m * kPowersOfTen[power] : m / kPowersOfTen[-power];
  value = negative ? -x : x;
  return true;
}

// The End characters before a number's first digit: blanks, with a "-" last
// or not.
template <int End>
inline bool sign_before(const char* field, bool& negative) {
  negative = false;
  if constexpr (End == 0) {
    return true;
  } else {
    negative = field[End - 1] == '-';
    for (int k = 0; k < End - 1 + !negative; ++k) {
      if (field[k] != ' ') return false;
    }
    return true;
  }
}

// 1PEw.d: [blanks][-]D.DDDDDDDDE+XX, D not 0 unless the value is 0.
template <int W, int D>
inline bool scaled(const char* field, double& value) {
  constexpr int kPoint = W - 5 - D;
  static_assert(kPoint >= 1 && D <= 16);
  int exponent = 0;
  if (field[kPoint] != '.' || !is_digit(field[kPoint - 1]) || !exponent_at(field + W - 4, exponent)) return false;
  const int64_t after = digits<D>(field + kPoint + 1);
  bool negative = false;
  if (after < 0 || !sign_before<kPoint - 1>(field, negative)) return false;
  const int64_t lead = field[kPoint - 1] - '0';
  const int64_t mantissa = lead * kIntPowersOfTen[D] + after;
  if (mantissa == 0) {
    value = 0.0;  // zero prints without a sign
    return !negative;
  }
  return lead != 0 && exact_product(mantissa, exponent - D, negative, value);
}

// Ew.d: [blanks][-]0.DDDDDDDDE+XX.
template <int W, int D>
inline bool exponent(const char* field, double& value) {
  constexpr int kPoint = W - 5 - D;
  static_assert(kPoint >= 1 && D <= 16);
  int e = 0;
  if (field[kPoint] != '.' || field[kPoint - 1] != '0' || !exponent_at(field + W - 4, e)) return false;
  const int64_t mantissa = digits<D>(field + kPoint + 1);
  bool negative = false;
  if (mantissa < 0 || !sign_before<kPoint - 1>(field, negative)) return false;
  if (mantissa == 0) {
    value = 0.0;
    return !negative;
  }
  return exact_product(mantissa, e - D, negative, value);
}

// Iw, 8 <= w <= 10: a number of 0 to 99999999 right-justified after blanks.
template <int W>
inline bool integer(const char* field, int32_t& value) {
  static_assert(W >= 8 && W <= 10);
  for (int k = 0; k < W - 8; ++k) {
    if (field[k] != ' ') return false;
  }
  uint64_t x;
  std::memcpy(&x, field + W - 8, 8);
  // The leading blanks (the lowest bytes) become zeros: ' ' + 0x10 is '0'.
  const uint64_t not_blank = x ^ 0x2020202020202020ull;
  if (not_blank == 0) return false;  // all blank
  const int blanks = __builtin_ctzll(not_blank) / 8;
  if (blanks > 0) x += 0x1010101010101010ull >> (64 - 8 * blanks);
  char text[8];
  std::memcpy(text, &x, 8);
  const int64_t v = eight_digits(text);
  if (v < 0) return false;
  value = static_cast<int32_t>(v);
  return true;
}

// I1: one digit.
inline bool digit(const char* field, int32_t& value) {
  if (!is_digit(field[0])) return false;
  value = field[0] - '0';
  return true;
}

// I5 (and other short widths): blanks, then digits.
template <int W>
inline bool short_integer(const char* field, int32_t& value) {
  int k = 0;
  while (k < W - 1 && field[k] == ' ') ++k;
  int32_t v = 0;
  for (; k < W; ++k) {
    if (!is_digit(field[k])) return false;
    v = v * 10 + (field[k] - '0');
  }
  value = v;
  return true;
}

}  // namespace mkdeck::reader::shapes
