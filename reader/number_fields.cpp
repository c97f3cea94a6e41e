#include "reader/number_fields.h"

#include <charconv>
#include <cstddef>
#include <cstring>
#include <system_error>

namespace mkdeck::reader {
namespace {

inline bool is_digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

bool all_asterisks(std::string_view field) {
  if (field.empty()) return false;
  for (char c : field) {
    if (c != '*') return false;
  }
  return true;
}

// 10^k for 0 <= k <= 22: exact in a real64.
constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The texts that are not decimals: asterisks, NaN and the infinities.
FieldRead read_special(std::string_view field, size_t i, double& value, std::string_view& problem) {
  if (all_asterisks(field)) {
    value = unfit_real();
    return FieldRead::kUnfit;
  }
  const std::string_view text = field.substr(i);
  if (text == "NaN") {
    value = std::numeric_limits<double>::quiet_NaN();
    return FieldRead::kValue;
  }
  if (text == "Infinity" || text == "Inf") {
    value = std::numeric_limits<double>::infinity();
    return FieldRead::kValue;
  }
  if (text == "-Infinity" || text == "-Inf") {
    value = -std::numeric_limits<double>::infinity();
    return FieldRead::kValue;
  }
  problem = "is not a real number";
  return FieldRead::kBad;
}

constexpr int64_t kIntPowersOfTen[] = {1,
                                       10,
                                       100,
                                       1000,
                                       10000,
                                       100000,
                                       1000000,
                                       10000000,
                                       100000000,
                                       1000000000,
                                       10000000000,
                                       100000000000,
                                       1000000000000,
                                       10000000000000,
                                       100000000000000,
                                       1000000000000000,
                                       10000000000000000};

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

// The value of n < 8 digit characters, or -1.
inline int64_t few_digits(const char* p, int n) {
  int64_t v = 0;
  for (int k = 0; k < n; ++k) {
    if (!is_digit(p[k])) return -1;
    v = v * 10 + (p[k] - '0');
  }
  return v;
}

inline int64_t digits_at(const char* p, int n) {
  if (n == 8) return eight_digits(p);
  if (n > 8) {
    const int64_t head = few_digits(p, n - 8);
    const int64_t tail = eight_digits(p + n - 8);
    return head < 0 || tail < 0 ? -1 : head * 100000000 + tail;
  }
  return few_digits(p, n);
}

// The exponent in the last four characters ("E+05", "E-12", or "+100"
// without the letter); false for another shape.
inline bool exponent_at(const char* p, int& exponent) {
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

// mantissa * 10^power when both are exact and it rounds once; false otherwise.
inline bool exact_product(int64_t mantissa, int power, bool negative, double& value) {
  if (power < -22 || power > 22) return false;
  const double m = static_cast<double>(mantissa);
  const double x = power >= 0 ? m * kPowersOfTen[power] : m / kPowersOfTen[-power];
  value = negative ? -x : x;
  return true;
}

// The blanks before a number's text, with a "-" right before it or not;
// false for anything else. `end` is the position of the text's first digit.
inline bool sign_at(const char* field, int end, bool& negative) {
  negative = false;
  if (end == 0) return true;
  int k = end - 1;
  if (field[k] == '-') {
    negative = true;
    --k;
  }
  for (; k >= 0; --k) {
    if (field[k] != ' ') return false;
  }
  return true;
}

}  // namespace

bool read_integer_shape(const char* field, int width, int32_t& value) {
  if (width < 8 || width > 10) return false;
  for (int k = 0; k < width - 8; ++k) {
    if (field[k] != ' ') return false;
  }
  uint64_t x;
  std::memcpy(&x, field + width - 8, 8);
  // The leading blanks (the lowest bytes) become zeros: ' ' + 0x10 is '0'.
  const uint64_t not_blank = x ^ 0x2020202020202020ull;
  if (not_blank == 0) return false;  // all blank
  const int blanks = __builtin_ctzll(not_blank) / 8;
  if (blanks > 0) x += 0x1010101010101010ull >> (64 - 8 * blanks);
  char digits[8];
  std::memcpy(digits, &x, 8);
  const int64_t v = eight_digits(digits);
  if (v < 0) return false;
  value = static_cast<int32_t>(v);
  return true;
}

bool read_scaled_shape(const char* field, int width, int digits, double& value) {
  // [blanks][-]D.DDDDDDDDE+XX: exponent last, then the digits after the
  // point, the point and one digit.
  const int point = width - 5 - digits;
  if (point < 1 || digits > 16) return false;
  int exponent = 0;
  if (field[point] != '.' || !is_digit(field[point - 1]) || !exponent_at(field + width - 4, exponent)) return false;
  const int64_t after = digits_at(field + point + 1, digits);
  bool negative = false;
  if (after < 0 || !sign_at(field, point - 1, negative)) return false;
  const int64_t lead = field[point - 1] - '0';
  const int64_t mantissa = lead * kIntPowersOfTen[digits] + after;
  if (mantissa == 0) {
    value = 0.0;  // zero prints without a sign
    return !negative;
  }
  return lead != 0 && exact_product(mantissa, exponent - digits, negative, value);
}

bool read_exponent_shape(const char* field, int width, int digits, double& value) {
  // [blanks][-]0.DDDDDDDDE+XX.
  const int point = width - 5 - digits;
  if (point < 1) return false;
  int exponent = 0;
  if (field[point] != '.' || field[point - 1] != '0' || !exponent_at(field + width - 4, exponent)) return false;
  const int64_t mantissa = digits_at(field + point + 1, digits);
  bool negative = false;
  if (mantissa < 0 || !sign_at(field, point - 1, negative)) return false;
  if (mantissa == 0) {
    value = 0.0;
    return !negative;
  }
  return exact_product(mantissa, exponent - digits, negative, value);
}

FieldRead read_integer(std::string_view field, int32_t& value, std::string_view& problem) {
  const size_t n = field.size();
  size_t i = 0;
  while (i < n && field[i] == ' ') ++i;
  if (i == n) {
    problem = "is blank where an integer is due";
    return FieldRead::kBad;
  }
  bool negative = false;
  if (field[i] == '-' || field[i] == '+') {
    negative = field[i] == '-';
    ++i;
  }
  if (i == n) {
    problem = "is not an integer";
    return FieldRead::kBad;
  }
  // No integer field is wider than ten columns, so the magnitude fits int64.
  int64_t magnitude = 0;
  for (; i < n; ++i) {
    const char c = field[i];
    if (!is_digit(c) || magnitude > (int64_t{1} << 40)) {
      if (all_asterisks(field)) {
        value = kUnfitInt;
        return FieldRead::kUnfit;
      }
      problem = is_digit(c) ? "is outside the range of int32" : "is not an integer";
      return FieldRead::kBad;
    }
    magnitude = magnitude * 10 + (c - '0');
  }
  const int64_t v = negative ? -magnitude : magnitude;
  // INT32_MIN stands for "does not fit"; no field is wide enough to print it.
  if (v <= std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) {
    problem = "is outside the range of int32";
    return FieldRead::kBad;
  }
  value = static_cast<int32_t>(v);
  return FieldRead::kValue;
}

FieldRead read_real(std::string_view field, double& value, std::string_view& problem) {
  const size_t n = field.size();
  size_t i = 0;
  while (i < n && field[i] == ' ') ++i;
  if (i == n) {
    problem = "is blank where a real is due";
    return FieldRead::kBad;
  }
  const size_t start = i;
  bool negative = false;
  if (field[i] == '-' || field[i] == '+') {
    negative = field[i] == '-';
    ++i;
  }
  // The significant digits in `mantissa` (no field is wide enough for more
  // than 19 of them), and the power of ten of the last one.
  uint64_t mantissa = 0;
  int significant = 0;
  int digits = 0;
  int scale = 0;
  bool point = false;
  for (; i < n; ++i) {
    const char c = field[i];
    if (is_digit(c)) {
      ++digits;
      scale -= point;
      if (significant == 0 && c == '0') continue;
      if (++significant > 19) {
        problem = "has more digits than a field holds";
        return FieldRead::kBad;
      }
      mantissa = mantissa * 10 + static_cast<uint64_t>(c - '0');
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits == 0) return read_special(field, start, value, problem);

  // The exponent: "E+05", "e5", or a sign and digits without the letter.
  int exponent = 0;
  if (i < n) {
    const bool letter = field[i] == 'E' || field[i] == 'e';
    i += letter;
    bool exponent_negative = false;
    if (i < n && (field[i] == '+' || field[i] == '-')) {
      exponent_negative = field[i] == '-';
      ++i;
    } else if (!letter) {
      return read_special(field, start, value, problem);
    }
    if (i == n) return read_special(field, start, value, problem);
    for (; i < n; ++i) {
      if (!is_digit(field[i])) return read_special(field, start, value, problem);
      if (exponent < 100000) exponent = exponent * 10 + (field[i] - '0');
    }
    if (exponent_negative) exponent = -exponent;
  }

  if (significant == 0) {
    value = negative ? -0.0 : 0.0;
    return FieldRead::kValue;
  }
  const int power = exponent + scale;
  if (mantissa < (uint64_t{1} << 53) && power >= -22 && power <= 22) {
    // Both operands are exact, so the one rounding of the product or quotient
    // gives the nearest real64.
    const double m = static_cast<double>(mantissa);
    const double x = power >= 0 ? m * kPowersOfTen[power] : m / kPowersOfTen[-power];
    value = negative ? -x : x;
    return FieldRead::kValue;
  }
  // Otherwise from_chars, which rounds correctly, on "DIGITSe<power>".
  char buffer[64];
  char* const digits_end = std::to_chars(buffer, buffer + 32, mantissa).ptr;
  *digits_end = 'e';
  char* const end = std::to_chars(digits_end + 1, buffer + sizeof buffer, power).ptr;
  double x = 0.0;
  const auto parsed = std::from_chars(buffer, end, x);
  if (parsed.ec == std::errc::result_out_of_range) {
    if (power > 0) {
      problem = "is beyond the range of real64";
      return FieldRead::kBad;
    }
    x = 0.0;  // below the smallest real64: the nearest is zero
  } else if (parsed.ec != std::errc() || parsed.ptr != end) {
    problem = "is not a real number";
    return FieldRead::kBad;
  }
  value = negative ? -x : x;
  return FieldRead::kValue;
}

}  // namespace mkdeck::reader
