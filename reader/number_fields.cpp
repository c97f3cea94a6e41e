#include "reader/number_fields.h"

#include "reader/number_shapes.h"

#include <charconv>
#include <cstddef>
#include <cstring>
#include <system_error>

namespace mkdeck::reader {
namespace {

using shapes::is_digit;
using shapes::kPowersOfTen;

bool all_asterisks(std::string_view field) {
  if (field.empty()) return false;
  for (char c : field) {
    if (c != '*') return false;
  }
  return true;
}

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

}  // namespace

bool read_integer_shape(const char* field, int width, int32_t& value) {
  switch (width) {
    case 8:
      return shapes::integer<8>(field, value);
    case 9:
      return shapes::integer<9>(field, value);
    case 10:
      return shapes::integer<10>(field, value);
    default:
      return false;
  }
}

bool read_scaled_shape(const char* field, int width, int digits, double& value) {
  if (width == 15 && digits == 8) return shapes::scaled<15, 8>(field, value);
  if (width == 10 && digits == 3) return shapes::scaled<10, 3>(field, value);
  return false;
}

bool read_exponent_shape(const char* field, int width, int digits, double& value) {
  if (width == 15 && digits == 8) return shapes::exponent<15, 8>(field, value);
  if (width == 15 && digits == 7) return shapes::exponent<15, 7>(field, value);
  if (width == 10 && digits == 3) return shapes::exponent<10, 3>(field, value);
  return false;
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
