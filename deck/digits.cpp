/*
 * Computes correctly rounded decimal digits of a real. A real32 asking for at most 9 digits first
 * tries float_digits_fast, which calls round_exactly when its product cannot settle the rounding.
 * Anything the fast path declines, and every real64, is printed by std::to_chars and parsed back
 * into digits and an exponent.
 */
#include "deck/digits.h"

#include <charconv>
#include <cmath>

namespace mkdeck::digit_engine {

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
    // Half of 10^j, scaled by 2^t like the threshold; t is at least 1 because q is negative.
    half = ten_j << (t - 1);
  }
  // A true tie goes up only from an odd integer, so the result is even.
  up = remainder > half || (remainder == half && (integer & 1) != 0);
  return true;
}

int exact_significant_digits(double x, int n, char* digits) {
  char buf[kMaxFieldDigits + 16];
  auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific, n - 1);
  const char* p = buf;
  int k = 0;
  digits[k++] = *p++;
  // std::to_chars writes no point when n is 1.
  if (*p == '.') ++p;
  while (k < n) digits[k++] = *p++;
  ++p;  // 'e'
  // std::from_chars rejects a leading '+', but it parses '-' itself.
  if (*p == '+') ++p;
  int e = 0;
  std::from_chars(p, r.ptr, e);
  return e;
}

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

}  // namespace mkdeck::digit_engine
