/*
 * Expands a double's magnitude into all of its decimal digits, using base-10^9 big-integer
 * arithmetic. Those digits are then rounded half-even as strings, either to n significant digits
 * or to d places after the point. Each reference_ function lays the rounded digits out as one
 * field. place right-aligns the text and turns anything too wide into w stars. special catches NaN
 * and infinities before any digits are made.
 */
#include "support/exact_decimal.h"

#include <bit>
#include <cmath>
#include <vector>

namespace mkdeck::test {
namespace {

// A non-negative big integer in base 10^9, least significant limb first.
using Big = std::vector<uint32_t>;
constexpr uint64_t kBase = 1000000000;

// Each product fits in 64 bits, since limbs stay below 10^9 and factors below 2^31.
void multiply(Big& a, uint32_t factor) {
  uint64_t carry = 0;
  for (uint32_t& limb : a) {
    uint64_t t = uint64_t{limb} * factor + carry;
    limb = static_cast<uint32_t>(t % kBase);
    carry = t / kBase;
  }
  while (carry != 0) {
    a.push_back(static_cast<uint32_t>(carry % kBase));
    carry /= kBase;
  }
}

// Multiplies by base^count, in chunks of base^chunk (each below 2^31).
void multiply_power(Big& a, uint32_t base, int count, uint32_t base_to_chunk, int chunk) {
  for (; count >= chunk; count -= chunk) multiply(a, base_to_chunk);
  for (; count > 0; --count) multiply(a, base);
}

std::string to_decimal(const Big& a) {
  // Only the top limb goes unpadded: limbs {5, 12} give "12" + "000000005". a must not be empty,
  // which exact_decimal ensures.
  std::string s = std::to_string(a.back());
  for (size_t i = a.size() - 1; i-- > 0;) {
    std::string limb = std::to_string(a[i]);
    s += std::string(9 - limb.size(), '0') + limb;
  }
  return s;
}

// Whether kept digits followed by `rest` round up, to nearest, ties to even.
bool rounds_up(const std::string& kept, const std::string& rest) {
  // Kept "24" with rest "5" or "500" stays 24, while kept "25" becomes 26. Any non-zero digit
  // after a leading 5 rounds up.
  if (rest.empty() || rest[0] < '5') return false;
  if (rest[0] > '5') return true;
  if (rest.find_first_not_of('0', 1) != std::string::npos) return true;
  int last = kept.empty() ? 0 : kept.back() - '0';
  return last % 2 == 1;
}

// Adds one to a decimal string; returns true when it grew a digit ("99" -> "100").
bool increment(std::string& s) {
  for (size_t i = s.size(); i-- > 0;) {
    if (s[i] != '9') {
      ++s[i];
      return false;
    }
    s[i] = '0';
  }
  s.insert(s.begin(), '1');
  return true;
}

std::string stars(int w) { return std::string(static_cast<size_t>(w > 0 ? w : 0), '*'); }

std::string place(int w, const std::string& text) {
  if (w <= 0) return "";
  if (static_cast<int>(text.size()) > w) return stars(w);
  return std::string(static_cast<size_t>(w) - text.size(), ' ') + text;
}

bool special(int w, double x, std::string& field) {
  if (std::isnan(x)) {
    field = place(w, "NaN");
  } else if (std::isinf(x)) {
    std::string full = x < 0 ? "-Infinity" : "Infinity";
    std::string brief = x < 0 ? "-Inf" : "Inf";
    field = place(w, static_cast<int>(full.size()) <= w ? full : brief);
  } else {
    return false;
  }
  return true;
}

std::string exponent_text(int e) {
  int mag = e < 0 ? -e : e;
  std::string sign = e < 0 ? "-" : "+";
  std::string digits = std::to_string(mag);
  // From 100 on, the E is dropped to keep four characters: -3 gives "E-03", 123 gives "+123".
  if (mag < 100) return "E" + sign + std::string(2 - digits.size(), '0') + digits;
  return sign + digits;
}

}  // namespace

ExactDecimal exact_decimal(double magnitude) {
  uint64_t bits = std::bit_cast<uint64_t>(std::fabs(magnitude));
  int biased = static_cast<int>(bits >> 52);
  uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
  // Subnormals (biased exponent 0) have no implicit leading bit and use the fixed exponent -1074.
  uint64_t m = biased == 0 ? fraction : fraction | (uint64_t{1} << 52);
  int e = biased == 0 ? -1074 : biased - 1075;
  if (m == 0) return {"0", 0};
  Big a{static_cast<uint32_t>(m % kBase)};  // m < 2^53 < 10^18: at most two limbs
  if (m >= kBase) a.push_back(static_cast<uint32_t>(m / kBase));
  ExactDecimal r;
  if (e >= 0) {  // m * 2^e is an integer
    multiply_power(a, 2, e, uint32_t{1} << 29, 29);
    r.exponent = 0;
  } else {  // m * 2^e = m * 5^-e / 10^-e
    // 0.5 is 2^52 * 2^-53, so the digits are 2^52 * 5^53, which is 5 followed by 52 zeros, with
    // exponent -53. 1220703125 is 5^13.
    multiply_power(a, 5, -e, 1220703125u, 13);
    r.exponent = e;
  }
  r.digits = to_decimal(a);
  return r;
}

Rounded round_significant(double x, int n) {
  ExactDecimal v = exact_decimal(x);
  int len = static_cast<int>(v.digits.size());
  Rounded r;
  // For 0.5, 53 digits at exponent -53 put the first digit at -1.
  r.exponent = len - 1 + v.exponent;
  if (len <= n) {
    r.digits = v.digits + std::string(static_cast<size_t>(n - len), '0');
    return r;
  }
  r.digits = v.digits.substr(0, static_cast<size_t>(n));
  // For 9996 with n = 3, kept "999" and a rest starting with 6 round to "1000". That keeps "100"
  // and raises the exponent from 3 to 4.
  if (rounds_up(r.digits, v.digits.substr(static_cast<size_t>(n))) && increment(r.digits)) {
    r.digits.pop_back();  // 999 -> 1000: keep n digits, one decade up
    ++r.exponent;
  }
  return r;
}

std::string round_fixed(double x, int d) {
  ExactDecimal v = exact_decimal(x);
  if (v.digits == "0") return "0";
  int shift = v.exponent + d;  // |x| * 10^d = digits * 10^shift
  if (shift >= 0) return v.digits + std::string(static_cast<size_t>(shift), '0');
  size_t cut = static_cast<size_t>(-shift);
  std::string kept, rest;
  // For 0.5 with d = 0, the cut takes all 53 digits. kept is "0" and the tie leaves it even, so
  // the result is "0".
  if (cut >= v.digits.size()) {
    kept = "0";
    rest = std::string(cut - v.digits.size(), '0') + v.digits;
  } else {
    kept = v.digits.substr(0, v.digits.size() - cut);
    rest = v.digits.substr(v.digits.size() - cut);
  }
  if (rounds_up(kept, rest)) increment(kept);
  size_t first = kept.find_first_not_of('0');
  return first == std::string::npos ? "0" : kept.substr(first);
}

std::string reference_integer(int w, int32_t v) { return place(w, std::to_string(v)); }

std::string reference_zero_filled(int w, int m, int32_t v) {
  // The value is widened to 64 bits so that negating the lowest int32_t stays in range. -5 with w
  // = 5 and m = 3 gives " -005".
  std::string digits = std::to_string(v < 0 ? -int64_t{v} : int64_t{v});
  if (static_cast<int>(digits.size()) < m) digits.insert(0, static_cast<size_t>(m) - digits.size(), '0');
  return place(w, (v < 0 ? "-" : "") + digits);
}

std::string reference_exponent(int w, int d, double x) {
  std::string field;
  if (special(w, x, field)) return field;
  if (d < 1) return stars(w);  // no digits to show
  std::string text;
  if (x == 0) {
    text = "0." + std::string(static_cast<size_t>(d), '0') + "E+00";
  } else {
    Rounded r = round_significant(x, d);
    if (x < 0) text += '-';
    text += "0.";
    text += r.digits;
    // A mantissa 0.D1D2... is one decade below D1.D2..., hence exponent + 1. 1.5 with d = 3 gives
    // "0.150E+01".
    text += exponent_text(r.exponent + 1);
  }
  // When the text is too wide, the 0 before the point is dropped. -1.5 in nine columns becomes
  // "-.150E+01".
  if (static_cast<int>(text.size()) > w) text.erase(text.find("0."), 1);
  return place(w, text);
}

std::string reference_scaled(int w, int d, double x) {
  std::string field;
  if (special(w, x, field)) return field;
  if (d < 0) return stars(w);
  std::string text;
  if (x == 0) {
    text = "0." + std::string(static_cast<size_t>(d), '0') + "E+00";
  } else {
    // d digits after the point need d + 1 significant ones. 1.5 with d = 3 gives "1.500E+00".
    Rounded r = round_significant(x, d + 1);
    if (x < 0) text += '-';
    text += r.digits[0];
    text += '.';
    text += r.digits.substr(1);
    text += exponent_text(r.exponent);
  }
  return place(w, text);
}

std::string reference_fixed(int w, int d, double x) {
  std::string field;
  if (special(w, x, field)) return field;
  if (d < 0) return stars(w);
  std::string n = round_fixed(x, d);
  // The sign follows the rounded value, so -0.0004 with d = 3 prints "0.000" with no minus.
  bool negative = x < 0 && n != "0";
  // Padding to d + 1 digits leaves one digit before the point. 0.5 with d = 3 rounds to "500",
  // which becomes "0500" and then "0.500".
  if (static_cast<int>(n.size()) < d + 1) n.insert(0, static_cast<size_t>(d + 1) - n.size(), '0');
  std::string text = negative ? "-" : "";
  text += n.substr(0, n.size() - static_cast<size_t>(d));
  text += '.';
  text += n.substr(n.size() - static_cast<size_t>(d));
  return place(w, text);
}

}  // namespace mkdeck::test
