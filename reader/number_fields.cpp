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

// The solver's read ends a field at a comma and reads the fields after it
// from there on, so a comma moves every later field of its card: the reader,
// which reads fields by their columns, takes none.
constexpr std::string_view kComma = "holds a comma, at which the solver's read ends the field and moves the fields after it";

size_t skip_blanks(std::string_view field, size_t i) {
  while (i < field.size() && field[i] == ' ') ++i;
  return i;
}

bool is_alnum(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// INF, INFINITY or NAN (any case) from `text`, which starts with I or N after
// the sign and blanks: the word runs to the first blank or "(", blanks may
// follow it; NAN may have a parenthesised tail of letters and digits, "NAN
// (X1)" included; anything else after the word refuses the field.
FieldRead read_special(std::string_view text, bool negative, double& value, std::string_view& problem) {
  char word[9] = {};
  size_t length = 0;
  bool ended = false;
  int parens = 0;
  for (char c : text) {
    if (c == ' ') {
      if (parens == 1) return problem = "is not a real number", FieldRead::kBad;
      ended = true;
    } else if (c == '(') {
      ++parens;
      ended = true;
    } else if (c == ')') {
      if (parens++ != 1) return problem = "is not a real number", FieldRead::kBad;
    } else if (!is_alnum(c)) {
      return problem = "is not a real number", FieldRead::kBad;
    } else if (!ended) {
      if (length == sizeof word - 1) return problem = "is not a real number", FieldRead::kBad;
      word[length++] = lower(c);
    }
  }
  const std::string_view w(word, length);
  if (parens != 0 && parens != 2) return problem = "is not a real number", FieldRead::kBad;
  double x = 0.0;
  if ((w == "inf" || w == "infinity") && parens == 0) {
    x = std::numeric_limits<double>::infinity();
  } else if (w == "nan") {
    x = std::numeric_limits<double>::quiet_NaN();
  } else {
    problem = "is not a real number";
    return FieldRead::kBad;
  }
  value = negative ? -x : x;
  return FieldRead::kValue;
}

// The decimal digits D and power p of D x 10^p as text ("123e-5"), for
// from_chars, which rounds correctly.
size_t decimal_text(const char* digits, size_t count, int power, char* buffer, size_t size) {
  std::memcpy(buffer, digits, count);
  buffer[count] = 'e';
  return static_cast<size_t>(std::to_chars(buffer + count + 1, buffer + size, power).ptr - buffer);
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

FieldRead read_integer(std::string_view field, int32_t& value, std::string_view& problem, uint8_t& notes) {
  notes = 0;
  if (all_asterisks(field)) {
    value = kUnfitInt;
    return FieldRead::kUnfit;
  }
  if (field.find(',') != std::string_view::npos) {
    problem = kComma;
    return FieldRead::kBad;
  }
  const size_t n = field.size();
  size_t i = skip_blanks(field, 0);
  if (i == n) {
    value = 0;
    notes = kNoteBlank;
    return FieldRead::kValue;
  }
  bool negative = false;
  if (field[i] == '-' || field[i] == '+') {
    negative = field[i] == '-';
    if (++i == n) {
      problem = "is not an integer";
      return FieldRead::kBad;
    }
  }
  // Blanks anywhere are ignored; no field is wide enough to overflow int64
  // before the range test stops it.
  int64_t magnitude = 0;
  bool digits = false;
  for (; i < n; ++i) {
    const char c = field[i];
    if (c == ' ') continue;
    if (!is_digit(c)) {
      problem = "is not an integer";
      return FieldRead::kBad;
    }
    digits = true;
    magnitude = magnitude * 10 + (c - '0');
    if (magnitude > std::numeric_limits<int32_t>::max()) {
      problem = "is outside the range of int32";
      return FieldRead::kBad;
    }
  }
  if (!digits) notes = kNoteNoDigits;  // "-   " is 0
  value = static_cast<int32_t>(negative ? -magnitude : magnitude);
  return FieldRead::kValue;
}

FieldRead read_real(std::string_view field, const RealEdit& edit, double& value, std::string_view& problem,
                    uint8_t& notes) {
  notes = 0;
  if (all_asterisks(field)) {
    value = unfit_real();
    return FieldRead::kUnfit;
  }
  if (field.find(',') != std::string_view::npos) {
    problem = kComma;
    return FieldRead::kBad;
  }
  const size_t n = field.size();
  size_t i = skip_blanks(field, 0);
  if (i == n) {
    value = 0.0;
    notes = kNoteBlank;
    return FieldRead::kValue;
  }
  bool negative = false;
  if (field[i] == '-' || field[i] == '+') {
    negative = field[i] == '-';
    i = skip_blanks(field, i + 1);
    if (i == n) {
      value = 0.0;  // a sign alone: a zero without it
      notes = kNoteNoDigits;
      return FieldRead::kValue;
    }
  }
  if (n - i >= 3 && (lower(field[i]) == 'i' || lower(field[i]) == 'n')) {
    return read_special(field.substr(i), negative, value, problem);
  }

  // The significant digits (from the first that is not 0), and the power of
  // ten of the last digit.
  char digits[40];
  size_t significant = 0;
  bool any_digit = false;
  bool point = false;
  int scale = 0;
  bool has_exponent = false;
  int64_t exponent = 0;
  for (; i < n; ++i) {
    const char c = field[i];
    if (is_digit(c)) {
      any_digit = true;
      scale -= point;
      if (significant == 0 && c == '0') continue;
      if (significant == sizeof digits) {
        problem = "has more digits than a field holds";
        return FieldRead::kBad;
      }
      digits[significant++] = c;
    } else if (c == '.') {
      if (point) {
        problem = "is not a real number";
        return FieldRead::kBad;
      }
      point = true;
    } else if (c == ' ') {
      continue;
    } else if (c == '+' || c == '-' || lower(c) == 'e' || lower(c) == 'd' || lower(c) == 'q') {
      has_exponent = true;
      break;
    } else {
      problem = "is not a real number";
      return FieldRead::kBad;
    }
  }
  if (has_exponent) {
    // The letter, then blanks, a sign, and at least one more character:
    // digits and blanks.
    if (field[i] != '+' && field[i] != '-') ++i;
    i = skip_blanks(field, i);
    bool exponent_negative = false;
    if (i < n && (field[i] == '+' || field[i] == '-')) {
      exponent_negative = field[i] == '-';
      ++i;
    }
    if (i == n) {
      problem = "is not a real number";
      return FieldRead::kBad;
    }
    for (; i < n; ++i) {
      if (field[i] == ' ') continue;
      if (!is_digit(field[i])) {
        problem = "is not a real number";
        return FieldRead::kBad;
      }
      if (exponent < 1000000) exponent = exponent * 10 + (field[i] - '0');
    }
    if (exponent_negative) exponent = -exponent;
  } else {
    exponent = -edit.scale;
    if (edit.scale != 0 && significant > 0) notes |= kNoteScaled;
  }
  if (!point) {
    exponent -= edit.digits;
    if (edit.digits != 0 && significant > 0) notes |= kNoteImpliedPoint;
  }
  if (!any_digit) notes |= kNoteNoDigits;  // ".", "E5": 0
  // The solver takes exponents of at most four digits, after the implied
  // decimals and the scale factor.
  if (exponent <= -10000 || exponent >= 10000) {
    problem = "has an exponent beyond four digits";
    return FieldRead::kBad;
  }
  if (significant == 0) {
    value = negative ? -0.0 : 0.0;
    return FieldRead::kValue;
  }
  const int power = static_cast<int>(exponent) + scale;
  double x = 0.0;
  char text[64];
  size_t length = 0;
  if (significant <= 15 && power >= -22 && power <= 22) {
    // The digits and 10^|power| are exact, so the one rounding of the
    // product or quotient gives the nearest real64.
    uint64_t mantissa = 0;
    for (size_t k = 0; k < significant; ++k) mantissa = mantissa * 10 + static_cast<uint64_t>(digits[k] - '0');
    const double m = static_cast<double>(mantissa);
    x = power >= 0 ? m * kPowersOfTen[power] : m / kPowersOfTen[-power];
  } else {
    length = decimal_text(digits, significant, power, text, sizeof text);
    const auto parsed = std::from_chars(text, text + length, x);
    if (parsed.ec == std::errc::result_out_of_range) {
      // Beyond the real64 range an infinity, below it a zero, as the
      // solver's read gives them.
      x = power > 0 ? std::numeric_limits<double>::infinity() : 0.0;
      notes |= power > 0 ? kNoteOverflow : kNoteUnderflow;
    } else if (parsed.ec != std::errc() || parsed.ptr != text + length) {
      problem = "is not a real number";
      return FieldRead::kBad;
    }
  }
  if (!edit.real64 && (notes & (kNoteOverflow | kNoteUnderflow)) == 0 && !plainly_real32(x)) {
    // Near the ends of the real32 range: the real32 the solver rounds the
    // decimal to decides.
    if (length == 0) length = decimal_text(digits, significant, power, text, sizeof text);
    float f = 0.0f;
    if (std::from_chars(text, text + length, f).ec == std::errc::result_out_of_range) {
      notes |= x > 1 ? kNoteOverflow : kNoteUnderflow;
    }
  }
  value = negative ? -x : x;
  return FieldRead::kValue;
}

}  // namespace mkdeck::reader
