// A slow, plainly correct model of the deck's number fields, for checking the
// renderers. A finite real is m * 2^e exactly; that value is expanded into all of
// its decimal digits with big-integer arithmetic, rounded half-even digit by
// digit, and laid out by the field rules in the simplest way possible.
#pragma once

#include <cstdint>
#include <string>

namespace mkdeck::test {

// The exact value of a finite real's magnitude: digits * 10^exponent, where
// `digits` is a decimal integer without leading zeros ("0" for zero).
struct ExactDecimal {
  std::string digits;
  int exponent = 0;
};
ExactDecimal exact_decimal(double magnitude);

// |x| (finite, non-zero) rounded half-even to n significant digits: the n digits
// and the exponent e of the first one (|x| ~ D0.D1... * 10^e).
struct Rounded {
  std::string digits;
  int exponent = 0;
};
Rounded round_significant(double x, int n);

// |x| (finite) rounded half-even to d digits after the point: the decimal
// integer round(|x| * 10^d), without leading zeros.
std::string round_fixed(double x, int d);

// The whole field, w characters, by the rules of each field kind. float values
// are passed as double (exactly).
std::string reference_integer(int w, int32_t v);
std::string reference_zero_filled(int w, int m, int32_t v);
std::string reference_exponent(int w, int d, double x);
std::string reference_scaled(int w, int d, double x);
std::string reference_fixed(int w, int d, double x);

}  // namespace mkdeck::test
